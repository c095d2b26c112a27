// axisconfig - the AXIS and LINKEDAXIS sections of the engine configuration
// file, the live records the motion core uses, and the conversion between
// micrometres and motor counts.
//
// The configuration file is a private-profile file: every value is written as
// eight upper-case hex digits and read back with ParseHexField. A key that is
// missing reads as its default; a key present but empty stops a reader with
// false, the fields read before it keeping their new values. Values that
// would make the motion core divide by zero or never finish a ramp (a zero
// RESLEN or RESCNT, a zero acceleration or deceleration) are refused the
// same way on read, and a record holding one is refused on apply, so the
// live records never hold them. A writer puts its whole section in place
// with one replacement of the file, so a reader never sees half a record.
//
// Records are laid out without implicit padding (explicit pad bytes keep the
// natural alignment) and their offsets are checked, because the dialogs, the
// report and the motion core all share them.
#pragma once

#include <cstddef>
#include <cstdint>

// One axis of section AXIS; keys AXIS%d<name>, %d = 0 (X) .. 3 (A).
struct AxisAttribute {
  std::uint8_t AXISEN;    // takes part in auto zero
  std::uint8_t pad0[3];
  std::uint32_t physical; // RESLEN: resolution length, um
  std::uint32_t logical;  // RESCNT: motor counts per RESLEN
  std::int32_t LMTMIN;    // lower end of travel, um
  std::int32_t LMTMAX;    // upper end of travel, um
  std::uint8_t LMTENA;    // limit switches enabled
  std::uint8_t MANREV;    // jog direction reversed
  std::uint8_t DRV2P;     // two-pulse (CW/CCW) drive
  std::uint8_t pad1;
  std::uint32_t FRQSTA;   // start speed, Hz
  std::uint32_t FRQTOP;   // top speed, Hz
  std::uint32_t FRQSTP;   // end speed, Hz
  std::uint32_t FRQACC;   // acceleration, Hz/s
  std::uint32_t FRQDAC;   // deceleration, Hz/s
  std::uint32_t FRQREM;   // pendant jog speed, Hz
  std::uint32_t FRQSLW;   // slow speed (slow jog, back-off, touch, seek), Hz
  std::uint32_t FRQSEK;   // seek speed (fast probing, seek to maximum), Hz
  std::uint32_t FRQAUT;   // auto-zero speed, Hz
  std::uint32_t BCKLSH;   // backlash, um (0 = none)
};
static_assert(sizeof(AxisAttribute) == 64);
static_assert(offsetof(AxisAttribute, physical) == 4);
static_assert(offsetof(AxisAttribute, LMTMAX) == 16);
static_assert(offsetof(AxisAttribute, LMTENA) == 20);
static_assert(offsetof(AxisAttribute, DRV2P) == 22);
static_assert(offsetof(AxisAttribute, FRQSTA) == 24);
static_assert(offsetof(AxisAttribute, FRQREM) == 44);
static_assert(offsetof(AxisAttribute, BCKLSH) == 60);

struct StageAttribute {
  AxisAttribute axis[4];  // X, Y, Z, A
  std::uint32_t BLSPD;    // backlash take-up speed, % of the move's top speed
};
static_assert(sizeof(StageAttribute) == 260);
static_assert(offsetof(StageAttribute, BLSPD) == 256);

// One speed set of section LINKEDAXIS: speeds in um/min, rates in um/min/s.
struct LinkedSpeedSet {
  std::uint32_t STA;  // start speed
  std::uint32_t END;  // end speed
  std::uint32_t MAX;  // maximum speed
  std::uint32_t ACC;  // acceleration
  std::uint32_t DEA;  // deceleration
};

struct LinkedAxisAttribute {
  LinkedSpeedSet LINE;  // keys LINESTA ...
  LinkedSpeedSet ARC;   // keys ARCSTA ...
};
static_assert(sizeof(LinkedAxisAttribute) == 40);
static_assert(offsetof(LinkedAxisAttribute, ARC) == 20);
static_assert(offsetof(LinkedAxisAttribute, ARC.DEA) == 36);

// Records holding the defaults of every key.
StageAttribute DefaultStageAttribute();
LinkedAxisAttribute DefaultLinkedAxisAttribute();

// ---- configuration file -----------------------------------------------------

// Hex text to a 32-bit value: every character shifts the result left by four
// and adds its digit (0 for a character that is no hex digit), so only the
// last eight characters count. nullptr reads as 0.
std::uint32_t ParseHexField(const char* text);

// Reads one hex key into value (64-character buffer). False, value untouched,
// when the key is present but empty.
bool ReadConfigHex(const char* path, const char* section, const char* key, const char* def,
                   std::uint32_t& value);
// Writes value as "%08X".
bool WriteConfigHex(const char* path, const char* section, const char* key, std::uint32_t value);

bool AxisConfigRead(const char* path, StageAttribute& record);
bool AxisConfigWrite(const char* path, const StageAttribute& record);
bool AxisConfigApply(const StageAttribute& record);  // SetStageAttribute(record) == 0

bool LinkedAxisConfigRead(const char* path, LinkedAxisAttribute& record);
bool LinkedAxisConfigWrite(const char* path, const LinkedAxisAttribute& record);
bool LinkedAxisConfigApply(const LinkedAxisAttribute& record);

// ---- live records -----------------------------------------------------------

// Makes record the live one and hands its resolution, backlash and
// acceleration to the motion core. 0, or -1 (nothing changed) when the record
// holds a zero resolution or a zero acceleration or deceleration.
int SetStageAttribute(const StageAttribute& record);
// 0, or -1 (nothing changed) when an acceleration or deceleration is zero.
int SetLinkedAxisAttribute(const LinkedAxisAttribute& record);

// Copies of the live records (the defaults until the first apply).
StageAttribute GetStageAttribute();
LinkedAxisAttribute GetLinkedAxisAttribute();

// ---- units --------------------------------------------------------------------

// Stores the unit pair of one axis (0..3): physical um per logical counts. A
// zero in either is refused with a log line and the old pair kept.
void ctrl_set_resolution(int axis, std::uint32_t physical, std::uint32_t logical);

// The pair of one axis, for callers that cache it (the per-tick generator
// must not take a lock); each pointer may be null; a bad axis gives 1000/1000.
void ctrl_get_resolution(int axis, std::uint32_t* physical, std::uint32_t* logical);

// um x logical / physical and count x physical / logical, in 64 bits,
// truncated toward zero; 0 with a log line for a zero divisor or a bad axis.
// A result beyond 32 bits is clamped to the int32 range with a log line.
std::int32_t um_to_count(int axis, std::int32_t um);
std::int32_t count_to_um(int axis, std::int32_t count);

// ---- the configuration file itself -------------------------------------------

// The engine configuration file: the program's own path with ".cfg" unless
// start-up (or a test) set another.
const char* EngineConfigPath();
void SetEngineConfigPath(const char* path);
