// ShortCutMng - the manager's registrations go to the program's hot-key
// table; its trace lines go to a logging category that is off unless asked
// for (QT_LOGGING_RULES="quorin.hotkey.debug=true"), as debugger output is
// seen only under a debugger.
#include "quorin/ui/ShortCutMng.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include "quorin/ui/formhost.h"

namespace {

Q_LOGGING_CATEGORY(lcHotKey, "quorin.hotkey", QtWarningMsg)

QPointer<TForm_ShortCutMng> g_manager;

HotKeyWindow IdOf(QWidget* w) { return reinterpret_cast<HotKeyWindow>(w); }

}  // namespace

TFocusActiveForm::TFocusActiveForm(QObject* parent) : QObject(parent) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now) Note(now->window());
    });
    connect(app, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow*) { Note(QApplication::activeWindow()); });
  }
}

void TFocusActiveForm::Note(QWidget* w) {
  if (w) last_ = w;
}

QWidget* TFocusActiveForm::ActiveForm() {
  if (QWidget* w = QApplication::activeWindow()) return w;
  if (last_ && last_->isVisible()) return last_;
  // The form that had the keyboard closed while another program had it:
  // the one that would get the keyboard back is the modal form beneath, or
  // the main window.
  if (QWidget* m = QApplication::activeModalWidget()) return m;
  return MainForm();
}

TForm_ShortCutMng::TForm_ShortCutMng(QObject* parent)
    : QObject(parent),
      stack_(*this, [](const std::string& line) { qCDebug(lcHotKey, "%s", line.c_str()); }),
      focus_(this) {
  setObjectName("Form_ShortCutMng");
  g_manager = this;
}

TForm_ShortCutMng::~TForm_ShortCutMng() { plat::ui::UnregisterAllHotKeys(this); }

TForm_ShortCutMng* Form_ShortCutMng() { return g_manager.data(); }

void TForm_ShortCutMng::RegisterKey(int id, std::uint32_t virtual_key) {
  // A combination another window holds is simply never delivered.
  plat::ui::RegisterHotKey(this, id, plat::ui::MOD_CONTROL, virtual_key);
}

void TForm_ShortCutMng::UnregisterKey(int id) { plat::ui::UnregisterHotKey(this, id); }

void TForm_ShortCutMng::PushHotKeyOwner(QWidget* window, std::uint32_t set) {
  stack_.PushHotKeyOwner(IdOf(window), set);
}

void TForm_ShortCutMng::PopHotKeyOwner() { stack_.PopHotKeyOwner(); }

void TForm_ShortCutMng::SetActiveFormSource(TActiveFormSource* source) {
  active_ = source ? source : &focus_;
}

std::intptr_t TForm_ShortCutMng::HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) {
  QWidget* active = active_->ActiveForm();
  if (stack_.Target(static_cast<int>(wParam), IdOf(active)) == 0) return 0;
  // The target is the active form itself, a live window.
  if (auto* owner = dynamic_cast<THotKeyOwner*>(active)) return owner->HotKeyHandler(wParam, lParam);
  return 0;
}

THotKeyOwnerScope::THotKeyOwnerScope(QWidget* window, std::uint32_t set) : mng_(Form_ShortCutMng()) {
  if (mng_) mng_->PushHotKeyOwner(window, set);
}

THotKeyOwnerScope::~THotKeyOwnerScope() {
  if (mng_) mng_->PopHotKeyOwner();
}
