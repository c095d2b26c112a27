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
//
// Axes move in whole motor counts; a step is one rising edge, taken in the
// direction that the direction line shows at that edge. Limit switches close
// at the ends of travel; a hard stop lies a little beyond each, and steps
// against it are lost (counted, never silently dropped). The touch sensor
// closes when the tool tip reaches the table, or the work top inside the
// work piece's area. Every change of position is recorded with its time, so
// a test can compare the path moved with the path asked for.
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
  std::int32_t home_um = 1000;     // home switch closes at or below
  std::int32_t start_um = 0;       // position at power-on
  bool two_pulse = false;          // CW/CCW pulses instead of step/direction
};

struct MachineConfig {
  std::array<AxisConfig, kAxes> axis;
  // Heights in Z machine micrometres at which the tool tip meets them.
  std::int32_t table_z_um = 5000;
  std::int32_t work_top_z_um = 25000;
  // The work piece's area, X and Y machine micrometres.
  std::int32_t work_x_min_um = 50000, work_x_max_um = 250000;
  std::int32_t work_y_min_um = 50000, work_y_max_um = 150000;
  std::size_t record_limit = 1000000;  // samples kept; later ones are counted only
};

// The defaults: X 0..300 mm, Y 0..200 mm, Z 0..100 mm with limit switches
// (2 mm to the hard stops) and home switches 1 mm inside the minus ends,
// A rotary without switches, 1000 um per 1000 counts on every axis (the
// engine's default axis records), starting mid-travel; table at Z 5 mm, a
// 20 mm work piece (top at Z 25 mm) over X 50..250 mm, Y 50..150 mm.
MachineConfig default_config();

// Reads the machine's INI file (section per axis X, Y, Z, A with keys
// RESLEN, RESCNT, LIMITS, MIN, MAX, OVERTRAVEL, HOME, HOMEPOS, START,
// TWOPULSE; section WORK with TABLE, TOP, XMIN, XMAX, YMIN, YMAX; section
// RECORD with LIMIT; decimal values). Missing file, section or key gives the
// default. A value that is no number, or travel with MAX below MIN, or a
// zero resolution, is an error: false with a message naming the key, and
// config keeps the defaults for it.
bool load_config(const std::string& path, MachineConfig& config, std::string* error = nullptr);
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
  std::uint64_t pwm_rise_ns_ = 0, pwm_fall_ns_ = 0;
  bool pwm_seen_rise_ = false;
  std::uint32_t pwm_duty_ppm_ = 0;
  std::uint64_t pwm_period_ns_ = 0;
  std::uint64_t last_time_ns_ = 0;
  std::vector<Sample> path_;
  std::uint64_t dropped_ = 0;
};

// The pin maps of the parallel port, as the engine sends them to the driver:
// 32 input entries (logical input bit i), 32 output entries (logical output
// bit j), each bit 31 enabled, bit 30 inverted, bits 0-4 the pin; output pins
// 0-7 are data bits D0-D7, 8-11 control bits 0-3; input pins 0-4 are status
// bits 3-7. Two-pulse axes are the machine's own setting (AxisConfig).
struct PinMap {
  std::array<std::uint32_t, 32> in{};
  std::array<std::uint32_t, 32> out{};
};

// Reads SIGIN00..1F and SIGOUT00..1F of section LPTHARDWARE from the
// engine's configuration file (hexadecimal), defaults 0 as the engine has.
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
