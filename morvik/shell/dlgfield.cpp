// dlgfield - the numbers are read in 64 bits with saturation, so neither a
// long digit string nor INT32_MIN in a field can overflow on the way to the
// clamp.
#include "morvik/shell/dlgfield.h"

#include <cstring>
#include <limits>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/shell/engconfig.h"

namespace {

constexpr std::int64_t kSat = std::int64_t{1} << 40;  // far beyond every range

// The check comes before the multiply, so the result is at most about ten times kSat (near 1.1e13)
// and the next digit brings it back to kSat. The result can shrink that way but stays far above
// any 32-bit range, which is all the later clamp needs.
std::int64_t push_digit(std::int64_t v, int d) { return v >= kSat ? kSat : v * 10 + d; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::int64_t I32MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32MAX = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int64_t ParseDialogInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  // The index moves past either sign, but only a minus sets neg. One sign is taken at most: in
  // "+-5" the minus stops the digit loop and the result is 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) v = push_digit(v, text[i] - '0');
  return neg ? -v : v;
}

// The sign is held apart from the whole part because a whole part of 0 cannot carry it: "-0.5"
// gives whole 0 and frac 500, so 500, negated at the end to -500.
std::int64_t ParseDialogUm(std::string_view text) {
  std::size_t i = 0;
  bool neg = false;
  // The sign counts only before the first digit or point.
  for (; i < text.size() && !is_digit(text[i]) && text[i] != '.'; ++i)
    if (text[i] == '-') neg = true;
  std::int64_t whole = 0;
  // Everything before the point that is not a digit is passed over, so "1,234.5" reads as 1234.5
  // and a minus after the first digit has no effect.
  for (; i < text.size() && text[i] != '.'; ++i)
    if (is_digit(text[i])) whole = push_digit(whole, text[i] - '0');
  std::int64_t frac = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    // The loop runs three times even when the text ends early, which scales the fraction: ".5"
    // yields 5, 50, 500. Further digits are dropped without rounding, so "1.2345" gives 1234. The
    // size test in the body must stay ahead of the access, since i can run past the end.
    for (int place = 0; place < 3; ++place, ++i) {
      const int d = i < text.size() && is_digit(text[i]) ? text[i] - '0' : 0;
      frac = frac * 10 + d;
    }
  }
  // A saturated whole part times 1000 is about 1.1e16 at most, still well inside 64 bits.
  const std::int64_t um = whole * 1000 + frac;
  return neg ? -um : um;
}

std::int64_t ClampValue(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

std::string FormatIntText(std::int64_t value) { return std::to_string(value); }

// The sign is written from um itself, because the whole part of -5 is 0 and would lose it. For -5
// the magnitude is 5, the fraction "5" is padded to "005" and the text is "-0.005".
std::string FormatUmText(std::int64_t um) {
  const std::int64_t mag = um < 0 ? -um : um;
  std::string frac = std::to_string(mag % 1000);
  frac.insert(0, 3 - frac.size(), '0');
  std::string text = um < 0 ? "-" : "";
  text += std::to_string(mag / 1000);
  text += '.';
  text += frac;
  return text;
}

// The product is widened to 64 bits before the multiply, since 32 bits would overflow for large
// inputs. With 25 and 16384 the tenths are 250000 / 16384 = 15, shown as "1.5".
std::string PwmFrequencyText(std::uint32_t intrfreq_khz, std::uint32_t pwmdiv) {
  if (pwmdiv == 0) return "0.0";
  const std::uint64_t t = std::uint64_t{intrfreq_khz} * 10000 / pwmdiv;
  return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

// The record is untyped, so the FieldSpec must belong to the record type passed in. The word is
// copied with memcpy because a plain pointer cast would break the aliasing rules.
std::int64_t FieldGet(const void* record, const FieldSpec& f) {
  const auto* p = static_cast<const unsigned char*>(record) + f.offset;
  // A check field is one byte, so reading a whole word here would mix in its neighbours.
  if (f.kind == FieldKind::Check) return *p != 0;
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  // Signed fields (the travel limits) may be negative; the others fit in 31 bits.
  return f.min < 0 ? std::int64_t{static_cast<std::int32_t>(w)} : std::int64_t{w};
}

// The value is clamped again here, so a caller that skips TakeField still cannot store a number
// outside the field's range. The range itself must fit in 32 bits. A negative value keeps its bit
// pattern: -1000 is stored as 0xFFFFFC18, and FieldGet turns it back when f.min is below 0.
void FieldSet(void* record, const FieldSpec& f, std::int64_t value) {
  auto* p = static_cast<unsigned char*>(record) + f.offset;
  if (f.kind == FieldKind::Check) {
    *p = value != 0;
    return;
  }
  const std::uint32_t w = static_cast<std::uint32_t>(ClampValue(value, f.min, f.max));
  std::memcpy(p, &w, 4);
}

FieldTake TakeField(const FieldSpec& f, std::string_view text) {
  if (f.kind == FieldKind::Int) {
    // Text without digits reads as 0 and then clamps, so an empty field with a minimum of 1
    // becomes 1 and shows "1".
    const std::int64_t v = ClampValue(ParseDialogInt(text), f.min, f.max);
    return {v, FormatIntText(v)};
  }
  const std::int64_t typed = ParseDialogUm(text);
  const std::int64_t v = ClampValue(typed, f.min, f.max);
  // The comparison is between numbers, not texts: "1.5" stays as typed although the stored form
  // would be "1.500". With a minimum of 1, "0" clamps to 1 and is rewritten as "0.001".
  return {v, v != typed ? FormatUmText(v) : std::string()};
}

std::string FieldText(const FieldSpec& f, std::int64_t value) {
  return f.kind == FieldKind::Um ? FormatUmText(value) : FormatIntText(value);
}

#define AX(f) offsetof(AxisAttribute, f)
// The negative minimum of LMTMIN and LMTMAX also makes FieldGet read them as signed, so raising it
// to 0 would change how stored negatives appear. The ids do not follow the row order, so look rows
// up with FindField and not by position.
const FieldSpec AXIS_PAGE_FIELDS[] = {
    {40100, "RESLEN", FieldKind::Um, 1, I32MAX, AX(physical)},
    {40101, "RESCNT", FieldKind::Int, 1, I32MAX, AX(logical)},
    {40102, "LMTMIN", FieldKind::Um, I32MIN, I32MAX, AX(LMTMIN)},
    {40103, "LMTMAX", FieldKind::Um, I32MIN, I32MAX, AX(LMTMAX)},
    {40104, "FRQSTA", FieldKind::Int, 1, I32MAX, AX(FRQSTA)},
    {40105, "FRQACC", FieldKind::Int, 1, I32MAX, AX(FRQACC)},
    {40106, "FRQSTP", FieldKind::Int, 1, I32MAX, AX(FRQSTP)},
    {40107, "FRQDAC", FieldKind::Int, 1, I32MAX, AX(FRQDAC)},
    {40108, "FRQTOP", FieldKind::Int, 1, I32MAX, AX(FRQTOP)},
    {40110, "FRQSEK", FieldKind::Int, 1, I32MAX, AX(FRQSEK)},
    {40111, "FRQREM", FieldKind::Int, 1, I32MAX, AX(FRQREM)},
    {40109, "FRQSLW", FieldKind::Int, 1, I32MAX, AX(FRQSLW)},
    {1001, "FRQAUT", FieldKind::Int, 1, I32MAX, AX(FRQAUT)},
    {1003, "BCKLSH", FieldKind::Um, 0, I32MAX, AX(BCKLSH)},
    {40112, "LMTENA", FieldKind::Check, 0, 1, AX(LMTENA)},
    {40113, "MANREV", FieldKind::Check, 0, 1, AX(MANREV)},
    {40114, "AXISEN", FieldKind::Check, 0, 1, AX(AXISEN)},
};
#undef AX
const std::size_t AXIS_PAGE_FIELD_COUNT = std::size(AXIS_PAGE_FIELDS);

// Adds the start of the axis array, n whole AxisAttribute records and the field's place in one of
// them. The result counts from the start of StageAttribute, unlike the BCKLSH row of
// AXIS_PAGE_FIELDS, which counts from a single axis.
#define BL(n) (offsetof(StageAttribute, axis) + (n) * sizeof(AxisAttribute) + offsetof(AxisAttribute, BCKLSH))
const FieldSpec BACKLASH_FIELDS[] = {
    {1005, "X", FieldKind::Um, 0, I32MAX, BL(0)},
    {1006, "Y", FieldKind::Um, 0, I32MAX, BL(1)},
    {1007, "Z", FieldKind::Um, 0, I32MAX, BL(2)},
    {1008, "A", FieldKind::Um, 0, I32MAX, BL(3)},
    {1009, "BLSPD", FieldKind::Int, 10, 20000, offsetof(StageAttribute, BLSPD)},
};
#undef BL
const std::size_t BACKLASH_FIELD_COUNT = std::size(BACKLASH_FIELDS);

#define LK(f) offsetof(LinkedAxisAttribute, f)
// The limits are in micrometres, so the largest entry shows as "32767.000"; typing 40000 gives
// 40000000 and is cut back to that.
const FieldSpec LINKED_FIELDS[] = {
    {40600, "LINESTA", FieldKind::Um, 1, 32767000, LK(LINE.STA)},
    {40601, "LINEEND", FieldKind::Um, 1, 32767000, LK(LINE.END)},
    {40602, "LINEMAX", FieldKind::Um, 1, 32767000, LK(LINE.MAX)},
    {40603, "LINEACC", FieldKind::Um, 1, 32767000, LK(LINE.ACC)},
    {40604, "LINEDEA", FieldKind::Um, 1, 32767000, LK(LINE.DEA)},
    {40605, "ARCSTA", FieldKind::Um, 1, 32767000, LK(ARC.STA)},
    {40606, "ARCEND", FieldKind::Um, 1, 32767000, LK(ARC.END)},
    {40607, "ARCMAX", FieldKind::Um, 1, 32767000, LK(ARC.MAX)},
    {40608, "ARCACC", FieldKind::Um, 1, 32767000, LK(ARC.ACC)},
    {40609, "ARCDEA", FieldKind::Um, 1, 32767000, LK(ARC.DEA)},
};
#undef LK
const std::size_t LINKED_FIELD_COUNT = std::size(LINKED_FIELDS);

#define HW(f) offsetof(HardwareConfig, f)
const FieldSpec HARDWARE_FIELDS[] = {
    {40301, "PWMDIV", FieldKind::Int, 1, 16384, HW(PWMDIV)},
    {40304, "PWMRPMMIN", FieldKind::Int, 0, 100000, HW(PWMRPMMIN)},
    {40305, "PWMRPMMAX", FieldKind::Int, 1, 100000, HW(PWMRPMMAX)},
    {40306, "PWMDUTYMIN", FieldKind::Int, 0, 100, HW(PWMDUTYMIN)},
    {40307, "PWMDUTYMAX", FieldKind::Int, 1, 100, HW(PWMDUTYMAX)},
    {40302, "PWMENA", FieldKind::Check, 0, 1, HW(PWMENA)},
    {40200, "INTRFREQ", FieldKind::Int, 1, 100, HW(INTRFREQ)},
};
#undef HW
const std::size_t HARDWARE_FIELD_COUNT = std::size(HARDWARE_FIELDS);

// The result points into the table given, so it lives as long as that table, and it is nullptr for
// an unknown id.
const FieldSpec* FindField(const FieldSpec* table, std::size_t count, int id) {
  for (std::size_t i = 0; i < count; ++i)
    if (table[i].id == id) return &table[i];
  return nullptr;
}

// The position is the bit number, and names such as "Out15" repeat it, so inserting a row would
// shift every name after it.
const char* const OUTPUT_ROW_NAMES[32] = {
    "X Step(CW)", "X Dir(CCW)", "Y Step(CW)", "Y Dir(CCW)", "Z Step(CW)", "Z Dir(CCW)",
    "A Step(CW)", "A Dir(CCW)", "B Step(CW)", "B Dir(CCW)", "C Step(CW)", "C Dir(CCW)",
    "Spindle Speed", "Spindle Dir", "Spindle Enable", "Out15", "Out16", "Out17", "Out18",
    "Out19", "Out20", "Out21", "Out22", "Out23", "OUt24", "Out25", "Out26", "OUt27", "Out28",
    "Out29", "OUt30", "Out31"};

const char* const INPUT_ROW_NAMES[32] = {
    "X Lmt+", "X Lmt-", "Y Lmt+", "Y Lmt-", "Z Lmt+", "Z Lmt-", "A Lmt+", "A Lmt-",
    "B Lmt+", "B Lmt-", "C Lmt+", "C Lmt-", "X Home", "Y Home", "Z Home", "A Home",
    "B Home", "C Home", "Probe",  "Spindle", "In20",  "In21",   "In22",   "In23",
    "In24",   "In25",   "In26",   "In27",   "In28",   "In29",   "EMG",    "ｷｬﾝｾﾙ"};

std::uint32_t SignalSetEnabled(std::uint32_t entry, bool on) {
  return on ? entry | SIG_ENABLED : entry & ~SIG_ENABLED;
}
std::uint32_t SignalSetInverted(std::uint32_t entry, bool on) {
  return on ? entry | SIG_INVERTED : entry & ~SIG_INVERTED;
}
// The low byte is cleared before the new index goes in, so old pin bits cannot mix with it: 0x305
// with index 7 becomes 0x307. Only the low eight bits of index are kept.
std::uint32_t SignalSetPin(std::uint32_t entry, int index) {
  if (index < 0) return entry;
  return (entry & ~0xFFu) | (static_cast<std::uint32_t>(index) & 0xFFu);
}
int SignalPin(std::uint32_t entry) { return static_cast<int>(entry & 0xFFu); }

// List positions are positions in the key name table, so a list using these two functions must be
// filled in KeyNameAt order.
int RemoteKeyListIndex(std::uint32_t code) { return KeyIndexOf(code); }
// A code missing from the table does not survive the round trip: it shows as -1, and -1 gives
// entry 0, code 8.
std::uint32_t RemoteKeyFromList(int index) { return KeyCodeAt(index < 0 ? 0 : index); }
