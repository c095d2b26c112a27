// hotkeygrab - the keys are found in the server's own keyboard mapping, by
// their symbols F20 .. F24 and, as the in-application filter knows them, by
// the key codes a keyboard sends for them (the standard keymap gives those
// codes other symbols or none). Num Lock's modifier bit comes from the
// modifier mapping.
//
// Every answer the server owes is waited for until one deadline and no
// longer: a server that has stopped answering leaves the program without
// its grabs, never stuck at start.
#include "platform/ui/hotkeygrab.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/ui/hotkey.h"
#include "platform/ui/xreply.h"

namespace plat::ui {
namespace {

constexpr int kKeys = 5;                      // F20 .. F24
constexpr std::uint32_t kVkF20 = VK_F24 - 4;  // 0x83
constexpr xcb_keysym_t kKeysymF20 = 0xFFD1;
constexpr xcb_keysym_t kKeysymNumLock = 0xFF7F;
constexpr std::uint32_t kEvdevKeycodeF20 = kEvdevKeycodeF13 + 7;

}  // namespace

HotKeyGrab::HotKeyGrab(std::chrono::milliseconds answer_limit) {
  auto* app = qGuiApp;
  if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  conn_ = x11->connection();
  grab(std::chrono::steady_clock::now() + answer_limit);
  app->installNativeEventFilter(this);
}

HotKeyGrab::~HotKeyGrab() {
  if (!conn_ || !qGuiApp) return;
  for (const Grab& g : grabs_) xcb_ungrab_key(conn_, g.keycode, g.root, g.modifiers);
  xcb_flush(conn_);
}

void HotKeyGrab::grab(std::chrono::steady_clock::time_point deadline) {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const int min = setup->min_keycode, max = setup->max_keycode;
  if (max < min) return;
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) roots_.push_back(it.data->root);

  // Which key codes are F20 .. F24, and which carry Num Lock.
  std::vector<bool> numlock_code(256, false);
  const auto map_cookie =
      xcb_get_keyboard_mapping(conn_, static_cast<xcb_keycode_t>(min), static_cast<std::uint8_t>(max - min + 1));
  const auto mods_cookie = xcb_get_modifier_mapping(conn_);
  XReply<xcb_get_keyboard_mapping_reply_t> map;
  if (!AwaitReply(conn_, map_cookie, deadline, &map)) {
    // No answer: nothing is known of the keyboard, so nothing is grabbed.
    xcb_discard_reply(conn_, mods_cookie.sequence);
    return;
  }
  if (map) {
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int code = min; code <= max; ++code) {
      for (int c = 0; c < per; ++c) {
        const int at = (code - min) * per + c;
        if (at >= n) break;
        const xcb_keysym_t sym = syms[at];
        if (sym == kKeysymNumLock) numlock_code[static_cast<std::size_t>(code)] = true;
        if (sym >= kKeysymF20 && sym < kKeysymF20 + kKeys && !vk_of_keycode_[code])
          vk_of_keycode_[code] = kVkF20 + (sym - kKeysymF20);
      }
    }
  }
  for (int i = 0; i < kKeys; ++i) {
    const auto code = static_cast<int>(kEvdevKeycodeF20) + i;
    if (code >= min && code <= max && !vk_of_keycode_[code]) vk_of_keycode_[code] = kVkF20 + static_cast<std::uint32_t>(i);
  }

  std::uint16_t numlock = 0;
  XReply<xcb_get_modifier_mapping_reply_t> mods;
  if (AwaitReply(conn_, mods_cookie, deadline, &mods) && mods) {
    const int per = mods->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int n = xcb_get_modifier_mapping_keycodes_length(mods.get());
    for (int m = 0; m < 8 && !numlock; ++m)
      for (int k = 0; k < per && m * per + k < n; ++k)
        if (numlock_code[codes[m * per + k]]) numlock = static_cast<std::uint16_t>(1u << m);
  }
  std::vector<std::uint16_t> locks{0, XCB_MOD_MASK_LOCK};
  if (numlock && numlock != XCB_MOD_MASK_LOCK && numlock != XCB_MOD_MASK_CONTROL) {
    locks.push_back(numlock);
    locks.push_back(static_cast<std::uint16_t>(numlock | XCB_MOD_MASK_LOCK));
  }

  struct Pending {
    Grab grab;
    xcb_void_cookie_t cookie;
  };
  std::vector<Pending> pending;
  for (const std::uint32_t root : roots_)
    for (int code = min; code <= max; ++code) {
      if (!vk_of_keycode_[code]) continue;
      for (const std::uint16_t lock : locks) {
        const Grab g{root, static_cast<std::uint8_t>(code), static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | lock)};
        // Not owner_events: every press comes on the root window, so it is
        // seen here once and never by a Qt window as well.
        pending.push_back({g, xcb_grab_key_checked(conn_, 0, root, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC)});
      }
    }
  // A grab that succeeds has no reply: once a later request is answered,
  // each grab's error is in or there is none.
  XReply<xcb_get_input_focus_reply_t> fence;
  const bool answered = AwaitReply(conn_, xcb_get_input_focus(conn_), deadline, &fence);
  for (const Pending& p : pending) {
    const std::uint32_t bit = 1u << (vk_of_keycode_[p.grab.keycode] - kVkF20);
    void* none = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!answered || !AwaitReply(conn_, p.cookie.sequence, deadline, &none, &error)) {
      // Unanswered, the server may grant it yet: it is let go at the end all
      // the same, and counts as neither grabbed nor refused.
      if (!answered) xcb_discard_reply(conn_, p.cookie.sequence);
      grabs_.push_back(p.grab);
    } else if (error) {
      refused_ |= bit;
    } else {
      grabbed_ |= bit;
      grabs_.push_back(p.grab);
    }
    std::free(none);
    std::free(error);
  }
}

bool HotKeyGrab::is_root(std::uint32_t window) const {
  for (const std::uint32_t r : roots_)
    if (r == window) return true;
  return false;
}

bool HotKeyGrab::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* ev = static_cast<const xcb_generic_event_t*>(message);
  const std::uint8_t kind = ev->response_type & 0x7F;
  if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
  const std::uint32_t vk = vk_of_keycode_[key->detail];
  if (!vk || !is_root(key->event)) return false;
  // A release may come after Ctrl's: it is this key's all the same.
  if (kind == XCB_KEY_PRESS) {
    std::uint32_t modifiers = 0;
    if (key->state & XCB_MOD_MASK_CONTROL) modifiers |= MOD_CONTROL;
    if (key->state & XCB_MOD_MASK_SHIFT) modifiers |= MOD_SHIFT;
    if (key->state & XCB_MOD_MASK_1) modifiers |= MOD_ALT;
    PressHotKey(modifiers, vk);
  }
  return true;
}

}  // namespace plat::ui
