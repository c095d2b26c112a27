// The cutting settings dialog: copy-in and copy-back, the low-speed question,
// teaching with the pendant and the automatic reference Z.
#include "quorin/ui/posconf.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/machining/tests/link_fixture.h"
#include "quorin/ui/ShortCutMng.h"
#include "ui_TForm_PosConf.h"

namespace {

using plat::ui::MsgResult;

// Drives the cutting settings dialog through its widgets and checks which values reach the
// caller's TPosConfValues. Each modal test starts from the same Values, queues its actions with
// answer_next before calling Execute, and must leave the form closed, or Execute would not return.
// The teaching and automatic reference tests also script the engine's replies beforehand, since a
// button press inside the dialog starts that exchange. The key tests that need no result show the
// form without Execute.
class PosConf : public LinkFixture {
 protected:
  // The speed of 5000 lies above the 2000 limit of the low-speed question, so a test that leaves
  // the speed alone can press OK without being asked.
  static TPosConfValues Values() {
    TPosConfValues v;
    v.HomeX = 1;
    v.HomeY = 2;
    v.HomeZ = 3;
    v.RefZ = 40;
    v.MoveZ = 10;
    v.Rpm = 5000;
    v.SpindleDelay = 1500;
    v.TouchXY = 6;
    v.TouchZ = 25;
    v.WorkTableDiff = 0.5;
    v.XYEdgeDepth = 2;
    return v;
  }
  TForm_ShortCutMng mng_;
};

TEST_F(PosConf, OkCopiesBackEveryValueAndCutsTheSpeedTowardZero) {
  TForm_PosConf form;
  TPosConfValues v = Values();
  plat::ui::answer_next(&form, [&] {
    plat::ui::save_form_png(&form, "TForm_PosConf");
    EXPECT_EQ(form.ui()->Edit_RefZ->text(), "40.000");
    EXPECT_EQ(form.ui()->Edit_SetRpm->text(), "5000");
    // The fraction is cut off, not rounded: 2500.9 comes back as 2500, where rounding would give
    // 2501.
    form.ui()->Edit_SetRpm->setText("2500.9");
    form.ui()->Edit_HomeY->setText("");
    QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
  });
  EXPECT_TRUE(form.Execute(v));
  EXPECT_EQ(v.Rpm, 2500);
  EXPECT_EQ(v.HomeY, 0.0);  // empty is 0
  EXPECT_EQ(v.RefZ, 40.0);
}

TEST_F(PosConf, OkRefusesTextThatIsNoNumberAndKeepsTheOldValue) {
  // Holds pointers to members rather than widgets, because each case builds its own form and the
  // edit exists only once that form does.
  const struct {
    QLineEdit* Ui::TForm_PosConf::*edit;
    const char* text;
  } cases[] = {{&Ui::TForm_PosConf::Edit_TouchXY, "1.2.34.000"},
               {&Ui::TForm_PosConf::Edit_HomeY, "1-2"},
               {&Ui::TForm_PosConf::Edit_SpindleDelay, "1e30"},
               {&Ui::TForm_PosConf::Edit_XYEdgeDepth, "abc"}};
  for (const auto& k : cases) {
    plat::ui::ScriptedMessageBoxes boxes;
    TForm_PosConf form;
    TPosConfValues v = Values();
    plat::ui::answer_next(&form, [&] {
      QLineEdit* edit = form.ui()->*k.edit;
      // setText bypasses the key filter, so even "abc" gets into the edit and it is the check
      // behind OK that has to refuse it.
      edit->setText(k.text);
      QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
      EXPECT_TRUE(form.isVisible()) << k.text;
      EXPECT_EQ(form.focusWidget(), edit) << k.text;
      // The refusal leaves the form open, so it has to be closed here for Execute to return.
      form.reject();
    });
    EXPECT_FALSE(form.Execute(v));
    ASSERT_EQ(boxes.shown().size(), 1u) << k.text;
    EXPECT_EQ(boxes.shown()[0].text, QString::fromStdString(std::string("'") + k.text + "' は正しい数値ではありません"));
    EXPECT_EQ(v.TouchXY, 6.0);
  }
}

// The limit itself does not ask: 2000 closes at once, while 1999.9 is still below it and asks. An
// empty speed counts as 0 and therefore asks too. Answering No keeps the form open, and Yes lets
// OK go through.
TEST_F(PosConf, LowSpeedQuestion) {
  struct Case {
    const char* rpm;
    bool asks;
    MsgResult answer;
    bool closes;
  } cases[] = {
      {"1999", true, MsgResult::No, false},  {"1999.9", true, MsgResult::Yes, true},
      {"2000", false, MsgResult::No, true},  {"", true, MsgResult::Yes, true},
  };
  for (const Case& c : cases) {
    plat::ui::ScriptedMessageBoxes script(c.answer);
    TForm_PosConf form;
    TPosConfValues v = Values();
    bool open_after = false;
    plat::ui::answer_next(&form, [&] {
      form.ui()->Edit_SetRpm->setText(c.rpm);
      QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
      open_after = form.isVisible();
      if (open_after) form.reject();
    });
    EXPECT_EQ(form.Execute(v), c.closes) << c.rpm;
    EXPECT_EQ(open_after, !c.closes) << c.rpm;
    ASSERT_EQ(script.shown().size(), c.asks ? 1u : 0u) << c.rpm;
    if (c.asks) {
      EXPECT_EQ(script.shown()[0].text,
                QString::fromUtf8("回転速度が2000[RPM]未満ですが、続行してもよろしいですか？"));
    }
  }
}

TEST_F(PosConf, TeachingRefZChangesOnlyItsEditAndCancelDiscardsIt) {
  engine_->Script("RC", {"#RC:OK:00000002"});
  // z 50, read when the run for the read starts and again
  engine_->Script("GP", {"#GP:OK:00001388:00001388:0000C350:00000000",
                         "#GP:OK:00001388:00001388:0000C350:00000000"});
  TForm_PosConf form;
  TPosConfValues v = Values();
  QString ref, homex;
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.ui()->Button_RefZ_Remote, Qt::LeftButton);
    ref = form.ui()->Edit_RefZ->text();
    homex = form.ui()->Edit_HomeX->text();
    form.reject();
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_EQ(ref, "50.000");
  EXPECT_EQ(homex, "1.000");
  EXPECT_EQ(v.RefZ, 40.0);  // Cancel after a confirmed session
  EXPECT_EQ(engine_->Lines()[0], "*RS:00000005:00000001");  // no prompt
}

TEST_F(PosConf, AutomaticRefZIsTheContactPlusTheSensorHeight) {
  engine_->Script("RC", {"#RC:OK:00000008"});
  // The contact Z of 3039 hexadecimal is 12345, or 12.345 mm. Adding the TouchZ of 25 gives the
  // 37.345 expected below.
  engine_->Script("FP", {"#FP:OK:00000000:00000000:00003039:00000000"});
  TForm_PosConf form;
  TPosConfValues v = Values();
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.ui()->Button_RefZ_Auto, Qt::LeftButton);
    QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
  });
  EXPECT_TRUE(form.Execute(v));
  EXPECT_NEAR(v.RefZ, 37.345, 1e-9);
}

TEST_F(PosConf, KeyFilterDropsLettersButNotOnTheUnfilteredEdits) {
  TForm_PosConf form;
  form.show();
  form.ui()->Edit_HomeX->clear();
  // The a and the x are dropped one key at a time, while sign, digits and point pass, which leaves
  // -12.5.
  QTest::keyClicks(form.ui()->Edit_HomeX, "-1a2.5x");
  EXPECT_EQ(form.ui()->Edit_HomeX->text(), "-12.5");
  QTest::keyClick(form.ui()->Edit_HomeX, Qt::Key_Backspace);
  EXPECT_EQ(form.ui()->Edit_HomeX->text(), "-12.");
  form.ui()->Edit_SpindleDelay->clear();
  QTest::keyClicks(form.ui()->Edit_SpindleDelay, "1a");
  EXPECT_EQ(form.ui()->Edit_SpindleDelay->text(), "1a");
}

// Keys that are no typing work in a number edit as anywhere in a dialog: Tab
// and Shift+Tab move on, Return presses OK, Escape cancels.
TEST_F(PosConf, DialogKeysPassTheNumberEdits) {
  {
    // This form has a block of its own, so it is destroyed before the modal cases below open
    // theirs.
    TForm_PosConf form;
    form.show();
    form.ui()->Edit_TouchXY->setFocus();
    QTest::keyClick(form.ui()->Edit_TouchXY, Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.ui()->Edit_TouchZ);
    QTest::keyClick(form.ui()->Edit_TouchZ, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form.focusWidget(), form.ui()->Edit_TouchXY);
  }
  const struct {
    Qt::Key key;
    bool ok;
  } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, false}};
  for (const auto& k : cases) {
    TForm_PosConf form;
    TPosConfValues v = Values();
    plat::ui::answer_next(&form, [&] {
      form.ui()->Edit_RefZ->setFocus();
      form.ui()->Edit_RefZ->setText("41");
      QTest::keyClick(form.ui()->Edit_RefZ, k.key);
      // 99 is neither Accepted nor Rejected, so a key that was swallowed fails the result check
      // below instead of leaving Execute waiting.
      if (form.isVisible()) form.done(99);  // the key did nothing
    });
    EXPECT_EQ(form.Execute(v), k.ok) << k.key;
    EXPECT_EQ(form.result(), k.ok ? QDialog::Accepted : QDialog::Rejected) << k.key;
    EXPECT_EQ(v.RefZ, k.ok ? 41.0 : 40.0) << k.key;
  }
}

}  // namespace
