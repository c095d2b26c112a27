// The hot-key bus: the 8-byte event, a press in its order of events, and an
// event crossing the socket from sender to receiver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keys/keys.h"

namespace {

// Checks the event bytes both ways, then the order of a press through a recorder, then the same
// press through a real socket. The last two tests change process-wide state, the sink and the
// runtime folder variable, and put it back before they end.
TEST(Keys, EventEncodingAndScanCodes) {
  std::uint8_t b[keys::kWireSize];
  keys::encode({keys::VK_F24, 0x76, keys::MOD_CTRL, true}, b);
  const std::uint8_t want[] = {0x87, 0, 0x76, 0, 1, 1, 0, 0};
  EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);
  keys::KeyEvent e{};
  ASSERT_TRUE(keys::decode(b, sizeof b, e));
  EXPECT_EQ(e, (keys::KeyEvent{keys::VK_F24, 0x76, keys::MOD_CTRL, true}));
  EXPECT_FALSE(keys::decode(b, 7, e));
  b[5] = 2;
  EXPECT_FALSE(keys::decode(b, sizeof b, e));
  EXPECT_EQ(keys::scan_code_of(keys::VK_F17), 0x68);
  EXPECT_EQ(keys::scan_code_of(0x86), 0x6E);  // F23
  EXPECT_EQ(keys::scan_code_of(keys::VK_CONTROL), 0x1D);
}

TEST(Keys, PressIsModifierKeyKeyUpModifierUp) {
  keys::Recorder r;
  keys::set_sink(&r);
  keys::send_press(keys::VK_F24, keys::MOD_CTRL);
  keys::send_press(keys::VK_F17, 0);
  // Reset before the first ASSERT, which may leave the test early and would otherwise keep a
  // pointer to a destroyed recorder.
  keys::set_sink(nullptr);
  const auto ev = r.take();
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0], (keys::KeyEvent{keys::VK_CONTROL, 0x1D, keys::MOD_CTRL, true}));
  EXPECT_EQ(ev[1], (keys::KeyEvent{keys::VK_F24, 0x76, keys::MOD_CTRL, true}));
  EXPECT_EQ(ev[2], (keys::KeyEvent{keys::VK_F24, 0x76, keys::MOD_CTRL, false}));
  EXPECT_EQ(ev[3], (keys::KeyEvent{keys::VK_CONTROL, 0x1D, 0, false}));
  EXPECT_EQ(ev[4], (keys::KeyEvent{keys::VK_F17, 0x68, 0, true}));
  EXPECT_EQ(ev[5], (keys::KeyEvent{keys::VK_F17, 0x68, 0, false}));
}

// The runtime folder is the test's own, so the bus is too.
TEST(Keys, EventCrossesTheSocket) {
  char tmpl[] = "/tmp/keysXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may invalidate the pointer getenv gave.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
  {
    // The inner scope closes the receiver, which removes its socket file, while the test's folder
    // still exists.
    keys::Receiver rx;
    EXPECT_FALSE(keys::send_event({keys::VK_F20, 0x6B, 0, true}));  // nobody listens: dropped
    ASSERT_TRUE(rx.open());
    // One thread can send all four events before reading any, since the bound socket queues them.
    ASSERT_TRUE(keys::send_press(keys::VK_F20, keys::MOD_CTRL));
    keys::KeyEvent e{};
    std::vector<keys::KeyEvent> got;
    while (got.size() < 4 && rx.receive(e, 5000)) got.push_back(e);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (keys::KeyEvent{keys::VK_F20, 0x6B, keys::MOD_CTRL, true}));
    EXPECT_EQ(got[3].key, keys::VK_CONTROL);
    EXPECT_FALSE(got[3].down);
  }
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(tmpl);
}

}  // namespace
