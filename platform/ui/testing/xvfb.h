// xvfb - an X server of a test's own. Xvfb picks a free display and reports
// it; a display that then does not answer a client within 20 s (seen under
// load) is given up and Xvfb started again, as a Qt or xcb connection to it
// would wait without end.
//
// Every later wait on the server is bounded as well, so that a server that
// stops answering fails the test in seconds, saying what it waited for,
// rather than at the test runner's time-out: programs run against it
// (RunProgram) are ended at a limit, and a step that cannot be bounded from
// inside (a connection's set-up, Qt's round trips) runs under an XWatch.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace plat::ui::testing {

// How long a test waits for anything the X server is to do: an answer, a
// program run against it, a key to come. Far above what a loaded machine
// takes (the suite runs at twice the cores), far below the runner's limit.
inline constexpr std::chrono::seconds kXLimit{30};

// RunProgram's result for a program ended at its limit.
inline constexpr int kNoEnd = -2;

// True once pid has ended (or is no child of ours any more), reaped; false
// at the limit. The wait is on the process's end itself: a pidfd becomes
// readable when the child exits.
inline bool Reaped(pid_t pid, std::chrono::steady_clock::duration limit, int* status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  while (true) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    if (fd < 0) {  // a kernel without pidfds: the end is waited for unbounded
      ended = ::waitpid(pid, status, 0) == pid || errno != EINTR;
      if (ended) break;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (fd >= 0) ::close(fd);
  return ended;
}

// Runs a program to its end: its exit status, -1 when it could not start or
// did not exit, kNoEnd when it was still running at the limit (it is killed
// then). quiet sends its output to /dev/null.
inline int RunProgram(std::vector<std::string> args, bool quiet = false,
                      std::chrono::steady_clock::duration limit = kXLimit) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = -1;  // no wait status is; stays so when it cannot be reaped
  if (!Reaped(pid, limit, &status)) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return kNoEnd;
  }
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bounds a step that waits on the X server and has no limit of its own. If
// the step has not ended within the limit, the test says what it waited
// for, kills the server (so it does not outlive the test) and ends with a
// failure: a blocked call cannot be made to return, and nothing after it
// could be trusted.
class XWatch {
 public:
  XWatch(std::string what, pid_t server, std::chrono::steady_clock::duration limit = kXLimit)
      : what_(std::move(what)), server_(server) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(m_);
      if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
      std::fprintf(stderr, "%s: no answer from the X server within %lld s; the test ends here\n", what_.c_str(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
      std::fflush(nullptr);
      if (server_ > 0) ::kill(server_, SIGKILL);
      std::_Exit(EXIT_FAILURE);
    });
  }
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;
  ~XWatch() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    watcher_.join();
  }

 private:
  std::string what_;
  pid_t server_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

class TestXvfb {
 public:
  enum class Start { Serving, CannotStart, NoAnswer };

  TestXvfb() = default;
  TestXvfb(const TestXvfb&) = delete;
  TestXvfb& operator=(const TestXvfb&) = delete;
  ~TestXvfb() { Stop(); }

  // screen: "WxHxD"; Xvfb's own messages go to log.
  Start Run(const std::string& screen, const std::string& log = "/dev/null") {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string number;
      // Only a first failure means there is no Xvfb to test with; once one
      // has run and not answered, the test is to fail rather than skip.
      if (!Spawn(screen, log, number)) return attempt == 0 ? Start::CannotStart : Start::NoAnswer;
      if (!number.empty() && Answers(":" + number)) {
        display_ = ":" + number;
        return Start::Serving;
      }
      Stop();
    }
    return Start::NoAnswer;
  }
  // A server that does not end on SIGTERM (a stuck one is why Run stops
  // it) is killed after a few seconds.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!Reaped(pid_, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    pid_ = -1;
    display_.clear();
  }
  pid_t Pid() const { return pid_; }
  const std::string& Display() const { return display_; }  // ":N"

 private:
  bool Spawn(const std::string& screen, const std::string& log, std::string& number) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    // Not the test's output either: a server that outlives a killed test
    // would hold the runner's pipe open, and the runner wait for it.
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    std::string a[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
    char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(),
                    a[7].data(), nullptr};
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      return false;
    }
    number = ReadDisplay(fds[0]);
    ::close(fds[0]);
    return true;
  }
  // The display number Xvfb writes, a line of digits, once it serves; empty
  // when anything else comes or nothing within the minute.
  static std::string ReadDisplay(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string got;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r != 1) return {};
      char c = 0;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return {};
      if (c == '\n') return got;
      if (c < '0' || c > '9' || got.size() >= 10) return {};
      got += c;
    }
  }
  static bool Answers(const std::string& display) {
    return RunProgram({"xdpyinfo", "-display", display}, true, std::chrono::seconds(20)) == 0;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace plat::ui::testing
