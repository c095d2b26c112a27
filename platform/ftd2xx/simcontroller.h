// simcontroller - the simulated USB motor controller: the controller's side
// of the byte protocol, a word buffer consumed at the configured tick rate,
// and its pins wired to the simulated machine.
//
// Time is lazy: the controller runs every tick that fell due since it last
// ran whenever the host touches it (a write, a status or a read) or a test
// asks it to, on the clock the engine uses. So it needs no thread, runs
// bit-exact in virtual time and keeps up in real time. A reply becomes
// readable a latency after its command (2 ms, the latency timer the engine
// sets), so a host that waits for it moves virtual time forward instead of
// spinning.
//
// Per tick the controller does what the parallel-port driver does per tick:
// the next stream word (or, in its own pendant or probing mode, a step it
// makes itself), the spindle PWM, inputs with their latch, a latched limit
// in the direction of travel blocking that axis' step, the alarm word
// replacing the stream word, rising step edges counted unless their
// no-count bit is set, the touch latch. The stream word carries pulse-word
// bits 0-5, 7 and 24-27 only, so A never steps from the stream.
//
// What the protocol leaves to the controller, this one does so: the pendant
// move word (0xDA) has bit 2n+1 for axis n plus, bit 2n for minus, bit 31
// for the slow speed, and 0 stops; pendant moves run at the axis' FRQREM
// (FRQSLW when slow), probing moves at FRQSEK (FRQSLW when slow), from the
// axis records of 0xD5. The pendant check (0xD9) answers 0 while the
// pendant mode or a probing move runs, 1 once stopped, 2 when a probing
// move was stopped by its touch bits. Its version is 0x0102; the last two
// status values are 0.
//
// Its pins reach the machine through a wiring: machine output signal j hangs
// on controller pin out[j], machine input signal i on pin in[i] (entries in
// the SIGOUT/SIGIN form: bit 31 connected, bit 30 active low or a
// normally-closed switch, bits 0-4 pin; switches sharing a pin combine as
// machine::input_pins says).
// The controller's own map from logical bits to pins is the one the host
// sends (0xDC); until then the one it stored (the USB defaults at first).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ftd2xx/ftd2xx.h"
#include "platform/machine/machine.h"

namespace ftd2xx {

struct UsbPinMap {
  std::array<std::uint32_t, 32> in{};
  std::array<std::uint32_t, 32> out{};
  UsbPinMap() = default;
  explicit UsbPinMap(const machine::PinMap& m) : in(m.in), out(m.out) {}
};
// The wiring of the USB defaults: outputs 0-16 on OUT0-16, inputs 0-7 on
// IN0-7, touch (18) on IN28, emergency stop (30) on IN29.
UsbPinMap usb_default_pin_map();
// SIGIN/SIGOUT of FTDIHARDWARE in an engine configuration file; the
// defaults above for a missing file or key (for tests that wire the
// controller as a configuration believes).
UsbPinMap read_usb_pin_map(const std::string& engine_cfg_path);

// The host's payload length of a command, -1 for a code the controller does
// not know; the reply's total length, 0 for none.
int sim_command_length(std::uint8_t code);
int sim_reply_length(std::uint8_t code);

struct SimOptions {
  std::uint32_t buffer_words = 16384;
  std::uint32_t version = 0x0102;
  std::uint64_t latency_ns = 2000000;
  // The time the controller runs to; the engine's clock when empty.
  std::function<std::uint64_t()> now_ns;
};

struct SimStats {
  std::uint64_t ticks = 0;
  std::uint64_t words_received = 0;
  std::uint64_t words_played = 0;
  std::uint64_t underruns = 0;  // ticks with an empty buffer while consuming and watched
  std::uint64_t overruns = 0;   // words that found the buffer full
  std::uint64_t commands = 0;
  std::uint64_t bad_bytes = 0;  // payload bytes outside a frame, cut frames
  std::uint64_t replies_dropped = 0;
};

// What the controller stores on 0xE3.
struct SimStored {
  bool valid = false;
  std::uint32_t freq_khz = 0;
  std::array<std::uint8_t, 32> in{}, out{};
  std::uint32_t pwm_div = 0, pwm_port = 0;
  std::array<std::array<std::uint32_t, 15>, 4> axis{};
};

class SimController final : public Device {
 public:
  SimController(machine::Machine& machine, const UsbPinMap& wiring, SimOptions options = {});

  // Device
  std::size_t host_write(const std::uint8_t* data, std::size_t n) override;
  std::size_t host_readable() override;
  std::size_t host_read(std::uint8_t* out, std::size_t n) override;
  void purge(bool rx, bool tx) override;
  void reset() override;

  // Runs the ticks due up to now.
  void run();

  // ---- what a test sets ----
  void set_keys(std::uint32_t bits);
  void set_version(std::uint32_t version);
  void set_store_fails(bool fails);
  // The next n replies (to commands of this code, or any with -1) are
  // never sent; replies (of this code, or any) are held back this long more.
  void drop_replies(int n, int code = -1);
  void delay_replies(std::uint64_t ns, int code = -1);
  // Replies to commands of this code are kept back (-1: none) until
  // release_held() sends them, late.
  void hold_replies(int code);
  void release_held();
  // The buffer-size reply (0xE4) claims this size instead of the real one
  // (0: the real one), so the status reports more free words than that.
  void report_alloc(std::uint32_t words);
  // Underruns count only while this holds (always when empty).
  void set_watch(std::function<bool()> watch);
  void reset_stats();

  // ---- what a test reads ----
  SimStats stats() const;
  std::string display(int line) const;  // "" for a line never written
  std::uint32_t led(int led) const;
  std::string item() const;
  SimStored stored() const;
  std::int32_t count(int axis) const;
  bool consuming() const;
  bool pendant_mode() const;
  std::uint32_t remote_enable() const;
  std::uint32_t freq_khz() const;
  std::uint32_t pwm_duty() const;
  std::uint32_t output_bits() const;
  std::uint32_t buffered() const;

 private:
  struct Axis {  // the 15 values of 0xD5
    std::uint32_t word = 0;
    std::int32_t lmtmin = 0, lmtmax = 0;
    std::uint32_t reslen = 1000, rescnt = 1000, frqsta = 500, frqacc = 0, frqstp = 500, frqdac = 0,
                  frqrem = 1000, frqslw = 500, frqsek = 2000, frqaut = 2000, frqtop = 5000, bcklsh = 0;
  };
  // A move the controller makes by itself.
  struct OwnMove {
    bool active = false;
    bool probing = false;
    int axis = 0;
    bool minus = false;
    std::uint32_t hz = 1000;
    std::uint64_t phase = 0;      // accumulator, in units of tick rate
    bool limited = false;
    std::uint64_t left = 0;       // steps left when limited
    std::uint32_t touch_bits = 0;
    bool step_high = false;
  };

  std::uint64_t now() const;
  void run_locked(std::uint64_t until_ns);
  void tick(std::uint64_t t_ns);
  std::uint32_t own_word();
  void drive_machine(std::uint32_t logical, std::uint64_t t_ns);
  std::uint32_t read_inputs();
  void feed(std::uint8_t byte);
  void command(std::uint8_t code, const std::uint8_t* p, int n);
  void reply(std::uint8_t code, const std::vector<std::uint32_t>& values);
  void reply_bytes(std::vector<std::uint8_t> bytes);
  void stop_own(std::uint32_t result);

  machine::Machine& machine_;
  UsbPinMap wiring_;
  SimOptions opt_;
  mutable std::mutex m_;

  // parser
  int code_ = -1;  // open frame, -1 none
  std::vector<std::uint8_t> payload_;
  int want_ = 0;
  int stream_first_ = -1;

  // replies: bytes with the time they become readable
  std::deque<std::pair<std::uint64_t, std::uint8_t>> out_;
  int drop_ = 0, drop_code_ = -1;
  std::uint64_t extra_delay_ns_ = 0;
  int delay_code_ = -1;
  int hold_code_ = -1;
  std::vector<std::vector<std::uint8_t>> held_;
  std::uint32_t alloc_claim_ = 0;

  // firmware
  std::vector<std::uint32_t> ring_;
  std::size_t head_ = 0, size_ = 0;
  bool consuming_ = false;
  std::uint32_t freq_khz_ = 10;
  std::uint64_t last_ns_ = 0;
  bool started_clock_ = false;
  std::array<std::uint8_t, 32> in_map_{}, out_map_{};
  std::uint32_t input_invert_ = 0;
  bool limit_swap_ = false;
  std::uint32_t latched_ = 0, alarm_mask_ = 0x40000000u, alarm_output_ = 0;
  std::uint32_t outputs_ = 0;  // set by 0xE1
  std::uint32_t pwm_div_ = 0, pwm_port_ = 0, pwm_duty_ = 0, pwm_counter_ = 0;
  std::uint32_t previous_ = 0;  // the word of the last tick
  std::array<std::int32_t, 6> count_{};
  std::array<std::int32_t, 4> last_dir_{};
  std::array<Axis, 4> axis_{};
  std::uint32_t inputs_ = 0, raw_pins_ = 0;
  std::uint32_t driven_ = 0xFFFFFFFFu;
  bool inputs_stale_ = true;
  // touch latch
  bool touch_armed_ = false;
  std::uint32_t touch_bits_ = 0, touch_trigger_ = 0;
  std::array<std::int32_t, 6> touch_pos_{};
  // pendant
  bool pendant_ = false;
  OwnMove own_;
  std::uint32_t check_ = 1;  // 0 while the pendant mode or a probing move runs
  std::uint32_t remote_move_ = 0, remote_enable_ = 0;
  std::uint32_t keys_ = 0;
  std::map<int, std::string> display_;
  std::map<int, std::uint32_t> leds_;
  std::string item_;
  bool store_fails_ = false;
  SimStored stored_;
  std::uint32_t version_;

  std::function<bool()> watch_;
  SimStats stats_;
};

}  // namespace ftd2xx
