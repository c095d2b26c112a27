// remotedlg - the jog dialog ("リモコン"): modeless, one at a time, owned
// by the status window. It holds the engine's hardware run in pendant mode
// while it is open; its rules and its jog keys live in jogctl.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "morvik/shell/jogctl.h"

namespace Ui {
class RemoteDialog;
}

// Opens the modeless jog dialog over owner: remote marks a request of the
// command RS; spindle allows spindle control; mode bit 2 enables "Pos Set",
// bit 3 "AutoSense"; value 1 starts slow, 2 normal; message (UTF-16, cut to
// 511 characters) shows across the bottom. False when it cannot open (one
// is open already).
bool OpenRemoteDialog(QWidget* owner, const StageAttribute& stage, bool remote, bool spindle,
                      std::uint32_t mode, std::uint32_t value, const char16_t* message);
// The open dialog, or nullptr.
QDialog* GetRemoteDialog();
// Closes the open dialog as its window's close does (nothing when none).
void CloseRemoteDialog();
// The command RE: stop the axes, wait (bounded) while busy, close; 1.
int RemoteDlg_Terminate();
// The result word the command RC answers.
std::uint32_t GetRemoteDialogResult();

class RemoteDialog : public QDialog {
  Q_OBJECT
 public:
  RemoteDialog(QWidget* owner, JogMachine& machine, const StageAttribute& stage, bool remote,
               bool spindle_allowed, std::uint32_t mode, std::uint32_t value, const QString& message);
  ~RemoteDialog() override;

  JogController& Controller() { return ctl_; }
  Ui::RemoteDialog* ui() const { return ui_.get(); }
  // One tick of the 100 ms timer (tests drive it).
  void TimerTick();
  // The command RE: stop, wait while busy (at most 100 x 100 ms), close.
  int Terminate();
  // Ends the dialog now: releases what it holds and clears bit 31 of the
  // result word; the widget goes at the next turn of the event loop.
  void Finish();
  // The Windows virtual-key code of a Qt key event (0: none of the table's);
  // the physical key (scan) decides where the key symbol cannot.
  static std::uint32_t VirtualKeyOf(int qt_key, bool keypad, std::uint32_t scan = 0);

 public slots:
  void Button_ZeroClick();
  void Button_AutoZeroClick();
  void Button_HardwareClick();
  void Button_AxisClick();
  void Button_PosSetClick();
  void Button_AutoSenseClick();
  void Button_CancelClick();
  void Button_RpmClick();
  void Check_SlowClick(bool on);
  void Check_SpindleClick(bool on);
  void accept() override;
  void reject() override;

 protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // Follows a key event of the dialog or one of its controls; true when it
  // is a jog key, taken before the control sees it (the rpm field being
  // edited keeps the keys typed into it).
  bool take_key(QObject* receiver, QEvent* e);
  void enable_controls(bool on);
  void end_with(std::uint32_t add);
  void update_spindle();
  std::uint8_t key_bits();
  void acquire();

  std::unique_ptr<Ui::RemoteDialog> ui_;
  JogMachine& machine_;
  JogController ctl_;
  bool remote_, spindle_allowed_;
  std::uint32_t mode_;
  QTimer timer_;
  JogKeysHeld keys_down_;
  bool finished_ = false;
};
