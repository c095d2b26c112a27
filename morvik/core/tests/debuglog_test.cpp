// Tests of the debug log: stamp format, CR LF, destinations chosen by the
// flags, the file emptied at each start, the error box, and many threads.
#include "morvik/core/debuglog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/threads/clock.h"

namespace {

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("debuglog_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("MILL_DATA_DIR", dir_.c_str(), 1);
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 1;  // February
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    clock_.set_local_time(t);
  }
  void TearDown() override {
    CloseDebugLog();
    SetDebugErrorBox(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string log_path() { return plat::map_windows_path("c:\\dbglog.txt"); }
  std::string read_log() {
    std::string b;
    plat::read_file(log_path(), b);
    return b;
  }
  plat::VirtualClock clock_;
  plat::ScopedClock scoped_{&clock_};
  std::filesystem::path dir_;
};

std::string g_box_text, g_box_caption;
void record_box(const char* text, const char* caption) {
  g_box_text = text;
  g_box_caption = caption;
}

TEST_F(DebugLog, FileLineIsStampedAndEndsInCrLf) {
  OpenDebugLog(DEBUGLOG_FILE);
  DebugPrint("engine start\n");
  DebugPrint("%s: %d of %d\n", "ctrl_init", 3, 4);
  CloseDebugLog();
  EXPECT_EQ(read_log(), "0203140509:engine start\r\n0203140509:ctrl_init: 3 of 4\r\n");
}

TEST_F(DebugLog, FileIsEmptiedAtEachStart) {
  OpenDebugLog(DEBUGLOG_FILE);
  DebugPrint("first run\n");
  CloseDebugLog();
  OpenDebugLog(DEBUGLOG_FILE);
  DebugPrint("second run\n");
  CloseDebugLog();
  EXPECT_EQ(read_log(), "0203140509:second run\r\n");
}

TEST_F(DebugLog, FlagsChooseDestinations) {
  struct Case {
    std::uint32_t flags;
    bool file;
    bool console;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::filesystem::remove(log_path());
    testing::internal::CaptureStdout();
    OpenDebugLog(c.flags);
    DebugPrint("hello %d\n", 7);
    CloseDebugLog();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.console ? "0203140509:hello 7\n" : "");
    EXPECT_EQ(std::filesystem::exists(log_path()), c.file);
    if (c.file) {
      EXPECT_EQ(read_log(), "0203140509:hello 7\r\n");
    }
  }
}

TEST_F(DebugLog, NothingIsFormattedWhenOff) {
  // With the flags at 0 the arguments are never read: a format that would
  // crash if expanded must be harmless.
  OpenDebugLog(0);
  DebugPrint("%s\n", reinterpret_cast<const char*>(1));
  CloseDebugLog();
  DebugPrint("after close %s\n", reinterpret_cast<const char*>(1));
  SUCCEED();
}

TEST_F(DebugLog, ErrorAlwaysShowsTheBox) {
  SetDebugErrorBox(record_box);
  g_box_text.clear();
  DebugPrintError("cannot open %s\n", "engine.cfg");  // flags 0: no log, still the box
  EXPECT_EQ(g_box_text, "cannot open engine.cfg\n");
  EXPECT_EQ(g_box_caption, "error");
  EXPECT_FALSE(std::filesystem::exists(log_path()));

  OpenDebugLog(DEBUGLOG_FILE);
  DebugPrintError("fatal\n");
  CloseDebugLog();
  EXPECT_EQ(read_log(), "0203140509:fatal\r\n");
  EXPECT_EQ(g_box_text, "fatal\n");
}

TEST_F(DebugLog, LongMessageIsWhole) {
  OpenDebugLog(DEBUGLOG_FILE);
  std::string big(100000, 'x');
  DebugPrint("%s\n", big.c_str());
  CloseDebugLog();
  EXPECT_EQ(read_log(), "0203140509:" + big + "\r\n");
}

TEST_F(DebugLog, ThreadsNeverInterleaveLines) {
  OpenDebugLog(DEBUGLOG_FILE);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) DebugPrint("thread %d line %03d %s\n", t, i, "----------------");
    });
  }
  // Closing while others may still write must not crash; close after join
  // here so every line is counted.
  for (auto& th : threads) th.join();
  CloseDebugLog();
  std::vector<std::string> lines = plat::split_lines(read_log());
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& l : lines) {
    ASSERT_EQ(l.size(), std::string("0203140509:thread 0 line 000 ----------------").size()) << l;
    ASSERT_EQ(l.substr(0, 18), "0203140509:thread ");
  }
}

TEST_F(DebugLog, CloseWhileLoggingIsSafe) {
  OpenDebugLog(DEBUGLOG_FILE);
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) DebugPrint("line %d\n", i);
  });
  CloseDebugLog();
  writer.join();
  for (const std::string& l : plat::split_lines(read_log())) EXPECT_EQ(l.substr(0, 16), "0203140509:line ");
}

}  // namespace
