// The hot keys grabbed on a real X server: an Xvfb of the test's own, a
// second client that holds the focus, and keys pressed through XTEST
// (xdotool) as a keyboard, a foot switch or the pendant's driver sends them.
#include "platform/ui/hotkeygrab.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

#include "platform/ui/hotkey.h"
#include "platform/ui/testing/xvfb.h"
#include "platform/ui/xreply.h"

namespace {

using namespace plat::ui;
namespace xt = plat::ui::testing;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

std::string g_display;
pid_t g_server = -1;

XDeadline x_deadline() { return std::chrono::steady_clock::now() + xt::kXLimit; }

// A failure that says what the test waited for on the server.
AssertionResult no_answer(const std::string& what) {
  return AssertionFailure() << what << ": no answer from the X server within " << xt::kXLimit.count() << " s";
}

AssertionResult xdo(const std::string& cmd, const std::string& keys) {
  const int rc = xt::RunProgram({"xdotool", cmd, keys});
  if (rc == 0) return AssertionSuccess();
  if (rc == xt::kNoEnd) return no_answer("xdotool " + cmd + ' ' + keys);
  return AssertionFailure() << "xdotool " << cmd << ' ' << keys << ": exit status " << rc;
}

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
      case xt::TestXvfb::Start::CannotStart:
        GTEST_SKIP() << "Xvfb cannot be started";
      case xt::TestXvfb::Start::NoAnswer:
        FAIL() << "Xvfb reported no display that answers";
      case xt::TestXvfb::Start::Serving:
        break;
    }
    g_display = xvfb_.Display();
    g_server = xvfb_.Pid();
    ::setenv("DISPLAY", g_display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // xdotool opens the display even for its version.
    switch (xt::RunProgram({"xdotool", "version"}, true)) {
      case 0:
        break;
      case xt::kNoEnd:
        FAIL() << no_answer("xdotool version").message();
      default:
        GTEST_SKIP() << "xdotool cannot be run";
    }
    // Twice the limit: much of the start is Qt's own work (fonts, plugins),
    // slow on a loaded machine without any wait on the server.
    xt::XWatch watch("Qt's connection to " + g_display, g_server, 2 * xt::kXLimit);
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    if (app_) {
      xt::XWatch watch("Qt's disconnection from " + g_display, g_server);
      delete app_;
      app_ = nullptr;
    }
    xvfb_.Stop();
    g_server = -1;
    for (const auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  xt::TestXvfb xvfb_;
  QApplication* app_ = nullptr;
  int argc_ = 1;
  char name_[16] = "hotkeygrab";
  char* argv_[2] = {name_, nullptr};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const auto* const g_server_env = ::testing::AddGlobalTestEnvironment(new XServer);

// Another program on the same server: a window of its own with the focus,
// that records the keys it is sent. Every wait on the server is bounded.
class OtherClient {
 public:
  OtherClient() = default;
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  ~OtherClient() {
    if (conn_) xcb_disconnect(conn_);
  }

  // Connects, maps its window and gives it the focus.
  AssertionResult Open() {
    {
      xt::XWatch watch("the other client's connection to " + g_display, g_server);
      conn_ = xcb_connect(g_display.c_str(), nullptr);
    }
    if (xcb_connection_has_error(conn_)) return AssertionFailure() << "the other client cannot connect to " << g_display;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    win_ = xcb_generate_id(conn_);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, screen_->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(conn_, win_);
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, win_, XCB_CURRENT_TIME);
    return sync("the other client's window and focus");
  }

  AssertionResult HasFocus() {
    XReply<xcb_get_input_focus_reply_t> r;
    if (!AwaitReply(conn_, xcb_get_input_focus(conn_), x_deadline(), &r) || !r) return no_answer("the input focus");
    if (r->focus != win_)
      return AssertionFailure() << "the focus is on window " << r->focus << ", not on the other client's " << win_;
    return AssertionSuccess();
  }
  // Holds a combination as a program that registered it for itself does.
  AssertionResult Grab(std::uint8_t keycode, std::uint16_t modifiers) {
    const xcb_void_cookie_t grab =
        xcb_grab_key_checked(conn_, 1, screen_->root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (AssertionResult synced = sync("the other client's grab"); !synced) {
      xcb_discard_reply(conn_, grab.sequence);
      return synced;
    }
    void* none = nullptr;
    xcb_generic_error_t* error = nullptr;
    const bool answered = AwaitReply(conn_, grab.sequence, x_deadline(), &none, &error);
    std::free(none);
    const bool refused = error != nullptr;
    std::free(error);
    if (!answered) return no_answer("the other client's grab");
    if (refused) return AssertionFailure() << "the server refused the other client's grab of key code " << +keycode;
    return AssertionSuccess();
  }
  // The modifier state the server reports now (the locks among it).
  AssertionResult State(std::uint16_t& mask) {
    XReply<xcb_query_pointer_reply_t> r;
    if (!AwaitReply(conn_, xcb_query_pointer(conn_, screen_->root), x_deadline(), &r) || !r)
      return no_answer("the modifier state");
    mask = r->mask;
    return AssertionSuccess();
  }
  // Waits until a press of keycode came to this client.
  AssertionResult WaitPress(std::uint8_t keycode) {
    const XDeadline end = x_deadline();
    while (!xcb_connection_has_error(conn_)) {
      for (const auto& [code, press] : take())
        if (press && code == keycode) return AssertionSuccess();
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    return AssertionFailure() << "no press of key code " << +keycode << " came to the other client within "
                              << xt::kXLimit.count() << " s";
  }
  // Every key event of keycode that came to this client so far (a round trip
  // first, so whatever the server sent before is in).
  AssertionResult Events(std::uint8_t keycode, int& n) {
    if (AssertionResult synced = sync("the other client's keys"); !synced) return synced;
    n = 0;
    for (const auto& [code, press] : take()) n += code == keycode;
    return AssertionSuccess();
  }

 private:
  // A round trip: whatever the server was to do for this client before is done.
  AssertionResult sync(const std::string& what) {
    XReply<xcb_get_input_focus_reply_t> r;
    if (!AwaitReply(conn_, xcb_get_input_focus(conn_), x_deadline(), &r) || !r) return no_answer(what);
    return AssertionSuccess();
  }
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
std::string ctrl(std::uint8_t code) {
  std::string keys = "ctrl+";
  keys += std::to_string(code);
  return keys;
}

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
    ASSERT_TRUE(other_.Open());
    ASSERT_TRUE(other_.HasFocus());
    // Registered as the hot-key manager registers them: id 0 Ctrl+F24 .. id 4 Ctrl+F20.
    for (int id = 0; id < 5; ++id) ASSERT_TRUE(RegisterHotKey(&recv_, id, MOD_CONTROL, VK_F24 - static_cast<std::uint32_t>(id)));
  }
  void TearDown() override {
    // The locks go back off, for the next test.
    std::uint16_t state = 0;
    ASSERT_TRUE(other_.State(state));
    if (state & XCB_MOD_MASK_LOCK) {
      EXPECT_TRUE(xdo("key", "Caps_Lock"));
    }
    if (state & XCB_MOD_MASK_2) {
      EXPECT_TRUE(xdo("key", "Num_Lock"));
    }
  }
  // Presses a combination and waits until it has come as hot key id. What
  // came before it stays in got: a held key's last repeats may come after
  // its release was sent, and are no sign that this one is here.
  AssertionResult hot(const std::string& keys, std::uintptr_t id) {
    const std::size_t n = recv_.got.size();
    if (AssertionResult pressed = xdo("key", keys); !pressed) return pressed;
    const auto came = [&] {
      for (std::size_t i = n; i < recv_.got.size(); ++i)
        if (recv_.got[i].first == id) return true;
      return false;
    };
    if (QTest::qWaitFor(came, static_cast<int>(std::chrono::milliseconds(xt::kXLimit).count()))) return AssertionSuccess();
    return AssertionFailure() << keys << " did not come as hot key " << id << " within " << xt::kXLimit.count() << " s";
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
    std::uint16_t state = 0;
    ASSERT_TRUE(other_.State(state));
    ASSERT_EQ(state & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), lock.state);
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t code = static_cast<std::uint8_t>(kCodeF20 + i);
      SCOPED_TRACE(::testing::Message() << 'F' << 20 + i);
      recv_.got.clear();
      ASSERT_TRUE(hot(ctrl(code), static_cast<std::uintptr_t>(4 - i)));
      ASSERT_EQ(recv_.got.size(), 1u);
      EXPECT_EQ(recv_.got[0].second, lparam(0x83u + static_cast<std::uint32_t>(i)));
      // Neither the press nor the release reached the program with the focus.
      int events = -1;
      ASSERT_TRUE(other_.Events(code, events));
      EXPECT_EQ(events, 0);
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
  ASSERT_TRUE(hot(ctrl(kCodeF23), 1));
  EXPECT_EQ(recv_.got.size(), 1u);
}

// A key held down repeats as a hot key, as a repeated press does in the
// program's own windows; its release presses nothing.
TEST_F(HotKeyGrabTest, AHeldKeyRepeatsAndItsReleasePressesNothing) {
  HotKeyGrab grab;
  ASSERT_TRUE(xdo("keydown", ctrl(kCodeF24)));
  const bool repeated = QTest::qWaitFor([&] { return recv_.got.size() >= 3; },
                                        static_cast<int>(std::chrono::milliseconds(xt::kXLimit).count()));
  ASSERT_TRUE(xdo("keyup", ctrl(kCodeF24)));
  ASSERT_TRUE(repeated) << "a held Ctrl+F24 did not repeat three times within " << xt::kXLimit.count() << " s";
  // Ctrl+F23 comes after every repeat, the last ones too.
  ASSERT_TRUE(hot(ctrl(kCodeF23), 1));
  ASSERT_GE(recv_.got.size(), 4u);
  for (std::size_t i = 0; i + 1 < recv_.got.size(); ++i) EXPECT_EQ(recv_.got[i].first, 0u) << i;
  EXPECT_EQ(recv_.got.back().first, 1u);
  int events = -1;
  ASSERT_TRUE(other_.Events(kCodeF24, events));
  EXPECT_EQ(events, 0);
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
  ASSERT_TRUE(hot(ctrl(kCodeF23), 1));
  EXPECT_EQ(recv_.got.size(), 1u);
  ASSERT_TRUE(xdo("key", "Num_Lock"));
  ASSERT_TRUE(hot(ctrl(kCodeF24), 0));
}

// The keys are the program's only while it runs: once the grab is gone they
// reach the focused program again.
TEST_F(HotKeyGrabTest, TheKeysGoBackWithTheGrab) {
  {
    HotKeyGrab grab;
    ASSERT_TRUE(hot(ctrl(kCodeF24), 0));
  }
  ASSERT_TRUE(xdo("key", ctrl(kCodeF24)));
  EXPECT_TRUE(other_.WaitPress(kCodeF24));
  QCoreApplication::processEvents();
  EXPECT_EQ(recv_.got.size(), 1u);
}

// A server that stops answering holds the program only until the grab's
// limit, not for good: nothing counts as grabbed or refused, and once the
// server goes on, nothing it was asked for behind the program's back has
// taken the keys from the focused program.
TEST_F(HotKeyGrabTest, AServerThatDoesNotAnswerHoldsTheGrabOnlyToItsLimit) {
  {
    struct Stopped {
      Stopped() { ::kill(g_server, SIGSTOP); }
      ~Stopped() { ::kill(g_server, SIGCONT); }
    } stopped;
    xt::XWatch watch("the grab on a server that does not answer", g_server);
    HotKeyGrab grab(std::chrono::milliseconds(500));
    EXPECT_TRUE(grab.OnX11());
    EXPECT_EQ(grab.GrabbedKeys(), 0u);
    EXPECT_EQ(grab.RefusedKeys(), 0u);
  }
  ASSERT_TRUE(xdo("key", ctrl(kCodeF24)));
  EXPECT_TRUE(other_.WaitPress(kCodeF24));
  QCoreApplication::processEvents();
  EXPECT_TRUE(recv_.got.empty());
}

}  // namespace
