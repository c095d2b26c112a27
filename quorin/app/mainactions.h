// mainactions - which commands of the main window may run now, and the
// window's caption: one pure function of a snapshot of the window's state.
//
// The main window takes a snapshot of its flags and owned objects, asks
// ComputeActionStates, and copies the answer onto its actions. The rules
// also keep the drawing, the job and the cutting order out of reach while a
// worker owns them: a running reader, converter, machining thread or pattern
// stage makes the job not editable, on top of the job lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TPOLYITEM;
class TPOLYITEMS;
class TCUTORDER;

// The application title; the caption begins with the document name when one is known.
inline constexpr char kApplicationTitle[] = "Kelvane";

// Every action of the main window, in menu order.
enum TMainAction : int {
  Action_Load, Action_Save, Action_SaveAs, Action_Open, Action_ProgExit,
  Action_SelectAll, Action_CutDisable, Action_CutEnable, Action_PauseEnable, Action_PauseDisable,
  Action_InvertInOut, Action_FinishOff, Action_FinishOn, Action_FigureProp,
  Action_CutType_None, Action_CutType_Center, Action_CutType_Inner, Action_CutType_Outer,
  Action_CutType_PlaneH, Action_CutType_PlaneV, Action_CutType_Slope, Action_CutType_Tap,
  Action_CutType_TapO, Action_CutType_Slice,
  Action_DxfOffset, Action_AdjustOrg, Action_AdjustAngle, Action_AdjustAngleClear,
  Action_Conv, Action_UseToolList, Action_Cut, Action_ResetHW, Action_AlarmClear, Action_Remote,
  Action_DxfConf, Action_PosConf, Action_TapEdit, Action_TapOEdit, Action_ConfPCB, Action_Report,
  Action_Version,
  Action_CutCancel, Action_CutWait, Action_Preview,
  Action_CutListTop, Action_CutListUp, Action_CutListDown, Action_CutListLast, Action_OrdRebuild,
  kMainActionCount
};

// The object name of an action ("Action_Load").
const char* MainActionName(TMainAction action);

inline constexpr int kCutTypeActionCount = 10;  // cut types 0..9 have an action

// What the rules read: the main window's flags and the state of what it owns.
struct TMainStateSnapshot {
  bool Ready = false;
  bool Busy = false;
  bool JobLocked = true;
  bool JobConverted = false;
  bool DocumentChanged = false;
  bool HasPatternSource = false;
  int PatternStage = 0;        // 0 idle, 1 library conversion, 2 merging, 3 done
  int CurrentRow = -1;         // cut-order position of the current figure
  bool MultiSelection = false;
  int CutOrderCount = 0;       // entries of the cutting order
  int DrawingCount = 0;        // items of the drawing
  bool ReaderRunning = false;  // a reader exists
  bool ConverterRunning = false;
  bool MachiningThread = false;  // a machining thread exists
  bool CutWaitPending = false;   // the pause key was pressed and the thread has not answered
  bool CutCancelPending = false;  // the cancel key was pressed and the thread has not answered
  bool OriginCorrected = false;  // an origin correction has been made
  int FigureListRow = 0;         // cursor row of the figure list (1 = first entry)
  bool FigurePropAllowed = true;  // as the figure-list selection set it
  std::array<bool, kCutTypeActionCount> CutTypeAllowed{};  // CutTypeAllowedForSelection(n)
  std::string DocumentName;      // full path, empty: none
};

struct TMainActionStates {
  std::array<bool, kMainActionCount> enabled{};
  std::string caption;
  bool figureprop = false;   // the property grid
  bool inplaceboxes = false;  // the in-place boxes of the figure list
  bool operator[](TMainAction a) const { return enabled[static_cast<std::size_t>(a)]; }
};

// A job exists: converted, with at least one cutting-order entry.
bool HasJob(const TMainStateSnapshot& s);

TMainActionStates ComputeActionStates(const TMainStateSnapshot& s);

// The property command's text for the current figure's cut type; -1 (or a
// type without a dialog of its own) gives the plain one.
const char* FigurePropCaption(int type);
// Whether the property command edits cut type `type` (-1: none or mixed):
// as the current row's item, or (current false) as a selection of that one
// type, which a slope's dialog cannot edit.
bool FigurePropAllowed(int type, bool current);

// Whether job item `item` may take cut type t (0..11).
bool CutTypeAllowed(const TPOLYITEM& item, int t);

// Cut type t for the selection: with multi-selection every selected item must
// allow it (true when none is selected); otherwise the current row's item,
// false when the row is outside the cutting order or names no item.
bool CutTypeAllowedForSelection(const TPOLYITEMS& job, const TCUTORDER& order, bool multiselection,
                                int currentrow, int t);
