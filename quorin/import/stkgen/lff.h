// lff - builds the stroke-font file from a LibreCAD stroke font (".lff").
//
// An LFF font is UTF-8 text: a glyph begins with "[XXXX] c" (its code point in
// hex), then one polyline per line ("x,y;x,y,A<bulge>;..."; a bulge makes the
// segment into it a circular arc) or "C<hex>" to include another glyph. The
// stroke-font file is indexed by CP932 codes, so each code point is converted
// with the same CP932 table the reader uses, and arcs become quadratic
// Bezier strokes of at most 45 degrees each (the format's curve stroke).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace stkgen {

struct Vertex {
  double x, y;
  double bulge;  // of the segment ending here; 0 = straight
};
using Polyline = std::vector<Vertex>;

struct LffFont {
  std::map<char32_t, std::vector<Polyline>> glyphs;
  std::map<char32_t, char32_t> includes_unresolved;  // for diagnostics only
};

// Parses LFF text; "C" references are resolved (one level deep per pass,
// cycles ignored).
LffFont ParseLff(std::string_view text);

struct Metrics {
  double baseline;  // LFF y of the baseline
  double height;    // LFF units from baseline to the top of the text height
  double cell;      // LFF advance of a two-byte (full-width) code; half for one byte
};

struct Coverage {
  int single_byte = 0;  // codes 0x20..0xFF with a glyph
  int symbols = 0;      // JIS rows 1..8 (symbols, digits, Latin, kana, Greek, Cyrillic, box drawing)
  int kanji1 = 0;       // rows 16..47
  int kanji2 = 0;       // rows 48..84
  int other = 0;        // NEC and IBM extensions
  std::vector<std::string> missing_ascii;
};

// The stroke-font file bytes.
std::string BuildStk(const LffFont& font, const Metrics& m, Coverage* cov = nullptr);

}  // namespace stkgen
