/*
 * Runs the profile calls against real files in a temporary folder and compares the bytes left on
 * disk, so that a change to an unrelated line, a line end or the encoding shows up. The batch
 * tests make the same writes singly and through a batch and expect equal files, then check
 * joining, dropping and writes from another thread. The last test works on a document in memory
 * alone.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "platform/text/text.h"

using namespace plat;

namespace {

// The folder name holds the process id and the test name, so tests running at the same time do not
// share a file. The setup leaves path_ unwritten, so a test starts with no file.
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
  // A failed assertion here ends this helper, not the test that called it.
  void write(const std::string& s) { ASSERT_TRUE(write_file_atomic(path_, s)); }
  std::string read() {
    std::string b;
    read_file(path_, b);
    return b;
  }
  std::string get(const char* sec, const char* key, const char* def = "DEF", std::uint32_t size = 64) {
    // The size argument must stay within these 256 bytes, since it is passed on as the buffer's
    // length.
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
  // The first key has nothing after '=' and must not fall back to DEF; the second shows blanks
  // trimmed around both key and value.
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
  // The value has 15 characters; size 8 leaves room for 7 and the zero, size 1 for the zero alone.
  EXPECT_EQ(GetPrivateProfileString("A", "K", "", buf, sizeof buf, path_.c_str()), 7u);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(GetPrivateProfileString("A", "K", "", buf, 1, path_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
}

TEST_F(ProfileFile, WriteKeepsEveryOtherLine) {
  write("; engine settings\r\n[MAIN]\r\nDEBUG=00000000\r\n\r\n[AXIS]\r\n; axis X\r\nAXIS0RESLEN=000003E8\r\n");
  // The key matches without case, but the line is rewritten with the caller's spelling, hence
  // "debug" in the expected text.
  ASSERT_TRUE(WritePrivateProfileString("main", "debug", "00000003", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "NEWKEY", "1", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("DRIVER", "DRIVER", "USB", path_.c_str()));
  EXPECT_EQ(read(),
            "; engine settings\r\n[MAIN]\r\ndebug=00000003\r\nNEWKEY=1\r\n\r\n[AXIS]\r\n; axis X\r\n"
            "AXIS0RESLEN=000003E8\r\n[DRIVER]\r\nDRIVER=USB\r\n");
  EXPECT_EQ(get("MAIN", "DEBUG"), "00000003");
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "NEWKEY", nullptr, path_.c_str()));
  // Deleting [AXIS] takes its comment line along; the blank above it belongs to [MAIN] and stays.
  ASSERT_TRUE(WritePrivateProfileString("AXIS", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(read(), "; engine settings\r\n[MAIN]\r\ndebug=00000003\r\n\r\n[DRIVER]\r\nDRIVER=USB\r\n");
}

TEST_F(ProfileFile, WriteKeepsLinesAfterABadByteAndTheFileEncoding) {
  // One invalid byte in a UTF-8 file used to take the line end and the "["
  // after it, so the [AXIS] header vanished with the next write.
  write("\xEF\xBB\xBF[MAIN]\r\nNAME=caf\xE9\r\n[AXIS]\r\nAXIS0RESLEN=00000064\r\n");
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "DEBUG", "1", path_.c_str()));
  // The bad byte comes back as '?', while the mark, the line end and the next header survive.
  EXPECT_EQ(read(), "\xEF\xBB\xBF[MAIN]\r\nNAME=caf?\r\nDEBUG=1\r\n[AXIS]\r\nAXIS0RESLEN=00000064\r\n");
  EXPECT_EQ(get("AXIS", "AXIS0RESLEN"), "00000064");

  // Unicode files stay Unicode, so characters CP932 lacks survive a write;
  // a file without a mark stays CP932.
  struct Case {
    std::string before, after;
  };
  // The UTF-16 rows hold zero bytes, so their lengths are given: 2 for the mark and 10 for five
  // characters make 12, and five more characters make 22. The literal is split before the 1
  // because a zero escape followed directly by that digit would be read as one octal escape.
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
  // A missing folder loads as an empty document, so the failure comes from the save.
  EXPECT_FALSE(WritePrivateProfileString("A", "K", "V", (dir_ / "no" / "x.cfg").string().c_str()));
}

// A batch leaves the file untouched until its commit, and the commit leaves
// exactly the bytes the same writes made one by one leave.
TEST_F(ProfileFile, BatchCommitsWholeAndAsSingleWritesWould) {
  struct Write {
    const char *section, *key, *value;
  };
  // Order matters here: NEWKEY is added and then deleted, and [AXIS] is deleted and then made anew
  // at the end of the file, so replaying out of order would give other bytes.
  const Write writes[] = {
      {"main", "debug", "00000003"}, {"MAIN", "NEWKEY", "1"},  {"DRIVER", "DRIVER", "USB"},
      {"MAIN", "NEWKEY", nullptr},   {"AXIS", nullptr, nullptr}, {"AXIS", "AXIS0RESLEN", "00000064"},
  };
  const struct {
    const char* name;
    std::optional<std::string> before;
  } files[] = {
      {"comments and blank lines",
       "; engine settings\r\n[MAIN]\r\nDEBUG=00000000\r\n\r\n[AXIS]\r\n; axis X\r\nAXIS0RESLEN=000003E8\r\n"},
      {"LF ends, no last line end", "[MAIN]\nDEBUG=0\n[OTHER]\nK=V"},
      {"UTF-8 with a bad byte", "\xEF\xBB\xBF[MAIN]\r\nNAME=caf\xE9\r\n[AXIS]\r\nAXIS0RESLEN=00000064\r\n"},
      {"CP932", "[A]\r\nK=\x83\x65\x81\r\n"},
      {"no file", std::nullopt},
  };
  const std::string single = (dir_ / "single.cfg").string();
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove(path_);
    std::filesystem::remove(single);
    if (f.before) {
      write(*f.before);
      ASSERT_TRUE(write_file_atomic(single, *f.before));
    }
    for (const Write& w : writes) ASSERT_TRUE(WritePrivateProfileString(w.section, w.key, w.value, single.c_str()));
    {
      ProfileWriteBatch batch(path_);
      for (const Write& w : writes) ASSERT_TRUE(WritePrivateProfileString(w.section, w.key, w.value, path_.c_str()));
      // Held back from the file, but this thread reads what it wrote.
      EXPECT_EQ(std::filesystem::exists(path_), f.before.has_value());
      if (f.before) {
        EXPECT_EQ(read(), *f.before);
      }
      EXPECT_EQ(get("MAIN", "DEBUG"), "00000003");
      EXPECT_EQ(get("AXIS", "AXIS0RESLEN"), "00000064");
      EXPECT_TRUE(batch.commit());
    }
    std::string want;
    ASSERT_TRUE(read_file(single, want));
    EXPECT_EQ(read(), want);
  }
}

TEST_F(ProfileFile, BatchJoinsAnOpenOneAndDropsWhatItDidNotCommit) {
  const std::string before = "[A]\r\nK=0\r\n";
  write(before);
  {
    ProfileWriteBatch outer(path_);
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "1", path_.c_str()));
    {
      ProfileWriteBatch inner(path_);
      ASSERT_TRUE(WritePrivateProfileString("B", "K", "2", path_.c_str()));
      // The inner batch joined, so its commit reports success and leaves both writes in the outer
      // queue.
      EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(read(), before);  // only the outermost writes
    EXPECT_TRUE(outer.commit());
  }
  EXPECT_EQ(read(), "[A]\r\nK=1\r\n[B]\r\nK=2\r\n");

  {
    ProfileWriteBatch dropped(path_);
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "9", path_.c_str()));
  }
  // The held 9 went with the batch at the end of its scope, so the last committed value is read.
  EXPECT_EQ(get("A", "K"), "1");
  ASSERT_TRUE(WritePrivateProfileString("A", "K", "3", path_.c_str()));  // no batch left open
  EXPECT_EQ(get("A", "K"), "3");

  // Another file, or the same file on another thread, is not held back.
  const std::string other = (dir_ / "other.cfg").string();
  ProfileWriteBatch batch(path_);
  ASSERT_TRUE(WritePrivateProfileString("A", "K", "4", other.c_str()));
  // Open batches are listed per thread, so this write goes to disk at once although a batch for
  // the file is open here.
  std::thread([&] { ASSERT_TRUE(WritePrivateProfileString("C", "K", "5", path_.c_str())); }).join();
  EXPECT_EQ(read(), "[A]\r\nK=3\r\n[B]\r\nK=2\r\n[C]\r\nK=5\r\n");
  ASSERT_TRUE(WritePrivateProfileString("A", "K", "6", path_.c_str()));
  EXPECT_TRUE(batch.commit());  // onto the file as it is now: C stays
  EXPECT_EQ(read(), "[A]\r\nK=6\r\n[B]\r\nK=2\r\n[C]\r\nK=5\r\n");
  char buf[8];
  GetPrivateProfileString("A", "K", "", buf, sizeof buf, other.c_str());
  EXPECT_STREQ(buf, "4");
}

TEST_F(ProfileFile, BatchCommitIntoMissingFolderFails) {
  const std::string bad = (dir_ / "no" / "x.cfg").string();
  ProfileWriteBatch batch(bad);
  EXPECT_TRUE(WritePrivateProfileString("A", "K", "V", bad.c_str()));
  // The write above was only queued; the commit is the first to touch the disk, so this is where
  // the missing folder shows.
  EXPECT_FALSE(batch.commit());
  EXPECT_TRUE(batch.commit());  // the failed writes were dropped
}

TEST(ProfileDoc, Cp932FileWithQuotesAndKeys) {
  ProfileDoc doc;
  // Without a mark the bytes are decoded as CP932, and the lookups below then use UTF-8 names.
  doc.parse(decode_text_file("[\x83\x65\x83\x58\x83\x67]\r\nname=\"\x90\xDD\x92\xE8 1\"\r\nx=1\r\n"));
  EXPECT_EQ(doc.get("テスト", "name"), "設定 1");
  EXPECT_EQ(doc.keys("テスト"), (std::vector<std::string>{"name", "x"}));
  EXPECT_EQ(doc.sections(), std::vector<std::string>{"テスト"});
  // An absent key gives no value at all, not an empty string.
  EXPECT_FALSE(doc.get("テスト", "y"));
}
