// keys - the hot-key bus: the engine's synthesised key presses for the
// pendant keys, carried over a local socket to the operator program.
//
// Wire format. One datagram per key event, 8 bytes, little-endian:
//   bytes 0-1  key code: the Windows virtual-key code (F17 0x80 .. F24 0x87,
//              Ctrl 0x11)
//   bytes 2-3  scan code: the set-1 scan code of that key (F17 0x68 ..
//              F23 0x6E, F24 0x76, Ctrl 0x1D)
//   byte  4    modifiers held while the event happens: bit 0 Ctrl, bit 1
//              Shift, bit 2 Alt (so a Ctrl down event already has bit 0)
//   byte  5    1 key down, 0 key up
//   bytes 6-7  0
// A datagram of any other length, or with byte 5 above 1, is not a key
// event and is ignored. A key press is its events in order: modifier down,
// key down, key up, modifier up (without a modifier only the middle two).
//
// The socket is a Unix datagram socket at bus_path(): in the user's runtime
// folder ($XDG_RUNTIME_DIR), else /tmp with the user id in the name, so
// two users' programs never hear each other. The sender never blocks: with
// nobody listening an event is dropped, as a key press with no window to
// take it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace keys {

constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_F17 = 0x80;
constexpr std::uint16_t VK_F20 = 0x83;
constexpr std::uint16_t VK_F24 = 0x87;
constexpr std::uint8_t MOD_CTRL = 1;
constexpr std::uint8_t MOD_SHIFT = 2;
constexpr std::uint8_t MOD_ALT = 4;
constexpr std::size_t kWireSize = 8;

struct KeyEvent {
  std::uint16_t key;
  std::uint16_t scan;
  std::uint8_t modifiers;
  bool down;
  bool operator==(const KeyEvent&) const = default;
};

void encode(const KeyEvent& e, std::uint8_t out[kWireSize]);
bool decode(const std::uint8_t* data, std::size_t size, KeyEvent& e);

// The scan code for a virtual-key code (0 for one it does not know).
std::uint16_t scan_code_of(std::uint16_t vk);

std::string bus_path();

// Where the engine's key events go: the socket unless a test put a
// recorder.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void send(const KeyEvent& e) = 0;
};
void set_sink(Sink* sink);  // nullptr: the socket at bus_path()
// Sends one event through the current sink; false when the socket could
// not take it (nobody listens).
bool send_event(const KeyEvent& e);
// A press: the four (two without modifier) events, in order.
bool send_press(std::uint16_t key, std::uint8_t modifiers);

class Recorder final : public Sink {
 public:
  void send(const KeyEvent& e) override;
  std::vector<KeyEvent> take();

 private:
  std::mutex m_;
  std::vector<KeyEvent> events_;
};

// The listening end: binds the path (replacing a stale socket file) and
// receives events.
class Receiver {
 public:
  Receiver() = default;
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool open(const std::string& path = bus_path());
  void close();
  // Waits at most timeout_ms for one key event; false on time-out.
  bool receive(KeyEvent& e, int timeout_ms);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace keys
