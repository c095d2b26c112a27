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

#include <string>

extern char** environ;

namespace plat::ui::testing {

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
      if (!Spawn(screen, log, number)) return Start::CannotStart;
      if (!number.empty() && Answers(":" + number)) {
        display_ = ":" + number;
        return Start::Serving;
      }
      Stop();
    }
    return Start::NoAnswer;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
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
    // Xvfb writes its display number once it serves.
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    return true;
  }
  static bool Answers(const std::string& display) {
    std::string cmd = "timeout 20 xdpyinfo -display " + display + " >/dev/null 2>&1";
    char sh[] = "sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, cmd.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace plat::ui::testing
