// lff - LFF to stroke-font file; see lff.h.
#include "quorin/import/stkgen/lff.h"

#include <cmath>
#include <cstdio>

#include "platform/text/text.h"
#include "quorin/import/font.h"
#include "quorin/model/polypoint.h"

namespace stkgen {
namespace {

// Lead byte first, then six bits per following byte: U+00E9 becomes C3 A9 and U+3042 becomes E3 81
// 82.
std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Lowest byte first whatever the host's byte order: 258 is written as 02 01 00 00. The unsigned
// copy keeps the shifts well defined for negative values.
void put32(std::string& b, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  b += static_cast<char>(u & 0xFF);
  b += static_cast<char>((u >> 8) & 0xFF);
  b += static_cast<char>((u >> 16) & 0xFF);
  b += static_cast<char>((u >> 24) & 0xFF);
}

bool parse_hex(std::string_view s, char32_t& out) {
  // Six digits at most, so the value cannot overflow.
  if (s.empty() || s.size() > 6) return false;
  char32_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<char32_t>(d);
  }
  out = v;
  return true;
}

// Empty pieces are kept: "1,2;" yields "1,2" and an empty piece, which ParseLff skips for having
// fewer than two parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  for (;;) {
    std::size_t q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  return out;
}

}  // namespace

LffFont ParseLff(std::string_view text) {
  LffFont f;
  std::map<char32_t, std::vector<char32_t>> refs;
  plat::LineReader r(text);
  std::string_view line;
  bool in_glyph = false;
  char32_t cur = 0;
  while (r.next(line)) {
    line = plat::trim(line);
    if (line.empty()) {
      in_glyph = false;
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      in_glyph = close != std::string_view::npos && parse_hex(line.substr(1, close - 1), cur);
      // Creates the entry even if no line follows, so a blank glyph still gets its advance in the
      // file and can be included by others.
      if (in_glyph) f.glyphs[cur];
      continue;
    }
    if (!in_glyph) continue;
    if (line[0] == 'C') {
      char32_t ref;
      // Includes are only noted here, since the glyph they name may come later in the text.
      if (parse_hex(line.substr(1), ref)) refs[cur].push_back(ref);
      continue;
    }
    Polyline pl;
    for (std::string_view v : split(line, ';')) {
      auto parts = split(v, ',');
      if (parts.size() < 2) continue;
      Vertex vx{0, 0, 0};
      if (!plat::parse_double(parts[0], vx.x) || !plat::parse_double(parts[1], vx.y)) continue;
      for (std::size_t k = 2; k < parts.size(); ++k)
        if (!parts[k].empty() && parts[k][0] == 'A') plat::parse_double(parts[k].substr(1), vx.bulge);
      pl.push_back(vx);
    }
    // A single vertex has no segment to draw.
    if (pl.size() >= 2) f.glyphs[cur].push_back(std::move(pl));
  }
  for (const auto& [code, list] : refs) {
    for (char32_t ref : list) {
      auto it = f.glyphs.find(ref);
      if (it == f.glyphs.end() || ref == code) {
        f.includes_unresolved[code] = ref;
        continue;
      }
      auto copy = it->second;
      auto& dst = f.glyphs[code];
      dst.insert(dst.end(), copy.begin(), copy.end());
    }
  }
  return f;
}

std::string BuildStk(const LffFont& font, const Metrics& m, Coverage* cov) {
  // The height is a divisor and must not be zero.
  const double S = stk::kUnitsPerHeight / m.height;
  auto fx = [&](double x) { return static_cast<std::int32_t>(std::lround(x * S)); };
  auto fy = [&](double y) { return static_cast<std::int32_t>(std::lround(stk::kBaseline + (y - m.baseline) * S)); };

  struct Glyph {
    std::vector<std::int32_t> strokes;  // six values each
    std::int32_t advance;
  };
  // Ordered by slot, which the code below relies on for the highest slot and for writing the
  // glyphs in index order.
  std::map<int, Glyph> slots;
  for (const auto& [cp, lines] : font.glyphs) {
    auto enc = plat::utf8_to_cp932(utf8_of(cp));
    if (!enc || enc->empty() || enc->size() > 2) continue;
    std::uint32_t code = static_cast<unsigned char>((*enc)[0]);
    if (enc->size() == 2) code = code << 8 | static_cast<unsigned char>((*enc)[1]);
    if (code < 0x20) continue;
    int slot = stk::SlotOfCode(code);
    // Glyphs are visited by ascending code point, so the lowest one wins.
    if (slot < 0 || slots.count(slot)) continue;  // the first code point of a code wins
    Glyph g;
    g.advance = fx(enc->size() == 2 ? m.cell : m.cell / 2);
    for (const Polyline& pl : lines) {
      for (std::size_t i = 1; i < pl.size(); ++i) {
        const Vertex& a = pl[i - 1];
        const Vertex& b = pl[i];
        if (b.bulge == 0.0) {
          // Each stroke is start, end and control point; kStraight in the fifth place marks a line
          // without a control point.
          g.strokes.insert(g.strokes.end(), {fx(a.x), fy(a.y), fx(b.x), fy(b.y), stk::kStraight, 0});
          continue;
        }
        // Arc from a to b with the given bulge (tan of a quarter of the sweep,
        // positive counter-clockwise), in pieces of at most 45 degrees.
        double sweep = 4 * std::atan(b.bulge);
        // A bulge of 1 gives a sweep of pi; with a chord of 2 the radius is 1 and d is 0, so the
        // centre is the chord's midpoint.
        double chord = std::hypot(b.x - a.x, b.y - a.y);
        // The chord is a divisor below, and equal end points give the arc no direction.
        if (chord == 0) continue;
        double rad = chord / (2 * std::sin(std::fabs(sweep) / 2));
        double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
        double d = rad * std::cos(sweep / 2);  // centre distance from the chord, signed by direction
        // The unit normal to the left of a to b. A counter-clockwise arc has its centre on that
        // side until the sweep passes 180 degrees, where d turns negative and moves it across.
        double nx = -(b.y - a.y) / chord, ny = (b.x - a.x) / chord;
        double cx = mx + nx * d * (sweep > 0 ? 1 : -1), cy = my + ny * d * (sweep > 0 ? 1 : -1);
        // The small subtraction keeps rounding noise from adding a piece: a half circle gives 4,
        // not 5. For a nearly flat arc it can give 0, which the next line raises to 1 before the
        // division.
        int pieces = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 4) - 1e-9));
        if (pieces < 1) pieces = 1;
        double a0 = std::atan2(a.y - cy, a.x - cx), step = sweep / pieces;
        for (int k = 0; k < pieces; ++k) {
          double t0 = a0 + step * k, t1 = t0 + step, tm = t0 + step / 2;
          double x0 = cx + rad * std::cos(t0), y0 = cy + rad * std::sin(t0);
          double x1 = cx + rad * std::cos(t1), y1 = cy + rad * std::sin(t1);
          // The outer ends use the given vertices rather than recomputed ones, so the arc meets
          // its neighbours exactly.
          if (k == 0) { x0 = a.x; y0 = a.y; }
          if (k == pieces - 1) { x1 = b.x; y1 = b.y; }
          double cr = rad / std::cos(step / 2);  // tangent intersection
          double qx = cx + cr * std::cos(tm), qy = cy + cr * std::sin(tm);
          g.strokes.insert(g.strokes.end(), {fx(x0), fy(y0), fx(x1), fy(y1), fx(qx), fy(qy)});
        }
      }
    }
    slots.emplace(slot, std::move(g));
    if (cov) {
      if (code < 0x100) {
        ++cov->single_byte;
      } else {
        // Two-byte slots start at 160 with 96 to a row: slot 255 is still in row 1 and slot 256
        // begins row 2.
        int row = (slot - 160) / 96 + 1;
        if (row <= 8) ++cov->symbols;
        else if (row >= 16 && row <= 47) ++cov->kanji1;
        else if (row >= 48 && row <= 84) ++cov->kanji2;
        else ++cov->other;
      }
    }
  }
  if (cov)
    for (int c = 0x20; c < 0x7F; ++c)
      if (!slots.count(c - 32)) cov->missing_ascii.push_back(std::string(1, static_cast<char>(c)));

  // The table runs to the highest slot used, gaps included. Without glyphs the file is just a zero
  // count.
  const int n = slots.empty() ? 0 : slots.rbegin()->first + 1;
  std::string out;
  put32(out, n);
  std::vector<std::int32_t> offsets(static_cast<std::size_t>(n), 0);
  std::string body;
  // Offsets count from the start of the file, past the count and the table: with 3 slots the first
  // glyph lies at 16. A real offset is therefore never 0, the value an empty slot keeps.
  const std::size_t start = 4 + 4 * static_cast<std::size_t>(n);
  for (const auto& [slot, g] : slots) {
    offsets[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(start + body.size());
    // Each glyph is its stroke count, its advance and six values per stroke, so two strokes take 8
    // + 48 = 56 bytes.
    put32(body, static_cast<std::int32_t>(g.strokes.size() / 6));
    put32(body, g.advance);
    for (std::int32_t v : g.strokes) put32(body, v);
  }
  for (std::int32_t o : offsets) put32(out, o);
  out += body;
  return out;
}

}  // namespace stkgen
