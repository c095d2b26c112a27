/*
 * Carries signals to the event loop through one process-wide pipe, which an object claims with
 * g_taken and gives back in its destructor. The constructor opens the pipe before it installs the
 * handlers, and the destructor restores the old ones before closing it, since the handler writes
 * to whatever g_pipe holds. In between, drain turns each byte into one requested.
 */
#include "platform/ui/sessionend.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace plat::ui {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};

extern "C" void on_session_end(int sig) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  // A full pipe already holds a request to end; nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

SessionEnd::SessionEnd(QObject* parent, std::initializer_list<int> sigs) : QObject(parent) {
  if (g_taken.exchange(true)) return;
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain's loop ends once
  // the pipe is empty.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_taken = false;
    return;
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::drain);
  struct sigaction sa {};
  sa.sa_handler = on_session_end;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : sigs) {
    struct sigaction old {};
    if (::sigaction(sig, &sa, &old) == 0) previous_.emplace_back(sig, old);
  }
  installed_ = true;
}

SessionEnd::~SessionEnd() {
  if (!installed_) return;
  for (const auto& [sig, old] : previous_) ::sigaction(sig, &old, nullptr);
  // Goes before the descriptor it watches is closed.
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_taken = false;
}

void SessionEnd::drain() {
  unsigned char sigs[16];
  ssize_t n;
  while ((n = ::read(g_pipe[0], sigs, sizeof sigs)) > 0)
    for (ssize_t i = 0; i < n; ++i) emit requested(sigs[i]);
}

const char* SessionEnd::SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "?";
  }
}

}  // namespace plat::ui
