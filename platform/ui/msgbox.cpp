// msgbox - the real boxes are QMessageBox with the platform's button set.
#include "platform/ui/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace plat::ui {
namespace {

// The window the user is looking at, for a box asked for over parent: a
// modal dialog that is open, or a dialog of parent's window that stays on
// top of it (a box under it would be hidden); else parent's window.
QWidget* box_owner(QWidget* parent) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (!parent) return nullptr;
  QWidget* owner = parent->window();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == owner || !w->isVisible() || w->isMinimized() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      continue;
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
      if (up->window() == owner) return w;
  }
  return owner;
}

class RealMessageBoxes final : public MessageBoxService {
 public:
  MsgResult show(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons,
                 MsgIcon icon) override {
    QWidget* owner = box_owner(parent);
    QMessageBox box(owner);
    // Over a window that stays on top only when it stays on top too.
    if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    struct B {
      MsgResult r;
      const char* label;
      QMessageBox::ButtonRole role;
    };
    std::vector<B> set;
    switch (buttons) {
      case MsgButtons::Ok: set = {{MsgResult::Ok, "OK", QMessageBox::AcceptRole}}; break;
      case MsgButtons::OkCancel:
        set = {{MsgResult::Ok, "OK", QMessageBox::AcceptRole},
               {MsgResult::Cancel, "キャンセル", QMessageBox::RejectRole}};
        break;
      case MsgButtons::YesNo:
        set = {{MsgResult::Yes, "はい(&Y)", QMessageBox::YesRole},
               {MsgResult::No, "いいえ(&N)", QMessageBox::NoRole}};
        break;
      case MsgButtons::YesNoCancel:
        set = {{MsgResult::Yes, "はい(&Y)", QMessageBox::YesRole},
               {MsgResult::No, "いいえ(&N)", QMessageBox::NoRole},
               {MsgResult::Cancel, "キャンセル", QMessageBox::RejectRole}};
        break;
      case MsgButtons::RetryCancel:
        set = {{MsgResult::Retry, "再試行(&R)", QMessageBox::AcceptRole},
               {MsgResult::Cancel, "キャンセル", QMessageBox::RejectRole}};
        break;
    }
    std::vector<std::pair<QAbstractButton*, MsgResult>> made;
    for (const B& b : set) made.emplace_back(box.addButton(QString::fromUtf8(b.label), b.role), b.r);
    box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
    box.exec();
    for (auto& [button, r] : made)
      if (box.clickedButton() == button) return r;
    // Closed without a button: Cancel where there is one, else No, else OK.
    for (const B& b : set)
      if (b.r == MsgResult::Cancel) return b.r;
    for (const B& b : set)
      if (b.r == MsgResult::No) return b.r;
    return MsgResult::Ok;
  }
};

RealMessageBoxes g_real;
MessageBoxService* g_service = &g_real;

}  // namespace

MessageBoxService& message_boxes() { return *g_service; }

void set_message_boxes(MessageBoxService* service) { g_service = service ? service : &g_real; }

MsgResult message_box(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons,
                      MsgIcon icon) {
  return message_boxes().show(parent, text, caption, buttons, icon);
}

ScriptedMessageBoxes::ScriptedMessageBoxes(MsgResult default_answer)
    : default_answer_(default_answer), previous_(&message_boxes()) {
  set_message_boxes(this);
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { set_message_boxes(previous_); }

MsgResult ScriptedMessageBoxes::show(QWidget*, const QString& text, const QString& caption,
                                     MsgButtons buttons, MsgIcon icon) {
  shown_.push_back({text, caption, buttons, icon});
  if (answers_.empty()) return default_answer_;
  MsgResult r = answers_.front();
  answers_.pop_front();
  return r;
}

}  // namespace plat::ui
