// remotesocket - the pendant facade TRemote and its session window.
//
// Every caller that needs the operator to bring the machine to a point
// fills TRemote, runs it and reads the position back. TForm_RemoteSocket is
// the small borderless window shown meanwhile: it starts the engine's
// session (quorin/machining/remotesession), polls it every 100 ms and cannot
// be closed while the engine's session runs; no hot key works during it.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "quorin/machining/remotesession.h"
#include "ui_TForm_RemoteSocket.h"

class TForm_RemoteSocket final : public QDialog, public Ui::TForm_RemoteSocket {
  Q_OBJECT
 public:
  static constexpr int kCloseResult = 11;  // "閉じる" after a failure

  explicit TForm_RemoteSocket(QWidget* parent = nullptr);
  ~TForm_RemoteSocket() override;

  // Runs the session on the parameters (positions updated at its end); true
  // when the operator confirmed it and the position was read.
  bool Execute(TRemoteParams& params);
  bool Failed() const { return failed_; }

 public slots:
  void Timer1Timer();
  void Button_CloseClick();

 protected:
  void closeEvent(QCloseEvent* e) override;  // FormCloseQuery
  void reject() override;                    // Escape

 private:
  void ShowFailed();

  QTimer* Timer1;
  std::unique_ptr<TRemoteSession> session_;
  bool may_close_ = false;
  bool failed_ = false;
};

class TRemote {
 public:
  double x = 0, y = 0, z = 0, a = 0;  // mm; replaced after a confirmed session
  std::string Prompt;
  std::string DisplayText;
  std::int32_t DisplayCode = 0;
  std::int32_t Mode = 1;
  std::int32_t Value = 0;

  // True when the operator confirmed the session and the machine's position
  // was read; only then are the positions replaced by the machine's.
  bool Execute();
};
