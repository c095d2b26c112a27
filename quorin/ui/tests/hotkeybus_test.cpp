// The hot-key bus end to end: a key pressed over the bus while another
// program has the keyboard reaches the top owner of the hot keys.
#include "quorin/ui/hotkeybus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys/keys.h"
#include "quorin/ui/ShortCutMng.h"

namespace {

class BusOwner final : public QDialog, public THotKeyOwner {
 public:
  std::vector<std::uintptr_t> ids;
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t) override {
    ids.push_back(wParam);
    return 0;
  }
};

// The bus of this test only: the user's runtime folder points at a folder
// of the test's own for its lifetime.
class HotKeyBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    dir_ = std::filesystem::temp_directory_path() / ("quorin_hotkeybus_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::optional<std::string> old_;
  std::filesystem::path dir_;
};

TEST_F(HotKeyBus, AKeyPressedOverTheBusWhileAnotherProgramHasFocusReachesTheTopOwner) {
  TForm_ShortCutMng mng;  // with the real active-form tracker
  THotKeyBusListener bus;
  ASSERT_TRUE(bus.Open());
  BusOwner main_window, dialog;
  main_window.show();
  mng.PushHotKeyOwner(&main_window, 7);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  mng.PushHotKeyOwner(&dialog, 3);
  QCoreApplication::processEvents();
  QApplication::setActiveWindow(nullptr);  // another program takes the keyboard
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), nullptr);

  keys::send_press(0x85, keys::MOD_CTRL);   // Ctrl+F22: not the dialog's
  keys::send_press(0x87, 0);                // F24 without Ctrl: no hot key
  keys::send_press(0x86, keys::MOD_CTRL);   // Ctrl+F23: the dialog's "yes"
  // The bus is in order: once Ctrl+F23 arrived the others were dropped.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.ids.size(), std::size_t{1}, 20000);
  EXPECT_EQ(dialog.ids[0], 1u);
  EXPECT_TRUE(main_window.ids.empty());
  mng.PopHotKeyOwner();
  mng.PopHotKeyOwner();
}

}  // namespace
