// enginemain - the order of start-up and shut-down is the contract: every
// record is read and applied before the back end opens, the command server
// starts last and stops first. The beacon stands for the status window's
// class and the Qt event loop for its message loop. A session end arrives as a signal; the handler only
// writes the signal's number into a pipe that a watcher thread reads; it asks
// the event loop to end, so the shut-down runs on the user-interface thread,
// unless that thread is stuck, when the watcher runs it after a bounded wait.
#include "morvik/shell/enginemain.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"
#include "morvik/shell/mainwnd.h"
#include "morvik/shell/remotedlg.h"
#include "morvik/shell/simmachine.h"
#include "platform/ui/beacon.h"
#include "platform/ui/uifont.h"
#include "platform/ui/uilanguage.h"

namespace {

EngineRecords g_records{DefaultMainWindowConfig(), DefaultRemoteKeyConfig(),
                        DefaultStageAttribute(),   DefaultLinkedAxisAttribute(),
                        DefaultLptConfig(),        DefaultFtdiConfig()};

// ---- session end ----------------------------------------------------------------

int g_signal_pipe[2] = {-1, -1};
// How long the window thread has to start, and then to finish, the shut-down
// after a session end: it takes well under a second unless something hangs.
constexpr std::chrono::milliseconds kShutDownGrace{5000};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void on_end_signal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  // A full pipe already holds a request to end; nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

bool install_end_signals() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
  // A client that drops its connection must not end the engine.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "?";
  }
}

// ---- single instance ------------------------------------------------------------

enum class Instance { First, Second, Unguarded };

// Owns the window class, or asks the engine that owns it to show itself.
Instance FindEngineWindow(plat::ui::Beacon& beacon) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (beacon.claim()) {
      case plat::ui::ClaimResult::Claimed: return Instance::First;
      case plat::ui::ClaimResult::Failed: return Instance::Unguarded;
      case plat::ui::ClaimResult::HeldByOther:
        if (plat::ui::beacon_show(ENGINE_WINDOW_CLASS)) return Instance::Second;
        break;  // the owner went away while asked: try to own the class
    }
  }
  return Instance::Second;
}

// ---- message box ----------------------------------------------------------------

void error_box(const char* text, const char* caption) {
  QMessageBox::critical(nullptr, QString::fromUtf8(caption), QString::fromUtf8(text).trimmed());
}

bool has_screen_for_boxes() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// ---- start-up steps -------------------------------------------------------------

void LoadSignalNames() { LoadSignalNameSets(); }

}  // namespace

void ApplyConfigurationFile(const char* cfg) {
  EngineRecords& r = g_records;
  if (!RemoteKeyConfigRead(cfg, r.remote)) DebugPrint("remotes configration read error\n");
  if (!RemoteKeyConfigApply(r.remote)) DebugPrint("remote configration setting error\n");

  if (!AxisConfigRead(cfg, r.stage)) DebugPrint("axis configration read error\n");
  if (!AxisConfigApply(r.stage)) DebugPrint("axis configration setting error\n");

  if (!LinkedAxisConfigRead(cfg, r.linked)) DebugPrint("linked axis configration read error\n");
  if (!LinkedAxisConfigApply(r.linked)) DebugPrint("linked axis configration setting error\n");

  if (!LptConfigRead(cfg, r.lpt)) DebugPrint("lpt configration read error\n");
  if (!LptConfigApply(r.lpt)) DebugPrint("lpt configration setting error\n");
  if (!LptSetDriveMode(r.stage)) DebugPrint("axis configration setting error\n");

  if (!FtdiConfigRead(cfg, r.ftdi)) DebugPrint("ftdi configration read error\n");
  if (!FtdiConfigApply(r.ftdi)) DebugPrint("ftdi configration setting error\n");

  AxisConfigApply(r.stage);
  LinkedAxisConfigApply(r.linked);
}

SessionEndWatcher::SessionEndWatcher(int signal_fd, Actions actions, std::chrono::milliseconds grace)
    : signal_fd_(signal_fd), actions_(std::move(actions)), grace_(grace) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

SessionEndWatcher::~SessionEndWatcher() {
  if (wake_[1] >= 0) {
    const unsigned char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
  }
  {
    // A watcher waiting for the window thread stops waiting.
    std::lock_guard<std::mutex> lk(m_);
    if (owner_ == Owner::None) owner_ = Owner::Window;
    done_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool SessionEndWatcher::ClaimShutDown() {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (owner_ != Owner::None) return false;
    owner_ = Owner::Window;
  }
  cv_.notify_all();
  return true;
}

void SessionEndWatcher::ShutDownDone() {
  {
    std::lock_guard<std::mutex> lk(m_);
    done_ = true;
  }
  cv_.notify_all();
}

void SessionEndWatcher::WaitForWatcher() {
  std::unique_lock<std::mutex> lk(m_);
  cv_.wait(lk, [this] { return owner_ != Owner::Watcher || done_; });
}

void SessionEndWatcher::Run() {
  for (;;) {
    pollfd p[2] = {{signal_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return;
    unsigned char sigs[16];
    const ssize_t n = ::read(signal_fd_, sigs, sizeof sigs);
    if (n <= 0) continue;
    actions_.ask_loop(sigs[0]);
    break;
  }
  std::unique_lock<std::mutex> lk(m_);
  if (!cv_.wait_for(lk, grace_, [this] { return owner_ != Owner::None; })) {
    owner_ = Owner::Watcher;
    lk.unlock();
    DebugPrint("EngineMain: the window thread does not answer, shutting down from the watcher\n");
    actions_.shut_down();
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    actions_.end_process();
    return;
  }
  if (owner_ == Owner::Window && !cv_.wait_for(lk, grace_, [this] { return done_; })) {
    lk.unlock();
    DebugPrint("EngineMain: the shut-down does not end, ending the process\n");
    actions_.end_process();
  }
}

namespace {

void shut_down(const char* cfg) {
  if (!MainWindowConfigWrite(cfg, g_records.main)) DebugPrint("MAINWINDOWCONFIG save error\n");
  StopCommandServer();
  // The automatic functions end before the motion core they drive.
  driver_end();
  CloseBackend();
  SimMachineStop();
  CloseDebugLog();
}

}  // namespace

EngineRecords& EngineLiveRecords() { return g_records; }

int EngineMain(int argc, char** argv) {
  const bool signals_ok = install_end_signals();
  // Without a display, or with one that cannot be reached, the engine still
  // runs; its windows then draw nowhere.
  if (!std::getenv("QT_QPA_PLATFORM")) {
    const char* platforms = std::getenv("DISPLAY")           ? "xcb;offscreen"
                            : std::getenv("WAYLAND_DISPLAY") ? "wayland;offscreen"
                                                             : "offscreen";
    ::setenv("QT_QPA_PLATFORM", platforms, 1);
  }
  // Qt and the beacon share one runtime folder, also where the session has none.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = plat::ui::runtime_dir();
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  QApplication app(argc, argv);
  plat::ui::use_program_font();  // the font the windows are laid out for
  app.setQuitOnLastWindowClosed(false);  // only the session's end ends the engine

  // 1. One engine per user; a second one touches neither file.
  plat::ui::Beacon beacon(QString::fromLatin1(ENGINE_WINDOW_CLASS));
  const Instance instance = FindEngineWindow(beacon);
  if (instance == Instance::Second) return 0;

  // 2. Names, in the language of the user's locale.
  SetEngineLanguage(EngineLanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                             std::getenv("LANG")));
  // Qt's own dialogs and buttons speak the same language.
  if (GetEngineLanguage() == LANG_JAPANESE && !plat::ui::use_japanese_qt_texts())
    std::fprintf(stderr, "morvik: Qt's Japanese translations are not installed; its own dialogs speak English\n");
  LoadAxisNames();
  LoadLptPinNames();
  LoadUsbPinNames();
  LoadSignalNames();

  // 3.-5. The configuration file, MAIN, the log.
  MakeConfigFileNames();
  const char* cfg = EngineConfigPath();
  MainWindowConfigRead(cfg, g_records.main);
  OpenDebugLog(g_records.main.DEBUG);
  DebugPrint("morvik build [%s, %s]\n", __DATE__, __TIME__);
  if (instance == Instance::Unguarded)
    DebugPrint("EngineMain: no runtime folder, a second engine is not kept out\n");
  if (!signals_ok) DebugPrint("EngineMain: no signal pipe, a session end kills the engine\n");
  if (has_screen_for_boxes()) SetDebugErrorBox(error_box);

  // 6.-11. Every section, read and applied.
  ApplyConfigurationFile(cfg);

  // The machine exists before any back end can start the driver on it.
  SimMachineStart(cfg);

  // 12. The back end.
  if (!OpenBackend()) {
    DebugPrintError("can not initialize driver\n");
    SimMachineStop();
    CloseDebugLog();
    SetDebugErrorBox(nullptr);
    return 0;
  }
  // 13. The command server, last; its RC reads the jog dialog's result.
  SetRemoteDialogResultSource(&GetRemoteDialogResult);
  if (!StartCommandServer()) {
    CloseBackend();
    DebugPrintError("%s\n", CommandServerStartError().c_str());
    SimMachineStop();
    CloseDebugLog();
    SetDebugErrorBox(nullptr);
    return 0;
  }

  // 14. The status window and the event loop, until the window is gone or
  // the session ends.
  auto* window = new MainWindow(g_records, QString::fromLocal8Bit(cfg),
                                QSystemTrayIcon::isSystemTrayAvailable(), !has_screen_for_boxes());
  QObject::connect(&beacon, &plat::ui::Beacon::showRequested, window, &MainWindow::ShowMainWindow);
  QObject::connect(window, &MainWindow::Destroyed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  window->Place();
  std::unique_ptr<SessionEndWatcher> watcher;
  if (signals_ok) {
    SessionEndWatcher::Actions end;
    end.ask_loop = [](int sig) {
      DebugPrint("EngineMain: %s, ending\n", signal_name(sig));
      // Qt hands the queued call over under locks a race checker cannot
      // see; this lock of ours shows the hand-over to it as well.
      static std::mutex handover;
      std::lock_guard<std::mutex> posting(handover);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [] {
            std::lock_guard<std::mutex> taken(handover);
            // Not quit(): that first closes every window, and the status
            // window's close hides it and stores SHOW = 0, which no user
            // chose. exit() also ends the loop of an open dialog.
            QCoreApplication::exit(0);
          },
          Qt::QueuedConnection);
    };
    // Run here only while the window thread is stuck (in a read, say): it
    // changes nothing meanwhile, so MAIN is saved as it stands.
    end.shut_down = [cfg] { shut_down(cfg); };
    end.end_process = [] { ::_exit(0); };
    watcher = std::make_unique<SessionEndWatcher>(g_signal_pipe[0], std::move(end), kShutDownGrace);
  }
  app.exec();
  if (watcher && !watcher->ClaimShutDown()) {
    watcher->WaitForWatcher();  // it ends the process
    return 0;
  }
  delete window;

  shut_down(cfg);
  if (watcher) watcher->ShutDownDone();
  watcher.reset();
  SetDebugErrorBox(nullptr);
  return 0;
}
