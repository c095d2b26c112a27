// command_pair - a socket pair standing for the client's connection: a
// command line goes to DispatchCommand on one end, its reply line is read
// back from the other, so a test speaks the protocol without a server port.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "morvik/core/cmdserver.h"

class CommandPair {
 public:
  CommandPair() = default;
  CommandPair(const CommandPair&) = delete;
  CommandPair& operator=(const CommandPair&) = delete;
  ~CommandPair() { close(); }

  bool open() {
    close();
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    srv_ = sv[0];
    cli_ = sv[1];
    return true;
  }
  void close() {
    if (srv_ >= 0) ::close(srv_);
    if (cli_ >= 0) ::close(cli_);
    srv_ = cli_ = -1;
  }
  // One line (without "*" and CR) in, its reply without CR out.
  std::string ask(const std::string& line) {
    std::string b = line;
    DispatchCommand(srv_, b.data());
    std::string r;
    char c;
    while (::recv(cli_, &c, 1, 0) == 1 && c != '\r') r += c;
    return r;
  }

 private:
  int srv_ = -1, cli_ = -1;
};
