// post - a registry of window targets behind one lock.
//
// The lock is held while a target's deliver runs; deliver only queues, so
// the hold is short, and it is what keeps unregister_window from returning
// while a post is inside the target.
#include "platform/post/post.h"

#include <chrono>
#include <unordered_map>

namespace plat {
namespace {

std::mutex g_mutex;
std::unordered_map<WindowHandle, PostTarget*>& windows() {
  static std::unordered_map<WindowHandle, PostTarget*> w;
  return w;
}
WindowHandle g_next = 1;

}  // namespace

WindowHandle register_window(PostTarget* target) {
  if (!target) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  WindowHandle h = g_next++;
  if (g_next == 0) g_next = 1;
  windows()[h] = target;
  return h;
}

void unregister_window(WindowHandle window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  windows().erase(window);
}

bool window_exists(WindowHandle window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return windows().count(window) != 0;
}

bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = windows().find(window);
  if (it == windows().end()) return false;
  it->second->deliver(PostedMessage{window, message, wparam, lparam});
  return true;
}

void PostRecorder::deliver(const PostedMessage& m) {
  {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(m);
  }
  cv_.notify_all();
}

std::optional<PostedMessage> PostRecorder::next(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !queue_.empty(); }))
    return std::nullopt;
  PostedMessage m = queue_.front();
  queue_.pop_front();
  return m;
}

std::vector<PostedMessage> PostRecorder::take_all() {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<PostedMessage> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

std::size_t PostRecorder::size() const {
  std::lock_guard<std::mutex> lock(m_);
  return queue_.size();
}

}  // namespace plat
