// hotkey - the registration table lives on the UI thread; a press is queued
// for the receiver that held the combination, and dropped when that receiver
// went away before the delivery runs.
#include "platform/ui/hotkey.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QMetaObject>
#include <map>
#include <vector>

namespace plat::ui {
namespace {

struct Registration {
  HotKeyReceiver* receiver;
  int id;
  std::uint32_t modifiers;
  std::uint32_t vk;
};

std::vector<Registration>& table() {
  static std::vector<Registration> t;
  return t;
}

// A receiver's serial from its first registration until UnregisterAllHotKeys:
// a press queued for a receiver that is gone by the delivery is dropped, even
// when a new receiver took the same address meanwhile.
std::map<HotKeyReceiver*, std::uint64_t>& serials() {
  static std::map<HotKeyReceiver*, std::uint64_t> s;
  return s;
}
std::uint64_t g_next_serial = 0;

const Registration* find(std::uint32_t modifiers, std::uint32_t vk) {
  for (const Registration& r : table())
    if (r.modifiers == modifiers && r.vk == vk) return &r;
  return nullptr;
}

}  // namespace

bool RegisterHotKey(HotKeyReceiver* receiver, int id, std::uint32_t modifiers, std::uint32_t vk) {
  if (!receiver) return false;
  for (const Registration& r : table())
    if ((r.receiver == receiver && r.id == id) || (r.modifiers == modifiers && r.vk == vk))
      return false;
  table().push_back({receiver, id, modifiers, vk});
  serials().try_emplace(receiver, ++g_next_serial);
  return true;
}

bool UnregisterHotKey(HotKeyReceiver* receiver, int id) {
  auto& t = table();
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (it->receiver == receiver && it->id == id) {
      t.erase(it);
      return true;
    }
  }
  return false;
}

void UnregisterAllHotKeys(HotKeyReceiver* receiver) {
  std::erase_if(table(), [receiver](const Registration& r) { return r.receiver == receiver; });
  serials().erase(receiver);
}

bool IsHotKeyRegistered(std::uint32_t modifiers, std::uint32_t vk) {
  return find(modifiers, vk) != nullptr;
}

bool PressHotKey(std::uint32_t modifiers, std::uint32_t vk) {
  const Registration* r = find(modifiers, vk);
  if (!r) return false;
  // Like a posted message: it goes to the window that held the combination
  // when it was pressed, with that id, unless the window is gone by then.
  HotKeyReceiver* receiver = r->receiver;
  const int id = r->id;
  const std::uint64_t serial = serials()[receiver];
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [receiver, id, serial, modifiers, vk] {
        auto it = serials().find(receiver);
        if (it == serials().end() || it->second != serial) return;
        const auto lparam = static_cast<std::intptr_t>((vk << 16) | (modifiers & 0xFFFF));
        receiver->HotKey(static_cast<std::uintptr_t>(id), lparam);
      },
      Qt::QueuedConnection);
  return true;
}

namespace {

std::uint32_t ModifiersOf(Qt::KeyboardModifiers mods) {
  std::uint32_t modifiers = 0;
  if (mods & Qt::ControlModifier) modifiers |= MOD_CONTROL;
  if (mods & Qt::ShiftModifier) modifiers |= MOD_SHIFT;
  if (mods & Qt::AltModifier) modifiers |= MOD_ALT;
  return modifiers;
}

}  // namespace

bool HotKeyOfQtKey(int qt_key, Qt::KeyboardModifiers mods, std::uint32_t& modifiers,
                   std::uint32_t& vk) {
  if (qt_key < Qt::Key_F13 || qt_key > Qt::Key_F24) return false;
  vk = VK_F13 + static_cast<std::uint32_t>(qt_key - Qt::Key_F13);
  modifiers = ModifiersOf(mods);
  return true;
}

bool HotKeyOfNativeKey(std::uint32_t keycode, Qt::KeyboardModifiers mods, std::uint32_t& modifiers,
                       std::uint32_t& vk) {
  if (keycode < kEvdevKeycodeF13 || keycode > kEvdevKeycodeF24) return false;
  vk = VK_F13 + (keycode - kEvdevKeycodeF13);
  modifiers = ModifiersOf(mods);
  return true;
}

bool HotKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(event);
    std::uint32_t modifiers = 0, vk = 0;
    const bool known = HotKeyOfQtKey(k->key(), k->modifiers(), modifiers, vk) ||
                       HotKeyOfNativeKey(k->nativeScanCode(), k->modifiers(), modifiers, vk);
    if (known && IsHotKeyRegistered(modifiers, vk)) {
      // Taken here, the event never travels on to the parents, so it is seen
      // once; the shortcut check before it is taken too, so no shortcut of a
      // form can swallow a hot key.
      if (event->type() == QEvent::KeyPress) PressHotKey(modifiers, vk);
      event->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace plat::ui
