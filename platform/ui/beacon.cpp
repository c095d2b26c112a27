// beacon - the lock is an open-file-description lock on "<class>.lock", so
// it belongs to the Beacon object (two in one process exclude each other,
// as two windows of one class would) and can be tested without being taken:
// a look from outside never makes a starting owner think the class is held.
#include "platform/ui/beacon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace plat::ui {
namespace {

constexpr char kShowRequest[] = "show\n";

bool usable_dir(const std::string& dir, bool must_be_private) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (must_be_private && (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)) return false;
  return true;
}

std::string file_of(const QString& class_name, const char* suffix) {
  std::string dir = runtime_dir();
  if (dir.empty()) return std::string();
  return dir + "/" + class_name.toStdString() + suffix;
}

struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however long
  return fl;
}

}  // namespace

std::string runtime_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && usable_dir(xdg, false)) {
    std::string dir = xdg;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  // /tmp is shared: take the folder only when it is ours and closed to others.
  std::string dir = "/tmp/millsys-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return usable_dir(dir, true) ? dir : std::string();
}

Beacon::Beacon(const QString& class_name, QObject* parent) : QObject(parent), name_(class_name) {}

Beacon::~Beacon() { release(); }

ClaimResult Beacon::claim() {
  if (claimed()) return ClaimResult::Claimed;
  const std::string lock_path = file_of(name_, ".lock");
  if (lock_path.empty()) return ClaimResult::Failed;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ClaimResult::Failed;
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    ::close(fd);
    return (err == EAGAIN || err == EACCES) ? ClaimResult::HeldByOther : ClaimResult::Failed;
  }
  lock_fd_ = fd;

  // Whatever socket file lies there was left by an owner that is gone.
  const QString socket_path = QString::fromStdString(file_of(name_, ".sock"));
  QLocalServer::removeServer(socket_path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &Beacon::on_connection);
  // Without the socket the class still exists; others find it and their
  // show request goes unanswered.
  server_->listen(socket_path);
  return ClaimResult::Claimed;
}

void Beacon::release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // drops the lock; the file stays for the next owner
    lock_fd_ = -1;
  }
}

void Beacon::on_connection() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      constexpr qint64 n = sizeof kShowRequest - 1;
      if (client->bytesAvailable() < n) return;  // the rest is on its way
      if (client->read(n) == QByteArray(kShowRequest, n)) emit showRequested();
      client->disconnectFromServer();
    });
  }
}

bool beacon_exists(const QString& class_name) {
  const std::string lock_path = file_of(class_name, ".lock");
  if (lock_path.empty()) return false;
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl = whole_file(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool beacon_show(const QString& class_name, int timeout_ms) {
  if (!beacon_exists(class_name)) return false;
  const QString socket_path = QString::fromStdString(file_of(class_name, ".sock"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    if (socket.waitForConnected(100)) {
      socket.write(kShowRequest, sizeof kShowRequest - 1);
      socket.waitForBytesWritten(500);
      socket.disconnectFromServer();
      return true;
    }
    if (!beacon_exists(class_name)) return false;  // the owner went away meanwhile
    if (std::chrono::steady_clock::now() >= end) return true;
    QThread::msleep(20);
  }
}

}  // namespace plat::ui
