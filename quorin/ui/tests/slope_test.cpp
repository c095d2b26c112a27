// The slope and face-cut property dialogs: the enabled states, the typed
// values, the messages and the copy-back.
#include "quorin/app/tests/ruletables.h"
#include "quorin/ui/slope.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/plane.h"

namespace {

TEST(SlopeForm, AngleTypedWithXYCheckedGivesTheXYStepAndOnlyTheSlopeBlockIsCopied) {
  TForm_Slope form;
  auto item = SlopeSampleItem(SlopeCondition());
  item->condition.depth = 3;
  // Both start as the opposite of what is expected, so the checks after Execute fail if the clicks
  // never ran.
  bool xy_enabled = true, angle_enabled = false;
  // Set up before Execute, which returns only once the dialog is closed; the steps run while it is
  // open.
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.Edit_Angle->text(), "45.000");
    EXPECT_TRUE(form.RadioButton3->isChecked());
    // The checked radio button marks the value worked out from the other two, so its edit is
    // locked. Checking RadioButton1 moves the lock to the XY step and frees the angle.
    EXPECT_FALSE(form.Edit_Angle->isEnabled());
    QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
    xy_enabled = form.Edit_XYStep->isEnabled();
    angle_enabled = form.Edit_Angle->isEnabled();
    form.Edit_Angle->clear();
    QTest::keyClicks(form.Edit_Angle, "30");
    // The XY step is the Z step divided by the tangent of the angle: 1 / tan 30° = 1.732, where
    // 45° gave 1.
    EXPECT_EQ(form.Edit_XYStep->text(), "1.732");
    // The edit being typed in is not reformatted to "30.000", which would disturb the typing.
    EXPECT_EQ(form.Edit_Angle->text(), "30");
    // Written straight into the editor's working copy, past the edits, so that OK has changed
    // values outside the slope block to leave behind.
    form.Editor()->Copy().condition.depth = 99;  // not part of what is copied back
    form.Editor()->Copy().condition.toolwidth = 99;
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(*item));
  EXPECT_FALSE(xy_enabled);
  EXPECT_TRUE(angle_enabled);
  // The tolerance accepts both the rounded 1.732 and the full 1.73205.
  EXPECT_NEAR(item->condition.slopexystep, 1.732, 0.0005);
  EXPECT_EQ(item->condition.slopezstep, 1);
  EXPECT_EQ(item->condition.zstep, 0.5);
  EXPECT_EQ(item->condition.depth, 3);
  EXPECT_EQ(item->condition.toolwidth, 1);
}

TEST(SlopeForm, CancelChangesNothing) {
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  // The condition as one string, so a single comparison covers the fields written into it.
  const std::string before = ConditionToColourValue(c);
  plat::ui::answer_next(&form, [&] {
    form.Edit_ZStep->setText("3");
    form.ComboBox_Type->setCurrentIndex(3);
    QTest::mouseClick(form.CheckBox_Fast, Qt::LeftButton);
    QTest::mouseClick(form.Button_Cancel, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(c));
  EXPECT_EQ(ConditionToColourValue(c), before);
}

TEST(SlopeForm, ArcModeControlsAndTheZStepTakenOnOk) {
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  c.sloperadius = 5;
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.CheckBox_LinerOrArc, Qt::LeftButton);
    EXPECT_EQ(form.RadioButton3->text(), "半径");
    // In arc mode this button only serves as the caption of the radius edit, so it cannot be
    // chosen.
    EXPECT_FALSE(form.RadioButton3->isEnabled());
    EXPECT_FALSE(form.RadioButton2->isEnabled());
    EXPECT_FALSE(form.RadioButton1->isVisible());
    EXPECT_TRUE(form.Edit_ArcR->isVisible());
    EXPECT_TRUE(form.Edit_DepthStep->isVisible());
    EXPECT_FALSE(form.Edit_Angle->isVisible());
    EXPECT_EQ(form.Edit_ArcR->text(), "5.000");
    EXPECT_EQ(form.Edit_DepthStep->text(), "0.500");
    plat::ui::save_form_png(&form, "TForm_Slope_Arc");
    form.Edit_ArcR->setText("8");
    // This edit carries zstep, not slopezstep; it opened with 0.500 and its new value is read on
    // OK.
    form.Edit_DepthStep->setText("0.25");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(c));
  EXPECT_TRUE(c.slopearc);
  EXPECT_EQ(c.sloperadius, 8);
  EXPECT_EQ(c.zstep, 0.25);
}

TEST(SlopeForm, ABadZStepIsReportedAndNothingIsCopied) {
  plat::ui::ScriptedMessageBoxes script;
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  bool stayed = false;
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.CheckBox_LinerOrArc, Qt::LeftButton);
    // A decimal comma does not parse as a number, so OK reports it and leaves the dialog open.
    form.Edit_DepthStep->setText("0,5");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
    stayed = form.isVisible();
    form.reject();
  });
  EXPECT_FALSE(form.Execute(c));
  EXPECT_TRUE(stayed);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(c.zstep, 0.5);
  // The arc box was ticked in the dialog, yet the refused OK followed by the reject leaves the
  // caller's condition untouched, not just the bad field.
  EXPECT_FALSE(c.slopearc);
}

// A minus sign on its way to a number raises nothing while it is typed; a
// lone sign left in the edit is reported once and the kept value comes back.
TEST(SlopeForm, NoMessageWhileTypingASign) {
  plat::ui::ScriptedMessageBoxes script;
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.RadioButton1, Qt::LeftButton);  // Z and the angle are editable
    form.Edit_ZStep->setFocus();
    form.Edit_ZStep->clear();
    QTest::keyClicks(form.Edit_ZStep, "-");
    EXPECT_TRUE(script.shown().empty());
    QTest::keyClicks(form.Edit_ZStep, "2");
    // At 45° the tangent is 1, so the XY step equals the clamped Z step.
    EXPECT_EQ(form.Edit_XYStep->text(), "0.001");  // -2 is clamped to 0.001
    form.Edit_Angle->clear();
    QTest::keyClicks(form.Edit_Angle, "-");
    EXPECT_TRUE(script.shown().empty());
    // Emitted by hand to end the edit as Enter or a loss of focus would, without depending on
    // where the focus is.
    emit form.Edit_Angle->editingFinished();
    EXPECT_EQ(script.shown().size(), 1u);
    // The lone sign never became a value, so the last good angle is shown again.
    EXPECT_EQ(form.Edit_Angle->text(), "45.000");
    form.Edit_ZStep->setText("1.2.3");  // refused silently, and shown as kept
    emit form.Edit_ZStep->editingFinished();
    EXPECT_EQ(script.shown().size(), 1u);
    // What comes back is the clamped value, not the -2 that was typed.
    EXPECT_EQ(form.Edit_ZStep->text(), "0.001");
    form.reject();
  });
  EXPECT_FALSE(form.Execute(c));
}

TEST(SlopeForm, ShapeFromAFileOutsideTheTableIsShownAsItsNumberAndKept) {
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  c.slopeshape = 7;
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.ComboBox_Type->currentText(), "7");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute(c));
  EXPECT_EQ(c.slopeshape, 7);
  // The same form is run again with a shape from the table, to show that the entry added for 7
  // does not carry over.
  c.slopeshape = 1;
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.ComboBox_Type->count(), kSlopeShapeCount);  // the extra entry is gone
    EXPECT_EQ(form.ComboBox_Type->currentText(), "90°");
    form.reject();
  });
  form.Execute(c);
}

TEST(SlopeForm, Pictures) {
  TForm_Slope form;
  TCUTCONDITION c = SlopeCondition();
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.ComboBox_Type->currentText(), "▲");
    EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_Slope").isEmpty());
    form.reject();
  });
  form.Execute(c);
}

TEST(PlaneForm, FlagInAndOutOnlyOnOk) {
  TForm_Plane form;
  for (bool ok : {true, false}) {
    bool flag = false;
    plat::ui::answer_next(&form, [&] {
      // The form is reused, so in the second round this also shows that the box is set from the
      // flag and not left ticked from the first.
      EXPECT_FALSE(form.CheckBox_InnerIgnore->isChecked());
      // Clicked near the left edge at mid height, on the box itself; the default is the widget's
      // centre, which can lie beyond the part that reacts.
      QTest::mouseClick(form.CheckBox_InnerIgnore, Qt::LeftButton, {},
                        QPoint(6, form.CheckBox_InnerIgnore->height() / 2));
      if (ok) plat::ui::save_form_png(&form, "TForm_Plane");
      QTest::mouseClick(ok ? form.Button_Ok : form.Button_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(form.Execute(flag), ok);
    // The box was ticked in both rounds, so the flag follows the closing button: true after OK,
    // still false after Cancel.
    EXPECT_EQ(flag, ok);
  }
}

}  // namespace
