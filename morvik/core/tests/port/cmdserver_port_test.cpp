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

// A listening socket on 127.0.0.1:port, or -1 when the port is taken.
int hold_port(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;  // connections of earlier tests in TIME_WAIT do not count
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

class CmdServerPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const int s = hold_port(ENGINE_COMMAND_PORT);
    if (s < 0)
      GTEST_SKIP() << "port " << ENGINE_COMMAND_PORT << " is held by another program on this machine; "
                   << "this test needs it free";
    ::close(s);
  }
  void TearDown() override { StopCommandServer(); }
};

TEST_F(CmdServerPort, ServesOnTheLoopbackAddressOfPort12345) {
  ASSERT_TRUE(StartCommandServer());
  EXPECT_EQ(CommandServerStartError(), "");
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

// The start names the real cause when another program has the port.
TEST_F(CmdServerPort, PortInUseIsNamedInTheStartError) {
  const int holder = hold_port(ENGINE_COMMAND_PORT);
  ASSERT_GE(holder, 0);
  EXPECT_FALSE(StartCommandServer());
  ::close(holder);
  EXPECT_EQ(CommandServerStartError(), "port 12345 is in use (Address already in use)");
  EXPECT_EQ(CommandServerPort(), 0);
}

}  // namespace
