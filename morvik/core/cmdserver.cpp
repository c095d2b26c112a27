// cmdserver - the engine's command server (see cmdserver.h): the socket
// loop and the framing of the byte stream into command lines.
//
// Built as plain sockets on one thread: accept, serve the client until it
// leaves, accept the next. The listening socket and every wait also watch a
// wake pipe, so StopCommandServer ends the thread at once instead of after
// the next one-second time-out of its wait. Replies go out with MSG_NOSIGNAL: a
// client that vanishes mid-reply only ends its connection. The handlers live
// in cmdhandlers.cpp, the field parsers in cmdparse.cpp.
#include "morvik/core/cmdserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "morvik/core/debuglog.h"
#include "morvik/core/engstatus.h"
#include "platform/threads/sync.h"

namespace {

constexpr std::size_t kLineMax = 1023;         // characters kept of one command
constexpr std::size_t kRecvChunk = 256;
constexpr std::uint32_t kSelectMs = 1000;

// ---- server thread ------------------------------------------------------------

struct Server {
  std::mutex m;  // start and stop
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::atomic<std::uint16_t> port{0};
  std::unique_ptr<plat::Thread> thread;
  std::string start_error;  // under m
};
Server g_srv;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// 1 readable, 0 time-out, 2 stop requested, -1 error. poll, not select:
// a descriptor numbered past FD_SETSIZE must not write beyond an fd_set.
int wait_readable(int fd, std::uint32_t ms) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {g_srv.wake[0], POLLIN, 0}};
    const int r = ::poll(p, g_srv.wake[0] >= 0 ? 2 : 1, static_cast<int>(ms));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (g_srv.wake[0] >= 0 && (p[1].revents & POLLIN)) return 2;
    if (r == 0) return 0;
    // A hung-up or failed socket reads as readable: its recv ends the connection.
    return (p[0].revents & POLLNVAL) ? -1 : 1;
  }
}

void CommandServerLoop() {
  while (!g_srv.stop.load()) {
    const int r = wait_readable(g_srv.listen_fd, kSelectMs);
    if (r != 1) {
      if (r < 0) DebugPrint("CommandServerLoop: poll failed (errno %d)\n", errno);
      continue;
    }
    const int c = ::accept4(g_srv.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    DebugPrint("connect\n");
    ServeClient(c);
    DebugPrint("disconnect\n");
    ::close(c);
  }
}

}  // namespace

// ---- server ---------------------------------------------------------------------

bool StartCommandServer() { return StartCommandServerOn(ENGINE_COMMAND_PORT); }

bool StartCommandServerOn(std::uint16_t port) {
  std::lock_guard<std::mutex> lk(g_srv.m);
  if (g_srv.thread) {
    DebugPrint("StartCommandServer: already running\n");
    return false;
  }
  const auto fail = [&](const char* what) {
    const int err = errno;
    DebugPrint("StartCommandServer: %s failed on port %u (errno %d)\n", what, static_cast<unsigned>(port), err);
    char text[160];
    if (std::strcmp(what, "thread") == 0)
      std::snprintf(text, sizeof text, "can not create thread");
    else if (err == EADDRINUSE)
      std::snprintf(text, sizeof text, "port %u is in use (%s)", static_cast<unsigned>(port), std::strerror(err));
    else
      std::snprintf(text, sizeof text, "port %u: %s failed (%s)", static_cast<unsigned>(port), what,
                    std::strerror(err));
    g_srv.start_error = text;
    close_fd(g_srv.listen_fd);
    close_fd(g_srv.wake[0]);
    close_fd(g_srv.wake[1]);
    // The status window shows it: an engine nobody can reach is no engine.
    NotifyEngineError(ENGINE_ERROR_COMMAND_SERVER);
    return false;
  };
  g_srv.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_srv.listen_fd < 0) return fail("socket");
  const int one = 1;
  ::setsockopt(g_srv.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(g_srv.listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  if (::listen(g_srv.listen_fd, 1) != 0) return fail("listen");
  socklen_t len = sizeof a;
  ::getsockname(g_srv.listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (::pipe2(g_srv.wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  g_srv.stop = false;
  g_srv.thread.reset(new (std::nothrow) plat::Thread(CommandServerLoop));
  if (!g_srv.thread || !g_srv.thread->start()) {
    g_srv.thread.reset();
    return fail("thread");
  }
  g_srv.port = ntohs(a.sin_port);
  g_srv.start_error.clear();
  DebugPrint("StartCommandServer: listening on 127.0.0.1:%u\n", static_cast<unsigned>(g_srv.port.load()));
  return true;
}

std::string CommandServerStartError() {
  std::lock_guard<std::mutex> lk(g_srv.m);
  return g_srv.start_error;
}

void StopCommandServer() {
  std::lock_guard<std::mutex> lk(g_srv.m);
  if (!g_srv.thread) return;
  g_srv.stop = true;
  const char b = 1;
  [[maybe_unused]] const ssize_t w = ::write(g_srv.wake[1], &b, 1);
  g_srv.thread->wait();
  g_srv.thread.reset();
  close_fd(g_srv.listen_fd);
  close_fd(g_srv.wake[0]);
  close_fd(g_srv.wake[1]);
  g_srv.port = 0;
}

std::uint16_t CommandServerPort() { return g_srv.port.load(); }

void ServeClient(int sock) {
  char line[kLineMax + 1];
  std::size_t len = 0;
  bool open = false;
  char chunk[kRecvChunk];
  while (!g_srv.stop.load()) {
    const int w = wait_readable(sock, kSelectMs);
    if (w == 0) continue;
    if (w != 1) break;
    const ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 1) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\r' && open) {
        line[len] = '\0';
        DispatchCommand(sock, line);
        open = false;
        len = 0;
      }
      if (c == '*') {
        len = 0;
        open = true;
      } else if (open && len < kLineMax) {
        line[len++] = c;
      }
    }
  }
}

bool SplitFields(char* line, int* argc, char*** argv) {
  int colons = 0;
  for (char* p = line;; ++p) {
    if (*p == '\t') *p = ' ';
    if (static_cast<signed char>(*p) < 0x20) {
      *p = '\0';
      break;
    }
    if (*p == ':') ++colons;
  }
  char** v = new (std::nothrow) char*[colons + 1];
  if (!v) return false;
  v[0] = line;
  int i = 1;
  for (char* p = line; *p; ++p) {
    if (*p == ':') {
      *p = '\0';
      v[i++] = p + 1;
    }
  }
  *argc = colons + 1;
  *argv = v;
  return true;
}
int SendReply(int sock, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::send(sock, text, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    text += n;
    left -= static_cast<std::size_t>(n);
    if (left) sched_yield();
  }
  return 0;
}
