// Tests of the debug log: stamp format, CR LF, destinations chosen by the
// flags, the file emptied at each start, the error box, and many threads.
#include "morvik/core/debuglog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <printf.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    if (const char* d = std::getenv("MILL_DATA_DIR")) data_dir_ = d;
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
    DebugLogHoldWriter(false);
    if (!data_dir_.empty()) setenv("MILL_DATA_DIR", data_dir_.c_str(), 1);
    else unsetenv("MILL_DATA_DIR");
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
  std::string data_dir_;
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

// A conversion of our own ("%W") counts how often a message is formatted.
std::atomic<int> g_formatted{0};
int count_format(FILE* out, const printf_info*, const void* const*) {
  ++g_formatted;
  return std::fprintf(out, "w");
}
int one_int_arg(const printf_info*, size_t n, int* types, int*) {
  if (n > 0) types[0] = PA_INT;
  return 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST_F(DebugLog, NothingIsFormattedWhenOff) {
  ASSERT_EQ(register_printf_specifier('W', count_format, one_int_arg), 0);
  g_formatted = 0;
  OpenDebugLog(0);
  DebugPrint("%W\n", 1);
  CloseDebugLog();
  DebugPrint("after close %W\n", 1);
  EXPECT_EQ(g_formatted.load(), 0);

  OpenDebugLog(DEBUGLOG_FILE);  // the control: on, it is formatted
  DebugPrint("%W\n", 1);
  CloseDebugLog();
  EXPECT_GT(g_formatted.load(), 0);
  EXPECT_EQ(read_log(), "0203140509:w\r\n");
  register_printf_specifier('W', nullptr, nullptr);
}
#pragma GCC diagnostic pop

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

// The close lands while the writer is known to be logging: the lines before
// it are whole, the rest are dropped.
TEST_F(DebugLog, CloseWhileLoggingIsSafe) {
  OpenDebugLog(DEBUGLOG_FILE);
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      DebugPrint("line %05d\n", i);
      ++written;
    }
  });
  while (written.load() < 100) std::this_thread::yield();
  CloseDebugLog();
  const int at_close = written.load();
  writer.join();
  const std::vector<std::string> lines = plat::split_lines(read_log());
  EXPECT_GE(lines.size(), 100u);
  EXPECT_LE(lines.size(), static_cast<std::size_t>(at_close) + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char want[48];
    std::snprintf(want, sizeof want, "0203140509:line %05zu", i);
    ASSERT_EQ(lines[i], want);
  }
}

// Lines logged where the log must not be waited on (the tick, the motion
// lock) reach the file whole and in the order they were logged, between the
// lines the same thread logged directly.
TEST_F(DebugLog, DeferredLinesKeepTheirOrder) {
  OpenDebugLog(DEBUGLOG_FILE);
  DebugPrint("before\n");
  DebugLogDeferEnter();
  DebugPrint("tick %d\n", 1);
  DebugLogDeferEnter();  // nested
  DebugPrint("tick %d\n", 2);
  DebugLogDeferLeave();
  DebugPrint("%s\n", std::string(400, 'x').c_str());  // longer than a slot: cut
  DebugLogDeferLeave();
  DebugPrint("after\n");
  CloseDebugLog();
  EXPECT_EQ(read_log(), "0203140509:before\r\n0203140509:tick 1\r\n0203140509:tick 2\r\n0203140509:" +
                            std::string(DEBUGLOG_QUEUE_LINE_BYTES - 2, 'x') + "\r\n0203140509:after\r\n");
}

// A stalled writer never stalls the logging thread: a full queue drops lines
// and the count is logged once the writer catches up. The logging thread
// writes the queue out on its own.
TEST_F(DebugLog, FullQueueDropsAndCountsWithoutWaiting) {
  OpenDebugLog(DEBUGLOG_FILE);
  DebugLogHoldWriter(true);
  DebugLogDeferEnter();
  for (int i = 0; i < DEBUGLOG_QUEUE_LINES + 5; ++i) DebugPrint("tick %04d\n", i);
  DebugLogDeferLeave();
  DebugLogHoldWriter(false);
  const std::string last = "0203140509:DebugPrint: 5 lines dropped\r\n";
  std::string got;
  // The writer thread writes the line; the bound only keeps a lost line
  // from hanging the suite.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((got = read_log()).find(last) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  CloseDebugLog();
  const std::vector<std::string> lines = plat::split_lines(read_log());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(DEBUGLOG_QUEUE_LINES) + 1);
  for (int i = 0; i < DEBUGLOG_QUEUE_LINES; ++i) {
    char want[48];
    std::snprintf(want, sizeof want, "0203140509:tick %04d", i);
    ASSERT_EQ(lines[i], want);
  }
  EXPECT_EQ(lines.back(), "0203140509:DebugPrint: 5 lines dropped");
}

}  // namespace
