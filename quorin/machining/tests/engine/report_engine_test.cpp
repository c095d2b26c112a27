// The settings report written in turn: the operator program's part, then
// the engine's part appended through the link's OR command, against the
// whole engine in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "morvik/core/axisconfig.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/signals.h"
#include "morvik/core/tests/enginestack_fixture.h"
#include "platform/framework/progdir.h"
#include "platform/text/text.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/machining/report.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/utils.h"

namespace {

// Runs both report writers in one process: SetUp starts the engine's command server on a free port
// and points the client socket and the program directory at this test's own setup, so a test can
// call TREPORT::Write and then EngineReport on the same file. Port, server and program directory
// outlive a single test, which is why TearDown undoes each of them.
class ReportEngine : public EngineStackFixture {
 protected:
  ReportEngine() : EngineStackFixture(engine_stack_pin_map(), engine_stack_mm_stage(), engine_stack_mm_linked(), 2) {}
  void SetUp() override {
    EngineStackFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(StartCommandServerOn(0));
    // Set only once the server has started, because gtest calls TearDown even after a skipped or
    // failed SetUp.
    serving_ = true;
    TPGenSocket::SetPortForTests(CommandServerPort());
    SetProgramDir(dir_.string());  // no template beside this "program"
  }
  void TearDown() override {
    SetProgramDir("");
    if (serving_) StopCommandServer();
    TPGenSocket::SetPortForTests(0);
    EngineStackFixture::TearDown();
  }
  bool serving_ = false;
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ReportEngine, TheEnginesPartFollowsOnceEvenOverAnOldReport) {
  const std::string file = (dir_ / "report.txt").string();
  // Write must start the file afresh and EngineReport must append to it. If Write kept the old
  // text, the headings counted below would appear twice after the second round.
  for (int round = 0; round < 2; ++round) {  // the second replaces the first
    TREPORT r;
    r.FileName = file;
    r.SpindleDelay = 5000;
    ASSERT_TRUE(r.Write());
    TGComm_Lpt g;
    ASSERT_TRUE(g.Open()) << g.ErrorCode;
    ASSERT_TRUE(g.EngineReport(file, true)) << g.ErrorCode;
    g.Close();
  }
  std::string text;
  ASSERT_TRUE(plat::read_file(file, text));
  const auto lines = plat::split_lines(text);
  // Guards the fixed indexes up to 16 used below; a shorter report ends the test here instead of
  // reading past the vector.
  ASSERT_GT(lines.size(), 17u);
  EXPECT_EQ(lines[1], "QUORIN.exe CONFIGRATION");
  EXPECT_EQ(lines[15], "  SPINDLE DELAY = 5000[msec]");
  EXPECT_EQ(lines[16].substr(0, 10), "**********");
  EXPECT_EQ(Count(text, "QUORIN.exe CONFIGRATION"), 1);
  EXPECT_EQ(Count(text, "LINE SPEED CONFIGRATION"), 1);
  EXPECT_EQ(Count(text, "ARC SPEED CONFIGRATION"), 1);
}

// Both parts in the system's code page, Japanese texts included: the
// template's name and its tap name from the operator program, the axis
// titles from the engine.
TEST_F(ReportEngine, TheWholeFileIsInTheSystemsCodePage) {
  // Saves the pointers in the global axis name table together with the language, and puts both
  // back on scope exit, so a failing ASSERT that returns early still leaves later tests their
  // names.
  struct KeepAxisNames {
    const char* saved[SIG_AXIS_COUNT];
    EngineLanguage language = GetEngineLanguage();
    KeepAxisNames() { std::copy(std::begin(AxisName), std::end(AxisName), saved); }
    ~KeepAxisNames() {
      std::copy(std::begin(saved), std::end(saved), AxisName);
      SetEngineLanguage(language);
    }
  } keep;
  SetEngineLanguage(LANG_JAPANESE);
  LoadAxisNames();
  TCUTCONDITIONS conditions{};
  conditions[3].tapname = "細目M3";
  std::filesystem::create_directories(GetTemplateDir());
  ASSERT_TRUE(WriteTemplateFile(ConvTemplatePath("標準"), conditions));

  const std::string file = (dir_ / "report.txt").string();
  TREPORT r;
  r.FileName = file;
  r.TemplateName = "標準";
  ASSERT_TRUE(r.Write());
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open()) << g.ErrorCode;
  // EXPECT, not ASSERT, so that after a failure the link is still closed and the file still
  // examined.
  EXPECT_TRUE(g.EngineReport(file, true)) << g.ErrorCode;
  g.Close();

  std::string bytes;
  ASSERT_TRUE(plat::read_file(file, bytes));
  // The file is converted in one piece, so the operator's part and the engine's part must both
  // decode for the searches below to match their UTF-8 literals.
  const std::optional<std::string> text = plat::cp932_to_utf8(bytes);
  ASSERT_TRUE(text.has_value()) << "not CP932 throughout";
  // The line breaks on both sides make the match a whole line, with CRLF endings.
  EXPECT_NE(text->find("\r\n  DXFTEMPLATE = 標準\r\n"), std::string::npos);
  EXPECT_NE(text->find("\r\nTEMPLETE 標準\r\n"), std::string::npos);
  EXPECT_NE(text->find(", TAP_NAME = 細目M3, "), std::string::npos);
  for (const char* axis : {"X軸", "Y軸", "Z軸", "A軸"})
    EXPECT_NE(text->find(std::string("\r\n") + axis + " CONFIGRATION\r\n"), std::string::npos) << axis;
  EXPECT_EQ(Count(*text, "ARC SPEED CONFIGRATION"), 1);
}

}  // namespace
