// numberedit - keys without text (arrows, Delete) are not typing and pass.
#include "quorin/ui/numberedit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "quorin/app/plainnumber.h"

void TNumberKeyFilter::Attach(QLineEdit* edit) { edit->installEventFilter(this); }

bool TNumberKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Backspace:
      // The dialog's own keys carry text too ("\t", "\r", Esc) but type nothing.
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        return false;
      default:
        break;
    }
    // Ctrl+A selects the value, so that typing replaces it.
    if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) return false;
    for (QChar c : text)
      if (!NumberEditKeyAllowed(c.unicode())) return true;  // dropped
  }
  return QObject::eventFilter(watched, event);
}
