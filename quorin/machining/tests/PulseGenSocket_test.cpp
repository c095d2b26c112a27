// The engine link's framing: fields and hex values of replies, reply words
// to states, the protocol log and its exclusive holder, and the ways a link
// fails (no engine, a dropped connection, a reply without end).
#include "quorin/machining/PulseGenSocket.h"

#include <gtest/gtest.h>

#include <string>

#include "quorin/machining/tests/link_fixture.h"

TEST(PulseGenSocketText, FieldsOfAReply) {
  EXPECT_EQ(TPGenSocket::GetField("#GS:OK:01", 0), "#GS");
  EXPECT_EQ(TPGenSocket::GetField("#GS:OK:01", 1), "OK");
  EXPECT_EQ(TPGenSocket::GetField("#GS:OK:01", 2), "01");
  EXPECT_EQ(TPGenSocket::GetField("#GS:OK:01", 3), "");
  EXPECT_EQ(TPGenSocket::GetField("#?", 1), "");
  EXPECT_EQ(TPGenSocket::GetField("#A::B", 1), "");
  EXPECT_EQ(TPGenSocket::GetField("#A::B", 2), "B");
  EXPECT_EQ(TPGenSocket::FieldCount("#GS:OK:01"), 3);
  EXPECT_EQ(TPGenSocket::FieldCount("#?"), 1);
}

TEST(PulseGenSocketText, HexValues) {
  struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0001E240", 123456}, {"fffffc18", -1000},  {"12G4", 0x1204},    {"", 0},
      {"FFFFFFFF", -1},     {"80000000", INT32_MIN}, {"123456789", 0x23456789},  // last eight digits
  };
  for (const auto& c : cases) EXPECT_EQ(TPGenSocket::HexToInt(c.text), c.value) << c.text;
}

class PulseGenSocketTest : public LinkFixture {};

TEST_F(PulseGenSocketTest, ReplyWordsGiveStatesAndLogLines) {
  struct {
    const char* reply;
    bool ok;
    std::int32_t state;
    const char* logged;  // the refusal's log line, if any
  } cases[] = {
      {"#GS:OK:01", true, TPGenSocket::kStateOk, nullptr},
      {"#MV:LIMIT", false, TPGenSocket::kStateLimit, "Param Err:LIMIT\r\n"},
      {"#ES:BUSY", false, TPGenSocket::kStateBusy, "Param Err:BUSY\r\n"},
      {"#MV:PRMERROR", false, TPGenSocket::kStateRefused, "Param Err:PRMERROR\r\n"},
      {"#?", false, TPGenSocket::kStateRefused, "Param Err:\r\n"},
      {"#GS:ok", false, TPGenSocket::kStateRefused, "Param Err:ok\r\n"},
  };
  for (const auto& c : cases) engine_->Script("XX", {c.reply});
  TPGenSocket link;
  ASSERT_TRUE(link.Connect());
  EXPECT_TRUE(link.IsLogging());
  for (const auto& c : cases) {
    std::string reply;
    EXPECT_EQ(link.Command("*XX", reply), c.ok) << c.reply;
    EXPECT_EQ(link.State(), c.state) << c.reply;
    EXPECT_EQ(reply, c.reply);
    if (c.logged) {
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.reply;
    }
  }
  link.Disconnect();
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(link.IsLogging());
}

TEST_F(PulseGenSocketTest, LogHoldsEveryExchangeAndIsAppendedTo) {
  {
    TPGenSocket link;
    ASSERT_TRUE(link.Connect());
    std::string reply;
    ASSERT_TRUE(link.Command("*GS", reply));
    link.WriteLog("move xy = 1.000,2.000");
    link.Disconnect();
  }
  {
    TPGenSocket link;  // one after the other: both log
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(link.CommandNoReply("*EE"));
    link.Disconnect();
  }
  EXPECT_EQ(LogText(),
            "S:*GS\r\r\nR:#GS:OK:00\r\nmove xy = 1.000,2.000\r\n"
            "S:*EE\r\r\nR:#EE:OK\r\n");
  EXPECT_EQ(engine_->Lines(), (std::vector<std::string>{"*GS", "*EE"}));
}

TEST_F(PulseGenSocketTest, OnlyTheFirstOfTwoOpenLinksLogs) {
  TPGenSocket first, second;
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(second.Connect());  // waits in the engine's backlog; it connects all the same
  EXPECT_TRUE(first.IsLogging());
  EXPECT_FALSE(second.IsLogging());
  second.WriteLog("from the second");
  first.WriteLog("from the first");
  second.Disconnect();
  first.Disconnect();
  EXPECT_EQ(LogText(), "from the first\r\n");

  TPGenSocket third;  // the file is free again
  ASSERT_TRUE(third.Connect());
  EXPECT_TRUE(third.IsLogging());
  third.Disconnect();
}

TEST_F(PulseGenSocketTest, NoEngineMeansConnectErrorAndNothingOpen) {
  RefusingPort nobody;
  TPGenSocket::SetPortForTests(nobody.Port());
  TPGenSocket link;
  EXPECT_FALSE(link.Connect());
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(link.IsLogging());
  EXPECT_EQ(LogText(), "connect error\r\n");
  EXPECT_EQ(link.State(), TPGenSocket::kStateOk);  // Connect leaves the state alone
  // The log was closed: another link can hold it now.
  TPGenSocket::SetPortForTests(engine_->Port());
  TPGenSocket next;
  ASSERT_TRUE(next.Connect());
  EXPECT_TRUE(next.IsLogging());
  next.Disconnect();
}

TEST_F(PulseGenSocketTest, DroppedConnectionFailsTheReadThenEverySend) {
  engine_->Script("GS", {"!drop"});
  TPGenSocket link;
  ASSERT_TRUE(link.Connect());
  std::string reply;
  EXPECT_FALSE(link.Command("*GS", reply));
  EXPECT_EQ(link.State(), TPGenSocket::kStateRecvError);
  EXPECT_FALSE(link.Command("*GS", reply));
  EXPECT_EQ(link.State(), TPGenSocket::kStateSendError);
  link.Disconnect();
  std::string log = LogText();
  EXPECT_NE(log.find("recv error\r\n"), std::string::npos);
  EXPECT_NE(log.find("send error\r\n"), std::string::npos);
}

// An engine that takes the connection and then never answers, or stops in the
// middle of a reply, ends the wait like a lost engine: the read fails, and the
// link is broken so that the late rest is never read as the next reply.
TEST_F(PulseGenSocketTest, AnEngineThatHangsIsAReceiveFailureAfterTheTimeOut) {
  ShortReplyTimeout short_wait;
  for (const char* stall : {"!stall", "!half:#GS:OK:0"}) {
    SCOPED_TRACE(stall);
    engine_->Script("GS", {stall});
    TPGenSocket link;
    ASSERT_TRUE(link.Connect());
    std::string reply = "old";
    EXPECT_FALSE(link.Command("*GS", reply));
    EXPECT_EQ(link.State(), TPGenSocket::kStateRecvError);
    EXPECT_TRUE(reply.empty());
    EXPECT_FALSE(link.Command("*GS", reply));
    EXPECT_EQ(link.State(), TPGenSocket::kStateSendError);
    link.Disconnect();
  }
  EXPECT_NE(LogText().find("S:*GS\r\r\nrecv error\r\nS:*GS\r\r\nsend error\r\n"), std::string::npos);
}

// The engine serves one client at a time: a second link waits in its backlog
// and, while the first stays open, gets no answer; it must not wait for ever.
TEST_F(PulseGenSocketTest, ASecondLinkWhileTheFirstStaysOpenTimesOut) {
  ShortReplyTimeout short_wait;
  TPGenSocket first, second;
  ASSERT_TRUE(first.Connect());
  std::string reply;
  ASSERT_TRUE(first.Command("*GS", reply));
  ASSERT_TRUE(second.Connect());
  EXPECT_FALSE(second.Command("*GS", reply));
  EXPECT_EQ(second.State(), TPGenSocket::kStateRecvError);
  EXPECT_TRUE(first.Command("*GS", reply));
  first.Disconnect();
  second.Disconnect();
}

TEST_F(PulseGenSocketTest, AnOverlongReplyIsAReceiveFailureNotAGrowingBuffer) {
  engine_->Script("GD", {"#GD:OK:" + std::string(TPGenSocket::kMaxReplyBytes, '0')});
  engine_->Script("GP", {"#GP:OK:" + std::string(TPGenSocket::kMaxReplyBytes - 7, '0')});
  TPGenSocket link;
  ASSERT_TRUE(link.Connect());
  std::string reply;
  EXPECT_TRUE(link.Command("*GP", reply));  // exactly at the cap still reads
  EXPECT_EQ(reply.size(), TPGenSocket::kMaxReplyBytes);
  EXPECT_FALSE(link.Command("*GD", reply));
  EXPECT_EQ(link.State(), TPGenSocket::kStateRecvError);
  EXPECT_TRUE(reply.empty());
  // The rest of that line is never read as the next reply.
  EXPECT_FALSE(link.Command("*GS", reply));
  EXPECT_EQ(link.State(), TPGenSocket::kStateSendError);
  link.Disconnect();
}

TEST_F(PulseGenSocketTest, SendingOnAnUnconnectedLinkFails) {
  TPGenSocket link;
  EXPECT_FALSE(link.SendText("*GS\r"));
  EXPECT_EQ(link.State(), TPGenSocket::kStateSendError);
  EXPECT_TRUE(engine_->Lines().empty());
}
