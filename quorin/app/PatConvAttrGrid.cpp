// PatConvAttrGrid - texts and edits of the two board-parameter grids.
#include "quorin/app/PatConvAttrGrid.h"

#include <array>

#include "platform/framework/convert.h"
#include "platform/framework/exceptions.h"
#include "quorin/app/plainnumber.h"
#include "quorin/model/utils.h"

namespace {

// Every extent comes from the grid constants, and index 0 is the fixed header row or column, blank
// in the corner. Each array has to be filled to its extent: a missing entry would be a null
// pointer, from which no std::string can be built.
constexpr std::array<const char*, kCondGridColumns> kCondHeaders = {
    "", "パターン", "孔(drill)", "孔(endmill)", "外形", "その他"};
constexpr std::array<const char*, kCondGridRows> kCondRows = {
    "",      "ツール幅", "切削深さ",      "Zステップ",     "Z速度",
    "XY速度", "R速度",    "高速降下Z位置", "切削開始Z位置", "スピンドル速度"};
constexpr std::array<const char*, kApGridColumns> kApHeaders = {"孔径", "種類", "ツール幅"};
// The index is the stored apmode itself, the same number SetSelectedMode writes.
constexpr std::array<const char*, 3> kApModes = {"無視", "drill", "endmill"};

bool InCondGrid(int column, int row) {
  return column >= 1 && column < kCondGridColumns && row >= 1 && row < kCondGridRows;
}

// Returns a pointer into c, so it is good only while c lives. Row 9, the spindle speed, is an
// integer and gets nullptr; callers have to handle it before they dereference.
double* CondField(TCUTCONDITION& c, int row) {
  switch (row) {
    case 1: return &c.toolwidth;
    case 2: return &c.depth;
    case 3: return &c.zstep;
    case 4: return &c.zspeed;
    case 5: return &c.xyspeed;
    case 6: return &c.rspeed;
    case 7: return &c.fastzpos;
    case 8: return &c.beginzpos;
    default: return nullptr;
  }
}

// A typed number, or false with the conversion error; widths must not be
// negative, since the library would cut with them.
bool ParseNumber(std::string_view text, bool width, double& v, std::string& error) {
  if (!PlainNumber(text, v)) {
    error = PlainNumberError(text);
    return false;
  }
  if (width && v < 0) {
    error = "ツール幅の値がエラー";
    return false;
  }
  return true;
}

}  // namespace

std::string CondGridHeader(int column) {
  return column >= 0 && column < kCondGridColumns ? kCondHeaders[static_cast<std::size_t>(column)] : "";
}
std::string CondGridRowLabel(int row) {
  return row >= 0 && row < kCondGridRows ? kCondRows[static_cast<std::size_t>(row)] : "";
}
std::string ApGridHeader(int column) {
  return column >= 0 && column < kApGridColumns ? kApHeaders[static_cast<std::size_t>(column)] : "";
}
std::string ApModeName(int apmode) {
  return apmode >= 0 && apmode <= 2 ? kApModes[static_cast<std::size_t>(apmode)] : "";
}

// Does not check the range (column 99 gives true), so callers test InCondGrid first.
bool TPatConvAttrModel::CondCellSelectable(int column, int row) {
  return !(column == 2 && (row == 1 || row == 3 || row == 5 || row == 6));
}

std::string TPatConvAttrModel::CondCellText(int column, int row) const {
  if (!InCondGrid(column, row) || !CondCellSelectable(column, row)) return "";
  // A copy, because CondField needs a non-const block and this method is const. Grid column 1 is
  // condition[0].
  TCUTCONDITION c = working.condition[static_cast<std::size_t>(column - 1)];
  if (row == 9) return std::to_string(c.spinspeed);
  return FloatToText(*CondField(c, row), 3);
}

bool TPatConvAttrModel::SetCondCellText(int column, int row, std::string_view text, std::string& error) {
  // Locked cells, header cells and empty text count as accepted, so the caller gets true with
  // error untouched and has no message to show.
  if (!InCondGrid(column, row) || !CondCellSelectable(column, row) || text.empty()) return true;
  double v = 0;
  // Only row 1 is a width. The other rows take negative numbers, for instance -1 as a Z position.
  if (!ParseNumber(text, row == 1, v, error)) return false;
  TCUTCONDITION& c = working.condition[static_cast<std::size_t>(column - 1)];
  if (row == 9)
    c.spinspeed = TruncToInt32(v);
  else
    *CondField(c, row) = v;
  return true;
}

std::string TPatConvAttrModel::ApCellText(int column, int row) const {
  if (row < 1 || row >= kApGridRows) return "";
  const int n = row - 1;
  const TAPERTURE& ap = working.aperture[static_cast<std::size_t>(n)];
  switch (column) {
    // The size is derived from the aperture number, not from the working copy, which is why it
    // cannot be edited. A size of 800 is divided down to 0.8 before formatting.
    case 0: return FloatToText(ApertureSize(n) / 1000.0, 2);
    case 1: return ApModeName(ap.apmode);
    case 2: return FloatToText(ap.apsize, 3);
    default: return "";
  }
}

bool TPatConvAttrModel::SetApCellText(int column, int row, std::string_view text, std::string& error) {
  // Columns 0 and 1 are ignored with true; the kind is changed through SetSelectedMode instead.
  if (column != 2 || row < 1 || row >= kApGridRows || text.empty()) return true;
  double v = 0;
  if (!ParseNumber(text, true, v, error)) return false;
  working.aperture[static_cast<std::size_t>(row - 1)].apsize = v;
  return true;
}

void TPatConvAttrModel::SetSelectedMode(int index) {
  // An index of -1, or one past the last kind, keeps the present kind. The access below relies on
  // selected being within 0..255.
  if (index < 0 || index > 2) return;
  working.aperture[static_cast<std::size_t>(selected)].apmode = index;
}

void TPatConvAttrModel::SelectApertureRow(int row) {
  // Grid row 1 is aperture 0 and row 256 is aperture 255. The header row keeps the earlier
  // selection.
  if (row >= 1 && row < kApGridRows) selected = row - 1;
}
