// qtpost - posts become queued calls on the owner's thread. The alive flag is
// read on that thread only after the receiver (also destroyed there) may be
// gone, which is what drops calls queued before the destruction.
//
// A post hands over whatever the worker wrote before it (a filled list, a
// result) to the window. Qt's event queue does order the two, but through
// locks of its own that a race checker cannot see, so the hand-over is also
// made through a lock of ours: the call is built while the poster holds it,
// and the call takes it before it reads anything the poster wrote.
#include "platform/post/qtpost.h"

#include <QMetaObject>
#include <mutex>

namespace plat {
namespace {

std::mutex& handover() {
  static std::mutex m;
  return m;
}

}  // namespace

QtPostReceiver::QtPostReceiver(QObject* owner, Handler handler)
    : owner_(owner), handler_(std::move(handler)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  handle_ = register_window(this);
}

QtPostReceiver::~QtPostReceiver() {
  alive_->store(false);
  unregister_window(handle_);  // waits for a post inside deliver
}

void QtPostReceiver::deliver(const PostedMessage& m) {
  std::lock_guard<std::mutex> lock(handover());
  auto alive = alive_;
  Handler* handler = &handler_;
  QMetaObject::invokeMethod(
      owner_,
      [alive, handler, m] {
        std::unique_lock<std::mutex> taken(handover());
        const bool live = alive->load();
        const PostedMessage message = m;
        taken.unlock();  // the handler may post in its turn
        if (live) (*handler)(message);
      },
      Qt::QueuedConnection);
}

}  // namespace plat
