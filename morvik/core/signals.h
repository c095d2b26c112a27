// signals - the pulse word, the input word and the names of their bits.
//
// The engine and its back ends speak in 32 logical outputs and 32 logical
// inputs, one bit each of a 32-bit word; the back ends map them to pins. The
// pulse word is produced once per timer tick: axis n (0 X .. 5 C) owns bits
// 2n (step) and 2n+1 (direction, 1 = minus), and bit 24+n marks a backlash
// step that the receiver outputs without counting. The input word carries
// limits, home switches, touch, emergency and general inputs; the error word
// of a stopped motion uses the same bits.
//
// The names shown to the user come from the engine's string table in two
// languages, compiled in here. Every name slot starts out pointing at the
// text "error", so a table that was never loaded still prints safely.
#pragma once

#include <cstdint>

// ---- pulse word (logical outputs) ----------------------------------------

constexpr int SIG_AXIS_COUNT = 6;    // X, Y, Z, A, B, C in the word
constexpr int MOTION_AXIS_COUNT = 4; // the motion core drives X, Y, Z, A

constexpr std::uint32_t step_bit(int axis) { return 1u << (2 * axis); }
constexpr std::uint32_t dir_bit(int axis) { return 1u << (2 * axis + 1); }
constexpr std::uint32_t nocount_bit(int axis) { return 1u << (24 + axis); }

constexpr int OUT_SPINDLE_SPEED = 12;  // PWM output ("Spindle Speed")
constexpr int OUT_SPINDLE_DIR = 13;
constexpr int OUT_SPINDLE_ENABLE = 14;
constexpr std::uint32_t OUT_SPINDLE_SPEED_BIT = 1u << OUT_SPINDLE_SPEED;
constexpr std::uint32_t OUT_SPINDLE_DIR_BIT = 1u << OUT_SPINDLE_DIR;
constexpr std::uint32_t OUT_SPINDLE_ENABLE_BIT = 1u << OUT_SPINDLE_ENABLE;

// The bits the pulse generator owns: step and direction of X..A, and the
// do-not-count bits 24..27.
constexpr std::uint32_t PULSE_GENERATOR_MASK = 0x0F0000FFu;

// The two bits of one axis in a word. level: the step bit (high for the
// first half of a step period); minus: the direction of the step, which the
// direction bit keeps between steps.
constexpr std::uint32_t axis_step_bits(int axis, bool level, bool minus) {
  return (level ? step_bit(axis) : 0u) | (minus ? dir_bit(axis) : 0u);
}

// ---- input word (logical inputs, error word, alarm mask) -----------------

constexpr std::uint32_t plus_limit_bit(int axis) { return 1u << (2 * axis); }
constexpr std::uint32_t minus_limit_bit(int axis) { return 1u << (2 * axis + 1); }  // also the origin
constexpr std::uint32_t home_bit(int axis) { return 1u << (12 + axis); }

constexpr int IN_TOUCH = 18;
constexpr int IN_SPINDLE = 19;
constexpr int IN_EMG = 30;
constexpr int IN_CANCEL = 31;
constexpr std::uint32_t IN_TOUCH_BIT = 1u << IN_TOUCH;      // 0x40000
constexpr std::uint32_t IN_SPINDLE_BIT = 1u << IN_SPINDLE;  // 0x80000
constexpr std::uint32_t IN_EMG_BIT = 1u << IN_EMG;          // 0x40000000
constexpr std::uint32_t IN_CANCEL_BIT = 1u << IN_CANCEL;    // 0x80000000

// ---- string table ----------------------------------------------------------

enum EngineLanguage { LANG_JAPANESE = 1041, LANG_NEUTRAL = 1024 };

constexpr unsigned IDS_AXIS_NAME = 20000;      // 6: "AXIS X" .. / "X軸" ..
constexpr unsigned IDS_LPT_OUT_PIN = 21000;    // 12 parallel-port output pins
constexpr unsigned IDS_LPT_IN_PIN = 21012;     // 5 parallel-port input pins
constexpr unsigned IDS_USB_OUT_PIN = 21100;    // 30: "OUT0" ..
constexpr unsigned IDS_USB_IN_PIN = 21130;     // 30: "IN0" ..
constexpr unsigned IDS_SIGNAL_OUT = 22000;     // 32 output names, two-pulse form
constexpr unsigned IDS_SIGNAL_OUT_SD = 22032;  // 32 output names, step-and-direction form
constexpr unsigned IDS_SIGNAL_IN = 22064;      // 32 short input names
constexpr unsigned IDS_SIGNAL_IN_LONG = 22096; // 32 descriptive input names

constexpr int NAME_BUFFER_SIZE = 64;
constexpr int LPT_OUT_PIN_COUNT = 12;
constexpr int LPT_IN_PIN_COUNT = 5;
constexpr int USB_PIN_COUNT = 30;

// The text of a name that cannot be loaded.
extern const char NAME_LOAD_ERROR[];  // "error"

// The language the loaders prefer; the other table is the fallback, as the
// resource loader does. Japanese unless set.
void SetEngineLanguage(EngineLanguage lang);
EngineLanguage GetEngineLanguage();

// The string of id, UTF-8, in the preferred language or else the other one;
// nullptr when neither table has it.
const char* EngineStringText(unsigned id);
// Copies it into buf, cut to size - 1 bytes (never inside a UTF-8
// character); returns the bytes copied, 0 when the string is missing.
int LoadEngineString(unsigned id, char* buf, int size);

// Name tables: each entry points at its 64-byte buffer, or at "error".
extern const char* AxisName[SIG_AXIS_COUNT];
extern const char* LptOutPinName[LPT_OUT_PIN_COUNT];
extern const char* LptInPinName[LPT_IN_PIN_COUNT];
extern const char* UsbOutPinName[USB_PIN_COUNT];
extern const char* UsbInPinName[USB_PIN_COUNT];
extern const char* SignalOutName[32];    // ids 22000..: report, PWM list
extern const char* SignalOutSDName[32];  // ids 22032..: wizard prompts
extern const char* SignalInName[32];     // ids 22064..: signal grid, report
extern const char* SignalInLongName[32]; // ids 22096..: wizard prompts

void LoadAxisNames();
void LoadLptPinNames();
void LoadUsbPinNames();
void LoadSignalNameSets();  // the four sets of 32
