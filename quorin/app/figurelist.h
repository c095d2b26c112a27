// figurelist - what the figure list and the property grid show and what an
// edit in the grid does, as plain code over the job.
//
// The list has one row per cutting-order position and computes its cells on
// demand, so a job of many thousand items is listed as fast as a small one:
// the window asks only for the rows it shows. Every check the operator sees
// in the list's error column, the grid's third column and the warnings before
// a cut comes from ItemCheck, so the three always agree.
//
// Grid edits read the operator's text as StrToFloatChecked does, but text
// it would only take as 0 because it is no number ("3,0", "1.2.3") is
// refused with the dialogs' message and changes nothing: a mistyped tool
// width would otherwise rebuild every selected outline for a 0.01 mm tool.
// What is stored is what the model can hold: the tool width never goes below
// 0.01 mm, and values cut to integers saturate instead of wrapping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TCUTORDER;
class TPOLYITEM;
class TPOLYITEMS;

// Everything besides the job that the checks and the cell texts read.
struct TFigureListContext {
  const TPOLYITEMS* job = nullptr;
  const TCUTORDER* order = nullptr;
  const std::array<std::string, 12>* cuttypenames = nullptr;
  std::array<double, 8> range{0, 100, 0, 100, 0, 0, 0, 0};  // machining range (mm)
  double offsetx = 0, offsety = 0;  // drawing offset (mm)
  bool mirror = false;              // the cut is mirrored in X (the range flips)
  bool limitz = false;              // the limit-Z switch
  double zeroz = 0;                 // reference Z
  double tablez = 0;                // the limit Z
  std::int32_t motorrpm = 0;        // the spindle speed used when an item gives none

  int Count() const;               // cutting-order positions
  // Job item of a position, null when the position or its index is outside.
  TPOLYITEM* ItemAt(int position) const;
  int IndexAt(int position) const;  // -1 when outside
};

inline constexpr int kFigureListColumns = 10;
inline constexpr int kFigurePropRows = 14;
// Grid rows the operator edits.
inline constexpr int kFigurePropFirstEdit = 2;
inline constexpr int kFigurePropLastEdit = 13;

// The check of one grid row: true when there is a finding. `text` is the
// row's check text (empty when there is nothing to say).
bool ItemCheck(const TFigureListContext& ctx, const TPOLYITEM& item, int row, std::string& text);
// True when some row from 0 to 12 has a finding.
bool ValidateItem(const TFigureListContext& ctx, const TPOLYITEM& item);
// An item the cutter must not start with: incomplete paths or a finding.
bool IsItemInvalid(const TFigureListContext& ctx, const TPOLYITEM& item);
// The first cutting-order position whose item is cut (type other than 0,
// active) and lies outside the work area (workarea); -1 when none.
int FindItemOutsideRange(const TFigureListContext& ctx);
// The first such position whose item is invalid; -1 when none.
int FindInvalidItem(const TFigureListContext& ctx);

// Heading of list column c.
const char* FigureListHeading(int column);
// Text of a list cell of a cutting-order position.
std::string FigureListCell(const TFigureListContext& ctx, int position, int column);

// A grid value cell (rows 1 to 13) as shown for one item.
std::string FigurePropValue(const TPOLYITEM& item, int row);
// The value cell for the selected items: their common text, else empty.
std::string FigurePropCommonValue(const TFigureListContext& ctx, int row);
// Cell (1, 0) with a multi-selection: the selected positions + 1, at most
// five of them, "..." when more follow.
std::string SelectedPositionsText(const TFigureListContext& ctx);
// The check texts of rows 0 to 13 (the grid's third column).
std::array<std::string, kFigurePropRows> ItemCheckTexts(const TFigureListContext& ctx,
                                                        const TPOLYITEM& item);

// The list columns whose in-place box shows over the current row of `item`
// (of columns 2, 3, 4, 7 and 8; the others never have one).
std::array<bool, kFigureListColumns> InPlaceBoxesShown(const TPOLYITEM& item);

// A grid value as typed: StrToFloatChecked's number (empty text, "-" and
// "." are 0), or false for text that is no number.
bool FigurePropNumber(const std::string& text, double& value);

// What a grid edit changed.
struct TPropEditResult {
  std::string refused;          // the message for text that is no number; nothing changed
  bool changed = false;         // some item was written
  bool repaint = false;         // a path was rebuilt (rows 2, 3 and 12)
  bool restartpattern = false;  // the pattern item's tool width changed
  std::int32_t patternwidth_um = 0;
};

// Writes the text of grid row `row` (2 to 13) into the selected items (with
// multiselection) or into the item of `currentrow`; rows 2, 3 and 12 rebuild
// the changed items' paths and then each enclosing area cut once, innermost
// first. Neither selection nor a current row: nothing changes.
TPropEditResult SetFigurePropValue(const TFigureListContext& ctx, TPOLYITEMS& job, bool multiselection,
                                   int currentrow, int row, const std::string& text);
