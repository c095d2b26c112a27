/*
 * Decides which commands are available, from a snapshot of the program's state alone, so the same
 * snapshot gives the same answer. The cut-type rules look at the items themselves; the session
 * runs them while it builds the snapshot and stores the answers in CutTypeAllowed, which
 * ComputeActionStates then reads without touching the job. The last two functions cover the
 * figure-property command: for which cut types it is offered and how it is captioned.
 */
#include "quorin/app/mainactions.h"

#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"

namespace {

// Indexed by the value of TMainAction, so the order here must follow the enum. An added action
// needs its name at the same place; a missing entry at the end would leave a null pointer.
constexpr const char* kNames[kMainActionCount] = {
    "Action_Load", "Action_Save", "Action_SaveAs", "Action_Open", "Action_ProgExit",
    "Action_SelectAll", "Action_CutDisable", "Action_CutEnable", "Action_PauseEnable",
    "Action_PauseDisable", "Action_InvertInOut", "Action_FinishOff", "Action_FinishOn",
    "Action_FigureProp", "Action_CutType_None", "Action_CutType_Center", "Action_CutType_Inner",
    "Action_CutType_Outer", "Action_CutType_PlaneH", "Action_CutType_PlaneV",
    "Action_CutType_Slope", "Action_CutType_Tap", "Action_CutType_TapO", "Action_CutType_Slice",
    "Action_DxfOffset", "Action_AdjustOrg", "Action_AdjustAngle", "Action_AdjustAngleClear",
    "Action_Conv", "Action_UseToolList", "Action_Cut", "Action_ResetHW", "Action_AlarmClear",
    "Action_Remote", "Action_DxfConf", "Action_PosConf", "Action_TapEdit", "Action_TapOEdit",
    "Action_ConfPCB", "Action_Report", "Action_Version", "Action_CutCancel", "Action_CutWait",
    "Action_Preview", "Action_CutListTop", "Action_CutListUp", "Action_CutListDown",
    "Action_CutListLast", "Action_OrdRebuild"};

}  // namespace

// A value outside the enum gives an empty string, not a null pointer.
const char* MainActionName(TMainAction action) {
  const int i = static_cast<int>(action);
  return i >= 0 && i < kMainActionCount ? kNames[i] : "";
}

bool HasJob(const TMainStateSnapshot& s) { return s.JobConverted && s.CutOrderCount > 0; }

TMainActionStates ComputeActionStates(const TMainStateSnapshot& s) {
  TMainActionStates r;
  r.caption = s.DocumentName.empty() ? std::string(kApplicationTitle)
                                     : s.DocumentName + " - " + kApplicationTitle;

  // These conditions build on each other: single needs a current row, some accepts a
  // multi-selection instead, and the edit forms also require that the job is unlocked and no
  // worker owns it. In pattern stage 1, for example, a selected row still gives single, but
  // singleedit is false.
  const bool hasjob = HasJob(s);
  const bool idle = s.Ready && !s.Busy;
  // While a worker owns the drawing or the job nothing may change them, even
  // where the job lock alone would allow it (an import or a conversion does
  // not set the lock).
  const bool workerowns = s.ReaderRunning || s.ConverterRunning || s.MachiningThread ||
                          s.PatternStage == 1 || s.PatternStage == 2;
  const bool editable = !s.JobLocked && !workerowns;
  const bool single = idle && s.CurrentRow >= 0 && hasjob;
  const bool some = idle && (single || s.MultiSelection) && hasjob;
  const bool singleedit = single && editable;
  const bool someedit = some && editable;

  auto set = [&r](TMainAction a, bool on) { r.enabled[static_cast<std::size_t>(a)] = on; };

  // A pause or cancel stays off until the thread answered it, whatever
  // updates the states meanwhile.
  set(Action_CutCancel, s.MachiningThread && !s.CutCancelPending);
  set(Action_CutWait, s.MachiningThread && !idle && !s.CutWaitPending && !s.CutCancelPending);
  // These need no job, only a program that is ready and not busy.
  for (TMainAction a : {Action_Open, Action_Load, Action_ProgExit, Action_Remote, Action_ResetHW,
                        Action_AlarmClear, Action_DxfConf, Action_PosConf, Action_Report,
                        Action_TapEdit, Action_TapOEdit, Action_ConfPCB})
    set(a, idle);
  set(Action_Save, idle && s.DocumentChanged && hasjob);
  set(Action_SaveAs, idle && s.DocumentChanged && hasjob);
  // A cut or the tool list reads the job: not while a worker writes it.
  for (TMainAction a : {Action_Cut, Action_UseToolList}) set(a, idle && hasjob && !workerowns);
  set(Action_Preview, idle && hasjob);
  // The pattern stage appends to the job and the order when it ends: no cut
  // may walk them before.
  if (s.PatternStage == 1 || s.PatternStage == 2) set(Action_Cut, false);
  set(Action_Conv, idle && (s.DrawingCount > 0 || s.HasPatternSource));
  set(Action_SelectAll, hasjob && !workerowns);
  for (TMainAction a : {Action_CutDisable, Action_CutEnable, Action_PauseEnable, Action_PauseDisable})
    set(a, someedit);
  for (TMainAction a : {Action_InvertInOut, Action_FinishOn, Action_FinishOff, Action_AdjustOrg})
    set(a, singleedit);
  set(Action_AdjustAngle, singleedit && s.OriginCorrected);
  set(Action_DxfOffset, editable);
  set(Action_AdjustAngleClear, editable);
  // The cut-type actions must be consecutive in the enum, in the order of the type numbers: t = 7
  // reaches Action_CutType_Tap by adding 7 to Action_CutType_None.
  for (int t = 0; t < kCutTypeActionCount; ++t)
    set(static_cast<TMainAction>(Action_CutType_None + t),
        editable && s.CutTypeAllowed[static_cast<std::size_t>(t)]);
  set(Action_FigureProp, some && s.FigurePropAllowed);
  // The list row counts from 1 and 0 means none, so moving up needs row 2 or later. With 5
  // entries, up works on rows 2 to 5 and down on rows 1 to 4.
  const bool up = !s.MultiSelection && s.FigureListRow >= 2 && editable;
  const bool down = !s.MultiSelection && s.FigureListRow >= 1 &&
                    s.FigureListRow <= s.CutOrderCount - 1 && editable;
  set(Action_CutListUp, up);
  set(Action_CutListDown, down);
  // A multi-selection moves as a block, but only where editing is allowed.
  set(Action_CutListTop, (s.MultiSelection && editable) || up);
  set(Action_CutListLast, (s.MultiSelection && editable) || down);
  set(Action_OrdRebuild, editable);
  set(Action_Version, true);

  // Stricter than Action_FigureProp, which does not ask for editable: with the job locked the
  // command can stay on while this flag is off.
  r.figureprop = someedit;
  r.inplaceboxes = editable;
  return r;
}

// Types 10 and 11 are fixed: such an item keeps its type, and no other item can take one of them,
// as the switch refuses both.
bool CutTypeAllowed(const TPOLYITEM& item, int t) {
  if (item.type == 10) return t == 10;
  if (item.type == 11) return t == 11;
  switch (t) {
    case 0: case 1: case 9: return true;
    case 2: case 3: case 4: case 5: return item.closed;
    // Looks at the state at conversion, not the present one: a contour that was closed then and is
    // open now may take type 6, but not 2 to 5.
    case 6: return item.wasclosed;
    // Being closed is not enough here: the working contour must consist of exactly one entry, so a
    // closed outline of four is refused.
    case 7: case 8: return item.closed && item.working.Count() == 1;
    default: return false;
  }
}

bool CutTypeAllowedForSelection(const TPOLYITEMS& job, const TCUTORDER& order, bool multiselection,
                                int currentrow, int t) {
  // One unsuitable item rules the type out for the whole selection. With nothing selected the loop
  // finds no objection and the answer is true.
  if (multiselection) {
    for (const TPOLYITEM* item : job)
      if (item->selected && !CutTypeAllowed(*item, t)) return false;
    return true;
  }
  // The row is a position in the cutting order, not an item index, so both are range-checked: row
  // 2 may lead to item 7. No current row (-1) allows nothing.
  if (currentrow < 0 || currentrow >= order.Count()) return false;
  const int index = order.GetItem(currentrow);
  if (index < 0 || index >= job.Count()) return false;
  return CutTypeAllowed(*job.GetItem(index), t);
}

// The types form one range, from the horizontal face to the slot. A slope lies inside it but is
// accepted only with `current` set.
bool FigurePropAllowed(int type, bool current) {
  return type >= kCutFaceHorizontal && type <= kCutSlot && (current || type != kCutSlope);
}

// Both face types share a caption, and a type without its own gets the general one, so the result
// is never null.
const char* FigurePropCaption(int type) {
  switch (type) {
    case kCutSlope: return "斜面のプロパティー(&P)";
    case kCutFaceHorizontal:
    case kCutFaceVertical: return "面切削のプロパティー(&P)";
    case kCutTap: return "タップのプロパティー(&P)";
    case kCutMaleThread: return "外ネジのプロパティー(&P)";
    case kCutSlot: return "すり割のプロパティー(&P)";
    default: return "プロパティー(&P)";
  }
}
