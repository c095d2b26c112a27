// promptrules - the rules, as plain functions the forms and the tests call.
#include "quorin/app/promptrules.h"

#include "quorin/machining/postedum.h"
#include "quorin/model/utils.h"

// Centres the shown buttons as one row with gaps of 8; a hidden button keeps -1. With Yes and No
// both 80 wide on a panel of 300, row is 96 + 88 = 184, so Yes starts at 58 + 8 = 66 and No at
// 154, leaving 66 free on the right as well.
std::array<int, 4> YesNoButtonLefts(int flags, const std::array<int, 4>& widths, int panel_width) {
  static constexpr int kBit[4] = {kAskYes, kAskNo, kAskContinue, kAskCancel};
  int row = (flags & kAskYes) ? widths[0] + 16 : 8;
  for (int k = 1; k < 4; ++k)
    if (flags & kBit[k]) row += widths[static_cast<std::size_t>(k)] + 8;
  std::array<int, 4> left{-1, -1, -1, -1};
  int x = (panel_width - row) / 2 + 8;
  for (int k = 0; k < 4; ++k) {
    if (!(flags & kBit[k])) continue;
    left[static_cast<std::size_t>(k)] = x;
    x += widths[static_cast<std::size_t>(k)] + 8;
  }
  return left;
}

// The later test wins: with both Yes and Continue offered, id 1 answers kResultOk. A result of 0
// means no offered button matches the key.
int YesNoHotKeyResult(int id, int flags) {
  int result = 0;
  if (id == 1) {
    if (flags & kAskYes) result = kResultYes;
    if (flags & kAskContinue) result = kResultOk;
  } else if (id == 0) {
    if (flags & kAskNo) result = kResultNo;
    if (flags & kAskCancel) result = kResultCancel;
  }
  return result;
}

void TZStepWalk::Advance(Host& host) {
  if (Step == -1 || Step == 0) {
    ++Step;
    host.ShowStepPrompt(Step);
  } else if (Step == 1) {
    // PressConfirm may call Restart, which has then already put Step back to 0. The changed
    // counter reveals that, and Step is not overwritten with 2.
    const int before = restarts_;
    host.PressConfirm();
    if (restarts_ == before) Step = 2;
  } else {
    host.PressConfirm();
  }
}

void TZStepWalk::Restart(Host& host) {
  ++restarts_;
  Step = -1;
  Advance(host);
}

double BottomPosition(double ref_z, double depth) { return ref_z + depth; }

bool BottomAcceptable(double bottom, double machine_max_z, bool limit_check, double limit_z) {
  // The negated comparison also refuses a NaN bottom. A bottom exactly on either bound is
  // accepted.
  if (!(bottom <= machine_max_z)) return false;
  return !limit_check || bottom <= limit_z;
}

namespace {

// The move Z lies above the work and, with the limit check on, above the
// table; otherwise the notice that says which, and no start. The notices
// can only be cancelled.
bool MoveZAcceptable(const TZValues& v, TZAsker& ask) {
  if (!(v.RefZ > v.MoveZ)) {
    ask.AskMoveZBelowWork();
    return false;
  }
  if (v.LimitCheck && !(v.LimitZ > v.MoveZ)) {
    ask.AskMoveZBelowTable();
    return false;
  }
  return true;
}

}  // namespace

// Z grows downwards here, as the bottom is the reference plus the depth. The operator may override
// the depth limit, but not a move Z at or below the work: RefZ 90 with MoveZ 90 is refused. The
// last question depends on whether the work Z was edited.
bool CutExecConfirm(const TZValues& v, bool bottom_acceptable, TZAsker& ask) {
  if (!bottom_acceptable && !ask.AskZLimit()) return false;
  if (!MoveZAcceptable(v, ask)) return false;
  return v.RefZEdited ? ask.AskCutStart() : ask.AskWorkZNotSet();
}

bool ToolChangeConfirm(const TZValues& v, double greatest_depth, bool pause, TZAsker& ask) {
  const double bottom = BottomPosition(v.RefZ, greatest_depth);
  // Tests the table limit alone, without the machine's maximum Z that BottomAcceptable checks.
  if (v.LimitCheck && v.LimitZ < bottom && !ask.AskZLimit()) return false;
  if (!MoveZAcceptable(v, ask)) return false;
  return (v.RefZEdited || pause) ? ask.AskCutStart() : ask.AskWorkZNotSet();
}

double LimitZFromEdit(std::string_view text, double stored) {
  // An emptied edit means the limit is unchanged, not 0 as PlainNumber would read it.
  if (text.empty()) return stored;
  return StrToFloatChecked(text);
}

bool PosConfAsksLowSpeed(std::string_view rpm_text) {
  return TruncToInt32(StrToFloatChecked(rpm_text)) < kLowSpindleRpm;
}

// Codes 5 and 6 set Ends, and the other codes leave it at its default. An unknown code yields the
// default view with no text set here.
TZSearchView ZSearchViewOf(std::uintptr_t code, std::intptr_t z_um) {
  TZSearchView v;
  const std::string z = FormatMm(PostedUmToMm(z_um));
  switch (code) {
    case 0: v.Text = "ドライバを開始できません"; break;
    case 1: v.Text = "移動エラー"; break;
    case 2:
      v.Text = "センサ上へ移動してください";
      v.CancelVisible = false;
      v.Pendant = true;
      break;
    case 3: v.Text = "接触座標を調査中です"; break;
    case 4: v.Text = "復帰中です(検出座標 = " + z + "mm)"; break;
    case 5:
      v.Text = "完了しました(検出座標 = " + z + "mm)";
      v.CancelVisible = false;
      v.OkVisible = true;
      v.Ends = TZSearchView::EndOk;
      break;
    case 6: v.Ends = TZSearchView::EndCancel; break;
    default: break;
  }
  return v;
}
