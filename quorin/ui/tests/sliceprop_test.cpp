// The slot-cut property dialog: the key filter, the OK state, the width
// question behind its asker, the read-back, and an item rebuilt from it.
#include "quorin/app/tests/ruletables.h"
#include "quorin/ui/SliceProp.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/sloperules.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "ui_TForm_SliceProp.h"

namespace {

struct ScriptedSliceAsker final : TSliceAsker {
  bool answer = true;
  int asked = 0;
  bool AskWidthContinue() override {
    ++asked;
    return answer;
  }
};

TEST(SliceForm, TypedLettersAndSignsAreDiscarded) {
  TForm_SliceProp form;
  TSlicePropValues v = SliceValues();
  plat::ui::answer_next(&form, [&] {
    for (QLineEdit* e : {form.ui()->Edit_CutWidth, form.ui()->Edit_CutStep, form.ui()->Edit_ToolWidth,
                         form.ui()->Edit_ToolHeight, form.ui()->Edit_Depth}) {
      e->clear();
      QTest::keyClicks(e, "-a1.5e+");
      QTest::keyClick(e, Qt::Key_Backspace);
      QTest::keyClicks(e, "7");
      EXPECT_EQ(e->text(), "1.7") << e->objectName().toStdString();
    }
    QTest::mouseClick(form.ui()->Button_Cancel, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_EQ(v.CutWidth, 1.5);  // Cancel leaves every value
  EXPECT_EQ(v.Depth, 2);
  EXPECT_TRUE(v.Clockwise);
}

TEST(SliceForm, OkStateFollowsFourEditsNotTheThickness) {
  TForm_SliceProp form;
  TSlicePropValues v = SliceValues();
  plat::ui::answer_next(&form, [&] {
    EXPECT_TRUE(form.ui()->Button_Ok->isEnabled());
    EXPECT_TRUE(form.ui()->RadioButton_CW->isChecked());
    form.ui()->Edit_CutStep->clear();
    EXPECT_FALSE(form.ui()->Button_Ok->isEnabled());
    QTest::keyClicks(form.ui()->Edit_CutStep, "3");
    EXPECT_TRUE(form.ui()->Button_Ok->isEnabled());
    form.ui()->Edit_ToolHeight->clear();
    EXPECT_TRUE(form.ui()->Button_Ok->isEnabled());
    QTest::mouseClick(form.ui()->RadioButton_CCW, Qt::LeftButton);
    QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(v));
  EXPECT_EQ(v.CutStep, 3);
  EXPECT_EQ(v.ToolHeight, 0.8);  // the empty thickness kept its value
  EXPECT_FALSE(v.Clockwise);
}

// A cut width at or above the tool radius asks; continuing updates the item,
// whose path is then rebuilt from the new values.
TEST(SliceForm, WidthQuestionThenTheItemIsRebuilt) {
  TPOLYITEMS items;
  TPOLYITEM* item = SlopeSampleItem(TCUTCONDITION::Defaults()).release();  // a 10 mm square
  items.Add(item);
  item->type = kCutSlot;
  item->condition.slotwidth = 1;
  item->condition.slotstep = 0;  // no passes yet
  item->condition.toolwidth = 4;
  item->condition.slotextra = 0.5;
  item->condition.depth = 1;
  BuildItemToolPath(items, 0, kCutSlot, item->keepdirection, item->condition.finishing);
  ASSERT_TRUE(item->incomplete);

  ScriptedSliceAsker asker;
  TForm_SliceProp form;
  form.SetAsker(&asker);
  TSlicePropValues v = SlicePropFromItem(*item);
  bool stayed = false;
  plat::ui::answer_next(&form, [&] {
    form.ui()->Edit_CutWidth->setText("2");
    form.ui()->Edit_CutStep->setText("0.5");
    asker.answer = false;
    QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
    stayed = form.isVisible();
    asker.answer = true;
    QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(v));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(asker.asked, 2);

  SlicePropToItem(v, *item);
  EXPECT_EQ(item->condition.slotwidth, 2);
  EXPECT_EQ(item->condition.slotstep, 0.5);
  EXPECT_EQ(item->condition.toolwidth, 4);
  BuildItemToolPath(items, 0, kCutSlot, item->keepdirection, item->condition.finishing);
  EXPECT_FALSE(item->incomplete);
  EXPECT_FALSE(item->toolpath.Empty());

  // Below the radius nothing is asked.
  plat::ui::answer_next(&form, [&] {
    form.ui()->Edit_CutWidth->setText("1.999");
    QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(v));
  EXPECT_EQ(asker.asked, 2);
  EXPECT_EQ(v.CutWidth, 1.999);
}

TEST(SliceForm, Picture) {
  TForm_SliceProp form;
  TSlicePropValues v = SliceValues();
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.windowTitle(), "すり割りプロパティー");
    EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_SliceProp").isEmpty());
    form.reject();
  });
  form.Execute(v);
}

}  // namespace
