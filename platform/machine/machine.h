// machine - the simulated milling machine behind the parallel port and the
// USB controller.
//
// The machine itself knows nothing of ports: it takes the logical output
// signals (step and direction, or CW and CCW pulses, per axis; the spindle's
// PWM, direction and enable) with a time stamp and answers with the logical
// input word (limits, home switches, touch sensor, emergency stop), both in
// the engine's bit layout: output bit 2n step / CW and 2n+1 direction / CCW
// of axis n, 12 spindle PWM, 13 spindle direction, 14 spindle enable; input
// bit 2n plus limit, 2n+1 minus limit, 12+n home, 18 touch, 30 emergency.
// A wiring in front of it turns pins into these signals and back: LptWiring
// below for the parallel port, the USB controller model for its own pins.
// Both connectors are the machine's own, described in its machine.ini: the
// engine's configuration never wires the machine, so a wrong configuration
// moves it wrong, as it would a real one.
//
// Axes move in whole motor counts; a step is one rising edge, taken in the
// direction that the direction line shows at that edge. Limit switches close
// at the ends of travel; a hard stop lies a little beyond each, and steps
// against it are lost (counted, never silently dropped). A larger Z is
// deeper: Z's minus end is the top. The touch sensor closes when the tool
// tip reaches a solid: the table, the work piece (less its hole) or the
// touch plate lying on it. Every change of position is recorded with its
// time, so a test can compare the path moved with the path asked for.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace machine {

inline constexpr int kAxes = 4;  // X, Y, Z, A

inline constexpr std::uint32_t kOutSpindlePwm = 1u << 12;
inline constexpr std::uint32_t kOutSpindleDir = 1u << 13;
inline constexpr std::uint32_t kOutSpindleEnable = 1u << 14;
inline constexpr std::uint32_t kInTouch = 1u << 18;
inline constexpr std::uint32_t kInEmergency = 1u << 30;
inline constexpr std::uint32_t in_plus_limit(int axis) { return 1u << (2 * axis); }
inline constexpr std::uint32_t in_minus_limit(int axis) { return 1u << (2 * axis + 1); }
inline constexpr std::uint32_t in_home(int axis) { return 1u << (12 + axis); }

struct AxisConfig {
  std::uint32_t reslen_um = 1000;  // micrometres per rescnt motor counts
  std::uint32_t rescnt = 1000;
  bool limits = true;              // switches and hard stops present
  std::int32_t min_um = 0;         // minus limit switch closes at or below
  std::int32_t max_um = 200000;    // plus limit switch closes at or above
  std::int32_t overtravel_um = 2000;  // from a switch to its hard stop
  bool home = true;                // home switch present
  std::int32_t home_um = 1000;     // home switch closes at or beyond, toward its side
  bool home_at_max = false;        // the home switch sits at the plus end
  std::int32_t start_um = 0;       // position at power-on
  bool two_pulse = false;          // CW/CCW pulses instead of step/direction
};

// The pins of one connector, in the engine's SIGIN/SIGOUT form: 32 input
// entries (logical input bit i), 32 output entries (logical output bit j),
// each bit 31 connected, bits 0-4 the pin. Bit 30 of an output is an active
// low line; of an input, a normally-closed switch. On the parallel port
// output pins 0-7 are data bits D0-D7, 8-11 control bits 0-3, input pins
// 0-4 status bits 3-7; the USB controller has pins 0-31 each way.
struct PinMap {
  std::array<std::uint32_t, 32> in{};
  std::array<std::uint32_t, 32> out{};
};

struct MachineConfig {
  std::array<AxisConfig, kAxes> axis;
  // Depths in Z machine micrometres at which the tool tip meets them.
  std::int32_t table_z_um = 105000;
  std::int32_t work_top_z_um = 90000;
  // The work piece's area, X and Y machine micrometres, and a hole through
  // it down to the table (diameter 0: none).
  std::int32_t work_x_min_um = 50000, work_x_max_um = 250000;
  std::int32_t work_y_min_um = 50000, work_y_max_um = 250000;
  std::int32_t hole_x_um = 150000, hole_y_um = 150000, hole_d_um = 10000;
  // The touch plate lying on the work piece (height 0: none).
  std::int32_t plate_h_um = 25000;
  std::int32_t plate_x_min_um = 60000, plate_x_max_um = 100000;
  std::int32_t plate_y_min_um = 60000, plate_y_max_um = 100000;
  PinMap lpt;  // the parallel-port connector
  PinMap usb;  // the USB controller's connector
  std::size_t record_limit = 1000000;  // samples kept; later ones are counted only
};

// The defaults, the machine the engine's factory configuration drives: X
// 300 mm, Y 320 mm, Z 110 mm of travel from where it stands at power-on
// (0, 0, 0), limit switches 1 mm beyond both ends of every linear axis (2 mm
// on to the hard stops), home switches at the minus ends (Z's top), A rotary
// without switches, 10 um a count (the factory axis records); the table at
// Z 105 mm, a 15 mm work piece (top at Z 90 mm) over X and Y 50..250 mm with
// a 10 mm hole at (150, 150), a 25 mm touch plate on it over X and Y
// 60..100 mm. Wired as the factory LPTHARDWARE and FTDIHARDWARE say: steps
// and directions on D0-D7 (OUT0-7), spindle enable on control bit 0 (OUT14),
// limits of X, Y, Z on status lines 0-2 (IN0-5), both ends of an axis
// normally open in parallel, touch on 3 (IN28), emergency stop on 4 (IN29).
MachineConfig default_config();

// Reads the machine's INI file (section per axis X, Y, Z, A with keys
// RESLEN, RESCNT, LIMITS, MIN, MAX, OVERTRAVEL, HOME, HOMEPOS, HOMESIDE
// (MIN or MAX), START, TWOPULSE; section WORK with TABLE, TOP, XMIN, XMAX,
// YMIN, YMAX, HOLEX, HOLEY, HOLED; section PLATE with HEIGHT, XMIN, XMAX,
// YMIN, YMAX; sections LPT and USB with a key per signal (see
// signal_names()) whose value is a pin, NONE, or a pin followed by LOW (an
// active low output) or NC (a normally-closed switch); section RECORD with
// LIMIT; decimal values). Missing file, section or key gives the default. A
// value that is no number or pin, a length beyond 100 m, or a machine that
// cannot be built (travel with MAX below MIN, a zero resolution, START beyond
// the hard stops, a home switch that never closes or never opens within the
// travel, a work top below the table, an empty work or plate area) is an
// error: false with a message naming the key, and config keeps the defaults
// for the axis, or the work and plate, it got wrong.
bool load_config(const std::string& path, MachineConfig& config, std::string* error = nullptr);

// The wiring keys: name and whether it is an input, for logical bit bit.
struct SignalName {
  const char* key;
  bool input;
  int bit;
};
const std::vector<SignalName>& signal_names();

// The machine as built, in a few lines for the log: per axis its gearing,
// travel and switches, the work, and each connector's pins.
std::vector<std::string> describe(const MachineConfig& config);

// The pin levels of a connector for this logical input word: normally-open
// switches on one pin in parallel (the line is active while any is closed),
// normally-closed ones in series (the line is active while none is open).
std::uint32_t input_pins(const std::array<std::uint32_t, 32>& in, std::uint32_t inputs);
// "machine.ini" beside the running program.
std::string default_config_path();

struct Sample {
  std::uint64_t time_ns;
  std::array<std::int32_t, kAxes> count;  // positions in motor counts
};

struct AxisStats {
  std::uint64_t steps_plus = 0, steps_minus = 0;  // taken
  std::uint64_t steps_lost = 0;                   // against a hard stop
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = default_config());

  // The outputs as they stand from time_ns on. Times must not go backwards.
  void drive(std::uint32_t outputs, std::uint64_t time_ns);
  // The inputs as they stand at time_ns (the spindle's PWM is measured from
  // drive(); the inputs depend only on position and buttons).
  std::uint32_t inputs() const;

  void set_emergency(bool pressed);
  // Inputs a person holds closed by hand, on top of what the machine's
  // position closes (touch, a limit, a home switch).
  void set_held(std::uint32_t inputs);
  std::uint32_t held() const;

  std::int32_t position_count(int axis) const;
  std::int32_t position_um(int axis) const;  // counts * reslen / rescnt, toward zero
  void set_position_um(int axis, std::int32_t um);  // moves by hand: recorded as a jump
  AxisStats axis_stats(int axis) const;

  // Spindle: enable and direction lines, and the PWM duty of the last full
  // period seen (0 when the line has stayed low, 1000000 when it has stayed
  // high for longer than a period), in parts per million.
  bool spindle_enabled() const;
  bool spindle_reverse() const;
  std::uint32_t spindle_duty_ppm() const;
  std::uint64_t spindle_period_ns() const;

  // The recorded path: one sample at power-on and one after every change.
  std::vector<Sample> path() const;
  std::uint64_t samples_dropped() const;
  void clear_path();  // keeps one sample of the current position
  bool write_path_csv(const std::string& file) const;  // time_s,x_mm,y_mm,z_mm,a_mm

  const MachineConfig& config() const { return cfg_; }

 private:
  std::int32_t um_to_count(int axis, std::int64_t um) const;
  std::int64_t count_to_um(int axis, std::int64_t count) const;
  void step(int axis, int dir, std::uint64_t time_ns);
  void record(std::uint64_t time_ns);

  MachineConfig cfg_;
  mutable std::mutex mutex_;
  std::array<std::int32_t, kAxes> pos_{};
  std::array<std::int32_t, kAxes> hard_min_{}, hard_max_{};
  std::array<AxisStats, kAxes> stats_{};
  std::uint32_t last_out_ = 0;
  bool emergency_ = false;
  std::uint32_t held_ = 0;
  std::uint64_t pwm_rise_ns_ = 0, pwm_fall_ns_ = 0;
  bool pwm_seen_rise_ = false;
  std::uint32_t pwm_duty_ppm_ = 0;
  std::uint64_t pwm_period_ns_ = 0;
  std::uint64_t last_time_ns_ = 0;
  std::vector<Sample> path_;
  std::uint64_t dropped_ = 0;
};

// Reads SIGIN00..1F and SIGOUT00..1F of section LPTHARDWARE from an
// engine configuration file (hexadecimal), defaults 0 as the engine has:
// for tests that wire a machine the way a configuration believes.
PinMap read_lpt_pin_map(const std::string& engine_cfg_path);

// The parallel-port connector of the machine.
class LptWiring : public pc::LptDevice {
 public:
  LptWiring(Machine& machine, const PinMap& map);
  void set_map(const PinMap& map);

  void output(std::uint8_t data, std::uint8_t control, std::uint64_t time_ns) override;
  std::uint8_t status(std::uint64_t time_ns) override;

  // The logical outputs decoded from these register values.
  std::uint32_t decode(std::uint8_t data, std::uint8_t control) const;
  // The status register lines (bits 3-7) for this logical input word.
  std::uint8_t encode(std::uint32_t inputs) const;

 private:
  Machine& machine_;
  mutable std::mutex mutex_;
  PinMap map_;
};

}  // namespace machine
