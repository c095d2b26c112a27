// The settings report: its sixteen lines, the template block, the numbers
// under another locale, and the report command with the engine's append.
#include "quorin/ui/report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "platform/framework/exceptions.h"
#include "platform/framework/progdir.h"
#include "platform/text/text.h"
#include "quorin/machining/gcode.h"
#include "quorin/model/cutcond.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qreportXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetProgramDir(dir_);
  }
  void TearDown() override {
    SetProgramDir("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static TREPORT Filled(const std::string& file) {
    TREPORT r;
    r.FileName = file;
    r.OffsetX = -5;
    r.OffsetY = 12.3456;
    r.TemplateName = "";
    r.DisableHome = true;
    r.HomeX = 1, r.HomeY = 300, r.HomeZ = 0.5;
    r.ZeroZ = 90, r.MoveZ = 2, r.TableZ = 95.25, r.TouchXY = 4, r.TouchZ = 25;
    r.SpindleSpeed = 12000;
    r.SpindleDelay = 5000;
    r.EdgeZDiff = 2, r.EdgeXYDepth = 1.5;
    return r;
  }
  // A complete template whose colour 3 carries recognisable values.
  void WriteTemplate(const std::string& name, int colours = 256) {
    std::filesystem::create_directories(dir_ + "/Template");
    std::string text = "[CONF]\r\n";
    for (int i = 0; i < colours; ++i) {
      TCUTCONDITION c = TCUTCONDITION::Defaults();
      if (i == 3) {
        c.convert = true;
        c.spinspeed = 8000;
        c.cuttype = 2;
        c.depth = 1.25;
        c.toolwidth = 0.8;
        c.tapname = "M3";
        c.tappilot = 2.5;
        c.tapauto = true;
      }
      text += "COLOR" + std::to_string(i) + "=" + ConditionToColourValue(c) + "\r\n";
    }
    std::ofstream(ConvTemplatePath(name), std::ios::binary) << text;
  }
  static std::vector<std::string> Lines(const std::string& file) {
    std::string bytes;
    EXPECT_TRUE(plat::read_file(file, bytes));
    EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1);  // CR LF
    return plat::split_lines(plat::cp932_to_utf8_lossy(bytes));
  }
  std::string dir_;
};

const char* const kSixteen[] = {
    "**************************************************************",
    "QUORIN.exe CONFIGRATION",
    "**************************************************************",
    "  DXFOFFSET = -5.000[mm],12.346[mm]",
    "  DXFTEMPLATE = ",
    "  DISABLEHOME = TRUE",
    "  HOME = 1.000[mm],300.000[mm],0.500[mm]",
    "  ZEROZ = 90.000[mm]",
    "  MOVEZ = 2.000[mm]",
    "  TABLEZ = 95.250[mm]",
    "  TOUCHXY = 4.000[mm]",
    "  EDGE_DIFF = 2.000[mm]",
    "  EDGE_DEPTH = 1.500[mm]",
    "  TOUCHZ = 25.000[mm]",
    "  SPINDLE SPEED = 12000[RPM]",
    "  SPINDLE DELAY = 5000[msec]",
};

TEST_F(Report, SixteenLinesWithoutATemplateAndUnderAnotherLocale) {
  const std::string file = dir_ + "/r.txt";
  // A comma locale, where one exists here, must change nothing.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  TREPORT r = Filled(file);
  EXPECT_TRUE(r.Write());
  std::setlocale(LC_ALL, old.c_str());
  const auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(lines[i], kSixteen[i]) << i;
}

TEST_F(Report, TemplateBlockOnlyWhenTheTemplateReadsWhole) {
  WriteTemplate("基本");
  WriteTemplate("short", 200);
  const std::string file = dir_ + "/r.txt";
  TREPORT r = Filled(file);
  r.TemplateName = "基本";
  r.Write();
  auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 16u + 3u + 256u);
  EXPECT_EQ(lines[4], "  DXFTEMPLATE = 基本");
  EXPECT_EQ(lines[16], std::string(62, '*'));
  EXPECT_EQ(lines[17], "TEMPLETE 基本");
  EXPECT_EQ(lines[18], std::string(62, '*'));
  const std::string& c3 = lines[19 + 3];
  EXPECT_EQ(c3.rfind("3:ENABLE = TRUE, SPINDLESPEED = 8000, CUTTYPE = 2, ", 0), 0u) << c3;
  EXPECT_NE(c3.find(", END = 1.250, "), std::string::npos);
  EXPECT_NE(c3.find(", TOOLWIDTH = 0.800, "), std::string::npos);
  EXPECT_NE(c3.find(", TAP_NAME = M3, "), std::string::npos);
  EXPECT_NE(c3.find(", TAP_D1 = 2.500, "), std::string::npos);
  EXPECT_EQ(c3.substr(c3.size() - 24), ", TAP_AUTOCONVERT = TRUE");
  EXPECT_EQ(lines.back().rfind("255:ENABLE = ", 0), 0u);

  // Incomplete, missing or unsafe names: the report ends after the spindle delay.
  for (const char* name : {"short", "missing", "", "../x"}) {
    r.TemplateName = name;
    r.Write();
    EXPECT_EQ(Lines(file).size(), 16u) << name;
  }
}

TEST_F(Report, AnUnwritableFileRaisesAndKeepsNothingHalfWritten) {
  TREPORT r = Filled(dir_ + "/no/such/folder/r.txt");
  EXPECT_THROW(r.Write(), EInOutError);
}

// The report command: the operator program's part replaces the file, then
// the engine is asked once to append its own.
class ReportLink final : public TGCOMM {
 public:
  explicit ReportLink(std::vector<std::string>& calls, bool opens) : calls_(calls), opens_(opens) {}
  bool Open() override { return opens_; }
  bool GetLimits(double&, double&, double&, double&, double&, double&, double&, double&) override {
    return false;
  }
  bool EngineReport(const std::string& file, bool append) override {
    calls_.push_back(file + (append ? " append" : " create"));
    std::ofstream(file, std::ios::app | std::ios::binary) << "ENGINE PART\r\n";
    return true;
  }

 private:
  std::vector<std::string>& calls_;
  bool opens_;
};

class ReportCommand : public MainFormTest {};

TEST_F(ReportCommand, ReplacesTheFileAndTheEngineAppendsOnce) {
  std::vector<std::string> calls;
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
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], std::string(62, '*'));
  EXPECT_EQ(lines[15], "  SPINDLE DELAY = 5000[msec]");
  EXPECT_EQ(lines[16], "ENGINE PART");

  // The engine not reachable: the operator program's part stands alone.
  opens = false;
  f.Action_ReportExecute();
  ASSERT_TRUE(plat::read_file(file, bytes));
  EXPECT_EQ(plat::split_lines(bytes).size(), 16u);

  // No file chosen: nothing happens.
  calls.clear();
  opens = true;
  int asked = 0;
  Scripted(f).reportfile = [&] { return ++asked, std::string(); };
  f.Action_ReportExecute();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(asked, 1);

  // While a cut runs the command does nothing at all.
  f.GCode = std::make_unique<TGCODE>();
  f.Action_ReportExecute();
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
  Scripted(f).reportfile = [&] { return dir_ + "/missing/report.txt"; };
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::Ok);
  f.Action_ReportExecute();
  EXPECT_EQ(script.shown().size(), 1u);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
