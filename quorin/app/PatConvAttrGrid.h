// PatConvAttrGrid - the rules of the board cutting parameters dialog,
// without Qt.
//
// Two grids edit a working copy of the PCB attribute block: the conditions
// grid (five figure kinds by nine fields) and the aperture grid (256 rows of
// nominal size, kind and tool width). The copy goes back to the stored block
// only on OK. Rows and columns are those of the grids, fixed header row and
// column included.
#pragma once

#include <string>
#include <string_view>

#include "quorin/model/cutcond.h"

inline constexpr int kCondGridColumns = 6;
inline constexpr int kCondGridRows = 10;
inline constexpr int kApGridColumns = 3;
inline constexpr int kApGridRows = 257;

std::string CondGridHeader(int column);  // 1..5
std::string CondGridRowLabel(int row);   // 1..9
std::string ApGridHeader(int column);    // 0..2
std::string ApModeName(int apmode);      // "無視", "drill", "endmill"; "" outside

class TPatConvAttrModel {
 public:
  TPCBATTR stored;   // read and written by the main window
  TPCBATTR working;  // what the grids edit
  int selected = 0;  // aperture 0..255

  void Begin() {
    working = stored;
    selected = 0;
  }
  void Commit() { stored = working; }

  // The drilled-hole column has no tool width, Z step or XY and R speeds.
  static bool CondCellSelectable(int column, int row);
  // Display text, also the text an editor starts with; empty for locked cells.
  std::string CondCellText(int column, int row) const;
  // Editing ended with text. Empty text changes nothing. A text that is not a
  // number, or a negative tool width, is refused: false with the message for
  // the operator, the field unchanged. The spindle speed is cut toward zero
  // and saturates.
  bool SetCondCellText(int column, int row, std::string_view text, std::string& error);

  std::string ApCellText(int column, int row) const;
  // Column 2 only; same rules as the conditions (a negative width is refused).
  bool SetApCellText(int column, int row, std::string_view text, std::string& error);
  // The kind list chose index for the selected aperture.
  void SetSelectedMode(int index);
  void SelectApertureRow(int row);
};
