// Hot keys: the registration table, and the filter that turns the program's
// own key presses into hot keys.
#include "platform/ui/hotkey.h"
#include "platform/ui/hotkeygrab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace plat::ui;

struct Recv final : HotKeyReceiver {
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> got;
  void HotKey(std::uintptr_t w, std::intptr_t l) override { got.emplace_back(w, l); }
  ~Recv() override { UnregisterAllHotKeys(this); }
};

TEST(HotKeyTable, RegistrationRules) {
  Recv a, b;
  EXPECT_TRUE(RegisterHotKey(&a, 0, MOD_CONTROL, 0x87));
  EXPECT_FALSE(RegisterHotKey(&a, 0, MOD_CONTROL, 0x86));  // id taken by this receiver
  EXPECT_FALSE(RegisterHotKey(&b, 5, MOD_CONTROL, 0x87));  // combination held by another
  EXPECT_TRUE(RegisterHotKey(&b, 0, MOD_CONTROL, 0x86));   // same id, other receiver
  EXPECT_TRUE(IsHotKeyRegistered(MOD_CONTROL, 0x87));
  EXPECT_FALSE(IsHotKeyRegistered(MOD_CONTROL | MOD_SHIFT, 0x87));  // modifiers match exactly
  EXPECT_TRUE(UnregisterHotKey(&a, 0));
  EXPECT_FALSE(UnregisterHotKey(&a, 0));
  EXPECT_FALSE(IsHotKeyRegistered(MOD_CONTROL, 0x87));
  UnregisterAllHotKeys(&b);
  EXPECT_FALSE(IsHotKeyRegistered(MOD_CONTROL, 0x86));
}

TEST(HotKeyTable, PressIsQueuedForItsReceiverAndDroppedWhenTheReceiverIsGone) {
  Recv a;
  ASSERT_TRUE(RegisterHotKey(&a, 3, MOD_CONTROL, 0x84));
  EXPECT_FALSE(PressHotKey(MOD_CONTROL, 0x85));
  EXPECT_TRUE(PressHotKey(MOD_CONTROL, 0x84));
  EXPECT_TRUE(a.got.empty());  // queued, like a posted message
  QCoreApplication::processEvents();
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0].first, 3u);
  EXPECT_EQ(a.got[0].second, (0x84 << 16) | MOD_CONTROL);

  EXPECT_TRUE(PressHotKey(MOD_CONTROL, 0x84));
  UnregisterAllHotKeys(&a);  // gone before the delivery runs: dropped
  Recv b;                    // even for a new receiver of the same combination
  ASSERT_TRUE(RegisterHotKey(&b, 3, MOD_CONTROL, 0x84));
  QCoreApplication::processEvents();
  EXPECT_EQ(a.got.size(), 1u);
  EXPECT_TRUE(b.got.empty());
}

TEST(HotKeyFilter, RegisteredCombinationsAreTakenOthersReachTheWidget) {
  HotKeyFilter filter;
  qApp->installEventFilter(&filter);
  Recv a;
  ASSERT_TRUE(RegisterHotKey(&a, 0, MOD_CONTROL, 0x87));
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool hot;
  } cases[] = {
      {Qt::Key_F24, Qt::ControlModifier, true},
      {Qt::Key_F24, Qt::NoModifier, false},
      {Qt::Key_F24, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_F23, Qt::ControlModifier, false},  // not registered
  };
  for (const Case& c : cases) {
    a.got.clear();
    int seen = 0;
    struct Spy : QObject {
      int* n;
      int key;
      Spy(int* p, int k) : n(p), key(k) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key) ++*n;
        return false;
      }
    } spy(&seen, c.key);
    edit.installEventFilter(&spy);
    QTest::keyClick(&edit, c.key, c.mods);
    QCoreApplication::processEvents();
    edit.removeEventFilter(&spy);
    EXPECT_EQ(a.got.size(), c.hot ? 1u : 0u) << c.key;
    EXPECT_EQ(seen, c.hot ? 0 : 1) << c.key << " " << int(c.mods);
  }
  qApp->removeEventFilter(&filter);
}

// Without an X server nothing is grabbed, and the filter alone still turns
// the program's own key presses into hot keys.
TEST(HotKeyFilter, WithoutAnXServerTheFilterAloneTakesTheKeys) {
  HotKeyGrab grab;
  EXPECT_FALSE(grab.OnX11());
  EXPECT_EQ(grab.GrabbedKeys(), 0u);
  HotKeyFilter filter;
  qApp->installEventFilter(&filter);
  Recv a;
  ASSERT_TRUE(RegisterHotKey(&a, 0, MOD_CONTROL, 0x87));
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  QTest::keyClick(&edit, Qt::Key_F24, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(a.got.size(), 1u);
  qApp->removeEventFilter(&filter);
}

TEST(HotKeyFilter, QtKeysMapToVirtualKeys) {
  std::uint32_t m = 0, vk = 0;
  EXPECT_TRUE(HotKeyOfQtKey(Qt::Key_F20, Qt::ControlModifier, m, vk));
  EXPECT_EQ(vk, 0x83u);
  EXPECT_EQ(m, MOD_CONTROL);
  EXPECT_TRUE(HotKeyOfQtKey(Qt::Key_F24, Qt::AltModifier, m, vk));
  EXPECT_EQ(vk, 0x87u);
  EXPECT_EQ(m, MOD_ALT);
  EXPECT_FALSE(HotKeyOfQtKey(Qt::Key_F12, Qt::ControlModifier, m, vk));
  EXPECT_FALSE(HotKeyOfQtKey(Qt::Key_F25, Qt::ControlModifier, m, vk));
}

// What the standard X keymap makes of F20 .. F24: their Qt keys are not
// F20 .. F24, so only the key code tells them.
TEST(HotKeyFilter, CtrlF20ToF24AreKnownByTheirKeyCode) {
  HotKeyFilter filter;
  qApp->installEventFilter(&filter);
  Recv a;
  QLineEdit edit;
  edit.show();
  edit.setFocus();
  struct Case {
    int qt_key;              // what the keymap gives
    std::uint32_t keycode;   // what the keyboard sends
    std::uint32_t keysym;
    std::uint32_t vk;
  } cases[] = {
      {Qt::Key_MicMute, 198, 0x1008FFB2, 0x83},         // XF86AudioMicMute
      {Qt::Key_TouchpadToggle, 199, 0x1008FFA9, 0x84},  // XF86TouchpadToggle
      {Qt::Key_TouchpadOn, 200, 0x1008FFB0, 0x85},      // XF86TouchpadOn
      {Qt::Key_TouchpadOff, 201, 0x1008FFB1, 0x86},     // XF86TouchpadOff
      {Qt::Key_unknown, 202, 0, 0x87},                   // no symbol
  };
  for (const Case& c : cases) ASSERT_TRUE(RegisterHotKey(&a, static_cast<int>(c.vk), MOD_CONTROL, c.vk));
  for (const Case& c : cases) {
    a.got.clear();
    QKeyEvent press(QEvent::KeyPress, c.qt_key, Qt::ControlModifier, c.keycode, c.keysym, 0x4);
    QKeyEvent release(QEvent::KeyRelease, c.qt_key, Qt::ControlModifier, c.keycode, c.keysym, 0x4);
    const bool reached = QApplication::sendEvent(&edit, &press);
    QApplication::sendEvent(&edit, &release);
    QCoreApplication::processEvents();
    EXPECT_TRUE(reached) << c.keycode;  // taken by the filter
    ASSERT_EQ(a.got.size(), 1u) << c.keycode;
    EXPECT_EQ(a.got[0].first, c.vk);
    EXPECT_EQ(a.got[0].second, static_cast<std::intptr_t>((c.vk << 16) | MOD_CONTROL));
    // Without Ctrl it is just that key.
    a.got.clear();
    QKeyEvent plain(QEvent::KeyPress, c.qt_key, Qt::NoModifier, c.keycode, c.keysym, 0);
    QApplication::sendEvent(&edit, &plain);
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.got.empty()) << c.keycode;
  }
  qApp->removeEventFilter(&filter);
}

// Every F13 .. F24 of the key codes Debian's X server uses (xkb-data's
// evdev file) maps to its virtual key; the codes beside them map to none.
// The older xfree86 codes stop at F17 and no X server here uses them.
TEST(HotKeyFilter, EvdevKeyCodesOfF13ToF24) {
  std::ifstream in("/usr/share/X11/xkb/keycodes/evdev");
  ASSERT_TRUE(in) << "xkb-data is not installed";
  int found = 0;
  for (std::string text; std::getline(in, text);) {
    // Lines such as "\t<FK13> = 191;".
    std::istringstream fields(text);
    std::string name, equals;
    unsigned long code = 0;
    if (!(fields >> name >> equals >> code) || equals != "=" || name.rfind("<FK", 0) != 0) continue;
    const int fkey = std::stoi(name.substr(3));
    const auto keycode = static_cast<std::uint32_t>(code);
    std::uint32_t mods = 0, vk = 0;
    if (fkey < 13) {
      EXPECT_FALSE(HotKeyOfNativeKey(keycode, Qt::ControlModifier, mods, vk)) << "F" << fkey;
      continue;
    }
    ++found;
    ASSERT_TRUE(HotKeyOfNativeKey(keycode, Qt::ControlModifier, mods, vk)) << "F" << fkey;
    EXPECT_EQ(vk, VK_F13 + static_cast<std::uint32_t>(fkey - 13)) << "F" << fkey;
    EXPECT_EQ(mods, MOD_CONTROL);
  }
  EXPECT_EQ(found, 12);
  std::uint32_t mods = 0, vk = 0;
  EXPECT_FALSE(HotKeyOfNativeKey(kEvdevKeycodeF13 - 1, Qt::ControlModifier, mods, vk));
  EXPECT_FALSE(HotKeyOfNativeKey(kEvdevKeycodeF24 + 1, Qt::ControlModifier, mods, vk));
  EXPECT_FALSE(HotKeyOfNativeKey(0, Qt::ControlModifier, mods, vk));  // platforms without key codes
}

}  // namespace
