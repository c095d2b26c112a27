// pcbread - the PCB pattern text reader; see pcbread.h.
#include "quorin/import/pcbread.h"

#include <cmath>
#include <limits>

#include "platform/text/text.h"
#include "quorin/import/drawtransform.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/polypoint.h"

namespace {

constexpr std::int32_t kHoleColour = 1;
constexpr std::int32_t kOutlineColour = 5;
constexpr std::int32_t kOtherColour = 7;

// Thrown by the field helpers below and caught at the end of Record, which turns it into a false
// return. A malformed value therefore ends the pass instead of being read as a default.
struct ParseError {};

// The value of KEY=value among the comma-separated fields after the first
// ':'; a key matches only as a whole.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  // Fields are scanned from left to right, so the first of two equal keys wins. A field without
  // '=' is skipped. Blanks around the key are ignored, but the returned value keeps its own, and
  // it is a view into the line, so it is valid only while the text lives.
  std::size_t pos = line.find(':');
  if (pos == std::string_view::npos) return std::nullopt;
  ++pos;
  while (pos <= line.size()) {
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view f = line.substr(pos, end - pos);
    std::size_t eq = f.find('=');
    if (eq != std::string_view::npos && plat::trim(f.substr(0, eq)) == key) return f.substr(eq + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

// The default stands in for a missing key only. A value that is present but not a number, or does
// not fit 32 bits, throws.
std::int32_t Int(std::string_view line, std::string_view key, std::int32_t def) {
  auto v = Field(line, key);
  if (!v) return def;
  long long n;
  if (!plat::parse_int(*v, n) || n < INT32_MIN || n > INT32_MAX) throw ParseError{};
  return static_cast<std::int32_t>(n);
}

// Keeps "key absent" apart from every possible value, so the 0 handed to Int is never the result.
std::optional<std::int32_t> OptInt(std::string_view line, std::string_view key) {
  if (!Field(line, key)) return std::nullopt;
  return Int(line, key, 0);
}

// A missing coordinate counts as 0, while an unreadable or too large one throws.
std::int64_t Coord(std::string_view line, std::string_view key) {
  auto v = Field(line, key);
  if (!v) return 0;
  auto um = TPCBREAD2::ParseMicrometres(*v);
  if (!um) throw ParseError{};
  return *um;
}

// Aperture width in micrometres; a size the library cannot hold is refused.
std::int32_t Width(std::int32_t aperture) {
  const std::int64_t n = aperture;
  // Two linear scales meet between 17 and 18: 17 gives 17 * 50 + 100 = 950 and 18 gives 18 * 100 -
  // 800 = 1000. The sum is done in 64 bits so that a huge code reaches the range check instead of
  // overflowing. Codes below -2 come out negative and are refused.
  const std::int64_t w = n > 17 ? n * 100 - 800 : n * 50 + 100;
  if (w < 0 || w > TRAZEL_WIDTH_LIMIT) throw ParseError{};
  return static_cast<std::int32_t>(w);
}

double Mm(std::int64_t um) { return static_cast<double>(um) / 1000.0; }

}  // namespace

bool PcbSectionIs(std::string_view line, std::string_view head) { return plat::trim(line) == head; }

// Works on integers only, so no binary rounding enters the coordinates. "-1.2345" gives whole 1
// and frac 234, hence -1234: digits after the third are dropped, which truncates towards zero.
// Empty text, a lone sign or point, and trailing characters give nullopt.
std::optional<std::int32_t> TPCBREAD2::ParseMicrometres(std::string_view text) {
  std::string_view t = plat::trim(text);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  std::int64_t whole = 0, frac = 0;
  int digits = 0, fdigits = 0;
  constexpr std::int64_t kLimitMm = TRAZEL_COORD_LIMIT / 1000 + 1;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + (t[i] - '0');
    // Checked after every digit, so a long run of digits is refused before the 64-bit sum can
    // overflow.
    if (whole > kLimitMm) return std::nullopt;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++fdigits)
      if (fdigits < 3) frac = frac * 10 + (t[i] - '0');
    // Pads a short fraction to thousandths: ".5" has frac 5 and becomes 500.
    for (int d = fdigits; d < 3; ++d) frac *= 10;
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass and "." does not.
  if (i != t.size() || digits + fdigits == 0) return std::nullopt;
  std::int64_t um = whole * 1000 + frac;
  if (um > TRAZEL_COORD_LIMIT) return std::nullopt;
  return static_cast<std::int32_t>(neg ? -um : um);
}

void TPCBREAD2::Bounds::Reset() noexcept {
  // The box starts inside out, so the first point replaces all four limits. If no point follows,
  // it stays that way, with the minimum above the maximum.
  minx = miny = std::numeric_limits<std::int32_t>::max();
  maxx = maxy = std::numeric_limits<std::int32_t>::min();
}

void TPCBREAD2::Bounds::Grow(std::int64_t x, std::int64_t y) noexcept {
  // Separate tests rather than else-if, because the first point after Reset must set both the
  // minimum and the maximum.
  if (x < minx) minx = x;
  if (x > maxx) maxx = x;
  if (y < miny) miny = y;
  if (y > maxy) maxy = y;
}

void TPCBREAD2::Bounds::Grow(std::int64_t x, std::int64_t y, std::int64_t reach) noexcept {
  Grow(x - reach, y - reach);
  Grow(x + reach, y + reach);
}

void TPCBREAD2::Execute() {
  std::string bytes;
  // A failed read still goes through Run, so the old contents are cleared and the finished message
  // is sent in that case too.
  const bool readable = ReadFile(bytes, kMaxFileBytes);
  Run(bytes, readable);
}

void TPCBREAD2::ExecuteBytes(std::string_view bytes) { Run(bytes, true); }

// The error flag is final before the finished message: the window reads it
// as soon as the message arrives.
void TPCBREAD2::Run(std::string_view bytes, bool readable) {
  // Pass only ever sets the flag to -1, so a failed read stays an error even if both passes
  // succeed.
  error = readable ? 0 : -1;
  try {
    if (items) items->Clear();
    if (source) source->Clear();
    std::string text = plat::decode_text_file(bytes);
    mirroring_ = false;
    // The first pass only measures, because mirroring needs the full x range before the first item
    // is made. Its result is not tested: after a damaged record the second pass still runs and
    // adds the items in front of that record.
    Pass(text, false);
    mirrorbounds_ = bounds_;
    mirroring_ = mirror;
    Pass(text, true);
  } catch (...) {  // out of memory: ends like a damaged file
    error = -1;
  }
  mirroring_ = false;
  minx = Mm(bounds_.minx);
  maxx = Mm(bounds_.maxx);
  miny = Mm(bounds_.miny);
  maxy = Mm(bounds_.maxy);
  extminx = Mm(extent_.minx);
  extmaxx = Mm(extent_.maxx);
  extminy = Mm(extent_.miny);
  extmaxy = Mm(extent_.maxy);
  centrex = (minx + maxx) / 2;
  centrey = (miny + maxy) / 2;
  Post(0, 0);
}

bool TPCBREAD2::Pass(std::string_view text, bool adding) {
  // Both passes start from zero, otherwise the second would double the group count and mix
  // mirrored points into the unmirrored box.
  bounds_.Reset();
  extent_.Reset();
  groups = 0;
  bool drawitems = false;
  plat::LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) {
    if (!line.empty() && line.front() == '[') {
      // Any other section header switches reading off again, and lines before the first header are
      // skipped.
      drawitems = PcbSectionIs(line, "[DrawItems]");
      continue;
    }
    if (!drawitems) continue;
    if (!Record(line, adding)) {
      error = -1;
      return false;
    }
  }
  return true;
}

std::int64_t TPCBREAD2::MirrorX(std::int64_t x) const noexcept {
  // Reflects about the middle of the first pass's range, so the drawing stays in place: with a
  // range of 1000 to 5000, x = 1000 becomes 5000. The saved copy is needed because bounds_ is
  // growing again during the second pass.
  return mirroring_ ? mirrorbounds_.maxx + mirrorbounds_.minx - x : x;
}

void TPCBREAD2::Line(std::int32_t colour, double x1, double y1, double x2, double y2) {
  if (items) items->Emplace<TDXFITEM_LINE>(colour, x1, y1, x2, y2, DXF_NO_DEPTH, 0, 0);
}

bool TPCBREAD2::Record(std::string_view line, bool adding) {
  const bool isline = line.starts_with("LINE:");
  const bool island = line.starts_with("LAND:");
  const bool isflash = line.starts_with("FLSH:");
  if (line.starts_with("GROUP:")) {
    ++groups;
    return true;
  }
  if (!isline && !island && !isflash) return true;  // "ENDGR" and anything else
  try {
    const std::int32_t le = Int(line, "LE", -1);
    // A negative role means no layer is assigned. Without that test, a record lacking LE, read as
    // -1, would match it.
    auto has = [le](std::int32_t role) { return role >= 0 && le == role; };
    const bool pattern = has(patternlayer), hole = has(holelayer), outline = has(outlinelayer),
               other = has(otherlayer);
    // Left before the coordinates are parsed, so a damaged coordinate on an unassigned layer does
    // not fail the file.
    if (!pattern && !hole && !outline && !other) return true;

    if (isline) {
      const std::int64_t xs = MirrorX(Coord(line, "XS")), ys = Coord(line, "YS");
      const std::int64_t xe = MirrorX(Coord(line, "XE")), ye = Coord(line, "YE");
      const std::int32_t ap = Int(line, "AP", -1);
      const std::optional<std::int32_t> sq = OptInt(line, "SQ");
      // SQ takes precedence over AP whenever it is present, even as 0. Outline and other lines are
      // drawn without thickness, so their aperture size is not range-checked.
      const std::int32_t width = (pattern || hole) ? Width(sq ? *sq : ap) : 0;
      if (std::max({std::llabs(xs), std::llabs(xe)}) > TRAZEL_COORD_LIMIT) throw ParseError{};
      bounds_.Grow(xs, ys);
      bounds_.Grow(xe, ye);
      // A square end's corner lies half a diagonal from the centre line's end.
      const std::int64_t w = width, reach = sq ? (w * 1415 + 1999) / 2000 : (w + 1) / 2;
      extent_.Grow(xs, ys, reach);
      extent_.Grow(xe, ye, reach);
      // Only past this point do the passes differ; the boxes must grow in both.
      if (!adding) return true;
      if (pattern && source) {
        PCBITEMREC r{sq ? TRAZEL_PCBLINESQ : TRAZEL_PCBLINE, static_cast<std::int32_t>(xs),
                     static_cast<std::int32_t>(ys), static_cast<std::int32_t>(xe),
                     static_cast<std::int32_t>(ye), width};
        source->AddItem(r);
      }
      const double x1 = Mm(xs), y1 = Mm(ys), x2 = Mm(xe), y2 = Mm(ye);
      if (hole && items) {
        const double d = std::atan2(y2 - y1, x2 - x1);
        if (sq) {
          // Half the diagonal in millimetres. Placed at 45 and 135 degrees either side of the
          // line's direction, it gives a rectangle that runs half a width past each end. A line
          // from (0,0) to (10,0) with width 1000 has its front left corner at (10.5, 0.5).
          const double h = width / 2.0 * 1.41421356 / 1000.0;
          auto at = [h](double x, double y, double a, double& ox, double& oy) {
            ox = x + h * std::cos(a);
            oy = y + h * std::sin(a);
          };
          double blx, bly, flx, fly, frx, fry, brx, bry;
          at(x1, y1, d + 2.3561925, blx, bly);
          at(x2, y2, d + 0.7853975, flx, fly);
          at(x2, y2, d - 0.7853975, frx, fry);
          at(x1, y1, d - 2.3561925, brx, bry);
          Line(kHoleColour, blx, bly, flx, fly);
          Line(kHoleColour, flx, fly, frx, fry);
          Line(kHoleColour, frx, fry, brx, bry);
          Line(kHoleColour, brx, bry, blx, bly);
        } else {
          const double w = width / 2.0 / 1000.0;
          // Offsets to the left and right of the direction of travel. The two sides and the half
          // circles around the end points form the slot's outline.
          const double lx = w * std::cos(d + kShortPi / 2), ly = w * std::sin(d + kShortPi / 2);
          const double rx = w * std::cos(d - kShortPi / 2), ry = w * std::sin(d - kShortPi / 2);
          const double D = d * 180.0 / kShortPi;
          Line(kHoleColour, x1 + lx, y1 + ly, x2 + lx, y2 + ly);
          Line(kHoleColour, x2 + rx, y2 + ry, x1 + rx, y1 + ry);
          // Each cap covers the half turned away from the line: for D = 0, the start cap spans 90
          // to 270 degrees and the end cap -90 to 90 before normalising.
          items->Emplace<TDXFITEM_ARC>(kHoleColour, x1, y1, w, NormaliseDegrees(D + 90),
                                       NormaliseDegrees(D + 270), DXF_NO_DEPTH, 0, 0);
          items->Emplace<TDXFITEM_ARC>(kHoleColour, x2, y2, w, NormaliseDegrees(D - 90),
                                       NormaliseDegrees(D + 90), DXF_NO_DEPTH, 0, 0);
        }
      }
      // Not exclusive: a layer assigned to several roles yields items for each of them.
      if (outline) Line(kOutlineColour, x1, y1, x2, y2);
      if (other) Line(kOtherColour, x1, y1, x2, y2);
      return true;
    }

    // "LAND:" and "FLSH:"
    const std::int64_t x = MirrorX(Coord(line, "X")), y = Coord(line, "Y");
    // Unlike for lines, the size is checked for every role, since pads are drawn at full size on
    // all of them. A missing AP counts as 0, which is 100 micrometres.
    const std::int32_t width = Width(Int(line, "AP", 0));
    if (std::llabs(x) > TRAZEL_COORD_LIMIT) throw ParseError{};
    bounds_.Grow(x, y);
    // Half the width is enough for FLSH as well, because its square lies parallel to the axes.
    extent_.Grow(x, y, (width + 1) / 2);
    if (!adding) return true;
    if (pattern && source) {
      PCBITEMREC r{island ? TRAZEL_PCBPOINT : TRAZEL_PCBPOINTSQ, static_cast<std::int32_t>(x),
                   static_cast<std::int32_t>(y), 0, 0, width};
      source->AddItem(r);
    }
    auto pad = [&](std::int32_t colour) {
      if (!items) return;
      if (island) {
        items->Emplace<TDXFITEM_CIRCLE>(colour, Mm(x), Mm(y), width / 2.0 / 1000.0, DXF_NO_DEPTH, 0, 0);
        return;
      }
      const std::int64_t h = width / 2;
      const double l = Mm(x - h), r = Mm(x + h), b = Mm(y - h), t = Mm(y + h);
      Line(colour, l, b, r, b);
      Line(colour, r, b, r, t);
      Line(colour, r, t, l, t);
      Line(colour, l, t, l, b);
    };
    if (hole) pad(kHoleColour);
    if (outline) pad(kOutlineColour);
    if (other) pad(kOtherColour);
    return true;
  } catch (const ParseError&) {
    // Other exceptions, such as a failed allocation, pass through to the handler in Run.
    return false;
  }
}
