// font - stroke-font file glyphs and system-font outlines; see font.h.
#include "quorin/import/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/text/text.h"

namespace stk {

// Turns text into line strokes measured in text heights, taken from a stroke-font file held in
// memory or from a system font's outlines. MakeText decodes UTF-8 and sends each code point either
// through Cp932Code, SlotOfCode and AddFileGlyph, or to AddOutlineGlyph, which uses fontconfig and
// FreeType; MakeTextCp932 uses the font file alone. Both clear strokes_, let each glyph append its
// strokes at the pen, add up the returned advances and slant the result last. The font file must
// be loaded before its glyphs draw, while the outline face opens at first use and stays open until
// the family changes.
int SlotOfCode(std::uint32_t code) noexcept {
  // Codes below 32 give a negative slot, which AddFileGlyph takes as no glyph.
  if (code < 128) return static_cast<int>(code) - 32;
  // 0xA0 to 0xDF land on slots 96 to 159, between ASCII's 0 to 95 and the two-byte codes from 160
  // on.
  if (code < 256) return static_cast<int>(code) - 64;
  if (code > 0xFFFF) return -1;
  unsigned s1 = code >> 8, s2 = code & 0xFF;
  if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xFC))) return -1;
  if (s2 < 0x40 || s2 == 0x7F || s2 > 0xFC) return -1;
  // Shift_JIS to JIS X 0208 (row, cell).
  unsigned lead = (s1 >= 0xE0 ? s1 - 0x40 : s1) - 0x81;
  // One lead byte spans two rows: trail bytes from 0x9F up belong to the second. 0x889F has lead
  // 7, so row 0x2F becomes 0x30 with cell 0x21, and the slot is 160 + 96 * 15 + 0 = 1600.
  unsigned row = lead * 2 + 0x21, cell;
  if (s2 >= 0x9F) {
    ++row;
    cell = s2 - 0x7E;
  } else {
    // Trail byte 0x7F does not exist, so the bytes above it shift by one more: 0x7E gives cell
    // 0x5F and 0x80 gives 0x60.
    cell = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
  }
  return 160 + 96 * static_cast<int>(row - 0x21) + static_cast<int>(cell - 0x21);
}

}  // namespace stk

namespace {

// Little-endian read without a bounds check: the caller must have made sure that off + 4 bytes
// exist. The top byte is widened to unsigned first, since shifting it by 24 could reach an int's
// sign bit.
std::int32_t rd32(const std::string& b, std::size_t off) noexcept {
  std::uint32_t v = static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8 |
                    static_cast<unsigned char>(b[off + 2]) << 16 |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24;
  return static_cast<std::int32_t>(v);
}

// Next code point of UTF-8 text; an invalid byte is skipped (returns false).
bool next_utf8(std::string_view s, std::size_t& i, char32_t& out) noexcept {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  }
  std::size_t n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  // A stray continuation byte, or a sequence cut off by the end of the text, costs one byte; i
  // always advances, so the caller's loop ends.
  if (n == 0 || s.size() - i <= n) {
    ++i;
    return false;
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  char32_t v = c & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      // Only the lead byte is dropped, because the byte that broke the sequence may itself start a
      // character.
      ++i;
      return false;
    }
    v = (v << 6) | (t & 0x3F);
  }
  i += n + 1;
  out = v;
  return true;
}

// The Japanese system faces the drawings name, and what stands in for them.
struct FaceMap {
  const char* name;
  const char* family;
};
constexpr FaceMap kFaceMap[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"}, {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},       {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"MS PMincho", "IPAPMincho"},
    {"ＭＳ 明朝", "IPAMincho"},       {"MS Mincho", "IPAMincho"},
};

// Exact names go first, then names starting with IPA, then a search for parts of the name. "MS
// PMincho Bold" is not in the table but contains both "PMincho" and "Mincho", so it becomes
// IPAPMincho. A name that matches nothing is returned as it is, for fontconfig to find the nearest
// face.
std::string map_face(std::string_view name) {
  for (const auto& m : kFaceMap)
    if (name == m.name) return m.family;
  if (name.substr(0, 3) == "IPA") return std::string(name);  // an installed face by its own name
  auto has = [&](const char* s) { return name.find(s) != std::string_view::npos; };
  bool prop = has("Ｐ") || has("PGothic") || has("PMincho") || has("Pゴシック") || has("P明朝");
  if (has("明朝") || has("Mincho") || has("mincho")) return prop ? "IPAPMincho" : "IPAMincho";
  if (has("ゴシック") || has("Gothic") || has("gothic")) return prop ? "IPAPGothic" : "IPAGothic";
  return std::string(name);
}

std::mutex g_fc_mutex;  // fontconfig's default configuration is set up once

// File of the installed face nearest to the family (Japanese preferred).
std::string find_face_file(const std::string& family, int& index) {
  // Held to the end of the function, so matching is serialised between threads as well as the
  // set-up.
  std::lock_guard<std::mutex> lock(g_fc_mutex);
  // Runs once per process; a failed FcInit is remembered, and later calls return an empty name.
  static const bool ready = [] {
    if (!FcInit()) return false;
    std::atexit([] { FcFini(); });  // fontconfig's caches are freed, not left to the leak check
    return true;
  }();
  if (!ready) return {};
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  // Both substitutions must come before FcFontMatch, which expects a pattern with the
  // configuration's rules and defaults filled in.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  std::string file;
  if (match) {
    FcChar8* f = nullptr;
    // The string belongs to match, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f) file = reinterpret_cast<char*>(f);
    int idx = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) == FcResultMatch) index = idx;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

}  // namespace

// FreeType state of one font object: not shared between threads.
struct TFONTLINE::Outline {
  std::string family = "IPAPGothic";
  std::string file;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Makes a failure stick: Ensure does not search again for each glyph until Close resets this.
  bool tried = false;
  double H = 1, D = 0;  // font units: ascent - descent, and the descent as a positive number

  ~Outline() { Close(); }
  void Close() {
    // The face goes before the library, since FT_Done_FreeType also frees the faces still open in
    // it.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    face = nullptr;
    lib = nullptr;
    tried = false;
  }
  bool Ensure() {
    if (tried) return face != nullptr;
    tried = true;
    int index = 0;
    file = find_face_file(family, index);
    if (file.empty() || FT_Init_FreeType(&lib) != 0) return false;
    if (FT_New_Face(lib, file.c_str(), index, &face) != 0) {
      face = nullptr;
      return false;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // FreeType gives the descender as a negative number: ascender 880 and descender -120 make D =
    // 120 and H = 1000.
    D = -static_cast<double>(face->descender);
    H = static_cast<double>(face->ascender) + D;
    // H is a divisor for every outline coordinate, so it must end up positive whatever the face
    // reports.
    if (!(H > 0)) H = face->units_per_EM > 0 ? face->units_per_EM : 1;
    return true;
  }
};

TFONTLINE::TFONTLINE() : outline_(std::make_unique<Outline>()) {}
// Defined here because the unique_ptr can only delete Outline where that type is complete.
TFONTLINE::~TFONTLINE() = default;

bool TFONTLINE::LoadFontFile(const std::string& path) {
  std::string bytes;
  // A failed read returns before the loaded font is touched; contents that LoadFontBytes rejects
  // leave no font at all.
  if (!plat::read_file(path, bytes, stk::kMaxFileBytes)) return false;
  return LoadFontBytes(std::move(bytes));
}

bool TFONTLINE::LoadFontBytes(std::string bytes) {
  file_.clear();
  slots_ = 0;
  if (bytes.size() < 4 || bytes.size() > stk::kMaxFileBytes) return false;
  std::int32_t n = rd32(bytes, 0);
  // The file opens with a slot count and one 4-byte offset per slot, so 3 slots need 16 bytes. The
  // sum is done in 64 bits, where no count can overflow it. AddFileGlyph relies on this check when
  // it reads the table.
  if (n < 0 || 4 + 4 * static_cast<std::uint64_t>(n) > bytes.size()) return false;
  slots_ = static_cast<std::uint32_t>(n);
  file_ = std::move(bytes);
  return true;
}

void TFONTLINE::SetFontName(std::string_view name) {
  std::string family = map_face(name);
  // Compares mapped families, so two names for the same face keep it open.
  if (family == outline_->family) return;
  outline_->Close();
  outline_->family = family;
}

std::string TFONTLINE::OutlineFontFile() {
  // The file name is set before FreeType opens it, so a name that is not empty does not prove that
  // the face loaded.
  outline_->Ensure();
  return outline_->file;
}

const TDOUBLEPOINT& TFONTLINE::GetItem(std::size_t index) const {
  if (index >= strokes_.size())
    throw std::out_of_range("TFONTLINE::GetItem: index " + std::to_string(index) + " out of range");
  return strokes_[index];
}

std::uint32_t TFONTLINE::Cp932Code(char32_t ch) {
  if (ch < 0x80) return ch;
  auto it = cp932_cache_.find(ch);
  // Failed conversions are cached too, as 0xFFFFFFFF, which SlotOfCode rejects as above 0xFFFF.
  if (it != cp932_cache_.end()) return it->second;
  char u8[4];
  std::size_t n;
  // The converter takes UTF-8, so the code point is encoded again: U+4E9C becomes E4 BA 9C, and
  // its CP932 code is 0x889F.
  if (ch < 0x800) {
    u8[0] = static_cast<char>(0xC0 | (ch >> 6));
    u8[1] = static_cast<char>(0x80 | (ch & 0x3F));
    n = 2;
  } else if (ch < 0x10000) {
    u8[0] = static_cast<char>(0xE0 | (ch >> 12));
    u8[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    u8[2] = static_cast<char>(0x80 | (ch & 0x3F));
    n = 3;
  } else {
    u8[0] = static_cast<char>(0xF0 | (ch >> 18));
    u8[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    u8[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    u8[3] = static_cast<char>(0x80 | (ch & 0x3F));
    n = 4;
  }
  std::uint32_t code = 0xFFFFFFFFu;  // no CP932 code: no glyph
  if (auto s = plat::utf8_to_cp932(std::string_view(u8, n))) {
    if (s->size() == 1)
      code = static_cast<unsigned char>((*s)[0]);
    else if (s->size() == 2)
      code = static_cast<std::uint32_t>(static_cast<unsigned char>((*s)[0])) << 8 |
             static_cast<unsigned char>((*s)[1]);
  }
  // The cap bounds memory; once it is full, new characters are converted at each use.
  if (cp932_cache_.size() < 4096) cp932_cache_.emplace(ch, code);
  return code;
}

double TFONTLINE::MakeText(std::string_view utf8) {
  strokes_.clear();
  double penx = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t ch;
    if (!next_utf8(utf8, i, ch)) continue;
    if (outline)
      penx += AddOutlineGlyph(ch, penx);
    else
      penx += AddFileGlyph(Cp932Code(ch), penx);
  }
  ApplySlant();
  return penx;
}

double TFONTLINE::MakeTextCp932(std::string_view s) {
  strokes_.clear();
  double penx = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = static_cast<unsigned char>(s[i]);
    // Bytes 0xA0 to 0xDF stand alone as half-width characters; the others from 0x80 up take the
    // next byte with them.
    if ((c >= 0x80 && c <= 0x9F) || c >= 0xE0) {
      if (i + 1 >= s.size()) break;  // a lone lead byte at the end has no glyph
      c = c << 8 | static_cast<unsigned char>(s[++i]);
    }
    penx += AddFileGlyph(c, penx);
  }
  ApplySlant();
  return penx;
}

void TFONTLINE::ApplySlant() {
  if (slant == 0.0) return;
  double t = std::tan(slant);
  // Shears about y = 0, whose points stay put: with a tangent of 0.25, a point at y = 1 moves
  // right by 0.25. The advance returned by the callers is not changed.
  for (auto& s : strokes_) {
    s.x1 += s.y1 * t;
    s.x2 += s.y2 * t;
  }
}

double TFONTLINE::AddFileGlyph(std::uint32_t code, double penx) {
  descent = stk::kDescent;
  int slot = stk::SlotOfCode(code);
  // With no font loaded slots_ is 0, so every code stops here and the pen does not move.
  if (slot < 0 || static_cast<std::uint32_t>(slot) >= slots_) return 0;
  std::int32_t off = rd32(file_, 4 + 4 * static_cast<std::size_t>(slot));
  const std::uint64_t size = file_.size();
  const std::uint64_t table_end = 4 + 4 * static_cast<std::uint64_t>(slots_);
  // The offset must point past the table and leave room for the 8-byte header of stroke count and
  // advance.
  if (off <= 0 || static_cast<std::uint64_t>(off) < table_end || static_cast<std::uint64_t>(off) + 8 > size)
    return 0;
  std::int32_t n = rd32(file_, static_cast<std::size_t>(off));
  std::int32_t adv = rd32(file_, static_cast<std::size_t>(off) + 4);
  // Each stroke takes 24 bytes. Checking them all here covers every read in the loop and keeps a
  // bad count from reaching reserve.
  if (n < 0 || static_cast<std::uint64_t>(off) + 8 + 24 * static_cast<std::uint64_t>(n) > size) return 0;
  constexpr double u = stk::kUnitsPerHeight;
  constexpr double b = stk::kBaseline;
  strokes_.reserve(strokes_.size() + static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) {
    std::size_t p = static_cast<std::size_t>(off) + 8 + 24 * static_cast<std::size_t>(j);
    double xs = rd32(file_, p), ys = rd32(file_, p + 4), xe = rd32(file_, p + 8), ye = rd32(file_, p + 12);
    std::int32_t xc = rd32(file_, p + 16);
    double yc = rd32(file_, p + 20);
    // A stroke holds start, end and control point; this value in the control's x marks a straight
    // line.
    if (xc == stk::kStraight) {
      strokes_.push_back({penx + xs / u, (ys - b) / u, penx + xe / u, (ye - b) / u});
      continue;
    }
    // Quadratic Bezier in ten equal parameter steps.
    double px = xs, py = ys;
    // Each chord starts where the last one ended, and at k = 10 the weight m is 0, so the curve
    // meets its end point exactly.
    for (int k = 1; k <= 10; ++k) {
      double t = k / 10.0, m = 1 - t;
      double qx = m * m * xs + 2 * m * t * xc + t * t * xe;
      double qy = m * m * ys + 2 * m * t * yc + t * t * ye;
      strokes_.push_back({penx + px / u, (py - b) / u, penx + qx / u, (qy - b) / u});
      px = qx;
      py = qy;
    }
  }
  return adv / u;
}

namespace {

// Collects one glyph's outline as strokes; curves are sampled by their length.
struct OutlineWalk {
  std::vector<TDOUBLEPOINT>* out;
  double penx, H, D;
  double cx = 0, cy = 0;  // current point, text units

  // Puts the descent line at y = 0 and the ascent at 1: with H = 1000 and D = 120, font y -120
  // gives 0, the baseline 0.12 and 880 gives 1.
  void to_text(const FT_Vector* v, double& x, double& y) const {
    x = penx + v->x / H;
    y = (v->y + D) / H;
  }
  void line(double x, double y) {
    out->push_back({cx, cy, x, y});
    cx = x;
    cy = y;
  }
  // A length of 0.1 text heights gives 7 steps; very short curves still get 3.
  static int steps_for(double len) { return std::max(3, static_cast<int>(75.0 * len)); }

  // Starts a contour without a stroke. Like the other callbacks it returns 0, as any other value
  // would make FreeType stop the walk.
  static int move_to(const FT_Vector* to, void* u) {
    auto* w = static_cast<OutlineWalk*>(u);
    w->to_text(to, w->cx, w->cy);
    return 0;
  }
  static int line_to(const FT_Vector* to, void* u) {
    auto* w = static_cast<OutlineWalk*>(u);
    double x, y;
    w->to_text(to, x, y);
    w->line(x, y);
    return 0;
  }
  static int conic_to(const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* w = static_cast<OutlineWalk*>(u);
    double x1, y1, x2, y2;
    w->to_text(c, x1, y1);
    w->to_text(to, x2, y2);
    // The start is copied because line() moves cx and cy on at each step, while the formula needs
    // the original point.
    double x0 = w->cx, y0 = w->cy;
    // The length of the control polygon is never less than the curve's, so the step count errs on
    // the fine side.
    double len = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1);
    int n = steps_for(len);
    for (int k = 1; k <= n; ++k) {
      double t = static_cast<double>(k) / n, m = 1 - t;
      w->line(m * m * x0 + 2 * m * t * x1 + t * t * x2, m * m * y0 + 2 * m * t * y1 + t * t * y2);
    }
    return 0;
  }
  // Faces with cubic outlines (CFF) are walked the same way.
  static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto* w = static_cast<OutlineWalk*>(u);
    double x1, y1, x2, y2, x3, y3;
    w->to_text(c1, x1, y1);
    w->to_text(c2, x2, y2);
    w->to_text(to, x3, y3);
    double x0 = w->cx, y0 = w->cy;
    double len = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
    int n = steps_for(len);
    for (int k = 1; k <= n; ++k) {
      double t = static_cast<double>(k) / n, m = 1 - t;
      w->line(m * m * m * x0 + 3 * m * m * t * x1 + 3 * m * t * t * x2 + t * t * t * x3,
              m * m * m * y0 + 3 * m * m * t * y1 + 3 * m * t * t * y2 + t * t * t * y3);
    }
    return 0;
  }
};

}  // namespace

double TFONTLINE::AddOutlineGlyph(char32_t ch, double penx) {
  Outline& o = *outline_;
  if (!o.Ensure()) return 0;
  descent = o.D / o.H;
  // Unscaled loading gives font units, the same as H and D, and needs no size set on the face. For
  // a character the face lacks, FreeType loads its missing-glyph shape.
  if (FT_Load_Char(o.face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return 0;
  FT_GlyphSlot g = o.face->glyph;
  double advance = static_cast<double>(g->advance.x) / o.H;
  // A glyph without an outline still moves the pen but adds no strokes.
  if (g->format != FT_GLYPH_FORMAT_OUTLINE) return advance;
  OutlineWalk w{&strokes_, penx, o.H, o.D};
  // Zeroed so that the shift and delta fields leave the coordinates as they are.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &OutlineWalk::move_to;
  funcs.line_to = &OutlineWalk::line_to;
  funcs.conic_to = &OutlineWalk::conic_to;
  funcs.cubic_to = &OutlineWalk::cubic_to;
  FT_Outline_Decompose(&g->outline, &funcs, &w);
  return advance;
}
