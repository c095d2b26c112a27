#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/text.h"

using namespace plat;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("profile_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "engine.cfg").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& s) { ASSERT_TRUE(write_file_atomic(path_, s)); }
  std::string read() {
    std::string b;
    read_file(path_, b);
    return b;
  }
  std::string get(const char* sec, const char* key, const char* def = "DEF", std::uint32_t size = 64) {
    char buf[256];
    GetPrivateProfileString(sec, key, def, buf, size, path_.c_str());
    return buf;
  }
  std::filesystem::path dir_;
  std::string path_;
};

}  // namespace

TEST_F(ProfileFile, MissingFileSectionOrKeyGivesDefault) {
  EXPECT_EQ(get("AXIS", "AXIS0RESLEN", "000003E8"), "000003E8");
  write("[MAIN]\r\nDEBUG=1\r\n");
  EXPECT_EQ(get("AXIS", "AXIS0RESLEN"), "DEF");
  EXPECT_EQ(get("MAIN", "OTHER"), "DEF");
}

TEST_F(ProfileFile, PresentEmptyKeyGivesEmptyString) {
  write("[AXIS]\nAXIS0FRQTOP=\nAXIS0FRQSTA =  1F4  \n");
  EXPECT_EQ(get("AXIS", "AXIS0FRQTOP"), "");
  EXPECT_EQ(get("AXIS", "AXIS0FRQSTA"), "1F4");
}

TEST_F(ProfileFile, NamesMatchWithoutCase) {
  write("[Axis]\nAxis0ResLen=00000064\n");
  EXPECT_EQ(get("AXIS", "AXIS0RESLEN"), "00000064");
  EXPECT_EQ(get("axis", "axis0reslen"), "00000064");
}

TEST_F(ProfileFile, OverlongValueIsCutToTheBuffer) {
  write("[A]\nK=123456789ABCDEF\n");
  char buf[8];
  EXPECT_EQ(GetPrivateProfileString("A", "K", "", buf, sizeof buf, path_.c_str()), 7u);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(GetPrivateProfileString("A", "K", "", buf, 1, path_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
}

TEST_F(ProfileFile, WriteKeepsEveryOtherLine) {
  write("; engine settings\r\n[MAIN]\r\nDEBUG=00000000\r\n\r\n[AXIS]\r\n; axis X\r\nAXIS0RESLEN=000003E8\r\n");
  ASSERT_TRUE(WritePrivateProfileString("main", "debug", "00000003", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "NEWKEY", "1", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("DRIVER", "DRIVER", "USB", path_.c_str()));
  EXPECT_EQ(read(),
            "; engine settings\r\n[MAIN]\r\ndebug=00000003\r\nNEWKEY=1\r\n\r\n[AXIS]\r\n; axis X\r\n"
            "AXIS0RESLEN=000003E8\r\n[DRIVER]\r\nDRIVER=USB\r\n");
  EXPECT_EQ(get("MAIN", "DEBUG"), "00000003");
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "NEWKEY", nullptr, path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("AXIS", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(read(), "; engine settings\r\n[MAIN]\r\ndebug=00000003\r\n\r\n[DRIVER]\r\nDRIVER=USB\r\n");
}

TEST_F(ProfileFile, WriteKeepsLinesAfterABadByteAndTheFileEncoding) {
  // One invalid byte in a UTF-8 file used to take the line end and the "["
  // after it, so the [AXIS] header vanished with the next write.
  write("\xEF\xBB\xBF[MAIN]\r\nNAME=caf\xE9\r\n[AXIS]\r\nAXIS0RESLEN=00000064\r\n");
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "DEBUG", "1", path_.c_str()));
  EXPECT_EQ(read(), "\xEF\xBB\xBF[MAIN]\r\nNAME=caf?\r\nDEBUG=1\r\n[AXIS]\r\nAXIS0RESLEN=00000064\r\n");
  EXPECT_EQ(get("AXIS", "AXIS0RESLEN"), "00000064");

  // Unicode files stay Unicode, so characters CP932 lacks survive a write;
  // a file without a mark stays CP932.
  struct Case {
    std::string before, after;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF[A]\r\nK=é\r\n", "\xEF\xBB\xBF[A]\r\nK=é\r\nX=1\r\n"},
      {std::string("\xFF\xFE[\0A\0]\0\r\0\n\0", 12),
       std::string("\xFF\xFE[\0A\0]\0\r\0\n\0X\0=\0" "1\0\r\0\n\0", 22)},
      {"[A]\r\nK=\x83\x65\x81\r\n", "[A]\r\nK=\x83\x65?\r\nX=1\r\n"},
  };
  for (const Case& c : cases) {
    write(c.before);
    ASSERT_TRUE(WritePrivateProfileString("A", "X", "1", path_.c_str()));
    EXPECT_EQ(read(), c.after);
  }
}

TEST_F(ProfileFile, WriteIntoMissingFolderFails) {
  EXPECT_FALSE(WritePrivateProfileString("A", "K", "V", (dir_ / "no" / "x.cfg").string().c_str()));
}

TEST(ProfileDoc, Cp932FileWithQuotesAndKeys) {
  ProfileDoc doc;
  doc.parse(decode_text_file("[\x83\x65\x83\x58\x83\x67]\r\nname=\"\x90\xDD\x92\xE8 1\"\r\nx=1\r\n"));
  EXPECT_EQ(doc.get("テスト", "name"), "設定 1");
  EXPECT_EQ(doc.keys("テスト"), (std::vector<std::string>{"name", "x"}));
  EXPECT_EQ(doc.sections(), std::vector<std::string>{"テスト"});
  EXPECT_FALSE(doc.get("テスト", "y"));
}
