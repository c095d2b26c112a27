// sessionend - a session's end (SIGTERM, SIGHUP, SIGINT) handed to the event
// loop. The handler only writes the signal's number into a pipe; a socket
// notifier on the pipe's other end emits `requested` on the thread that made
// the object, so whatever the program does to end runs there like any other
// event. One object at a time; it puts the earlier handlers back when it goes.
#pragma once

#include <QObject>
#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace plat::ui {

class SessionEnd : public QObject {
  Q_OBJECT
 public:
  explicit SessionEnd(QObject* parent = nullptr,
                      std::initializer_list<int> sigs = {SIGTERM, SIGHUP, SIGINT});
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // False when the pipe could not be made or another object is installed:
  // the signals then keep their earlier handling.
  bool installed() const { return installed_; }

  static const char* SignalName(int sig);

 signals:
  void requested(int sig);

 private:
  void drain();

  bool installed_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace plat::ui
