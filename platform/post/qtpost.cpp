// qtpost - posts become queued calls on the owner's thread. The alive flag is
// read on that thread only after the receiver (also destroyed there) may be
// gone, which is what drops calls queued before the destruction.
#include "platform/post/qtpost.h"

#include <QMetaObject>

namespace plat {

QtPostReceiver::QtPostReceiver(QObject* owner, Handler handler)
    : owner_(owner), handler_(std::move(handler)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  handle_ = register_window(this);
}

QtPostReceiver::~QtPostReceiver() {
  alive_->store(false);
  unregister_window(handle_);  // waits for a post inside deliver
}

void QtPostReceiver::deliver(const PostedMessage& m) {
  auto alive = alive_;
  Handler* handler = &handler_;
  QMetaObject::invokeMethod(
      owner_,
      [alive, handler, m] {
        if (alive->load()) (*handler)(m);
      },
      Qt::QueuedConnection);
}

}  // namespace plat
