// simcontroller - the controller's parser, its tick and its commands.
//
// The parser mirrors the host's framing: a byte 0xC0-0xFF opens a command
// frame whose payload length is fixed by its code; a byte 0x80-0xBF is the
// first byte of a stream word and the next byte completes it; anything else
// is payload. A frame cut short by any byte with bit 7 set is dropped, as
// are payload bytes with no frame open, and an unknown code is ignored.
#include "platform/ftd2xx/simcontroller.h"

#include <algorithm>
#include <iterator>

#include "platform/profile/profile.h"
#include "platform/threads/clock.h"

namespace ftd2xx {
namespace {

constexpr std::uint32_t kSigEnabled = 0x80000000u;
constexpr std::uint32_t kSigLow = 0x40000000u;
constexpr std::uint32_t kStepBits = 0x55u;  // X, Y, Z, A step lines
// Bit 30 of the input word. Command 0xCE latches it, and the initial alarm mask selects it. It has
// the same value as kSigLow, but that one belongs to a map entry, not to an input word.
constexpr std::uint32_t kEmergency = 0x40000000u;

// Joins five 7-bit bytes, highest first: 00 00 00 02 10 (hex) gives 2 * 128 + 16 = 272. The first
// byte supplies bits 28-31, and its higher bits fall off in the shift.
std::uint32_t get_u32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 28) | (std::uint32_t(p[1] & 0x7F) << 21) | (std::uint32_t(p[2] & 0x7F) << 14) |
         (std::uint32_t(p[3] & 0x7F) << 7) | std::uint32_t(p[4] & 0x7F);
}

// The inverse of get_u32. No byte it writes has bit 7 set, so a value cannot be mistaken for the
// start of a frame.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t((v >> 28) & 0x0F));
  out.push_back(std::uint8_t((v >> 21) & 0x7F));
  out.push_back(std::uint8_t((v >> 14) & 0x7F));
  out.push_back(std::uint8_t((v >> 7) & 0x7F));
  out.push_back(std::uint8_t(v & 0x7F));
}

// Reads bare hex digits up to the first other character, so "8000001C" becomes that number. The
// fallback is returned when the first character is no digit or the string is empty.
std::uint32_t parse_hex(const std::string& s, std::uint32_t fallback) {
  std::uint32_t v = 0;
  bool any = false;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = (v << 4) | std::uint32_t(d);
    any = true;
  }
  return any ? v : fallback;
}

// The one-byte form of a signal entry: bit 6 enabled, bit 5 inverted, pin.
std::uint8_t entry_byte(std::uint32_t e) {
  // Packs a 32-bit entry into the form 0xDC sends: 0x8000001C (connected, pin 28) becomes 0x5C.
  return std::uint8_t(((e & kSigEnabled) ? 0x40 : 0) | ((e & kSigLow) ? 0x20 : 0) | (e & 0x1F));
}

// Signals 0x11-0x1C get a pin number without the enabled bit, so they name a pin but do not drive
// it. The rest share the unconnected entry 0x1D.
std::uint32_t ftdi_default_sigout(int i) {
  if (i <= 0x10) return kSigEnabled | std::uint32_t(i);
  if (i <= 0x1C) return std::uint32_t(i);
  return 0x1D;
}

// Signal 0x12 sits on pin 28, out of sequence, so the signals after it up to 0x1B take the pin one
// below their own number. They and the final catch-all are not connected.
std::uint32_t ftdi_default_sigin(int i) {
  if (i <= 0x07) return kSigEnabled | std::uint32_t(i);
  if (i <= 0x11) return std::uint32_t(i);
  if (i == 0x12) return 0x8000001Cu;
  if (i <= 0x1B) return std::uint32_t(i - 1);
  if (i == 0x1E) return 0x8000001Du;
  return 0x1B;
}

}  // namespace

UsbPinMap usb_default_pin_map() {
  UsbPinMap m;
  for (int i = 0; i < 32; ++i) {
    m.out[i] = ftdi_default_sigout(i);
    m.in[i] = ftdi_default_sigin(i);
  }
  return m;
}

// Each key overrides one entry, from SIGIN00 to SIGIN1F and likewise for SIGOUT. The default
// already in the map is the fallback for a key that is absent or holds no hex digit.
UsbPinMap read_usb_pin_map(const std::string& engine_cfg_path) {
  UsbPinMap map = usb_default_pin_map();
  plat::ProfileDoc doc;
  if (!doc.load(engine_cfg_path)) return map;
  char key[16];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(key, sizeof key, "SIGIN%02X", i);
    if (auto v = doc.get("FTDIHARDWARE", key)) map.in[i] = parse_hex(*v, map.in[i]);
    std::snprintf(key, sizeof key, "SIGOUT%02X", i);
    if (auto v = doc.get("FTDIHARDWARE", key)) map.out[i] = parse_hex(*v, map.out[i]);
  }
  return map;
}

// A 32-bit value takes five payload bytes, so 0xD1 with six values has 30 and 0xD5 with fifteen
// has 75. command() indexes its payload without checking the length, so a change there needs the
// matching change here.
int sim_command_length(std::uint8_t code) {
  switch (code) {
    case 0xC0: case 0xC1: case 0xC2: case 0xCE: case 0xCF: case 0xD0: case 0xD2: case 0xD4: case 0xD6:
    case 0xD8: case 0xD9: case 0xE3: case 0xE4: case 0xE5: case 0xE6:
      return 0;
    case 0xC5: case 0xC6: case 0xC9: case 0xCD: case 0xDA: case 0xDB: case 0xE2:
      return 5;
    case 0xC7: case 0xC8:
      return 10;
    case 0xCA: case 0xE1: case 0xEA:
      return 1;
    case 0xD1: return 30;
    case 0xD5: return 75;
    case 0xD7: return 20;
    case 0xDC: return 64;
    case 0xE7: return 33;
    case 0xE8: return 2;
    case 0xE9: return 32;
    default: return -1;
  }
}

// One code byte plus five per value: the ten values of 0xC0 make 51. A known code with no entry of
// its own is answered by its code alone, an unknown one not at all. Keep this in step with
// command().
int sim_reply_length(std::uint8_t code) {
  switch (code) {
    case 0xC0: return 51;
    case 0xC1: case 0xCF: case 0xD4: case 0xD9: case 0xE4: case 0xE6: return 6;
    case 0xD0: return 31;
    case 0xE5: return 36;
    case 0xE3: case 0xEA: return 2;
    case 0xD2: return 0;
    default: return sim_command_length(code) >= 0 ? 1 : 0;
  }
}

SimController::SimController(machine::Machine& machine, const UsbPinMap& wiring, SimOptions options)
    : machine_(machine), wiring_(wiring), opt_(std::move(options)), version_(opt_.version) {
  // At least one word, because the ring positions are taken modulo its size and a size of zero
  // would divide by zero.
  ring_.resize(std::max<std::uint32_t>(opt_.buffer_words, 1));
  const UsbPinMap def = usb_default_pin_map();
  for (int i = 0; i < 32; ++i) {
    in_map_[i] = entry_byte(def.in[i]);
    out_map_[i] = entry_byte(def.out[i]);
  }
  // Starts counting from where the machine stands. The last two of the six counters have no axis
  // behind them here and stay 0.
  for (int n = 0; n < 4; ++n) count_[n] = machine_.position_count(n);
}

// Reads a caller's clock if one was given, otherwise the engine's. It is called with the lock
// held, so a supplied clock must not call back into the locking methods.
std::uint64_t SimController::now() const {
  if (opt_.now_ns) return opt_.now_ns();
  plat::Clock& c = plat::the_clock();
  const std::uint64_t f = c.perf_frequency();
  // The product with a billion would overflow 64 bits once the counter passes about 18 billion,
  // hence the 128-bit step.
  const unsigned __int128 t = static_cast<unsigned __int128>(c.perf_counter()) * 1000000000u;
  return f ? static_cast<std::uint64_t>(t / f) : 0;
}

void SimController::run() {
  std::lock_guard<std::mutex> lk(m_);
  run_locked(now());
}

// The caller holds the lock. Host calls come through here before they act, so the time already
// elapsed is played with the settings that were in force during it.
void SimController::run_locked(std::uint64_t until) {
  if (!started_clock_) {
    started_clock_ = true;
    // The first call just sets the starting point. Otherwise the whole clock value would count as
    // elapsed time and be played as ticks.
    last_ns_ = until;
    return;
  }
  // A button may have changed since the host last looked.
  inputs_stale_ = true;
  // Besides skipping an empty stretch, this keeps the unsigned subtraction below from wrapping
  // when the clock reads earlier than before.
  if (until <= last_ns_) return;
  // PWM alone keeps the ticks running, since its output changes even with no stream and no move.
  const bool busy = consuming_ || own_.active || pwm_div_ != 0;
  if (!busy) {
    // Nothing moves: the time passes in one step; the switches still latch.
    last_ns_ = until;
    inputs_ = read_inputs();
    latched_ |= inputs_;
    if (touch_armed_ && (latched_ & touch_bits_)) {
      touch_trigger_ = latched_ & touch_bits_;
      std::copy(count_.begin(), count_.end(), touch_pos_.begin());
      touch_armed_ = false;
    }
    return;
  }
  const std::uint64_t khz = std::max<std::uint32_t>(freq_khz_, 1);
  // Tick k of this stretch falls at last + k * 1e6 / khz, so a rate that
  // does not divide a millisecond keeps its average exact.
  const std::uint64_t span = until - last_ns_;
  // Whole ticks that fit. At 10 kHz a span of 250000 ns gives 2, and the remaining 50000 ns wait
  // for the next call.
  const std::uint64_t n = span * khz / 1000000u;
  for (std::uint64_t k = 1; k <= n; ++k) tick(last_ns_ + k * 1000000u / khz);
  // Advances just past the ticks played and not to the requested time, or the remainder would be
  // lost at each call and the rate would drift low.
  last_ns_ += n * 1000000u / khz;
}

// Maps pins to logical bits through the controller's own map, then applies the global inversion,
// then the limit swap. The inversion mask therefore counts bits as they are before the swap. The
// unmapped pins are kept in raw_pins_ for 0xCF.
std::uint32_t SimController::read_inputs() {
  const std::uint32_t pins = machine::input_pins(wiring_.in, machine_.inputs());
  raw_pins_ = pins;
  std::uint32_t bits = 0;
  for (int i = 0; i < 32; ++i) {
    const std::uint8_t e = in_map_[i];
    if (!(e & 0x40)) continue;
    if ((((pins >> (e & 0x1F)) & 1) ^ ((e >> 5) & 1)) != 0) bits |= 1u << i;
  }
  bits ^= input_invert_;
  // Exchanges the neighbours in each pair of bits 0-11, so plus and minus limits trade places: 01
  // becomes 10. Higher bits are untouched.
  if (limit_swap_) bits = (bits & ~0xFFFu) | ((bits & 0x555u) << 1) | ((bits >> 1) & 0x555u);
  return bits;
}

// Goes through two maps: logical bits to pins by the controller's map, then pins to machine
// signals by the wiring. A step reaches the right motor when the two agree, which lets a test wire
// them differently.
void SimController::drive_machine(std::uint32_t w, std::uint64_t t_ns) {
  if (w == driven_) return;
  driven_ = w;
  std::uint32_t pins = 0;
  for (int j = 0; j < 32; ++j) {
    const std::uint8_t e = out_map_[j];
    if (!(e & 0x40)) continue;
    if ((((w >> j) & 1) ^ ((e >> 5) & 1)) != 0) pins |= 1u << (e & 0x1F);
  }
  std::uint32_t sig = 0;
  for (int j = 0; j < 32; ++j) {
    const std::uint32_t c = wiring_.out[j];
    if (!(c & kSigEnabled)) continue;
    if ((((pins >> (c & 0x1F)) & 1) ^ ((c & kSigLow) ? 1 : 0)) != 0) sig |= 1u << j;
  }
  machine_.drive(sig, t_ns);
  // Moving the machine may open or close a switch, so the inputs are read again on the next tick.
  inputs_stale_ = true;
}

// Builds the next word of a self-made move from the previous word, replacing just that axis' step
// and direction bits. It must run once per tick, as each call advances the phase.
std::uint32_t SimController::own_word() {
  const std::uint32_t dir = own_.minus ? 1u << (2 * own_.axis + 1) : 0;
  std::uint32_t w = (previous_ & ~(3u << (2 * own_.axis))) | dir;
  const std::uint64_t rate = std::uint64_t(std::max<std::uint32_t>(freq_khz_, 1)) * 1000u;
  // Adds twice the step rate because a step needs two toggles. At 10 kHz ticks and 1000 Hz, 2000
  // is added against 10000, so the line toggles every 5 ticks and a step takes 10.
  own_.phase += 2ull * own_.hz;
  if (own_.phase >= rate) {
    own_.phase -= rate;
    own_.step_high = !own_.step_high;
  }
  if (own_.step_high) w |= 1u << (2 * own_.axis);
  // Clears the no-count bits a stream word may have left behind, so the controller's own steps are
  // counted.
  return w & ~0x0F000000u;
}

// Result 1 is a plain stop, 2 a touch. A plain stop inside pendant mode reports 0, since the mode
// itself is still running; a touch is reported either way.
void SimController::stop_own(std::uint32_t result) {
  own_ = OwnMove{};
  check_ = pendant_ && result == 1 ? 0 : result;
}

// The order matters: choose the word, add outputs and PWM, read and latch inputs, mask steps,
// apply the alarm, drive, then count. Counting last means a step removed by a limit or alarm does
// not change the position.
void SimController::tick(std::uint64_t t) {
  ++stats_.ticks;
  std::uint32_t w;
  const bool own = own_.active;
  if (own) {
    // An own move takes precedence over the stream, whose buffered words stay in the ring until it
    // ends.
    w = own_word();
  } else if (consuming_) {
    if (size_) {
      w = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      --size_;
      ++stats_.words_played;
    } else {
      if (!watch_ || watch_()) ++stats_.underruns;
      // With nothing to play, the step lines go low while direction and the other bits hold, so
      // the next step word gives a fresh rising edge.
      w = previous_ & ~kStepBits;
    }
  } else {
    w = previous_ & ~kStepBits;
  }
  w |= outputs_;
  if (pwm_div_) {
    // The counter runs from 0 to the divider minus 1 and the port is high while it is below the
    // duty. Divider 10 and duty 3 give 3 high ticks in 10. A duty at or above the divider keeps it
    // high, 0 keeps it low.
    if (++pwm_counter_ >= pwm_div_) pwm_counter_ = 0;
    const std::uint32_t mask = 1u << (pwm_port_ % 32);
    if (pwm_counter_ < pwm_duty_) w |= mask;
    else w &= ~mask;
  }
  if (inputs_stale_) {
    inputs_ = read_inputs();
    inputs_stale_ = false;
  }
  // Bits are only added here. A limit that opens again keeps blocking until 0xCD clears its latch.
  latched_ |= inputs_;
  bool blocked = false;
  for (int n = 0; n < 4; ++n) {
    const bool minus = (w >> (2 * n + 1)) & 1;
    // Bit 2n is the plus limit and 2n+1 the minus limit of axis n. Only the one in the direction
    // of travel matters, so the axis can back off a switch while it is still latched.
    if ((latched_ >> (minus ? 2 * n + 1 : 2 * n)) & 1) {
      if (w & (1u << (2 * n))) blocked = blocked || (own && n == own_.axis);
      w &= ~(1u << (2 * n));
    }
  }
  // Replaces the whole word, PWM and outputs included, so it has to come after them.
  if (latched_ & alarm_mask_) w = alarm_output_;
  drive_machine(w, t);

  // Compares with the word as last driven. A step line held high over several ticks counts once.
  const std::uint32_t rising = w & ~previous_;
  previous_ = w;
  bool stepped = false;
  if (rising & kStepBits) {
    for (int n = 0; n < 4; ++n) {
      if (!((rising >> (2 * n)) & 1)) continue;
      stepped = true;
      const bool uncounted = (w >> (24 + n)) & 1;
      if ((w >> (2 * n + 1)) & 1) {
        if (!uncounted) --count_[n];
        last_dir_[n] = -1;
      } else {
        if (!uncounted) ++count_[n];
        last_dir_[n] = +1;
      }
    }
  }
  // Sits after the counting so the captured position includes this tick's step. Disarming makes
  // the first touch the one that is kept.
  if (touch_armed_ && (latched_ & touch_bits_)) {
    touch_trigger_ = latched_ & touch_bits_;
    std::copy(count_.begin(), count_.end(), touch_pos_.begin());
    touch_armed_ = false;
    if (own && own_.probing) {
      stop_own(2);
      // Leaves before the checks below, which could otherwise replace the touch result with a
      // plain stop.
      return;
    }
  }
  if (own) {
    if (blocked || (latched_ & alarm_mask_)) {
      stop_own(1);
    } else if (stepped && own_.limited) {
      // Counts steps that were really made, so a limited move ends after that many rising edges,
      // however many ticks they take.
      if (own_.left > 0) --own_.left;
      if (own_.left == 0) stop_own(1);
    }
  }
}

// ---- host side -------------------------------------------------------------

std::size_t SimController::host_write(const std::uint8_t* data, std::size_t n) {
  std::lock_guard<std::mutex> lk(m_);
  run_locked(now());
  // Bytes are parsed at once, so a command takes effect between two ticks and the whole buffer is
  // accepted.
  for (std::size_t i = 0; i < n; ++i) feed(data[i]);
  return n;
}

std::size_t SimController::host_readable() {
  std::lock_guard<std::mutex> lk(m_);
  const std::uint64_t t = now();
  run_locked(t);
  std::size_t n = 0;
  // Stops at the first byte not yet due, the same rule as host_read, so the count is what a read
  // at that moment would return.
  for (const auto& b : out_) {
    if (b.first > t) break;
    ++n;
  }
  return n;
}

std::size_t SimController::host_read(std::uint8_t* out, std::size_t n) {
  std::lock_guard<std::mutex> lk(m_);
  const std::uint64_t t = now();
  run_locked(t);
  std::size_t got = 0;
  while (got < n && !out_.empty() && out_.front().first <= t) {
    out[got++] = out_.front().second;
    out_.pop_front();
  }
  return got;
}

void SimController::purge(bool rx, bool) {
  std::lock_guard<std::mutex> lk(m_);
  // Also discards replies that are not due yet. Held replies stay, and there is no transmit queue
  // to empty because writes are parsed on arrival.
  if (rx) out_.clear();
}

// Drops a half-received frame and the queued replies. The word buffer, a running move and the maps
// carry on.
void SimController::reset() {
  std::lock_guard<std::mutex> lk(m_);
  code_ = -1;
  stream_first_ = -1;
  payload_.clear();
  out_.clear();
}

// At most one of code_ and stream_first_ is open at a time. Any byte with bit 7 set closes both,
// which is how the parser finds its place again after a lost byte.
void SimController::feed(std::uint8_t b) {
  if (b >= 0xC0) {
    if (code_ >= 0 || stream_first_ >= 0) ++stats_.bad_bytes;
    stream_first_ = -1;
    payload_.clear();
    const int len = sim_command_length(b);
    if (len < 0) {
      ++stats_.bad_bytes;
      code_ = -1;
    } else if (len == 0) {
      code_ = -1;
      command(b, nullptr, 0);
    } else {
      code_ = b;
      want_ = len;
    }
    return;
  }
  if (b >= 0x80) {
    if (code_ >= 0 || stream_first_ >= 0) ++stats_.bad_bytes;
    code_ = -1;
    stream_first_ = b;
    return;
  }
  if (stream_first_ >= 0) {
    const std::uint32_t f = std::uint32_t(stream_first_);
    // Bits 1-4 of the first byte become bits 24-27, its bit 0 becomes bit 7, and the second byte
    // gives bits 0-5. The pair 83 05 (hex) yields 0x01000085.
    const std::uint32_t word = ((f & 0x1E) << 23) | ((f & 1) << 7) | (b & 0x3F);
    stream_first_ = -1;
    ++stats_.words_received;
    // A full ring keeps what it has and loses the new word, which still counts as received.
    if (size_ >= ring_.size()) {
      ++stats_.overruns;
      return;
    }
    ring_[(head_ + size_) % ring_.size()] = word;
    ++size_;
    return;
  }
  if (code_ < 0) {
    ++stats_.bad_bytes;
    return;
  }
  payload_.push_back(b);
  if (int(payload_.size()) == want_) {
    const int code = code_;
    code_ = -1;
    // The payload is cleared after this call and not before, because the command reads straight
    // from its storage.
    command(std::uint8_t(code), payload_.data(), want_);
    payload_.clear();
  }
}

// Tests are applied in a fixed order: drop, hold, then delay. By then the command has already
// taken effect, so a dropped reply looks to the host like one lost on the way back.
void SimController::reply_bytes(std::vector<std::uint8_t> bytes) {
  const int code = bytes.empty() ? -1 : bytes[0];
  if (drop_ > 0 && (drop_code_ < 0 || drop_code_ == code)) {
    --drop_;
    ++stats_.replies_dropped;
    return;
  }
  if (hold_code_ >= 0 && hold_code_ == code) {
    held_.push_back(std::move(bytes));
    return;
  }
  const bool delayed = delay_code_ < 0 || delay_code_ == code;
  std::uint64_t ready = last_ns_ + opt_.latency_ns + (delayed ? extra_delay_ns_ : 0);
  // A late reply lets the ones behind it pass, whole frames at a time.
  auto at = out_.end();
  while (at != out_.begin() && std::prev(at)->first > ready) --at;
  // The strict comparison above keeps replies due at the same time in the order they were made.
  // The frame goes in as one block, so bytes of two replies do not mix.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> frame;
  for (std::uint8_t b : bytes) frame.emplace_back(ready, b);
  out_.insert(at, frame.begin(), frame.end());
}

void SimController::reply(std::uint8_t code, const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> bytes{code};
  for (std::uint32_t v : values) put_u32(bytes, v);
  reply_bytes(std::move(bytes));
}

// Cases that break are acknowledged by the bare code at the end; those that return have sent their
// own reply or send none.
void SimController::command(std::uint8_t code, const std::uint8_t* p, int) {
  ++stats_.commands;
  auto v = [&](int i) { return get_u32(p + 5 * i); };
  switch (code) {
    case 0xC0: {
      // Reads and latches here too, so a status sent between ticks shows a switch that has just
      // changed.
      if (inputs_stale_) inputs_ = read_inputs();
      inputs_stale_ = false;
      latched_ |= inputs_;
      reply(code, {std::uint32_t(ring_.size() - size_), inputs_, latched_, latched_ & alarm_mask_,
                   std::uint32_t(count_[0]), std::uint32_t(count_[1]), std::uint32_t(count_[2]),
                   std::uint32_t(count_[3]), 0, 0});
      return;
    }
    case 0xC1:
      consuming_ = true;
      reply(code, {0});
      return;
    case 0xC2: consuming_ = false; break;
    case 0xC5: input_invert_ = v(0); inputs_stale_ = true; break;
    case 0xC6: pwm_duty_ = v(0); break;
    case 0xC7:
      pwm_div_ = v(0);
      pwm_port_ = v(1);
      pwm_counter_ = 0;
      break;
    case 0xC8:
      alarm_mask_ = v(0);
      alarm_output_ = v(1);
      break;
    case 0xC9: alarm_mask_ = v(0); break;
    case 0xCA: limit_swap_ = (p[0] & 1) != 0; inputs_stale_ = true; break;
    // A zero bit in the mask clears that latch. An input still active sets it again at the next
    // tick.
    case 0xCD: latched_ &= v(0); break;
    case 0xCE: latched_ |= kEmergency; break;
    case 0xCF:
      // Called for its side effect of refreshing raw_pins_; the mapped result is not used.
      read_inputs();
      reply(code, {raw_pins_});
      return;
    case 0xD0: {
      std::vector<std::uint32_t> vals;
      for (std::int32_t c : count_) vals.push_back(std::uint32_t(c));
      reply(code, vals);
      return;
    }
    case 0xD1:
      for (int i = 0; i < 6; ++i) count_[i] = std::int32_t(v(i));
      break;
    case 0xD2:
      size_ = 0;
      head_ = 0;
      return;  // no reply
    case 0xD4: reply(code, {version_}); return;
    case 0xD5: {
      const std::uint32_t word = v(0);
      // The low 28 bits select the axis. A record for axis 4 or above changes nothing but is still
      // acknowledged.
      const std::uint32_t n = word & 0x0FFFFFFFu;
      if (n < 4) {
        Axis& a = axis_[n];
        a.word = word;
        a.lmtmin = std::int32_t(v(1));
        a.lmtmax = std::int32_t(v(2));
        // The order is the order on the wire, and 0xE3 stores the fields in the same order.
        std::uint32_t* f[] = {&a.reslen, &a.rescnt, &a.frqsta, &a.frqacc, &a.frqstp, &a.frqdac,
                              &a.frqrem, &a.frqslw, &a.frqsek, &a.frqaut, &a.frqtop, &a.bcklsh};
        for (int i = 0; i < 12; ++i) *f[i] = v(3 + i);
      }
      break;
    }
    case 0xD6:
      pendant_ = true;
      check_ = 0;
      break;
    case 0xD7: {
      // Here bit 2n+1 means plus, the reverse of a stream word. The first axis with a bit set
      // wins, and plus wins if both are set: 0x80000004 is axis 1, minus, slow.
      const std::uint32_t dir = v(1);
      int axis = -1;
      bool minus = false;
      for (int n = 0; n < 4 && axis < 0; ++n) {
        if (dir & (1u << (2 * n + 1))) axis = n;
        else if (dir & (1u << (2 * n))) axis = n, minus = true;
      }
      touch_bits_ = v(0);
      touch_trigger_ = 0;
      // Arms even when no axis is named. The latch is not cleared, so a touch bit still set from
      // earlier ends the probe on its first tick unless 0xCD cleared it first.
      touch_armed_ = touch_bits_ != 0;
      if (axis < 0) {
        check_ = 1;
        break;
      }
      own_ = OwnMove{};
      own_.active = true;
      own_.probing = true;
      own_.axis = axis;
      own_.minus = minus;
      own_.hz = (dir & 0x80000000u) ? axis_[axis].frqslw : axis_[axis].frqsek;
      own_.limited = v(2) != 0;
      own_.left = v(3);
      own_.touch_bits = touch_bits_;
      check_ = 0;
      // The tick ends a limited move after a step, so one with no steps must be ended here or it
      // would make one.
      if (own_.limited && own_.left == 0) stop_own(1);
      break;
    }
    case 0xD8:
      pendant_ = false;
      own_ = OwnMove{};
      check_ = 1;
      break;
    case 0xD9: reply(code, {check_}); return;
    case 0xDA: {
      remote_move_ = v(0);
      if (!pendant_) break;
      // Replaces whatever move was running. A word with no axis bit leaves this inactive move in
      // place, which is the stop.
      own_ = OwnMove{};
      for (int n = 0; n < 4; ++n) {
        if (remote_move_ & (3u << (2 * n))) {
          own_.active = true;
          own_.axis = n;
          // With both bits of an axis set this takes minus, while 0xD7 takes plus.
          own_.minus = (remote_move_ & (1u << (2 * n))) != 0;
          own_.hz = (remote_move_ & 0x80000000u) ? axis_[n].frqslw : axis_[n].frqrem;
          break;
        }
      }
      break;
    }
    case 0xDB: remote_enable_ = v(0); break;
    case 0xDC:
      for (int i = 0; i < 32; ++i) {
        in_map_[i] = p[i];
        out_map_[i] = p[32 + i];
      }
      // After a map change the same word means different pins, so the remembered word must not
      // make drive_machine skip it.
      driven_ = 0xFFFFFFFFu;
      inputs_stale_ = true;
      break;
    case 0xE1: {
      // Bits 0-5 are the output and bit 6 its state: 0x45 turns output 5 on. Number 63 means all
      // of them; 32 to 62 change nothing.
      const int out = p[0] & 0x3F;
      const bool on = (p[0] & 0x40) != 0;
      if (out == 63) outputs_ = on ? 0xFFFFFFFFu : 0;
      else if (out < 32) outputs_ = on ? outputs_ | (1u << out) : outputs_ & ~(1u << out);
      break;
    }
    // The lower bound matters as well as the upper one, since the tick times are divided by this
    // rate.
    case 0xE2: freq_khz_ = std::clamp<std::uint32_t>(v(0), 1, 1000); break;
    case 0xE3:
      // On failure the earlier stored record stays untouched and the reply carries 1.
      if (!store_fails_) {
        stored_.valid = true;
        stored_.freq_khz = freq_khz_;
        stored_.in = in_map_;
        stored_.out = out_map_;
        stored_.pwm_div = pwm_div_;
        stored_.pwm_port = pwm_port_;
        for (int n = 0; n < 4; ++n) {
          const Axis& a = axis_[n];
          stored_.axis[n] = {a.word,   std::uint32_t(a.lmtmin), std::uint32_t(a.lmtmax), a.reslen, a.rescnt,
                             a.frqsta, a.frqacc, a.frqstp, a.frqdac, a.frqrem, a.frqslw, a.frqsek, a.frqaut,
                             a.frqtop, a.bcklsh};
        }
      }
      reply_bytes({code, std::uint8_t(store_fails_ ? 1 : 0)});
      return;
    case 0xE4: reply(code, {alloc_claim_ ? alloc_claim_ : std::uint32_t(ring_.size())}); return;
    case 0xE5: {
      std::vector<std::uint32_t> vals{touch_trigger_};
      for (std::int32_t c : touch_pos_) vals.push_back(std::uint32_t(c));
      reply(code, vals);
      return;
    }
    case 0xE6: reply(code, {keys_}); return;
    case 0xE7: {
      std::string text;
      for (int i = 1; i < 33 && p[i]; ++i) text += char(p[i]);
      display_[p[0] & 0x7F] = text;
      break;
    }
    case 0xE8: leds_[p[0] & 0x7F] = p[1] & 0x7F; break;
    case 0xE9: {
      std::string text;
      for (int i = 0; i < 32 && p[i]; ++i) text += char(p[i]);
      item_ = text;
      break;
    }
    case 0xEA: {
      const int axis = p[0] & 0x7F;
      // A 7-bit reply cannot hold -1, so it goes out as 0x7F; plus is 1, and an axis that has not
      // moved or does not exist is 0.
      const std::int32_t d = axis < 4 ? last_dir_[axis] : 0;
      reply_bytes({code, std::uint8_t(d & 0x7F)});
      return;
    }
    default: return;
  }
  reply(code, {});
}

// ---- test controls -----------------------------------------------------------

void SimController::set_keys(std::uint32_t bits) {
  std::lock_guard<std::mutex> lk(m_);
  keys_ = bits;
}
void SimController::set_version(std::uint32_t version) {
  std::lock_guard<std::mutex> lk(m_);
  version_ = version;
}
void SimController::set_store_fails(bool fails) {
  std::lock_guard<std::mutex> lk(m_);
  store_fails_ = fails;
}
void SimController::drop_replies(int n, int code) {
  std::lock_guard<std::mutex> lk(m_);
  drop_ = n;
  drop_code_ = code;
}
void SimController::delay_replies(std::uint64_t ns, int code) {
  std::lock_guard<std::mutex> lk(m_);
  extra_delay_ns_ = ns;
  delay_code_ = code;
}
void SimController::hold_replies(int code) {
  std::lock_guard<std::mutex> lk(m_);
  hold_code_ = code;
}
void SimController::release_held() {
  std::lock_guard<std::mutex> lk(m_);
  // Ends the holding as well. The frames join the back of the queue with no further latency,
  // behind replies made in the meantime.
  hold_code_ = -1;
  for (auto& frame : held_)
    for (std::uint8_t b : frame) out_.emplace_back(last_ns_, b);
  held_.clear();
}
void SimController::report_alloc(std::uint32_t words) {
  std::lock_guard<std::mutex> lk(m_);
  alloc_claim_ = words;
}
void SimController::set_watch(std::function<bool()> watch) {
  // It is called from tick() with the lock held, so it must not call a locking method of this
  // controller.
  std::lock_guard<std::mutex> lk(m_);
  watch_ = std::move(watch);
}
void SimController::reset_stats() {
  std::lock_guard<std::mutex> lk(m_);
  stats_ = SimStats{};
}
// Like the other getters, this returns the state as of the last run and plays no ticks; call run()
// first for current figures.
SimStats SimController::stats() const {
  std::lock_guard<std::mutex> lk(m_);
  return stats_;
}
std::string SimController::display(int line) const {
  std::lock_guard<std::mutex> lk(m_);
  auto it = display_.find(line);
  return it == display_.end() ? std::string() : it->second;
}
std::uint32_t SimController::led(int led) const {
  std::lock_guard<std::mutex> lk(m_);
  auto it = leds_.find(led);
  return it == leds_.end() ? 0 : it->second;
}
std::string SimController::item() const {
  std::lock_guard<std::mutex> lk(m_);
  return item_;
}
SimStored SimController::stored() const {
  std::lock_guard<std::mutex> lk(m_);
  return stored_;
}
std::int32_t SimController::count(int axis) const {
  std::lock_guard<std::mutex> lk(m_);
  return axis >= 0 && axis < 6 ? count_[axis] : 0;
}
bool SimController::consuming() const {
  std::lock_guard<std::mutex> lk(m_);
  return consuming_;
}
bool SimController::pendant_mode() const {
  std::lock_guard<std::mutex> lk(m_);
  return pendant_;
}
std::uint32_t SimController::remote_enable() const {
  std::lock_guard<std::mutex> lk(m_);
  return remote_enable_;
}
std::uint32_t SimController::freq_khz() const {
  std::lock_guard<std::mutex> lk(m_);
  return freq_khz_;
}
std::uint32_t SimController::pwm_duty() const {
  std::lock_guard<std::mutex> lk(m_);
  return pwm_duty_;
}
std::uint32_t SimController::output_bits() const {
  std::lock_guard<std::mutex> lk(m_);
  return outputs_;
}
std::uint32_t SimController::buffered() const {
  std::lock_guard<std::mutex> lk(m_);
  return std::uint32_t(size_);
}

}  // namespace ftd2xx
