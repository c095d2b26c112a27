// PulseGenSocket - the engine link's socket, reply framing and protocol log.
//
// Replies are read through a small buffer rather than a byte per system call;
// the engine never sends unasked, so nothing beyond a reply's CR is ever
// taken from a later exchange.
#include "quorin/machining/PulseGenSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/threads/clock.h"

namespace {

std::atomic<std::uint16_t> g_test_port{0};
std::atomic<int> g_test_timeout_ms{0};

int ReplyTimeoutMs() {
  int ms = g_test_timeout_ms.load();
  return ms > 0 ? ms : TPGenSocket::kReplyTimeoutMs;
}

std::uint16_t EnginePort() {
  std::uint16_t p = g_test_port.load();
  return p != 0 ? p : TPGenSocket::kEnginePort;
}

// Opens the protocol log for appending under an exclusive lock; -1 when it
// cannot be opened or another link holds it. flock locks belong to the open
// file, so a second link in this same process is shut out as well.
int OpenProtocolLog() {
  std::string path = plat::map_windows_path("C:\\LPT.TXT");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void TPGenSocket::SetPortForTests(std::uint16_t port) { g_test_port.store(port); }
void TPGenSocket::SetReplyTimeoutForTests(int ms) { g_test_timeout_ms.store(ms); }

TPGenSocket::~TPGenSocket() {
  CloseSocket();
  CloseLog();
}

void TPGenSocket::CloseLog() {
  if (log_ >= 0) ::close(log_);  // closing drops the lock
  log_ = -1;
}

void TPGenSocket::CloseSocket() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  pending_.clear();
}

void TPGenSocket::BreakLink() {
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  pending_.clear();
}

bool TPGenSocket::Connect() {
  CloseSocket();  // one object is one connection; never leak an earlier one
  CloseLog();
  log_ = OpenProtocolLog();

  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    WriteLog("socket open error");
    CloseLog();
    return false;
  }

  // "localhost" may list ::1 first; the engine listens on IPv4.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0 || found == nullptr) {
    if (found) ::freeaddrinfo(found);
    WriteLog("gethostbyname error");
    CloseSocket();
    CloseLog();
    return false;
  }
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(EnginePort());

  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    WriteLog("connect error");
    CloseSocket();
    CloseLog();
    return false;
  }
  // Every exchange is one short request and one reply; do not let Nagle hold
  // a request back.
  int one = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // An engine that stops reading must not hold a send for ever either.
  const int ms = ReplyTimeoutMs();
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

bool TPGenSocket::Disconnect() {
  CloseLog();
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  CloseSocket();
  return true;
}

void TPGenSocket::WriteLog(std::string_view text) {
  if (log_ < 0) return;
  std::string line = plat::utf8_to_cp932_lossy(text);
  line += "\r\n";
  // One write per line, so lines of two processes never interleave.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(log_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses log lines, never the link
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool TPGenSocket::SendText(std::string_view text) {
  state_ = kStateOk;
  std::string logline = "S:";
  logline += text;
  WriteLog(logline);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = socket_ >= 0 ? ::send(socket_, p, left, MSG_NOSIGNAL) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      state_ = kStateSendError;
      WriteLog("send error");
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    if (left > 0) plat::the_clock().sleep_ms(0);
  }
  return true;
}

bool TPGenSocket::ReceiveLine(std::string& reply) {
  state_ = kStateOk;
  reply.clear();
  auto fail = [&] {
    state_ = kStateRecvError;
    WriteLog("recv error");
    BreakLink();
    reply.clear();
    return false;
  };
  // Real time, not the_clock(): the wait is on a socket, and tests that run
  // polls in virtual time must still see a hanging engine time out.
  using steady = std::chrono::steady_clock;
  const auto deadline = steady::now() + std::chrono::milliseconds(ReplyTimeoutMs());
  for (;;) {
    std::size_t cr = pending_.find('\r');
    if (cr != std::string::npos) {
      if (reply.size() + cr > kMaxReplyBytes) return fail();
      reply.append(pending_, 0, cr);
      pending_.erase(0, cr + 1);
      break;
    }
    reply += pending_;
    pending_.clear();
    if (reply.size() > kMaxReplyBytes) return fail();
    if (socket_ < 0) return fail();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    if (left.count() <= 0) return fail();
    pollfd p{socket_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail();  // 0: no reply in time, the engine hangs
    char buf[256];
    ssize_t n = ::recv(socket_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();  // 0: the engine closed the link
    pending_.assign(buf, static_cast<std::size_t>(n));
  }
  WriteLog("R:" + reply);
  return true;
}

bool TPGenSocket::Transact(std::string_view request, std::string& reply) {
  std::string line(request);
  line += '\r';
  if (!SendText(line)) return false;
  return ReceiveLine(reply);
}

bool TPGenSocket::Command(std::string_view request, std::string& reply) {
  state_ = kStateOk;
  if (!Transact(request, reply)) return false;
  std::string word = GetField(reply, 1);
  if (word == "OK") return true;
  if (word == "BUSY")
    state_ = kStateBusy;
  else if (word == "LIMIT")
    state_ = kStateLimit;
  else
    state_ = kStateRefused;
  WriteLog("Param Err:" + word);
  return false;
}

bool TPGenSocket::CommandNoReply(std::string_view request) {
  std::string reply;
  return Command(request, reply);
}

std::string TPGenSocket::GetField(std::string_view reply, int n) {
  std::size_t pos = 0;
  for (int passed = 0; passed < n; ++passed) {
    std::size_t colon = reply.find(':', pos);
    if (colon == std::string_view::npos) return std::string();
    pos = colon + 1;
  }
  std::size_t end = reply.find(':', pos);
  return std::string(reply.substr(pos, end == std::string_view::npos ? reply.npos : end - pos));
}

int TPGenSocket::FieldCount(std::string_view reply) {
  int n = 1;
  for (char c : reply)
    if (c == ':') ++n;
  return n;
}

std::int32_t TPGenSocket::HexToInt(std::string_view text) {
  std::uint32_t v = 0;  // unsigned: shifting out the top digit is defined
  for (char c : text) {
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    v = (v << 4) + d;
  }
  return static_cast<std::int32_t>(v);
}
