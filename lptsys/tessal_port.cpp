// tessal_port - what one tick does with one pulse word: spindle PWM, inputs
// and their latch, limit and home blocking, the alarm word, two-pulse axes,
// the pin maps out to the parallel port, step counting and the touch latch.
//
// The tick is kept dumb and constant-time: the pin maps are four 256-entry
// tables built once by SETPORTCONF, so the output is four lookups and the
// input one; each tick reads the status register once and writes the data
// and control registers once. Steps are counted from the word after limit,
// home and alarm processing, so a blocked step is neither output nor counted.
#include "lptsys/tessal.h"

#include <cstring>

namespace tessal {
namespace {

PUCHAR port(USHORT p) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(p)); }

constexpr USHORT kData = 0x378;
constexpr USHORT kStatus = 0x379;
constexpr USHORT kControl = 0x37A;

constexpr ULONG kEnabled = kTessalSignalEnabled;
constexpr ULONG kInverted = kTessalSignalInverted;

// Built aside by SETPORTCONF (requests are serialised), then copied in under
// the lock; too large for a kernel stack.
PortMaps g_staging;

ULONG MapOutputs(ULONG o) {
  const ULONG v = o ^ g_driver.port.output_invert;
  const auto& t = g_driver.port.output_table;
  return t[0][v & 0xFF] | t[1][(v >> 8) & 0xFF] | t[2][(v >> 16) & 0xFF] | t[3][v >> 24];
}

void OutputPins(ULONG pins) {
  WRITE_PORT_UCHAR(port(kData), static_cast<UCHAR>(pins & 0xFF));
  WRITE_PORT_UCHAR(port(kControl), static_cast<UCHAR>((pins >> 8) & 0x0F));
}

}  // namespace

void BuildInputMap(const ULONG entries[32], PortMaps& maps) {
  maps.input_invert = 0;
  for (int i = 0; i < 32; ++i)
    if ((entries[i] & kEnabled) && (entries[i] & kInverted)) maps.input_invert |= 1u << i;
  for (ULONG v = 0; v < 256; ++v) {
    ULONG bits = 0;
    for (int i = 0; i < 32; ++i) {
      const ULONG pin = entries[i] & kTessalSignalPinMask;
      if ((entries[i] & kEnabled) && pin < 8 && (v >> pin & 1)) bits |= 1u << i;
    }
    maps.input_map[v] = bits;
  }
}

void BuildOutputMap(const ULONG entries[32], PortMaps& maps) {
  maps.output_invert = 0;
  for (int j = 0; j < 32; ++j)
    if ((entries[j] & kEnabled) && (entries[j] & kInverted)) maps.output_invert |= 1u << j;
  for (int k = 0; k < 4; ++k) {
    for (ULONG v = 0; v < 256; ++v) {
      ULONG pins = 0;
      for (int b = 0; b < 8; ++b) {
        const ULONG e = entries[8 * k + b];
        if ((e & kEnabled) && (v >> b & 1)) pins |= 1u << (e & kTessalSignalPinMask);
      }
      maps.output_table[k][v] = pins;
    }
  }
}

void SetPortConf(const PortConf& conf) {
  PortMaps& m = g_staging;
  m.conf = conf;
  BuildInputMap(conf.InputEntry, m);
  BuildOutputMap(conf.OutputEntry, m);
  m.shared_limits = 0;
  for (int n = 0; n < kAxisCount; ++n)
    if (conf.InputEntry[2 * n] == conf.InputEntry[2 * n + 1]) m.shared_limits |= 1u << n;
  LockTick();
  g_driver.port = m;
  UnlockTick();
}

// At START the port goes to the idle word as the maps put it on the pins
// (an inverted step line idles high), not to raw zeros.
void ResetPortState() {
  LockTick();
  const ULONG pins = MapOutputs(0);
  WRITE_PORT_UCHAR(port(kControl), static_cast<UCHAR>((pins >> 8) & 0x0F));
  WRITE_PORT_UCHAR(port(kData), static_cast<UCHAR>(pins & 0xFF));
  g_driver.sig.previous = 0;
  g_driver.sig.home_enable = 0;
  g_driver.sig.input_invert2 = 0;
  g_driver.sig.limit_swap = 0;
  g_driver.touch.armed = 0;
  g_driver.touch.trigger = 0;
  UnlockTick();
}

void SetPwmConf(const PwmConf* conf) {
  LockTick();
  if (!conf || conf->Period == 0 || conf->OutputBit == 0xFFFFFFFFu) {
    g_driver.pwm = PwmState{};
  } else {
    g_driver.pwm.duty = 0;
    g_driver.pwm.period = conf->Period;
    g_driver.pwm.mask = 1u << (conf->OutputBit % 32);
    g_driver.pwm.counter = 0;
  }
  UnlockTick();
}

ULONG ReadInputs() {
  const ULONG raw = (READ_PORT_UCHAR(port(kStatus)) >> 3) & 0x1F;
  g_driver.sig.raw_status = raw;
  ULONG bits = g_driver.port.input_map[raw] ^ g_driver.port.input_invert ^ g_driver.sig.input_invert2;
  if (g_driver.sig.limit_swap) bits = (bits & ~0xFFFu) | ((bits & 0x555u) << 1) | ((bits >> 1) & 0x555u);

  // One switch wired to both limits reads as the limit of the direction the
  // axis was moving in when it was hit; the other direction is free again.
  if (ULONG shared = g_driver.port.shared_limits) {
    for (int n = 0; n < kAxisCount; ++n) {
      if (!(shared >> n & 1)) continue;
      const ULONG plus = 1u << (2 * n), minus = 1u << (2 * n + 1);
      LONG& side = g_driver.sig.limit_side[n];
      if (side < 0) {
        if (bits & minus) {
          bits &= ~plus;
          g_driver.sig.latched &= ~plus;
        } else {
          side = 0;
        }
      } else if (side > 0) {
        if (bits & plus) {
          bits &= ~minus;
          g_driver.sig.latched &= ~minus;
        } else {
          side = 0;
        }
      }
    }
  }
  return bits;
}

ULONG GetInputs(ULONG* raw_status) {
  const ULONG bits = ReadInputs();
  LatchInputs(bits);
  *raw_status = g_driver.sig.raw_status;
  return bits;
}

void LatchInputs(ULONG bits) { g_driver.sig.latched |= bits; }

ULONG GetAlarmBits() { return g_driver.sig.latched & g_driver.sig.alarm_mask; }

// The per-tick sequence; most of the tick's 57 ns (bench/tessal_bench.cpp).
void WritePorts(ULONG w, bool pwm_step) {
  SignalState& s = g_driver.sig;

  if (pwm_step && g_driver.pwm.mask) {
    PwmState& p = g_driver.pwm;
    if (++p.counter >= p.period) p.counter = 0;
    if (p.counter < p.duty) w |= p.mask;
    else w &= ~p.mask;
  }

  LatchInputs(ReadInputs());
  const ULONG latched = s.latched;

  // A latched limit in the direction of travel blocks the axis' step.
  for (int n = 0; n < kAxisCount; ++n) {
    const bool minus = w >> (2 * n + 1) & 1;
    if (latched >> (minus ? 2 * n + 1 : 2 * n) & 1) {
      s.limit_side[n] = minus ? -1 : +1;
      w &= ~(1u << (2 * n));
    }
  }

  if (s.home_enable) {
    for (int n = 0; n < kAxisCount; ++n)
      if ((s.home_enable >> n & 1) && (latched >> (12 + n) & 1)) w &= ~(1u << (2 * n));
  }

  if (latched & s.alarm_mask) w = s.alarm_output;

  // Two-pulse axes: the step goes out on the step line (CW) or on the
  // direction line (CCW).
  ULONG o = w;
  if (ULONG drive = g_driver.port.conf.DriveMode) {
    for (int n = 0; n < kAxisCount; ++n) {
      if (!(drive >> n & 1)) continue;
      o &= ~(3u << (2 * n));
      if (w >> (2 * n) & 1) o |= 1u << (w >> (2 * n + 1) & 1 ? 2 * n + 1 : 2 * n);
    }
  }

  OutputPins(MapOutputs(o));

  // Bits 24 to 29 mark steps that move the motor without changing the
  // position (backlash compensation).
  const ULONG rising = w & ~s.previous;
  s.previous = w;
  if (rising & 0x555u) {
    for (int n = 0; n < kAxisCount; ++n) {
      if (!(rising >> (2 * n) & 1)) continue;
      const bool uncounted = w >> (24 + n) & 1;
      if (w >> (2 * n + 1) & 1) {
        if (!uncounted) --s.count[n];
        s.last_dir[n] = -1;
      } else {
        if (!uncounted) ++s.count[n];
        s.last_dir[n] = +1;
      }
    }
  }

  if (g_driver.touch.armed && (latched & g_driver.touch.bits)) {
    std::memcpy(g_driver.touch.latched, s.count, sizeof s.count);
    g_driver.touch.trigger = latched & g_driver.touch.bits;
    g_driver.touch.armed = 0;
  }
}

}  // namespace tessal
