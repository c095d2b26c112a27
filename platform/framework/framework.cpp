// framework - exceptions, conversions, the INI class and the program folder.
//
// Small pieces of the framework the operator program was written against,
// kept together because each is a handful of lines over platform/text,
// platform/profile and platform/paths.
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/framework/convert.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/inifile.h"
#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

// Puts conversions, INI access and the program folder on top of the plat helpers. The conversions
// are layered: the Try functions do the parsing and range checks, and the throwing and defaulting
// forms only decide what a refusal turns into. TIniFile reads its document once in the
// constructor, its Read and Write methods work on that copy in memory, and UpdateFile saves it.
// The program folder is a process-wide override behind its own mutex, consulted each time a path
// is formed.
void ThrowListIndexError(long long index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// ---- conversions ------------------------------------------------------------

namespace {

// Keeps a message readable when a file holds a huge or binary field.
std::string Quoted(std::string_view text) {
  // A text of 70 bytes shows its first 64 followed by "...", while one of exactly 64 is shown
  // whole.
  constexpr std::size_t kShown = 64;
  std::string t(text.substr(0, kShown));
  if (text.size() > kShown) t += "...";
  return "'" + t + "'";
}

}  // namespace

// Parses into a long long first, so that 2147483648 is seen as a number and then refused by the
// range check instead of wrapping to a negative one. On failure value keeps what the caller had in
// it.
bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept {
  long long v = 0;
  if (!plat::parse_int(text, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) noexcept {
  return plat::parse_double(text, value);  // refuses NaN and infinity
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v = 0;
  // The quoted input goes into the message because the operator sees that text and needs to find
  // the bad field.
  if (!TryStrToInt(text, v)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return v;
}

double StrToFloat(std::string_view text) {
  double v = 0;
  if (!TryStrToFloat(text, v))
    throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return v;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) noexcept {
  std::int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

double StrToFloatDef(std::string_view text, double def) noexcept {
  double v = 0;
  // On a refusal def is returned and v is dropped, so it does not matter what the parser left in
  // it.
  return TryStrToFloat(text, v) ? v : def;
}

std::string IntToStr(long long value) { return std::to_string(value); }

std::string FloatToText(double value, int decimals) { return plat::format_fixed(value, decimals); }

// ---- INI files --------------------------------------------------------------

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  // UpdateFile takes the same mutex, so a load here cannot overlap a save made by another TIniFile
  // in this process.
  std::lock_guard<std::mutex> lock(plat::profile_file_mutex());
  if (!doc_.load(path_, &existed_)) throw EInOutError("Cannot read file " + path_);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto v = doc_.get(section, key);
  // The default stands in for a missing key only; a key that is present gives its own value, even
  // an empty one.
  return v ? *v : std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) const {
  auto v = doc_.get(section, key);
  // The default is used in two cases: the key is missing, or its text is refused by StrToIntDef,
  // as "1.0" is.
  return v ? StrToIntDef(*v, def) : def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  auto v = doc_.get(section, key);
  return v ? StrToFloatDef(*v, def) : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Passing the default through as 1 or 0 lets it survive the comparison, so "2" gives true and
  // "yes" gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const { return doc_.has_section(section); }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return doc_.get(section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  return doc_.keys(section);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  doc_.set(section, key, value);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  doc_.set(section, key, std::to_string(value));
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  // Three decimals are all that is kept: 0.0004 is stored as "0.000" and reads back as 0.
  doc_.set(section, key, FloatToText(value, 3));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  doc_.set(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  doc_.erase_key(section, key);
}

void TIniFile::EraseSection(std::string_view section) { doc_.erase_section(section); }

void TIniFile::UpdateFile() const {
  // The mutex covers the save alone; the Write and Delete calls before it change doc_ without any
  // lock, so one object shared between threads needs its own.
  std::lock_guard<std::mutex> lock(plat::profile_file_mutex());
  if (!doc_.save(path_)) throw EInOutError("Cannot write file " + path_);
}

// ---- program folder ---------------------------------------------------------

namespace {

// Guards g_dir_override, which any thread may read through ProgramDir while another replaces it.
std::mutex g_dir_mutex;
std::string g_dir_override;

}  // namespace

std::string ProgramDir() {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    // The returned copy is made before the lock is released, so the caller never holds a reference
    // into the shared string.
    if (!g_dir_override.empty()) return g_dir_override;
  }
  return plat::exe_dir();
}

void SetProgramDir(std::string_view dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  // The loop below strips trailing slashes, so "/tmp/x//" becomes "/tmp/x", but stops at one
  // character so that the root "/" survives.
  g_dir_override.assign(dir);
  while (g_dir_override.size() > 1 && g_dir_override.back() == '/') g_dir_override.pop_back();
}

std::string ProgramFile(std::string_view name) { return plat::join_path(ProgramDir(), name); }
