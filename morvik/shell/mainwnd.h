// mainwnd - the engine's status window and tray icon.
//
// A small always-on-top tool window paints the positions, the spindle, the
// stream buffer, the interrupt rate and the 32 inputs ten times a second from
// the engine's status snapshot; the tray icon's picture follows the back
// end's state, and its menu opens the configuration dialogs, the jog dialog,
// the setup wizard and the report. Where no system tray exists the window
// stays visible and carries the menu itself (right click), closed or not.
// Closing the window only hides it; the engine ends by the menu's exit item.
//
// The engine's threads reach the window only through the message bridge:
// the window's receiver takes the engine notifications and the pendant
// requests of the commands RS and RE. The window owns the live records'
// writing: after a dialog's OK it writes the section and applies the record.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "morvik/core/engstatus.h"
#include "morvik/shell/enginemain.h"
#include "morvik/shell/statusrules.h"
#include "platform/post/qtpost.h"

class QMenu;
class QSystemTrayIcon;
class QAction;

namespace Ui {
class MainWindow;
}

// Tray menu item ids.
enum : int {
  IDM_STATUS = 10000,
  IDM_HARDWARE = 10001,
  IDM_AXIS = 10002,
  IDM_LINKED = 10003,
  IDM_REMOTE = 10004,
  IDM_EXIT = 10005,
  IDM_WIZARD = 10006,
  IDM_REPORT = 10007,
  IDM_REMOTECONF = 10008,
  IDM_BACKLASH = 10009,
  IDM_EMG = 32760,
  IDM_RESET = 32761,
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // records: the live records; cfg: the configuration file. use_tray: a
  // system tray exists (else the window carries the menu). headless: no
  // display shows the windows, so a setup request does not run the wizard
  // nobody could see.
  MainWindow(EngineRecords& records, QString cfg, bool use_tray, bool headless = false);
  ~MainWindow() override;

  // The status window of the running engine, nullptr when none exists.
  static MainWindow* Instance();

  // Placement from MAIN, opacity, then shown when SHOW is set (always when
  // the window carries the menu).
  void Place();
  void ShowMainWindow();

  // WM_NOTIFY_ENGINE.
  void OnNotifyEngine(std::uintptr_t kind, std::intptr_t value);
  // WM_NOTIFY_REMOTE and WM_NOTIFY_REMOTE_END: answered in the request.
  void OnNotifyRemote(std::intptr_t lparam);
  void OnNotifyRemoteEnd(std::intptr_t lparam);

  // The configuration handlers; buffers may be null. 1 after OK, else 0.
  int OpenAxisConfigDialog(std::uint32_t* words65 = nullptr);
  int OpenLinkedAxisConfigDialog(std::uint32_t* words10 = nullptr);
  int OpenLptConfigDialog();
  int OpenRemoteConfigDialog(std::uint32_t* words8 = nullptr);
  int OpenBacklashConfigDialog(std::uint32_t* words65 = nullptr);
  int OpenSetupWizard();
  void OutputReport();

  // The tray callback's right click: the menu at the cursor, unless refused.
  void OpenTrayMenu(const QPoint& at);
  // The menu as the last right click built it.
  QMenu* TrayMenu() const { return menu_; }
  TrayIcon CurrentTrayIcon() const { return icon_; }
  const Balloon& LastBalloon() const { return balloon_; }
  // Where the balloon is drawn without a tray: the free space under the
  // spindle lines when the text fits there, else as wide as the window and
  // as tall as the text needs.
  QRect BalloonRect() const;
  static QFont BalloonFont();
  static constexpr int kBalloonFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
  static constexpr int kBalloonMargin = 3;
  const EngineStatus& StatusCopy() const { return status_; }
  // One tick of the window's timer (tests drive it).
  void TimerTick();
  // The jog dialog from the menu or the button: not a remote request.
  bool OpenJog();

  // A save-file name for the report; tests install one. Empty: cancelled.
  using SaveNameProvider = std::function<QString(QWidget*, const QString& last)>;
  static void SetSaveNameProvider(SaveNameProvider p);

 public slots:
  void IDM_REMOTEClick();
  void IDM_RESETClick();
  void IDM_EMGClick();
  void ExitClick();

 signals:
  // The window is gone for good: the engine's event loop ends.
  void Destroyed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void on_post(const plat::PostedMessage& m);
  void update_icon();
  void show_balloon(const Balloon& b);
  void apply_color_key();
  void keep_on_top();
  void save_main();
  // POSX and POSY from where the window really is now.
  void take_position();
  std::optional<QPoint> frame_pos_now() const;
  bool refused(const char* handler);
  void build_menu();
  void menu_command(int id);
  // Runs a modal dialog with the menu closed and exit refused meanwhile.
  template <typename F>
  bool run_modal(bool clear_menu, F&& f);

  std::unique_ptr<Ui::MainWindow> ui_;
  EngineRecords& records_;
  QString cfg_;
  EngineStatus status_{};
  bool enabled_ = false;
  bool online_ = false;
  bool menu_flag_ = false;
  int modal_depth_ = 0;
  bool record_show_ = true;
  bool headless_ = false;
  std::optional<QPoint> corner_;  // the system's place, while MAIN has none
  bool refit_corner_ = false;     // until the first paint, when the frame is known
  TrayIcon icon_ = TrayIcon::Disable;
  QIcon icons_[TRAY_ICON_COUNT];
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
  QTimer timer_;
  QTimer ontop_;
  Balloon balloon_;
  qint64 balloon_until_ms_ = 0;
  QString last_report_;
  std::unique_ptr<plat::QtPostReceiver> rx_;
};
