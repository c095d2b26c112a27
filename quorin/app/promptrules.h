// promptrules - the rules of the machine-side prompts, the Z origin search
// and the cutting settings, without their windows.
//
// The forms in quorin/ui only show what these decide: which question
// buttons a row holds and where, which button a pendant key presses, how the
// Z dialogs walk the operator through their values, whether the bottom of
// the cut is safe, which questions "start" asks in which order, what is
// copied back, and what each worker message shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- question box ----------------------------------------------------------

// Button flags of a question, and the modal results of its buttons.
enum : int { kAskYes = 1, kAskNo = 2, kAskContinue = 4, kAskCancel = 8 };
enum : int { kResultOk = 1, kResultCancel = 2, kResultYes = 6, kResultNo = 7 };

// Left edge of each button (yes, no, continue, cancel) in a panel of
// panel_width: shown buttons left to right 8 pixels apart, the row centred;
// -1 for a hidden button.
std::array<int, 4> YesNoButtonLefts(int flags, const std::array<int, 4>& widths, int panel_width);

// The modal result a hot key gives a question: id 1 presses yes then
// continue, id 0 no then cancel, each when shown (the second press decides);
// 0 when it presses nothing.
int YesNoHotKeyResult(int id, int flags);

// ---- the Z dialogs ---------------------------------------------------------

// The step walk of the cut-start and tool-change dialogs: step 0 sets the
// reference Z, step 1 the limit Z, then the confirmation.
class TZStepWalk {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void ShowStepPrompt(int step) = 0;  // the pendant's prompt of step 0 or 1
    virtual void PressConfirm() = 0;            // the dialog's confirm button
  };

  int Step = -1;
  void Advance(Host& host);
  void Restart(Host& host);

 private:
  int restarts_ = 0;
};

// Reference Z plus the greatest depth is where the tool goes lowest (Z grows
// downward); it must stay within the machine and, with the limit check on,
// above the limit (table) Z.
double BottomPosition(double ref_z, double depth);
bool BottomAcceptable(double bottom, double machine_max_z, bool limit_check, double limit_z);

// The fixed questions of the prompts; true only when the operator chose to
// continue.
class TZAsker {
 public:
  virtual ~TZAsker() = default;
  virtual bool AskZLimit() = 0;
  virtual bool AskMoveZBelowWork() = 0;
  virtual bool AskMoveZBelowTable() = 0;
  virtual bool AskWorkZNotSet() = 0;
  virtual bool AskCutContinue() = 0;
  virtual bool AskCutStart() = 0;
};

struct TZValues {
  double RefZ = 0, MoveZ = 0, LimitZ = 0;
  bool LimitCheck = false;
  bool RefZEdited = false;
};

// "切削開始" of the cut-start dialog: true when the dialog may close with 1.
bool CutExecConfirm(const TZValues& v, bool bottom_acceptable, TZAsker& ask);
// "Ok" of the tool-change dialog.
bool ToolChangeConfirm(const TZValues& v, double greatest_depth, bool pause, TZAsker& ask);

// The limit Z read back from its edit: an empty edit (the limit check was
// off) leaves the stored value as it was.
double LimitZFromEdit(std::string_view text, double stored);

// ---- cutting settings ------------------------------------------------------

inline constexpr std::int32_t kLowSpindleRpm = 2000;
// True when "OK" must first ask whether to go on with a low speed.
bool PosConfAsksLowSpeed(std::string_view rpm_text);

// ---- Z origin search -------------------------------------------------------

// What the search window shows for a message of its thread.
struct TZSearchView {
  std::string Text;        // Label_Info; empty: unchanged
  bool CancelVisible = true;
  bool OkVisible = false;  // "閉じる"
  enum End { Stay, EndOk, EndCancel } Ends = Stay;
  bool Pendant = false;    // run the pendant step
};
TZSearchView ZSearchViewOf(std::uintptr_t code, std::intptr_t z_um);
