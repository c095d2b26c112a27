// A recorded exchange of a typical job, as the operator program sends it,
// over TCP against the engine core on the simulated machine. Each step is a
// request and the reply it must get; "poll" steps send GS every 20 ms of
// machine time until the motion has ended. The job must leave the machine
// at its last target.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "morvik/core/tests/cmdserver_fixture.h"

using simtest::EngineFixture;

namespace {

struct Step {
  const char* request;  // nullptr: poll GS until it reads 00
  const char* reply;    // expected reply; a trailing '*' matches any rest
};

// A job in millimetres: to (10, 5); a polyline (15, 5), (15, 10) and a
// counter-clockwise half circle about (12.5, 10) to (10, 10); down to
// z -0.5 and home.
const Step kJob[] = {
    {"ES", "#ES:OK"},
    {"GD", "#GD:OK:*"},
    {"CA:00000000", "#CA:OK"},
    {"SS:000927C0", "#SS:OK"},
    {"ML:00002710:00001388:00000000:00000000", "#ML:OK"},
    {"GS", "#GS:OK:01"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00002710:00001388:00000000:00000000"},
    {"PL:00000005", "#PL:OK"},
    {"P2:00003A98:00001388:00003A98:00002710", "#P2:OK"},
    {"PA:00000001:00000000:00002710:00002710:000030D4:00002710", "#PA:OK"},
    {"PR", "#PR:OK"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00002710:00002710:00000000:00000000"},
    {"ML:00002710:00002710:FFFFFE0C:00000000", "#ML:OK"},
    {nullptr, "#GS:OK:00"},
    {"MV:00000000:00000000:FFFFFE0C:00000000", "#MV:OK"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00000000:00000000:FFFFFE0C:00000000"},
    {"EE", "#EE:OK"},
    {"GS", "#GS:BUSY"},
};

class CmdServerJob : public EngineFixture {};

TEST_F(CmdServerJob, RecordedJobEndsAtItsLastTarget) {
  ASSERT_TRUE(StartCommandServerOn(0));
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(CommandServerPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const auto ask = [&](const std::string& line) {
    const std::string b = "*" + line + "\r";
    EXPECT_EQ(::send(s, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    return read_reply(s);
  };
  int step = 0;
  for (const Step& st : kJob) {
    ++step;
    std::string r;
    if (!st.request) {
      for (int i = 0; i < 10000; ++i) {
        r = ask("GS");
        if (r != "#GS:OK:01") break;
        plat::the_clock().sleep_ms(20);
      }
    } else {
      r = ask(st.request);
    }
    const std::string want = st.reply;
    if (!want.empty() && want.back() == '*')
      EXPECT_EQ(r.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << "step " << step;
    else
      EXPECT_EQ(r, want) << "step " << step << " " << (st.request ? st.request : "GS polls");
  }
  ::close(s);
  StopCommandServer();
  const std::int32_t last_cnt[4] = {0, 0, -50, 0};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(sim_.mach[n], last_cnt[n]) << "axis " << n;
}

}  // namespace
