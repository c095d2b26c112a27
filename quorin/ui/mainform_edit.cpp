// mainform_edit - figure and cutting-order editing commands. The rules are in
// jobedit; each handler applies one and shows the result.

#include "quorin/app/jobedit.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/figurepanel.h"
#include "quorin/ui/mainform.h"

namespace {

// The figure-list cursor's position, or the current row when the list has none.
int CursorPosition(const TForm_Main& f) {
  // CurrentRow comes first; the panel's cursor row is asked only while CurrentRow is negative,
  // which is how SelectFigure leaves it for an empty or a multiple selection. The order commands
  // so still get a position to work from when several figures are selected.
  return f.Session().State.CurrentRow >= 0 ? f.Session().State.CurrentRow : f.Panel()->CursorRow();
}

}  // namespace

void TForm_Main::SetCutType(int t) {
  TMainStateSnapshot& st = session_.State;
  if (!HasJob()) return;
  // The leading :: picks the free function; the plain name would find this method again. Its
  // result alone decides whether the document counts as changed, while the refresh below runs
  // either way.
  if (::SetCutType(session_.Job(), session_.Order(), st.MultiSelection, st.CurrentRow, t))
    st.DocumentChanged = true;
  RefreshFigureList();
  if (!st.MultiSelection && st.CurrentRow >= 0) ShowFigureRow(st.CurrentRow, false);
  UpdateActionStates();
  RepaintView();
}

void TForm_Main::SetCutEnabled(bool flag) { SetSelectionFlag(::SetCutEnabled, flag); }
void TForm_Main::SetPauseBefore(bool flag) { SetSelectionFlag(::SetPauseBefore, flag); }

// Takes the free functions named with :: above as its edit, which receives the whole selection
// state and settles itself which figures get the flag. A locked job is left alone before anything
// is touched.
void TForm_Main::SetSelectionFlag(TSelectionFlagEdit edit, bool flag) {
  TMainStateSnapshot& st = session_.State;
  if (st.JobLocked || !HasJob()) return;
  if (edit(session_.Job(), session_.Order(), st.MultiSelection, st.CurrentRow, flag)) st.DocumentChanged = true;
  ShowEditedRow();
}

void TForm_Main::Action_CutTypeExecute(int type) { SetCutType(type); }
void TForm_Main::Action_CutEnableExecute() { SetCutEnabled(true); }
void TForm_Main::Action_CutDisableExecute() { SetCutEnabled(false); }
void TForm_Main::Action_PauseEnableExecute() { SetPauseBefore(true); }
void TForm_Main::Action_PauseDisableExecute() { SetPauseBefore(false); }

void TForm_Main::Action_SelectAllExecute() {
  if (!HasJob()) return;
  SelectAllItems(session_.Job());
  Panel()->SelectAllRows();
  SelectionChanged();
}

void TForm_Main::Action_FinishOnExecute() {
  // The lambda fixes the last argument, so that RebuildItemTree fits the job-and-index form
  // EditCurrentTree calls; FlipItemSideTree fits it as it stands.
  EditCurrentTree([](TPOLYITEMS& job, int i) { RebuildItemTree(job, i, true); });
}
void TForm_Main::Action_FinishOffExecute() {
  EditCurrentTree([](TPOLYITEMS& job, int i) { RebuildItemTree(job, i, false); });
}
void TForm_Main::Action_InvertInOutExecute() { EditCurrentTree(FlipItemSideTree); }

void TForm_Main::EditCurrentTree(const std::function<void(TPOLYITEMS&, int)>& edit) {
  // CurrentRow is a place in the cutting order, while the edit needs the figure's index in the
  // job. A negative index ends the command before the document is marked changed.
  const int i = FigureListContext().IndexAt(session_.State.CurrentRow);
  if (i < 0) return;
  edit(session_.Job(), i);  // the current figure with its children
  session_.State.DocumentChanged = true;
  ShowEditedRow();
}

// The list is refilled first, so that the row's values and boxes are then shown over up-to-date
// rows. Passing false leaves the painting to the one RepaintView at the end.
void TForm_Main::ShowEditedRow() {
  RefreshFigureList();
  ShowFigureRow(session_.State.CurrentRow, false);
  UpdateActionStates();
  RepaintView();
}

// ---- cutting order ----------------------------------------------------------------------------

namespace {

enum class Move { Top, Up, Down, Last };

}  // namespace

static void MoveInOrder(TForm_Main& f, Move m) {
  TCUTORDER& order = f.CutOrder();
  if (f.HasJob()) {
    const int p = CursorPosition(f);
    const bool multi = f.Session().State.MultiSelection;
    // Stays at p unless a move returns another position. Up and Down work on p alone; Top and Last
    // also get the multi flag and the job, so they can move a whole selection.
    int now = p;
    switch (m) {
      case Move::Up: now = CutListUp(order, p); break;
      case Move::Down: now = CutListDown(order, p); break;
      case Move::Top: now = CutListTop(order, f.Job(), multi, p); break;
      case Move::Last: now = CutListLast(order, f.Job(), multi, p); break;
    }
    f.RefreshFigureList();
    // Follows the moved figure: if Up returns 2 for p = 3, row 2 becomes current. If it returns 3
    // again, nothing is reselected. After a multiple move SelectFigure runs even for an unchanged
    // position, which ends the multiple selection and leaves one current row. The list must be
    // refilled before this.
    if (now >= 0 && (now != p || multi)) f.SelectFigure(now);
  }
  f.Session().State.DocumentChanged = true;  // also when nothing moved
  f.UpdateActionStates();
  f.RepaintView();
}

void TForm_Main::Action_CutListTopExecute() { MoveInOrder(*this, Move::Top); }
void TForm_Main::Action_CutListUpExecute() { MoveInOrder(*this, Move::Up); }
void TForm_Main::Action_CutListDownExecute() { MoveInOrder(*this, Move::Down); }
void TForm_Main::Action_CutListLastExecute() { MoveInOrder(*this, Move::Last); }

// ---- figure properties --------------------------------------------------------------------------

void TForm_Main::Action_FigurePropExecute() {
  if (!HasJob()) return;
  const int current = FigureListContext().IndexAt(session_.State.CurrentRow);
  // With several figures selected there is no current row, so current is negative and the targets
  // come from the selection.
  const std::vector<int> targets = FigurePropTargets(session_.Job(), current);
  if (targets.empty()) return;
  // The first target stands for all of them: its type chooses the dialog and its values fill it.
  TPOLYITEM& item = *session_.Job().GetItem(targets.front());
  // Each target takes the dialog's values and its tool path is built again.
  auto apply = [this, &targets](const std::function<void(TPOLYITEM&)>& set) {
    for (int i : targets) {
      TPOLYITEM& it = *session_.Job().GetItem(i);
      set(it);
      // Runs after set, so a keepdirection just changed by the slot dialog is the one used. Type
      // and finishing are the item's own and stay as they were.
      BuildItemToolPath(session_.Job(), i, it.type, it.keepdirection, it.condition.finishing);
    }
  };
  bool ok = false;
  switch (item.type) {
    case kCutSlope:
      // A slope needs a figure that was closed and is the current one, never a mere selection. The
      // dialog gets the item itself, so this case does not go through apply.
      if (!item.wasclosed || current < 0) return;
      ok = Dialogs().SlopeProp(item);
      break;
    case kCutFaceHorizontal:
    case kCutFaceVertical: {
      // The dialog edits a copy; cancelling leaves every target as it was.
      bool ignoreinner = item.condition.ignoreinner;
      ok = Dialogs().PlaneProp(ignoreinner);
      if (ok) apply([&](TPOLYITEM& it) { it.condition.ignoreinner = ignoreinner; });
      break;
    }
    case kCutTap:
    case kCutMaleThread: {
      TTapEntry entry = item.condition.GetTapEntry();
      ok = Dialogs().TapProp(item.type == kCutTap ? 0 : 1, entry);
      if (ok) apply([&](TPOLYITEM& it) { it.condition.SetTapEntry(entry); });
      break;
    }
    case kCutSlot: {
      TCUTCONDITION c = item.condition;
      bool keepdirection = item.keepdirection;
      ok = Dialogs().SlotProp(c, keepdirection);
      if (ok)
        apply([&](TPOLYITEM& it) {
          // Only these fields are copied, not all of c, so each target keeps the rest of its own
          // condition, such as its display colour and finishing.
          it.condition.slotstep = c.slotstep;
          it.condition.slotwidth = c.slotwidth;
          it.condition.slotextra = c.slotextra;
          it.condition.toolwidth = c.toolwidth;
          it.condition.depth = c.depth;
          it.keepdirection = keepdirection;
        });
      break;
    }
    default:
      return;
  }
  if (ok) {
    session_.State.DocumentChanged = true;
    RefreshFigureList();
    if (current >= 0) ShowFigureRow(session_.State.CurrentRow, false);
  }
  RepaintView();
  UpdateActionStates();
}
