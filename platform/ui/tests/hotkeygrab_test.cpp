// The hot keys grabbed on a real X server: an Xvfb of the test's own, a
// second client that holds the focus, and keys pressed through XTEST
// (xdotool) as a keyboard, a foot switch or the pendant's driver sends them.
#include "platform/ui/hotkeygrab.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

#include "platform/ui/hotkey.h"
#include "platform/ui/testing/xvfb.h"

namespace {

using namespace plat::ui;

std::string g_display;

using plat::ui::testing::RunProgram;

bool xdo(const std::string& cmd, const std::string& keys) { return RunProgram({"xdotool", cmd, keys}) == 0; }

// One X server and the application on it for the whole run; the
// environment is put back afterwards.
class XServer final : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* k : {"DISPLAY", "QT_QPA_PLATFORM"}) {
      const char* v = std::getenv(k);
      saved_.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
    switch (xvfb_.Run("640x480x24")) {
      case plat::ui::testing::TestXvfb::Start::CannotStart:
        GTEST_SKIP() << "Xvfb cannot be started";
      case plat::ui::testing::TestXvfb::Start::NoAnswer:
        FAIL() << "Xvfb reported no display that answers";
      case plat::ui::testing::TestXvfb::Start::Serving:
        break;
    }
    g_display = xvfb_.Display();
    ::setenv("DISPLAY", g_display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool cannot be run";
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    xvfb_.Stop();
    for (const auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  plat::ui::testing::TestXvfb xvfb_;
  QApplication* app_ = nullptr;
  int argc_ = 1;
  char name_[16] = "hotkeygrab";
  char* argv_[2] = {name_, nullptr};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const auto* const g_server = ::testing::AddGlobalTestEnvironment(new XServer);

// Another program on the same server: a window of its own with the focus,
// that records the keys it is sent.
class OtherClient {
 public:
  OtherClient() {
    conn_ = xcb_connect(g_display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    win_ = xcb_generate_id(conn_);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, screen_->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(conn_, win_);
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, win_, XCB_CURRENT_TIME);
    sync();
  }
  ~OtherClient() { xcb_disconnect(conn_); }

  bool HasFocus() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    const bool mine = r && r->focus == win_;
    std::free(r);
    return mine;
  }
  // Holds a combination as a program that registered it for itself does.
  bool Grab(std::uint8_t keycode, std::uint16_t modifiers) {
    xcb_generic_error_t* e = xcb_request_check(
        conn_, xcb_grab_key_checked(conn_, 1, screen_->root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return e == nullptr;
  }
  // The modifier state the server reports now (the locks among it).
  std::uint16_t State() {
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr);
    const std::uint16_t mask = r ? r->mask : 0;
    std::free(r);
    return mask;
  }
  // Waits (bounded) until a press of keycode came to this client.
  bool WaitPress(std::uint8_t keycode) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& [code, press] : take())
        if (press && code == keycode) return true;
      pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
    return false;
  }
  // Every key event of keycode that came to this client so far (a round trip
  // first, so whatever the server sent before is in).
  int Events(std::uint8_t keycode) {
    sync();
    int n = 0;
    for (const auto& [code, press] : take()) n += code == keycode;
    return n;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  std::vector<std::pair<std::uint8_t, bool>> take() {
    std::vector<std::pair<std::uint8_t, bool>> keys;
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      const std::uint8_t kind = e->response_type & 0x7F;
      if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE)
        keys.emplace_back(reinterpret_cast<xcb_key_press_event_t*>(e)->detail, kind == XCB_KEY_PRESS);
      std::free(e);
    }
    return keys;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t win_ = 0;
};

// The X key codes of F20 .. F24 (xkb-data's evdev codes, as Xvfb uses them).
constexpr std::uint8_t kCodeF20 = 198, kCodeF23 = 201, kCodeF24 = 202;
std::string ctrl(std::uint8_t code) { return "ctrl+" + std::to_string(code); }

struct Recv final : HotKeyReceiver {
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
  void HotKey(std::uintptr_t w, std::intptr_t l) override { got.emplace_back(w, l); }
  ~Recv() override { UnregisterAllHotKeys(this); }
};

std::intptr_t lparam(std::uint32_t vk) { return static_cast<std::intptr_t>((vk << 16) | MOD_CONTROL); }

class HotKeyGrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(g_display.empty());
    ASSERT_TRUE(other_.HasFocus());
    // Registered as the hot-key manager registers them: id 0 Ctrl+F24 .. id 4 Ctrl+F20.
    for (int id = 0; id < 5; ++id) ASSERT_TRUE(RegisterHotKey(&recv_, id, MOD_CONTROL, VK_F24 - static_cast<std::uint32_t>(id)));
  }
  void TearDown() override {
    // The locks go back off, for the next test.
    const std::uint16_t state = other_.State();
    if (state & XCB_MOD_MASK_LOCK) xdo("key", "Caps_Lock");
    if (state & XCB_MOD_MASK_2) xdo("key", "Num_Lock");
  }
  // Presses a combination and waits until it has come as a hot key.
  bool hot(const std::string& keys) {
    const std::size_t n = recv_.got.size();
    if (!xdo("key", keys)) return false;
    return QTest::qWaitFor([&] { return recv_.got.size() > n; }, 20000);
  }
  OtherClient other_;
  Recv recv_;
};

TEST_F(HotKeyGrabTest, CtrlF20ToF24ComeWhileAnotherClientHasTheFocusWhateverLocksAreOn) {
  HotKeyGrab grab;
  ASSERT_TRUE(grab.OnX11());
  EXPECT_EQ(grab.GrabbedKeys(), 0x1Fu);
  EXPECT_EQ(grab.RefusedKeys(), 0u);
  const struct {
    const char* name;
    std::vector<const char*> toggles;
    std::uint16_t state;
  } locks[] = {
      {"no lock", {}, 0},
      {"Num Lock", {"Num_Lock"}, XCB_MOD_MASK_2},
      {"Caps Lock", {"Caps_Lock"}, XCB_MOD_MASK_LOCK},
      {"Num Lock and Caps Lock", {"Num_Lock", "Caps_Lock"}, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK},
  };
  for (const auto& lock : locks) {
    SCOPED_TRACE(lock.name);
    for (const char* t : lock.toggles) ASSERT_TRUE(xdo("key", t));
    ASSERT_EQ(other_.State() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), lock.state);
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t code = static_cast<std::uint8_t>(kCodeF20 + i);
      SCOPED_TRACE("F" + std::to_string(20 + i));
      recv_.got.clear();
      ASSERT_TRUE(hot(ctrl(code)));
      ASSERT_EQ(recv_.got.size(), 1u);
      EXPECT_EQ(recv_.got[0].first, static_cast<std::uintptr_t>(4 - i));
      EXPECT_EQ(recv_.got[0].second, lparam(0x83u + static_cast<std::uint32_t>(i)));
      // Neither the press nor the release reached the program with the focus.
      EXPECT_EQ(other_.Events(code), 0);
    }
    for (const char* t : lock.toggles) ASSERT_TRUE(xdo("key", t));
  }
  ASSERT_TRUE(other_.HasFocus());
}

// Only the five combinations are taken: the same keys without Ctrl or with
// more modifiers, and the keys beside them, stay the focused program's.
TEST_F(HotKeyGrabTest, OtherCombinationsStayWithTheFocusedClient) {
  HotKeyGrab grab;
  for (const std::string keys : {"202", "shift+202", "ctrl+shift+202", "ctrl+alt+202", "ctrl+197", "ctrl+203"}) {
    SCOPED_TRACE(keys);
    const std::uint8_t code = static_cast<std::uint8_t>(std::stoi(keys.substr(keys.rfind('+') + 1)));
    ASSERT_TRUE(xdo("key", keys));
    EXPECT_TRUE(other_.WaitPress(code));
  }
  // Ctrl+F23 after them: once it is here, anything they pressed would be too.
  ASSERT_TRUE(hot(ctrl(kCodeF23)));
  ASSERT_EQ(recv_.got.size(), 1u);
  EXPECT_EQ(recv_.got[0].first, 1u);
}

// A key held down repeats as a hot key, as a repeated press does in the
// program's own windows; its release presses nothing.
TEST_F(HotKeyGrabTest, AHeldKeyRepeatsAndItsReleasePressesNothing) {
  HotKeyGrab grab;
  ASSERT_TRUE(xdo("keydown", ctrl(kCodeF24)));
  const bool repeated = QTest::qWaitFor([&] { return recv_.got.size() >= 3; }, 20000);
  ASSERT_TRUE(xdo("keyup", ctrl(kCodeF24)));
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(hot(ctrl(kCodeF23)));
  ASSERT_GE(recv_.got.size(), 4u);
  for (std::size_t i = 0; i + 1 < recv_.got.size(); ++i) EXPECT_EQ(recv_.got[i].first, 0u) << i;
  EXPECT_EQ(recv_.got.back().first, 1u);
  EXPECT_EQ(other_.Events(kCodeF24), 0);
}

// A combination another program holds stays with it and the program goes
// on with the rest; with Num Lock on, the combination is this program's.
TEST_F(HotKeyGrabTest, ACombinationAnotherProgramHoldsIsLeftToIt) {
  ASSERT_TRUE(other_.Grab(kCodeF24, XCB_MOD_MASK_CONTROL));
  HotKeyGrab grab;
  EXPECT_EQ(grab.RefusedKeys(), 0x10u);  // F24
  EXPECT_EQ(grab.GrabbedKeys(), 0x1Fu);  // its lock combinations all the same
  ASSERT_TRUE(xdo("key", ctrl(kCodeF24)));
  EXPECT_TRUE(other_.WaitPress(kCodeF24));
  ASSERT_TRUE(hot(ctrl(kCodeF23)));
  ASSERT_EQ(recv_.got.size(), 1u);
  EXPECT_EQ(recv_.got[0].first, 1u);
  ASSERT_TRUE(xdo("key", "Num_Lock"));
  ASSERT_TRUE(hot(ctrl(kCodeF24)));
  EXPECT_EQ(recv_.got.back().first, 0u);
}

// The keys are the program's only while it runs: once the grab is gone they
// reach the focused program again.
TEST_F(HotKeyGrabTest, TheKeysGoBackWithTheGrab) {
  {
    HotKeyGrab grab;
    ASSERT_TRUE(hot(ctrl(kCodeF24)));
  }
  ASSERT_TRUE(xdo("key", ctrl(kCodeF24)));
  EXPECT_TRUE(other_.WaitPress(kCodeF24));
  QCoreApplication::processEvents();
  EXPECT_EQ(recv_.got.size(), 1u);
}

}  // namespace
