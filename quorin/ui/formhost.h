// formhost - what every form of the operator program needs from its host:
// the main window to centre over (none before it exists, as in tests), and
// the one way to run a form modally.
#pragma once

#include <QPointer>
#include <QRect>

class QDialog;
class QWidget;

// The main window; nullptr until it registers itself (and in form tests).
QWidget* MainForm();
void SetMainForm(QWidget* form);

// The frame a form of the given size takes when centred over owner (the
// screen's available area when owner is empty), kept inside the screen.
QRect CenteredRect(QSize form, const QRect& owner, const QRect& screen);

// Centres the form over the main window, or over its screen when there is none.
void CenterOverMainForm(QWidget* form);

// Centres the form and runs it modally; the dialog's result code.
int ExecuteForm(QDialog& form);

// While it lives, a form kept for the program's life belongs to another
// window than its parent: it opens above that owner (staying on top when the
// owner does) instead of under it, as a message box over the owner does.
// Then the form goes back to its parent.
class TFormOwnedBy {
 public:
  TFormOwnedBy(QWidget* form, QWidget* owner);
  ~TFormOwnedBy();
  TFormOwnedBy(const TFormOwnedBy&) = delete;
  TFormOwnedBy& operator=(const TFormOwnedBy&) = delete;

 private:
  QPointer<QWidget> form_, parent_;
  Qt::WindowFlags flags_;
  bool moved_ = false;
};
