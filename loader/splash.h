// splash - the launcher's splash window: a picture on top of everything, for
// ten ticks of 500 ms, that the user cannot close; then the launcher ends.
#pragma once

#include <QImage>
#include <QWidget>

#include "loader/launcher.h"

class QTimer;

class TSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TSplash(QImage picture, QWidget* parent = nullptr);

  // One tick of the timer: on top again, and gone on the tenth.
  void TimerTick();
  const TSplashTicks& Ticks() const { return ticks_; }

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QImage picture_;
  TSplashTicks ticks_;
  QTimer* timer_;
  bool ending_ = false;
};

// The splash picture, drawn here (320 x 160).
QImage SplashPicture();
