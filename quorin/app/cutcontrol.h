// cutcontrol - the rules of cutting from the main window, without Qt: the
// texts of the machining thread's end codes and states, the time and
// position labels, the checks before a start, the start sequence over an
// interface the window fills with its dialogs, and which hot key stands for
// which command.
//
// The window's handlers stay thin so the whole start sequence and every text
// can be tested without a display or a machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quorin/app/mainactions.h"

class TPOLYITEM;
class TPOLYITEMS;
class TCUTORDER;
class TROTATE;

// ---- end codes -------------------------------------------------------------

struct TGcodeEndText {
  std::string text;   // the main window's ("完了", "切削エラー(コード:99)")
  std::string panel;  // the machine panel's, empty for 0
};
// Texts of an END code that ends the cut (not 12 or 13). cancelled: the
// operator cancelled the run and did not restart it; the thread still ends
// such a run with 0, but the job was not finished.
TGcodeEndText GcodeEndText(std::int32_t code, bool cancelled = false);

// ---- states ----------------------------------------------------------------

struct TGcodeStateText {
  bool known = false;       // false: an lParam the thread never sends; nothing changes
  std::string panel;        // status panel 0
  std::string step;         // the step text errors are reported against
  bool aborting = false;    // the running text becomes "中断中" after this panel text
  bool askrestart = false;  // ask whether to go on after a cancel (no texts)
};
// position: the cut-order position or -1; state: lParam of the message.
TGcodeStateText GcodeStateText(const std::string& running, std::intptr_t position,
                               std::intptr_t state);

// ---- time and position -----------------------------------------------------

struct TGcodeTimeTexts {
  std::string total, remain, progress;
};
// total: the estimate (s); elapsed: seconds the thread reported. Remaining
// time never goes below 0, the percentage never above 100, and without an
// estimate there is no percentage ("---").
TGcodeTimeTexts GcodeTimeTexts(double total, std::int64_t elapsed);

// "0.000", never "-0.000"; "---" for a position that is not known (not finite).
std::string FormatPos(double v);

// The widest texts the position and time labels are sized for: a position
// within ten metres either way, a job of up to 9999 hours.
inline constexpr const char* kWidestPosText = "-8888.888";
inline constexpr const char* kWidestTimeText = "8888時間58分58秒";
inline constexpr const char* kWidestProgressText = "100.0";

// The drawing point under the tool: the machine position (mm) taken back
// through the machining thread's own frame (drawing offset, mirror) and the
// work rotation. Z is relative to the work surface.
struct TRelPos {
  double x = 0, y = 0, z = 0;
};
TRelPos RelativePosition(double x, double y, double z, double offsetx, double offsety,
                         bool mirror, double refz, const TROTATE* rotation);

// ---- checks before a start -------------------------------------------------

// The first cut-order position whose item cuts (type not 0), is active and
// whose path leaves the machining range (X min, X max, Y min, Y max, ...) as
// the machining thread will place it (drawing offset, mirror); -1 none.
int FindItemOutsideRange(const TPOLYITEMS& job, const TCUTORDER& order,
                         const std::array<double, 8>& range, double offsetx, double offsety,
                         bool mirror);
// The first such position whose item is incomplete or that invalid accepts;
// -1 none. invalid may be empty.
int FindInvalidItem(const TPOLYITEMS& job, const TCUTORDER& order,
                    const std::function<bool(const TPOLYITEM&)>& invalid);
// Some cut-order entry is active and cuts.
bool AnyActiveEntry(const TPOLYITEMS& job, const TCUTORDER& order);

// ---- the start sequence ----------------------------------------------------

// What the start sequence asks of the window.
class TCutStartHost {
 public:
  virtual ~TCutStartHost() = default;
  virtual bool CutRunning() = 0;
  virtual bool AnyActiveEntry() = 0;
  virtual int FindItemOutsideRange() = 0;
  virtual int FindInvalidItem() = 0;
  virtual void SelectFigure(int position) = 0;
  // The warning box with continue and cancel; true: continue.
  virtual bool AskContinue(const std::string& title, const std::string& text,
                           const std::string& panel) = 0;
  // The error box with cancel only.
  virtual void ShowError(const std::string& title, const std::string& text,
                         const std::string& panel) = 0;
  virtual bool EstimateCutTime(double& total, double& depth) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // Fills and runs the cut-start dialog, takes its values back whatever the
  // answer; true: start.
  virtual bool RunCutExec(double total, double depth) = 0;
  // The dialog was cancelled: clear the status and the machine panel.
  virtual void StartCancelled() = 0;
  // Creates and starts the machining thread for the run.
  virtual void BeginCut(double total) = 0;
};

enum class TCutStartResult {
  Ignored,         // a cut runs, or nothing would be cut
  Declined,        // the operator stopped at a warning
  EstimateFailed,
  Cancelled,       // the cut-start dialog was cancelled
  Started,
};

TCutStartResult RunCutStart(TCutStartHost& host);

// ---- commands --------------------------------------------------------------

// Commands of CutCommand, which are also the hot-key ids.
inline constexpr int kCutCommandCancel = 0;  // Ctrl+F24
inline constexpr int kCutCommandStart = 1;   // Ctrl+F23
inline constexpr int kCutCommandPause = 2;   // Ctrl+F22
inline constexpr std::uint32_t kCutHotKeyMask = 7;

// The action a cut command stands for; kMainActionCount for other values.
TMainAction CutCommandAction(int command);
// A hot key runs its command only when the action it stands for is enabled.
bool CutHotKeyAllowed(const TMainActionStates& states, int command);

// ---- used tools ------------------------------------------------------------

// One line per run of equal tool labels in cutting order, over the active
// items that cut (neither type 0 nor 10): the label, " : ", the count,
// "図形 - 最大深さ ", the deepest cut depth "0.000" and "mm".
std::vector<std::string> UseToolLines(const TCUTORDER& order, const TPOLYITEMS& job);
