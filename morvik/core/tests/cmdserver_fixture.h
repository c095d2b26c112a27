// A simulated machine behind a fake back end, a clock whose sleeps drive
// it, and a client for the command server, for the server's and the
// automatic functions' tests.
//
// The machine decodes the pulse words into counts, has a lower and an upper
// switch per axis and a touch sensor on one axis, and feeds the motion core
// the logical input word (inverted and swapped as the back end is told) and
// the alarm bits of the alarm mask. Everything that sleeps on the engine
// clock (the automatic functions' 100 ms polls, a test's GS polling) runs
// that many milliseconds of ticks instead, so a run is deterministic and
// takes no real time. `frozen` stops the ticks, for a function caught
// between two polls.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/func.h"
#include "morvik/core/tests/config_fixture.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"

namespace simtest {

constexpr int kAxes = CTRL_AXES;
constexpr std::int32_t kNone = INT32_MIN;  // no switch

struct SimMachine {
  std::recursive_mutex m;  // state; a tick holds tick_m, never m, across NextPulseWord
  std::mutex tick_m;
  std::int32_t pos[kAxes] = {};   // what the back end reports (SetPosition moves it)
  std::int32_t mach[kAxes] = {};  // where the machine really is, counts
  std::int32_t minus_sw[kAxes] = {kNone, kNone, kNone, kNone};  // pressed at or below
  std::int32_t plus_sw[kAxes] = {kNone, kNone, kNone, kNone};   // pressed at or above
  int touch_axis = -1;
  std::int32_t touch_at = 0;  // contact at or below this machine count
  std::uint32_t invert = 0, alarm_mask = 0, touch_armed = 0;
  bool limit_invert = false;
  std::uint32_t trigger = 0;
  std::int32_t latch[kAxes] = {};
  std::uint32_t prev = 0;
  std::atomic<bool> frozen{false};
  std::atomic<long> ticks{0};
  std::vector<std::string> calls;

  void note(const char* s) {
    std::lock_guard<std::recursive_mutex> lk(m);
    calls.emplace_back(s);
  }
  std::uint32_t raw_inputs() {
    std::uint32_t in = 0;
    for (int n = 0; n < kAxes; ++n) {
      if (plus_sw[n] != kNone && mach[n] >= plus_sw[n]) in |= 1u << (2 * n);
      if (minus_sw[n] != kNone && mach[n] <= minus_sw[n]) in |= 2u << (2 * n);
    }
    if (touch_axis >= 0 && mach[touch_axis] <= touch_at) in |= CTRL_ERR_TOUCH;
    return in;
  }
  // The input word as the back end hands it on.
  std::uint32_t inputs() {
    std::uint32_t in = raw_inputs() ^ invert;
    if (limit_invert) in = (in & ~0xFFu) | ((in & 0x55u) << 1) | ((in & 0xAAu) >> 1);
    return in;
  }
  void tick() {
    std::lock_guard<std::mutex> t(tick_m);
    std::uint32_t in, alarm;
    {
      std::lock_guard<std::recursive_mutex> lk(m);
      in = inputs();
      alarm = in & alarm_mask;
    }
    const std::uint32_t w = NextPulseWord(in, alarm);
    std::lock_guard<std::recursive_mutex> lk(m);
    for (int n = 0; n < kAxes; ++n) {
      const std::uint32_t step = 1u << (2 * n);
      if ((w & step) && !(prev & step)) {
        const int d = (w & (step << 1)) ? -1 : 1;
        mach[n] += d;
        if (!(w & (1u << (24 + n)))) pos[n] += d;
      }
    }
    prev = w;
    const std::uint32_t fired = inputs() & touch_armed;
    if (fired && !trigger) {
      trigger = fired;
      for (int n = 0; n < kAxes; ++n) latch[n] = pos[n];
    }
    ++ticks;
  }
  void run_ms(std::uint64_t ms) {
    if (frozen.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return;
    }
    const std::uint64_t n = ms * ctrl_get_clockbase() / 1000;
    for (std::uint64_t i = 0; i < n; ++i) tick();
  }
  BackendTable table();
};

inline SimMachine* g_sim = nullptr;

inline BackendTable SimMachine::table() {
  BackendTable t{};
  t.BackendOpen = [](std::uint32_t) { return 0; };
  t.BackendClose = []() {};
  t.BackendStart = [](std::uint32_t) {
    g_sim->note("Start");
    return 0;
  };
  t.BackendStop = []() {
    g_sim->note("Stop");
    return 0;
  };
  t.BackendOutput = [](std::uint32_t, std::uint32_t) { return true; };
  t.BackendSuspend = []() { return true; };
  t.BackendResume = []() { return true; };
  t.BackendSetEmergency = []() {
    g_sim->note("SetEmergency");
    return true;
  };
  t.BackendClearEmergency = [](std::uint32_t) { return true; };
  t.BackendGetPosition = [](std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    std::int32_t* o[kAxes] = {x, y, z, a};
    for (int n = 0; n < kAxes; ++n)
      if (o[n]) *o[n] = g_sim->pos[n];
    return true;
  };
  t.BackendSetPosition = [](std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    const std::int32_t v[kAxes] = {x, y, z, a};
    for (int n = 0; n < kAxes; ++n) g_sim->pos[n] = v[n];
    return true;
  };
  t.BackendIsRunning = []() { return false; };
  t.BackendSetFastTiming = [](bool) { return true; };
  t.BackendSetAlarmMask = [](std::uint32_t mask) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    g_sim->alarm_mask = mask;
    return true;
  };
  t.BackendSetInputInvert = [](std::uint32_t mask) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    g_sim->invert = mask;
    return true;
  };
  t.BackendSetLimitInvert = [](bool on) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    g_sim->limit_invert = on;
    return true;
  };
  t.BackendSpindle = [](bool on, bool rev, std::uint32_t rpm) {
    g_sim->note(("Spindle " + std::to_string(on) + " " + std::to_string(rev) + " " + std::to_string(rpm)).c_str());
    return true;
  };
  t.BackendSetTouch = [](std::uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    g_sim->touch_armed = bits;
    g_sim->trigger = 0;
    return true;
  };
  t.BackendGetTouch = [](std::uint32_t* tr, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                         std::int32_t* b, std::int32_t* c) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    if (tr) *tr = g_sim->trigger;
    std::int32_t* o[6] = {x, y, z, a, b, c};
    for (int n = 0; n < 6; ++n)
      if (o[n]) *o[n] = n < kAxes ? g_sim->latch[n] : 0;
    return true;
  };
  t.BackendGetRawInputs = [](std::uint32_t* b) {
    std::lock_guard<std::recursive_mutex> lk(g_sim->m);
    if (b) *b = g_sim->inputs();
    return true;
  };
  t.BackendGetStreamInfo = [](std::uint32_t* r, std::uint32_t* s, std::uint32_t* f) {
    if (r) *r = 10000;
    if (s) *s = 4096;
    if (f) *f = 4096;
    return true;
  };
  t.BackendRemoteDisplay = [](std::uint32_t id, const char* text) {
    g_sim->note(("Display " + std::to_string(id) + " " + (text ? text : "(none)")).c_str());
    return true;
  };
  t.BackendRemoteItem = [](const char* text) {
    g_sim->note(("Item " + std::string(text ? text : "(none)")).c_str());
    return true;
  };
  t.BackendGetLastDirection = [](int, std::int32_t* d) {
    if (d) *d = 0;
    return true;
  };
  return t;
}

// Sleeping on the engine clock runs the machine for that long.
class SimClock final : public plat::Clock {
 public:
  std::tm local_time() override { return std::tm{}; }
  std::uint64_t tick_ms() override { return now_ms_.load(); }
  void sleep_ms(std::uint32_t ms) override {
    now_ms_ += ms;
    if (g_sim) g_sim->run_ms(ms);
    std::this_thread::yield();
  }
  std::uint64_t perf_counter() override { return now_ms_.load() * 1000; }
  std::uint64_t perf_frequency() override { return 1000000; }

 private:
  std::atomic<std::uint64_t> now_ms_{0};
};

// Axes of 10 um per count, travel -1 mm .. 50 mm, quick ramps.
inline StageAttribute TestStage() {
  StageAttribute s = DefaultStageAttribute();
  for (AxisAttribute& a : s.axis) {
    a.AXISEN = 0;
    a.physical = 10;
    a.logical = 1;
    a.LMTMIN = -1000;
    a.LMTMAX = 50000;
    a.LMTENA = 1;
    a.MANREV = 0;
    a.FRQSTA = 500;
    a.FRQTOP = 4000;
    a.FRQSTP = 500;
    a.FRQACC = 40000;
    a.FRQDAC = 40000;
    a.FRQREM = 2000;
    a.FRQSLW = 500;
    a.FRQSEK = 2000;
    a.FRQAUT = 3000;
    a.BCKLSH = 0;
  }
  s.BLSPD = 100;
  return s;
}

inline LinkedAxisAttribute TestLinked() {
  LinkedAxisAttribute l = DefaultLinkedAxisAttribute();
  for (LinkedSpeedSet* s : {&l.LINE, &l.ARC}) {
    s->STA = 30000;
    s->END = 30000;
    s->MAX = 1200000;
    s->ACC = 3000000;
    s->DEA = 3000000;
  }
  return l;
}

// Engine core on the simulated machine; commands dispatched on the test's
// thread through a socket pair, so each call returns with its reply.
class EngineFixture : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    func_set_term_wait(plat::WAIT_INFINITE);  // the worker's end decides, not the machine's speed
    g_sim = &sim_;
    set_clock(&clock_);
    ASSERT_EQ(SetStageAttribute(TestStage()), 0);
    ASSERT_EQ(SetLinkedAxisAttribute(TestLinked()), 0);
    table_ = sim_.table();
    ASSERT_TRUE(OpenBackendTable(&table_));
    ResetCommandState();
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    srv_ = sv[0];
    cli_ = sv[1];
  }
  void TearDown() override {
    sim_.frozen = false;
    func_cancel();
    if (ctrl_is_inited()) driver_end();
    ResetCommandState();
    CloseBackend();
    ::close(srv_);
    ::close(cli_);
    plat::set_clock(nullptr);
    g_sim = nullptr;
    ConfigFixture::TearDown();
  }
  // Runs one line (without "*" and CR) and returns its reply without CR.
  std::string cmd(const std::string& line) {
    std::vector<char> b(line.begin(), line.end());
    b.push_back('\0');
    DispatchCommand(srv_, b.data());
    return read_reply(cli_);
  }
  static std::string read_reply(int fd) {
    std::string r;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\r') r += c;
    return r;
  }
  // Polls GS every 20 ms of machine time until the motion has ended.
  std::string wait_motion(int max_polls = 5000) {
    std::string r;
    for (int i = 0; i < max_polls; ++i) {
      r = cmd("GS");
      if (r != "#GS:OK:01") return r;
      plat::the_clock().sleep_ms(20);
    }
    return r;
  }
  void wait_function(int max_polls = 20000) {
    for (int i = 0; i < max_polls && func_is_running(); ++i) plat::the_clock().sleep_ms(20);
  }
  static std::string hex(std::int32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<std::uint32_t>(v));
    return b;
  }

  SimMachine sim_;
  SimClock clock_;
  BackendTable table_{};
  int srv_ = -1, cli_ = -1;
};

}  // namespace simtest
