// The server over TCP on an ephemeral loopback port: framing of the byte
// stream, one reply per line, clients that leave, and start and stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "morvik/core/tests/cmdserver_fixture.h"

using simtest::EngineFixture;

namespace {

int connect_to(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  timeval tv{10, 0};  // a missing reply fails the test instead of hanging it
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

class CmdServerNet : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(StartCommandServerOn(0));
    port_ = CommandServerPort();
    ASSERT_NE(port_, 0);
    c_ = connect_to(port_);
    ASSERT_GE(c_, 0);
  }
  void TearDown() override {
    if (c_ >= 0) ::close(c_);
    StopCommandServer();
    EngineFixture::TearDown();
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::send(c_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  std::string get() const { return read_reply(c_); }
  std::string ask(const std::string& line) const {
    put("*" + line + "\r");
    return get();
  }
  std::uint16_t port_ = 0;
  int c_ = -1;
};

constexpr const char kGpZero[] = "#GP:OK:00000000:00000000:00000000:00000000";

TEST_F(CmdServerNet, FramingOfTheByteStream) {
  put("noise before*GP\r");
  EXPECT_EQ(get(), kGpZero);
  put("*GP*RC\r");  // the second "*" starts again: one reply
  EXPECT_EQ(get(), "#RC:OK:00000000");
  put("*GP\r*RC\r*XX\r\r\r");  // several lines in one send; lone CRs are no lines
  EXPECT_EQ(get(), kGpZero);
  EXPECT_EQ(get(), "#RC:OK:00000000");
  EXPECT_EQ(get(), "#?");
  // 2000 characters: the first 1023 are dispatched, so the ":1" is cut off.
  put("*GP" + std::string(1021, 'x') + ":1" + std::string(975, 'y') + "\r");
  EXPECT_EQ(get(), kGpZero);
  put("*GP" + std::string(1019, 'x') + ":1\r");  // 1023 characters, all kept
  EXPECT_EQ(get(), "#GP:PRMERROR");
  put("*GP\x80:1\r");  // a byte of 0x80 or above ends the line
  EXPECT_EQ(get(), kGpZero);
  put("*GP\t:\x01:1\r");  // a tab is a blank, a control byte ends the line
  EXPECT_EQ(get(), "#GP:PRMERROR");
  for (const char* piece : {"*", "G", "P", ":", "1", "\r"}) put(piece);
  EXPECT_EQ(get(), "#GP:PRMERROR");
  put(std::string("*R\0C\r", 5));  // a zero byte ends the line too
  EXPECT_EQ(get(), "#?");
}

TEST_F(CmdServerNet, ClientLeavingMidMotionLeavesTheRunAndTheNextClientIsServed) {
  ASSERT_EQ(ask("ES"), "#ES:OK");
  ASSERT_EQ(ask("MV:C350:0:0:0"), "#MV:OK");
  ::close(c_);
  c_ = connect_to(port_);
  ASSERT_GE(c_, 0);
  EXPECT_EQ(ask("GS"), "#GS:OK:01");
  EXPECT_EQ(ask("ES"), "#ES:BUSY");
  EXPECT_EQ(ask("MC"), "#MC:OK");
  put("*GS\r");
  EXPECT_EQ(get(), "#GS:OK:01");
}

TEST_F(CmdServerNet, ClientVanishingBeforeItsRepliesIsJustClosed) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "*GD\r";
  put(many);
  ::close(c_);  // 345000 bytes of replies go to nobody
  c_ = connect_to(port_);
  ASSERT_GE(c_, 0);
  EXPECT_EQ(ask("GP"), kGpZero);
}

TEST_F(CmdServerNet, StopEndsAServedConnectionAndASecondStartWorks) {
  EXPECT_EQ(ask("RC"), "#RC:OK:00000000");
  EXPECT_FALSE(StartCommandServerOn(0));  // already running
  StopCommandServer();
  char c;
  EXPECT_EQ(::recv(c_, &c, 1, 0), 0);  // the server closed the connection
  EXPECT_EQ(CommandServerPort(), 0);
  ::close(c_);
  ASSERT_TRUE(StartCommandServerOn(0));
  c_ = connect_to(CommandServerPort());
  ASSERT_GE(c_, 0);
  EXPECT_EQ(ask("RC"), "#RC:OK:00000000");
}

TEST_F(CmdServerNet, APortTakenByAnotherListenerIsReportedNotServedDeaf) {
  StopCommandServer();
  ::close(c_);
  c_ = -1;
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);
  take_log();
  EXPECT_FALSE(StartCommandServerOn(ntohs(a.sin_port)));
  EXPECT_EQ(CommandServerPort(), 0);
  const std::string log = take_log();
  EXPECT_NE(log.find("StartCommandServer: bind failed"), std::string::npos) << log;
  ::close(other);
}

}  // namespace
