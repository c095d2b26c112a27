// Motion core costs: nanoseconds per pulse word of a four-axis linked move
// and of an arc (goal: at most 50 ns, so a 100 kHz stream costs under 0.5%
// of a core), milliseconds to plan a full circle of radius 10 mm and a
// 2000-point polyline at 100 kHz (goal: under 20 ms each), and the
// preparation of one segment at 10 and 100 kHz.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"

namespace {

// A back end that accepts everything and reports nothing.
BackendTable quiet_backend() {
  BackendTable t{};
  t.BackendStart = [](std::uint32_t) { return 0; };
  t.BackendStop = []() { return 0; };
  t.BackendSuspend = []() { return true; };
  t.BackendResume = []() { return true; };
  t.BackendSetAlarmMask = [](std::uint32_t) { return true; };
  t.BackendClearEmergency = [](std::uint32_t) { return true; };
  t.BackendGetPosition = [](std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
    for (std::int32_t* p : {x, y, z, a})
      if (p) *p = 0;
    return true;
  };
  t.BackendGetLastDirection = [](int, std::int32_t* d) {
    *d = 0;
    return true;
  };
  return t;
}

// An idle thread for the length of a benchmark. The engine always runs
// several threads (drive thread, command server, windows); in a process of one
// thread glibc takes a mutex without the bus lock, which would make the motion
// lock, taken once per word, look cheaper than it is in the engine.
class CompanionThread {
 public:
  CompanionThread()
      : thread_([this] {
          std::unique_lock<std::mutex> lk(m_);
          cv_.wait(lk, [this] { return done_; });
        }) {}
  ~CompanionThread() {
    {
      std::lock_guard<std::mutex> lk(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

const std::int32_t kLo[4] = {-10000000, -10000000, -10000000, -10000000};
const std::int32_t kHi[4] = {10000000, 10000000, 10000000, 10000000};
const LinkedSpeeds kLinked = {10000, 360000, 10000, 360000, 360000};  // the defaults

void start_core(std::uint32_t clockbase, std::uint32_t frqacc) {
  static BackendTable t = quiet_backend();
  ctrl_term();
  ctrl_set_driver(&t);
  ctrl_set_clockbase(clockbase);
  for (int n = 0; n < 4; ++n) ctrl_set_resolution(n, 1000, 1000);
  ctrl_set_backlash(0, 0, 0, 0, 100);
  ctrl_set_axis_accel(frqacc, frqacc, frqacc, frqacc);
  ctrl_init(0);
}

// Points of a full circle of radius r about (r, 0) from the origin, as one
// arc element.
std::vector<PolyPoint> circle(std::int32_t r) {
  return {PolyPoint{0, 0, r, 0, 360000, POLY_ARC | POLY_CCW}};
}

// A wavy polyline of n points `step` um apart in X.
std::vector<PolyPoint> polyline(int n, int step) {
  std::vector<PolyPoint> pts;
  pts.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = i * 0.01;
    pts.push_back(PolyPoint{static_cast<std::int32_t>(i * step), static_cast<std::int32_t>(20000 * std::sin(a)),
                            static_cast<std::int32_t>(i % 7) * 10, 0, 360000, 0});
  }
  return pts;
}

void run_words(benchmark::State& state, const std::vector<PolyPoint>& pts) {
  CompanionThread companion;
  start_core(100000, 50000);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  auto restart = [&]() {
    for (int n = 0; n < 4; ++n) ctrl_set_axis_count(n, 0);
    ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), kLinked, kLinked, kLo, kHi);
    ctrl_run_poly(h);
  };
  restart();
  std::uint32_t sink = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) sink ^= NextPulseWord(0, 0);
    if (ctrl_get_state() <= 0) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["ns_per_word"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
  ctrl_term();
}

void BM_NextPulseWord_FourAxisLine(benchmark::State& state) {
  run_words(state, {PolyPoint{900000, 600000, 300000, 150000, 360000, 0}});
}
BENCHMARK(BM_NextPulseWord_FourAxisLine);

void BM_NextPulseWord_Arc(benchmark::State& state) { run_words(state, circle(10000)); }
BENCHMARK(BM_NextPulseWord_Arc);

// Short single-axis moves, whose ticks log their ramp points (accel end,
// decel start, drive complete), with the log off (0) and on into its file
// (1). A tick that logs only formats into the log's queue and never waits on
// the file: the difference is the formatting alone, and a slow file or
// console cannot raise it. Both run beside a second thread, as the engine
// does: logging starts the log's writer thread, and without a companion the
// off case alone would get glibc's single-thread mutex (no bus lock), about
// 15 ns a word cheaper, which once looked like the cost of logging.
void BM_NextPulseWord_LoggingTicks(benchmark::State& state) {
  const bool logging = state.range(0) != 0;
  std::string dir = (std::filesystem::temp_directory_path() / "bench_motion_XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("MILL_DATA_DIR", dir.c_str(), 1);
  CompanionThread companion;  // the log's writer thread is one only when logging
  start_core(100000, 50000);
  if (logging) OpenDebugLog(DEBUGLOG_FILE);
  std::uint32_t sink = 0;
  std::uint64_t words = 0;
  for (auto _ : state) {
    for (const std::int32_t target : {200, 0}) {  // there and back, a few log lines each way
      state.PauseTiming();  // the start logs on the caller's thread, not on the tick
      ctrl_move_axis_cnt(0, target, 2000, 20000, 2000, 2000000, 2000000);
      state.ResumeTiming();
      for (int i = 0; i < 100000 && ctrl_get_state() > 0; ++i, ++words) sink ^= NextPulseWord(0, 0);
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ns_per_word"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  CloseDebugLog();
  ctrl_term();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NextPulseWord_LoggingTicks)->Arg(0)->Arg(1);

void plan(benchmark::State& state, const std::vector<PolyPoint>& pts, std::uint32_t frqacc) {
  start_core(100000, frqacc);
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  for (auto _ : state) {
    int r = ctrl_move_poly_um(h, static_cast<int>(pts.size()), pts.data(), kLinked, kLinked, kLo, kHi);
    benchmark::DoNotOptimize(r);
  }
  state.counters["segments"] = static_cast<double>(h.segs.size());
  state.counters["records"] = static_cast<double>(h.recs.size());
  ctrl_term();
}

// FRQACC 100 (the default) splits nearly every chord into its own segment.
void BM_PlanCircle10mm_100kHz(benchmark::State& state) {
  plan(state, circle(10000), static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_PlanCircle10mm_100kHz)->Arg(100)->Arg(50000)->Unit(benchmark::kMillisecond);

// Points 50 um and 1 mm apart, at FRQACC 100 and 50000.
void BM_PlanPolyline2000_100kHz(benchmark::State& state) {
  plan(state, polyline(2000, static_cast<int>(state.range(1))), static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_PlanPolyline2000_100kHz)
    ->Args({100, 50})
    ->Args({50000, 50})
    ->Args({100, 1000})
    ->Args({50000, 1000})
    ->Unit(benchmark::kMillisecond);

// One straight segment of 20 mm at the default speeds.
void BM_SegmentPrepare(benchmark::State& state) {
  start_core(static_cast<std::uint32_t>(state.range(0)), 100);
  polydata r{};
  r.count[0] = 20000;
  r.dist[0] = 20000;
  r.sign[0] = 1;
  r.master_count = 20000;
  r.master_um = 20000;
  r.path_len = 20000;
  polydatalist s{};
  s.nrec = 1;
  s.start = kLinked.start;
  s.top = kLinked.top;
  s.end = kLinked.end;
  s.acc = kLinked.acc;
  s.dec = kLinked.dec;
  for (auto _ : state) {
    ctrl_segment_prepare(s, &r);
    benchmark::DoNotOptimize(s.slow_count);
  }
  ctrl_term();
}
BENCHMARK(BM_SegmentPrepare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
