// hotkey - the program's hot keys: registration, and the keys that press them.
//
// The original platform let a window register a key combination for the
// whole desktop and posted it WM_HOTKEY whenever it was pressed. Here three
// sources stand in: a grab on the X server (hotkeygrab, whichever program
// has the keyboard), an application-wide key filter (the program has the
// keyboard and there is no grab) and the hot-key bus (the engine's pendant
// keys). Each only reports "this combination went down"; the registration
// table decides who gets it. Delivery is queued on the UI thread, as a posted message is, so a
// receiver may run a modal loop from its handler.
#pragma once

#include <QObject>
#include <cstdint>

namespace plat::ui {

constexpr std::uint32_t WM_HOTKEY = 0x0312;
// Modifier bits of a registration, as the platform numbers them.
constexpr std::uint32_t MOD_ALT = 0x0001;
constexpr std::uint32_t MOD_CONTROL = 0x0002;
constexpr std::uint32_t MOD_SHIFT = 0x0004;
// Virtual-key codes of F13 .. F24 are 0x7C .. 0x87.
constexpr std::uint32_t VK_F13 = 0x7C;
constexpr std::uint32_t VK_F24 = 0x87;

// The window that registered a combination.
class HotKeyReceiver {
 public:
  virtual ~HotKeyReceiver() = default;
  // wParam: the id it was registered with; lParam: modifiers in the low
  // word, virtual key in the high word.
  virtual void HotKey(std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// False when the id is already registered by this receiver or another
// receiver holds the combination. UI thread only, like the rest.
bool RegisterHotKey(HotKeyReceiver* receiver, int id, std::uint32_t modifiers, std::uint32_t vk);
bool UnregisterHotKey(HotKeyReceiver* receiver, int id);
// Drops every registration of a receiver; a receiver calls it before it
// goes away, and presses still queued for it are dropped then.
void UnregisterAllHotKeys(HotKeyReceiver* receiver);
bool IsHotKeyRegistered(std::uint32_t modifiers, std::uint32_t vk);

// A combination went down: when it is registered, its receiver's HotKey is
// queued on the UI thread with the id it had then (and dropped when the
// receiver is gone by then, as a message to a destroyed window is).
// Returns whether it was registered.
bool PressHotKey(std::uint32_t modifiers, std::uint32_t vk);

// Catches registered combinations among the key presses of the program's
// own windows, so they act as hot keys and never reach the focused widget.
// Install one on the application.
class HotKeyFilter final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The modifiers and virtual key of a Qt key, or false for keys that can
// never be a hot key here (everything but F13 .. F24).
bool HotKeyOfQtKey(int qt_key, Qt::KeyboardModifiers mods, std::uint32_t& modifiers,
                   std::uint32_t& vk);
// The same from the key code the keyboard sent (X and Wayland: the evdev key
// code plus 8). The standard keymap gives F20 .. F23 other symbols
// (XF86AudioMicMute, XF86Touchpad...) and F24 none, so they are known by
// their code.
bool HotKeyOfNativeKey(std::uint32_t keycode, Qt::KeyboardModifiers mods, std::uint32_t& modifiers,
                       std::uint32_t& vk);
// The X key codes of F13 and F24 under the evdev key codes.
constexpr std::uint32_t kEvdevKeycodeF13 = 191;
constexpr std::uint32_t kEvdevKeycodeF24 = 202;

}  // namespace plat::ui
