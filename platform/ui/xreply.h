// xreply - a reply from the X server, waited for until a deadline and no
// longer. libxcb's own waits have no limit, so a server that has stopped
// answering would hold the caller for good; this polls instead. It works on
// a connection whose events another thread reads (Qt's): that thread may be
// the one that takes the reply off the socket, and the poll finds it stored.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace plat::ui {

using XDeadline = std::chrono::steady_clock::time_point;

struct XFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, XFree>;

// Waits for the answer to request (a cookie's sequence): true once the server
// has answered, with the reply or the error in the out-parameters (both null
// for a checked request without reply that succeeded, once a later request
// was answered); false when the deadline passed or the connection broke. A
// request left unanswered is discarded, so a late answer is dropped.
inline bool AwaitReply(xcb_connection_t* conn, unsigned int request, XDeadline deadline, void** reply,
                       xcb_generic_error_t** error) {
  *reply = nullptr;
  *error = nullptr;
  xcb_flush(conn);
  while (!xcb_connection_has_error(conn)) {
    if (xcb_poll_for_reply(conn, request, reply, error)) return !xcb_connection_has_error(conn);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // Short steps: when another thread reads the socket, the data this wakes
    // for may be taken by it, and the reply then only shows in the poll above.
    pollfd p{xcb_get_file_descriptor(conn), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 5))) < 0 && errno != EINTR) break;
  }
  xcb_discard_reply(conn, request);
  return false;
}

// The same for a request with a reply: true once the server answered, with
// its reply in *out, or null there when the answer was an error.
template <typename T, typename Cookie>
bool AwaitReply(xcb_connection_t* conn, Cookie cookie, XDeadline deadline, XReply<T>* out) {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  const bool answered = AwaitReply(conn, cookie.sequence, deadline, &reply, &error);
  std::free(error);
  out->reset(answered ? static_cast<T*>(reply) : nullptr);
  if (!answered) std::free(reply);
  return answered;
}

}  // namespace plat::ui
