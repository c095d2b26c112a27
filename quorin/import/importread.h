// importread - what the drawing readers share: the thread they run on, the
// window their messages go to, the item list they fill, and the bounds,
// centre and error flag the window reads at their finished message.
//
// A reader is created suspended: the window sets its inputs and Resumes it
// once; the body (Execute) reads the file within the reader's own size
// limit, fills the items and posts (0, 0) last, its outputs final by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/post/post.h"
#include "platform/threads/sync.h"
#include "quorin/import/dxfitem.h"

inline constexpr std::uint32_t WM_NOTIFY_READER = 0x8064;  // WM_APP + 100

// Receives a worker's posts in place of the window: (wParam, lParam).
using TWorkerPost = std::function<void(std::uintptr_t wparam, std::intptr_t lparam)>;

class TIMPORTREAD {
 public:
  // The thread runs the derived body on the derived fields, so every reader's
  // own destructor calls EndThread() first; here it would be too late.
  virtual ~TIMPORTREAD() = default;
  TIMPORTREAD(const TIMPORTREAD&) = delete;
  TIMPORTREAD& operator=(const TIMPORTREAD&) = delete;

  // Inputs, set before Resume.
  std::string filename;
  TDXFITEMS* items = nullptr;
  plat::WindowHandle window = 0;  // receiver of the messages; 0 posts nothing
  std::uint32_t message = WM_NOTIFY_READER;
  TWorkerPost post;               // when set, receives the posts instead of the window

  // Outputs, valid after the finished message.
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  double centrex = 0, centrey = 0;
  int error = 0;  // -1 when the file could not be read to its end

  // Starts the thread (once); false when it was started before.
  bool Resume() { return thread_.start(); }
  bool WaitFor(std::uint32_t timeout_ms = plat::WAIT_INFINITE) { return thread_.wait(timeout_ms); }

  // The thread body; tests may call it directly.
  virtual void Execute() = 0;

 protected:
  TIMPORTREAD() = default;

  // Waits for a started body to end.
  void EndThread() { thread_.wait(); }
  // The whole file into bytes; false, bytes empty, when it cannot be opened,
  // is larger than max_bytes or does not fit in memory.
  bool ReadFile(std::string& bytes, std::size_t max_bytes) const;
  // A post never blocks and is dropped when the window is gone: the reader
  // must finish either way.
  void Post(std::uintptr_t w, std::intptr_t l);
  // The bounds of a drawing without items (max below min), which the first
  // point taken in replaces; then each point widens them.
  void ResetBounds() noexcept;
  void Grow(double x, double y) noexcept;
  void Grow(double x, double y, double reach) noexcept;  // a square of ± reach, as a circle

 private:
  plat::Thread thread_{[this] { Execute(); }};
  bool bounded_ = false;  // a point has set the bounds
};
