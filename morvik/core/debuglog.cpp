// debuglog - stamped log lines to the console and "c:\dbglog.txt".
//
// The flag word is atomic so that the "logging off" test costs one load.
// Formatting happens outside the lock; only the writes and the open/close of
// the file are serialised. The file is binary on this platform, so the CR LF
// that a text-mode stream would produce is written here explicitly.
//
// The deferred queue is a ring of fixed slots with one producer at a time
// (the motion lock's holder) and one consumer at a time (whoever holds the
// write lock). Queued lines are stamped when they are written out, at most a
// poll interval later; the stamp has whole seconds only.
#include "morvik/core/debuglog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/threads/clock.h"

namespace {

std::atomic<std::uint32_t> g_flags{0};
std::mutex g_mutex;           // guards g_file and every write
std::FILE* g_file = nullptr;  // open from OpenDebugLog to CloseDebugLog
std::atomic<DebugErrorBoxFn> g_error_box{nullptr};

thread_local int t_defer = 0;  // > 0: this thread must not wait on the log

struct Slot {
  char text[DEBUGLOG_QUEUE_LINE_BYTES];
};
Slot g_slots[DEBUGLOG_QUEUE_LINES];
std::atomic<std::uint32_t> g_head{0};     // next slot to fill (producer)
std::atomic<std::uint32_t> g_tail{0};     // next slot to write (consumer, under g_mutex)
std::atomic<std::uint32_t> g_dropped{0};  // lines lost to a full queue since last written
std::atomic<bool> g_hold{false};

// The logging thread: writes the queue out every poll interval until told
// to stop.
class Writer {
 public:
  ~Writer() { stop(); }
  void start();
  void stop();

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};
Writer g_writer;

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

// With g_mutex held.
void write_stamped_locked(const char* message, std::uint32_t flags) {
  std::tm t = plat::the_clock().local_time();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d:", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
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

// Writes out what the queue holds, then the count of lines it lost. With
// g_mutex held.
void drain_locked(std::uint32_t flags) {
  if (g_hold.load()) return;
  const std::uint32_t head = g_head.load(std::memory_order_acquire);
  std::uint32_t tail = g_tail.load(std::memory_order_relaxed);
  for (; tail != head; ++tail) {
    write_stamped_locked(g_slots[tail % DEBUGLOG_QUEUE_LINES].text, flags);
    g_tail.store(tail + 1, std::memory_order_release);
  }
  if (const std::uint32_t lost = g_dropped.exchange(0)) {
    char line[64];
    std::snprintf(line, sizeof line, "DebugPrint: %u lines dropped\n", lost);
    write_stamped_locked(line, flags);
  }
}

void write_stamped(const char* message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::uint32_t flags = g_flags.load(std::memory_order_relaxed);
  drain_locked(flags);
  write_stamped_locked(message, flags);
}

// Formats into the next free slot: no allocation, no lock, no wait.
void enqueue(const char* format, va_list args) {
  const std::uint32_t head = g_head.load(std::memory_order_relaxed);
  if (head - g_tail.load(std::memory_order_acquire) >= DEBUGLOG_QUEUE_LINES) {
    g_dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  char* text = g_slots[head % DEBUGLOG_QUEUE_LINES].text;
  const int len = std::vsnprintf(text, DEBUGLOG_QUEUE_LINE_BYTES, format, args);
  if (len < 0) return;
  if (len >= DEBUGLOG_QUEUE_LINE_BYTES) text[DEBUGLOG_QUEUE_LINE_BYTES - 2] = '\n';
  g_head.store(head + 1, std::memory_order_release);
}

void Writer::start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void Writer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Writer::run() {
  std::unique_lock<std::mutex> lk(m_);
  while (!stop_) {
    cv_.wait_for(lk, std::chrono::milliseconds(20));
    if (g_head.load(std::memory_order_acquire) == g_tail.load(std::memory_order_relaxed) &&
        g_dropped.load(std::memory_order_relaxed) == 0)
      continue;
    std::lock_guard<std::mutex> wl(g_mutex);
    drain_locked(g_flags.load(std::memory_order_relaxed));
    if (g_file) std::fflush(g_file);  // off the tick: a reader sees the lines
  }
}

}  // namespace

void OpenDebugLog(std::uint32_t flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  drain_locked(g_flags.load());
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
  if (flags) g_writer.start();
}

void CloseDebugLog() {
  g_writer.stop();
  std::lock_guard<std::mutex> lock(g_mutex);
  drain_locked(g_flags.load());
  // A line queued after this is dropped with the queue at the next open.
  g_tail.store(g_head.load(std::memory_order_acquire));
  g_dropped.store(0);
  g_flags.store(0);
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

void DebugPrint(const char* format, ...) {
  if (g_flags.load(std::memory_order_relaxed) == 0) return;
  va_list args;
  va_start(args, format);
  if (t_defer > 0) {
    enqueue(format, args);
    va_end(args);
    return;
  }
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

void DebugLogDeferEnter() { ++t_defer; }
void DebugLogDeferLeave() { --t_defer; }

void DebugLogHoldWriter(bool hold) { g_hold.store(hold); }
