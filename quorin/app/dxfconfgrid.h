// dxfconfgrid - the rules of the conversion-template dialog, without Qt.
//
// A template gives each of the 256 drawing colours a cutting condition. The
// dialog shows them in a 16 × 257 grid (header row, colour column); this unit
// knows what each cell shows, which cells are valid, what typing into a cell
// stores, and which of the dialog's ways out save, convert or keep it open;
// the template files themselves are the model's store (convtemplate.h). The
// form only lays the grid over it and shows the messages it hands out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/model/convtemplate.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/tap.h"

inline constexpr int kDxfConfColumns = 16;  // colour column + 15 value columns
inline constexpr int kDxfConfRows = 257;    // header row + colours 0..255

// The condition a colour gets before a template is read and when reading
// fails. The slot values and the display colour are kept from base.
TCUTCONDITION DxfConfDefault(const TCUTCONDITION& base);
void SetDxfConfDefaults(TCUTCONDITIONS& conditions);

// Header text of a grid column (1..15); "" for column 0 and outside.
std::string DxfConfHeader(int column);
// "def" for colour 0, the number for the others.
std::string DxfConfRowLabel(int colour);
// Cut-type names for cuttype -1..8 in selector order; "" outside.
std::string CutTypeName(int cuttype);
inline constexpr int kCutTypeEntries = 10;

// What column 15 shows for a condition.
std::string PropertySummary(const TCUTCONDITION& c, const TTAPCONFIG& tap, const TTAPCONFIG& male);

// Text shown in a cell (columns 1..15); column 1 is "X" when the colour is not
// converted and empty otherwise (the form draws the colour line).
std::string DxfConfCellText(const TCUTCONDITION& c, int column, const TTAPCONFIG& tap,
                            const TTAPCONFIG& male);
// The text a cell editor starts with (column 14: the cuttype number).
std::string DxfConfEditText(const TCUTCONDITION& c, int column);
// Columns 1, 14 and 15 are not edited as text.
bool DxfConfTextEditable(int column);
bool DxfConfCellValid(const TCUTCONDITION& c, int column);
// Stores a typed text into the column's field: not a number counts as 0; the
// integers are cut toward zero and saturate. A cut type outside the
// selector's range is refused (false, nothing changed).
bool DxfConfSetCellText(TCUTCONDITION& c, int column, std::string_view text);
// "..." is offered for face, slope, tap and male-thread cuts.
bool PropertyButtonEnabled(int cuttype);

// The dialog's state and its ways in and out. The form gives it the hooks for
// what only a window can do.
class TDxfConfModel {
 public:
  struct Hooks {
    std::function<void(const std::string& text)> error;   // error box, OK
    std::function<void(int colour, int column)> select;  // make a cell current
    std::function<void(bool convert)> convert;           // the main window's ConvertWithTemplate
  };

  TDxfConfModel();

  TCUTCONDITIONS working{};  // edited by the grid
  TCUTCONDITIONS stored{};   // as last read or written
  std::string name;          // the template; empty when none is loaded
  int listindex = -1;        // the template's entry in the selector
  bool settingsmode = true;  // false: conversion mode
  bool details = false;      // grid shown at start
  bool converted = false;    // ConvertWithTemplate was called
  std::vector<std::string> templates;  // the selector's entries
  TTAPCONFIG tap{TTAPCONFIG::kTap};
  TTAPCONFIG male{TTAPCONFIG::kMaleThread};
  Hooks hooks;

  // A table that cannot be read counts as empty.
  void LoadTapTables();
  void ListTemplates();
  bool LoadTemplate(const std::string& template_name);
  bool SaveTemplate(const std::string& path);
  bool SaveCurrent();
  bool ValidateAll();
  bool ValidateCell(int row, int column) const;
  // Defaults, then the current template; a failed load clears the name with
  // its message. A fresh install (no template at all, no name) loads nothing
  // and shows nothing.
  void PrepareLoad();
  bool ControlsEnabled() const { return !name.empty(); }
  // The selector chose entry index; false when the change is refused (the
  // form puts the previous entry back).
  bool SelectTemplate(int index);
  // A "新規" name came back from the save dialog, as a path: only a file
  // directly in the Template folder is taken. False when refused or not written.
  bool NewTemplate(const std::string& path);
  // Conversion mode's ways out; true when the window may close.
  bool ConvertClick();
  bool CancelClick();
  bool CloseQuery();
  // Settings mode's "閉じる" and close: the check and the save; a failed
  // save keeps the window open with the edits.
  bool SettingsCloseQuery() { return ValidateAll() && SaveCurrent(); }

 private:
  void Error(const std::string& text);
  bool Finish(bool convert);
};
