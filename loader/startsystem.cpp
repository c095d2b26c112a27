// start-system - the start command's keeper of one session: it runs the
// launcher exactly as a user does and, once the operator program has closed,
// ends the engine that was started with it.
//
// The launcher detaches the programs it starts, so they outlive it and no
// terminal signal reaches them. This program makes itself the child
// subreaper of everything below it: the detached programs are adopted by it
// instead of by init, and their ends arrive as ordinary child events. So it
// ends only what was started for this session (an engine that already ran is
// not its child and is left alone), and the launcher stays as it is.
//
// The operator program's end, Ctrl+C, SIGTERM or SIGHUP end the session in
// order: the operator program first, then the engine and whatever else is
// left (the launcher's splash). A second signal while ending kills what
// remains. When the launcher ends without having started an operator program
// (one already ran and was only shown), there is nothing to watch: the
// programs run on by themselves, as they would for a user.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/paths/paths.h"

namespace {

enum class Role { Other, Engine, Operator };

const char* role_name(Role r) {
  switch (r) {
    case Role::Engine: return "the engine";
    case Role::Operator: return "the operator program";
    default: return "a program";
  }
}

// The children of this process, adopted ones included, by their process
// names. A child that has ended but is not yet reaped still shows its name.
std::map<pid_t, Role> children() {
  std::map<pid_t, Role> out;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (!(rest >> state >> ppid) || ppid != self) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    out[static_cast<pid_t>(pid)] = name == "morvik" ? Role::Engine : name == "quorin" ? Role::Operator : Role::Other;
  }
  ::closedir(d);
  return out;
}

}  // namespace

int main() {
  // The installed tree: this program in bin/, the launcher one folder up,
  // started there because it starts its programs relative to its folder.
  const std::string top = plat::exe_dir() + "/..";
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("start-system: cannot watch the launcher's programs");
    return 1;
  }
  sigset_t events, old;
  sigemptyset(&events);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&events, s);
  ::sigprocmask(SIG_BLOCK, &events, &old);

  const pid_t launcher = ::fork();
  if (launcher < 0) {
    std::perror("start-system: fork");
    return 1;
  }
  if (launcher == 0) {
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (::chdir(top.c_str()) != 0) ::_exit(127);
    ::execl("./loader", "./loader", static_cast<char*>(nullptr));
    std::perror("start-system: cannot start the launcher");
    ::_exit(127);
  }

  std::map<pid_t, Role> known;
  bool launcher_running = true, operator_seen = false, ending = false;
  bool sent_operator = false, sent_rest = false, killed = false;
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&events, &info);
    if (sig < 0) {
      if (errno == EINTR) continue;
      std::perror("start-system: sigwaitinfo");
      return 1;
    }
    if (sig != SIGCHLD) {
      if (ending && !killed) {
        for (const auto& [pid, role] : children()) ::kill(pid, SIGKILL);
        killed = true;
      }
      ending = true;
    }
    // Names first: a reaped child has none.
    for (const auto& [pid, role] : children()) {
      known[pid] = role;
      if (role == Role::Operator) operator_seen = true;
    }
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      const Role role = known.count(pid) ? known[pid] : Role::Other;
      known.erase(pid);
      if (pid == launcher) {
        launcher_running = false;
        continue;
      }
      if (role == Role::Other) continue;
      std::printf("start-system: %s ended (%s %d)\n", role_name(role), WIFEXITED(status) ? "exit" : "signal",
                  WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      std::fflush(stdout);
      if (role == Role::Operator) ending = true;
    }

    const std::map<pid_t, Role> alive = children();
    if (!ending) {
      if (!launcher_running && !operator_seen) {
        // Nothing of ours to watch; without a word the start looks like a failure.
        std::printf("start-system: the system already runs; its window was brought to the front\n");
        std::fflush(stdout);
        return 0;
      }
      continue;
    }
    bool operator_alive = false;
    for (const auto& [p, role] : alive)
      if (role == Role::Operator) operator_alive = true;
    if (operator_alive) {
      if (!sent_operator) {
        for (const auto& [p, role] : alive)
          if (role == Role::Operator) ::kill(p, SIGTERM);
        sent_operator = true;
      }
    } else if (!alive.empty()) {
      if (!sent_rest) {
        for (const auto& [p, role] : alive) {
          if (role == Role::Engine) {
            std::printf("start-system: ending the engine\n");
            std::fflush(stdout);
          }
          ::kill(p, SIGTERM);
        }
        sent_rest = true;
      }
    } else {
      return 0;
    }
  }
}
