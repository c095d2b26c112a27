// debuglog - stamped log lines to the console and "c:\dbglog.txt".
//
// The flag word is atomic so that the "logging off" test costs one load.
// Formatting happens outside the lock; only the writes and the open/close of
// the file are serialised. The file is binary on this platform, so the CR LF
// that a text-mode stream would produce is written here explicitly.
#include "morvik/core/debuglog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/paths/paths.h"
#include "platform/threads/clock.h"

namespace {

std::atomic<std::uint32_t> g_flags{0};
std::mutex g_mutex;           // guards g_file and every write
std::FILE* g_file = nullptr;  // open from OpenDebugLog to CloseDebugLog
std::atomic<DebugErrorBoxFn> g_error_box{nullptr};

void default_error_box(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s", caption, text);
  std::fflush(stderr);
}

// Formats into a heap buffer of exactly the needed size; nullptr when the
// message cannot be formatted or the memory is not there.
std::unique_ptr<char[]> format_message(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int len = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (len < 0) return nullptr;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<std::size_t>(len) + 1]);
  if (!buf) return nullptr;
  std::vsnprintf(buf.get(), static_cast<std::size_t>(len) + 1, format, args);
  return buf;
}

void write_stamped(const char* message) {
  std::tm t = plat::the_clock().local_time();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d:", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  std::uint32_t flags = g_flags.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (flags & DEBUGLOG_CONSOLE) {
    std::fputs(stamp, stdout);
    std::fputs(message, stdout);
    std::fflush(stdout);
  }
  if (g_file) {
    std::string line(stamp);
    for (const char* p = message; *p; ++p) {
      if (*p == '\n') line += '\r';
      line += *p;
    }
    std::fwrite(line.data(), 1, line.size(), g_file);
  }
}

}  // namespace

void OpenDebugLog(std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
  if (flags & DEBUGLOG_CONSOLE) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (flags & DEBUGLOG_FILE) {
    std::string path = plat::map_windows_path("c:\\dbglog.txt");
    g_file = std::fopen(path.c_str(), "wb");  // emptied at each start
  }
  g_flags.store(flags);
}

void CloseDebugLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_flags.store(0);
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

std::uint32_t GetDebugLogFlags() { return g_flags.load(); }

void DebugPrint(const char* format, ...) {
  if (g_flags.load(std::memory_order_relaxed) == 0) return;
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> message = format_message(format, args);
  va_end(args);
  if (message) write_stamped(message.get());
}

void DebugPrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::unique_ptr<char[]> message = format_message(format, args);
  va_end(args);
  if (!message) return;
  write_stamped(message.get());
  DebugErrorBoxFn box = g_error_box.load();
  (box ? box : default_error_box)(message.get(), "error");
}

void SetDebugErrorBox(DebugErrorBoxFn fn) { g_error_box.store(fn); }
