// The hot-key manager: keys pressed in the program reach the top owner while
// it is the active form, and the active form survives another program taking
// the keyboard.
#include "quorin/ui/ShortCutMng.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <vector>

namespace {

using plat::ui::MOD_CONTROL;

class Owner final : public QDialog, public THotKeyOwner {
 public:
  std::vector<std::uintptr_t> ids;
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) override {
    ids.push_back(wParam);
    last_lparam = lParam;
    return 1;
  }
  std::intptr_t last_lparam = 0;
};

struct FakeActive final : TActiveFormSource {
  QWidget* form = nullptr;
  QWidget* ActiveForm() override { return form; }
};

class HotKeyManager : public ::testing::Test {
 protected:
  void Press(std::uint32_t vk) {
    plat::ui::PressHotKey(MOD_CONTROL, vk);
    QCoreApplication::processEvents();
  }
  TForm_ShortCutMng mng_;
  FakeActive active_;
  Owner a_, b_;
};

TEST_F(HotKeyManager, KeysReachTheTopOwnerOnlyWhileItIsActive) {
  mng_.SetActiveFormSource(&active_);
  EXPECT_EQ(Form_ShortCutMng(), &mng_);
  Press(0x87);  // empty stack: nothing registered
  mng_.PushHotKeyOwner(&a_, 7);
  active_.form = &a_;
  Press(0x87);
  Press(0x86);
  Press(0x84);  // Ctrl+F21 is not the main window's
  EXPECT_EQ(a_.ids, (std::vector<std::uintptr_t>{0, 1}));
  EXPECT_EQ(a_.last_lparam, (0x86 << 16) | MOD_CONTROL);

  {
    THotKeyOwnerScope scope(&b_, 1);
    Press(0x87);  // b is the top but a is still active: dropped
    active_.form = &b_;
    Press(0x87);
    Press(0x86);  // not b's
    EXPECT_EQ(b_.ids, (std::vector<std::uintptr_t>{0}));
    QWidget box;  // a message box of b's
    active_.form = &box;
    Press(0x87);
    EXPECT_EQ(b_.ids.size(), 1u);
  }
  active_.form = &a_;
  Press(0x85);
  EXPECT_EQ(a_.ids, (std::vector<std::uintptr_t>{0, 1, 2}));
  EXPECT_EQ(b_.ids.size(), 1u);  // nothing queued for later
  mng_.PopHotKeyOwner();
  Press(0x87);
  EXPECT_EQ(a_.ids.size(), 3u);
}

TEST_F(HotKeyManager, KeyboardPressesInTheProgramAreHotKeys) {
  plat::ui::HotKeyFilter filter;
  qApp->installEventFilter(&filter);
  mng_.SetActiveFormSource(&active_);
  mng_.PushHotKeyOwner(&a_, 3);
  active_.form = &a_;
  a_.show();
  QTest::keyClick(&a_, Qt::Key_F23, Qt::ControlModifier);
  QTest::keyClick(&a_, Qt::Key_F22, Qt::ControlModifier);  // not registered
  QCoreApplication::processEvents();
  EXPECT_EQ(a_.ids, (std::vector<std::uintptr_t>{1}));
  mng_.PopHotKeyOwner();
  qApp->removeEventFilter(&filter);
}

TEST_F(HotKeyManager, TheLastActiveFormStaysActiveWhileAnotherProgramHasTheKeyboard) {
  TFocusActiveForm tracker;
  a_.show();
  QApplication::setActiveWindow(&a_);
  QCoreApplication::processEvents();
  EXPECT_EQ(tracker.ActiveForm(), &a_);
  QApplication::setActiveWindow(nullptr);  // another program took the keyboard
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), nullptr);
  EXPECT_EQ(tracker.ActiveForm(), &a_);
  a_.hide();  // it closed meanwhile: not a form to deliver to
  EXPECT_NE(tracker.ActiveForm(), &a_);
}

}  // namespace
