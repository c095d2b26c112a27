// reset - the machine reset window: waits for the reset worker
// (quorin/machining/zsearch) and can only be closed with "閉じる" once it
// has reported.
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

 public slots:
  void Button_OkClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override {}  // Escape does nothing

 private:
  plat::QtPostReceiver rx_;
  std::unique_ptr<TResetThread> thread_;
  bool may_close_ = false;
};
