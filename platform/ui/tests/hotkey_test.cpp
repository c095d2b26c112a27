// Hot keys: the registration table, and the filter that turns the program's
// own key presses into hot keys.
#include "platform/ui/hotkey.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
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

}  // namespace
