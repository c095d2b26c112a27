// The slot-cut property dialog: the key filter, the OK state, the width
// question behind its asker, the read-back, and an item rebuilt from it.
#include "quorin/app/tests/ruletables.h"
#include "quorin/ui/SliceProp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QTest>

#include "platform/ui/testing/answer.h"
#include "platform/ui/msgbox.h"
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

// A number mistyped into an edit is refused with the message the other
// number edits give, and the dialog stays open with the values as typed.
TEST(SliceForm, OkRefusesTextThatIsNoNumber) {
  for (const char* typed : {"1..5", ".", "1.2.3"}) {
    SCOPED_TRACE(typed);
    plat::ui::ScriptedMessageBoxes boxes;
    ScriptedSliceAsker asker;
    TForm_SliceProp form;
    form.SetAsker(&asker);
    TSlicePropValues v = SliceValues();
    plat::ui::answer_next(&form, [&] {
      QLineEdit* depth = form.ui()->Edit_Depth;
      depth->clear();
      QTest::keyClicks(depth, typed);
      QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(form.focusWidget(), depth);
      EXPECT_EQ(depth->text(), typed);
      // Typed right, it is taken.
      depth->clear();
      QTest::keyClicks(depth, "0.25");
      QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
    });
    ASSERT_TRUE(form.Execute(v));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, QString::fromStdString(std::string("'") + typed + "' は正しい数値ではありません"));
    EXPECT_EQ(boxes.shown()[0].icon, plat::ui::MsgIcon::Error);
    EXPECT_EQ(asker.asked, 0);  // refused before the width question
    EXPECT_EQ(v.Depth, 0.25);
  }
}

// Ctrl+V as a keyboard sends it: the key's text is the control character.
void PasteKey(QWidget* w) {
  for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent e(t, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
    QApplication::sendEvent(w, &e);
  }
}

// Pasted text passes the key filter as typed text does; a sign that the
// value brought in stays.
TEST(SliceForm, PastedTextIsFilteredAsTyped) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Restore {
    QClipboard* clipboard;
    QString text;
    ~Restore() { clipboard->setText(text); }
  } restore{clipboard, clipboard->text()};
  TForm_SliceProp form;
  TSlicePropValues v = SliceValues();
  v.ToolHeight = -0.5;
  plat::ui::answer_next(&form, [&] {
    QLineEdit* depth = form.ui()->Edit_Depth;
    depth->setFocus();
    depth->selectAll();
    clipboard->setText("-5");
    PasteKey(depth);
    EXPECT_EQ(depth->text(), "5");
    clipboard->setText("a1-2.5x");
    PasteKey(depth);
    EXPECT_EQ(depth->text(), "512.5");
    EXPECT_EQ(depth->cursorPosition(), 5);
    // The context menu's paste.
    QTest::keyClick(depth, Qt::Key_Home);
    clipboard->setText("+");
    depth->paste();
    EXPECT_EQ(depth->text(), "512.5");
    // Undo gives back what the edit held, sign and all.
    QLineEdit* height = form.ui()->Edit_ToolHeight;
    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, "7");
    ASSERT_EQ(height->text(), "7");
    QTest::keySequence(height, QKeySequence::Undo);
    EXPECT_EQ(form.ui()->Edit_ToolHeight->text(), "-0.500");
    QTest::mouseClick(form.ui()->Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(v));
  EXPECT_EQ(v.Depth, 512.5);
  EXPECT_EQ(v.ToolHeight, -0.5);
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
