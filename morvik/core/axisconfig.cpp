// axisconfig - reading, writing and applying the AXIS and LINKEDAXIS
// sections, and the per-axis unit table.
//
// Both sections are driven by key tables (name, default text, field), so the
// reader and the writer cannot drift apart in key order. The live records and
// the unit table sit behind one lock: the UI thread replaces them while the
// command server and the drive threads read them.
#include "morvik/core/axisconfig.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace {

// A longer value is cut to 63 characters before parsing, so the digits that count are then the
// last eight of the cut text.
constexpr std::uint32_t kValueBufferSize = 64;

// U32 and I32 share one path in store_field and load_field; only Flag changes the width, to a
// single byte.
enum class Kind { U32, I32, Flag };

// One row ties a key to its field by byte offset, so a single loop can serve every field. The
// offset is only meaningful against a base of the matching type: an AxisAttribute for kAxisKeys, a
// LinkedSpeedSet for kLinkedKeys. A new key needs one row here and is then covered by the
// defaults, the reader and the writer.
struct Key {
  const char* name;
  const char* def;
  std::size_t offset;
  Kind kind;
  bool nonzero;  // a zero value is refused
};

// Section AXIS, per axis, in the order the file is read and written.
constexpr Key kAxisKeys[] = {
    {"RESLEN", "000003E8", offsetof(AxisAttribute, physical), Kind::U32, true},
    {"RESCNT", "000003E8", offsetof(AxisAttribute, logical), Kind::U32, true},
    {"LMTMIN", "00000000", offsetof(AxisAttribute, LMTMIN), Kind::I32, false},
    {"LMTMAX", "05F5E0FF", offsetof(AxisAttribute, LMTMAX), Kind::I32, false},
    {"LMTENA", "00000001", offsetof(AxisAttribute, LMTENA), Kind::Flag, false},
    {"FRQSTA", "00000000", offsetof(AxisAttribute, FRQSTA), Kind::U32, false},
    {"FRQTOP", "000003E8", offsetof(AxisAttribute, FRQTOP), Kind::U32, false},
    {"FRQSTP", "00000000", offsetof(AxisAttribute, FRQSTP), Kind::U32, false},
    {"FRQACC", "00000064", offsetof(AxisAttribute, FRQACC), Kind::U32, true},
    {"FRQDAC", "00000064", offsetof(AxisAttribute, FRQDAC), Kind::U32, true},
    {"FRQSLW", "00000064", offsetof(AxisAttribute, FRQSLW), Kind::U32, false},
    {"FRQSEK", "00000064", offsetof(AxisAttribute, FRQSEK), Kind::U32, false},
    {"FRQAUT", "00000064", offsetof(AxisAttribute, FRQAUT), Kind::U32, false},
    {"FRQREM", "000003E8", offsetof(AxisAttribute, FRQREM), Kind::U32, false},
    {"MANREV", "00000000", offsetof(AxisAttribute, MANREV), Kind::Flag, false},
    {"AXISEN", "00000000", offsetof(AxisAttribute, AXISEN), Kind::Flag, false},
    {"DRV2P", "00000000", offsetof(AxisAttribute, DRV2P), Kind::Flag, false},
    {"BCKLSH", "00000000", offsetof(AxisAttribute, BCKLSH), Kind::U32, false},
};
// BLSPD exists once per stage, not per axis, so it stays out of kAxisKeys and is handled by hand
// in the defaults, the reader and the writer. Hex 64 is 100 percent.
constexpr const char* kBlspdDefault = "00000064";

// Section LINKEDAXIS, per set, in file order.
constexpr Key kLinkedKeys[] = {
    {"STA", "2710", offsetof(LinkedSpeedSet, STA), Kind::U32, false},
    {"END", "2710", offsetof(LinkedSpeedSet, END), Kind::U32, false},
    {"ACC", "57E40", offsetof(LinkedSpeedSet, ACC), Kind::U32, true},
    {"DEA", "57E40", offsetof(LinkedSpeedSet, DEA), Kind::U32, true},
    {"MAX", "57E40", offsetof(LinkedSpeedSet, MAX), Kind::U32, false},
};

// Flags must be written as one byte: LMTENA, MANREV and DRV2P sit side by side, and a four-byte
// store would overwrite the neighbours. Any nonzero value becomes 1, so 0x100 sets the flag
// although its low byte is 0.
void store_field(void* base, const Key& k, std::uint32_t value) {
  auto* p = static_cast<unsigned char*>(base) + k.offset;
  if (k.kind == Kind::Flag) {
    *p = value != 0 ? 1 : 0;
  } else {
    std::memcpy(p, &value, sizeof value);  // i32 fields keep the bit pattern
  }
}

// The inverse of store_field. A flag byte of 5 comes back as 1, so the file only ever receives 0
// or 1 for a flag.
std::uint32_t load_field(const void* base, const Key& k) {
  auto* p = static_cast<const unsigned char*>(base) + k.offset;
  if (k.kind == Kind::Flag) return *p != 0 ? 1 : 0;
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Reads one key of a table into base; false (field untouched) when the key
// is empty or holds a refused zero.
bool read_key(const char* fn, const char* path, const char* section, const char* key_name,
              const Key& k, void* base) {
  // Parsed into a local first, so that a refused value never reaches the field.
  std::uint32_t value = 0;
  if (!ReadConfigHex(path, section, key_name, k.def, value)) {
    DebugPrint("%s: %s empty\n", fn, key_name);
    return false;
  }
  // A missing key cannot end up here, since the default of every key marked nonzero is itself
  // nonzero. Text without any hex digit can: "zz" parses to 0 and is refused.
  if (k.nonzero && value == 0) {
    DebugPrint("%s: %s == 0 refused\n", fn, key_name);
    return false;
  }
  store_field(base, k, value);
  return true;
}

// Applies the file reader's zero rule to records that were built in memory. The four fields are
// the ones marked nonzero in kAxisKeys, so a change there has to be repeated here.
bool check_stage(const char* fn, const StageAttribute& r) {
  for (int i = 0; i < 4; ++i) {
    const AxisAttribute& a = r.axis[i];
    if (a.physical == 0 || a.logical == 0 || a.FRQACC == 0 || a.FRQDAC == 0) {
      DebugPrint("%s: axis %d RESLEN=%u RESCNT=%u FRQACC=%u FRQDAC=%u refused\n", fn, i, a.physical,
                 a.logical, a.FRQACC, a.FRQDAC);
      return false;
    }
  }
  return true;
}

// The counterpart of the nonzero marks in kLinkedKeys. STA, END and MAX may be zero.
bool check_linked(const char* fn, const LinkedAxisAttribute& r) {
  if (r.LINE.ACC == 0 || r.LINE.DEA == 0 || r.ARC.ACC == 0 || r.ARC.DEA == 0) {
    DebugPrint("%s: LINEACC=%u LINEDEA=%u ARCACC=%u ARCDEA=%u refused\n", fn, r.LINE.ACC, r.LINE.DEA,
               r.ARC.ACC, r.ARC.DEA);
    return false;
  }
  return true;
}

// Held apart from g_stage so that a conversion copies just this pair. ctrl_set_resolution changes
// the pair alone; the record returned by GetStageAttribute keeps its own physical and logical.
struct Units {
  std::uint32_t physical;
  std::uint32_t logical;
};

std::mutex g_live_mutex;  // guards everything below
// Built during static initialisation, which works because the key tables are constexpr and
// therefore ready before any initialiser runs.
StageAttribute g_stage = DefaultStageAttribute();
LinkedAxisAttribute g_linked = DefaultLinkedAxisAttribute();
// Agrees with the RESLEN and RESCNT defaults (hex 3E8 is 1000), so one um equals one count until a
// resolution is set.
Units g_units[4] = {{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}};

// The input serves only the log line; the sign of v picks the bound. With 2000 counts per 1000 um,
// 2000000000 um would be 4000000000 counts and comes back as 2147483647.
std::int32_t clamp_to_i32(const char* fn, int axis, std::int32_t in, std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) {
    DebugPrint("%s(%d,%d): result %" PRId64 " out of range\n", fn, axis, in, v);
    return v > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

StageAttribute DefaultStageAttribute() {
  // The braces zero the pad bytes too, which no table row would ever set.
  StageAttribute r{};
  for (AxisAttribute& a : r.axis) {
    // These are the same default texts the reader uses for missing keys, so this record equals
    // what AxisConfigRead gives for a file with none of the keys.
    for (const Key& k : kAxisKeys) store_field(&a, k, ParseHexField(k.def));
  }
  r.BLSPD = ParseHexField(kBlspdDefault);
  return r;
}

// Both sets start out equal: hex 2710 is 10000 for the start and end speeds, and hex 57E40 is
// 360000 for the other three fields.
LinkedAxisAttribute DefaultLinkedAxisAttribute() {
  LinkedAxisAttribute r{};
  for (const Key& k : kLinkedKeys) {
    store_field(&r.LINE, k, ParseHexField(k.def));
    store_field(&r.ARC, k, ParseHexField(k.def));
  }
  return r;
}

std::uint32_t ParseHexField(const char* text) {
  std::uint32_t value = 0;
  if (!text) return 0;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    // The shift clears the low four bits, so adding a digit never carries, and older digits fall
    // off the top. A stray character still takes a place: "0x3E8" gives 0x3E8 because the x shifts
    // in a zero ahead of the digits, but "3E8h" gives 0x3E80.
    value = (value << 4) + digit;
  }
  return value;
}

bool ReadConfigHex(const char* path, const char* section, const char* key, const char* def,
                   std::uint32_t& value) {
  char buf[kValueBufferSize];
  // The call returns the number of characters copied. As def stands in for a missing key, a count
  // of 0 means the key is there without text.
  if (GetPrivateProfileString(section, key, def, buf, kValueBufferSize, path) == 0) return false;
  value = ParseHexField(buf);
  return true;
}

bool WriteConfigHex(const char* path, const char* section, const char* key, std::uint32_t value) {
  char buf[16];
  // Signed limits pass through as their bit pattern: -1 is written as FFFFFFFF and reads back as
  // -1.
  std::snprintf(buf, sizeof buf, "%08X", value);
  return WritePrivateProfileString(section, key, buf, path);
}

// Fills the caller's record in place, one axis after another with keys such as AXIS0RESLEN, and
// BLSPD last. A caller that must keep its old values on failure should read into a copy.
bool AxisConfigRead(const char* path, StageAttribute& record) {
  char name[32];
  for (int i = 0; i < 4; ++i) {
    for (const Key& k : kAxisKeys) {
      std::snprintf(name, sizeof name, "AXIS%d%s", i, k.name);
      if (!read_key("AxisConfigRead", path, "AXIS", name, k, &record.axis[i])) return false;
    }
  }
  // Offset 0, because the base handed to read_key is the BLSPD field itself and not a record.
  const Key blspd{"BLSPD", kBlspdDefault, 0, Kind::U32, false};
  return read_key("AxisConfigRead", path, "AXIS", "BLSPD", blspd, &record.BLSPD);
}

bool AxisConfigWrite(const char* path, const StageAttribute& record) {
  // The batch has to exist before the first WriteConfigHex, which is not passed the batch and only
  // shares the path with it. The error returns below leave without commit().
  plat::ProfileWriteBatch batch(path ? path : "");
  char name[32];
  for (int i = 0; i < 4; ++i) {
    for (const Key& k : kAxisKeys) {
      std::snprintf(name, sizeof name, "AXIS%d%s", i, k.name);
      if (!WriteConfigHex(path, "AXIS", name, load_field(&record.axis[i], k))) {
        DebugPrint("AxisConfigWrite: %s write error\n", name);
        return false;
      }
    }
  }
  if (!WriteConfigHex(path, "AXIS", "BLSPD", record.BLSPD)) {
    DebugPrint("AxisConfigWrite: BLSPD write error\n");
    return false;
  }
  // Nothing reached the file: the first key is the first failed write.
  if (!batch.commit()) {
    DebugPrint("AxisConfigWrite: AXIS0%s write error\n", kAxisKeys[0].name);
    return false;
  }
  return true;
}

// Changes the live record only; saving it is a separate call to AxisConfigWrite.
bool AxisConfigApply(const StageAttribute& record) { return SetStageAttribute(record) == 0; }

bool LinkedAxisConfigRead(const char* path, LinkedAxisAttribute& record) {
  char name[32];
  // The prefix joins the key name to form LINESTA or ARCDEA, and the pointer sends the value
  // straight into the matching half of the caller's record.
  const struct {
    const char* prefix;
    LinkedSpeedSet* set;
  } sets[] = {{"LINE", &record.LINE}, {"ARC", &record.ARC}};
  for (const auto& s : sets) {
    for (const Key& k : kLinkedKeys) {
      std::snprintf(name, sizeof name, "%s%s", s.prefix, k.name);
      if (!read_key("LinkedAxisConfigRead", path, "LINKEDAXIS", name, k, s.set)) return false;
    }
  }
  return true;
}

bool LinkedAxisConfigWrite(const char* path, const LinkedAxisAttribute& record) {
  plat::ProfileWriteBatch batch(path ? path : "");
  char name[32];
  // Same order as in the reader, LINE before ARC, but with const pointers since the record is only
  // read.
  const struct {
    const char* prefix;
    const LinkedSpeedSet* set;
  } sets[] = {{"LINE", &record.LINE}, {"ARC", &record.ARC}};
  for (const auto& s : sets) {
    for (const Key& k : kLinkedKeys) {
      std::snprintf(name, sizeof name, "%s%s", s.prefix, k.name);
      if (!WriteConfigHex(path, "LINKEDAXIS", name, load_field(s.set, k))) {
        DebugPrint("LinkedAxisConfigWrite: %s write error\n", name);
        return false;
      }
    }
  }
  if (!batch.commit()) {
    DebugPrint("LinkedAxisConfigWrite: LINE%s write error\n", kLinkedKeys[0].name);
    return false;
  }
  return true;
}

bool LinkedAxisConfigApply(const LinkedAxisAttribute& record) { return SetLinkedAxisAttribute(record) == 0; }

// The whole record is checked before anything is touched, so a bad fourth axis cannot leave the
// first three applied.
int SetStageAttribute(const StageAttribute& record) {
  if (!check_stage("SetStageAttribute", record)) return -1;
  {
    // The inner block ends the lock before ctrl_set_resolution is called. That function takes the
    // same mutex, which is not recursive, so holding it any longer would deadlock.
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_stage = record;
  }
  for (int i = 0; i < 4; ++i) ctrl_set_resolution(i, record.axis[i].physical, record.axis[i].logical);
  ctrl_set_backlash(record.axis[0].BCKLSH, record.axis[1].BCKLSH, record.axis[2].BCKLSH,
                    record.axis[3].BCKLSH, record.BLSPD);
  // Of the speeds and ramps only FRQACC is handed over here; code needing the others gets them
  // from GetStageAttribute.
  ctrl_set_axis_accel(record.axis[0].FRQACC, record.axis[1].FRQACC, record.axis[2].FRQACC,
                      record.axis[3].FRQACC);
  return 0;
}

// Unlike the stage record, nothing is passed on to the motion core. A new set takes effect when
// someone next calls GetLinkedAxisAttribute.
int SetLinkedAxisAttribute(const LinkedAxisAttribute& record) {
  if (!check_linked("SetLinkedAxisAttribute", record)) return -1;
  std::lock_guard<std::mutex> lock(g_live_mutex);
  g_linked = record;
  return 0;
}

// Copying under the lock gives the caller one consistent record, which a later apply does not
// alter.
StageAttribute GetStageAttribute() {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return g_stage;
}

LinkedAxisAttribute GetLinkedAxisAttribute() {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return g_linked;
}

void ctrl_set_resolution(int axis, std::uint32_t physical, std::uint32_t logical) {
  if (axis < 0 || axis > 3 || physical == 0 || logical == 0) {
    DebugPrint("ctrl_set_resolution(%d,%u,%u): refused\n", axis, physical, logical);
    return;
  }
  std::lock_guard<std::mutex> lock(g_live_mutex);
  // Both halves change under one lock, so a conversion never pairs a new physical with an old
  // logical.
  g_units[axis] = {physical, logical};
}

void ctrl_get_resolution(int axis, std::uint32_t* physical, std::uint32_t* logical) {
  // Preset so that a bad axis yields a ratio of one, without a log line.
  Units u{1000, 1000};
  if (axis >= 0 && axis <= 3) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    u = g_units[axis];
  }
  if (physical) *physical = u.physical;
  if (logical) *logical = u.logical;
}

// With 1000 um per 400 counts, 1500 um gives 600 counts and -7 um gives -2 (from -2.8). The pair
// is copied under a short lock, and the arithmetic and any logging happen after it is released.
std::int32_t um_to_count(int axis, std::int32_t um) {
  if (axis < 0 || axis > 3) {
    DebugPrint("um_to_count(%d,%d): bad axis\n", axis, um);
    return 0;
  }
  Units u;
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    u = g_units[axis];
  }
  if (u.physical == 0) {
    DebugPrint("um_to_count(%d,%d): StageAttribute.axis[%d].physical == zero!!\n", axis, um, axis);
    return 0;
  }
  // Both operands are widened before multiplying. The largest product, 2^31 times just under 2^32,
  // still fits in 64 signed bits, so only the final result needs clamping.
  std::int64_t v = std::int64_t{um} * std::int64_t{u.logical} / std::int64_t{u.physical};
  return clamp_to_i32("um_to_count", axis, um, v);
}

// Swaps the roles of the pair, so here logical is the divisor. Truncation makes round trips lossy:
// with 1000 um per 400 counts, 3 um becomes 1 count, which converts back to 2 um.
std::int32_t count_to_um(int axis, std::int32_t count) {
  if (axis < 0 || axis > 3) {
    DebugPrint("count_to_um(%d,%d): bad axis\n", axis, count);
    return 0;
  }
  Units u;
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    u = g_units[axis];
  }
  if (u.logical == 0) {
    DebugPrint("count_to_um(%d,%d): StageAttribute.axis[%d].logical == zero!!\n", axis, count, axis);
    return 0;
  }
  std::int64_t v = std::int64_t{count} * std::int64_t{u.physical} / std::int64_t{u.logical};
  return clamp_to_i32("count_to_um", axis, count, v);
}

namespace {
// A function-local static is built on first use, so the path is available even to code that runs
// during static initialisation.
std::string& config_path() {
  static std::string path = plat::replace_extension(plat::exe_path(), "cfg");
  return path;
}
}  // namespace

// Set once at start-up, before other threads read it.
const char* EngineConfigPath() { return config_path().c_str(); }
// Assigning may move the string's storage, which would leave a pointer obtained earlier from
// EngineConfigPath dangling.
void SetEngineConfigPath(const char* path) { config_path() = path ? path : ""; }
