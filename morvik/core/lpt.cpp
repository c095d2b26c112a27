// lpt - the parallel-port back end: start and stop of the stream driver, the
// drive thread that fills its ring from the motion core's pulse generator,
// the request handshake for other threads, the spindle PWM and the tick-rate
// measurement.
//
// One process-wide state. The request semaphore guards the request flags and
// their argument and result words; the drive thread holds it while serving,
// never while it builds or writes words. The pending output bits are an
// atomic word, because the drive thread changes them itself from inside a
// request it serves (the spindle request sets output 14). The running and
// suspend flags change together under their own small lock: a resume that
// arrives while the drive thread finishes a drained suspend must not be
// lost, or the next motion would creep out one word per idle pass.
//
// A request fails when the device call behind it fails, not only when the
// drive thread does not answer, so the command server can answer CMDERROR.
#include "morvik/core/lpt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/tessal.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"

namespace {

constexpr std::uint32_t kAlarmEmergency = 0x40000000u;  // always in the alarm mask
constexpr std::uint32_t kSpindleEnableBit = 14;
constexpr std::uint32_t kWordBufferBytes = 409600;
constexpr std::uint32_t kWordBufferWords = kWordBufferBytes / 4;
constexpr std::uint32_t kFastFillMaxBytes = 20000;
constexpr int kWaitTries = 50;
constexpr std::uint32_t kWaitStepMs = 10;
constexpr std::uint32_t kFillSleepMs = 10;
constexpr std::uint32_t kIdleWaitMs = 100;
constexpr std::uint64_t kPublishMs = 100;
constexpr std::uint32_t kDrainPollMs = 10;
constexpr std::uint64_t kDrainMarginMs = 200;

// Request flags with their argument and result words.
struct Requests {
  bool output = false;
  bool alarmmask = false;
  bool alarminvert = false;
  bool limitinvert = false;
  bool spindle = false;
  bool set_touch = false;
  bool get_touch = false;
  bool clremg = false;
  bool setemg = false;
  bool raw = false;
  bool stream_info = false;

  std::uint32_t alarmmask_arg = 0;
  std::uint32_t alarminvert_arg = 0;
  bool limitinvert_arg = false;
  bool spindle_enable = false, spindle_reverse = false;
  std::uint32_t spindle_rpm = 0;
  std::uint32_t set_touch_arg = 0;
  std::uint32_t clremg_arg = 0;

  // Results, and whether the device call behind each request succeeded.
  std::uint32_t touch_trigger = 0;
  std::int32_t touch_pos[6] = {};
  std::uint32_t raw_bits = 0;
  std::uint32_t info_rate = 0, info_size = 0, info_free = 0;
  bool output_ok = true, alarmmask_ok = true, alarminvert_ok = true, limitinvert_ok = true, spindle_ok = true,
       set_touch_ok = true, get_touch_ok = true, clremg_ok = true, setemg_ok = true, raw_ok = true;
};

struct State {
  // A program that ends without a stop must not wait for ever on the thread
  // (the thread object's destruction waits for its body); it is ended here,
  // while the members it uses still exist.
  ~State() {
    stop.store(true);
    wake.set();
    if (thread && thread->started()) thread->wait();
  }

  HardwareConfig config{};
  std::uint32_t drive_mode = 0;
  std::uint32_t clockbase = 10000;  // ticks per second

  std::unique_ptr<plat::Thread> thread;  // start and stop only
  std::atomic<bool> alive{false};         // a drive thread exists to serve requests
  std::atomic<std::thread::id> drive_id{};
  std::atomic<bool> stop{false};
  plat::Event wake{false, false};
  plat::Event started{true, false};
  plat::Semaphore sem{1, 1};

  std::mutex run_mutex;  // running and suspend change together
  std::atomic<bool> running{false};
  std::atomic<bool> suspend_req{false};
  std::atomic<bool> streaming{false};
  std::atomic<bool> fast_timing{false};

  std::uint32_t output_bits = 0;             // drive thread only
  std::atomic<std::uint32_t> pending_bits{0};

  bool spindle_on = false;      // drive thread only
  std::int32_t spindle_speed = 0;  // rpm, negative in reverse

  Requests req;  // under sem

  // Drive thread only: the rate measurement and the ring as last read.
  LptRateMeter meter;
  std::uint32_t rate_hz = 0;
  std::uint32_t last_size = 0, last_free = 0;  // bytes
  std::uint32_t latched = 0;  // the driver's latched inputs as last read, less what this thread cleared since

  std::atomic<LptWordSource> word_source{nullptr};
  std::atomic<LptStartupHook> startup_hook{nullptr};
  std::atomic<std::uint32_t> startup_wait_ms{5000};
};

State g_lpt;
alignas(64) std::uint32_t g_words[kWordBufferWords];

int tick() { return static_cast<int>(static_cast<std::uint32_t>(plat::the_clock().tick_ms())); }

bool drive_thread_exists() { return g_lpt.alive.load(); }

std::uint32_t next_word(std::uint32_t inputs, std::uint32_t alarm) {
  LptWordSource source = g_lpt.word_source.load();
  inputs = ctrl_pulse_inputs(inputs, g_lpt.latched);
  return source ? source(inputs, alarm) : NextPulseWord(inputs, alarm);
}

// ---- request handshake --------------------------------------------------------------

bool lpt_wait(bool Requests::*flag) {
  DebugPrint("lpt_wait: send request(%d)\n", tick());
  g_lpt.wake.set();
  std::this_thread::yield();
  for (int i = 0; i < kWaitTries; ++i) {
    g_lpt.sem.acquire();
    const bool pending = g_lpt.req.*flag;
    g_lpt.sem.release();
    if (!pending) {
      DebugPrint("lpt_wait: request complete(%d)\n", tick());
      return true;
    }
    plat::the_clock().sleep_ms(kWaitStepMs);
    DebugPrint("lpt_wait: sleeped(%d)\n", tick());
  }
  DebugPrint("lpt_wait: not response(%d)\n", tick());
  return false;
}

// Raises a request with its arguments set under the semaphore and waits;
// true when it was served and its device call succeeded.
template <typename SetArgs>
bool raise_request(bool Requests::*flag, bool Requests::*ok, SetArgs set_args) {
  g_lpt.sem.acquire();
  set_args(g_lpt.req);
  g_lpt.req.*flag = true;
  g_lpt.sem.release();
  if (!lpt_wait(flag)) return false;
  if (!ok) return true;
  g_lpt.sem.acquire();
  const bool result = g_lpt.req.*ok;
  g_lpt.sem.release();
  return result;
}

// A request needs a drive thread to serve it; without one it would only
// time out (and before the first start nothing would ever serve it).
bool refuse_without_thread(const char* function) {
  if (drive_thread_exists()) return false;
  DebugPrint("%s: drive thread not running\n", function);
  return true;
}

// The one shape of every device operation: on the drive thread the device is
// called here (here() logs and calls it); anywhere else the call is logged
// (called()) and raised as a request that the drive thread serves.
template <typename Here, typename Called, typename SetArgs>
bool here_or_request(const char* function, Here here, Called called, bool Requests::*flag, bool Requests::*ok,
                     SetArgs set_args) {
  if (lpt_on_drive_thread()) return here();
  called();
  if (refuse_without_thread(function)) return false;
  return raise_request(flag, ok, set_args);
}

// ---- drive-thread operations ----------------------------------------------------------

void apply_output_bits() {
  g_lpt.output_bits = g_lpt.pending_bits.load();
  DebugPrint("lpt_output: bits = %08X\n", g_lpt.output_bits);
}

bool spindle_on_drive_thread(bool enable, bool reverse, std::uint32_t rpm) {
  g_lpt.spindle_on = enable;
  g_lpt.spindle_speed = reverse ? -static_cast<std::int32_t>(rpm) : static_cast<std::int32_t>(rpm);
  bool pwm_ok = true;
  if (g_lpt.config.PWMENA) {
    const LptPwm pwm = lpt_spindle_pwm(g_lpt.config, rpm);
    DebugPrint("lpt_spindle: %d[rpm] = %d[%%], pwm value = %d/%d\n", static_cast<int>(rpm),
               static_cast<int>(pwm.duty_pct), static_cast<int>(pwm.value), static_cast<int>(g_lpt.config.PWMDIV));
    if (!TessalPwmDuty(pwm.value)) {
      DebugPrint("lpt_spindle: TessalPwmDuty error\n");
      pwm_ok = false;
    }
  }
  return lpt_output(kSpindleEnableBit, enable ? 1 : 0) && pwm_ok;
}

void serve_requests(bool& logged_clear) {
  g_lpt.sem.acquire();
  Requests& r = g_lpt.req;
  if (r.output) {
    apply_output_bits();
    r.output = false;
  }
  if (r.alarmmask) {
    r.alarmmask_ok = TessalSetAlarmConf(r.alarmmask_arg | kAlarmEmergency, 0);
    r.alarmmask = false;
  }
  if (r.alarminvert) {
    r.alarminvert_ok = TessalSetInputInvert(r.alarminvert_arg);
    r.alarminvert = false;
  }
  if (r.limitinvert) {
    r.limitinvert_ok = TessalSetLimitDirInvert(r.limitinvert_arg ? 1 : 0);
    r.limitinvert = false;
  }
  if (r.spindle) {
    r.spindle_ok = spindle_on_drive_thread(r.spindle_enable, r.spindle_reverse, r.spindle_rpm);
    r.spindle = false;
  }
  if (r.set_touch) {
    r.set_touch_ok = TessalSetTouch(r.set_touch_arg);
    r.set_touch = false;
  }
  if (r.get_touch) {
    r.get_touch_ok = TessalGetTouch(&r.touch_trigger, &r.touch_pos[0], &r.touch_pos[1], &r.touch_pos[2],
                                    &r.touch_pos[3], &r.touch_pos[4], &r.touch_pos[5]);
    r.get_touch = false;
  }
  if (r.clremg) {
    r.clremg_ok = TessalAlarmClear(r.clremg_arg);
    if (r.clremg_ok) g_lpt.latched &= r.clremg_arg;
    r.clremg = false;
    logged_clear = true;
  }
  if (r.setemg) {
    r.setemg_ok = TessalAlarmSet();
    r.setemg = false;
  }
  if (r.raw) {
    std::uint32_t raw = 0;
    r.raw_ok = TessalGetStatus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &raw);
    r.raw_bits = raw;
    r.raw = false;
  }
  if (r.stream_info) {
    r.info_rate = g_lpt.rate_hz;
    r.info_size = g_lpt.last_size;
    r.info_free = g_lpt.last_free;
    r.stream_info = false;
  }
  g_lpt.sem.release();
}

int priority_number(plat::ThreadPriority p) { return p == plat::ThreadPriority::Highest ? 2 : 0; }

void publish(std::uint8_t streaming, std::uint32_t size, std::uint32_t free_bytes, std::uint32_t timer_mode,
             std::uint32_t inputs, std::uint32_t latched, const std::int32_t pos[4], std::uint32_t rate_hz) {
  SetStatusStream(streaming, size, free_bytes);
  SetStatusInputs(inputs, latched);
  SetStatusPosition(count_to_um(0, pos[0]), count_to_um(1, pos[1]), count_to_um(2, pos[2]), count_to_um(3, pos[3]));
  SetStatusSpindle(SPINDLE_WORD_NONE, g_lpt.spindle_on ? static_cast<std::uint32_t>(g_lpt.spindle_speed) : SPINDLE_WORD_NONE);
  SetStatusInterrupt(rate_hz, timer_mode);
  PublishEngineStatus();
}

void lpt_drive_thread() {
  DebugPrint("begin lpt drive thread\n");
  g_lpt.drive_id.store(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
    g_lpt.running.store(false);
  }
  g_lpt.streaming.store(false);
  TessalResume();

  std::uint32_t fill_target = std::min<std::uint32_t>(g_lpt.clockbase & ~3u, kFastFillMaxBytes);

  plat::ThreadPriority priority = plat::ThreadPriority::Normal;
  plat::set_current_thread_priority(priority);
  lpt_rate_reset(g_lpt.meter);
  g_lpt.rate_hz = 0;
  g_lpt.last_size = g_lpt.last_free = 0;
  std::uint64_t last_publish = plat::the_clock().tick_ms();

  if (LptStartupHook hook = g_lpt.startup_hook.load()) hook(&g_lpt.stop);
  g_lpt.started.set();

  std::uint32_t size = 0, free_bytes = 0, timer_mode = 0, inputs = 0, latched = 0, alarm = 0, ticks = 0;
  std::int32_t pos[4] = {};
  while (!g_lpt.stop.load()) {
    bool cleared = false;
    serve_requests(cleared);

    const std::uint64_t counter = plat::the_clock().perf_counter();
    const bool status_ok = TessalGetStatus(&size, &free_bytes, &timer_mode, &inputs, &latched, &alarm, &ticks, nullptr);
    if (!status_ok) {
      // Nothing known about the ring: fill nothing this pass.
      free_bytes = 0;
    } else {
      g_lpt.latched = latched;
    }
    if (free_bytes > size) free_bytes = size;
    std::uint32_t used = size - free_bytes;
    const bool pos_ok = TessalGetPosition(&pos[0], &pos[1], &pos[2], &pos[3], nullptr, nullptr);

    const std::uint64_t now = plat::the_clock().tick_ms();
    if (now - last_publish >= kPublishMs) {
      g_lpt.rate_hz = lpt_rate_measure(g_lpt.meter, counter, plat::the_clock().perf_frequency(), ticks);
      publish(g_lpt.streaming.load() ? 1 : 0, size, free_bytes, timer_mode, inputs, latched, pos, g_lpt.rate_hz);
      last_publish = now;
    }
    g_lpt.last_size = size;
    g_lpt.last_free = free_bytes;
    if (cleared) {
      DebugPrint("******************** after ClearEmg : dwInputBits = %08X, dwAlarmBits = %08X\n", inputs, latched);
    }

    if (alarm != 0 && used != 0) {
      TessalClear();
      used = 0;
      free_bytes = size;
    }

    // The ring has run empty after a suspend: the driver's counts are the
    // steps the machine made, final until a new move starts. The motion core
    // takes them before the run is seen to end, so no caller who waits for
    // that end plans from a count the machine never reached.
    if (status_ok && pos_ok && used == 0 && g_lpt.suspend_req.load()) ctrl_stream_drained(pos);

    plat::ThreadPriority want = priority;
    {
      std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
      if (g_lpt.suspend_req.load()) {
        g_lpt.streaming.store(false);
        if (used == 0) {
          g_lpt.suspend_req.store(false);
          g_lpt.running.store(false);
          want = plat::ThreadPriority::Normal;
          DebugPrint("suspended\n");
        }
      }
    }
    const bool running = g_lpt.running.load();
    if (running) want = plat::ThreadPriority::Highest;
    if (want != priority) {
      DebugPrint("lpt_drive_thread: change priority %d->%d\n", priority_number(priority), priority_number(want));
      plat::set_current_thread_priority(want);
      priority = want;
    }

    if (!running) {
      g_lpt.streaming.store(false);
      if (free_bytes >= 4) {
        // The generator may change the outputs; the word it built carries them.
        const std::uint32_t word = next_word(inputs, alarm);
        g_words[0] = word | g_lpt.output_bits;
        if (alarm == 0) lpt_write_words(g_words, 4);
      }
      g_lpt.wake.wait(kIdleWaitMs);
      continue;
    }

    g_lpt.streaming.store(true);
    std::uint32_t room = free_bytes;
    if (g_lpt.fast_timing.load()) room = used >= fill_target ? 0 : std::min(room, fill_target - used);
    room = std::min(room, kWordBufferBytes);
    const std::uint32_t words = room / 4;
    if (words == 0) {
      plat::the_clock().sleep_ms(kFillSleepMs);
      continue;
    }
    std::uint32_t built = 0;
    while (built < words) {
      const std::uint32_t word = next_word(inputs, alarm);
      g_words[built++] = word | g_lpt.output_bits;
      if (g_lpt.suspend_req.load()) {
        g_lpt.streaming.store(false);
        break;
      }
    }
    if (alarm == 0) lpt_write_words(g_words, built * 4);
    plat::the_clock().sleep_ms(kFillSleepMs);
  }

  TessalGetStatus(&size, &free_bytes, &timer_mode, &inputs, &latched, &alarm, &ticks, nullptr);
  TessalGetPosition(&pos[0], &pos[1], &pos[2], &pos[3], nullptr, nullptr);
  g_lpt.streaming.store(false);
  publish(0, size, free_bytes, timer_mode, inputs, latched, pos, 0);
  DebugPrint("exit lpt drive thread\n");
}

// Ends a drive thread that was created: stop flag, wake, wait without a
// time-out (the thread watches its stop flag in every wait).
void end_drive_thread() {
  if (!g_lpt.thread) return;
  g_lpt.stop.store(true);
  g_lpt.wake.set();
  if (g_lpt.thread->started()) g_lpt.thread->wait();
  g_lpt.thread.reset();
  g_lpt.alive.store(false);
  g_lpt.drive_id.store(std::thread::id{});
  SetLptDriveThreadAlive(false);
}

// Lands the outputs on the port before the stream stops: the driver keeps
// the last word it played, so an output set just before the stop (spindle
// off) would stay as the words ahead of it left the pins. The steps still
// queued are dropped, as the stop always did; one word with the outputs and
// no steps takes their place and the stop waits until it has played. The
// stopping thread takes the drive thread's place as the port's only writer
// (and, for a virtual clock, as the thread whose sleeps are time). The wait
// is bounded by the ring's length in ticks, counted in polls, so a clock that
// stands still cannot hold it.
void land_outputs() {
  std::uint32_t size = 0, free_bytes = 0, alarm = 0;
  if (!TessalGetStatus(&size, &free_bytes, nullptr, nullptr, nullptr, &alarm, nullptr, nullptr)) return;
  if (alarm != 0) return;  // the ring is cleared and written no more under an alarm
  g_lpt.drive_id.store(std::this_thread::get_id());
  // A rate measured far below the configured one must not stretch the wait.
  const std::uint32_t rate = std::max(g_lpt.rate_hz, g_lpt.clockbase / 4);
  const std::uint64_t bound_ms = rate ? std::uint64_t{size / 4} * 1000 / rate + kDrainMarginMs : kDrainMarginMs;
  const std::uint64_t polls = bound_ms / kDrainPollMs + 1;
  const std::uint32_t word = g_lpt.pending_bits.load();
  std::uint32_t taken = 0;
  if (TessalClear() && TessalWrite(&word, 4, &taken) && taken == 4) {
    for (std::uint64_t n = 0; n < polls; ++n) {
      if (!TessalGetStatus(&size, &free_bytes, nullptr, nullptr, nullptr, &alarm, nullptr, nullptr)) break;
      if (free_bytes >= size || alarm != 0) break;
      plat::the_clock().sleep_ms(kDrainPollMs);
    }
  }
  g_lpt.drive_id.store(std::thread::id{});
}

void fail_closed(std::intptr_t error) {
  TessalCloseDevice();
  NotifyEngineOnline(false);
  NotifyEngineError(error);
}

}  // namespace

// ---- pure pieces ----------------------------------------------------------------------

LptPwm lpt_spindle_pwm(const HardwareConfig& c, std::uint32_t rpm) {
  const double rpm_max = c.PWMRPMMAX, rpm_min = c.PWMRPMMIN;
  const double duty_max = c.PWMDUTYMAX, duty_min = c.PWMDUTYMIN;
  double duty;
  if (rpm > c.PWMRPMMAX) {
    duty = duty_max;
  } else if (rpm < c.PWMRPMMIN) {
    duty = duty_min;
  } else if (c.PWMRPMMAX == c.PWMRPMMIN) {
    duty = 0.0;
  } else {
    duty = duty_min + (double(rpm) - rpm_min) / (rpm_max - rpm_min) * (duty_max - duty_min);
  }
  // PWMDIV x duty passes 32 bits for large periods: a double holds it exactly
  // enough, and the value saturates instead of wrapping.
  double value = double(c.PWMDIV) * duty / 100.0;
  if (!(value > 0.0)) value = 0.0;
  if (value > 4294967295.0) value = 4294967295.0;
  return {duty, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))};
}

void lpt_rate_reset(LptRateMeter& m) { m = LptRateMeter{}; }

std::uint32_t lpt_rate_measure(LptRateMeter& m, std::uint64_t counter, std::uint64_t frequency,
                               std::uint32_t ticks) {
  if (m.first) {
    m.first = false;
    m.last_counter = counter;
    m.last_ticks = ticks;
    return 0;
  }
  std::uint64_t sum = 0;
  const std::uint64_t elapsed_ms = frequency ? (counter - m.last_counter) * 1000 / frequency : 0;
  if (elapsed_ms != 0) {
    const std::uint64_t delta = static_cast<std::uint32_t>(ticks - m.last_ticks);
    const std::uint64_t sample = delta * 1000 / elapsed_ms;
    m.samples[m.index] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sample, 0xFFFFFFFFu));
    m.index = (m.index + 1) % 8;
    if (m.count < 8) ++m.count;
    m.last_counter = counter;
    m.last_ticks = ticks;
  }
  if (m.count == 0) return 0;
  for (int i = 0; i < m.count; ++i) sum += m.samples[i];
  return static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(m.count));
}

// ---- test seams ----------------------------------------------------------------------

void lpt_set_word_source(LptWordSource source) { g_lpt.word_source.store(source); }
void lpt_set_startup_hook(LptStartupHook hook) { g_lpt.startup_hook.store(hook); }
void lpt_set_startup_wait(std::uint32_t ms) { g_lpt.startup_wait_ms.store(ms); }
bool lpt_on_drive_thread() { return g_lpt.drive_id.load() == std::this_thread::get_id(); }

// ---- start and stop ------------------------------------------------------------------

int lpt_open(std::uint32_t) { return 0; }
void lpt_close() {}

int lpt_init(std::uint32_t) {
  DebugPrint("lpt_init: function called(%d)\n", tick());
  if (g_lpt.thread) {
    DebugPrint("lpt_init: already started\n");
    return -1;
  }
  NotifyEngineEnable(true);
  NotifyEngineOnline(true);
  g_lpt.pending_bits.store(0);
  g_lpt.output_bits = 0;
  g_lpt.config = GetLptConfig();
  g_lpt.drive_mode = GetLptDriveMode();

  DebugPrint("lpt_init: open driver(%d)\n", tick());
  if (!TessalOpenDevice()) {
    NotifyEngineOnline(false);
    NotifyEngineError(ENGINE_ERROR_BACKEND);
    return -1;
  }
  std::uint32_t version = 0;
  if (!TessalGetVersion(&version)) {
    fail_closed(ENGINE_ERROR_BACKEND);
    return -1;
  }
  if (version != TessalDriverVersion()) {
    DebugPrint("lpt_init: driver version %u, %u needed\n", version, TessalDriverVersion());
    fail_closed(ENGINE_ERROR_VERSION);
    return -1;
  }
  DebugPrint("lpt_init: drivemode = %08x\n", g_lpt.drive_mode);
  if (!TessalSetPortConf(g_lpt.config.SIGIN, g_lpt.config.SIGOUT, g_lpt.drive_mode)) {
    fail_closed(ENGINE_ERROR_BACKEND);
    return -1;
  }
  if (!TessalStart(g_lpt.config.INTRFREQ)) {
    fail_closed(ENGINE_ERROR_BACKEND);
    return -1;
  }

  TessalSetInputInvert(0);
  TessalSetLimitDirInvert(0);
  TessalEnableHome(0);
  TessalPause();
  TessalPwmDuty(0);
  if (g_lpt.config.PWMENA) {
    DebugPrint("PWM conf div=%d, port=%d\n", static_cast<int>(g_lpt.config.PWMDIV), static_cast<int>(g_lpt.config.PWMPORT));
    TessalSetPwmConf(g_lpt.config.PWMDIV, g_lpt.config.PWMPORT);
  } else {
    DebugPrint("PWM conf disable\n");
    TessalSetPwmConf(0, 0);
  }
  TessalSetAlarmConf(kAlarmEmergency, 0);
  TessalShareLimitSensor(1);

  g_lpt.clockbase = g_lpt.config.INTRFREQ * 1000;
  ctrl_set_clockbase(g_lpt.clockbase);
  DebugPrint("lpt_init: driver initialized(%d)\n", tick());

  g_lpt.fast_timing.store(false);
  g_lpt.sem.acquire();
  g_lpt.req = Requests{};
  g_lpt.sem.release();
  {
    std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
    g_lpt.running.store(false);
    g_lpt.suspend_req.store(false);
  }
  g_lpt.spindle_on = false;
  g_lpt.spindle_speed = 0;
  g_lpt.wake.reset();
  DebugPrint("lpt_init: create thread(%d)\n", tick());
  g_lpt.started.reset();
  g_lpt.stop.store(false);
  SetLptDriveThreadAlive(true);
  g_lpt.alive.store(true);
  bool running = false;
  try {
    g_lpt.thread = std::make_unique<plat::Thread>(lpt_drive_thread);
    running = g_lpt.thread->start();
  } catch (const std::system_error& e) {
    DebugPrint("lpt_init: can not create thread(%s)\n", e.what());
  } catch (const std::bad_alloc&) {
    DebugPrint("lpt_init: can not create thread(no memory)\n");
  }
  if (running) {
    DebugPrint("lpt_init: wait for thread running(%d)\n", tick());
    running = g_lpt.started.wait(g_lpt.startup_wait_ms.load());
    if (!running) DebugPrint("lpt_init: thread did not start(%d)\n", tick());
  }
  if (!running) {
    if (g_lpt.thread) {
      end_drive_thread();
    } else {
      g_lpt.alive.store(false);
      SetLptDriveThreadAlive(false);
    }
    TessalStop();
    fail_closed(ENGINE_ERROR_BACKEND);
    return -1;
  }
  DebugPrint("lpt_init: complete(%d)\n", tick());
  return 0;
}

int lpt_term() {
  if (g_lpt.thread) {
    end_drive_thread();
    DebugPrint("lpt drive thread close\n");
    land_outputs();
  }
  DebugPrint("semaphore close\n");
  DebugPrint("event close\n");
  TessalStop();
  DebugPrint("TessalStop()\n");
  TessalCloseDevice();
  DebugPrint("TessalCloseDevice()\n");
  {
    std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
    g_lpt.running.store(false);
    g_lpt.suspend_req.store(false);
  }
  NotifyEngineOnline(false);
  DebugPrint("NotifyEngineOnline(FALSE);\n");
  return 0;
}

// ---- operations -------------------------------------------------------------------------

bool lpt_output(std::uint32_t bit, std::uint32_t value) {
  bit %= 32;
  if (!TessalOutputBitUsable(bit)) {
    DebugPrint("lpt_output: port = %d refused\n", static_cast<int>(bit));
    return false;
  }
  const std::uint32_t mask = 1u << bit;
  if (lpt_on_drive_thread()) {
    DebugPrint("lpt_output: port = %d, val = %d\n", static_cast<int>(bit), static_cast<int>(value));
    if (value) g_lpt.pending_bits.fetch_or(mask);
    else g_lpt.pending_bits.fetch_and(~mask);
    apply_output_bits();
    return true;
  }
  DebugPrint("lpt_output: called(port = %d, val = %d)\n", static_cast<int>(bit), static_cast<int>(value));
  if (refuse_without_thread("lpt_output")) return false;
  return raise_request(&Requests::output, nullptr, [&](Requests&) {
    if (value) g_lpt.pending_bits.fetch_or(mask);
    else g_lpt.pending_bits.fetch_and(~mask);
  });
}

bool lpt_spindle(bool enable, bool reverse, std::uint32_t rpm) {
  return here_or_request(
      "lpt_spindle", [&] { return spindle_on_drive_thread(enable, reverse, rpm); },
      [&] {
        DebugPrint("lpt_spindle: called(bEnable = %d, bDir = %d, dwSpeed = %d)\n", enable ? 1 : 0, reverse ? 1 : 0,
                   static_cast<int>(rpm));
      },
      &Requests::spindle, &Requests::spindle_ok,
      [&](Requests& r) {
        r.spindle_enable = enable;
        r.spindle_reverse = reverse;
        r.spindle_rpm = rpm;
      });
}

bool lpt_setemg() {
  return here_or_request(
      "lpt_setemg",
      [] {
        DebugPrint("lpt_setemg: call TessalAlarmSet()\n");
        return TessalAlarmSet();
      },
      [] { DebugPrint("lpt_setemg: called()\n"); }, &Requests::setemg, &Requests::setemg_ok, [](Requests&) {});
}

bool lpt_clremg(std::uint32_t mask) {
  return here_or_request(
      "lpt_clremg",
      [&] {
        DebugPrint("lpt_clremg: call TessalAlarmClear(%08X)\n", mask);
        if (!TessalAlarmClear(mask)) return false;
        // The words still to be built in this pass must not see the old latch.
        g_lpt.latched &= mask;
        return true;
      },
      [&] { DebugPrint("lpt_clremg: called(dwMask = %08X)\n", mask); }, &Requests::clremg, &Requests::clremg_ok,
      [&](Requests& r) { r.clremg_arg = mask; });
}

bool lpt_alarmmask(std::uint32_t mask) {
  return here_or_request(
      "lpt_alarmmask",
      [&] {
        DebugPrint("lpt_alarmmask: call TessalSetAlarmConf(%08X)\n", mask);
        return TessalSetAlarmConf(mask | kAlarmEmergency, 0);
      },
      [&] { DebugPrint("lpt_alarmmask: called(dwMask = %08X)\n", mask); }, &Requests::alarmmask,
      &Requests::alarmmask_ok, [&](Requests& r) { r.alarmmask_arg = mask; });
}

bool lpt_alarminvert(std::uint32_t mask) {
  return here_or_request(
      "lpt_alarminvert",
      [&] {
        DebugPrint("lpt_alarminvert: call TessalSetInputInvert(%08X)\n", mask);
        return TessalSetInputInvert(mask);
      },
      [&] { DebugPrint("lpt_alarminvert: called(dwInvert = %08X)\n", mask); }, &Requests::alarminvert,
      &Requests::alarminvert_ok, [&](Requests& r) { r.alarminvert_arg = mask; });
}

bool lpt_limitinvert(bool invert) {
  return here_or_request(
      "lpt_limitinvert",
      [&] {
        DebugPrint("lpt_limitinvert: call TessalSetLimitDirInvert(%d)\n", invert ? 1 : 0);
        return TessalSetLimitDirInvert(invert ? 1 : 0);
      },
      [&] { DebugPrint("lpt_limitinvert: called(bInvert = %d)\n", invert ? 1 : 0); }, &Requests::limitinvert,
      &Requests::limitinvert_ok, [&](Requests& r) { r.limitinvert_arg = invert; });
}

bool lpt_set_touch(std::uint32_t bits) {
  return here_or_request(
      "lpt_set_touch",
      [&] {
        DebugPrint("lpt_set_touch: call TessalSetTouch(%08X)\n", bits);
        return TessalSetTouch(bits);
      },
      [&] { DebugPrint("lpt_set_touch: called(dwTouchBits = %08X)\n", bits); }, &Requests::set_touch,
      &Requests::set_touch_ok, [&](Requests& r) { r.set_touch_arg = bits; });
}

bool lpt_get_touch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                   std::int32_t* b, std::int32_t* c) {
  if (lpt_on_drive_thread()) {
    DebugPrint("lpt_get_touch: call TessalGetTouch()\n");
    return TessalGetTouch(trigger, x, y, z, a, b, c);
  }
  DebugPrint("lpt_get_touch: called()\n");
  if (refuse_without_thread("lpt_get_touch")) return false;
  if (!raise_request(&Requests::get_touch, &Requests::get_touch_ok, [](Requests&) {})) return false;
  g_lpt.sem.acquire();
  const Requests r = g_lpt.req;
  g_lpt.sem.release();
  if (trigger) *trigger = r.touch_trigger;
  std::int32_t* out[6] = {x, y, z, a, b, c};
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = r.touch_pos[i];
  DebugPrint("lpt_get_touch: result(dwTrig = %08X, x = %d, y = %d, z = %d, a = %d, b = %d, c = %d)\n",
             r.touch_trigger, r.touch_pos[0], r.touch_pos[1], r.touch_pos[2], r.touch_pos[3], r.touch_pos[4],
             r.touch_pos[5]);
  return true;
}

bool lpt_get_raw(std::uint32_t* bits) {
  if (lpt_on_drive_thread()) {
    DebugPrint("lpt_get_raw: refused on the drive thread\n");
    return false;
  }
  DebugPrint("lpt_get_raw: called(%d)\n", tick());
  if (refuse_without_thread("lpt_get_raw")) return false;
  g_lpt.sem.acquire();
  if (g_lpt.req.raw) {
    DebugPrint("lpt_get_raw: double called!!\n");
  } else {
    g_lpt.req.raw = true;
  }
  g_lpt.sem.release();
  if (!lpt_wait(&Requests::raw)) return false;
  g_lpt.sem.acquire();
  const bool ok = g_lpt.req.raw_ok;
  const std::uint32_t raw = g_lpt.req.raw_bits;
  g_lpt.sem.release();
  if (!ok) return false;
  if (bits) *bits = raw;
  DebugPrint("lpt_get_raw: result(dwBits = %08X,%d)\n", raw, tick());
  return true;
}

bool lpt_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* buffer_size, std::uint32_t* buffer_free) {
  if (lpt_on_drive_thread()) {
    DebugPrint("lpt_get_stream_info: refused on the drive thread\n");
    return false;
  }
  if (refuse_without_thread("lpt_get_stream_info")) return false;
  if (!raise_request(&Requests::stream_info, nullptr, [](Requests&) {})) return false;
  g_lpt.sem.acquire();
  if (rate_hz) *rate_hz = g_lpt.req.info_rate;
  if (buffer_size) *buffer_size = g_lpt.req.info_size;
  if (buffer_free) *buffer_free = g_lpt.req.info_free;
  g_lpt.sem.release();
  return true;
}

bool lpt_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  return TessalGetPosition(x, y, z, a, nullptr, nullptr);
}

bool lpt_set_position(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
  return TessalSetPosition(x, y, z, a, 0, 0);
}

bool lpt_get_last_dir(int axis, std::int32_t* direction) {
  if (axis < 0) {
    DebugPrint("lpt_get_last_dir: axis %d\n", axis);
    return false;
  }
  return TessalGetLastDir(static_cast<std::uint32_t>(axis), direction);
}

bool lpt_set_fast_timing(bool fast) {
  g_lpt.fast_timing.store(fast);
  return true;
}

bool lpt_is_running() { return g_lpt.running.load(); }

bool lpt_suspend() {
  std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
  if (!g_lpt.suspend_req.load() && g_lpt.running.load()) {
    DebugPrint("suspend request\n");
    g_lpt.suspend_req.store(true);
  }
  return true;
}

bool lpt_resume() {
  DebugPrint("resume\n");
  {
    std::lock_guard<std::mutex> lk(g_lpt.run_mutex);
    g_lpt.suspend_req.store(false);
    g_lpt.running.store(true);
  }
  g_lpt.wake.set();
  return true;
}

int lpt_write_words(const void* buffer, std::uint32_t bytes) { return TessalWriteAll(buffer, bytes, &g_lpt.stop); }

const BackendTable& lpt_backend_table() {
  static const BackendTable table = [] {
    BackendTable t{};
    t.BackendOpen = lpt_open;
    t.BackendClose = lpt_close;
    t.BackendStart = lpt_init;
    t.BackendStop = lpt_term;
    t.BackendOutput = lpt_output;
    t.BackendSuspend = lpt_suspend;
    t.BackendResume = lpt_resume;
    t.BackendSetEmergency = lpt_setemg;
    t.BackendClearEmergency = lpt_clremg;
    t.BackendGetPosition = lpt_get_position;
    t.BackendSetPosition = lpt_set_position;
    t.BackendIsRunning = lpt_is_running;
    t.BackendSetFastTiming = lpt_set_fast_timing;
    t.BackendSetAlarmMask = lpt_alarmmask;
    t.BackendSetInputInvert = lpt_alarminvert;
    t.BackendSetLimitInvert = lpt_limitinvert;
    t.BackendSpindle = lpt_spindle;
    t.BackendSetTouch = lpt_set_touch;
    t.BackendGetTouch = lpt_get_touch;
    t.BackendGetRawInputs = lpt_get_raw;
    t.BackendGetStreamInfo = lpt_get_stream_info;
    t.BackendGetLastDirection = lpt_get_last_dir;
    return t;
  }();
  return table;
}
