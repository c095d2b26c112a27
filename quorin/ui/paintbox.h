// paintbox - a widget that lets its owner paint it and hear its mouse, as the
// main window's drawing view, rulers and layer selector need.
//
// It paints opaquely (no background erase): the owner covers every pixel.
#pragma once

#include <QWidget>
#include <functional>

class QMouseEvent;
class QPainter;

class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* parent = nullptr);

  // Called from paintEvent with a painter on the widget.
  std::function<void(QPainter&)> OnPaint;

 signals:
  void mousePressed(QMouseEvent* event);
  void mouseMoved(QMouseEvent* event);
  void mouseReleased(QMouseEvent* event);
  void mouseDoubleClicked(QMouseEvent* event);
  void mouseLeft();
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};
