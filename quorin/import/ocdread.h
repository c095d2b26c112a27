// ocdread - reads online machining data (".OCD"): a board with optional
// clamping bands and its parametric cut-outs, into drawing items.
//
// The file is a web-form body: key=value pairs joined by '&', "%hh" escapes,
// control bytes dropped wherever they stand. Key "brd" names the board (and
// so its online-data settings file), "dat" holds the records: the board
// header, then rounded rectangles, rounded trapezoids, round holes with
// flats and keyhole slots, each at its own position, angle and depth.
// Lengths are micrometres and angles thousandths of a degree. Each record
// becomes lines and arcs of colour 0 with its own group number and the
// record's depth as the items' depth override.
//
// A shape that cannot be formed (a rectangle whose corner radius is negative
// or above half a side, a hole of no radius, flats that cross, a slot wider
// than its hole or shorter than the hole's edge, a trapezoid whose fillets do
// not fit its sides) adds nothing and sets the error flag, as does a coordinate beyond any
// machine (so no infinity or NaN reaches items, bounds or the mirror). A
// field that is not a number ends the reading with the error flag; what was
// read stays. Escaped bytes are taken literally: "%2C" and "%26" are part of
// a value, never separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/import/dxfitem.h"
#include "quorin/import/importread.h"

class TOCDREAD : public TIMPORTREAD {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;  // larger files are refused
  static constexpr double kMaxCoordMm = 1.0e9;  // a point beyond this refuses its shape

  TOCDREAD() = default;
  ~TOCDREAD() override { EndThread(); }

  // Inputs besides the shared ones.
  bool reverse = false;  // mirror left to right
  int angle = 0;         // rotation index: "0°", "90°", "180°", "270°"

  // Outputs besides the shared ones; the error flag is also set by a field
  // that is not a number or a shape that cannot be formed.
  std::string boardname;     // "brd", decoded from the system code page to UTF-8
  std::int64_t count = 0;    // "cnt", kept

  void Execute() override;
  // The same on file contents already in memory (tests, fuzzing).
  void ExecuteBytes(std::string_view bytes);

 private:
  enum class Key { None, Cnt, Brd, Dat };
  struct Shape;

  void Run(std::string_view bytes, bool readable);
  void Byte(unsigned char c);
  void EndPair();
  void Record(std::string_view text);
  void Header(const std::vector<std::string_view>& f);
  void Typed(const std::vector<std::string_view>& f, std::int32_t group);
  void Emit(const Shape& s, double depth, std::int32_t group);

  Key key_ = Key::None;
  std::string text_;
  int escape_ = 0;  // bytes of a "%hh" still to come
  unsigned escaped_ = 0;
  std::int32_t records_ = 0;  // records of "dat" so far
  bool stopped_ = false;
  std::string board_;  // raw bytes
};
