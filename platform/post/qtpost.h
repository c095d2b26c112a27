// qtpost - the Qt end of the window-message bridge.
//
// A window owns a QtPostReceiver: posts to its handle from any thread become
// queued calls of its handler on the window's thread, in post order. Once the
// receiver is destroyed its handle is gone, later posts are dropped, and a
// call already queued is dropped too, so a handler never runs on a window
// that no longer exists.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/post/post.h"

namespace plat {

class QtPostReceiver final : public PostTarget {
 public:
  using Handler = std::function<void(const PostedMessage&)>;
  // owner: the object whose thread runs the handler (the window).
  QtPostReceiver(QObject* owner, Handler handler);
  ~QtPostReceiver() override;
  QtPostReceiver(const QtPostReceiver&) = delete;
  QtPostReceiver& operator=(const QtPostReceiver&) = delete;

  WindowHandle handle() const { return handle_; }
  void deliver(const PostedMessage& m) override;

 private:
  QObject* owner_;
  Handler handler_;
  std::shared_ptr<std::atomic<bool>> alive_;
  WindowHandle handle_ = 0;
};

}  // namespace plat
