// The online-data settings dialog: "変換" changing only what was edited,
// and bad text never reaching the caller's condition.
#include "quorin/ui/ocdconf.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/model/tests/testdir.h"

namespace {

// Runs the online-data settings dialog modally on a condition loaded from a template file and
// compares the condition before and after. A test first gets its condition through the fixture,
// then hands its edits and clicks to answer_next, and only then calls Execute, which returns once
// a button has closed the form. Button1 takes the edits and makes Execute return true, while
// Button2 drops them and makes it return false.
class OcdConf : public ProgramDirFixture {
 protected:
  static constexpr char kIni[] =
      "[config]\r\nname=Aluminium 3mm\r\nfastzpos=5\r\nbeginzpos=1\r\ndepth=3\r\nzstep=0.05\r\n"
      "toolwidth=2\r\nzspeed=60\r\nxyspeed=300\r\nrspeed=200\r\nlastwidth=0.1\r\n"
      "lastxyspeed=150\r\nlastrspeed=100\r\nspinspeed=12000\r\n";
  // Starts from Defaults so that fields the template does not name hold known values. A failed
  // load is only recorded, since gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  TCUTCONDITION Load() {
    WriteFile("ocdconf/AL3.ini", kIni);
    TCUTCONDITION c = TCUTCONDITION::Defaults();
    std::string name;
    EXPECT_TRUE(LoadOcdConf(c, "AL3", name));
    return c;
  }
};

TEST_F(OcdConf, ConvertWithAnEditedXYSpeedChangesOnlyXYSpeed) {
  TCUTCONDITION c = Load();
  // The template sets neither of these, so a dialog that rebuilt the condition from its edits
  // alone would lose them.
  c.cuttype = 3;
  c.toolname = "end mill";
  TCUTCONDITION expected = c;
  expected.xyspeed = 200;
  TForm_OcdConf form;
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.Edit_DepthStep->text(), "0.050");
    EXPECT_EQ(form.Label_Name->text(), "テンプレートID : AL3");
    EXPECT_EQ(form.windowTitle(), "変換値の微調整");
    form.Edit_XYSpeed->setText("200");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(c, "AL3"));
  EXPECT_EQ(ConditionToColourValue(c), ConditionToColourValue(expected));
  EXPECT_EQ(c.toolname, "end mill");
  EXPECT_EQ(c.spinspeed, 12000);
  EXPECT_EQ(ReadFile("ocdconf/AL3.ini"), kIni);  // the template is only read
}

TEST_F(OcdConf, BadTextIsReportedAndNeverReachesTheCondition) {
  plat::ui::ScriptedMessageBoxes script;
  TCUTCONDITION c = Load();
  const std::string before = ConditionToColourValue(c);
  TForm_OcdConf form;
  bool stayed = false;
  plat::ui::answer_next(&form, [&] {
    form.Edit_ToolWidth->setText("3");
    form.Edit_DepthEnd->setText("4");
    form.Edit_ZSpeed->setText("1,5");  // fields before it convert; nothing is kept
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Read before Button2 is pressed, because that click closes the form and would hide whether
    // the refusal kept it open.
    stayed = form.isVisible();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(c, "AL3"));
  EXPECT_TRUE(stayed);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].icon, plat::ui::MsgIcon::Error);
  EXPECT_EQ(script.shown()[0].text, "'1,5' は正しい数値ではありません");
  EXPECT_EQ(ConditionToColourValue(c), before);

  // Corrected, "変換" then takes every edit.
  plat::ui::answer_next(&form, [&] {
    // Edit_DepthEnd is not typed again: the depth of 3 checked below shows that the 4 from the
    // cancelled run was not carried over.
    form.Edit_ToolWidth->setText("3");
    form.Edit_ZSpeed->setText("x");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    form.Edit_ZSpeed->setText("1.5");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(c, "AL3"));
  EXPECT_EQ(c.toolwidth, 3);
  EXPECT_EQ(c.zspeed, 1.5);
  EXPECT_EQ(c.depth, 3);
}

TEST_F(OcdConf, CancelLeavesTheConditionAsTheTemplateGaveIt) {
  TCUTCONDITION c = Load();
  const std::string before = ConditionToColourValue(c);
  TForm_OcdConf form;
  plat::ui::answer_next(&form, [&] {
    form.Edit_XYSpeed->setText("999");
    EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_OcdConf").isEmpty());
    EXPECT_EQ(form.size(), QSize(309, 359));
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(c, "AL3"));
  EXPECT_EQ(ConditionToColourValue(c), before);
}

}  // namespace
