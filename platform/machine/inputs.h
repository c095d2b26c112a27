// inputs - the machine's switches in a person's hands while the system runs.
//
// A person presses the touch sensor, a limit or home switch, the emergency
// stop or a pendant key by sending one line of text ("touch on", "limit x+
// on", "estop off", "key 19 on", "release", "status") to a small local
// channel: a unix socket the engine's machine listens on. The line is
// applied by apply_input(), a plain function the tests call directly; the
// server only reads bounded lines and writes the reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/machine/machine.h"

namespace machine {

// The pendant's keys: bits of the controller's key word.
struct InputTargets {
  Machine* machine = nullptr;
  std::function<void(std::uint32_t)> set_keys;  // empty: no pendant
  std::uint32_t keys = 0;
};

// Applies one command line; the reply starts "OK" or "ERROR: ".
std::string apply_input(InputTargets& targets, std::string_view line);

// The usage text the command prints.
const char* input_usage();

// "millsim.sock" in the data folder.
std::string input_socket_path();

// Serves the channel on its own thread until stopped. One line in, one
// reply line out per connection; a line longer than 200 bytes, or one that
// does not arrive within a second, is refused.
class InputServer {
 public:
  ~InputServer();
  // False (with the reason) when the socket cannot be made.
  bool start(const std::string& path, std::function<std::string(std::string_view)> handler,
             std::string* error = nullptr);
  void stop();

 private:
  void run();
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::function<std::string(std::string_view)> handler_;
  std::thread thread_;
};

// The client's side: sends a line and returns the reply ("" with error set
// when the machine cannot be reached).
std::string send_input(const std::string& path, std::string_view line, std::string* error);

}  // namespace machine
