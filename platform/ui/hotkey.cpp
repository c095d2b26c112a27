// hotkey - the registration table lives on the UI thread; a press is looked
// up again when its queued delivery runs, so a receiver that unregistered or
// went away in between is never called.
#include "platform/ui/hotkey.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QMetaObject>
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
}

bool IsHotKeyRegistered(std::uint32_t modifiers, std::uint32_t vk) {
  return find(modifiers, vk) != nullptr;
}

bool PressHotKey(std::uint32_t modifiers, std::uint32_t vk) {
  if (!find(modifiers, vk)) return false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [modifiers, vk] {
        const Registration* r = find(modifiers, vk);
        if (!r) return;
        const auto lparam = static_cast<std::intptr_t>((vk << 16) | (modifiers & 0xFFFF));
        r->receiver->HotKey(static_cast<std::uintptr_t>(r->id), lparam);
      },
      Qt::QueuedConnection);
  return true;
}

bool HotKeyOfQtKey(int qt_key, Qt::KeyboardModifiers mods, std::uint32_t& modifiers,
                   std::uint32_t& vk) {
  if (qt_key < Qt::Key_F13 || qt_key > Qt::Key_F24) return false;
  vk = VK_F13 + static_cast<std::uint32_t>(qt_key - Qt::Key_F13);
  modifiers = 0;
  if (mods & Qt::ControlModifier) modifiers |= MOD_CONTROL;
  if (mods & Qt::ShiftModifier) modifiers |= MOD_SHIFT;
  if (mods & Qt::AltModifier) modifiers |= MOD_ALT;
  return true;
}

bool HotKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(event);
    std::uint32_t modifiers = 0, vk = 0;
    if (HotKeyOfQtKey(k->key(), k->modifiers(), modifiers, vk) && IsHotKeyRegistered(modifiers, vk)) {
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
