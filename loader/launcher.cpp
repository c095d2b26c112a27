#include "loader/launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool LaunchPrograms(const TLauncherActions& a) {
  if (!a.exists(ENGINE_CLASS)) a.start(ENGINE_COMMAND);
  if (a.exists(OPERATOR_CLASS)) {
    a.show(OPERATOR_CLASS);
    return false;
  }
  a.start(OPERATOR_COMMAND);
  return true;
}

bool StartProgram(const char* command) {
  if (::access(command, X_OK) != 0) return false;
  // Twice forked: the program is adopted by init, in a session of its own, so
  // it neither waits on the launcher nor ends with its terminal's Ctrl+C.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      char* const argv[] = {const_cast<char*>(command), nullptr};
      ::execv(command, argv);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TSplashRect SplashPlacement(int sw, int sh, int pw, int ph) {
  if (pw <= 0 || ph <= 0) pw = ph = 100;
  return {(sw - pw) / 2, (sh - ph) / 2, pw, ph};
}
