// machine - the simulated milling machine and its parallel-port wiring.
//
// Positions are integer motor counts; switch positions, hard stops and
// heights are given in micrometres and converted once, through the axis's
// resolution, the same truncating rule the engine uses. The wiring decodes
// the pins after every register write, as the motor drivers on a real cable
// would see them, so an output that depends on both registers is decoded
// twice in one tick, once with the new data and the old control lines.
#include "platform/machine/machine.h"

#include <charconv>
#include <cstdio>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace machine {

namespace {

// Layout of a pin entry: bit 31 marks it as wired, bit 30 as inverted, and the low five bits hold
// the pin number. An entry of 0 therefore means no pin, and the loops over a PinMap skip it.
constexpr std::uint32_t kEnabled = 0x80000000u;
constexpr std::uint32_t kInverted = 0x40000000u;

}  // namespace

// The home switch at -500 um closes before the minus limit at -1000 um, so a slow approach can
// stop on home without reaching the limit. At 100 counts per 1000 um one count is 10 um.
MachineConfig default_config() {
  MachineConfig c;
  const std::int32_t travel_um[kAxes] = {300000, 320000, 110000, 0};
  for (int n = 0; n < kAxes; ++n) {
    AxisConfig& a = c.axis[n];
    a.reslen_um = 1000;
    a.rescnt = 100;
    a.min_um = -1000;
    a.max_um = travel_um[n] + 1000;
    a.home_um = -500;
    a.start_um = 0;
    if (n == 3) {  // rotary: no switches
      a.limits = false;
      a.home = false;
      a.min_um = 0;
      a.max_um = 0;
    }
  }
  // Parallel port: X, Y, Z, A step and direction on D0-D7, spindle enable on
  // control bit 0; both limits of an axis on one status line.
  for (std::uint32_t j = 0; j < 8; ++j) c.lpt.out[j] = kEnabled | j;
  c.lpt.out[14] = kEnabled | 8;
  // i / 2 puts inputs 0 and 1 on pin 0, 2 and 3 on pin 1, 4 and 5 on pin 2. A reader of the port
  // cannot tell the plus limit of an axis from its minus limit.
  for (std::uint32_t i = 0; i < 6; ++i) c.lpt.in[i] = kEnabled | (i / 2);
  c.lpt.in[18] = kEnabled | 3;
  c.lpt.in[30] = kEnabled | 4;
  // USB controller: outputs on OUT0-16, inputs 0-7 on IN0-7, touch on IN28,
  // emergency stop on IN29.
  for (std::uint32_t j = 0; j <= 16; ++j) c.usb.out[j] = kEnabled | j;
  for (std::uint32_t i = 0; i < 8; ++i) c.usb.in[i] = kEnabled | i;
  c.usb.in[18] = kEnabled | 28;
  c.usb.in[30] = kEnabled | 29;
  return c;
}

// Built once, on the first call, and shared from then on. Reader::connector() and wiring_line()
// both walk this table, so a signal added here can be configured and is also printed.
const std::vector<SignalName>& signal_names() {
  static const std::vector<SignalName> names = [] {
    std::vector<SignalName> v;
    const char* const axis[kAxes] = {"X", "Y", "Z", "A"};
    static std::vector<std::string> keep;  // the keys' storage
    // The table keeps raw pointers into these strings, so the vector must not reallocate: moving a
    // short string moves its characters. The 25 names fit in 32; raise the reserve before adding
    // more than that.
    keep.reserve(32);
    auto add = [&](std::string key, bool input, int bit) {
      keep.push_back(std::move(key));
      v.push_back({keep.back().c_str(), input, bit});
    };
    for (int n = 0; n < kAxes; ++n) {
      add(std::string(axis[n]) + "STEP", false, 2 * n);
      add(std::string(axis[n]) + "DIR", false, 2 * n + 1);
    }
    add("SPINDLEPWM", false, 12);
    add("SPINDLEDIR", false, 13);
    add("SPINDLE", false, 14);
    for (int n = 0; n < kAxes; ++n) {
      add(std::string(axis[n]) + "PLUS", true, 2 * n);
      add(std::string(axis[n]) + "MINUS", true, 2 * n + 1);
    }
    for (int n = 0; n < kAxes; ++n) add(std::string(axis[n]) + "HOME", true, 12 + n);
    add("TOUCH", true, 18);
    add("ESTOP", true, 30);
    return v;
  }();
  return names;
}

// Turns the switch word into line levels. Several switches may share a pin: normally-open ones are
// ORed, normally-closed ones form a chain. With entries 0 and 1 both NC on pin 0, inputs 0 gives
// pin 0 high, and inputs 1 or 2 gives it low.
std::uint32_t input_pins(const std::array<std::uint32_t, 32>& in, std::uint32_t inputs) {
  std::uint32_t open_no = 0, nc_wired = 0, nc_open = 0;
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t e = in[i];
    if (!(e & kEnabled)) continue;
    const std::uint32_t pin = 1u << (e & 0x1F);
    const bool closed = (inputs >> i) & 1;
    if (e & kInverted) {
      nc_wired |= pin;
      if (closed) nc_open |= pin;
    } else if (closed) {
      open_no |= pin;
    }
  }
  // A series chain of normally-closed switches conducts while none is
  // pressed, and the line then reads as at rest; the engine's inverted entry
  // takes a conducting line as inactive.
  return open_no | (nc_wired & ~nc_open);
}

std::string default_config_path() { return plat::join_path(plat::exe_dir(), "machine.ini"); }

namespace {

const char* const kAxisSection[kAxes] = {"X", "Y", "Z", "A"};

// Changes ASCII letters alone, so the result does not depend on the locale and other bytes pass
// through.
std::string upper(std::string_view text) {
  std::string u(text);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// Splits at spaces and tabs. Runs of blanks give no empty words, and a blank text gives an empty
// list, which callers must check before taking the first word.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) w.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return w;
}

// No length on a machine of this kind comes near it; a value of kilometres
// is a typing error, and would overflow the machine's arithmetic.
constexpr std::int32_t kMaxLength_um = 100000000;  // 100 m

// Where an axis can go, micrometres: its hard stops, or without switches as
// far as its position counter reaches.
void reach_um(const AxisConfig& a, std::int64_t& lo, std::int64_t& hi) {
  // The sums are made in 64 bits, so the overtravel cannot overflow them.
  if (a.limits) {
    lo = std::int64_t(a.min_um) - a.overtravel_um;
    hi = std::int64_t(a.max_um) + a.overtravel_um;
  } else {
    // Divides by rescnt, so the caller must have refused a zero first. At 1000 um per 100 counts
    // the low end is -2147483648 * 10 = -21474836480 um, which is why the bounds are 64-bit.
    lo = std::int64_t(INT32_MIN) * a.reslen_um / a.rescnt;
    hi = std::int64_t(INT32_MAX) * a.reslen_um / a.rescnt;
  }
}

// Typed access to the profile with one convention: a missing key succeeds and leaves the value as
// it was, a bad one returns false and also leaves it. The first message is kept and later ones are
// dropped, so the caller can go on reading after a failure.
struct Reader {
  const plat::ProfileDoc& doc;
  std::string error;

  bool get(const char* section, const char* key, std::int32_t& value) {
    auto text = doc.get(section, key);
    if (!text) return true;
    long long v = 0;
    // Parsed wide and then range-checked, so a number too large for 32 bits is refused and not
    // wrapped into a plausible one.
    if (!plat::parse_int(*text, v) || v < INT32_MIN || v > INT32_MAX) {
      if (error.empty()) error = std::string("[") + section + "] " + key + ": not a number: " + *text;
      return false;
    }
    value = std::int32_t(v);
    return true;
  }
  // Goes through the signed reader, so the largest number accepted from the file is 2147483647.
  bool get(const char* section, const char* key, std::uint32_t& value) {
    std::int32_t v = std::int32_t(value);
    if (!get(section, key, v)) return false;
    if (v < 0) {
      if (error.empty()) error = std::string("[") + section + "] " + key + ": negative";
      return false;
    }
    value = std::uint32_t(v);
    return true;
  }
  bool get(const char* section, const char* key, bool& value) {
    std::int32_t v = value ? 1 : 0;
    if (!get(section, key, v)) return false;
    // Any number but 0 counts as true, so 2 and -1 switch the option on as well.
    value = v != 0;
    return true;
  }
  // A length or position in micrometres, within kMaxLength_um either way.
  bool length(const char* section, const char* key, std::int32_t& value) {
    if (!doc.get(section, key)) return true;
    // Read into a copy, so a number that parses but is out of range does not reach the caller's
    // value.
    std::int32_t v = value;
    if (!get(section, key, v)) return false;
    if (v < -kMaxLength_um || v > kMaxLength_um)
      return fail(section, key, "more than 100 m: " + std::to_string(v));
    value = v;
    return true;
  }
  // Returns false every time, so a check can record its message and leave in one statement.
  bool fail(const char* section, const std::string& key, const std::string& what) {
    if (error.empty()) error = std::string("[") + section + "] " + key + ": " + what;
    return false;
  }
  // "MIN" or "MAX": the end of the travel a home switch sits at.
  bool side(const char* section, const char* key, bool& at_max) {
    // Case does not matter, and the message quotes the text as it was written.
    auto text = doc.get(section, key);
    if (!text) return true;
    const std::string t = upper(*text);
    if (t != "MIN" && t != "MAX") return fail(section, key, "not MIN or MAX: " + *text);
    at_max = t == "MAX";
    return true;
  }
  // A pin entry: "NONE", or a pin number and optionally LOW (outputs) or NC
  // (inputs).
  bool pin(const char* section, const SignalName& s, int pins, std::uint32_t& entry) {
    auto text = doc.get(section, s.key);
    if (!text) return true;
    const std::vector<std::string> words = words_of(upper(*text));
    if (words.size() == 1 && words[0] == "NONE") {
      // Zero also clears the wired bit, so NONE removes a pin that the incoming configuration had
      // assigned.
      entry = 0;
      return true;
    }
    long long v = 0;
    if (words.empty() || words.size() > 2 || !plat::parse_int(words[0], v) || v < 0 || v >= pins)
      return fail(section, s.key, "not a pin (0-" + std::to_string(pins - 1) + " or NONE): " + *text);
    // The range check above keeps the number within five bits, clear of the two flags. "3 NC" on
    // an input becomes 0xC0000003, and plain "3" becomes 0x80000003.
    std::uint32_t e = kEnabled | std::uint32_t(v);
    if (words.size() == 2) {
      if (words[1] != (s.input ? "NC" : "LOW"))
        return fail(section, s.key, std::string("only ") + (s.input ? "NC" : "LOW") + " may follow the pin: " + *text);
      e |= kInverted;
    }
    entry = e;
    return true;
  }
  bool connector(const char* section, int out_pins, int in_pins, PinMap& map) {
    // Entries are changed in a copy that replaces the map only if all of them were good. The &=
    // below does not short-circuit, so each signal is still read after a failure. Two signals may
    // name the same pin, as the shared limit lines need.
    PinMap m = map;
    bool ok = true;
    for (const SignalName& s : signal_names())
      ok &= pin(section, s, s.input ? in_pins : out_pins, s.input ? m.in[s.bit] : m.out[s.bit]);
    if (ok) map = m;
    return ok;
  }
};

}  // namespace

// The incoming config supplies the value for each missing key. Sections are committed separately:
// each axis, then WORK, PLATE and RECORD together, then each connector. A false return can thus
// leave the good sections applied and the bad ones unchanged, and a caller that wants all or
// nothing must load into a copy.
bool load_config(const std::string& path, MachineConfig& config, std::string* error) {
  plat::ProfileDoc doc;
  if (!doc.load(path)) {
    if (error) *error = path + ": cannot be read";
    return false;
  }
  Reader r{doc, {}};
  bool ok = true;
  for (int n = 0; n < kAxes; ++n) {
    AxisConfig a = config.axis[n];
    const char* s = kAxisSection[n];
    // Every key is read, so one bad value does not hide the next.
    bool axis_ok = r.get(s, "RESLEN", a.reslen_um);
    axis_ok &= r.get(s, "RESCNT", a.rescnt);
    axis_ok &= r.get(s, "LIMITS", a.limits);
    axis_ok &= r.length(s, "MIN", a.min_um);
    axis_ok &= r.length(s, "MAX", a.max_um);
    axis_ok &= r.length(s, "OVERTRAVEL", a.overtravel_um);
    axis_ok &= r.get(s, "HOME", a.home);
    axis_ok &= r.length(s, "HOMEPOS", a.home_um);
    axis_ok &= r.side(s, "HOMESIDE", a.home_at_max);
    axis_ok &= r.length(s, "START", a.start_um);
    axis_ok &= r.get(s, "TWOPULSE", a.two_pulse);
    // Must come before reach_um(), which divides by RESCNT.
    if (axis_ok && (a.reslen_um == 0 || a.rescnt == 0)) {
      if (r.error.empty()) r.error = std::string("[") + s + "] RESLEN and RESCNT must not be 0";
      axis_ok = false;
    }
    // Checked even when LIMITS is 0. MAX may equal MIN, as it does for the rotary axis in the
    // defaults.
    if (axis_ok && (a.max_um < a.min_um || a.overtravel_um < 0)) {
      if (r.error.empty()) r.error = std::string("[") + s + "] MAX below MIN, or OVERTRAVEL negative";
      axis_ok = false;
    }
    if (axis_ok) {
      // An axis that starts beyond a hard stop never moves; a home switch
      // that never closes, or never opens, cannot be homed on.
      std::int64_t lo, hi;
      reach_um(a, lo, hi);
      const std::string travel = " within the travel (" + std::to_string(lo) + ".." + std::to_string(hi) + " um)";
      // A home switch at MIN is closed at or below HOMEPOS, so the travel must reach down to it
      // and also extend above it. With travel -1500..301500, HOMEPOS -500 passes, -2000 never
      // closes, and 301500 never opens. For a switch at MAX the tests are mirrored.
      if (a.start_um < lo || a.start_um > hi) {
        axis_ok = r.fail(s, "START", "not" + travel + ": " + std::to_string(a.start_um));
      } else if (a.home && (a.home_at_max ? (hi < a.home_um || lo >= a.home_um)
                                          : (lo > a.home_um || hi <= a.home_um))) {
        axis_ok = r.fail(s, "HOMEPOS", "the home switch never closes, or never opens," + travel + ": " +
                                           std::to_string(a.home_um));
      }
    }
    if (axis_ok) {
      config.axis[n] = a;
    } else {
      ok = false;
    }
  }
  // WORK, PLATE and RECORD share this copy, so one bad value in any of them discards the changes
  // of all three.
  MachineConfig w = config;
  bool work_ok = r.length("WORK", "TABLE", w.table_z_um);
  work_ok &= r.length("WORK", "TOP", w.work_top_z_um);
  work_ok &= r.length("WORK", "XMIN", w.work_x_min_um);
  work_ok &= r.length("WORK", "XMAX", w.work_x_max_um);
  work_ok &= r.length("WORK", "YMIN", w.work_y_min_um);
  work_ok &= r.length("WORK", "YMAX", w.work_y_max_um);
  work_ok &= r.length("WORK", "HOLEX", w.hole_x_um);
  work_ok &= r.length("WORK", "HOLEY", w.hole_y_um);
  work_ok &= r.length("WORK", "HOLED", w.hole_d_um);
  work_ok &= r.length("PLATE", "HEIGHT", w.plate_h_um);
  work_ok &= r.length("PLATE", "XMIN", w.plate_x_min_um);
  work_ok &= r.length("PLATE", "XMAX", w.plate_x_max_um);
  work_ok &= r.length("PLATE", "YMIN", w.plate_y_min_um);
  work_ok &= r.length("PLATE", "YMAX", w.plate_y_max_um);
  // The checks from here on compare values with each other, so they run only while everything
  // before them was read well.
  if (work_ok && w.hole_d_um < 0) work_ok = r.fail("WORK", "HOLED", "negative: " + std::to_string(w.hole_d_um));
  if (work_ok && w.plate_h_um < 0) work_ok = r.fail("PLATE", "HEIGHT", "negative: " + std::to_string(w.plate_h_um));
  // Larger Z is deeper: a top deeper than the table is below it.
  if (work_ok && w.work_top_z_um > w.table_z_um)
    work_ok = r.fail("WORK", "TOP", "below the table (TABLE " + std::to_string(w.table_z_um) + "): " +
                                        std::to_string(w.work_top_z_um));
  if (work_ok && w.work_x_max_um <= w.work_x_min_um) work_ok = r.fail("WORK", "XMAX", "not above XMIN: no work area");
  if (work_ok && w.work_y_max_um <= w.work_y_min_um) work_ok = r.fail("WORK", "YMAX", "not above YMIN: no work area");
  // A height of 0 means there is no plate. inputs() then ignores its edges, so they need not form
  // an area.
  if (work_ok && w.plate_h_um > 0 && w.plate_x_max_um <= w.plate_x_min_um)
    work_ok = r.fail("PLATE", "XMAX", "not above XMIN: no plate area");
  if (work_ok && w.plate_h_um > 0 && w.plate_y_max_um <= w.plate_y_min_um)
    work_ok = r.fail("PLATE", "YMAX", "not above YMIN: no plate area");
  // Clamped because the reader works on 32 bits. A LIMIT of 0 stores no path, and each sample then
  // counts as dropped.
  std::uint32_t limit = std::uint32_t(std::min<std::size_t>(config.record_limit, UINT32_MAX));
  work_ok &= r.get("RECORD", "LIMIT", limit);
  if (work_ok) {
    w.record_limit = limit;
    w.axis = config.axis;
    config = w;
  } else {
    ok = false;
  }
  // Each connector stands or falls as a whole: half a wiring is no machine.
  ok &= r.connector("LPT", 12, 5, config.lpt);
  // Thirty-two pins each way fill the five-bit pin field. The 12 and 5 of the parallel port are
  // the lines that decode() and encode() handle.
  ok &= r.connector("USB", 32, 32, config.usb);
  if (!ok && error) *error = r.error;
  return ok;
}

namespace {

// Gives one line such as "LPT: XSTEP=0 XDIR=1", in the order of signal_names(). Signals without a
// pin are left out, and NC or LOW follows an inverted one.
std::string wiring_line(const char* name, const PinMap& map) {
  std::string line = std::string(name) + ":";
  for (const SignalName& s : signal_names()) {
    const std::uint32_t e = s.input ? map.in[s.bit] : map.out[s.bit];
    if (!(e & kEnabled)) continue;
    line.append(" ").append(s.key).append("=").append(std::to_string(e & 0x1F));
    if (e & kInverted) line.append(s.input ? " NC" : " LOW");
  }
  return line;
}

}  // namespace

// The order is fixed: one line per axis, then the work and plate, then LPT and USB. A line longer
// than the buffer is cut short by snprintf.
std::vector<std::string> describe(const MachineConfig& c) {
  std::vector<std::string> lines;
  char buf[256];
  for (int n = 0; n < kAxes; ++n) {
    const AxisConfig& a = c.axis[n];
    std::snprintf(buf, sizeof buf, "%s: %u counts per %u um%s, start %d um, limits %s %d..%d um, home %s %d um",
                  kAxisSection[n], a.rescnt, a.reslen_um, a.two_pulse ? " (CW/CCW)" : "", a.start_um,
                  a.limits ? "at" : "none", a.min_um, a.max_um, a.home ? (a.home_at_max ? "at MAX" : "at MIN") : "none",
                  a.home_um);
    lines.emplace_back(buf);
  }
  std::snprintf(buf, sizeof buf,
                "work: table Z %d um, top Z %d um over X %d..%d Y %d..%d um, hole %d um at %d,%d; "
                "plate %d um over X %d..%d Y %d..%d um",
                c.table_z_um, c.work_top_z_um, c.work_x_min_um, c.work_x_max_um, c.work_y_min_um, c.work_y_max_um,
                c.hole_d_um, c.hole_x_um, c.hole_y_um, c.plate_h_um, c.plate_x_min_um, c.plate_x_max_um,
                c.plate_y_min_um, c.plate_y_max_um);
  lines.emplace_back(buf);
  lines.push_back(wiring_line("LPT", c.lpt));
  lines.push_back(wiring_line("USB", c.usb));
  return lines;
}

// ---- Machine ----

Machine::Machine(const MachineConfig& config) : cfg_(config) {
  for (int n = 0; n < kAxes; ++n) {
    const AxisConfig& a = cfg_.axis[n];
    // A zero would make the conversions divide by zero, so such an axis falls back to one count
    // per micrometre. This has to precede the um_to_count() calls below, which read cfg_.
    if (a.reslen_um == 0 || a.rescnt == 0) cfg_.axis[n].reslen_um = cfg_.axis[n].rescnt = 1000;
    pos_[n] = um_to_count(n, a.start_um);
    hard_min_[n] = um_to_count(n, std::int64_t(a.min_um) - a.overtravel_um);
    hard_max_[n] = um_to_count(n, std::int64_t(a.max_um) + a.overtravel_um);
  }
  // Capped so that a large limit does not claim its memory before the path needs it.
  path_.reserve(std::min<std::size_t>(cfg_.record_limit, 4096));
  // The path starts with the start position at time 0, before any step.
  record(0);
}

// Division truncates toward zero and the result is clamped to the 32-bit counter. At 1000 um per
// 100 counts, -500 um gives -50 counts, while 15 and -15 um give 1 and -1.
std::int32_t Machine::um_to_count(int axis, std::int64_t um) const {
  const AxisConfig& a = cfg_.axis[axis];
  std::int64_t c = um * std::int64_t(a.rescnt) / std::int64_t(a.reslen_um);
  if (c > INT32_MAX) return INT32_MAX;
  if (c < INT32_MIN) return INT32_MIN;
  return std::int32_t(c);
}

// Truncates as well, so a round trip can lose a count. At 1000 um per 300 counts, 1 count gives 3
// um, and 3 um gives back 0 counts. Positions are therefore kept in counts and converted only for
// comparison or output.
std::int64_t Machine::count_to_um(int axis, std::int64_t count) const {
  const AxisConfig& a = cfg_.axis[axis];
  return count * std::int64_t(a.reslen_um) / std::int64_t(a.rescnt);
}

// The caller holds mutex_, except in the constructor. Once the path is full the earliest samples
// stay and new ones are only counted.
void Machine::record(std::uint64_t time_ns) {
  if (path_.size() < cfg_.record_limit) {
    path_.push_back(Sample{time_ns, pos_});
  } else {
    ++dropped_;
  }
}

// Runs under the lock taken by drive(). A step whose target lies past a hard stop is lost, as with
// a stalled motor: the position stays and steps_lost rises. A step that lands exactly on the stop
// is taken.
void Machine::step(int axis, int dir, std::uint64_t) {
  AxisStats& s = stats_[axis];
  std::int64_t next = std::int64_t(pos_[axis]) + dir;
  if (cfg_.axis[axis].limits && (next > hard_max_[axis] || next < hard_min_[axis])) {
    ++s.steps_lost;
    return;
  }
  // Reached by an axis without limits at the end of its counter, where the step is lost instead of
  // wrapping the position round.
  if (next > INT32_MAX || next < INT32_MIN) {
    ++s.steps_lost;
    return;
  }
  pos_[axis] = std::int32_t(next);
  if (dir > 0) {
    ++s.steps_plus;
  } else {
    ++s.steps_minus;
  }
}

// Takes the complete output word and finds the edges by comparing it with the previous call's
// word. A line held high therefore steps once, and repeating a word moves nothing.
void Machine::drive(std::uint32_t outputs, std::uint64_t time_ns) {
  std::lock_guard<std::mutex> g(mutex_);
  // Time is not allowed to run backwards. The unsigned differences below would otherwise wrap to
  // huge values, and the samples would be out of order.
  if (time_ns < last_time_ns_) time_ns = last_time_ns_;
  last_time_ns_ = time_ns;
  std::uint32_t rising = outputs & ~last_out_;
  std::uint32_t falling = last_out_ & ~outputs;
  auto before = pos_;
  for (int n = 0; n < kAxes; ++n) {
    std::uint32_t a = 1u << (2 * n), b = 1u << (2 * n + 1);
    if (cfg_.axis[n].two_pulse) {
      // In two-pulse mode each line has its own direction. If both rise in one call, the steps
      // cancel unless a stop refuses one of them.
      if (rising & a) step(n, +1, time_ns);
      if (rising & b) step(n, -1, time_ns);
    } else if (rising & a) {
      // The direction comes from the same word as the step edge. For X, a change from 0 to binary
      // 01 steps plus, and from 0 to binary 11 steps minus. A direction change without a step edge
      // moves nothing.
      step(n, (outputs & b) ? -1 : +1, time_ns);
    }
  }
  // Axes that step in the same call share one sample, and a call whose steps were all lost adds
  // none.
  if (pos_ != before) record(time_ns);

  if (rising & kOutSpindlePwm) {
    // A rise closes the period that began at the previous rise. Rises at 0 and 100000 ns with a
    // fall at 25000 ns give a period of 100000 and a duty of 25000 * 1000000 / 100000 = 250000
    // ppm. Requiring a later time keeps the divisor above zero.
    if (pwm_seen_rise_ && time_ns > pwm_rise_ns_) {
      pwm_period_ns_ = time_ns - pwm_rise_ns_;
      std::uint64_t high = pwm_fall_ns_ > pwm_rise_ns_ ? pwm_fall_ns_ - pwm_rise_ns_ : 0;
      pwm_duty_ppm_ = std::uint32_t(high * 1000000 / pwm_period_ns_);
    }
    pwm_rise_ns_ = time_ns;
    pwm_seen_rise_ = true;
  } else if (falling & kOutSpindlePwm) {
    pwm_fall_ns_ = time_ns;
  } else if (pwm_period_ns_) {
    // A line that has not changed for longer than a period stays at its level.
    std::uint64_t last_edge = std::max(pwm_rise_ns_, pwm_fall_ns_);
    // Without edges the duty would keep its old value, so a steady line is read as fully on or
    // off. With a period of 100000 ns and the last fall at 125000, a call at 240000 finds 115000
    // ns of quiet and sets 0. This is noticed only when drive() is called.
    if (time_ns - last_edge > pwm_period_ns_) {
      pwm_duty_ppm_ = (outputs & kOutSpindlePwm) ? 1000000 : 0;
      // Forgets the last rise, so the idle gap is not measured as one long period when the pulses
      // resume.
      if (!(outputs & kOutSpindlePwm)) pwm_seen_rise_ = false;
    }
  }
  last_out_ = outputs;
}

namespace {

// All four edges belong to the area. The coordinates are 64-bit because an axis without limits can
// be farther out than 32 bits of micrometres.
bool inside(std::int64_t x, std::int64_t y, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

}  // namespace

// Works the switches out afresh from the current position on each call, so no switch state has to
// be kept in step with the movement.
std::uint32_t Machine::inputs() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Held switches go in first and the rest is ORed on top, so the position can close a switch but
  // cannot open one that a person holds.
  std::uint32_t bits = held_;
  std::int64_t um[kAxes];
  for (int n = 0; n < kAxes; ++n) {
    um[n] = count_to_um(n, pos_[n]);
    const AxisConfig& a = cfg_.axis[n];
    if (a.limits) {
      if (um[n] >= a.max_um) bits |= in_plus_limit(n);
      if (um[n] <= a.min_um) bits |= in_minus_limit(n);
    }
    // With the default settings an axis at -600 um closes home alone, and at -1000 um it closes
    // the minus limit too.
    if (a.home && (a.home_at_max ? um[n] >= a.home_um : um[n] <= a.home_um)) bits |= in_home(n);
  }
  // The depth of the first solid under the tool; the tip touches it at or
  // below that depth.
  const std::int64_t x = um[0], y = um[1];
  // The table lies under every X and Y. Larger Z is deeper, so each min() below picks the solid
  // the tool meets first.
  std::int64_t surface = cfg_.table_z_um;
  if (inside(x, y, cfg_.work_x_min_um, cfg_.work_x_max_um, cfg_.work_y_min_um, cfg_.work_y_max_um)) {
    // The radius is half the diameter, rounded down, and the comparisons are strict: the rim
    // counts as solid, and a diameter of 0 or 1 leaves no hole.
    const std::int64_t dx = x - cfg_.hole_x_um, dy = y - cfg_.hole_y_um, r = cfg_.hole_d_um / 2;
    // Squared only inside the hole's square, where it cannot overflow.
    const bool in_hole = dx > -r && dx < r && dy > -r && dy < r && dx * dx + dy * dy < r * r;
    if (!in_hole) surface = std::min<std::int64_t>(surface, cfg_.work_top_z_um);
    // Tested regardless of in_hole, so a plate lying over the hole covers it. With the top at
    // 20000 um and a plate of 10000 um, touch closes at Z 10000.
    if (cfg_.plate_h_um > 0 &&
        inside(x, y, cfg_.plate_x_min_um, cfg_.plate_x_max_um, cfg_.plate_y_min_um, cfg_.plate_y_max_um))
      surface = std::min<std::int64_t>(surface, std::int64_t(cfg_.work_top_z_um) - cfg_.plate_h_um);
  }
  if (um[2] >= surface) bits |= kInTouch;
  // Kept apart from held_, so replacing the held switches does not release the emergency stop.
  if (emergency_) bits |= kInEmergency;
  return bits;
}

void Machine::set_emergency(bool pressed) {
  std::lock_guard<std::mutex> g(mutex_);
  emergency_ = pressed;
}

// Replaces the whole set. To add one switch a caller merges it with held(), and since the two
// calls lock separately, callers on several threads must arrange their own order.
void Machine::set_held(std::uint32_t inputs) {
  std::lock_guard<std::mutex> g(mutex_);
  held_ = inputs;
}

std::uint32_t Machine::held() const {
  std::lock_guard<std::mutex> g(mutex_);
  return held_;
}

std::int32_t Machine::position_count(int axis) const {
  std::lock_guard<std::mutex> g(mutex_);
  return pos_[axis];
}

std::int32_t Machine::position_um(int axis) const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::int32_t(count_to_um(axis, pos_[axis]));
}

// Places the axis without steps, so the statistics do not change. The hard stops are not applied
// here, yet step() refuses any target outside them, even on the way back, so the new position
// should lie within the travel. The sample takes the last drive time to keep the path in order.
void Machine::set_position_um(int axis, std::int32_t um) {
  std::lock_guard<std::mutex> g(mutex_);
  pos_[axis] = um_to_count(axis, um);
  record(last_time_ns_);
}

AxisStats Machine::axis_stats(int axis) const {
  std::lock_guard<std::mutex> g(mutex_);
  return stats_[axis];
}

// Read from the word last given to drive(), after the wiring has resolved any inverted line.
bool Machine::spindle_enabled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return last_out_ & kOutSpindleEnable;
}

bool Machine::spindle_reverse() const {
  std::lock_guard<std::mutex> g(mutex_);
  return last_out_ & kOutSpindleDir;
}

std::uint32_t Machine::spindle_duty_ppm() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pwm_duty_ppm_;
}

// The last period measured; it stays after the pulses stop, so the duty is what tells whether the
// spindle is being driven.
std::uint64_t Machine::spindle_period_ns() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pwm_period_ns_;
}

// Returns a copy, so the caller can work through it while the machine keeps moving.
std::vector<Sample> Machine::path() const {
  std::lock_guard<std::mutex> g(mutex_);
  return path_;
}

std::uint64_t Machine::samples_dropped() const {
  std::lock_guard<std::mutex> g(mutex_);
  return dropped_;
}

void Machine::clear_path() {
  std::lock_guard<std::mutex> g(mutex_);
  path_.clear();
  dropped_ = 0;
  // The emptied path begins again at the current position, as a new machine's does. The dropped
  // count is reset first, so that it covers this sample too.
  record(last_time_ns_);
}

bool Machine::write_path_csv(const std::string& file) const {
  // path() takes the lock and releases it, so formatting and writing do not hold up drive().
  // Locking here as well would deadlock, since the mutex is not recursive.
  std::vector<Sample> samples = path();
  std::vector<std::string> lines;
  lines.reserve(samples.size() + 1);
  lines.push_back("time_s,x_mm,y_mm,z_mm,a_mm");
  for (const Sample& s : samples) {
    // Nine decimals keep single nanoseconds, and the three used for positions keep single
    // micrometres.
    std::string line = plat::format_fixed(double(s.time_ns) / 1e9, 9);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "," + std::string.
    for (int n = 0; n < kAxes; ++n)
      line.append(",").append(plat::format_fixed(double(count_to_um(n, s.count[n])) / 1000.0, 3));
    lines.push_back(std::move(line));
  }
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return plat::write_file_atomic(file, text);
}

// ---- the parallel-port wiring ----

namespace {

// Hexadecimal as the engine reads its configuration: every character shifts
// in one digit, characters that are no digit count as 0.
std::uint32_t parse_hex_field(std::string_view text) {
  std::uint32_t v = 0;
  for (char c : text) {
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') d = std::uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = std::uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = std::uint32_t(c - 'A' + 10);
    // Digits beyond eight push the oldest out at the top. In "0x80000003" the "0" and the "x" each
    // count as a zero digit and are shifted out, leaving 0x80000003.
    v = (v << 4) + d;
  }
  return v;
}

}  // namespace

// Takes the entries raw, without the checks of Reader::pin(). An unreadable file and a file
// without these keys both give the default map, so the caller cannot tell them apart.
PinMap read_lpt_pin_map(const std::string& engine_cfg_path) {
  PinMap map;
  plat::ProfileDoc doc;
  if (!doc.load(engine_cfg_path)) return map;
  char key[16];
  for (int i = 0; i < 32; ++i) {
    // The index is two hexadecimal digits: touch, input 18, is SIGIN12, and the emergency stop,
    // input 30, is SIGIN1E.
    std::snprintf(key, sizeof key, "SIGIN%02X", i);
    if (auto v = doc.get("LPTHARDWARE", key)) map.in[i] = parse_hex_field(*v);
    std::snprintf(key, sizeof key, "SIGOUT%02X", i);
    if (auto v = doc.get("LPTHARDWARE", key)) map.out[i] = parse_hex_field(*v);
  }
  return map;
}

// The machine is held by reference and must outlive the wiring.
LptWiring::LptWiring(Machine& machine, const PinMap& map) : machine_(machine), map_(map) {}

// Holds from the next decode or encode. The machine still compares with its previous word, so a
// new map that changes the level of a step line can itself produce a step.
void LptWiring::set_map(const PinMap& map) {
  std::lock_guard<std::mutex> g(mutex_);
  map_ = map;
}

std::uint32_t LptWiring::decode(std::uint8_t data, std::uint8_t control) const {
  std::lock_guard<std::mutex> g(mutex_);
  // Pins 0-7 are the data register and pins 8-11 the low four control bits, taken as written. With
  // SPINDLE on pin 8, control 1 sets pin 8 and so output bit 14.
  std::uint32_t pins = data | (std::uint32_t(control & 0x0F) << 8);
  std::uint32_t bits = 0;
  for (int j = 0; j < 32; ++j) {
    std::uint32_t e = map_.out[j];
    if (!(e & kEnabled)) continue;
    std::uint32_t pin = e & 0x1F;
    // A pin above 11 does not exist on the port and reads low, so an inverted entry there gives a
    // constant high.
    std::uint32_t level = pin <= 11 ? (pins >> pin) & 1 : 0;
    if (e & kInverted) level ^= 1;
    bits |= level << j;
  }
  return bits;
}

std::uint8_t LptWiring::encode(std::uint32_t inputs) const {
  std::lock_guard<std::mutex> g(mutex_);
  // The five input lines sit in bits 3-7 of the status register. Touch on pin 3 alone gives 1 <<
  // 3, shifted by 3 again: 0x40.
  return std::uint8_t((input_pins(map_.in, inputs) & 0x1F) << 3);
}

void LptWiring::output(std::uint8_t data, std::uint8_t control, std::uint64_t time_ns) {
  // decode() has released the wiring's lock before drive() takes the machine's, so the two are not
  // held together. status() keeps to the same rule, reading the inputs before it encodes them.
  machine_.drive(decode(data, control), time_ns);
}

std::uint8_t LptWiring::status(std::uint64_t) { return encode(machine_.inputs()); }

}  // namespace machine
