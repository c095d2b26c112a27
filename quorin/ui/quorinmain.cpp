#include "quorin/ui/quorinmain.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/beacon.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/hotkeygrab.h"
#include "platform/ui/sessionend.h"
#include "platform/ui/uifont.h"
#include "platform/ui/uilanguage.h"
#include "quorin/app/mainactions.h"
#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/hotkeybus.h"
#include "quorin/ui/mainform.h"

MainInstance FindMainWindow(plat::ui::Beacon& beacon) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (beacon.claim()) {
      case plat::ui::ClaimResult::Claimed: return MainInstance::First;
      case plat::ui::ClaimResult::Failed: return MainInstance::Unguarded;
      case plat::ui::ClaimResult::HeldByOther:
        if (plat::ui::beacon_show(MAIN_WINDOW_CLASS)) return MainInstance::Second;
        break;  // the owner went away while asked: try to own the class
    }
  }
  return MainInstance::Second;
}

void ShowOnRequest(plat::ui::Beacon& beacon, QWidget& window) {
  QObject::connect(&beacon, &plat::ui::Beacon::showRequested, &window, [&window] {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
  });
}

namespace {

bool unix_socket_answers(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool DisplayReachable() {
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) {
    std::string path = w;
    if (path.front() != '/') {
      const char* rt = std::getenv("XDG_RUNTIME_DIR");
      path = std::string(rt ? rt : "") + "/" + path;
    }
    if (unix_socket_answers(path, false)) return true;
  }
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) return false;
  const std::string display = d;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  // A local server; a remote one (host:N over TCP) is left to the toolkit to try.
  if (!host.empty() && host != "unix" && host.rfind("/", 0) != 0) return true;
  const std::string sock = "/tmp/.X11-unix/X" + number;
  return unix_socket_answers(sock, false) || unix_socket_answers(sock, true);
}

void NameApplication() { QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle)); }

namespace {

// Fits the window into the free area at its first paint, when a window
// manager has framed it and the frame's size is known.
class FitOnFirstPaint final : public QObject {
 public:
  explicit FitOnFirstPaint(QWidget& w) : QObject(&w), w_(w) { w.installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == &w_ && e->type() == QEvent::Paint) {
      w_.removeEventFilter(this);
      const QRect area = FreeArea(w_);
      const QRect f = w_.frameGeometry();
      const int x = std::max(area.left(), std::min(f.left(), area.right() + 1 - f.width()));
      const int y = std::max(area.top(), std::min(f.top(), area.bottom() + 1 - f.height()));
      if (f.width() > area.width() || f.height() > area.height())
        w_.resize(w_.width() - std::max(0, f.width() - area.width()), w_.height() - std::max(0, f.height() - area.height()));
      if (x != f.left() || y != f.top()) w_.move(x, y);
      deleteLater();
    }
    return false;
  }
  static QRect FreeArea(const QWidget& w) {
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  }

 private:
  QWidget& w_;
};

}  // namespace

void PlaceMainWindow(QWidget& window) {
  window.move(FitOnFirstPaint::FreeArea(window).topLeft());
  new FitOnFirstPaint(window);
}

int QuorinMain(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--display-check") == 0) return DisplayReachable() ? 0 : 1;
  if (!std::getenv("QT_QPA_PLATFORM") && !DisplayReachable()) {
    std::fprintf(stderr, "quorin: no display can be reached; the operator program needs one\n");
    return 1;
  }
  // Qt and the beacon share one runtime folder, also where the session has none.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = plat::ui::runtime_dir();
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  // A session's end that comes before the window can answer it waits
  // (blocked) until it can: the settings are then still saved.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  QApplication app(argc, argv);
  plat::ui::use_program_font();
  if (!plat::ui::use_japanese_qt_texts())
    std::fprintf(stderr, "quorin: Qt's Japanese translations are not installed; its own dialogs speak English\n");
  NameApplication();

  plat::ui::Beacon beacon(QString::fromLatin1(MAIN_WINDOW_CLASS));
  if (FindMainWindow(beacon) == MainInstance::Second) return 0;

  // Hot keys: taken on the X server whichever program has the keyboard (the
  // grab), typed into the program's own windows where there is no grab (the
  // filter), or pressed on the pendant (the bus); the manager hands each to
  // the form that owns it.
  TForm_ShortCutMng shortcuts;
  plat::ui::HotKeyFilter hotkey_filter;
  app.installEventFilter(&hotkey_filter);
  plat::ui::HotKeyGrab hotkey_grab;
  for (int i = 0; i < 5; ++i)
    if (hotkey_grab.RefusedKeys() & (1u << i))
      std::fprintf(stderr, "quorin: another program holds Ctrl+F%d; pressed on the keyboard it may reach that program instead\n", 20 + i);
  THotKeyBusListener hotkey_bus;
  if (!hotkey_bus.Open()) std::fprintf(stderr, "quorin: the hot-key bus could not be opened; pendant keys reach the program only while it has the keyboard\n");

  TForm_Main form;
  ShowOnRequest(beacon, form);
  // The dialog forms, made in the program's order once the window exists.
  form.SetDialogs(std::make_unique<TFormDialogs>(form));
  // A session's end (the start command's Ctrl+C, a logout) closes the window
  // through its own closing path, so the settings are saved. A signal that
  // comes while the window still answers the last one is the same request.
  plat::ui::SessionEnd session_end;
  bool answering = false;
  QObject::connect(&session_end, &plat::ui::SessionEnd::requested, &form, [&form, &answering](int sig) {
    std::fprintf(stderr, "quorin: %s, ending\n", plat::ui::SessionEnd::SignalName(sig));
    if (answering) return;
    answering = true;
    form.EndSession();
    answering = false;
  });
  if (!session_end.installed())
    std::fprintf(stderr, "quorin: no signal pipe; a session's end does not save the settings\n");
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  PlaceMainWindow(form);
  form.show();
  return app.exec();
}
