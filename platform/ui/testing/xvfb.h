// xvfb - an X server of a test's own. Xvfb picks a free display and reports
// it; a display that then does not answer a client within 20 s (seen under
// load) is given up and Xvfb started again, as a Qt or xcb connection to it
// would wait without end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plat::ui::testing {

// Runs a program to its end: its exit status, or -1 when it could not start
// or did not exit. quiet sends its output to /dev/null.
inline int RunProgram(std::vector<std::string> args, bool quiet = false) {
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
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
      if (!Reaped(std::chrono::seconds(5))) {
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
  // True once pid_ has ended (or is no child of ours any more).
  bool Reaped(std::chrono::steady_clock::duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool Spawn(const std::string& screen, const std::string& log, std::string& number) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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
    return RunProgram({"timeout", "20", "xdpyinfo", "-display", display}, true) == 0;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace plat::ui::testing
