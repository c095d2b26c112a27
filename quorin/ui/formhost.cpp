/*
 * Remembers the one main window and places dialogs over it, sliding them back when they would
 * leave the screen. ExecuteForm centres first and then blocks in exec. TFormOwnedBy lends a form
 * to another window for the length of a scope and restores its parent and flags at the end.
 */
#include "quorin/ui/formhost.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// A QPointer turns null by itself when the window is destroyed, so MainForm gives nullptr then
// rather than a dangling pointer.
QPointer<QWidget> g_main_form;
}

QWidget* MainForm() { return g_main_form.data(); }

void SetMainForm(QWidget* form) { g_main_form = form; }

QRect CenteredRect(QSize form, const QRect& owner, const QRect& screen) {
  const QRect& around = owner.isEmpty() ? screen : owner;
  int x = around.x() + (around.width() - form.width()) / 2;
  int y = around.y() + (around.height() - form.height()) / 2;
  // right() is x + width - 1, hence the + 1: on a screen 1920 wide starting at 0, a form 400 wide
  // goes no further than x = 1520.
  if (!screen.isEmpty()) {
    // A form larger than the screen keeps its top-left corner on it.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - form.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - form.height()));
  }
  return QRect(QPoint(x, y), form);
}

void CenterOverMainForm(QWidget* form) {
  if (!form) return;
  form->adjustSize();
  QWidget* owner = MainForm();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  QRect area = screen ? screen->availableGeometry() : QRect();
  QRect r = CenteredRect(form->frameGeometry().size(), owner ? owner->frameGeometry() : QRect(), area);
  form->move(r.topLeft());
}

int ExecuteForm(QDialog& form) {
  CenterOverMainForm(&form);
  return form.exec();
}

TFormOwnedBy::TFormOwnedBy(QWidget* form, QWidget* owner)
    : form_(form),
      parent_(form ? form->parentWidget() : nullptr),
      flags_(form ? form->windowFlags() : Qt::WindowFlags()) {
  QWidget* top = owner ? owner->window() : nullptr;
  if (!form || !top || top == parent_) return;
  Qt::WindowFlags flags = flags_;
  if (top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) flags |= Qt::WindowStaysOnTopHint;
  // The flags must be passed along: setParent without them would clear the window flags and embed
  // the form in its owner.
  form->setParent(top, flags);
  moved_ = true;
}

TFormOwnedBy::~TFormOwnedBy() {
  if (moved_ && form_) form_->setParent(parent_, flags_);
}
