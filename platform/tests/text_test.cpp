#include "platform/text/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace plat;

TEST(Text, Cp932RoundTripAndInvalidInput) {
  const std::string utf8 = "タッチセンサ ABC";
  auto cp = utf8_to_cp932(utf8);
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->size(), 6u * 2 + 4);
  EXPECT_EQ(cp932_to_utf8(*cp), utf8);
  // A lone lead byte at the end is invalid, exactly and lossily.
  EXPECT_FALSE(cp932_to_utf8("A\x83"));
  EXPECT_EQ(cp932_to_utf8_lossy("A\x83"), "A?");
  // A character CP932 does not have.
  EXPECT_FALSE(utf8_to_cp932("\xF0\x9F\x98\x80"));
  EXPECT_EQ(utf8_to_cp932_lossy("a\xF0\x9F\x98\x80" "b"), "a?b");
}

TEST(Text, LossyConversionReplacesOneBadByteAndKeepsWhatFollows) {
  // A bad lead byte used to swallow the bytes its length announced (here the
  // line end and the next header's bracket).
  struct Case {
    std::string utf8, cp932;
  };
  const Case cases[] = {
      {"NAME=caf\xE9\r\n[AXIS]", "NAME=caf?\r\n[AXIS]"},
      {"a\xC3(b", "a?(b"},
      {"\xE3\x81", "??"},                  // cut short at the end
      {"\x80\xBFx", "??x"},                // stray continuation bytes
      {"\xC0\xAF\xF5\x80", "????"},        // overlong form, no such lead byte
      {"\xED\xA0\x80z", "???z"},           // a surrogate is no character
      {"\xF4\x90\x80\x80", "????"},        // beyond U+10FFFF
      {"caf\xC3\xA9!", "caf?!"},            // well formed but not in CP932: one '?'
      {"\xE3\x83\x86\xE3\x82", "\x83\x65??"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_cp932_lossy(c.utf8), c.cp932) << c.utf8;
  EXPECT_EQ(utf8_lossy("ok\xE9\r\n\xE3\x83\x86"), "ok?\r\nテ");
  EXPECT_EQ(cp932_to_utf8_lossy("\x81\r\n[A]"), "?\r\n[A]");
  // UTF-16 steps one unit: a lone surrogate does not shift what follows.
  EXPECT_EQ(decode_text_file(std::string("\xFF\xFE\x00\xD8X\0Y\0", 8)), "?XY");
  EXPECT_EQ(decode_text_file(std::string("\xFF\xFEX\0Y", 5)), "X?");
  EXPECT_EQ(decode_text_file("\xEF\xBB\xBF" "caf\xE9\r\nX"), "caf?\r\nX");
}

TEST(Text, FilesAreEncodedAsTheyWereStored) {
  const std::string text = "[テスト]\r\nNAME=café\r\n";
  for (TextEncoding e : {TextEncoding::Utf8Bom, TextEncoding::Utf16LeBom, TextEncoding::Utf16BeBom}) {
    const std::string bytes = encode_text_file(text, e);
    EXPECT_EQ(text_file_encoding(bytes), e);
    EXPECT_EQ(decode_text_file(bytes), text);
  }
  const std::string cp = encode_text_file(text, TextEncoding::Cp932);
  EXPECT_EQ(text_file_encoding(cp), TextEncoding::Cp932);
  EXPECT_EQ(decode_text_file(cp), "[テスト]\r\nNAME=caf?\r\n");
}

TEST(Text, Utf16RoundTrip) {
  auto u16 = utf8_to_utf16("非常停止");
  ASSERT_TRUE(u16);
  EXPECT_EQ(u16->size(), 4u);
  EXPECT_EQ(utf16_to_utf8(*u16), "非常停止");
}

TEST(Text, DecodeHonoursByteOrderMarks) {
  EXPECT_EQ(decode_text_file("\xEF\xBB\xBFX=1"), "X=1");
  EXPECT_EQ(decode_text_file(std::string("\xFF\xFEX\0=\0" "1\0", 8)), "X=1");
  EXPECT_EQ(decode_text_file(std::string("\xFE\xFF\0X\0=\0" "1", 8)), "X=1");
  EXPECT_EQ(decode_text_file("\x94\xF1\x8F\xED"), "非常");  // CP932 without a mark
}

TEST(Text, LineEndsWithoutPhantomLastLine) {
  struct Case { std::string in; std::vector<std::string> out; };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.in), c.out) << "input: " << c.in;
  EXPECT_EQ(join_crlf({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(Text, NumbersIgnoreTheLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the C functions must not matter
  double d = 0;
  EXPECT_TRUE(parse_double(" 1.5 ", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(parse_double("-2e3", d));
  EXPECT_EQ(d, -2000);
  EXPECT_TRUE(parse_double("+0.25", d));
  EXPECT_EQ(d, 0.25);
  for (const char* bad : {"", "1,5", "1.5x", "nan", "inf", "-inf", "1e999", "--1"})
    EXPECT_FALSE(parse_double(bad, d)) << bad;
  long long i = 0;
  EXPECT_TRUE(parse_int("-42", i));
  EXPECT_EQ(i, -42);
  EXPECT_FALSE(parse_int("4.2", i));
  EXPECT_FALSE(parse_int("99999999999999999999", i));
  EXPECT_EQ(format_fixed(1.0005, 3), "1.000");  // binary 1.0005 is just below
  EXPECT_EQ(format_fixed(-0.0001, 3), "0.000");
  EXPECT_EQ(format_fixed(-12.5, 1), "-12.5");
  EXPECT_EQ(format_double(0.1), "0.1");
  std::setlocale(LC_ALL, "C");
}

TEST(Text, AtomicWriteReplacesWholeFile) {
  auto dir = std::filesystem::temp_directory_path() / ("text_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "f.txt").string();
  ASSERT_TRUE(write_file_atomic(path, "old"));
  ASSERT_TRUE(write_file_atomic(path, "new content"));
  std::string bytes;
  ASSERT_TRUE(read_file(path, bytes));
  EXPECT_EQ(bytes, "new content");
  EXPECT_FALSE(read_file(path, bytes, 3));  // over the bound
  EXPECT_FALSE(write_file_atomic((dir / "missing" / "f.txt").string(), "x"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
  std::filesystem::remove_all(dir);
}

// Two threads of one program saving the same file: each save succeeds and
// the file is always one whole version, never a mixture of both.
TEST(Text, AtomicWritesFromTwoThreadsNeverMix) {
  auto dir = std::filesystem::temp_directory_path() / ("text_test_mt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "f.txt").string();
  const std::string a(200000, 'a'), b(10, 'b');
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 50; ++i)
      if (!write_file_atomic(path, text)) ++failures;
  };
  for (int round = 0; round < 3; ++round) {
    std::thread t1(writer, std::cref(a)), t2(writer, std::cref(b));
    t1.join();
    t2.join();
    std::string bytes;
    ASSERT_TRUE(read_file(path, bytes));
    EXPECT_TRUE(bytes == a || bytes == b) << bytes.size() << " bytes";
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

// Only plain files are read or written: /proc's files look regular, and
// /proc/kmsg or a pipe without a writer would block the reader for good; a
// rename over a device or a pipe would replace it.
TEST(Text, OnlyPlainFilesAreReadOrWritten) {
  auto dir = std::filesystem::temp_directory_path() / ("text_test_plain_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  ASSERT_TRUE(write_file_atomic(d + "/old.txt", "x"));
  ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/proc/self/status", d + "/link");
  std::filesystem::create_symlink(d + "/old.txt", d + "/good-link");
  const struct {
    std::string path;
    bool plain, target;
  } cases[] = {
      {d + "/old.txt", true, true},       {d + "/good-link", true, true},  {d + "/new.txt", false, true},
      {d, false, false},                  {d + "/", false, false},         {d + "/none/new.txt", false, false},
      {d + "/pipe", false, false},        {d + "/link", false, false},     {"/proc/kmsg", false, false},
      {"/proc/self/status", false, false}, {"/proc/new.txt", false, false}, {"/sys/kernel/new.txt", false, false},
      {"/dev/null", false, false},        {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_file(c.path), c.plain) << c.path;
    EXPECT_EQ(plain_file_target(c.path), c.target) << c.path;
    std::string bytes = "kept";
    // Not the two that would block a reader that opened them (the pipe is read below).
    if (!c.plain && c.path != d + "/pipe" && c.path != "/proc/kmsg") {
      EXPECT_FALSE(read_file(c.path, bytes, 1 << 16)) << c.path;
    }
  }

  // The pipe without a writer: the read ends at once. Should it wait, a
  // writer that comes and goes ends the wait, so the test fails rather than hangs.
  std::mutex m;
  std::condition_variable cv;
  bool returned = false, rescued = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lk(m);
    if (cv.wait_for(lk, std::chrono::seconds(10), [&] { return returned; })) return;
    rescued = true;
    const int fd = ::open((d + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  std::string bytes;
  const bool read = read_file(d + "/pipe", bytes);
  {
    std::lock_guard<std::mutex> lk(m);
    returned = true;
  }
  cv.notify_all();
  guard.join();
  EXPECT_FALSE(read);
  EXPECT_FALSE(rescued) << "the read waited for a writer";

  for (const std::string& special : {d + "/pipe", d + "/link"}) EXPECT_FALSE(write_file_atomic(special, "y")) << special;
  struct stat st {};
  ASSERT_EQ(::stat((d + "/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not replaced by a file
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 4);  // no temporary left
  std::filesystem::remove_all(dir);
}
