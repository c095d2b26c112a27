// The main window's machine readout while the operator moves the machine in
// the engine's jog dialog (a pendant session) and after an auto zero, against
// a fake engine that answers as the real one does while its dialog holds the
// hardware run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/testing/answer.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/tests/fake_engine.h"
#include "quorin/ui/cutexec.h"
#include "quorin/ui/remotesocket.h"
#include "quorin/ui/reset.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"
#include "quorin/ui/yesno.h"
#include "quorin/ui/zsearch.h"
#include "ui_TForm_YesNo.h"

namespace {

class SessionPosition : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    if (const char* d = std::getenv("MILL_DATA_DIR")) data_dir_ = d;
    ::setenv("MILL_DATA_DIR", dir_.c_str(), 1);  // the protocol log
    engine_ = std::make_unique<FakeEngine>();
    ASSERT_TRUE(engine_->Bound());
    TPGenSocket::SetPortForTests(engine_->Port());
  }
  void TearDown() override {
    engine_.reset();
    TPGenSocket::SetPortForTests(0);
    if (data_dir_)
      ::setenv("MILL_DATA_DIR", data_dir_->c_str(), 1);
    else
      ::unsetenv("MILL_DATA_DIR");
    MainFormTest::TearDown();
  }

  static std::string Text(const QLabel* l) { return l->text().toStdString(); }

  std::unique_ptr<FakeEngine> engine_;
  std::optional<std::string> data_dir_;
};

// Jogged to (85, 82, 65) in the engine's dialog: the readout shows it while
// the dialog is open, and where the machine stands when the session ended
// (read in a run of its own) once it is closed.
TEST_F(SessionPosition, MachineReadoutFollowsTheJogAndKeepsWhereItEnded) {
  TForm_Main& f = StartedForm();
  ASSERT_EQ(Text(Parts(f).Label_PosAbsZ), "0.000");

  std::atomic<bool> seen{false}, after{false};
  std::atomic<int> polls{0};
  // The session stays open until the window has shown the jogged position
  // (or, in a failing build, for a bounded number of polls).
  engine_->OnRequest([&](const std::string& line) {
    if (line == "*RC") {
      const bool end = seen.load() || ++polls > 2000;
      engine_->Script("RC", {end ? "#RC:OK:00000002" : "#RC:OK:80000000"});
    } else if (line == "*ES") {
      after = true;
    } else if (line == "*GP") {
      engine_->Script("GP", {after.load() ? "#GP:OK:00014C08:00014050:00003E80:00000000"     // 85.0, 82.0, 16.0
                                          : "#GP:OK:00014C08:00014050:0000FDE8:00000000"});  // 85.0, 82.0, 65.0
    }
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Text(Parts(f).Label_PosAbsX) == "85.000" && Text(Parts(f).Label_PosAbsY) == "82.000" &&
        Text(Parts(f).Label_PosAbsZ) == "65.000")
      seen = true;
  });
  watch.start(5);

  TRemote r;
  r.Prompt = "センサ上へ移動してください";
  r.Mode = 9;
  r.Value = 1;
  EXPECT_TRUE(r.Execute());
  watch.stop();
  engine_->OnRequest(nullptr);
  EXPECT_TRUE(seen.load()) << "the readout stayed at " << Text(Parts(f).Label_PosAbsX) << ", "
                           << Text(Parts(f).Label_PosAbsY) << ", " << Text(Parts(f).Label_PosAbsZ) << " during the session";
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "85.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "82.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "16.000");
}

// A session the operator cancels still moved the machine: the readout shows
// where it stands, though nothing is taught.
TEST_F(SessionPosition, CancelledSessionStillShowsWhereTheMachineStands) {
  TForm_Main& f = StartedForm();
  engine_->Script("RC", {"#RC:OK:00000001"});
  engine_->Script("GP", {"#GP:OK:00002710:00004E20:00007530:00000000",  // 10, 20, 30
                         "#GP:OK:00002710:00004E20:00007530:00000000"});
  TRemote r;
  r.z = 4;
  EXPECT_FALSE(r.Execute());
  EXPECT_DOUBLE_EQ(r.z, 4.0);
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "10.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "20.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "30.000");
}

// After an auto zero the readout shows where the machine stands, read once
// when the reset window has been closed.
TEST_F(SessionPosition, AutoZeroShowsTheMachineAtItsZero) {
  TForm_Main& f = StartedForm();
  f.PosX = 12, f.PosY = 34, f.PosZ = 5;
  f.ShowPosition();
  // Each run reads the position as it starts: the reset's run, then the read's.
  const std::string at_zero = "#GP:OK:000003E8:000007D0:00000BB8:00000000";  // 1, 2, 3
  engine_->Script("GP", {at_zero, at_zero, at_zero});
  // The operator confirms, then closes the reset window once it reports.
  bool asked = false, reported = false;
  QTimer operator_;
  QObject::connect(&operator_, &QTimer::timeout, [&] {
    QWidget* top = QApplication::activeModalWidget();
    if (auto* ask = qobject_cast<TForm_YesNo*>(top); ask && ask->ui()->Button_Ok->isVisible()) {
      asked = true;
      QTest::mouseClick(ask->ui()->Button_Ok, Qt::LeftButton);
    } else if (auto* reset = qobject_cast<TForm_Reset*>(top); reset && reset->Button_Ok->isVisible()) {
      reported = true;
      EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "12.000");  // nothing read before the end
      QTest::mouseClick(reset->Button_Ok, Qt::LeftButton);
    }
  });
  operator_.start(5);
  f.Action_ResetHWExecute();
  operator_.stop();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(reported);
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "1.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "2.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "3.000");
}

// A reset the operator declines moves nothing, so nothing is read.
TEST_F(SessionPosition, ADeclinedResetLeavesTheReadout) {
  TForm_Main& f = StartedForm();
  f.PosX = 12, f.PosY = 34, f.PosZ = 5;
  f.ShowPosition();
  engine_->Script("GP", {"#GP:OK:000003E8:000007D0:00000BB8:00000000"});
  Scripted(f).resetmachine = [] { return false; };
  f.Action_ResetHWExecute();
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "12.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "5.000");
}

// The Z origin search lowers the tool onto the sensor and takes it back: the
// readout shows the contact Z while the tool goes back, and where the machine
// stands once the search has ended.
TEST_F(SessionPosition, ZSearchShowsTheContactAndThenWhereTheMachineStands) {
  TForm_Main& f = StartedForm();
  f.PosX = 12, f.PosY = 34, f.PosZ = 5;
  f.ShowPosition();

  std::atomic<bool> returning{false}, seen{false};
  std::atomic<int> polls{0};
  // The way back stays in motion until the window has shown the contact (or,
  // in a failing build, for a bounded number of polls).
  engine_->OnRequest([&](const std::string& line) {
    if (line.rfind("*MV", 0) == 0) {
      returning = true;
    } else if (line == "*GS" && returning.load()) {
      const bool end = seen.load() || ++polls > 2000;
      engine_->Script("GS", {end ? "#GS:OK:00" : "#GS:OK:01"});
    } else if (line == "*GP") {
      engine_->Script("GP", {"#GP:OK:00002710:00004E20:00000BB8:00000000"});  // 10, 20, 3
    } else if (line == "*FP") {
      engine_->Script("FP", {"#FP:OK:00002710:00004E20:00003039:00000000"});  // Z 12.345
    }
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Text(Parts(f).Label_PosAbsZ) == "12.345") seen = true;
  });
  watch.start(5);

  double z = 0;
  EXPECT_TRUE(RunZSearch(1.0, true, z));
  watch.stop();
  engine_->OnRequest(nullptr);
  EXPECT_NEAR(z, 13.345, 1e-9);
  EXPECT_TRUE(seen.load()) << "the readout stayed at Z " << Text(Parts(f).Label_PosAbsZ) << " at the contact";
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "10.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "20.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "3.000");
}

// The pendant's take key in the cut-start dialog reads where the machine
// stands: the readout shows it too.
TEST_F(SessionPosition, TakingTheMachineZInTheCutStartDialogShowsIt) {
  TForm_Main& f = StartedForm();
  f.PosX = 12, f.PosY = 34, f.PosZ = 5;
  f.ShowPosition();
  const std::string at = "#GP:OK:00002710:00004E20:00009C40:00000000";  // 10, 20, 40
  engine_->Script("GP", {at, at});  // the run's own read, then the read
  TForm_CutExec form(&f);
  TCutExecValues v;
  v.RefZ = 30;
  v.MoveZ = 10;
  v.LimitZ = 45;
  v.MachineMaxZ = 80;
  plat::ui::answer_next(&form, [&form] {
    form.StepHotKey(3);
    form.StepHotKey(0);  // and cancel
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "10.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "20.000");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "40.000");
}

}  // namespace
