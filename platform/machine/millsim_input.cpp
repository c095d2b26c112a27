// millsim-input - presses and releases the simulated machine's switches
// while the engine runs: "millsim-input touch on", "millsim-input limit x+
// on", "millsim-input estop off", "millsim-input release"; and hands out
// what it knows: "millsim-input status", "millsim-input path FILE".
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/machine/inputs.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    std::string word = argv[i];
    // The machine writes the file from its own folder: a relative name is
    // made whole here, where the person gave it.
    if (i == 2 && std::string(argv[1]) == "path" && !word.empty() && word[0] != '/') {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd)) word = std::string(cwd) + "/" + word;
    }
    line += word;
  }
  if (line.empty() || line == "-h" || line == "--help") {
    std::fprintf(argc > 1 ? stdout : stderr, "usage: millsim-input COMMAND\n%s", machine::input_usage());
    return argc > 1 ? 0 : 2;
  }
  std::string error;
  const std::string reply = machine::send_input(machine::input_socket_path(), line, &error);
  if (reply.empty()) {
    std::fprintf(stderr, "millsim-input: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", reply.c_str());
  return reply.rfind("OK", 0) == 0 ? 0 : 1;
}
