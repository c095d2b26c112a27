// PCBEDATA - a source list read straight from a PCBE text file: one record
// per line, tracks ("LINE:"), square flashes ("FLSH:") and round lands
// ("LAND:") with aperture numbers, of which the records of one layer are
// taken.
//
// The reader is strict about what it takes and quiet about what it skips: a
// record without its layer, an aperture or a coordinate is left out rather
// than given a marker value that would blow up the board's bounds. Keys match
// only at the start of a field, so "X=" never matches inside "DX=".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trazel/pcbitem.h"

namespace trazel {

class PCBEDATA : public PCBDATA {
 public:
  explicit PCBEDATA(int32_t layer) : layer_(layer) {}
  int32_t Layer() const { return layer_; }

  // Whole file; one that cannot be opened or read leaves the list empty.
  void ReadPcbeFile(const std::string& path);
  void ParseRecord(std::string_view line);

  // The value text of key (a field start is the record's first field or the
  // one after a comma); nullopt when the key does not occur.
  static std::optional<std::string_view> GetField(std::string_view line, std::string_view key);
  // Decimal integer: leading blanks, optional sign, digits; empty is 0.
  // nullopt when missing or too large for an int32.
  static std::optional<int32_t> GetInt(std::string_view line, std::string_view key);
  // Millimetres to micrometres; nullopt when missing or not a number within
  // the coordinate limit.
  static std::optional<int32_t> GetCoord(std::string_view line, std::string_view key);
  static std::optional<int64_t> ParseDecimal(std::string_view text);
  // Width in um of aperture n.
  static int64_t ApertureWidth(int64_t n);

 private:
  void ParseLineRecord(std::string_view line);
  void ParseLandRecord(std::string_view line, bool square);
  bool TakeLayer(std::string_view line) const;
  static std::optional<int32_t> RadiusOf(int64_t aperture);

  int32_t layer_;
};

}  // namespace trazel
