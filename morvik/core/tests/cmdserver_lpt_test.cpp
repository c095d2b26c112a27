// The recorded job exchange against the whole engine path in one process:
// command server, motion core, parallel-port back end with its drive
// thread, the real stream driver module, the PC's timer and port, and the
// simulated machine behind the pins, in virtual time owned by the drive
// thread (as the motion path test sets it up). The machine must end at the
// job's last target, having lost no step.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/tests/command_pair.h"
#include "morvik/core/tests/enginestack_fixture.h"

namespace {

// 1 um a count; travel 0 .. 200 mm from where the machine stands.
StageAttribute job_stage() {
  StageAttribute s = DefaultStageAttribute();
  for (AxisAttribute& a : s.axis) {
    a.physical = a.logical = 1000;
    a.LMTMIN = 0;
    a.LMTMAX = 200000;
    a.FRQSTA = a.FRQSTP = 200;
    a.FRQTOP = 2000;
    a.FRQACC = a.FRQDAC = 20000;
    a.FRQAUT = 4000;
    a.FRQSLW = 200;
    a.BCKLSH = 0;
  }
  return s;
}

LinkedAxisAttribute job_linked() {
  LinkedAxisAttribute l;
  for (LinkedSpeedSet* s : {&l.LINE, &l.ARC}) *s = {6000, 6000, 90000, 600000, 600000};
  return l;
}

struct LptStep {
  const char* request;  // nullptr: poll GS until it reads 00
  const char* reply;    // a trailing '*' matches any rest
};

// In engine micrometres: to (10, 5); a polyline (15, 5), (15, 10) and a
// counter-clockwise half circle about (12.5, 10) to (10, 10); up to z 2;
// a fast move home at that height.
const LptStep kLptJob[] = {
    {"ES", "#ES:OK"},
    {"GD", "#GD:OK:*"},
    {"CA:00000000", "#CA:OK"},
    {"SS:00015F90", "#SS:OK"},
    {"ML:00002710:00001388:00000000:00000000", "#ML:OK"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00002710:00001388:00000000:00000000"},
    {"PL:00000003", "#PL:OK"},
    {"P2:00003A98:00001388:00003A98:00002710", "#P2:OK"},
    {"PA:00000001:00000000:00002710:00002710:000030D4:00002710", "#PA:OK"},
    {"PR", "#PR:OK"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00002710:00002710:00000000:00000000"},
    {"ML:00002710:00002710:000007D0:00000000", "#ML:OK"},
    {nullptr, "#GS:OK:00"},
    {"MV:00000000:00000000:000007D0:00000000", "#MV:OK"},
    {nullptr, "#GS:OK:00"},
    {"GE", "#GE:OK:00000000"},
    {"GP", "#GP:OK:00000000:00000000:000007D0:00000000"},
    {"EE", "#EE:OK"},
};

class CmdServerLpt : public EngineStackFixture {
 protected:
  CmdServerLpt() : EngineStackFixture(engine_stack_pin_map(), job_stage(), job_linked()) {}
  void SetUp() override {
    EngineStackFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(client_.open());
  }
  void TearDown() override {
    EngineStackFixture::TearDown();
    client_.close();
  }
  std::string ask(const std::string& line) { return client_.ask(line); }
  CommandPair client_;
};

TEST_F(CmdServerLpt, RecordedJobEndsAtItsLastTarget) {
  int step = 0;
  for (const LptStep& st : kLptJob) {
    ++step;
    std::string r;
    if (!st.request) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while ((r = ask("GS")) == "#GS:OK:01" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } else {
      r = ask(st.request);
    }
    const std::string want = st.reply;
    if (want.back() == '*')
      EXPECT_EQ(r.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << "step " << step;
    else
      EXPECT_EQ(r, want) << "step " << step << " " << (st.request ? st.request : "GS polls");
  }
  const std::int32_t last[3] = {0, 0, 2000};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(moved(n), last[n]) << "axis " << n;
    EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
  }
}

// Auto zero of X and Y on the machine's lower switches (at 0 mm, the
// machine standing at 60 mm): the axes back off until the switches open
// and the engine calls that zero.
TEST_F(CmdServerLpt, AutoZeroHomesXAndYOntoTheirSwitches) {
  StageAttribute st = job_stage();
  st.axis[0].AXISEN = st.axis[1].AXISEN = 1;
  ASSERT_TRUE(AxisConfigApply(st));
  ASSERT_EQ(ask("ES"), "#ES:OK");
  ASSERT_EQ(ask("FA"), "#FA:OK");
  std::string r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((r = ask("GF")) == "#GF:OK:00000001" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  EXPECT_EQ(r, "#GF:OK:00000000");
  EXPECT_EQ(ask("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
  for (int n = 0; n < 2; ++n) {
    EXPECT_GE(machine_->position_um(n), 1) << "axis " << n;  // off the switch
    EXPECT_LE(machine_->position_um(n), 3) << "axis " << n;
    EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
  }
  EXPECT_EQ(machine_->position_um(2), 60000);
  EXPECT_EQ(ask("EE"), "#EE:OK");
}

}  // namespace
