// dlgfield - the rules of the engine dialogs' fields, without Qt: how a
// typed number is read, clamped and written back, which record field each
// control edits, and the texts the dialogs compute.
//
// Every number field of the engine's dialogs is taken when it loses the
// focus: read, clamped to its range and, when it changed, shown again as
// stored. Reading saturates instead of overflowing, so a long digit string
// ends at the range's edge instead of wrapping. Millimetre fields show their
// sign also between -0.999 and -0.001 mm, so a value shown and taken again
// keeps its sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decimal integer as the dialogs read it: leading blanks, an optional sign,
// digits up to the first other character; no digits read as 0; saturated
// to the 64-bit range long before it could overflow.
std::int64_t ParseDialogInt(std::string_view text);

// Millimetres to micrometres: an optional sign before the first digit or
// ".", integer digits up to the ".", other characters skipped, then exactly
// three fraction places, where a missing or non-digit place counts 0.
// Saturated like ParseDialogInt.
std::int64_t ParseDialogUm(std::string_view text);

std::int64_t ClampValue(std::int64_t v, std::int64_t lo, std::int64_t hi);

// "%d" of value.
std::string FormatIntText(std::int64_t value);
// Micrometres as millimetres with three places: 1500 -> "1.500",
// -500 -> "-0.500", INT32_MIN -> "-2147483.648".
std::string FormatUmText(std::int64_t um);

// The spindle PWM frequency in Hz with one decimal: tenths = INTRFREQ x
// 10000 / PWMDIV, truncated; "0.0" when PWMDIV is 0.
std::string PwmFrequencyText(std::uint32_t intrfreq_khz, std::uint32_t pwmdiv);

// ---- fields of the records ----------------------------------------------------

enum class FieldKind {
  Int,    // integer text, taken clamped and always rewritten
  Um,     // millimetre text, taken clamped, rewritten when clamped
  Check,  // check box over a byte flag, taken when clicked
};

// One control of a dialog and the record field it edits.
struct FieldSpec {
  int id;              // control id
  const char* name;    // field name: the control's objectName is "Edit_" + name
  FieldKind kind;
  std::int64_t min, max;
  std::size_t offset;  // of the field in the record (32-bit word, or byte for Check)
};

// Read and write a field of a record (Check: 0 or 1).
std::int64_t FieldGet(const void* record, const FieldSpec& f);
void FieldSet(void* record, const FieldSpec& f, std::int64_t value);

// What a field's text becomes when taken: the value stored and the text to
// show (empty when the text stays as typed).
struct FieldTake {
  std::int64_t value;
  std::string rewrite;
};
FieldTake TakeField(const FieldSpec& f, std::string_view text);
// The text a field shows for a stored value.
std::string FieldText(const FieldSpec& f, std::int64_t value);

// Axis page of the axis dialog, offsets in AxisAttribute (the two-pulse
// radio buttons are handled apart).
extern const FieldSpec AXIS_PAGE_FIELDS[];
extern const std::size_t AXIS_PAGE_FIELD_COUNT;
// Backlash dialog, offsets in StageAttribute.
extern const FieldSpec BACKLASH_FIELDS[];
extern const std::size_t BACKLASH_FIELD_COUNT;
// Linked-speed dialog, offsets in LinkedAxisAttribute.
extern const FieldSpec LINKED_FIELDS[];
extern const std::size_t LINKED_FIELD_COUNT;
// PWM and interrupt pages of the hardware dialogs, offsets in HardwareConfig
// (the PWM output list is handled apart).
extern const FieldSpec HARDWARE_FIELDS[];
extern const std::size_t HARDWARE_FIELD_COUNT;

const FieldSpec* FindField(const FieldSpec* table, std::size_t count, int id);

// ---- signal rows of the hardware dialogs ----------------------------------------

// Output and input row names, bit 0 to 31.
extern const char* const OUTPUT_ROW_NAMES[32];
extern const char* const INPUT_ROW_NAMES[32];

// Each changes only its own part of a signal entry.
std::uint32_t SignalSetEnabled(std::uint32_t entry, bool on);
std::uint32_t SignalSetInverted(std::uint32_t entry, bool on);
// index < 0 (no selection) leaves the entry as it is.
std::uint32_t SignalSetPin(std::uint32_t entry, int index);
int SignalPin(std::uint32_t entry);  // the low byte

// ---- remote-key lists ------------------------------------------------------------

// The list index a stored code shows (-1: no selection), and the code a list
// gives on OK (no selection: the first entry's code).
int RemoteKeyListIndex(std::uint32_t code);
std::uint32_t RemoteKeyFromList(int index);
