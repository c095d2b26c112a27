// The report command: the operator program's part, then the engine's append.
#include "quorin/machining/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/exceptions.h"
#include "platform/framework/progdir.h"
#include "platform/text/text.h"
#include "quorin/machining/gcode.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/cutcond.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

// The report command: the operator program's part replaces the file, then
// the engine is asked once to append its own.
class ReportLink final : public TGCOMM {
 public:
  explicit ReportLink(std::vector<std::string>& calls, bool opens) : calls_(calls), opens_(opens) {}
  bool Open() override { return opens_; }
  bool GetLimits(double&, double&, double&, double&, double&, double&, double&, double&) override {
    return false;
  }
  // Logs the request as the file name plus " append" or " create", so a test can check the name,
  // the mode and the number of calls in one comparison.
  bool EngineReport(const std::string& file, bool append) override {
    calls_.push_back(file + (append ? " append" : " create"));
    // Opened for appending whatever the flag says, so text the command failed to replace would
    // still be there to be counted. The stream is a temporary and closes at the end of the
    // statement, before the test reads the file.
    std::ofstream(file, std::ios::app | std::ios::binary) << "ENGINE PART\r\n";
    return true;
  }

 private:
  // A reference to the test's own vector: the link belongs to the window through a unique_ptr,
  // while the log must stay readable after it is gone.
  std::vector<std::string>& calls_;
  bool opens_;
};

class ReportCommand : public MainFormTest {};

TEST_F(ReportCommand, ReplacesTheFileAndTheEngineAppendsOnce) {
  std::vector<std::string> calls;
  // The factory captures this by reference but each link copies it when built, so a later change
  // reaches only links made after it.
  bool opens = true;
  TMainFormSetup setup;
  setup.gcommfactory = [&] { return std::make_unique<ReportLink>(calls, opens); };
  setup.settingsfile = SettingsPath();
  TForm_Main f(setup);
  Script(f);
  const std::string file = dir_ + "/report.txt";
  std::ofstream(file) << "old content\n";
  Scripted(f).reportfile = [&] { return file; };
  f.Settings.motordelay = 5000;
  f.Action_ReportExecute();
  ASSERT_EQ(calls, std::vector<std::string>{file + " append"});
  std::string bytes;
  ASSERT_TRUE(plat::read_file(file, bytes));
  const auto lines = plat::split_lines(bytes);
  // Sixteen lines from the operator program (0 to 15) and one from the engine; a surviving "old
  // content" would make it 18.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], std::string(62, '*'));
  EXPECT_EQ(lines[15], "  SPINDLE DELAY = 5000[msec]");
  EXPECT_EQ(lines[16], "ENGINE PART");

  // The engine not reachable: the operator program's part stands alone.
  opens = false;
  f.Action_ReportExecute();
  ASSERT_TRUE(plat::read_file(file, bytes));
  // 17 less the engine's line. Had the second report been added to the first, the count would be
  // 33.
  EXPECT_EQ(plat::split_lines(bytes).size(), 16u);

  // No file chosen: nothing happens.
  calls.clear();
  // Reachable again, so that an empty log below can only come from the empty file name and not
  // from a failed Open.
  opens = true;
  int asked = 0;
  Scripted(f).reportfile = [&] { return ++asked, std::string(); };
  f.Action_ReportExecute();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(asked, 1);

  // While a cut runs the command does nothing at all.
  f.GCode = std::make_unique<TGCODE>();
  f.Action_ReportExecute();
  // Still 1: a set GCode stops the command before it reaches the file dialog.
  EXPECT_EQ(asked, 1);
  f.GCode.reset();
}

TEST_F(ReportCommand, AWriteErrorIsShownAndTheEngineNotAsked) {
  std::vector<std::string> calls;
  TMainFormSetup setup;
  setup.gcommfactory = [&] { return std::make_unique<ReportLink>(calls, true); };
  setup.settingsfile = SettingsPath();
  TForm_Main f(setup);
  Script(f);
  // Opening a file for writing does not create its directory, so the write fails.
  Scripted(f).reportfile = [&] { return dir_ + "/missing/report.txt"; };
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::Ok);
  f.Action_ReportExecute();
  EXPECT_EQ(script.shown().size(), 1u);
  // The link would have opened, so it is the failed write that kept the engine from being asked.
  EXPECT_TRUE(calls.empty());
}

}  // namespace
