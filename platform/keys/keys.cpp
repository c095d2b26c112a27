// keys - the encoding, the socket sender and receiver, and the recorder.
#include "platform/keys/keys.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace keys {
namespace {

// Turns key presses into ordered events and delivers each one either to an installed sink or as a
// datagram to the bus socket. A press is split into events, each of which looks up the sink afresh
// and, without one, is encoded and sent through a socket of its own. The receiving side binds the
// path, waits with poll and decodes what arrives. The pointer here is shared by all senders and is
// borrowed, so a sink must stay alive until no sender can still be using it.
std::atomic<Sink*> g_sink{nullptr};

bool fill_address(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // The length must be strictly smaller: the terminating zero is not copied but left over from the
  // memset.
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

bool socket_send(const KeyEvent& e) {
  sockaddr_un a;
  if (!fill_address(bus_path(), a)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  std::uint8_t b[kWireSize];
  encode(e, b);
  const ssize_t n = ::sendto(fd, b, sizeof b, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
  // Sending fails when nothing is bound at the path or, as the socket does not block, when the
  // listener's queue is full.
  return n == static_cast<ssize_t>(sizeof b);
}

}  // namespace

void encode(const KeyEvent& e, std::uint8_t out[kWireSize]) {
  out[0] = std::uint8_t(e.key & 0xFF);
  out[1] = std::uint8_t(e.key >> 8);
  out[2] = std::uint8_t(e.scan & 0xFF);
  out[3] = std::uint8_t(e.scan >> 8);
  out[4] = e.modifiers;
  out[5] = e.down ? 1 : 0;
  out[6] = 0;
  out[7] = 0;
}

bool decode(const std::uint8_t* d, std::size_t size, KeyEvent& e) {
  // The checks come before the first assignment, so a refused datagram leaves e untouched.
  if (!d || size != kWireSize || d[5] > 1) return false;
  e.key = std::uint16_t(d[0] | (d[1] << 8));
  e.scan = std::uint16_t(d[2] | (d[3] << 8));
  e.modifiers = d[4];
  e.down = d[5] == 1;
  return true;
}

std::uint16_t scan_code_of(std::uint16_t vk) {
  if (vk == VK_CONTROL) return 0x1D;
  if (vk >= 0x7C && vk <= 0x86) return std::uint16_t(0x64 + (vk - 0x7C));  // F13 .. F23
  // The range formula gives 0x80 the code 0x64 + 4 = 0x68, but would give F24 0x6F, hence its own
  // case.
  if (vk == VK_F24) return 0x76;
  return 0;
}

std::string bus_path() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/millsys-hotkeys";
  return "/tmp/millsys-hotkeys-" + std::to_string(::getuid());
}

void set_sink(Sink* sink) { g_sink.store(sink); }

bool send_event(const KeyEvent& e) {
  if (Sink* s = g_sink.load()) {
    s->send(e);
    return true;
  }
  return socket_send(e);
}

bool send_press(std::uint16_t key, std::uint8_t modifiers) {
  bool ok = true;
  const std::uint16_t scan = scan_code_of(key);
  if (modifiers & MOD_CTRL) ok = send_event({VK_CONTROL, scan_code_of(VK_CONTROL), modifiers, true}) && ok;
  // The call stands before "&& ok", so a failed event does not stop later ones and the key-up is
  // still tried.
  ok = send_event({key, scan, modifiers, true}) && ok;
  ok = send_event({key, scan, modifiers, false}) && ok;
  if (modifiers & MOD_CTRL)
    ok = send_event({VK_CONTROL, scan_code_of(VK_CONTROL), std::uint8_t(modifiers & ~MOD_CTRL), false}) && ok;
  return ok;
}

void Recorder::send(const KeyEvent& e) {
  std::lock_guard<std::mutex> lk(m_);
  events_.push_back(e);
}

std::vector<KeyEvent> Recorder::take() {
  std::lock_guard<std::mutex> lk(m_);
  std::vector<KeyEvent> out;
  out.swap(events_);
  return out;
}

Receiver::~Receiver() { close(); }

bool Receiver::open(const std::string& path) {
  close();
  sockaddr_un a;
  if (!fill_address(path, a)) return false;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Stored only after a successful bind, so close() removes just a socket file this receiver made.
  path_ = path;
  return true;
}

void Receiver::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  path_.clear();
}

bool Receiver::receive(KeyEvent& e, int timeout_ms) {
  if (fd_ < 0) return false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // Larger than an event on purpose: an overlong datagram shows its excess length and is
    // refused, where an 8-byte buffer would cut it down to a seemingly valid event.
    std::uint8_t b[64];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n < 0) return false;
    if (decode(b, static_cast<std::size_t>(n), e)) return true;
  }
}

}  // namespace keys
