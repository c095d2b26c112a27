// ShortCutMng - the hot-key manager of the operator program.
//
// TForm_ShortCutMng is created once at start-up and never shown; it holds
// the five hot keys (Ctrl+F24 .. Ctrl+F20) on its own registration and
// forwards each to the top owner of its stack (quorin/machining/
// hotkeyowners), synchronously, when that owner is the program's active
// form. The active form is the window that has the keyboard in the program,
// or had it last: while another program has the keyboard Qt reports no
// active window at all, and a pendant key pressed then must still reach the
// form the operator is working with.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/ui/hotkey.h"
#include "quorin/machining/hotkeyowners.h"

// A form that owns hot keys: it receives the forwarded WM_HOTKEY.
class THotKeyOwner {
 public:
  virtual ~THotKeyOwner() = default;
  // wParam: hot-key id; lParam: modifiers in the low word, virtual key in
  // the high word. The return value is the message's result.
  virtual std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Which form of the program is active, for the delivery rule.
class TActiveFormSource {
 public:
  virtual ~TActiveFormSource() = default;
  virtual QWidget* ActiveForm() = 0;
};

// The program's active window, else the one that was active last (while it
// is still shown), else the modal form on top, else the main window.
class TFocusActiveForm final : public QObject, public TActiveFormSource {
  Q_OBJECT
 public:
  explicit TFocusActiveForm(QObject* parent = nullptr);
  QWidget* ActiveForm() override;

 private:
  void Note(QWidget* w);
  QPointer<QWidget> last_;
};

class TForm_ShortCutMng final : public QObject, private plat::ui::HotKeyReceiver, private THotKeyKeys {
  Q_OBJECT
 public:
  explicit TForm_ShortCutMng(QObject* parent = nullptr);
  ~TForm_ShortCutMng() override;

  // window must be a THotKeyOwner to receive its keys; set: ids 0 to 4.
  void PushHotKeyOwner(QWidget* window, std::uint32_t set);
  void PopHotKeyOwner();
  // The WM_HOTKEY handler of the manager's window.
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam);

  // nullptr puts the focus tracker back.
  void SetActiveFormSource(TActiveFormSource* source);
  const THotKeyOwnerStack& Stack() const { return stack_; }

 private:
  void HotKey(std::uintptr_t wparam, std::intptr_t lparam) override { HotKeyHandler(wparam, lparam); }
  void RegisterKey(int id, std::uint32_t virtual_key) override;
  void UnregisterKey(int id) override;

  THotKeyOwnerStack stack_;
  TFocusActiveForm focus_;
  TActiveFormSource* active_ = &focus_;
};

// The manager created at start-up (the latest one alive); nullptr before.
TForm_ShortCutMng* Form_ShortCutMng();

// Pushes on construction and pops on destruction, so an owner's modal loop
// is bracketed whatever way it ends. Does nothing without a manager.
class THotKeyOwnerScope {
 public:
  THotKeyOwnerScope(QWidget* window, std::uint32_t set);
  ~THotKeyOwnerScope();
  THotKeyOwnerScope(const THotKeyOwnerScope&) = delete;
  THotKeyOwnerScope& operator=(const THotKeyOwnerScope&) = delete;

 private:
  QPointer<TForm_ShortCutMng> mng_;
};
