// ftdi_ops - the USB back end's operations: outputs, alarms, positions, the
// spindle, probing done by the controller, the pendant and its keys, and
// the transfer of the configuration into the controller.
//
// Each operation is one request of the handshake in ftdi.cpp with the
// command that its name says. Probing hands the motion to the controller:
// the device-driven flag keeps the run loop from streaming while the
// controller moves, and every way out of a probing move (a start that
// failed, an end that failed halfway) clears it again, so a later streamed
// move never waits for a controller that is not moving.
#include <cstring>

#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/ftdi_internal.h"
#include "morvik/core/lpt.h"
#include "platform/keys/keys.h"
#include "platform/threads/clock.h"

namespace {

// Turns each back-end call into a command frame, hands it to the drive thread through ftdi_request
// and copies the reply's words to the caller's optional output pointers. During a run, other
// threads get positions and step directions from the shared state in ftdi_state instead, so those
// reads cost no device traffic. A probing move begins in ftdi_touch and lasts until
// ftdi_touch_end, which resets the controller, brings the core's counts up to date and restarts
// the stream. Configuration changes run in a fixed order: quiet the controller, send the settings,
// have it store them, restart it.
constexpr std::uint32_t kSpindleEnableBit = 14;
// Bit 30 of the alarm words. ftdi_alarmmask ORs it into the caller's mask, so a mask of 0x3 goes
// out as 0x40000003.
constexpr std::uint32_t kEmergencyStop = 0x40000000u;
constexpr std::uint32_t kAllOutputs = 63;
constexpr std::uint32_t kRemoteWaitStepMs = 100;
// With the 100 ms step this allows about 1200 checks before ftdi_remotestop_wait gives up.
constexpr std::uint64_t kRemoteWaitMs = 120000;

// Sends a command whose payload is plain 32-bit values and waits for its reply. The list lives
// until the call returns, and ftdi_build returns its frame by value, so no pointer into the list
// outlives it.
bool value_request(int kind, std::uint8_t code, std::initializer_list<std::uint32_t> values,
                   std::uint32_t results[10] = nullptr) {
  // An empty list goes out as a null pointer with count 0, the same as ftdi_build's defaults for a
  // bare command.
  const std::uint32_t* v = values.size() ? values.begin() : nullptr;
  return ftdi_request(kind, ftdi_build(code, v, static_cast<int>(values.size())), results);
}

// A request another thread may already have raised: its reply serves both.
bool joined_request(int kind, const FtdiFrame& frame, std::uint32_t results[10], const char* double_line) {
  if (!ftdi_device_open()) return false;
  // Joining is for other threads. The drive thread is the one that sends a raised request, so
  // waiting here for a pending one would hold up its own sending; it goes straight to
  // ftdi_request.
  if (!ftdi_on_drive_thread()) {
    FtdiState& s = ftdi_state();
    s.sem.acquire();
    // The flag is copied under the semaphore and the semaphore released before the wait, because
    // the reply handler needs it to store the values and clear the flag.
    const int f = s.req[kind].flag;
    const bool pending = f == FTDI_REQUESTED || f == FTDI_SENT;
    s.sem.release();
    if (pending) {
      DebugPrint("%s", double_line);
      if (!ftdi_wait(kind)) return false;
      s.sem.acquire();
      // Copies the slot's full ten words, so results must be non-null with room for ten, although
      // ftdi_request itself accepts null.
      std::memcpy(results, s.req[kind].results, sizeof s.req[kind].results);
      s.sem.release();
      return true;
    }
  }
  return ftdi_request(kind, frame, results);
}

// Ties one bit of the pendant's key word to the key press sent for it. With bits 19 and 1 newly
// set (0x00080002), key 0x87 goes out twice: first with Ctrl, then without.
struct KeyMap {
  int bit;
  std::uint16_t vk;
  std::uint8_t modifiers;
};
// Keys that go down in the same poll are sent in table order, not bit order. Bits without an
// entry, such as 8 to 18, are logged by ftdi_poll_keys but send nothing.
const KeyMap kKeys[] = {
    {19, 0x87, keys::MOD_CTRL}, {20, 0x86, keys::MOD_CTRL}, {21, 0x85, keys::MOD_CTRL},
    {22, 0x84, keys::MOD_CTRL}, {23, 0x83, keys::MOD_CTRL}, {1, 0x87, 0}, {0, 0x86, 0}, {3, 0x85, 0},
    {2, 0x84, 0}, {5, 0x83, 0}, {4, 0x82, 0}, {7, 0x81, 0}, {6, 0x80, 0},
};

// Quiets the controller before its configuration changes: pendant mode off,
// stream stopped.
bool quiet_controller() { return ftdi_remotestop_wait() && ftdi_stop_stream(); }
// Both commands go out even when the first fails, so a failed stream start does not also leave the
// pendant off. Joining the two calls with && would lose that.
bool restart_controller() {
  const bool stream = ftdi_start_stream();
  const bool pendant = ftdi_remotestart();
  return stream && pendant;
}

}  // namespace

bool ftdi_outport(std::uint32_t output, std::uint32_t value) {
  DebugPrint("ftdi_outport: called(%d,%d)\n", static_cast<int>(output), static_cast<int>(value));
  return ftdi_request(nReqOutPort, ftdi_build_outport(output, value));
}

bool ftdi_setemg() {
  DebugPrint("ftdi_setemg: called\n");
  return value_request(nReqSetEmg, 0xCE, {});
}

// A 0 bit in the mask clears a latch and a 1 bit keeps it, as the local copy shows: latched
// 0x40000001 with mask 0xBFFFFFFF leaves 0x00000001.
bool ftdi_clremg(std::uint32_t mask) {
  const bool drive = ftdi_on_drive_thread();
  DebugPrint(drive ? "ftdi_clremg: called(dwMask = %08X)\n" : "ftdi_clremg(other): called(dwMask = %08X)\n", mask);
  DebugPrint("ftdi_send_clremg: called(dwMask = %08X)\n", mask);
  // The local latch copy changes after the controller has answered, so a failed request leaves it
  // as it was. Other threads must not touch that copy: it is a plain word owned by the drive
  // thread.
  if (!value_request(nReqClrEmg, 0xCD, {mask})) return false;
  // The words still to be built in this pass must not see the old latch.
  if (drive) ftdi_state().latched &= mask;
  DebugPrint("ftdi_recv_clremg: called\n");
  DebugPrint(drive ? "ftdi_clremg: exit\n" : "ftdi_clremg(other): exit\n");
  return true;
}

bool ftdi_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
  std::uint32_t r[10] = {};
  // In run mode the answer is as old as the last status reply. This path bypasses ftdi_request, so
  // it checks for an open device itself; otherwise old counts would pass for a reading after the
  // device went away.
  if (ftdi_run_mode() && !ftdi_on_drive_thread()) {
    if (!ftdi_device_open()) return false;
    for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint32_t>(ftdi_state().run_pos[i].load());
  } else if (!value_request(nReqGetPos, 0xD0, {}, r)) {
    return false;
  }
  // Null pointers are skipped, so a caller can ask for a single axis. The words are read back as
  // signed counts: 0xFFFFFFFF becomes -1.
  std::int32_t* out[4] = {x, y, z, a};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = static_cast<std::int32_t>(r[i]);
  return true;
}

bool ftdi_setposition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
  DebugPrint("ftdi_setposition: called\n");
  // The command carries six values: the four axes and two zeros. Negative counts travel as their
  // 32-bit pattern, so -1 goes out as 0xFFFFFFFF.
  const std::uint32_t v[6] = {std::uint32_t(x), std::uint32_t(y), std::uint32_t(z), std::uint32_t(a), 0, 0};
  return ftdi_request(nReqSetPos, ftdi_build(0xD1, v, 6), nullptr, false);
}

// The emergency stop stays in the mask whatever the caller asks for, as on
// the parallel port: the motion core starts with a mask of 0, which would
// otherwise leave the controller deaf to the emergency-stop input.
bool ftdi_alarmmask(std::uint32_t mask) {
  DebugPrint("ftdi_alarmmask: called(dwMask = %08X)\n", mask);
  return value_request(nReqAlarmMask, 0xC9, {mask | kEmergencyStop});
}

bool ftdi_inputinvert(std::uint32_t mask) {
  DebugPrint("ftdi_inputinvert: called()\n");
  return value_request(nReqInputInvert, 0xC5, {mask});
}

bool ftdi_limitinvert(bool invert) {
  DebugPrint("ftdi_limitinvert: called(bInvert = %d)\n", invert ? 1 : 0);
  return ftdi_request(nReqLimitDirInvert, ftdi_build_limitinvert(invert));
}

// Records the wanted state, then sends the PWM duty if PWM is enabled, then switches the output.
// The duty goes first so that the output comes on with the new duty already set.
bool ftdi_spindle(bool enable, bool reverse, std::uint32_t rpm) {
  if (!ftdi_device_open()) return false;
  FtdiState& s = ftdi_state();
  s.spindle_on.store(enable);
  // Direction is kept as the sign: 1000 rpm in reverse is stored as -1000. Neither command sent
  // below carries it.
  s.spindle_rpm.store(reverse ? -static_cast<std::int32_t>(rpm) : static_cast<std::int32_t>(rpm));
  bool pwm_ok = true;
  const HardwareConfig cfg = ftdi_active_config();
  if (cfg.PWMENA) {
    const LptPwm pwm = lpt_spindle_pwm(cfg, rpm);
    DebugPrint("ftdi_spindle: %d[rpm] = %d[%%], pwm value = %d/%d\n", static_cast<int>(rpm),
               static_cast<int>(pwm.duty_pct), static_cast<int>(pwm.value), static_cast<int>(cfg.PWMDIV));
    if (!ftdi_pwmduty(pwm.value)) {
      DebugPrint("ftdi_spindle: set pwm duty error\n");
      pwm_ok = false;
    }
  }
  // The output command stands on the left of && so that it is sent even after a duty error; a
  // spindle stop must not be skipped because the duty failed. The result is still false in that
  // case.
  return ftdi_outport(kSpindleEnableBit, enable ? 1 : 0) && pwm_ok;
}

// Sends nothing: the bits wait in the shared state until the next ftdi_touch passes them to the
// controller. It therefore succeeds with no device open.
bool ftdi_set_touch(std::uint32_t bits) {
  ftdi_state().touch_bits.store(bits);
  return true;
}

bool ftdi_remote_get_touch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z,
                           std::int32_t* a, std::int32_t* b, std::int32_t* c) {
  DebugPrint("ftdi_remote_get_touch: called()\n");
  std::uint32_t r[10] = {};
  if (!value_request(nReqRemoteGetTouch, 0xE5, {}, r)) return false;
  if (trigger) *trigger = r[0];
  // Word 0 of the reply is the trigger and words 1 to 6 are the positions, hence the offset of one
  // below.
  std::int32_t* out[6] = {x, y, z, a, b, c};
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = static_cast<std::int32_t>(r[1 + i]);
  DebugPrint("ftdi_remote_get_touch: result(dwTrig = %08X, x = %d, y = %d, z = %d, a = %d, b = %d, c = %d)\n", r[0],
             int(r[1]), int(r[2]), int(r[3]), int(r[4]), int(r[5]), int(r[6]));
  return true;
}

bool ftdi_get_raw(std::uint32_t* bits) {
  DebugPrint("ftdi_get_raw: called\n");
  std::uint32_t r[10] = {};
  if (!joined_request(nReqGetRaw, ftdi_build(0xCF), r, "ftdi_get_raw: double called!!\n")) return false;
  if (bits) *bits = r[0];
  DebugPrint("ftdi_get_raw: result(dwBits = %08X)\n", r[0]);
  return true;
}

bool ftdi_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* size, std::uint32_t* free_words) {
  std::uint32_t r[10] = {};
  // The drive thread is the one that answers this kind, so it cannot wait on itself. Called there,
  // nothing is asked, the three values come back 0 and the result is true.
  if (!ftdi_on_drive_thread() && !ftdi_request(nReqStreamInfo, ftdi_build(0), r)) return false;
  if (rate_hz) *rate_hz = r[0];
  if (size) *size = r[1];
  if (free_words) *free_words = r[2];
  return true;
}

bool ftdi_remotemove(std::uint32_t word) {
  DebugPrint("ftdi_remotemove: %08x\n", word);
  return value_request(nReqRemoteMove, 0xDA, {word});
}

bool ftdi_remotestop() {
  DebugPrint("ftdi_remotestop: called\n");
  return value_request(nReqRemoteStop, 0xD8, {});
}

bool ftdi_remoteenable(std::uint32_t word) {
  DebugPrint("ftdi_remoteenable: %08x\n", word);
  return value_request(nReqRemoteEnable, 0xDB, {word});
}

// Reads the controller's state word. ftdi_remotestop_wait takes nonzero as stopped and 0 as still
// busy.
bool ftdi_remotecheck(std::uint32_t* value) {
  std::uint32_t r[10] = {};
  if (!value_request(nReqRemoteCheck, 0xD9, {}, r)) return false;
  if (value) *value = r[0];
  return true;
}

// Returns the key word of the last successful ftdi_poll_keys without asking the device; it is 0
// before the first one.
bool ftdi_remote_get_key(std::uint32_t* keys) {
  if (keys) *keys = ftdi_state().key_bits.load();
  return true;
}

bool ftdi_touch(int axis, int amount, bool slow, bool limit, std::int32_t distance_cnt) {
  std::uint32_t mask = 0;
  // The axis is checked before the flag is touched, so a refused call leaves device_driven as it
  // was.
  if (!ftdi_touch_mask(axis, amount, slow, &mask)) {
    DebugPrint("ftdi_touch: axis %d\n", axis);
    return false;
  }
  FtdiState& s = ftdi_state();
  // Set before the start command goes out, so the run loop has no gap in which it could stream
  // into a move that has just begun. After a successful start it stays set until ftdi_touch_end.
  s.device_driven.store(true);
  if (!ftdi_remotestarttouch(s.touch_bits.load(), mask, limit ? 1 : 0, static_cast<std::uint32_t>(distance_cnt))) {
    s.device_driven.store(false);
    return false;
  }
  return true;
}

bool ftdi_touch_end() {
  FtdiState& s = ftdi_state();
  // The controller's own motion must have stopped before the stream is stopped and anything is
  // reset. If either step fails, the resets, the position read and the stream start are all
  // skipped.
  bool ok = ftdi_remotestop_wait() && ftdi_stop_stream();
  if (ok) {
    // The results of these four resets are ignored: a failure here does not fail the end of the
    // probe or keep the stream from restarting.
    ftdi_inputinvert(0);
    ftdi_limitinvert(false);
    ftdi_pwmduty(0);
    ftdi_outport(kAllOutputs, 0);
    std::int32_t p[4] = {};
    // The controller moved the axes without the motion core's pulses, so its counts are read back
    // and given to the core. They are copied after a successful read only, since p would otherwise
    // set all four axes to 0.
    ok = ftdi_get_position(&p[0], &p[1], &p[2], &p[3]);
    if (ok)
      for (int i = 0; i < 4; ++i) ctrl_set_axis_count(i, p[i]);
    // The call comes before && ok so that the stream restarts even when the position read failed.
    ok = ftdi_start_stream() && ok;
  }
  s.device_driven.store(false);
  return ok;
}

bool ftdi_remote_led(std::uint32_t led, std::uint32_t state) {
  DebugPrint("ftdi_remote_led: called(%d,%d)\n", static_cast<int>(led), static_cast<int>(state));
  return ftdi_request(nReqRemoteLed, ftdi_build_led(led, state));
}

bool ftdi_remote_disp(std::uint32_t line, const char* text) {
  if (text) DebugPrint("ftdi_remote_disp: called(%d,\"%s\")\n", static_cast<int>(line), text);
  else DebugPrint("ftdi_remote_disp: called(%d,NULL)\n", static_cast<int>(line));
  // The mask keeps the line from turning negative, which would make ftdi_build_text choose the
  // item command instead: 0xFFFFFFFF becomes 127, not -1.
  return ftdi_request(nReqRemoteDisp, ftdi_build_text(static_cast<int>(line & 0x7F), text));
}

bool ftdi_remote_item(const char* text) {
  if (text) DebugPrint("ftdi_remote_item: called(\"%s\")\n", text);
  else DebugPrint("ftdi_remote_item: called(NULL)\n");
  // The line of -1 selects code 0xE9, the item text, rather than a display line.
  return ftdi_request(nReqRemoteItem, ftdi_build_text(-1, text));
}

bool ftdi_get_last_dir(int axis, std::int32_t* direction) {
  if (ftdi_run_mode() && !ftdi_on_drive_thread()) {
    // The axis indexes a four-element array on this path, so it is checked here. The value is -1,
    // 0 or +1 for the last streamed step.
    if (axis < 0 || axis > 3 || !ftdi_device_open()) return false;
    if (direction) *direction = ftdi_state().run_dir[axis].load();
    return true;
  }
  std::uint32_t r[10] = {};
  if (!joined_request(nReqGetLastDir, ftdi_build_lastdir(axis), r, "ftdi_get_last_dir: double called!!\n"))
    return false;
  if (direction) *direction = static_cast<std::int32_t>(r[0]);
  return true;
}

// ---- the back end's own requests ----------------------------------------------------

bool ftdi_remotestart() {
  DebugPrint("ftdi_remotestart: called\n");
  return value_request(nReqRemoteStart, 0xD6, {});
}

bool ftdi_start_stream() {
  DebugPrint("ftdi_start_stream: called\n");
  return value_request(nReqStart, 0xC1, {});
}

bool ftdi_stop_stream() {
  DebugPrint("ftdi_stop_stream: called()\n");
  return value_request(nReqStop, 0xC2, {});
}

bool ftdi_get_alloc(std::uint32_t* words) {
  DebugPrint("ftdi_get_alloc: called\n");
  std::uint32_t r[10] = {};
  if (!value_request(nReqGetAlloc, 0xE4, {}, r)) return false;
  DebugPrint("ftdi_get_alloc: result %d\n", static_cast<int>(r[0]));
  if (words) *words = r[0];
  return true;
}

bool ftdi_version(std::uint32_t* version) {
  DebugPrint("ftdi_version: called\n");
  std::uint32_t r[10] = {};
  if (!value_request(nReqVersion, 0xD4, {}, r)) return false;
  if (version) *version = r[0];
  return true;
}

// The reply fills eight words: free space, inputs, latched inputs, alarm, then four signed
// positions from word 4 on. Any output pointer may be null.
bool ftdi_get_status(std::uint32_t* free_words, std::uint32_t* inputs, std::uint32_t* latched, std::uint32_t* alarm,
                     std::int32_t pos[4]) {
  std::uint32_t r[10] = {};
  if (!value_request(nReqStatus, 0xC0, {}, r)) return false;
  if (free_words) *free_words = r[0];
  if (inputs) *inputs = r[1];
  if (latched) *latched = r[2];
  if (alarm) *alarm = r[3];
  if (pos)
    for (int i = 0; i < 4; ++i) pos[i] = static_cast<std::int32_t>(r[4 + i]);
  return true;
}

// The width counts against the period given to ftdi_pwmconf: 250 ticks with a period of 1000 is
// high for a quarter of the time.
bool ftdi_pwmduty(std::uint32_t high_ticks) {
  DebugPrint("ftdi_pwmduty: high width = %d\n", static_cast<int>(high_ticks));
  return value_request(nReqPwmDuty, 0xC6, {high_ticks});
}

bool ftdi_setfreq(std::uint32_t khz) {
  DebugPrint("ftdi_setfreq: %d[khz]\n", static_cast<int>(khz));
  return value_request(nReqSetFreq, 0xE2, {khz});
}

bool ftdi_pwmconf(std::uint32_t period, std::uint32_t bit) {
  DebugPrint("ftdi_pwmconf: called()\n");
  return value_request(nReqPwmConf, 0xC7, {period, bit});
}

bool ftdi_alarmconf(std::uint32_t mask, std::uint32_t word) {
  DebugPrint("ftdi_alarmconf: called()\n");
  return value_request(nReqAlarmConf, 0xC8, {mask, word});
}

bool ftdi_portconfall(const std::uint32_t inputs[32], const std::uint32_t outputs[32]) {
  DebugPrint("ftdi_portconfall: called\n");
  return ftdi_request(nReqPortConfAll, ftdi_build_portconfall(inputs, outputs));
}

bool ftdi_axisconf(int axis, const AxisAttribute& a) {
  DebugPrint("ftdi_axisconf: called\n");
  return ftdi_request(nReqAxisConf, ftdi_build_axisconf(axis, a));
}

// True means that the controller answered, not that it saved anything; its verdict is in stored,
// where 0 is an error.
bool ftdi_writeconfig(std::uint32_t* stored) {
  DebugPrint("ftdi_writeconfig: called\n");
  std::uint32_t r[10] = {};
  if (!value_request(nReqWriteConfig, 0xE3, {}, r)) return false;
  DebugPrint("ftdi_writeconfig: %s\n", r[0] ? "OK" : "ERROR");
  if (stored) *stored = r[0];
  return true;
}

bool ftdi_remotestarttouch(std::uint32_t touch_bits, std::uint32_t direction_mask, std::uint32_t limit,
                           std::uint32_t distance) {
  DebugPrint("ftdi_remotestarttouch: called(%08x,%08x,%08x,%d)\n", touch_bits, direction_mask, limit,
             static_cast<int>(distance));
  return value_request(nReqRemoteStartTouch, 0xD7, {touch_bits, direction_mask, limit, distance});
}

// Returns at once when the controller already reports stopped. Otherwise it sends one stop and
// polls until the state word turns nonzero. A timeout and a lost device both give false.
bool ftdi_remotestop_wait() {
  std::uint32_t dw = 0;
  if (!ftdi_remotecheck(&dw)) return false;
  if (dw != 0) return true;
  if (!ftdi_remotestop()) return false;
  plat::Clock& clock = plat::the_clock();
  const std::uint64_t start = clock.tick_ms();
  while (clock.tick_ms() - start < kRemoteWaitMs) {
    clock.sleep_ms(kRemoteWaitStepMs);
    if (!ftdi_remotecheck(&dw)) return false;
    if (dw != 0) return true;
    DebugPrint("ftdi_remotestop_wait: dw = %d\n", static_cast<int>(dw));
  }
  return false;
}

// Sends the active record to the controller. The frequency and the port map must succeed; the PWM
// and alarm settings are sent without checking their results.
bool ftdi_setup() {
  const HardwareConfig cfg = ftdi_active_config();
  DebugPrint("ftdi_setup: interrupt freq = %d\n", static_cast<int>(cfg.INTRFREQ));
  // The record holds kHz and the core takes Hz, so 100 becomes 100000 here while ftdi_setfreq
  // sends 100. Both must come from the same field, or the core would time its pulses for another
  // rate.
  ctrl_set_clockbase(cfg.INTRFREQ * 1000);
  if (!ftdi_setfreq(cfg.INTRFREQ)) return false;
  if (!ftdi_portconfall(cfg.SIGIN, cfg.SIGOUT)) return false;
  if (cfg.PWMENA) {
    DebugPrint("PWM conf div=%d, port=%d\n", static_cast<int>(cfg.PWMDIV), static_cast<int>(cfg.PWMPORT));
    ftdi_pwmconf(cfg.PWMDIV, cfg.PWMPORT);
  } else {
    DebugPrint("PWM conf disable\n");
    // Zeros are sent rather than nothing, so that PWM settings from an earlier record do not stay
    // in force.
    ftdi_pwmconf(0, 0);
  }
  ftdi_alarmconf(0x40000000u, 0);
  return true;
}

void ftdi_poll_keys() {
  std::uint32_t r[10] = {};
  // A failed poll leaves key_bits alone, so the next good reply is compared with the last known
  // keys and a held key is not sent again.
  if (!value_request(nReqRemoteGetKey, 0xE6, {}, r)) return;
  FtdiState& s = ftdi_state();
  const std::uint32_t keys = r[0];
  // Keeps the keys that are down now and were not before: old 0x3 and new 0x6 differ in 0x5, of
  // which 0x4 is newly pressed. A held key thus sends one press, and a release sends none.
  const std::uint32_t pressed = (s.key_bits.load() ^ keys) & keys;
  // Stored before the early return so that releases are recorded too; otherwise the next press of
  // the same key would not count as new.
  s.key_bits.store(keys);
  if (!pressed) return;
  DebugPrint("key=%08x\n", pressed);
  for (const KeyMap& k : kKeys)
    if (pressed & (1u << k.bit)) ftdi_send_key(k.vk, k.modifiers);
}

bool ftdi_send_key(std::uint16_t key, std::uint8_t modifiers) { return keys::send_press(key, modifiers); }

int FtdiConfigApplyToDevice(const HardwareConfig& record) {
  if (ReadDriverKey() != 1) return 1;
  // Refused during a run, because the steps below stop the stream.
  if (!ftdi_device_open() || ftdi_run_mode()) return 0;
  if (!quiet_controller()) return 0;
  // Must come before ftdi_setup, which takes no record and reads the active one.
  FtdiConfigSetActive(record);
  if (!ftdi_setup()) return 0;
  std::uint32_t stored = 0;
  if (!ftdi_writeconfig(&stored)) return 0;
  if (!restart_controller()) return 0;
  // The controller's verdict is judged last, so that it is restarted even when it reports that
  // nothing was stored.
  return stored ? 1 : 0;
}

bool FtdiWriteAxisConfig(const StageAttribute& stage) {
  if (ReadDriverKey() != 1) return true;
  if (!ftdi_device_open() || ftdi_run_mode()) return false;
  if (!quiet_controller()) return false;
  // Each axis travels in its own command, and one write afterwards stores all four.
  for (int n = 0; n < 4; ++n)
    if (!ftdi_axisconf(n, stage.axis[n])) return false;
  std::uint32_t stored = 0;
  if (!ftdi_writeconfig(&stored)) return false;
  return restart_controller();
}

const BackendTable& ftdi_backend_table() {
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference.
  static const BackendTable table = [] {
    BackendTable t{};
    t.BackendOpen = ftdi_open_backend;
    t.BackendClose = ftdi_close_backend;
    t.BackendStart = ftdi_start;
    t.BackendStop = ftdi_stop;
    t.BackendOutput = ftdi_outport;
    t.BackendSuspend = ftdi_suspend;
    t.BackendResume = ftdi_resume;
    t.BackendSetEmergency = ftdi_setemg;
    t.BackendClearEmergency = ftdi_clremg;
    t.BackendGetPosition = ftdi_get_position;
    t.BackendSetPosition = ftdi_setposition;
    t.BackendIsRunning = ftdi_is_running;
    t.BackendSetFastTiming = ftdi_set_fast_timing;
    t.BackendSetAlarmMask = ftdi_alarmmask;
    t.BackendSetInputInvert = ftdi_inputinvert;
    t.BackendSetLimitInvert = ftdi_limitinvert;
    t.BackendSpindle = ftdi_spindle;
    t.BackendSetTouch = ftdi_set_touch;
    t.BackendGetTouch = ftdi_remote_get_touch;
    t.BackendGetRawInputs = ftdi_get_raw;
    t.BackendGetStreamInfo = ftdi_get_stream_info;
    t.BackendRemoteMove = ftdi_remotemove;
    t.BackendRemoteStop = ftdi_remotestop;
    t.BackendRemoteEnable = ftdi_remoteenable;
    t.BackendRemoteCheck = ftdi_remotecheck;
    t.BackendRemoteGetKey = ftdi_remote_get_key;
    t.BackendTouchMove = ftdi_touch;
    t.BackendTouchEnd = ftdi_touch_end;
    t.BackendRemoteLed = ftdi_remote_led;
    t.BackendRemoteDisplay = ftdi_remote_disp;
    t.BackendRemoteItem = ftdi_remote_item;
    t.BackendGetLastDirection = ftdi_get_last_dir;
    return t;
  }();
  return table;
}
