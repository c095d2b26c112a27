/*
 * Lets an owner drive the widget without subclassing it: painting goes to the OnPaint callback,
 * and mouse, leave and resize events go out as signals.
 */
#include "quorin/ui/paintbox.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive only while a button is held.
  setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (OnPaint)
    OnPaint(p);
  else
    p.fillRect(rect(), Qt::white);
}

void TPaintBox::mousePressEvent(QMouseEvent* e) { emit mousePressed(e); }
void TPaintBox::mouseMoveEvent(QMouseEvent* e) { emit mouseMoved(e); }
void TPaintBox::mouseReleaseEvent(QMouseEvent* e) { emit mouseReleased(e); }
void TPaintBox::mouseDoubleClickEvent(QMouseEvent* e) { emit mouseDoubleClicked(e); }
void TPaintBox::leaveEvent(QEvent*) { emit mouseLeft(); }
void TPaintBox::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  emit resized();
}
