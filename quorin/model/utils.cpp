// utils - text, number, folder and colour helpers shared by the whole
// operator program.
#include "quorin/model/utils.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/framework/convert.h"
#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/model/polypoint.h"

// ---- text fields and values -------------------------------------------------

void SplitAtSeparator(std::string& text, char separator, std::string& first) {
  std::size_t pos = text.find(separator);
  if (pos == std::string::npos) {
    // A moved-from string has no specified content, so the clear below is what guarantees the
    // empty text.
    first = std::move(text);
    text.clear();
    return;
  }
  first = text.substr(0, pos);
  // The separator goes with the field. "a," and "a" therefore both leave an empty text, and the
  // caller cannot tell them apart afterwards.
  text.erase(0, pos + 1);
}

namespace {

// The framework's Trim: everything up to and including the space goes.
std::string_view TrimControls(std::string_view t) {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  // The result is a view into the caller's characters and lives no longer than they do. The casts
  // above keep UTF-8 bytes from 0x80 up from comparing as negative and being trimmed as controls.
  return t;
}

}  // namespace

void NextField(std::string& text, std::string_view def, std::string& field) {
  std::string first;
  SplitAtSeparator(text, ',', first);
  std::string_view t = TrimControls(first);
  // t points into the local string first, so the field must be a copy. A field of blanks only
  // counts as empty and gives def.
  field = t.empty() ? std::string(def) : std::string(t);
}

bool TextToBool(std::string_view text) { return plat::iequals(text, "TRUE"); }
std::string BoolToText(bool flag) { return flag ? "TRUE" : "FALSE"; }
int BoolToInt(bool flag) { return flag ? 1 : 0; }
bool IsNonZero(long long value) { return value != 0; }

std::string NonZeroToText(double value) {
  std::string text = FloatToText(value, 3);
  // The text is read back to see whether rounding lost the value: 0.0004 prints as "0.000", reads
  // as 0 and goes on to the full form. A true zero, or a value that is not finite, keeps its first
  // text.
  if (value == 0 || !std::isfinite(value) || StrToFloatDef(text, 0) != 0) return text;
  char buf[400];
  // Without a precision to_chars writes the shortest digits that read back as the same double. The
  // smallest doubles need over 300 zeros after the point in fixed notation, hence the large
  // buffer.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : text;
}

std::string FormatSignedValue(double value) {
  std::string s = FloatToText(value, 3);
  if (!s.empty() && s[0] == '-') return s;
  std::string signed_text;
  signed_text.reserve(s.size() + 1);
  signed_text += '+';
  signed_text += s;
  return signed_text;
}

double StrToFloatChecked(std::string_view text) {
  if (text.empty() || text == "-" || text == ".") return 0.0;
  // The plus is removed before the scan, so the loop below sees a minus behind it at index 0 and
  // accepts it.
  if (text.front() == '+') text.remove_prefix(1);
  int dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (++dots > 1) return 0.0;
    } else if (c == '-') {
      if (i != 0) return 0.0;
    } else if (c < '0' || c > '9') {
      // Exponents, blanks and letters end here, so "1e3" gives 0 and not 1000.
      return 0.0;
    }
  }
  return StrToFloatDef(text, 0.0);
}

// Not plat::format_fixed: that prints "-0.000" and a non-finite value as
// "0.000", and the dialogs and the logs keep the texts they have always shown.
std::string FormatMm(double v) {
  char b[400];  // the widest double in fixed notation with three decimals
  const auto [end, ec] = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(b, end) : std::string();
}

std::int32_t TruncToInt32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for a value that
  // does not fit the target type. It must be caught first.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::string SecondsToText(long long seconds) {
  if (seconds < 0) seconds = 0;
  // 3725 seconds give 3725 / 3600 = 1 hour, 62 % 60 = 2 minutes and 5 seconds.
  return std::to_string(seconds / 3600) + "時間" + std::to_string((seconds / 60) % 60) + "分" +
         std::to_string(seconds % 60) + "秒";
}

void ParseAxisWords(std::string_view text, double& x, double& y, double& z) {
  auto store = [&](std::string_view word) {
    if (word.empty()) return;
    switch (word.front()) {
      case 'X': case 'x': x = StrToFloat(word.substr(1)); break;
      case 'Y': case 'y': y = StrToFloat(word.substr(1)); break;
      case 'Z': case 'z': z = StrToFloat(word.substr(1)); break;
      // Spaces, other letters and digits ahead of the first letter are dropped without an error.
      default: break;
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A plus sign is not among these, so "X+1" leaves a bare X, which throws.
    bool continues = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!continues) {
      store(text.substr(start, i - start));
      start = i;
    }
  }
  // No further character closes the last word, so it is stored after the loop.
  store(text.substr(start));
}

std::string CutToAnsi(std::string_view utf8, std::size_t max_bytes) {
  std::string ansi = plat::utf8_to_cp932_lossy(utf8);
  // Text that fits still makes the round trip, so characters without a CP932 form become '?'
  // whatever the length.
  if (ansi.size() <= max_bytes) return plat::cp932_to_utf8_lossy(ansi);
  // Walk whole characters: a lead byte takes its trail byte with it.
  std::size_t keep = 0;
  while (keep < ansi.size()) {
    unsigned char b = static_cast<unsigned char>(ansi[keep]);
    // Bytes from 0xA1 to 0xDF are half-width kana, which stand alone, so they lie between the two
    // lead ranges.
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    std::size_t len = lead ? 2 : 1;
    // With 63 bytes kept and a two-byte character next, 65 exceeds a limit of 64 and the walk
    // stops at 63.
    if (keep + len > max_bytes) break;
    keep += len;
  }
  return plat::cp932_to_utf8_lossy(std::string_view(ansi).substr(0, keep));
}

std::string CleanTapName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // Testing single bytes is enough in UTF-8, because the bytes of a longer character are all
    // 0x80 or above. Filtering comes before the cut so that dropped characters use up none of the
    // 64 bytes.
    if (c == ',' || c == '*' || u < 0x20 || u == 0x7F) continue;
    clean += c;
  }
  return CutToAnsi(clean, kTapNameMaxBytes);
}

// ---- folders and files ------------------------------------------------------

std::string GetTemplateDir() { return ProgramFile("Template"); }
std::string GetOcdConfDir() { return ProgramFile("ocdconf"); }

void EnsureFolder(const std::string& path) {
  std::error_code ec;
  // Only the last level is created, so the parent must exist. The error code form keeps failures
  // from throwing.
  if (!std::filesystem::exists(path, ec)) std::filesystem::create_directory(path, ec);
}

std::string GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as not set.
  std::string dir = (env && *env) ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string MakeTempFileName() {
  // The tick count alone repeats within one millisecond; a call counter keeps
  // two names asked for in the same millisecond apart.
  static std::atomic<unsigned> calls{0};
  unsigned unique =
      static_cast<unsigned>(plat::the_clock().tick_ms() + calls.fetch_add(1)) & 0xFFFFu;
  // Zero is replaced, so the name never reads quo0000.TMP.
  if (unique == 0) unique = 1;
  char name[16];
  std::snprintf(name, sizeof name, "quo%04X.TMP", unique);
  return plat::join_path(GetTempDir(), name);
}

// ---- colours ----------------------------------------------------------------

TColor AciToColor(int index) {
  switch (index) {
    case 1: return RGBColor(255, 0, 0);
    case 2: return RGBColor(255, 255, 0);
    case 3: return RGBColor(0, 255, 0);
    case 4: return RGBColor(0, 255, 255);
    case 5: return RGBColor(0, 0, 255);
    case 6: return RGBColor(255, 0, 255);
    // 56 and 68 are fixed entries because the ramp below gives other values for them: (87, 87, 0)
    // and (23, 31, 0).
    case 56: return RGBColor(87, 74, 0);
    case 68: return RGBColor(23, 31, 8);
    default: break;
  }
  if (index >= 250 && index <= 255) {
    static constexpr unsigned kGrey[6] = {42, 84, 127, 170, 212, 255};
    unsigned g = kGrey[index - 250];
    return RGBColor(g, g, g);
  }
  // This leaves 10 to 249 for the ramp and so keeps h within 0 to 23, six sectors of four steps.
  if (index < 10 || index > 249) return RGBColor(0, 0, 0);

  // Hue in 15 degree steps; within each 60 degree sector one component rises
  // or falls through 0, 63, 127, 191.
  static constexpr unsigned kRamp[4] = {0, 63, 127, 191};
  int h = index / 10 - 1;
  int sector = h / 4, step = h % 4;
  unsigned rise = kRamp[step];
  // Falling reads the ramp backwards: 255, 191, 127, 63. Step 0 is taken apart because kRamp[4]
  // would lie past the end.
  unsigned fall = step == 0 ? 255 : kRamp[4 - step];
  unsigned rgb[3] = {0, 0, 0};
  switch (sector) {
    case 0: rgb[0] = 255; rgb[1] = rise; break;   // red to yellow
    case 1: rgb[0] = fall; rgb[1] = 255; break;   // yellow to green
    case 2: rgb[1] = 255; rgb[2] = rise; break;   // green to cyan
    case 3: rgb[1] = fall; rgb[2] = 255; break;   // cyan to blue
    case 4: rgb[2] = 255; rgb[0] = rise; break;   // blue to magenta
    default: rgb[0] = 255; rgb[2] = fall; break;  // magenta to red
  }
  // The last digit picks the shade: its half selects the brightness, and an odd digit mixes the
  // colour halfway to grey of that brightness. Index 11 is red at 255, whose zero components
  // become (0 + 255) / 2 = 127.
  static constexpr unsigned kValue[5] = {255, 199, 143, 87, 31};
  int s = index % 10;
  unsigned v = kValue[s / 2];
  for (unsigned& c : rgb) {
    c = c * v / 255;
    if (s % 2) c = (c + v) / 2;
  }
  return RGBColor(rgb[0], rgb[1], rgb[2]);
}

TColor LightenColor(TColor colour) {
  // The sums run from 170 to 255, so no component overflows its byte.
  return RGBColor(ColorR(colour) / 3 + 170, ColorG(colour) / 3 + 170, ColorB(colour) / 3 + 170);
}

namespace {

// Read by the view and the workers, written by the UI thread.
struct ColourFlags {
  ColourFlags() {
    for (auto& f : flag) f.store(true);
  }
  std::array<std::atomic<bool>, 256> flag;
};

std::array<std::atomic<bool>, 256>& Selectable() {
  // The table is built on the first call, with all flags true, and C++ makes that first call
  // thread-safe. Visible keeps a separate table of the same kind.
  static ColourFlags table;
  return table.flag;
}

std::array<std::atomic<bool>, 256>& Visible() {
  static ColourFlags table;
  return table.flag;
}

bool InTable(int colour) { return colour >= 0 && colour < 256; }

}  // namespace

void SetColourSelectable(int colour, bool flag) {
  if (InTable(colour)) Selectable()[static_cast<std::size_t>(colour)].store(flag);
}
bool IsColourSelectable(int colour) {
  // The range test must stand first: it short-circuits, so a colour outside the table never
  // reaches the array.
  return !InTable(colour) || Selectable()[static_cast<std::size_t>(colour)].load();
}
void SetColourVisible(int colour, bool flag) {
  if (InTable(colour)) Visible()[static_cast<std::size_t>(colour)].store(flag);
}
bool IsColourVisible(int colour) {
  return !InTable(colour) || Visible()[static_cast<std::size_t>(colour)].load();
}
bool IsColourPickable(int colour) { return IsColourSelectable(colour) && IsColourVisible(colour); }

// ---- computation ------------------------------------------------------------

double HelicalZFeed(double radius, double depth, double pitch, double feed) {
  if (depth == 0) return 0.0;
  // A started turn counts as a whole one: depth 2 at pitch 0.75 is 2.67 turns, taken as 3. The
  // absolute value lets depth be negative, and the result keeps its sign.
  double turns = std::ceil(std::fabs(depth / pitch));
  // Path length divided by feed is the time of the descent, and depth over that time is the Z
  // feed.
  double result = depth / (turns * 2.0 * kPi * radius / feed);
  // A zero radius makes the time 0 and the quotient infinite, which is turned into 0 here.
  return std::isfinite(result) ? result : 0.0;
}
