// The PCBE text reader; see the header.
#include "trazel/pcbe.h"

#include <memory>

#include "platform/text/text.h"
#include "trazel/trazel.h"

namespace trazel {

namespace {

constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kPrefix = 5;  // "LINE:", "FLSH:", "LAND:"

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Splits the text after the five-character prefix at commas and returns the rest of the first
// field that begins with key: "Y=" in "LAND:X=1.5,Y=2" gives "2". The result is a view into line
// and lives no longer than its characters.
std::optional<std::string_view> PCBEDATA::GetField(std::string_view line, std::string_view key) {
  size_t pos = line.size() >= kPrefix ? kPrefix : line.size();
  while (pos <= line.size()) {
    size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view field = line.substr(pos, end - pos);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    if (field.substr(0, key.size()) == key) return field.substr(key.size());
    pos = end + 1;
  }
  return std::nullopt;
}

// Reading stops at the first character that is not a digit, so "12 mm" gives 12.
std::optional<int32_t> PCBEDATA::GetInt(std::string_view line, std::string_view key) {
  const auto v = GetField(line, key);
  if (!v) return std::nullopt;
  size_t i = 0;
  while (i < v->size() && ((*v)[i] == ' ' || (*v)[i] == '\t')) ++i;
  bool neg = false;
  if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+')) neg = (*v)[i++] == '-';
  int64_t n = 0;
  for (; i < v->size() && IsDigit((*v)[i]); ++i) {
    n = n * 10 + ((*v)[i] - '0');
    // Tested after every digit, so n cannot overflow 64 bits however long the text is. The test
    // sees the magnitude before the sign, so -2147483648 is refused too.
    if (n > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(neg ? -n : n);
}

std::optional<int64_t> PCBEDATA::ParseDecimal(std::string_view text) {
  // Only digits count: a line end or other trailing character left on the
  // value must not scale the fraction.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  constexpr int64_t kMaxMillimetres = int64_t{1} << 40;  // far beyond any limit, far from overflow
  int64_t whole = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kMaxMillimetres) return std::nullopt;
  }
  int64_t frac = 0;  // thousandths
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
      if (digits < 3) frac = frac * 10 + (text[i] - '0');
    // Pads short fractions to thousandths: ".5" goes 5, 50, 500. Digits past the third were
    // dropped above, so ".0019" is 1.
    for (int d = digits; d < 3; ++d) frac *= 10;
  }
  const int64_t um = whole * 1000 + frac;
  // The sign is applied last, to whole and fraction together, so "-0.5" gives -500 although its
  // whole part is 0.
  return neg ? -um : um;
}

std::optional<int32_t> PCBEDATA::GetCoord(std::string_view line, std::string_view key) {
  const auto v = GetField(line, key);
  if (!v) return std::nullopt;
  const auto um = ParseDecimal(*v);
  // Compared while still 64 bits wide; narrowing first could wrap a huge value into the permitted
  // range.
  if (!um || *um > TRAZEL_COORD_LIMIT || *um < -TRAZEL_COORD_LIMIT) return std::nullopt;
  return static_cast<int32_t>(*um);
}

// Widths rise by 50 um per number up to 17 and by 100 um after it: 17 gives 950, 18 gives 1000, 19
// gives 1100.
int64_t PCBEDATA::ApertureWidth(int64_t n) { return n > 17 ? 100 * n - 800 : 50 * n + 100; }

std::optional<int32_t> PCBEDATA::RadiusOf(int64_t aperture) {
  const int64_t width = ApertureWidth(aperture);
  if (width < 0 || width > TRAZEL_WIDTH_LIMIT) return std::nullopt;
  return static_cast<int32_t>(width / 2);
}

bool PCBEDATA::TakeLayer(std::string_view line) const {
  const auto le = GetInt(line, "LE=");
  return le && *le == layer_;
}

void PCBEDATA::ParseLineRecord(std::string_view line) {
  if (!TakeLayer(line)) return;
  const auto xs = GetCoord(line, "XS="), ys = GetCoord(line, "YS="), xe = GetCoord(line, "XE="),
             ye = GetCoord(line, "YE=");
  if (!xs || !ys || !xe || !ye) return;
  const auto ap = GetInt(line, "AP="), sq = GetInt(line, "SQ=");
  // GetInt returns nullopt both for an absent key and for a number too large; asking GetField as
  // well tells them apart, so an unreadable AP= does not fall through to SQ=.
  if ((!ap && GetField(line, "AP=")) || (!sq && GetField(line, "SQ="))) return;  // unreadable aperture
  // AddItem needs Count() + 1. A record dropped below leaves the count alone, so the next one gets
  // the same id and no gap appears.
  const int32_t id = Count() + 1;
  if (ap) {
    if (const auto radius = RadiusOf(*ap)) AddItem(std::make_unique<PCBLINE>(id, *xs, *ys, *xe, *ye, *radius));
  } else if (sq) {
    if (const auto radius = RadiusOf(*sq)) AddItem(std::make_unique<PCBLINESQ>(id, *xs, *ys, *xe, *ye, *radius));
  }
}

void PCBEDATA::ParseLandRecord(std::string_view line, bool square) {
  if (!TakeLayer(line)) return;
  const auto x = GetCoord(line, "X="), y = GetCoord(line, "Y=");
  if (!x || !y) return;
  const bool has_ap = GetField(line, "AP=").has_value();
  const auto ap = GetInt(line, "AP=");
  if (has_ap && !ap) return;
  // A land or flash without AP= is taken as aperture 0, which is 100 um wide and so has radius 50.
  const auto radius = RadiusOf(has_ap ? *ap : 0);
  if (!radius) return;
  const int32_t id = Count() + 1;
  if (square)
    AddItem(std::make_unique<PCBPOINTSQ>(id, *x, *y, *radius));
  else
    AddItem(std::make_unique<PCBPOINT>(id, *x, *y, *radius));
}

void PCBEDATA::ParseRecord(std::string_view line) {
  if (line.size() > INT32_MAX) return;
  const std::string_view head = line.substr(0, kPrefix);
  if (head == "LINE:")
    ParseLineRecord(line);
  else if (head == "FLSH:")
    ParseLandRecord(line, true);
  else if (head == "LAND:")
    ParseLandRecord(line, false);
}

// Records are added to what the list already holds; nothing is cleared first. The loop's count
// limit keeps Count() + 1 within int32.
void PCBEDATA::ReadPcbeFile(const std::string& path) {
  std::string bytes;
  if (!plat::read_file(path, bytes, kMaxFileBytes)) return;
  plat::LineReader lines(bytes);
  std::string_view line;
  while (lines.next(line) && Count() < INT32_MAX - 1) ParseRecord(line);
}

}  // namespace trazel
