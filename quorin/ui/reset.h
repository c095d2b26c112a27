// reset - the machine reset window: waits for the reset worker
// (quorin/machining/zsearch) and can only be closed with "閉じる" once it
// has reported.
//
// It has no system buttons. Window managers are free to ignore a request
// for a title bar without buttons (and some do), so the window takes no
// frame from the window manager at all and draws its caption itself; the
// caption moves the window as a title bar does.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/post/qtpost.h"
#include "quorin/machining/zsearch.h"
#include "ui_TForm_Reset.h"

class TForm_Reset final : public QDialog, public Ui::TForm_Reset {
  Q_OBJECT
 public:
  explicit TForm_Reset(QWidget* parent = nullptr);
  ~TForm_Reset() override;

  // True when every step of the reset succeeded.
  bool Execute();
  // The drawn caption, in the window's coordinates.
  QRect CaptionRect() const;

 public slots:
  void Button_OkClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override {}  // Escape does nothing
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  plat::QtPostReceiver rx_;
  std::unique_ptr<TResetThread> thread_;
  bool may_close_ = false;
  bool dragging_ = false;
  QPoint drag_offset_;  // cursor to the window's corner while the caption is dragged
};
