// The simulated machine's machine.ini, read at engine start, and the machine
// built from what it says.
//
// Invariant: no crash, hang or overflow; a file that loads describes a
// machine each of whose axes stands inside its hard stops at power-on, whose
// work top is not below the table and whose work area is not empty; that
// machine answers its inputs, and every step edge on every axis is either
// taken or counted as lost, never dropped.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  const std::string path = fuzz::WriteScratch("machine.ini", data, size);
  machine::MachineConfig config = machine::default_config();
  config.record_limit = 64;
  if (!machine::load_config(path, config)) return 0;
  config.record_limit = 64;  // the file may ask for millions of samples
  (void)machine::describe(config);
  for (const machine::AxisConfig& a : config.axis)
    if (a.limits) FUZZ_CHECK(a.start_um >= std::int64_t(a.min_um) - a.overtravel_um &&
                             a.start_um <= std::int64_t(a.max_um) + a.overtravel_um);
  FUZZ_CHECK(config.work_top_z_um <= config.table_z_um);
  FUZZ_CHECK(config.work_x_min_um < config.work_x_max_um && config.work_y_min_um < config.work_y_max_um);

  machine::Machine m(config);
  std::uint64_t t = 0;
  (void)m.inputs();
  for (int axis = 0; axis < machine::kAxes; ++axis) {
    const std::uint32_t a = 1u << (2 * axis), b = 1u << (2 * axis + 1);
    const std::int32_t before = m.position_count(axis);
    const machine::AxisStats s0 = m.axis_stats(axis);
    // Step, then direction, then step with direction: two edges that step
    // with step and direction, three with CW and CCW pulses.
    for (std::uint32_t out : {0u, a, 0u, b, a | b, 0u}) {
      m.drive(out, t += 1000);
      (void)m.inputs();
    }
    const machine::AxisStats s1 = m.axis_stats(axis);
    const std::uint64_t taken = s1.steps_plus + s1.steps_minus - s0.steps_plus - s0.steps_minus;
    const std::uint64_t lost = s1.steps_lost - s0.steps_lost;
    FUZZ_CHECK(taken + lost == (config.axis[axis].two_pulse ? 3u : 2u));
    const std::int64_t moved = std::int64_t(m.position_count(axis)) - before;
    FUZZ_CHECK(std::uint64_t(moved < 0 ? -moved : moved) <= taken);
  }
  return 0;
}
