// The engine configuration report against golden files made by
// golden/make_engine_report_golden.py from the same records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "morvik/core/report.h"
#include "morvik/core/signals.h"
#include "morvik/core/tests/config_fixture.h"
#include "platform/text/text.h"

namespace {

// The language and the loaded names live outside the fixture, so set-up chooses them for every
// test and tear-down puts the Japanese axis names back. The language must be set before the names
// are loaded.
class Report : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetEngineConfigPath(cfg_.c_str());  // no DRIVER key: the parallel port
    SetEngineLanguage(LANG_NEUTRAL);
    LoadAxisNames();
    LoadSignalNameSets();
    LoadLptPinNames();
  }
  void TearDown() override {
    SetEngineLanguage(LANG_JAPANESE);
    LoadAxisNames();
    ConfigFixture::TearDown();
  }
  // An unreadable file adds a test failure and gives an empty string; the caller runs on.
  static std::string golden(const char* name) {
    std::string b;
    EXPECT_TRUE(plat::read_file((std::filesystem::path(MILL_GOLDEN_DIR) / name).string(), b));
    return b;
  }
  std::string read(const std::string& path) {
    std::string b;
    EXPECT_TRUE(plat::read_file(path, b));
    return b;
  }
  // The values go in this order: four flags, the two limits, then the eleven fields of the pointer
  // table, 6 + 11 = 17. A shorter list would still compile and fill the rest with zeros, so count
  // them when changing a record.
  static void set_axis(AxisAttribute& a, const std::int64_t (&v)[17]) {
    a.DRV2P = static_cast<std::uint8_t>(v[0]);
    a.AXISEN = static_cast<std::uint8_t>(v[1]);
    a.MANREV = static_cast<std::uint8_t>(v[2]);
    a.LMTENA = static_cast<std::uint8_t>(v[3]);
    a.LMTMIN = static_cast<std::int32_t>(v[4]);
    a.LMTMAX = static_cast<std::int32_t>(v[5]);
    std::uint32_t* f[] = {&a.FRQSTA, &a.FRQACC, &a.FRQSTP, &a.FRQDAC, &a.FRQTOP, &a.FRQREM,
                          &a.FRQSLW, &a.FRQSEK, &a.FRQAUT, &a.physical, &a.logical};
    for (int i = 0; i < 11; ++i) *f[i] = static_cast<std::uint32_t>(v[6 + i]);
  }
  // The records of the golden files.
  void records(StageAttribute& s, LinkedAxisAttribute& l) {
    // Fields that set_axis does not touch keep their defaults, and the golden files depend on
    // those as well.
    s = DefaultStageAttribute();
    set_axis(s.axis[0], {0, 0, 1, 1, -1000, 300000, 100, 20000, 150, 25000, 8000, 2000, 300, 1000, 4000, 1000, 400});
    // The values 1 to 11 all differ, so two swapped fields change the report. The limits are ten
    // digits long and still fit 32 bits.
    set_axis(s.axis[1], {1, 1, 0, 0, -2000000000, 2000000000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    set_axis(s.axis[2],
             {0, 1, 0, 1, -50000, 0, 200, 30000, 200, 30000, 6000, 1500, 250, 800, 3000, 5000, 1600});
    set_axis(s.axis[3], {1, 0, 1, 0, 0, 360000, 50, 5000, 50, 5000, 2000, 500, 100, 200, 1000, 360000, 3200});
    l.LINE = {30000, 30000, 600000, 1000000, 1200000};  // STA END MAX ACC DEA
    l.ARC = {20000, 20000, 300000, 800000, 900000};
  }
};

TEST_F(Report, CreateReplacesAndAppendKeepsWhatIsThere) {
  StageAttribute s;
  LinkedAxisAttribute l;
  records(s, l);
  const std::string path = (dir_ / "report.txt").string();
  ASSERT_TRUE(plat::write_file_atomic(path, "OLD CONTENT\r\n"));
  ASSERT_TRUE(WriteReportFile(path.c_str(), false, s, l));
  EXPECT_EQ(read(path), golden("engine_report_create.txt"));

  // The file is written anew, so the append starts from this line alone and not from the report
  // made above.
  ASSERT_TRUE(plat::write_file_atomic(path, "OPERATOR PART\r\n"));
  ASSERT_TRUE(WriteReportFile(path.c_str(), true, s, l));
  EXPECT_EQ(read(path), golden("engine_report_append.txt"));
  EXPECT_NE(take_log().find("append report file (" + path + ")"), std::string::npos);
}

// The report is a file of the system's code page: the Japanese axis titles
// are written in CP932, as the operator program writes its part.
TEST_F(Report, JapaneseTitlesAreWrittenInTheSystemsCodePage) {
  SetEngineLanguage(LANG_JAPANESE);
  LoadAxisNames();
  StageAttribute s;
  LinkedAxisAttribute l;
  records(s, l);
  const std::string path = (dir_ / "report.txt").string();
  ASSERT_TRUE(WriteReportFile(path.c_str(), false, s, l));
  const std::string bytes = read(path);
  // The raw bytes are checked before the conversion below, since a report written in UTF-8 could
  // not match them.
  EXPECT_NE(bytes.find("\r\n\x58\x8E\xB2 CONFIGRATION\r\n"), std::string::npos);  // X軸
  const auto text = plat::cp932_to_utf8(bytes);
  ASSERT_TRUE(text.has_value());
  for (const char* title : {"X軸", "Y軸", "Z軸", "A軸"})
    EXPECT_NE(text->find(std::string("\r\n") + title + " CONFIGRATION\r\n"), std::string::npos) << title;
}

TEST_F(Report, UnopenableFileFailsAndMissingAxisNameReadsError) {
  StageAttribute s;
  LinkedAxisAttribute l;
  records(s, l);
  // The missing parent folders are not created; the write just fails.
  EXPECT_FALSE(WriteReportFile((dir_ / "no" / "such" / "r.txt").c_str(), false, s, l));
  EXPECT_FALSE(WriteReportFile(dir_.c_str(), true, s, l));  // a folder

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // There are four axes, so 7 has no name; the section is still written, with "error" as its
  // title.
  ReportAxis(f, 7, s.axis[0]);
  std::string text(512, '\0');
  // A stream open for both needs a reposition between writing and reading, and the read must begin
  // at the first byte. The title has to lie within the first 512 bytes to be found.
  std::rewind(f);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  EXPECT_NE(text.find("\r\nerror CONFIGRATION\r\n"), std::string::npos);
}

}  // namespace
