// post - the window-message bridge.
//
// Worker threads of the engine reach the user interface only by posting a
// message (message, wParam, lParam) to a window. A window is a registered
// target with a handle; a post looks the handle up and hands the message to
// the target, which must only queue it (the Qt side makes a queued call to
// the window's thread, tests use a recorder). So a post never blocks, and a
// post to a handle whose window is gone is dropped and reported as false.
// Unregistering waits for a post that is handing a message to that target,
// so a target is never called after its unregister returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {

using WindowHandle = std::uint32_t;  // 0: no window

constexpr std::uint32_t WM_APP = 0x8000;

struct PostedMessage {
  WindowHandle window;
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

class PostTarget {
 public:
  virtual ~PostTarget() = default;
  // Called on the posting thread; queues the message and returns at once.
  virtual void deliver(const PostedMessage& m) = 0;
};

// Registers a target and gives it a new handle (never 0, never reused).
WindowHandle register_window(PostTarget* target);
void unregister_window(WindowHandle window);
bool window_exists(WindowHandle window);

// Hands the message to the window's target; false when there is none.
bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// A target that keeps what it receives, for tests and for threads that act
// as a window's message loop.
class PostRecorder final : public PostTarget {
 public:
  void deliver(const PostedMessage& m) override;
  // The oldest message not yet taken, waiting up to timeout_ms real time.
  std::optional<PostedMessage> next(std::uint32_t timeout_ms = 0);
  std::vector<PostedMessage> take_all();
  std::size_t size() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<PostedMessage> queue_;
};

// A recorder registered for the life of a scope.
class RecordingWindow {
 public:
  RecordingWindow() : handle_(register_window(&recorder_)) {}
  ~RecordingWindow() { unregister_window(handle_); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
  WindowHandle handle() const { return handle_; }
  PostRecorder& recorder() { return recorder_; }

 private:
  PostRecorder recorder_;
  WindowHandle handle_;
};

}  // namespace plat
