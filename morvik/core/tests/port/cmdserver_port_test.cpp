// The engine's own entry points on the fixed port 12345, loopback only. Its
// own program under a CTest resource lock, since other tests and a running
// engine may want the same port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "morvik/core/cmdserver.h"

namespace {

TEST(CmdServerPort, ServesOnTheLoopbackAddressOfPort12345) {
  ASSERT_TRUE(StartCommandServer());
  EXPECT_EQ(CommandServerPort(), ENGINE_COMMAND_PORT);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ENGINE_COMMAND_PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ASSERT_EQ(::send(s, "*RC\r", 4, MSG_NOSIGNAL), 4);
  std::string r;
  char c;
  while (::recv(s, &c, 1, 0) == 1 && c != '\r') r += c;
  EXPECT_EQ(r, "#RC:OK:00000000");
  ::close(s);
  StopCommandServer();
  // SO_REUSEADDR: the port is free again at once despite TIME_WAIT.
  ASSERT_TRUE(StartCommandServer());
  StopCommandServer();
}

}  // namespace
