// font - text to straight strokes a cutter can follow.
//
// Two sources of glyphs. The stroke-font file (".stk" beside the program) holds
// single-line glyphs indexed by single-byte and Shift_JIS codes; text arrives
// as UTF-8, so each character is first converted to its CP932 code, one
// character at a time, so that a character without a CP932 code costs only
// itself. Outline mode instead takes the outlines of a system font through
// FreeType and fontconfig, walking quadratic segments as quadratics, and
// samples every curve by its length. Strokes are in units of the text height.
//
// The file comes from outside, so every offset and count in it is checked
// against the file's size before use: a glyph that does not fit is empty.
// FreeType state lives in the object: one TFONTLINE per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TDOUBLEPOINT {
  double x1, y1, x2, y2;  // text heights; x grows along the text from 0
};

// The stroke-font file format, little-endian int32 throughout:
//   N, then N glyph offsets (0 = empty slot), then per glyph:
//   stroke count n, advance (font units), n strokes of six values
//   (x start, y start, x end, y end, x control, y control).
namespace stk {
inline constexpr std::int32_t kStraight = INT32_MIN;  // x control of a straight stroke
inline constexpr double kUnitsPerHeight = 821.0;      // font units per text height
inline constexpr double kBaseline = 179.0;            // font y of the baseline
inline constexpr double kDescent = 0.18;              // below-baseline part, text heights
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

// Glyph slot of a single-byte or Shift_JIS (lead * 256 + trail) code; -1 when
// the code has none (a two-byte code that is not Shift_JIS).
int SlotOfCode(std::uint32_t code) noexcept;
}  // namespace stk

class TFONTLINE {
 public:
  TFONTLINE();  // empty, outline mode prepared (lazily), no file, slant 0
  ~TFONTLINE();
  TFONTLINE(const TFONTLINE&) = delete;
  TFONTLINE& operator=(const TFONTLINE&) = delete;

  // Reads the whole file (replacing any loaded before). False when it cannot
  // be read, is larger than the format allows, or its slot table does not fit.
  bool LoadFontFile(const std::string& path);
  bool LoadFontBytes(std::string bytes);

  // The system font's face for outline mode (UTF-8 name; the Japanese system
  // face names map to the nearest installed faces).
  void SetFontName(std::string_view name);
  // The installed font file outline mode uses; empty when none was found.
  std::string OutlineFontFile();

  // Clears the strokes and builds those of the text; returns its advance.
  double MakeText(std::string_view utf8);
  // The same over raw CP932 bytes (file glyphs only): a lead byte at the end
  // of the text stands alone and has no glyph.
  double MakeTextCp932(std::string_view cp932);

  const TDOUBLEPOINT& GetItem(std::size_t index) const;
  std::size_t Count() const noexcept { return strokes_.size(); }
  const std::vector<TDOUBLEPOINT>& Strokes() const noexcept { return strokes_; }
  void Clear() noexcept { strokes_.clear(); }

  double slant = 0.0;    // radians, 0 = upright
  double descent = stk::kDescent;  // text heights, set by every glyph lookup
  bool outline = true;   // true: system font outlines; false: the file

 private:
  struct Outline;

  double AddFileGlyph(std::uint32_t code, double penx);
  double AddOutlineGlyph(char32_t ch, double penx);
  void ApplySlant();
  std::uint32_t Cp932Code(char32_t ch);

  std::vector<TDOUBLEPOINT> strokes_;
  std::string file_;
  std::uint32_t slots_ = 0;
  std::unique_ptr<Outline> outline_;
  std::unordered_map<char32_t, std::uint32_t> cp932_cache_;
};
