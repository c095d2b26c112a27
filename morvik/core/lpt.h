// lpt - the parallel-port back end: the stream driver Tessal driven by one
// drive thread that keeps the driver's ring supplied with pulse words.
//
// The drive thread is the only thread that changes the stream, the alarm
// settings and the output bits, and it does so between two fills of the
// ring. Any other thread that wants one of these changed raises a request
// (a flag and its arguments under the request semaphore) and polls for the
// drive thread to have carried it out: 50 tries 10 ms apart. Position and
// last-direction queries go straight to the device from any thread. Each
// operation tells the two cases apart by the caller's thread.
//
// The ring holds 1.25 s of words; with fast timing the thread keeps at most
// a quarter of a second queued (20000 bytes at most), so that a new motion
// reaches the port quickly. An alarm from the driver empties the ring and
// keeps it empty; words are still generated so that the motion core sees
// the alarm and stops.
#pragma once

#include <atomic>
#include <cstdint>

#include "morvik/core/backend.h"

// ---- slots of the parallel-port BackendTable -------------------------------------------

int lpt_open(std::uint32_t word);  // 0; nothing to open before a start
void lpt_close();
// Opens and configures the driver from the active LPTHARDWARE record and
// drive mode, starts the stream paused and the drive thread; 0, or -1 with
// everything undone and the engine error posted. mode is ignored.
int lpt_init(std::uint32_t mode);
// Ends the drive thread, stops the stream and closes the device; 0.
int lpt_term();

// bit is taken modulo 32; the outputs 24..29 are refused (false).
bool lpt_output(std::uint32_t bit, std::uint32_t value);
bool lpt_suspend();  // the motion ended: drain the ring, then idle
bool lpt_resume();   // a motion starts: stream again
bool lpt_setemg();
bool lpt_clremg(std::uint32_t mask);  // latched flags &= mask
bool lpt_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);  // counts
bool lpt_set_position(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a);
bool lpt_is_running();  // streaming wanted (cleared once a suspend has drained the ring)
bool lpt_set_fast_timing(bool fast);
bool lpt_alarmmask(std::uint32_t mask);  // bit 30 (emergency stop) is always added
bool lpt_alarminvert(std::uint32_t mask);
bool lpt_limitinvert(bool invert);
// The PWM duty follows rpm when PWMENA is set; output 14 follows enable;
// the direction shows only as the sign of the published speed.
bool lpt_spindle(bool enable, bool reverse, std::uint32_t rpm);
bool lpt_set_touch(std::uint32_t bits);
bool lpt_get_touch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                   std::int32_t* b, std::int32_t* c);
// Status register bits 3..7, shifted down. Refused on the drive thread.
bool lpt_get_raw(std::uint32_t* bits);
// The measured tick rate (Hz) and the ring's size and free bytes as last
// read. Refused on the drive thread.
bool lpt_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* buffer_size, std::uint32_t* buffer_free);
bool lpt_get_last_dir(int axis, std::int32_t* direction);  // -1, +1, 0 before the first step

// The parallel-port table, slots as above (the pendant and touch-move slots
// are empty).
const BackendTable& lpt_backend_table();

// ---- outside the table ----------------------------------------------------------

// Hands the whole buffer to the ring, giving up while the ring stays full
// once the drive thread is told to stop; 0 or -1.
int lpt_write_words(const void* buffer, std::uint32_t bytes);

// ---- pieces with their own rules -----------------------------------------------

// The spindle's PWM for rpm under the record's PWM settings: duty in percent
// (clamped to DUTYMIN/DUTYMAX outside RPMMIN..RPMMAX, interpolated between)
// and the PWM value PWMDIV x duty / 100, truncated.
struct LptPwm {
  double duty_pct;
  std::uint32_t value;  // ticks high per PWMDIV period
};
LptPwm lpt_spindle_pwm(const HardwareConfig& config, std::uint32_t rpm);

// The tick rate from the performance counter and the driver's tick count:
// the mean of the last 8 samples, each (ticks since the last call) x 1000 /
// (milliseconds since the last call). A call less than a millisecond after
// the last one adds no sample and keeps the last reference.
struct LptRateMeter {
  std::uint64_t last_counter = 0;
  std::uint32_t last_ticks = 0;
  std::uint32_t samples[8] = {};
  int index = 0;
  int count = 0;
  bool first = true;
};
void lpt_rate_reset(LptRateMeter& meter);
// counter in counts of frequency per second; ticks wraps at 2^32. 0 on the
// first call after a reset.
std::uint32_t lpt_rate_measure(LptRateMeter& meter, std::uint64_t counter, std::uint64_t frequency,
                               std::uint32_t ticks);

// ---- for tests ------------------------------------------------------------------------

// The source of pulse words: NextPulseWord unless a test puts its own.
// nullptr restores NextPulseWord.
using LptWordSource = std::uint32_t (*)(std::uint32_t inputs, std::uint32_t alarm_bits);
void lpt_set_word_source(LptWordSource source);
// Run on the drive thread before it reports that it runs; it gets the stop
// flag. nullptr for none.
using LptStartupHook = void (*)(const std::atomic<bool>* stop);
void lpt_set_startup_hook(LptStartupHook hook);
// How long lpt_init waits for the drive thread to run (5000 ms).
void lpt_set_startup_wait(std::uint32_t ms);
bool lpt_on_drive_thread();  // the caller is the drive thread
