// mainform_list - the window's side of the figure panel: which figure is
// current or selected, and what a choice in the list, an in-place box or a
// value typed in the property grid does to the job.
#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <optional>

#include "platform/ui/msgbox.h"
#include "quorin/app/jobedit.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/figurepanel.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

// Keeps the figure list, the property grid and the drawing in step with the session's CurrentRow
// and MultiSelection. Signals wired in SetupFigurePanel bring in chosen rows, box choices and
// typed text; the handlers find the figure through a FigureListContext, change the job and then
// show the result again. A row here is a place in the cutting order, not an index in the job.
// Either one row is current, or CurrentRow is -1 and the items' selected flags hold the selection.
// SelectFigure sets this state before it calls ShowFigureRow, which reads it.
TFigurePanel* TForm_Main::Panel() const { return ui_->Panel_Right; }

void TForm_Main::SetupFigurePanel() {
  TFigurePanel* panel = Panel();
  // The panel gets a function rather than a context, so it can ask for the settings as they are at
  // that moment.
  panel->Attach(session_, [this] { return FigureListContext(); }, ui_->ComboBox_Zoom);
  // The panel counts rows from 0 and the handler from 1: panel row 0 arrives as 1 and is turned
  // back into position 0.
  connect(panel, &TFigurePanel::rowChosen, this, [this](int row) { StringGrid_FigureListSelectCell(row + 1); });
  connect(panel, &TFigurePanel::rowsClicked, this, &TForm_Main::StringGrid_FigureListClick);
  connect(panel, &TFigurePanel::rowDoubleClicked, this, &TForm_Main::StringGrid_FigureListDblClick);
  connect(panel, &TFigurePanel::menuRequested, this, &TForm_Main::StringGrid_FigureListMouseUp);
  connect(panel, &TFigurePanel::scrolled, this, [this] {
    if (View()->LeaderLines()) RepaintView();
  });
  connect(panel, &TFigurePanel::wheelTurned, this,
          [this](int delta, const QPoint& global) { View()->WheelAt(delta, global); });
  connect(panel, &TFigurePanel::boxChosen, this, [this](int column, int index) {
    // These numbers are the list columns that carry a box and must agree with the panel;
    // ComboBox_CutTypeChange also asks for box 2 by number. Other columns are ignored.
    switch (column) {
      case 2: ComboBox_CutTypeChange(index); break;
      case 3: ComboBox_FinishChange(index); break;
      case 4: ComboBox_CWChange(index); break;
      case 7: ComboBox_CutEnableChange(index); break;
      case 8: ComboBox_PauseEnableChange(index); break;
    }
  });
  connect(panel, &TFigurePanel::propertyTyped, this, &TForm_Main::StringGrid_FigurePropSetEditText);
}

// The job and order are held by pointer, so later edits show through, while the offsets, Z values
// and speed are copies taken now. Build a new context after a setting has changed instead of
// keeping an old one.
TFigureListContext TForm_Main::FigureListContext() const {
  TFigureListContext ctx;
  ctx.job = &session_.Job();
  ctx.order = &session_.Order();
  ctx.cuttypenames = &CutTypeName;
  ctx.range = MachineRange;
  ctx.offsetx = Settings.offsetx;
  ctx.offsety = Settings.offsety;
  ctx.mirror = session_.MirrorX;
  ctx.limitz = session_.LimitZ;
  ctx.zeroz = Settings.zeroz;
  ctx.tablez = Settings.tablez;
  ctx.motorrpm = Settings.motorrpm;
  return ctx;
}

int TForm_Main::FindInvalidItem() const { return ::FindInvalidItem(FigureListContext()); }

void TForm_Main::RefreshFigureList() {
  Panel()->Refill();
  View()->JobChanged();
  // Placed last, because the boxes lie over rows that the refill may have changed.
  Panel()->PlaceInPlaceBoxes();
}

void TForm_Main::PutListCursorOnFirstRow() {
  if (!HasJob() || CutOrder().Count() == 0) return;
  Panel()->PutCursorOnFirstRow();
  UpdateActionStates();
}

void TForm_Main::FillFigureListRow(int position) { Panel()->RefillRow(position); }

// A row of 0 or more becomes the one current figure. -1 clears the whole selection. -2 keeps the
// selected flags the caller has just set and turns MultiSelection on if there are any: two flagged
// items give MultiSelection with CurrentRow -1, no flagged item gives the same state as -1.
void TForm_Main::SelectFigure(int n) {
  TMainStateSnapshot& st = session_.State;
  if (n < 0) {
    Panel()->ClearChecks();
    bool any = false;
    for (TPOLYITEM* item : session_.Job()) {
      if (n == -1) item->selected = false;
      any |= item->selected;
    }
    st.MultiSelection = n == -2 && any;
    st.CurrentRow = -1;
    ShowFigureRow(-1, false);
    RepaintView();
    return;
  }
  Panel()->ShowChecks(n);
  // A single current figure is known by CurrentRow alone and its own flag is false too. Code that
  // adds to a selection must therefore flag the current figure first.
  for (TPOLYITEM* item : session_.Job()) item->selected = false;
  st.MultiSelection = false;
  st.CurrentRow = n;
  ShowFigureRow(n, true);
}

void TForm_Main::ShowFigureRow(int n, bool repaint) {
  TMainStateSnapshot& st = session_.State;
  // Filling the panel can raise signals that lead back here; such a nested call returns at once.
  // The flag is cleared only on the last line, so a return added in between would block every
  // later call.
  if (showingrow_) return;
  showingrow_ = true;
  const TFigureListContext ctx = FigureListContext();
  const TPOLYITEM* item = HasJob() ? ctx.ItemAt(n) : nullptr;
  if (!item) {
    Panel()->ShowNoRow();
  } else {
    const int t = item->type;
    // The second argument is true for one current figure and false for a selection, as further
    // down.
    st.FigurePropAllowed = FigurePropAllowed(t, true);
    Action(Action_FigureProp)->setText(QString::fromUtf8(FigurePropCaption(t)));
    Panel()->ShowItemRow(n, *item, CutTypeName);
    if (repaint) RepaintView();
    const bool editable = ComputeActionStates(StateSnapshot()).inplaceboxes;  // not while cutting
    Panel()->ShowItemBoxes(n, *item, editable);
  }
  if (st.CurrentRow < 0 && st.MultiSelection) {
    // The selection's one cut type decides, not the row current before.
    const std::vector<int> targets = FigurePropTargets(session_.Job(), -1);
    // No common target gives -1, which also serves as the type for the caption when the dialog is
    // not allowed.
    const int t = targets.empty() ? -1 : session_.Job().GetItem(targets.front())->type;
    st.FigurePropAllowed = FigurePropAllowed(t, false);
    Action(Action_FigureProp)->setText(QString::fromUtf8(FigurePropCaption(st.FigurePropAllowed ? t : -1)));
  }
  UpdateActionStates();
  showingrow_ = false;
}

// ---- list events ----------------------------------------------------------------------------

void TForm_Main::StringGrid_FigureListSelectCell(int row) {
  // Choosing the current row again does nothing. Row 4 stands for position 3, and rows outside 1
  // to the order's count are ignored.
  if (row - 1 == session_.State.CurrentRow) return;
  UpdateActionStates();
  if (HasJob() && row >= 1 && row <= CutOrder().Count()) SelectFigure(row - 1);
}

void TForm_Main::StringGrid_FigureListClick(const QList<int>& rows) {
  // A single row is left to the rowChosen signal; only two or more make a multiple selection.
  if (rows.size() < 2 || !HasJob()) return;
  const TFigureListContext ctx = FigureListContext();
  // Old flags go first, so that exactly the clicked rows are flagged when SelectFigure(-2) counts
  // them.
  for (TPOLYITEM* item : session_.Job()) item->selected = false;
  for (int r : rows)
    if (TPOLYITEM* item = ctx.ItemAt(r)) item->selected = true;
  SelectFigure(-2);
  RepaintView();
}

void TForm_Main::StringGrid_FigureListDblClick() {
  if (Action(Action_FigureProp)->isEnabled()) Action_FigurePropExecute();
}

void TForm_Main::StringGrid_FigureListMouseUp(int row, const QPoint& global) {
  // The row under the pointer becomes current before the menu opens, so the menu's commands act on
  // it. The st reference below already sees the new row.
  if (row >= 0) StringGrid_FigureListSelectCell(row + 1);
  const TMainStateSnapshot& st = session_.State;
  if (st.CurrentRow >= 0 && !st.JobLocked) popupmenu_->popup(global);
}

// ---- in-place boxes -----------------------------------------------------------------------------

void TForm_Main::InPlaceEdited(bool rebuilt) {
  TMainStateSnapshot& st = session_.State;
  st.DocumentChanged = true;
  if (rebuilt) {
    RefreshFigureList();  // the item's row and its children's
  } else {
    // A changed flag concerns this item alone, so one row is enough.
    FillFigureListRow(st.CurrentRow);
  }
  ShowFigureRow(st.CurrentRow, false);
  Panel()->ShowChecks(st.CurrentRow);  // a new cut type has other findings
  UpdateActionStates();
  RepaintView();
}

// An empty argument keeps the item's present value. Choosing entry 1 in the finish box passes only
// finishing = true; type and keepdirection are read from the item.
void TForm_Main::RebuildCurrentItem(std::optional<int> type, std::optional<bool> keep,
                                    std::optional<bool> finishing) {
  const int i = FigureListContext().IndexAt(session_.State.CurrentRow);
  if (i < 0) return;
  const TPOLYITEM& item = *session_.Job().GetItem(i);
  BuildItemToolPath(session_.Job(), i, type.value_or(item.type), keep.value_or(item.keepdirection),
                    finishing.value_or(item.condition.finishing));
  InPlaceEdited(true);
}

// Sets the enabled or the pause member through a member pointer. No tool path is built again,
// hence the false passed to InPlaceEdited.
void TForm_Main::SetCurrentItemFlag(bool TPOLYITEM::*flag, bool on) {
  TPOLYITEM* item = FigureListContext().ItemAt(session_.State.CurrentRow);
  if (!item) return;
  item->*flag = on;
  InPlaceEdited(false);
}

void TForm_Main::ComboBox_CutTypeChange(int index) {
  // The cut type is the entry's stored data, not its index. An index without an entry, such as -1,
  // gives an invalid value and changes nothing.
  const QVariant type = Panel()->InPlaceBox(2)->itemData(index);
  if (!type.isValid()) return;
  RebuildCurrentItem(type.toInt(), {}, {});
}

void TForm_Main::ComboBox_FinishChange(int index) { RebuildCurrentItem({}, {}, index == 1); }

void TForm_Main::ComboBox_CWChange(int index) { RebuildCurrentItem({}, index == 1, {}); }

void TForm_Main::ComboBox_CutEnableChange(int index) { SetCurrentItemFlag(&TPOLYITEM::enabled, index == 1); }

void TForm_Main::ComboBox_PauseEnableChange(int index) { SetCurrentItemFlag(&TPOLYITEM::pause, index == 1); }

// ---- property grid -----------------------------------------------------------------------------

void TForm_Main::StringGrid_FigurePropSetEditText(int row, const QString& text) {
  TMainStateSnapshot& st = session_.State;
  if (row < kFigurePropFirstEdit || row > kFigurePropLastEdit) return;
  const TFigureListContext ctx = FigureListContext();
  // With neither a current figure nor a selection, nothing can take the typed value, so the cell
  // is emptied again.
  if (!st.MultiSelection && !ctx.ItemAt(st.CurrentRow)) {
    Panel()->ClearChecks();
    Panel()->ClearValue(row);
    return;
  }
  const TPropEditResult r =
      SetFigurePropValue(ctx, session_.Job(), st.MultiSelection, st.CurrentRow, row,
                         text.trimmed().toStdString());
  // A refusal text means the value was not accepted: the cell is shown anew and the document stays
  // unmarked.
  if (!r.refused.empty()) {
    Panel()->ShowValue(row);
    // After the cell editor has closed: a box over an open editor would
    // take its focus and commit it a second time.
    QTimer::singleShot(0, this, [this, message = QString::fromStdString(r.refused)] {
      plat::ui::message_box(this, message, QString::fromUtf8(kApplicationTitle), plat::ui::MsgButtons::Ok,
                            plat::ui::MsgIcon::Error);
    });
    return;
  }
  if (r.restartpattern) RestartPatternConversion(r.patternwidth_um);
  Panel()->ShowValue(row);
  if (!st.MultiSelection) Panel()->ShowChecks(st.CurrentRow);
  st.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
  if (r.repaint) RepaintView();
}
