// beacon - single-instance beacons, standing in for the top-level window
// classes by which the system's programs find one another.
//
// A program that owns a window class ("morvik_belmora" for the engine)
// claims its beacon: a per-user lock file and a local socket, both named
// after the class, in the user's runtime folder. The lock says that the
// class exists (the kernel drops it with the process, so a crash leaves
// nothing stale behind); the socket carries the one request another program
// makes of the window, "show yourself". The lock is taken before the socket
// is opened, so two programs starting at the same moment never both win.
#pragma once

#include <QObject>
#include <QString>
#include <string>

class QLocalServer;

namespace plat::ui {

// $XDG_RUNTIME_DIR when it names a folder, else /tmp/millsys-<uid>
// (created, mode 0700). Empty when neither can be used.
std::string runtime_dir();

enum class ClaimResult {
  Claimed,      // this process owns the class now
  HeldByOther,  // another process owns it
  Failed,       // no runtime folder or lock file; nobody can be asked
};

class Beacon : public QObject {
  Q_OBJECT
 public:
  explicit Beacon(const QString& class_name, QObject* parent = nullptr);
  ~Beacon() override;
  Beacon(const Beacon&) = delete;
  Beacon& operator=(const Beacon&) = delete;

  ClaimResult claim();
  bool claimed() const { return lock_fd_ >= 0; }
  // Lets go of the class (also done by the destructor).
  void release();

 signals:
  // Another program asked the window to show itself (it may be hidden).
  void showRequested();

 private:
  void on_connection();

  QString name_;
  int lock_fd_ = -1;
  QLocalServer* server_ = nullptr;
};

// True when some process owns the class (the window exists).
bool beacon_exists(const QString& class_name);

// Asks the owner of the class to show its window; false when nobody owns
// it (also when the owner went away while it was being asked). Waits at most
// timeout_ms for an owner that has taken the lock but not yet opened its
// socket; an owner that never answers still counts as found.
bool beacon_show(const QString& class_name, int timeout_ms = 2000);

}  // namespace plat::ui
