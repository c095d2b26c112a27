// hotkeybus - the receiving thread only decodes and hands over; the press
// itself runs on the UI thread, which owns the registration table.
#include "quorin/ui/hotkeybus.h"

#include <QMetaObject>
#include <mutex>

#include "platform/keys/keys.h"
#include "platform/ui/hotkey.h"

struct THotKeyBusListener::Impl {
  keys::Receiver rx;
};

namespace {

// The bus's modifier bits to a registration's.
std::uint32_t ModifiersOf(std::uint8_t m) {
  std::uint32_t out = 0;
  if (m & keys::MOD_CTRL) out |= plat::ui::MOD_CONTROL;
  if (m & keys::MOD_SHIFT) out |= plat::ui::MOD_SHIFT;
  if (m & keys::MOD_ALT) out |= plat::ui::MOD_ALT;
  return out;
}

// The queued call is built while the listener holds this lock and takes it
// before reading what it carries: Qt's queue orders the two through locks a
// race checker cannot see.
std::mutex& handover() {
  static std::mutex m;
  return m;
}

}  // namespace

THotKeyBusListener::THotKeyBusListener(QObject* parent) : QObject(parent) {}

THotKeyBusListener::~THotKeyBusListener() { Close(); }

bool THotKeyBusListener::Open() { return Open(keys::bus_path()); }

bool THotKeyBusListener::Open(const std::string& path) {
  Close();
  impl_ = new Impl;
  if (!impl_->rx.open(path)) {
    delete impl_;
    impl_ = nullptr;
    return false;
  }
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void THotKeyBusListener::Close() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  delete impl_;
  impl_ = nullptr;
}

void THotKeyBusListener::Run() {
  while (!stop_.load()) {
    keys::KeyEvent e;
    // The time-out only bounds how long closing waits for this thread.
    if (!impl_->rx.receive(e, 100)) continue;
    if (!e.down || e.key == keys::VK_CONTROL) continue;
    const std::uint32_t mods = ModifiersOf(e.modifiers), vk = e.key;
    std::lock_guard<std::mutex> lock(handover());
    QMetaObject::invokeMethod(
        this,
        [mods, vk] {
          std::unique_lock<std::mutex> taken(handover());
          const std::uint32_t m = mods, k = vk;
          taken.unlock();
          plat::ui::PressHotKey(m, k);
        },
        Qt::QueuedConnection);
  }
}
