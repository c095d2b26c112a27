// The pendant session against the scripted engine: the exchange, the result
// word, the position read back, the failures and the window that cannot be
// closed while the engine's session runs.
#include "quorin/ui/remotesocket.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/machining/tests/link_fixture.h"
#include "quorin/ui/ShortCutMng.h"

namespace {

class RemoteSession : public LinkFixture {
 protected:
  TForm_ShortCutMng mng_;

  static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(RemoteSession, ConfirmedSessionGivesTheMachinePositionAndHoldsNoHotKey) {
  engine_->Script("RC", {"#RC:OK:80000000", "#RC:OK:80000000", "#RC:OK:00000002"});
  // Read after each poll that finds the session running: the machine on its
  // way (z 10, then 20).
  engine_->Script("GP", {"#GP:OK:00000000:00000000:00002710:00000000",
                         "#GP:OK:00000000:00000000:00004E20:00000000"});
  // x 12.345, y -1.5, z 30, a 0: read at the start of the run and again
  engine_->Script("GP", {"#GP:OK:00003039:FFFFFA24:00007530:00000000",
                         "#GP:OK:00003039:FFFFFA24:00007530:00000000"});
  TRemote r;
  r.x = 1;
  r.z = 3;
  r.Prompt = "基準Z位置までZ軸を移動してください";
  r.DisplayCode = 5;
  r.DisplayText = "Set WORK Z";
  r.Mode = 5;
  r.Value = 1;
  mng_.PushHotKeyOwner(nullptr, 7);  // the main window's keys before the session
  int index = -1;
  std::uint32_t mask = 99;
  QObject session;  // the answer's owner: the form is made inside Execute
  plat::ui::answer_next(&session, [&] {
    index = mng_.Stack().StackIndex();
    mask = mng_.Stack().TopMask();
  });
  EXPECT_TRUE(r.Execute());
  EXPECT_EQ(index, 2);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(mng_.Stack().StackIndex(), 1);  // popped again
  EXPECT_DOUBLE_EQ(r.x, 12.345);
  EXPECT_DOUBLE_EQ(r.y, -1.5);
  EXPECT_DOUBLE_EQ(r.z, 30.0);
  auto lines = engine_->Lines();
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "*RD:05:53657420574F524B205A");  // "Set WORK Z"
  EXPECT_EQ(lines[1].substr(0, 22), "*RS:00000005:00000001:");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 7),
            (std::vector<std::string>{"*RC", "*GP", "*RC", "*GP", "*RC"}));
  // The jog dialog ended the hardware run with the session: the position is
  // read in a run of its own.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 11),
            (std::vector<std::string>{"*ES", "*GP", "*GP", "*EE"}));
  EXPECT_EQ(lines.back(), "*RD:00:");  // display cleared
  EXPECT_NE(LogText().find("GetPos :12.345,-1.500,30.000,0.000"), std::string::npos);
}

TEST_F(RemoteSession, FinishedValuesTable) {
  struct Case {
    const char* word;
    bool confirmed;
  } cases[] = {
      {"00000000", false}, {"00000001", false}, {"00000003", false},  // 0 or bit 0: cancelled
      {"00000002", true},  {"00000004", true},  {"00000008", true},
  };
  for (const Case& c : cases) {
    engine_->Script("RC", {std::string("#RC:OK:") + c.word});
    engine_->Script("GP", {"#GP:OK:00002710:00002710:00002710:00000000",
                           "#GP:OK:00002710:00002710:00002710:00000000"});
    TRemote r;
    r.x = r.y = r.z = 2.5;
    EXPECT_EQ(r.Execute(), c.confirmed) << c.word;
    EXPECT_DOUBLE_EQ(r.z, c.confirmed ? 10.0 : 2.5) << c.word;
    EXPECT_FALSE(Has(engine_->Lines(), "*RD")) << "no display code, no display text";
    engine_->ClearLines();
  }
}

// Confirmed on the pendant, but the engine cannot say where the machine is:
// nothing is taught, and the run started for the read is ended again.
TEST_F(RemoteSession, ConfirmedSessionWithoutAReadablePositionTeachesNothing) {
  engine_->Script("RC", {"#RC:OK:00000004"});
  engine_->Script("GP", {"#GP:CMDERROR", "#GP:CMDERROR"});
  TRemote r;
  r.x = 4;
  r.y = 5;
  r.z = 6;
  EXPECT_FALSE(r.Execute());
  EXPECT_DOUBLE_EQ(r.x, 4.0);
  EXPECT_DOUBLE_EQ(r.y, 5.0);
  EXPECT_DOUBLE_EQ(r.z, 6.0);
  EXPECT_TRUE(Has(engine_->Lines(), "*EE"));
  EXPECT_NE(LogText().find("GetPos Error"), std::string::npos);
}

TEST_F(RemoteSession, WindowRefusesCloseAndEscapeWhileTheSessionRuns) {
  engine_->Script("RC", {"#RC:OK:80000000", "#RC:OK:80000000", "#RC:OK:80000000", "#RC:OK:00000004"});
  TForm_RemoteSocket form;
  TRemoteParams p;
  bool visible_after = false, run_shown = false, error_shown = true;
  plat::ui::answer_next(&form, [&] {
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    visible_after = form.isVisible();
    run_shown = form.Label_Run->isVisible();
    error_shown = form.Label_Error->isVisible() || form.Button_Close->isVisible();
    plat::ui::save_form_png(&form, "TForm_RemoteSocket");
  });
  EXPECT_TRUE(form.Execute(p));  // ended by the engine, not by Escape
  EXPECT_TRUE(visible_after);
  EXPECT_TRUE(run_shown);
  EXPECT_FALSE(error_shown);
  EXPECT_EQ(form.size(), QSize(226, 36));
}

TEST_F(RemoteSession, EngineNotRunningShowsTheFailureUntilClose) {
  RefusingPort refusing;
  TPGenSocket::SetPortForTests(refusing.Port());
  TForm_RemoteSocket form;
  TRemoteParams p;
  p.z = 4;
  bool error_shown = false, run_shown = true, close_text = false, still_open = false;
  plat::ui::answer_next(&form, [&] {
    error_shown = form.Label_Error->isVisible() && form.Button_Close->isVisible();
    run_shown = form.Label_Run->isVisible();
    close_text = form.Button_Close->text() == QString::fromUtf8("閉じる") &&
                 form.Label_Error->text() == QString::fromUtf8("リモコン起動失敗");
    QTest::keyClick(&form, Qt::Key_Escape);
    still_open = form.isVisible();
    plat::ui::save_form_png(&form, "TForm_RemoteSocket_failed");
    QTest::mouseClick(form.Button_Close, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(p));
  EXPECT_EQ(form.result(), TForm_RemoteSocket::kCloseResult);
  EXPECT_TRUE(error_shown);
  EXPECT_FALSE(run_shown);
  EXPECT_TRUE(close_text);
  EXPECT_TRUE(still_open);
  EXPECT_DOUBLE_EQ(p.z, 4.0);
}

TEST_F(RemoteSession, RefusedStartShowsTheFailureAndClosesTheLink) {
  engine_->Script("RS", {"#RS:CMDERROR"});
  TForm_RemoteSocket form;
  TRemoteParams p;
  plat::ui::answer_next(&form, [&] { QTest::mouseClick(form.Button_Close, Qt::LeftButton); });
  EXPECT_FALSE(form.Execute(p));
  EXPECT_TRUE(form.Failed());
  EXPECT_FALSE(Has(engine_->Lines(), "*RC"));
}

TEST_F(RemoteSession, LinkLostWhilePollingEndsTheSessionAsFailed) {
  engine_->Script("RC", {"#RC:OK:80000000", "!drop"});
  TForm_RemoteSocket form;
  TRemoteParams p;
  p.z = 4;
  // Press "閉じる" once the window shows the failure.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (form.Button_Close->isVisible() && form.Label_Error->isVisible())
      QTest::mouseClick(form.Button_Close, Qt::LeftButton);
  });
  watcher.start(10);
  EXPECT_FALSE(form.Execute(p));
  EXPECT_TRUE(form.Failed());
  EXPECT_EQ(form.result(), TForm_RemoteSocket::kCloseResult);
  EXPECT_DOUBLE_EQ(p.z, 4.0);
}

}  // namespace
