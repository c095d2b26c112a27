// mainwnd - the window procedure's handlers as methods. Dialogs run through
// RunModalDialog, so the refusal rules (no menu, no exit, no pendant request
// while a modal dialog or the wizard runs) hold however a dialog is worked.
#include "morvik/shell/mainwnd.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <xcb/xcb.h>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/report.h"
#include "morvik/core/signals.h"
#include "morvik/shell/axisdlg.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/hwdlg.h"
#include "morvik/shell/remotedlg.h"
#include "morvik/shell/shellstrings.h"
#include "morvik/shell/trayicons.h"
#include "morvik/shell/wizard.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/xreply.h"
#include "ui_mainwnd.h"

namespace {

MainWindow* g_instance = nullptr;

MainWindow::SaveNameProvider& save_name_provider() {
  static MainWindow::SaveNameProvider p;
  return p;
}

// COLORREF is 0x00BBGGRR.
QColor from_colorref(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr int kBalloonMs = 10000;

struct MenuItem {
  int id;
  const char* japanese;
  const char* neutral;
};
// 0: separator.
constexpr MenuItem kMenu[] = {
    {IDM_STATUS, "ステータス表示(&S)", "&Status"},
    {IDM_REMOTE, "リモコン(&R)", "&Remote"},
    {0, nullptr, nullptr},
    {IDM_AXIS, "軸毎の設定(&A)...", "&Axis configration..."},
    {IDM_LINKED, "連動速度設定(&L)...", "&Linked axis configration..."},
    {IDM_HARDWARE, "ハードウェア設定(&H)...", "&Hardware configration..."},
    {IDM_REMOTECONF, "リモコン設定(&R)...", "&Remote control configration..."},
    {IDM_BACKLASH, "バックラッシュ設定(&B)...", "&Backlash configration..."},
    {0, nullptr, nullptr},
    {IDM_WIZARD, "セットアップウィザード(&W)...", "&Wizard..."},
    {IDM_REPORT, "設定情報を出力(&O)...", "&Output report..."},
    {0, nullptr, nullptr},
    {IDM_EXIT, "終了(&X)", "E&xit"},
};

}  // namespace

MainWindow::MainWindow(EngineRecords& records, QString cfg, bool use_tray, bool headless)
    : QWidget(nullptr),
      ui_(std::make_unique<Ui::MainWindow>()),
      records_(records),
      cfg_(std::move(cfg)),
      headless_(headless) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("morvik_belmora"));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(304, 208);
  setWindowIcon(EngineAppIcon());
  QPalette pal = palette();
  if (records_.main.BACKCOLOR != MAINWINDOW_SYSTEM_BACKCOLOR)
    pal.setColor(QPalette::Window, from_colorref(records_.main.BACKCOLOR));
  setPalette(pal);
  setAutoFillBackground(true);

  status_.spindle[0] = status_.spindle[1] = SPINDLE_WORD_NONE;
  rx_ = std::make_unique<plat::QtPostReceiver>(this, [this](const plat::PostedMessage& m) { on_post(m); });
  SetEngineMainWindow(rx_->handle());
  enabled_ = LastEngineEnable();
  online_ = LastEngineOnline();

  for (int i = 0; i < TRAY_ICON_COUNT; ++i) icons_[i] = TrayStateIcon(static_cast<TrayIcon>(i));
  build_menu();
  if (use_tray) {
    tray_ = new QSystemTrayIcon(icons_[0], this);
    tray_->setToolTip(QStringLiteral("Morvik"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick) ShowMainWindow();
      if (r == QSystemTrayIcon::Context) OpenTrayMenu(QCursor::pos());
    });
    tray_->show();
  } else {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { OpenTrayMenu(mapToGlobal(p)); });
  }
  update_icon();

  connect(ui_->IDM_REMOTE, &QPushButton::clicked, this, &MainWindow::IDM_REMOTEClick);
  connect(ui_->IDM_RESET, &QPushButton::clicked, this, &MainWindow::IDM_RESETClick);
  connect(ui_->IDM_EMG, &QPushButton::clicked, this, &MainWindow::IDM_EMGClick);
  menu_flag_ = true;
  connect(&timer_, &QTimer::timeout, this, &MainWindow::TimerTick);
  timer_.start(100);
  // Without a window manager the stay-on-top hint does nothing (see
  // keep_on_top).
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    connect(&ontop_, &QTimer::timeout, this, &MainWindow::keep_on_top);
    ontop_.start(100);
  }
  g_instance = this;
}

MainWindow::~MainWindow() {
  // The session's end leaves the window shown: MAIN is written after this.
  take_position();
  timer_.stop();
  ontop_.stop();
  CloseRemoteDialog();
  if (tray_) tray_->hide();
  // Posts after this point are dropped, not delivered to a dead window.
  SetEngineMainWindow(0);
  rx_.reset();
  if (g_instance == this) g_instance = nullptr;
}

MainWindow* MainWindow::Instance() { return g_instance; }

void MainWindow::SetSaveNameProvider(SaveNameProvider p) { save_name_provider() = std::move(p); }

namespace {

QPoint CornerOf(const QRect& area, const QSize& frame) {
  return {area.x() + area.width() - frame.width(), area.y() + area.height() - frame.height()};
}

}  // namespace

void MainWindow::Place() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize outer = frameGeometry().size();
  const auto x = StatusWindowX(records_.main.POSX, outer.width(), area.width(), 4);
  const auto y = StatusWindowY(records_.main.POSY, outer.height(), area.height());
  if (x || y) {
    move(x.value_or(pos().x()), y.value_or(pos().y()));
  } else {
    // The system's place: the screen's bottom right corner, clear of the
    // operator program's window and its menus at the top left; refitted at
    // the first paint, once a window manager has framed the window.
    corner_ = CornerOf(area, outer);
    refit_corner_ = true;
    move(*corner_);
  }
  const std::uint32_t alpha = records_.main.ALPHA & 0xFF;
  if (alpha != 255) setWindowOpacity(alpha / 255.0);
  apply_color_key();
  // Without a tray the window is the only way to the engine: it stays
  // visible, which is no choice of the user's to store.
  if (records_.main.SHOW) {
    show();
  } else if (!tray_) {
    record_show_ = false;
    show();
    record_show_ = true;
  }
}

void MainWindow::ShowMainWindow() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// ---- notifications ---------------------------------------------------------------

void MainWindow::on_post(const plat::PostedMessage& m) {
  switch (m.message) {
    case WM_NOTIFY_ENGINE: OnNotifyEngine(m.wparam, m.lparam); break;
    case WM_NOTIFY_REMOTE: OnNotifyRemote(m.lparam); break;
    case WM_NOTIFY_REMOTE_END: OnNotifyRemoteEnd(m.lparam); break;
    default: break;
  }
}

void MainWindow::OnNotifyEngine(std::uintptr_t kind, std::intptr_t value) {
  if (kind == NOTIFY_ENGINE_ENABLE) {
    const bool was = enabled_;
    enabled_ = value != 0;
    update_icon();
    if (was && !enabled_) show_balloon(EngineDisabledBalloon());
  } else if (kind == NOTIFY_ENGINE_ONLINE) {
    DebugPrint("Main_WM_NOTIFY_ENGINE_ONLINE: %s\n", value ? "TRUE" : "FALSE");
    online_ = value != 0;
    update_icon();
  } else if (kind == NOTIFY_ENGINE_ERROR) {
    show_balloon(EngineErrorBalloon(value));
  }
}

void MainWindow::OnNotifyRemote(std::intptr_t lparam) {
  DebugPrint("WM_NOTIFY_REMOTE: execute..\n");
  const RemoteStartRequest* r = RemoteRequestOf(lparam);
  std::uint8_t result = 0;
  if (r && ShellCommandAllowed(ShellCommand::RemoteRequest, modal_depth_ > 0) && !ctrl_is_inited() &&
      !GetRemoteDialog()) {
    result = OpenRemoteDialog(this, records_.stage, true, false, r->mode_value & 0xFF,
                              (r->mode_value >> 8) & 0xFF, r->prompt)
                 ? 1
                 : 0;
  } else if (modal_depth_ > 0) {
    DebugPrint("WM_NOTIFY_REMOTE: a dialog is open\n");
  }
  AnswerRemoteRequest(lparam, result);
}

void MainWindow::OnNotifyRemoteEnd(std::intptr_t lparam) {
  DebugPrint("WM_NOTIFY_REMOTE: remote terminate request..\n");
  std::uint8_t result = 0;
  // A modal dialog opened from the jog dialog runs in a loop inside it:
  // closing the jog dialog now would pull it out from under that loop.
  if (GetRemoteDialog() && modal_depth_ == 0) result = RemoteDlg_Terminate() & 0xFF;
  AnswerRemoteRequest(lparam, result);
}

void MainWindow::update_icon() {
  icon_ = TrayIconFor(enabled_, online_, status_.latched);
  if (tray_) tray_->setIcon(icons_[static_cast<int>(icon_)]);
  setWindowIcon(tray_ ? EngineAppIcon() : icons_[static_cast<int>(icon_)]);
}

void MainWindow::show_balloon(const Balloon& b) {
  balloon_ = b;
  if (tray_) {
    tray_->showMessage(QString::fromStdString(b.title), QString::fromStdString(b.text),
                       b.error_icon ? QSystemTrayIcon::Critical : QSystemTrayIcon::NoIcon, kBalloonMs);
  } else {
    balloon_until_ms_ = QDateTime::currentMSecsSinceEpoch() + kBalloonMs;
    update();
  }
}

// ---- timer and painting ------------------------------------------------------------

void MainWindow::TimerTick() {
  if (records_.main.REQSETUP && SetupWizardAvailable() && !headless_) {
    records_.main.REQSETUP = 0;
    // Run from the event loop, not inside this tick: a timer's slot does
    // not run again while it is still running, and the window would stand
    // still for as long as the wizard is open.
    QMetaObject::invokeMethod(
        this,
        [this] {
          OpenSetupWizard();
          save_main();
        },
        Qt::QueuedConnection);
  }
  GetEngineStatus(&status_);
  update();
  apply_color_key();
}

void MainWindow::keep_on_top() {
  // Without a window manager the stay-on-top hint does nothing: the window
  // goes on top again itself, over windows shown since, and the windows it
  // opened (dialogs, menus) over it, as owned windows stay over their owner.
  if (!isVisible()) return;
  raise();
  for (QWidget* w : findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) w->raise();
  if (QWidget* popup = QApplication::activePopupWidget()) popup->raise();
  // Sent now, not when the window next has something to draw.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
    xcb_flush(x11->connection());
}

void MainWindow::apply_color_key() {
  if (records_.main.COLORKEY == MAINWINDOW_NO_COLORKEY) return;
  // The key colour is cut out of the window's shape: drawn and clicked
  // through, as a layered window's key colour is.
  // A masked window renders only inside its mask: the shape is taken
  // from the whole window each time, or a key-coloured area could never
  // show what is drawn there later.
  clearMask();
  QImage shot(size(), QImage::Format_RGB32);
  render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  // The bitmap's set bits make the region: MaskInColor sets them for every
  // pixel that is not of the key colour.
  const QRegion shape(QBitmap::fromImage(
      shot.createMaskFromColor(from_colorref(records_.main.COLORKEY).rgb(), Qt::MaskInColor)));
  setMask(shape);
}

namespace {

QFont status_font() {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), QStringLiteral("Monospace")});
  font.setPixelSize(12);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::Monospace);
  return font;
}

QString balloon_text(const Balloon& b) { return QString::fromStdString(b.title + "\n" + b.text); }

}  // namespace

QFont MainWindow::BalloonFont() {
  QFont small = status_font();
  small.setPixelSize(11);
  return small;
}

QRect MainWindow::BalloonRect() const {
  const QRect free_space(0, 79, 190, 37);
  const QFontMetrics fm(BalloonFont());
  const QString text = balloon_text(balloon_);
  if (fm.boundingRect(free_space.adjusted(0, 0, 0, 10000), kBalloonFlags, text).height() <= free_space.height())
    return free_space;
  // Over the window for the balloon's few seconds: the whole message counts
  // more than the signal grid beneath it.
  const int inner = width() - 2 * kBalloonMargin;
  const int h = fm.boundingRect(QRect(0, 0, inner, 10000), kBalloonFlags, text).height() + 2 * kBalloonMargin;
  const int y = std::max(0, std::min(free_space.y(), height() - h));
  return QRect(0, y, width(), h);
}

void MainWindow::paintEvent(QPaintEvent*) {
  if (refit_corner_) {
    refit_corner_ = false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    corner_ = CornerOf(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768), frameGeometry().size());
    if (frameGeometry().topLeft() != *corner_) move(*corner_);
  }
  QPainter p(this);
  const QFont font = status_font();
  p.setFont(font);
  const QColor back = palette().color(QPalette::Window);
  const QColor text = from_colorref(records_.main.TEXTCOLOR);
  p.setPen(text);
  p.setBackground(back);
  p.setBackgroundMode(Qt::OpaqueMode);
  const int ascent = p.fontMetrics().ascent();
  auto put = [&](int x, int y, const std::string& s) {
    p.drawText(x, y + ascent, QString::fromStdString(s));
  };

  put(0, 0, "POSITION");
  const char* axes[4] = {"X", "Y", "Z", "A"};
  for (int i = 0; i < 4; ++i) {
    put(80, 13 * i, axes[i]);
    put(96, 13 * i, StatusPositionText(status_.position[i]));
  }
  put(0, 52, "SPINDLE");
  put(56, 52, "CONF");
  put(112, 52, StatusSpindleText(status_.spindle[1], STATUS_SPINDLE_OFF));
  put(56, 65, "SENSE");
  put(112, 65, StatusSpindleText(status_.spindle[0], STATUS_SPINDLE_NA));
  put(0, 117, "BUFFER");
  put(0, 130, "INTERRUPT");
  put(96, 130, StatusInterruptText(status_.interrupt_hz));
  put(156, 130, (status_.timer_mode & 2) ? "(APIC)" : "      ");

  // Buffer bar.
  const QRect bar(96, 119, STATUS_BAR_WIDTH, 9);
  const int used = StatusBufferBarWidth(status_.buffer_size, status_.buffer_free);
  if (status_.streaming) {
    p.fillRect(QRect(bar.x(), bar.y(), used, bar.height()), QColor(0, 255, 0));
    p.fillRect(QRect(bar.x() + used, bar.y(), bar.width() - used, bar.height()), QColor(255, 0, 0));
  } else {
    p.fillRect(bar, back);
  }
  p.setBrush(Qt::NoBrush);
  p.drawRect(bar.adjusted(0, 0, -1, -1));

  // Signal grid of the 32 inputs.
  p.setBackgroundMode(Qt::TransparentMode);
  for (int n = 0; n < 32; ++n) {
    const QRect cell(192 + 56 * (n % 2), 13 * (n / 2), 56, 13);
    p.fillRect(cell, (status_.latched >> n) & 1 ? QColor(255, 0, 0) : back);
    p.drawText(cell.x(), cell.y() + 1 + ascent, (status_.inputs >> n) & 1 ? QStringLiteral("*") : QString());
    p.drawText(cell.x() + 8, cell.y() + ascent, QString::fromUtf8(SignalInName[n]));
    p.drawRect(cell.adjusted(0, 0, -1, -1));
  }

  // Without a tray the balloon shows in the window, over the free space.
  if (!tray_ && !balloon_.title.empty() && QDateTime::currentMSecsSinceEpoch() < balloon_until_ms_) {
    p.setFont(BalloonFont());
    QRect box = BalloonRect();
    if (box.width() == width()) {
      p.fillRect(box, back);
      p.drawRect(box.adjusted(0, 0, -1, -1));
      box = box.adjusted(kBalloonMargin, kBalloonMargin, -kBalloonMargin, -kBalloonMargin);
    }
    p.setPen(balloon_.error_icon ? QColor(200, 0, 0) : text);
    p.drawText(box, kBalloonFlags, balloon_text(balloon_));
  }
}

// ---- window messages ------------------------------------------------------------------

void MainWindow::save_main() {
  take_position();
  if (!MainWindowConfigWrite(cfg_.toLocal8Bit().constData(), records_.main))
    DebugPrint("MAINWINDOWCONFIG save error\n");
}

void MainWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  // Without a tray the window is the only way to the engine: it stays.
  if (!tray_) return;
  // Closing only hides (hideEvent stores SHOW = 0); the engine runs on.
  take_position();
  hide();
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous() || !record_show_ || records_.main.SHOW) return;
  records_.main.SHOW = 1;
  save_main();
}

void MainWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous() || !g_instance || !records_.main.SHOW) return;
  records_.main.SHOW = 0;
  save_main();
}

// A window manager restacking or reframing the engine's windows sends moves
// on the way (the frame's offset, the origin) that the window never took:
// the place is read when it is stored, never kept from a move event.
std::optional<QPoint> MainWindow::frame_pos_now() const {
  if (!isVisible()) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  const QWindow* handle = windowHandle();
  if (!x11 || !x11->connection() || !handle) return frameGeometry().topLeft();
  // The X server's word on where the client area is, less the frame the
  // window manager put around it.
  // A server that does not answer in time leaves the place unknown, as
  // does one that refuses.
  xcb_connection_t* c = x11->connection();
  const auto win = static_cast<xcb_window_t>(winId());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  plat::ui::XReply<xcb_get_geometry_reply_t> g;
  if (!plat::ui::AwaitReply(c, xcb_get_geometry(c, win), deadline, &g) || !g) return std::nullopt;
  plat::ui::XReply<xcb_translate_coordinates_reply_t> t;
  if (!plat::ui::AwaitReply(c, xcb_translate_coordinates(c, win, g->root, 0, 0), deadline, &t) || !t)
    return std::nullopt;
  const qreal dpr = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1.0;
  const QPoint client = (QPointF(t->dst_x, t->dst_y) / dpr).toPoint();
  const QMargins m = handle->frameMargins();
  return client - QPoint(m.left(), m.top());
}

void MainWindow::take_position() {
  const std::optional<QPoint> at = frame_pos_now();
  bool at_system_place = false;
  if (at && corner_) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    at_system_place =
        *at == CornerOf(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768), frameGeometry().size());
  }
  const StatusWindowPos pos = StatusWindowStoredPos({records_.main.POSX, records_.main.POSY}, at.has_value(),
                                                    at ? at->x() : 0, at ? at->y() : 0, at_system_place);
  records_.main.POSX = pos.posx;
  records_.main.POSY = pos.posy;
}

// ---- menu ---------------------------------------------------------------------------------

void MainWindow::build_menu() {
  menu_ = new QMenu(this);
  const bool neutral = GetEngineLanguage() == LANG_NEUTRAL;
  for (const MenuItem& m : kMenu) {
    if (!m.id) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(QString::fromUtf8(neutral ? m.neutral : m.japanese));
    a->setData(m.id);
    const int id = m.id;
    connect(a, &QAction::triggered, this, [this, id] { menu_command(id); });
  }
}

void MainWindow::OpenTrayMenu(const QPoint& at) {
  if (!menu_flag_) return;
  const bool items = TrayConfigItemsEnabled(online_, GetRemoteDialog() != nullptr);
  const bool modal = modal_depth_ > 0;
  for (QAction* a : menu_->actions()) {
    const int id = a->data().toInt();
    if (!id) continue;
    if (id == IDM_STATUS) a->setEnabled(true);
    else if (id == IDM_EXIT) a->setEnabled(ShellCommandAllowed(ShellCommand::Exit, modal));
    else a->setEnabled(items && ShellCommandAllowed(ShellCommand::ConfigDialog, modal));
  }
  if (!isVisible() && tray_) activateWindow();
  menu_->popup(at);
}

void MainWindow::menu_command(int id) {
  switch (id) {
    case IDM_STATUS: ShowMainWindow(); break;
    case IDM_REMOTE: OpenJog(); break;
    case IDM_AXIS: OpenAxisConfigDialog(); break;
    case IDM_LINKED: OpenLinkedAxisConfigDialog(); break;
    case IDM_HARDWARE: OpenLptConfigDialog(); break;
    case IDM_REMOTECONF: OpenRemoteConfigDialog(); break;
    case IDM_BACKLASH: OpenBacklashConfigDialog(); break;
    case IDM_WIZARD: OpenSetupWizard(); break;
    case IDM_REPORT: OutputReport(); break;
    case IDM_EXIT: ExitClick(); break;
    default: break;
  }
}

bool MainWindow::OpenJog() {
  if (modal_depth_ > 0 || ctrl_is_inited() || GetRemoteDialog()) return false;
  return OpenRemoteDialog(this, records_.stage, false, true, 1, 0, nullptr);
}

void MainWindow::IDM_REMOTEClick() { OpenJog(); }

void MainWindow::IDM_RESETClick() {
  if (ctrl_is_inited()) {
    ctrl_reset_emg(0);
    return;
  }
  if (driver_start(0)) {
    ctrl_reset_emg(0);
    driver_end();
  }
  DebugPrint("WM_COMMAND:IDM_RESET complete\n");
}

void MainWindow::IDM_EMGClick() {
  if (ctrl_is_inited()) {
    ctrl_set_emg();
    return;
  }
  if (driver_start(0)) {
    ctrl_set_emg();
    driver_end();
  }
  DebugPrint("WM_COMMAND:IDM_EMG complete\n");
}

void MainWindow::ExitClick() {
  if (!ShellCommandAllowed(ShellCommand::Exit, modal_depth_ > 0)) {
    DebugPrint("ExitClick: a dialog is open\n");
    return;
  }
  if (ShowResourceMessage(this, IDS_QUIT, IDS_APP_CAPTION, plat::ui::MsgButtons::YesNo,
                          plat::ui::MsgIcon::Question) == plat::ui::MsgResult::No)
    return;
  timer_.stop();
  CloseRemoteDialog();
  // From here on the window is going: hiding it is no user's choice to store.
  take_position();
  g_instance = nullptr;
  if (tray_) tray_->hide();
  SetEngineMainWindow(0);
  hide();
  emit Destroyed();
}

// ---- configuration handlers ---------------------------------------------------------

bool MainWindow::refused(const char* handler) {
  if (ctrl_is_inited()) {
    DebugPrint("%s: EngineEnable == TRUE\n", handler);
    return true;
  }
  if (modal_depth_ > 0) {
    DebugPrint("%s: a dialog is open\n", handler);
    return true;
  }
  return false;
}

template <typename F>
bool MainWindow::run_modal(bool clear_menu, F&& f) {
  ++modal_depth_;
  if (clear_menu) menu_flag_ = false;
  const bool ok = f();
  if (clear_menu) menu_flag_ = true;
  --modal_depth_;
  return ok;
}

namespace {

void apply_stage(const char* cfg, const StageAttribute& stage, std::uint32_t* words65) {
  if (!AxisConfigWrite(cfg, stage)) DebugPrint("axis configration writing error\n");
  if (!AxisConfigApply(stage)) DebugPrint("axis configration setting error\n");
  if (!LptSetDriveMode(stage)) DebugPrint("axis configration setting error\n");
  if (!FtdiWriteAxisConfig(stage)) DebugPrint("axis configration write error\n");
  if (words65) std::memcpy(words65, &stage, sizeof stage);
}

}  // namespace

int MainWindow::OpenAxisConfigDialog(std::uint32_t* words65) {
  DebugPrint("WM_NOTIFY_AXISCONFDLG: execute..\n");
  if (refused("OpenAxisConfigDialog")) return 0;
  if (!run_modal(true, [&] { return AxisConfigDialog(this, records_.stage); })) return 0;
  apply_stage(cfg_.toLocal8Bit().constData(), records_.stage, words65);
  return 1;
}

int MainWindow::OpenBacklashConfigDialog(std::uint32_t* words65) {
  DebugPrint("WM_NOTIFY_BACKLASHCONFDLG: execute..\n");
  if (refused("OpenBacklashConfigDialog")) return 0;
  if (!run_modal(true, [&] { return BacklashConfigDialog(this, records_.stage); })) return 0;
  apply_stage(cfg_.toLocal8Bit().constData(), records_.stage, words65);
  return 1;
}

int MainWindow::OpenLinkedAxisConfigDialog(std::uint32_t* words10) {
  DebugPrint("WM_NOTIFY_LINKEDAXISCONFDLG: execute..\n");
  if (refused("OpenLinkedAxisConfigDialog")) return 0;
  if (!run_modal(true, [&] { return LinkedAxisConfigDialog(this, records_.linked); })) return 0;
  if (!LinkedAxisConfigWrite(cfg_.toLocal8Bit().constData(), records_.linked))
    DebugPrint("linked axis configration writing error\n");
  if (!LinkedAxisConfigApply(records_.linked)) DebugPrint("linked axis configration setting error\n");
  if (words10) std::memcpy(words10, &records_.linked, sizeof records_.linked);
  return 1;
}

int MainWindow::OpenRemoteConfigDialog(std::uint32_t* words8) {
  DebugPrint("WM_NOTIFY_REMOTECONFDLG: execute..\n");
  if (refused("OpenRemoteConfigDialog")) return 0;
  if (!run_modal(true, [&] { return RemoteConfigDialog(this, records_.remote); })) return 0;
  if (!RemoteKeyConfigWrite(cfg_.toLocal8Bit().constData(), records_.remote))
    DebugPrint("remote configration writing error\n");
  if (!RemoteKeyConfigApply(records_.remote)) DebugPrint("remote configration setting error\n");
  if (words8) std::memcpy(words8, &records_.remote, sizeof records_.remote);
  return 1;
}

int MainWindow::OpenLptConfigDialog() {
  DebugPrint("WM_NOTIFY_LPTCONFDLG: execute..\n");
  if (refused("OpenLptConfigDialog")) return 0;
  const std::string cfg = cfg_.toLocal8Bit().toStdString();
  if (ReadDriverKey() == 1) {
    if (!run_modal(true, [&] { return FtdiConfigDialog(this, records_.ftdi); })) return 0;
    if (!FtdiConfigWrite(cfg.c_str(), records_.ftdi)) DebugPrint("lpt configration writing error\n");
    if (FtdiConfigApplyToDevice(records_.ftdi) != 1) DebugPrint("lpt configration setting error\n");
  } else {
    if (!run_modal(true, [&] { return LptConfigDialog(this, records_.lpt); })) return 0;
    if (!LptConfigWrite(cfg.c_str(), records_.lpt)) DebugPrint("lpt configration writing error\n");
    if (!LptConfigApply(records_.lpt)) DebugPrint("lpt configration setting error\n");
  }
  return 0;
}

int MainWindow::OpenSetupWizard() {
  DebugPrint("WM_NOTIFY_SETUPWIZARD: execute..\n");
  if (refused("OpenSetupWizard")) return 0;
  const std::string cfg = cfg_.toLocal8Bit().toStdString();
  return run_modal(false, [&] { return RunSetupWizard(this, cfg.c_str(), records_.lpt, records_.stage); })
             ? 1
             : 0;
}

void MainWindow::OutputReport() {
  DebugPrint("WM_NOTIFY_OUTPUTREPORT: execute..\n");
  if (modal_depth_ > 0) return;
  QString name;
  ++modal_depth_;
  if (save_name_provider()) {
    name = save_name_provider()(this, last_report_);
  } else {
    QFileDialog d(this);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setNameFilters({QStringLiteral("text(*.txt)"), QStringLiteral("All files(*.*)")});
    d.setDefaultSuffix(QStringLiteral("txt"));
    plat::ui::guard_file_dialog(d);
    // Never left to the dialog's own memory, which may be a kernel folder.
    if (!last_report_.isEmpty())
      d.selectFile(last_report_);
    else
      d.setDirectory(QDir::homePath());
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) name = d.selectedFiles().first();
  }
  --modal_depth_;
  if (name.isEmpty()) return;
  const std::string path = name.toLocal8Bit().toStdString();
  // Only a usable name is offered again: the dialog reads what it is given.
  const bool usable = ReportTargetUsable(path);
  if (usable) last_report_ = name.left(259);
  if (!usable || !ReportFileCreate(path.c_str())) {
    DebugPrint("OutputReport: the report could not be written to %s\n", path.c_str());
    ShowResourceMessage(this, IDS_REPORT_FAILED, IDS_APP_CAPTION, plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Error);
  }
}
