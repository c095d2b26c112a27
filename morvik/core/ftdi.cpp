// ftdi - the USB back end's drive thread, its request handshake, and the
// slots that start, stop and pace the stream.
//
// The drive thread runs one of three loops: the open loop while no
// controller is open, the idle loop while no hardware run is wanted, the
// run loop during one. Each pass of the run loop asks the controller for its
// status and sends as many words as it reports free, so a pass is paced by
// the time one status query takes over USB and the thread never sleeps
// while running. The words it sends can never be more than the controller
// said it has room for: the free count is clamped to the buffer size it
// reported at start.
//
// A controller that goes away (a status or a write that fails) is closed at
// once; every request still requested or sent is aborted, so its caller
// fails instead of reading a reply that never came; the run ends, and the
// motion core gets one word with the emergency alarm so that the motion it
// was running stops instead of waiting for words that no one plays.
//
// During a run the motion core asks for positions and step directions with
// its motion lock held, while this thread waits for that lock in the pulse
// generator; a request would then wait for a thread that waits for it. So
// during a run other threads get the positions of the last status reply and
// the directions of the last steps streamed, which this thread keeps.
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "morvik/core/axisconfig.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/ftdi_internal.h"
#include "platform/threads/clock.h"

namespace {

constexpr std::uint32_t kEmergency = 0x40000000u;
constexpr std::uint32_t kStepBits = 0x55u;  // step lines of X, Y, Z, A in a pulse word
constexpr int kLockTries = 200;
constexpr int kWaitTries = 100;
constexpr std::uint32_t kStepMs = 10;
constexpr std::uint32_t kLoopMs = 100;
constexpr std::uint32_t kIdleWordWaitMs = 20;
constexpr std::uint32_t kDrivenWaitMs = 100;
constexpr std::uint64_t kPublishMs = 100;
constexpr std::uint32_t kStreamInfoSize = 32768;
const char kStars[] = "**********************************************\n";

alignas(64) std::uint8_t g_stream[FTDI_MAX_WORDS * 2];

FtdiState g;

void sleep_ms(std::uint32_t ms) { plat::the_clock().sleep_ms(ms); }

std::uint32_t next_word(std::uint32_t inputs, std::uint32_t alarm) {
  FtdiWordSource source = g.word_source.load();
  inputs = ctrl_pulse_inputs(inputs, g.latched);
  return source ? source(inputs, alarm) : NextPulseWord(inputs, alarm);
}

int priority_number(plat::ThreadPriority p) { return p == plat::ThreadPriority::Highest ? 2 : 0; }

void set_priority(const char* who, plat::ThreadPriority& current, plat::ThreadPriority want) {
  if (want == current) return;
  DebugPrint("%s: change priority %d->%d\n", who, priority_number(current), priority_number(want));
  plat::set_current_thread_priority(want);
  current = want;
}

void publish(bool streaming, std::uint32_t size, std::uint32_t free_words, std::uint32_t inputs,
             std::uint32_t latched, const std::int32_t pos[4]) {
  SetStatusStream(streaming ? 1 : 0, size, free_words);
  SetStatusInputs(inputs, latched);
  SetStatusPosition(count_to_um(0, pos[0]), count_to_um(1, pos[1]), count_to_um(2, pos[2]), count_to_um(3, pos[3]));
  SetStatusSpindle(SPINDLE_WORD_NONE,
                   g.spindle_on.load() ? static_cast<std::uint32_t>(g.spindle_rpm.load()) : SPINDLE_WORD_NONE);
  SetStatusInterrupt(0, 0);
  PublishEngineStatus();
}

// Answers pending start and stop requests with failure; true when a stop
// was among them.
bool refuse_start_and_stop() {
  g.sem.acquire();
  if (g.start_req) {
    g.start_req = false;
    g.start_result = false;
  }
  const bool stop = g.stop_req;
  if (stop) {
    g.stop_req = false;
    g.stop_result = false;
  }
  g.sem.release();
  return stop;
}

// No run and no suspend asked of one; running and suspend_req change
// together under the run lock, as suspend and resume change them.
void clear_run_state() {
  {
    std::lock_guard<std::mutex> lk(g.run_mutex);
    g.running.store(false);
    g.suspend_req.store(false);
  }
  g.streaming.store(false);
}

void open_loop() {
  NotifyEngineEnable(false);
  const HardwareConfig cfg = ftdi_active_config();
  DebugPrint("ftdi_open_loop: interrupt freq = %d\n", static_cast<int>(cfg.INTRFREQ));
  ctrl_set_clockbase(cfg.INTRFREQ * 1000);
  ftdi_abort_requests();
  g.sem.acquire();
  g.req[nReqGetPos].locked = false;
  g.sem.release();
  ftdi_framer_reset(g.framer);
  DebugPrint("ftdi_open_loop: wait for \"ftdi open event\"\n");
  for (;;) {
    if (g.exit.load()) return;
    if (refuse_start_and_stop()) return;  // nothing is open: the next pass comes back here
    if (ftdi_open_device()) break;
    sleep_ms(kLoopMs);
  }
  std::uint32_t version = 0;
  if (ftdi_version(&version) && version < 0x10000) {
    // The controller runs from what it stored; the engine's clock base must
    // be its tick rate, so it gets the active record on every open.
    if (!ftdi_setup()) DebugPrint("ftdi_open_loop: setup error\n");
    NotifyEngineEnable(true);
    DebugPrint("ftdi_open_loop: open complete\n");
    return;
  }
  DebugPrint("ftdi_open_loop: version refused(%08x)\n", version);
  NotifyEngineError(ENGINE_ERROR_BACKEND);
  while (!g.exit.load() && ftdi_device_open()) {
    refuse_start_and_stop();
    sleep_ms(kLoopMs);
    ftdi_polling();
  }
  ftdi_close_device();
}

void fail_start(const char* line) {
  DebugPrint("%s", line);
  ftdi_close_device();
  NotifyEngineError(ENGINE_ERROR_BACKEND);
  g.device_driven.store(false);
  g.sem.acquire();
  g.start_req = false;
  g.start_result = false;
  g.sem.release();
}

void idle_loop() {
  DebugPrint("ftdi_idel_loop: wait for \"start request\"\n");
  for (;;) {
    if (g.exit.load() || !ftdi_device_open()) return;
    g.sem.acquire();
    const bool start = g.start_req;
    if (g.stop_req) {
      g.stop_req = false;
      g.stop_result = false;
    }
    g.sem.release();
    if (start) break;
    sleep_ms(kLoopMs);
    ftdi_send_requests();
    std::uint32_t free_words = 0, inputs = 0, latched = 0, alarm = 0;
    std::int32_t pos[4] = {};
    if (ftdi_get_status(&free_words, &inputs, &latched, &alarm, pos))
      publish(false, free_words, free_words, inputs, latched, pos);
    ftdi_poll_keys();
  }
  DebugPrint("ftdi_idel_loop: start request received\n");
  g.sem.acquire();
  const std::uint32_t mode = g.start_mode;
  g.sem.release();
  g.controller_mode.store(mode);
  // Set at every start: a flag left over from a probing run would keep the
  // next run from streaming.
  g.device_driven.store(mode == 1);
  if (mode == 1) {
    DebugPrint("ftdi_idel_loop: ControllerMode == DRV_MODE_REMOTE\n");
    std::uint32_t check = 0;
    if (!ftdi_remotecheck(&check)) DebugPrint("ftdi_idle_loop: remotecheck error\n");
    else if (check != 0 && !ftdi_remotestart()) DebugPrint("ftdi_idle_loop: remotestart error\n");
  } else {
    DebugPrint("ftdi_idel_loop: ControllerMode != DRV_MODE_REMOTE\n");
    if (!ftdi_remotestop_wait()) return fail_start("ftdi_idle_loop: ftdi_remotestop_wait error\n");
    if (!ftdi_stop_stream()) return fail_start("ftdi_idle_loop: ftdi_stop_stream error\n");
    ftdi_inputinvert(0);
    ftdi_limitinvert(false);
    ftdi_pwmduty(0);
    ftdi_outport(63, 0);
    if (!ftdi_start_stream()) return fail_start("ftdi_idle_loop: ftdi_start_stream error\n");
  }
  std::uint32_t words = 0;
  if (!ftdi_get_alloc(&words) || words == 0) return fail_start("ftdi_idle_loop: ftdi_get_alloc error\n");
  std::int32_t pos[4] = {};
  if (ftdi_get_position(&pos[0], &pos[1], &pos[2], &pos[3]))
    for (int n = 0; n < 4; ++n) g.run_pos[n].store(pos[n]);
  for (int n = 0; n < 4; ++n) {
    std::int32_t d = 0;
    g.run_dir[n].store(ftdi_get_last_dir(n, &d) ? d : 0);
  }
  g.buffer_words.store(std::min(words, FTDI_MAX_WORDS));
  // A run starts suspended. Cleared before the start is answered: the
  // caller may resume as soon as it has the answer, before the run loop.
  clear_run_state();
  g.sem.acquire();
  const bool wanted = g.start_req;
  if (wanted) {
    g.fast_timing.store(false);
    g.run_mode.store(true);
    g.start_req = false;
    g.start_result = true;
  }
  g.sem.release();
  if (!wanted) {
    // The caller gave up meanwhile: nobody owns a run, so none starts.
    DebugPrint("ftdi_idel_loop: start request withdrawn\n");
    g.device_driven.store(false);
    if (mode == 0) ftdi_stop_stream();
    return;
  }
  NotifyEngineOnline(true);
}

void end_run_lost() {
  DebugPrint("ftdi_run_loop: device lost\n");
  // The words already built will never play; the motion core must see the
  // stop, or it waits for a motion that no one moves.
  next_word(kEmergency, kEmergency);
  clear_run_state();
  g.device_driven.store(false);
  const std::int32_t pos[4] = {};
  publish(false, 0, 0, kEmergency, kEmergency, pos);
  g.run_mode.store(false);
  NotifyEngineOnline(false);
}

void run_loop() {
  DebugPrint("ftdi_run_loop: run loop start\n");
  plat::ThreadPriority priority = plat::ThreadPriority::Normal;
  set_priority("ftdi_run_loop", priority,
               g.device_driven.load() ? plat::ThreadPriority::Normal : plat::ThreadPriority::Highest);
  const std::uint32_t size = g.buffer_words.load();
  std::uint64_t last_publish = 0;
  bool first = true;
  while (g.run_mode.load()) {
    if (g.exit.load()) return;
    g.sem.acquire();
    if (g.start_req) {
      g.start_req = false;
      g.start_result = false;
    }
    if (g.stop_req) {
      g.stop_req = false;
      g.stop_result = true;
      g.run_mode.store(false);
    }
    g.sem.release();
    if (!g.run_mode.load()) break;

    std::uint32_t free_words = 0, inputs = kEmergency, latched = kEmergency, alarm = kEmergency;
    std::int32_t pos[4] = {};
    bool ok = false;
    if (ftdi_device_open()) {
      ftdi_poll_keys();
      ftdi_send_requests();
      ok = ftdi_get_status(&free_words, &inputs, &latched, &alarm, pos);
    }
    if (!ftdi_device_open()) {
      end_run_lost();
      break;
    }
    if (!ok) {
      free_words = 0;
      inputs = latched = alarm = kEmergency;
      std::fill(pos, pos + 4, 0);
    } else {
      for (int n = 0; n < 4; ++n) g.run_pos[n].store(pos[n]);
      g.latched = latched;
    }
    free_words = std::min(free_words, size);
    std::uint32_t used = size - free_words;
    const std::uint64_t now = plat::the_clock().tick_ms();
    if (first || now - last_publish >= kPublishMs) {
      publish(g.streaming.load(), size, free_words, inputs, latched, pos);
      last_publish = now;
      first = false;
    }
    if (g.device_driven.load()) {
      set_priority("ftdi_run_loop", priority, plat::ThreadPriority::Normal);
      g.wake.wait(kDrivenWaitMs);
      continue;
    }
    if (alarm != 0 && used != 0) {
      ftdi_clear_stream();
      used = 0;
      free_words = size;
    }
    // The controller's buffer has run empty after a suspend: its counts are
    // the steps the machine made. The motion core takes them before the run
    // is seen to end, so no caller who waits for that end plans from a count
    // the machine never reached.
    if (ok && used == 0 && g.suspend_req.load()) ctrl_stream_drained(pos);
    {
      std::lock_guard<std::mutex> lk(g.run_mutex);
      if (g.suspend_req.load()) {
        g.streaming.store(false);
        if (used == 0) {
          g.suspend_req.store(false);
          g.running.store(false);
          DebugPrint("ftdi_run_loop: suspended\n");
        }
      }
    }
    const bool running = g.running.load();
    set_priority("ftdi_run_loop", priority,
                 running ? plat::ThreadPriority::Highest : plat::ThreadPriority::Normal);
    if (!running) {
      g.streaming.store(false);
      if (free_words == 0) {
        g.wake.wait(kIdleWordWaitMs);
        continue;
      }
      const std::uint32_t w = next_word(inputs, alarm);
      ftdi_pack_word(w, g_stream);
      if (alarm == 0 && ftdi_write(g_stream, 2) != 0) ftdi_close_device();
      if (alarm != 0 || !(w & kStepBits) || !ftdi_device_open()) {
        g.wake.wait(kIdleWordWaitMs);
        continue;
      }
      // A move started between this pass's look at the running flag and its
      // word, and stepped in it; its starter resumes the run in a moment. The
      // controller must not run dry behind that word: it would drop the step
      // line, and the next word would raise it again, a step the generator
      // never counted. So the run goes on from here, in this pass.
      {
        std::lock_guard<std::mutex> lk(g.run_mutex);
        g.running.store(true);
      }
      --free_words;
    }
    g.streaming.store(true);
    const std::uint32_t words = std::min(free_words, FTDI_MAX_WORDS);
    if (words == 0) continue;
    if (ftdi_stream_words(words, inputs, alarm) != 0) ftdi_close_device();
  }
  if (g.controller_mode.load() == 0 && ftdi_device_open()) {
    std::uint32_t check = 0;
    if (!ftdi_remotecheck(&check)) DebugPrint("ftdi_run_loop: remotecheck error\n");
    else if (check != 0 && !ftdi_remotestart()) DebugPrint("ftdi_run_loop: remotestart error\n");
  }
  if (ftdi_device_open()) NotifyEngineOnline(false);
  set_priority("ftdi_run_loop", priority, plat::ThreadPriority::Normal);
}

void drive_thread() {
  g.drive_id.store(std::this_thread::get_id());
  DebugPrint("begin ftdi drive thread\n");
  g.started.set();
  while (!g.exit.load()) {
    if (!ftdi_device_open()) open_loop();
    else if (g.run_mode.load()) run_loop();
    else idle_loop();
  }
  ftdi_close_device();
  g.run_mode.store(false);
  g.streaming.store(false);
  DebugPrint("exit ftdi drive thread\n");
}

// Polls a start or stop request until the drive thread answered it.
int await_answer(bool FtdiState::*flag, bool FtdiState::*result, std::uint32_t wait_ms, const char* timeout_line) {
  const std::uint32_t polls = std::max<std::uint32_t>(wait_ms / kLoopMs, 1);
  for (std::uint32_t i = 0; i < polls; ++i) {
    sleep_ms(kLoopMs);
    g.sem.acquire();
    if (!(g.*flag)) {
      const bool r = g.*result;
      g.sem.release();
      return r ? 0 : -1;
    }
    g.sem.release();
  }
  if (timeout_line) DebugPrint("%s", timeout_line);
  g.sem.acquire();
  g.*flag = false;
  g.sem.release();
  return -1;
}

}  // namespace

FtdiState::~FtdiState() {
  exit.store(true);
  wake.set();
  if (thread && thread->started()) thread->wait();
}

FtdiState& ftdi_state() { return g; }

HardwareConfig ftdi_active_config() { return GetFtdiConfig(); }

// ---- handshake ---------------------------------------------------------------------

void ftdi_dispatch_reply(const std::uint8_t* frame, int length) {
  const std::uint8_t code = frame[0];
  int kind = -1;
  for (int k = 1; k < FTDI_REQUEST_COUNT && kind < 0; ++k)
    if (ftdi_request_code(k) == code) kind = k;
  if (kind < 0) return;
  g.sem.acquire();
  FtdiRequestSlot& r = g.req[kind];
  if (r.flag == FTDI_SENT) {
    std::uint32_t values[10] = {};
    ftdi_decode_reply(frame, length, values);
    std::memcpy(r.results, values, sizeof values);
    r.flag = FTDI_IDLE;
  }
  g.sem.release();
}

void ftdi_abort_requests() {
  g.sem.acquire();
  for (FtdiRequestSlot& r : g.req)
    if (r.flag == FTDI_REQUESTED || r.flag == FTDI_SENT) r.flag = FTDI_ABORTED;
  g.sem.release();
}

void ftdi_send_requests() {
  bool failed = false;
  g.sem.acquire();
  for (int k = 0; k < FTDI_REQUEST_COUNT && !failed; ++k) {
    FtdiRequestSlot& r = g.req[k];
    if (r.flag != FTDI_REQUESTED) continue;
    if (k == nReqStreamInfo) {
      r.results[0] = 0;
      r.results[1] = kStreamInfoSize;
      r.results[2] = 0;
      r.flag = FTDI_IDLE;
      continue;
    }
    if (ftdi_write(r.frame.bytes, static_cast<std::uint32_t>(r.frame.length)) != 0) failed = true;
    else r.flag = FTDI_SENT;
  }
  g.sem.release();
  if (failed) ftdi_close_device();
}

bool ftdi_lock_func(int kind) {
  for (int i = 0; i < kLockTries; ++i) {
    g.sem.acquire();
    if (!g.req[kind].locked) {
      g.req[kind].locked = true;
      g.sem.release();
      return true;
    }
    g.sem.release();
    if (ftdi_on_drive_thread()) {
      // The holder waits for this thread to send and receive for it.
      ftdi_send_requests();
      for (int j = 0; j < 10; ++j) ftdi_polling();
    }
    sleep_ms(kStepMs);
  }
  DebugPrint("%s", kStars);
  DebugPrint("ftdi_lock_func: timeout(%s)\n", ftdi_lock_name(kind));
  DebugPrint("%s", kStars);
  return false;
}

void ftdi_unlock_func(int kind) {
  g.sem.acquire();
  g.req[kind].locked = false;
  g.sem.release();
}

// The flag's state, an aborted one taken back to idle.
static int take_flag(int kind) {
  g.sem.acquire();
  const int f = g.req[kind].flag;
  if (f == FTDI_ABORTED) g.req[kind].flag = FTDI_IDLE;
  g.sem.release();
  return f;
}

static void give_up(int kind, const char* who) {
  DebugPrint("%s", kStars);
  DebugPrint("%s: not response(%s)\n", who, ftdi_request_name(kind));
  DebugPrint("%s", kStars);
  g.sem.acquire();
  g.req[kind].flag = FTDI_IDLE;
  g.sem.release();
}

bool ftdi_wait(int kind) {
  g.wake.set();
  std::this_thread::yield();
  for (int i = 0; i < kWaitTries; ++i) {
    const int f = take_flag(kind);
    if (f == FTDI_IDLE) return true;
    if (f == FTDI_ABORTED) {
      DebugPrint("ftdi_wait: aborted(%s)\n", ftdi_request_name(kind));
      return false;
    }
    sleep_ms(kStepMs);
  }
  give_up(kind, "ftdi_wait");
  return false;
}

bool ftdi_wait_with_poll(int kind) {
  g.wake.set();
  std::this_thread::yield();
  for (int i = 0; i < kWaitTries; ++i) {
    for (int j = 0; j < 10; ++j) ftdi_polling();
    const int f = take_flag(kind);
    if (f == FTDI_IDLE) return true;
    if (f == FTDI_ABORTED) {
      DebugPrint("ftdi_wait_with_poll: aborted(%s)\n", ftdi_request_name(kind));
      return false;
    }
    sleep_ms(kStepMs);
  }
  give_up(kind, "ftdi_wait_with_poll");
  return false;
}

bool ftdi_request(int kind, const FtdiFrame& frame, std::uint32_t results[10], bool named_lock) {
  if (kind < 0 || kind >= FTDI_REQUEST_COUNT) return false;
  if (!ftdi_device_open()) return false;
  if (named_lock && !ftdi_lock_func(kind)) return false;
  bool ok;
  if (!ftdi_on_drive_thread()) {
    g.sem.acquire();
    g.req[kind].frame = frame;
    g.req[kind].flag = FTDI_REQUESTED;
    g.sem.release();
    ok = ftdi_wait(kind);
  } else {
    g.sem.acquire();
    const bool wrote = ftdi_write(frame.bytes, static_cast<std::uint32_t>(frame.length)) == 0;
    g.req[kind].flag = wrote ? FTDI_SENT : FTDI_IDLE;
    g.sem.release();
    if (!wrote) ftdi_close_device();
    ok = wrote && ftdi_wait_with_poll(kind);
  }
  if (ok && results) {
    g.sem.acquire();
    std::memcpy(results, g.req[kind].results, sizeof g.req[kind].results);
    g.sem.release();
  }
  if (named_lock) ftdi_unlock_func(kind);
  return ok;
}

// ---- slots 0-3, 5, 6, 11, 12 --------------------------------------------------------

int ftdi_open_backend(std::uint32_t) {
  if (g.thread) {
    DebugPrint("ftdi_open_backend: already open\n");
    return -1;
  }
  if (!ftdi_load_library()) {
    NotifyEngineError(ENGINE_ERROR_BACKEND);
    return -1;
  }
  g.run_mode.store(false);
  g.handle.store(nullptr);
  g.key_bits.store(0);
  g.device_driven.store(false);
  g.sem.acquire();
  for (FtdiRequestSlot& r : g.req) r = FtdiRequestSlot{};
  g.start_req = g.stop_req = false;
  g.sem.release();
  g.wake.reset();
  g.started.reset();
  g.exit.store(false);
  SetFtdiDriveThreadAlive(true);
  g.alive.store(true);
  bool running = false;
  try {
    g.thread = std::make_unique<plat::Thread>(drive_thread);
    running = g.thread->start() && g.started.wait(5000);
  } catch (const std::system_error& e) {
    DebugPrint("ftdi_open_backend: can not create thread(%s)\n", e.what());
  } catch (const std::bad_alloc&) {
    DebugPrint("ftdi_open_backend: can not create thread(no memory)\n");
  }
  if (!running) {
    ftdi_close_backend();
    NotifyEngineError(ENGINE_ERROR_BACKEND);
    return -1;
  }
  return 0;
}

void ftdi_close_backend() {
  if (g.thread) {
    g.exit.store(true);
    g.wake.set();
    if (g.thread->started()) g.thread->wait();
    g.thread.reset();
    DebugPrint("ftdi drive thread close\n");
  }
  g.drive_id.store(std::this_thread::get_id());
  g.alive.store(false);
  SetFtdiDriveThreadAlive(false);
  DebugPrint("semaphore close\n");
  DebugPrint("event close\n");
  ftdi_free_library();
}

int ftdi_start(std::uint32_t mode) {
  if (!g.alive.load()) {
    DebugPrint("ftdi_start: drive thread not running\n");
    return -1;
  }
  g.sem.acquire();
  g.start_mode = mode;
  g.start_result = false;
  g.start_req = true;
  g.sem.release();
  g.wake.set();
  return await_answer(&FtdiState::start_req, &FtdiState::start_result, g.start_wait_ms.load(),
                      "ftdi_start: timeout\n");
}

int ftdi_stop() {
  if (!g.alive.load()) return -1;
  g.sem.acquire();
  g.stop_result = false;
  g.stop_req = true;
  g.sem.release();
  g.wake.set();
  return await_answer(&FtdiState::stop_req, &FtdiState::stop_result, g.stop_wait_ms.load(), nullptr);
}

bool ftdi_suspend() {
  std::lock_guard<std::mutex> lk(g.run_mutex);
  if (!g.suspend_req.load() && g.running.load()) {
    DebugPrint("suspend request\n");
    g.suspend_req.store(true);
  }
  return true;
}

bool ftdi_resume() {
  DebugPrint("resume\n");
  {
    std::lock_guard<std::mutex> lk(g.run_mutex);
    g.suspend_req.store(false);
    g.running.store(true);
  }
  g.wake.set();
  return true;
}

bool ftdi_is_running() { return g.running.load(); }

bool ftdi_set_fast_timing(bool fast) {
  g.fast_timing.store(fast);
  return true;
}

// ---- seams -------------------------------------------------------------------------------

void ftdi_set_word_source(FtdiWordSource source) { g.word_source.store(source); }
bool ftdi_on_drive_thread() { return g.drive_id.load() == std::this_thread::get_id(); }
bool ftdi_drive_thread_exists() { return g.alive.load(); }
void ftdi_wake_drive_thread() { g.wake.set(); }
bool ftdi_is_streaming() { return g.streaming.load(); }
bool ftdi_run_mode() { return g.run_mode.load(); }
bool ftdi_device_driven() { return g.device_driven.load(); }
std::uint32_t ftdi_buffer_words() { return g.buffer_words.load(); }
void ftdi_set_start_wait(std::uint32_t ms) { g.start_wait_ms.store(ms); }

// Measured: about 3 ns per word with a trivial word source and a
// device that takes every byte at once (bench_ftdi); the pulse generator's
// own cost comes on top (bench_motion).
int ftdi_stream_words(std::uint32_t n, std::uint32_t inputs, std::uint32_t alarm) {
  n = std::min(n, FTDI_MAX_WORDS);
  std::uint32_t built = 0;
  std::uint32_t stepped = 0, minus = 0;  // the last step of each axis and its direction
  while (built < n) {
    const std::uint32_t w = next_word(inputs, alarm);
    if (w & 0x15u) {
      stepped |= w & 0x15u;
      minus = (minus & ~(w & 0x15u)) | ((w >> 1) & w & 0x15u);
    }
    ftdi_pack_word(w, g_stream + 2 * built);
    ++built;
    if (g.suspend_req.load(std::memory_order_relaxed)) {
      g.streaming.store(false);
      break;
    }
  }
  for (int a = 0; a < 3; ++a)
    if (stepped & (1u << (2 * a))) g.run_dir[a].store(minus & (1u << (2 * a)) ? -1 : 1);
  if (alarm != 0) return 0;  // built for the motion core to see the alarm; nothing goes out
  return ftdi_write(g_stream, built * 2);
}
