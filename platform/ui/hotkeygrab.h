// hotkeygrab - the hot keys Ctrl+F20 .. Ctrl+F24 taken on the X server, so
// they work whichever program has the keyboard.
//
// A passive grab on every root window makes the server hand these presses
// to this program wherever the focus is, its own windows included. The
// server matches a grab's modifiers exactly, so each key is grabbed once for
// every combination of Num Lock and Caps Lock. The presses then arrive on a
// root window, which no Qt window owns: a native event filter turns them
// into hot-key presses (PressHotKey), as the in-application filter does for
// the program's own windows, and takes their releases. Each press counts,
// auto-repeated ones too, as the in-application filter counts them.
//
// A combination the server refuses (another program holds it) is left to
// that program and this one goes on: the in-application filter still takes
// whatever reaches its own windows. Without an X server (offscreen, Wayland)
// nothing is grabbed and the filter is the keyboard's only way in. So it is
// too when the server does not answer in time: what it has not confirmed
// counts as neither grabbed nor refused.
#pragma once

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace plat::ui {

class HotKeyGrab final : public QAbstractNativeEventFilter {
 public:
  // Grabs on the X server the application runs on and installs itself as
  // the application's native event filter. After the QGuiApplication.
  // answer_limit bounds the wait for the server's answers, all of them.
  explicit HotKeyGrab(std::chrono::milliseconds answer_limit = std::chrono::seconds(10));
  // Lets the keys go again.
  ~HotKeyGrab() override;
  HotKeyGrab(const HotKeyGrab&) = delete;
  HotKeyGrab& operator=(const HotKeyGrab&) = delete;

  // Whether the application runs on an X server.
  bool OnX11() const { return conn_ != nullptr; }
  // Bit i stands for F20 + i: keys with at least one combination grabbed,
  // and keys with a combination the server refused.
  std::uint32_t GrabbedKeys() const { return grabbed_; }
  std::uint32_t RefusedKeys() const { return refused_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  struct Grab {
    std::uint32_t root;
    std::uint8_t keycode;
    std::uint16_t modifiers;
  };
  void grab(std::chrono::steady_clock::time_point deadline);
  bool is_root(std::uint32_t window) const;

  xcb_connection_t* conn_ = nullptr;
  std::vector<std::uint32_t> roots_;
  std::vector<Grab> grabs_;
  std::uint32_t vk_of_keycode_[256] = {};
  std::uint32_t grabbed_ = 0, refused_ = 0;
};

}  // namespace plat::ui
