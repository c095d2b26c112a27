// The question box, the Z origin search window and the reset window against
// the scripted engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/machining/tests/link_fixture.h"
#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/reset.h"
#include "quorin/ui/yesno.h"
#include "quorin/ui/zsearch.h"
#include "ui_TForm_SearchZ.h"
#include "ui_TForm_YesNo.h"

namespace {

using plat::ui::MOD_CONTROL;

// Makes the form under test the active one for the hot-key rule.
struct ModalActive final : TActiveFormSource {
  // Null while no modal window is open, so a hot key counts for a form only while that form sits
  // in its own modal loop.
  QWidget* ActiveForm() override { return QApplication::activeModalWidget(); }
};

// Joins the scripted engine with a hot-key manager, so a test can check both the lines a form
// sends and the keys it obeys. A new instance is built for each test, so mng_ carries no key owner
// over from the test before.
class Prompts : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    mng_.SetActiveFormSource(&active_);
  }
  // Runs f once the modal loop of the form runs.
  static void InLoop(QObject* owner, std::function<void()> f) { plat::ui::answer_next(owner, std::move(f)); }
  // 0x85, 0x86 and 0x87 are the virtual key codes of F22, F23 and F24. The form may react only
  // once the event loop has run again, so do not check the effect on the very next line.
  static void PressAndDeliver(std::uint32_t vk) {
    plat::ui::PressHotKey(MOD_CONTROL, vk);
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
  TForm_ShortCutMng mng_;
  // mng_ is given its address in SetUp, so it has to live as long as the fixture and not just as
  // long as that call.
  ModalActive active_;
};

TEST_F(Prompts, QuestionWithContinueAndCancelAnswersByPendantKeys) {
  struct Case {
    std::uint32_t vk;
    int result;
  } cases[] = {{0x86, 1}, {0x87, 2}};
  for (const Case& c : cases) {
    TForm_YesNo form;
    // Each flag starts as the opposite of what is expected, so the test fails if the modal loop
    // never runs the lambda. They are filled inside the loop because isVisible is false for every
    // button once the question has closed.
    bool yes_visible = true, ok_visible = false, cancel_visible = false;
    InLoop(&form, [&] {
      yes_visible = form.ui()->Button_Yes->isVisible() || form.ui()->Button_No->isVisible();
      ok_visible = form.ui()->Button_Ok->isVisible();
      cancel_visible = form.ui()->Button_Cancel->isVisible();
      if (c.vk == 0x86) plat::ui::save_form_png(&form, "TForm_YesNo");
      PressAndDeliver(0x85);  // Ctrl+F22 is not the question's
      PressAndDeliver(c.vk);
    });
    // Button set 12 offers Ok and Cancel, and the final 2 is the display code that returns as 02
    // in lines[0]. Ctrl+F23 has to answer 1, like Ok, and Ctrl+F24 has to answer 2, like Cancel.
    EXPECT_EQ(form.Ask("確認", "切削を開始しますか？ 中断しますか？", 12, "cut start?", 2), c.result);
    EXPECT_FALSE(yes_visible);
    EXPECT_TRUE(ok_visible);
    EXPECT_TRUE(cancel_visible);
  }
  // The lines of both questions pile up here, since the loop does not clear them. The first three
  // belong to the first question: its text, the key hint, and the clearing of the display after
  // the answer.
  auto lines = engine_->Lines();
  // Each character travels as two hex digits: "c" is 63, the blank is 20 and "?" is 3F.
  EXPECT_EQ(lines[0], "*RD:02:637574207374617274" "3F");  // "cut start?"
  EXPECT_EQ(lines[1], "*RI:507573682043555420" "6F722043414E43454C");  // "Push CUT or CANCEL"
  EXPECT_EQ(lines[2], "*RD:00:");
  // Back at 0, so both questions took their key owner off the stack again; one left behind would
  // keep receiving the pendant keys.
  EXPECT_EQ(mng_.Stack().StackIndex(), 0);
}

TEST_F(Prompts, QuestionWithoutTheEngineStillAsks) {
  // With connections refused, neither the display text nor the pendant keys can work, yet the
  // operator must still be able to answer with the mouse. Button set 3 contains Yes, which answers
  // 6.
  RefusingPort refusing;
  TPGenSocket::SetPortForTests(refusing.Port());
  TForm_YesNo form;
  InLoop(&form, [&] { QTest::mouseClick(form.ui()->Button_Yes, Qt::LeftButton); });
  EXPECT_EQ(form.Ask("確認", "よろしいですか？", 3, "ok?", 2), 6);
}

TEST_F(Prompts, ZSearchContactPlusOffset) {
  // The third field is Z in thousandths of a millimetre, in hex: 3039 is 12345, so contact is at
  // 12.345 and Result is 12.345 + 25 = 37.345.
  engine_->Script("FP", {"#FP:OK:00000000:00000000:00003039:00000000"});
  TForm_SearchZ form;
  form.Offset = 25.0;
  form.SkipPendant = true;
  EXPECT_TRUE(form.Execute());
  EXPECT_DOUBLE_EQ(form.DetectedZ, 12.345);
  EXPECT_NEAR(form.Result, 37.345, 1e-9);
  // SkipPendant holds for one run only; a caller that reuses the form has to set it again before
  // the next Execute.
  EXPECT_FALSE(form.SkipPendant);
  EXPECT_EQ(form.ui()->Label_Info->text(), QString::fromUtf8("完了しました(検出座標 = 12.345mm)"));
}

TEST_F(Prompts, ZSearchPendantStepThenProbe) {
  engine_->Script("RC", {"#RC:OK:00000008"});
  // Hex 1000 is 4096, so contact is at 4.096 and the offset of 1 makes 5.096. The word 8 scripted
  // for RC lacks bit 0, the cancel bit, so the probe follows.
  engine_->Script("FP", {"#FP:OK:00000000:00000000:00001000:00000000"});
  TForm_SearchZ form;
  form.Offset = 1.0;
  EXPECT_TRUE(form.Execute());
  EXPECT_NEAR(form.Result, 5.096, 1e-9);
  auto lines = engine_->Lines();
  ASSERT_FALSE(lines.empty());
  // The first 22 characters are the command and its two numeric fields; whatever follows them is
  // left unchecked.
  EXPECT_EQ(lines[0].substr(0, 22), "*RS:00000009:00000001:");
}

TEST_F(Prompts, ZSearchPendantCancelledEndsWithoutProbe) {
  // Bit 0 in the result word means cancelled on the pendant. Execute then has to return false
  // before any FT line, the probing move, goes out.
  engine_->Script("RC", {"#RC:OK:00000001"});
  TForm_SearchZ form;
  EXPECT_FALSE(form.Execute());
  for (const auto& l : engine_->Lines()) EXPECT_NE(l.substr(0, 3), "*FT");
}

// After an error the worker has ended: "ｷｬﾝｾﾙ", by mouse or by Ctrl+F24,
// only greys itself; the close box ends the window, with Cancel.
TEST_F(Prompts, ZSearchErrorCancelOnlyGreysAndTheCloseBoxEnds) {
  // The two cases cover both causes of failure, a move refused by a running engine and an engine
  // that cannot be reached, and pair each with one way of pressing the button.
  struct Case {
    bool engine_up;
    const char* text;
    bool by_key;
    const char* shot;
  } cases[] = {{true, "移動エラー", false, "TForm_SearchZ_error"},
               {false, "ドライバを開始できません", true, "TForm_SearchZ_nodriver"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<RefusingPort> refusing;
    if (c.engine_up) {
      engine_->Script("FT", {"#FT:CMDERROR"});
    } else {
      refusing = std::make_unique<RefusingPort>();
      TPGenSocket::SetPortForTests(refusing->Port());
    }
    TForm_SearchZ form;
    form.SkipPendant = true;
    QTimer watcher;  // the operator reads the error, then presses "ｷｬﾝｾﾙ"
    int stage = 0;   // 1: pressed once, 2: pressed again, 3: closed
    bool seen = false, open_after_cancel = false, greyed = false;
    auto press_cancel = [&] {
      if (c.by_key)
        PressAndDeliver(0x87);  // Ctrl+F24 presses "ｷｬﾝｾﾙ"
      else
        QTest::mouseClick(form.ui()->Button_Cancel, Qt::LeftButton);
    };
    // A repeating timer is used because the error text appears at an unknown moment and the
    // presses must fall on separate ticks. Stage 0 keeps returning until the text is there; each
    // later stage runs once.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      switch (stage) {
        case 0:
          if (form.ui()->Label_Info->text() != QString::fromUtf8(c.text)) return;
          seen = true;
          plat::ui::save_form_png(&form, c.shot);
          EXPECT_TRUE(form.ui()->Button_Cancel->isVisible());
          EXPECT_TRUE(form.ui()->Button_Cancel->isEnabled());
          EXPECT_FALSE(form.ui()->Button_Ok->isVisible());
          PressAndDeliver(0x86);  // Ctrl+F23: nothing
          press_cancel();
          stage = 1;
          return;
        case 1:  // a hot key arrives as a posted message: one tick later
          greyed = !form.ui()->Button_Cancel->isEnabled();
          press_cancel();  // greyed: nothing
          stage = 2;
          return;
        case 2:
          // Read one tick after the second press, so that both presses have been handled and a
          // window wrongly ended by either would show as closed.
          open_after_cancel = form.isVisible();
          stage = 3;
          form.close();  // the close box
          return;
        default: return;
      }
    });
    watcher.start(5);
    EXPECT_FALSE(form.Execute());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(open_after_cancel);
    EXPECT_TRUE(greyed);
    // refusing goes out of scope with this pass, so the port is pointed back at the scripted
    // engine before anything else connects.
    if (refusing) TPGenSocket::SetPortForTests(engine_->Port());
  }
}

TEST_F(Prompts, ZSearchPicture) {
  TForm_SearchZ form;
  // Execute is not called for this picture, so the button state is set by hand.
  form.ui()->Button_Ok->hide();
  plat::ui::save_form_png(&form, "TForm_SearchZ");
}

TEST_F(Prompts, ResetReportsEachOutcomeAndOnlyCloseEndsIt) {
  struct Case {
    bool engine_up;
    bool ok;
    const char* shot;
  } cases[] = {{true, true, "TForm_Reset"}, {false, false, "TForm_Reset_failed"}};
  for (const Case& c : cases) {
    std::unique_ptr<RefusingPort> refusing;
    if (!c.engine_up) {
      refusing = std::make_unique<RefusingPort>();
      TPGenSocket::SetPortForTests(refusing->Port());
    }
    TForm_Reset form;
    QTimer watcher;
    bool escape_kept_open = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      // The button appears only when the reset has finished, well or badly; until then each tick
      // does nothing. Escape and close() are tried next, and only the click at the end lets
      // Execute return.
      if (!form.Button_Ok->isVisible()) return;
      QTest::keyClick(&form, Qt::Key_Escape);
      form.close();
      escape_kept_open = form.isVisible();
      EXPECT_EQ(form.Label_Ok->isVisible(), c.ok);
      EXPECT_EQ(form.Label_Err->isVisible(), !c.ok);
      plat::ui::save_form_png(&form, c.shot);
      QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
    });
    watcher.start(5);
    EXPECT_EQ(form.Execute(), c.ok);
    EXPECT_TRUE(escape_kept_open);
    if (refusing) TPGenSocket::SetPortForTests(engine_->Port());
  }
}

// No system buttons: the window manager gets no frame of its own to put
// minimise, maximise or close on; the caption is the window's, and dragging
// it moves the window as a title bar would. An iconify from the window
// manager's own menu does not stick.
TEST_F(Prompts, ResetWindowHasNoSystemButtons) {
  TForm_Reset form;
  bool checked = false, iconified = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!form.isVisible()) return;
    // Runs on a tick after the minimise request below, which gives the form time to undo it. The
    // flag is cleared so that the check is made once.
    if (iconified) {
      iconified = false;
      EXPECT_FALSE(form.isMinimized());
    }
    if (!checked) {
      checked = true;
      // The native window exists only once the form has been shown, which is why the flags are
      // read inside the loop. A failed ASSERT leaves just this lambda; checked is already set, so
      // the next tick goes on to close the form.
      ASSERT_NE(form.windowHandle(), nullptr);
      const Qt::WindowFlags f = form.windowHandle()->flags();
      EXPECT_TRUE(f & Qt::FramelessWindowHint) << std::hex << int(f);
      for (const Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                        Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                        Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(f & hint) << std::hex << int(hint);
      EXPECT_EQ(form.windowTitle(), QString::fromUtf8("リセット中です"));
      // Nothing of the contents under the caption.
      const QRect cap = form.CaptionRect();
      for (QWidget* w : form.findChildren<QWidget*>()) {
        if (w->isVisible()) {
          EXPECT_FALSE(cap.intersects(w->geometry())) << w->objectName().toStdString();
        }
      }

      const QPoint at = form.pos();
      // Grabbing the caption at its centre and dragging by 40, 30 has to shift the window by
      // exactly that much.
      const QPoint grab = cap.center();
      QTest::mousePress(&form, Qt::LeftButton, {}, grab);
      QTest::mouseMove(&form, grab + QPoint(40, 30));
      QTest::mouseRelease(&form, Qt::LeftButton, {}, grab + QPoint(40, 30));
      EXPECT_EQ(form.pos(), at + QPoint(40, 30));

      form.setWindowState(Qt::WindowMinimized);
      iconified = true;
      return;
    }
    // Not reached on the tick that makes the checks, because that one returns early; the form
    // therefore stays open until the minimise check has been made.
    if (form.Button_Ok->isVisible()) QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  watcher.start(5);
  EXPECT_TRUE(form.Execute());
  EXPECT_TRUE(checked);
}

}  // namespace
