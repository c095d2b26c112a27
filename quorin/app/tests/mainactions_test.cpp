// Which commands the main window offers in each state, and the caption.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "quorin/app/mainactions.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyitem.h"

namespace {

// The snapshot of a started window with a converted job of five entries,
// nothing selected, nothing running.
TMainStateSnapshot Idle() {
  // Every field not set below keeps its default, so no row is selected, no worker runs and no
  // origin correction is noted. A test adds just the change it is about.
  TMainStateSnapshot s;
  s.Ready = true;
  s.JobLocked = false;
  s.JobConverted = true;
  // List rows count from 1 in these tests, so with five entries row 1 cannot move up and row 5
  // cannot move down. Changing this number means changing the last-row case too.
  s.CutOrderCount = 5;
  s.DrawingCount = 12;
  // All cut types start allowed, so that a case can take one away and see its command alone go
  // off.
  s.CutTypeAllowed.fill(true);
  return s;
}

// Gathers the enabled commands into a set, so a test can compare the whole offer at once or ask
// for a single command.
std::set<TMainAction> Enabled(const TMainActionStates& st) {
  std::set<TMainAction> on;
  // The loop relies on the actions being numbered from 0 without gaps, with kMainActionCount one
  // past the last.
  for (int a = 0; a < kMainActionCount; ++a)
    if (st.enabled[static_cast<std::size_t>(a)]) on.insert(static_cast<TMainAction>(a));
  return on;
}

// The commands that change the converted job and so must be off whenever a worker may be using it.
// A new command of this kind is covered by the worker test only once it is listed here.
const std::set<TMainAction> kJobEdits = {
    Action_SelectAll, Action_CutDisable, Action_CutEnable, Action_PauseEnable,
    Action_PauseDisable, Action_InvertInOut, Action_FinishOff, Action_FinishOn,
    Action_DxfOffset, Action_AdjustOrg, Action_AdjustAngleClear, Action_CutListTop,
    Action_CutListUp, Action_CutListDown, Action_CutListLast, Action_OrdRebuild,
    Action_CutType_None, Action_CutType_Center, Action_CutType_Inner, Action_CutType_Outer,
    Action_CutType_PlaneH, Action_CutType_PlaneV, Action_CutType_Slope, Action_CutType_Tap,
    Action_CutType_TapO, Action_CutType_Slice};

// Compares the whole set, so a command that becomes enabled too early fails here even if no other
// test names it.
TEST(MainActions, BeforeStartUpOnlyTheVersion) {
  TMainStateSnapshot s;  // as created: not ready, job locked, nothing converted
  EXPECT_EQ(Enabled(ComputeActionStates(s)), (std::set<TMainAction>{Action_Version}));
}

// Each worker is laid over a state in which the edits would otherwise be offered. Without that
// preparation a command could be off merely for want of a selection, and the test would prove
// nothing.
TEST(MainActions, WorkersKeepTheirDataOutOfReach) {
  struct Case {
    const char* name;
    void (*apply)(TMainStateSnapshot&);
    bool cut;  // a cut runs: cancel offered
  } cases[] = {
      {"reader", [](TMainStateSnapshot& s) { s.ReaderRunning = s.Busy = true; }, false},
      {"converter", [](TMainStateSnapshot& s) { s.ConverterRunning = s.Busy = true; }, false},
      {"cut", [](TMainStateSnapshot& s) { s.MachiningThread = s.Busy = s.JobLocked = true; }, true},
      {"pattern stage 1", [](TMainStateSnapshot& s) { s.PatternStage = 1, s.Busy = true; }, false},
      {"pattern stage 2", [](TMainStateSnapshot& s) { s.PatternStage = 2, s.Busy = true; }, false},
      // The job lock alone is not enough when a worker forgot to set Busy.
      {"reader, not busy", [](TMainStateSnapshot& s) { s.ReaderRunning = true; }, false},
  };
  for (const Case& c : cases) {
    TMainStateSnapshot s = Idle();
    // A current row is what Action_CutDisable and Action_InvertInOut need; the idle snapshot has
    // none.
    s.CurrentRow = 1;
    // Row 2 of 5 has neighbours on both sides, so moving up and moving down would both be possible
    // without the worker.
    s.FigureListRow = 2;
    // Action_Save is off for an unchanged document, so the change is needed for its check below to
    // mean anything.
    s.DocumentChanged = true;
    s.OriginCorrected = true;
    c.apply(s);
    const std::set<TMainAction> on = Enabled(ComputeActionStates(s));
    for (TMainAction a : kJobEdits) EXPECT_FALSE(on.count(a)) << c.name << " " << MainActionName(a);
    // The last case leaves Busy unset, so for it only the job edits are required to be off, not
    // the file and cut commands.
    if (s.Busy) {
      for (TMainAction a : {Action_Save, Action_SaveAs, Action_Open, Action_Load, Action_ProgExit,
                            Action_Cut, Action_Conv, Action_Remote, Action_PosConf})
        EXPECT_FALSE(on.count(a)) << c.name << " " << MainActionName(a);
    }
    // Compared in both directions: the running cut must offer cancel and wait, and the other
    // workers must not. The cut case has no pending pause or cancel, which would take them away
    // again.
    EXPECT_EQ(on.count(Action_CutCancel) == 1, c.cut) << c.name;
    EXPECT_EQ(on.count(Action_CutWait) == 1, c.cut) << c.name;
    EXPECT_TRUE(on.count(Action_Version)) << c.name;
  }
}

// A row checks only the commands it names. Several conditions combine: with CutOrderCount at 0 a
// changed document still cannot be saved, although JobConverted stays true, while Action_Conv
// depends on the drawing or pattern source instead.
TEST(MainActions, IdleRulesTable) {
  struct Case {
    const char* name;
    void (*apply)(TMainStateSnapshot&);
    std::map<TMainAction, bool> expect;
  } cases[] = {
      {"idle job, no selection", [](TMainStateSnapshot&) {},
       {{Action_Cut, true}, {Action_UseToolList, true}, {Action_Preview, true}, {Action_Conv, true},
        {Action_Save, false}, {Action_SelectAll, true}, {Action_CutDisable, false},
        {Action_InvertInOut, false}, {Action_FigureProp, false}, {Action_DxfOffset, true},
        {Action_OrdRebuild, true}, {Action_CutCancel, false}, {Action_CutWait, false}}},
      {"changed document", [](TMainStateSnapshot& s) { s.DocumentChanged = true; },
       {{Action_Save, true}, {Action_SaveAs, true}}},
      {"changed, but no job", [](TMainStateSnapshot& s) { s.DocumentChanged = true, s.CutOrderCount = 0; },
       {{Action_Save, false}, {Action_Cut, false}, {Action_SelectAll, false}, {Action_Conv, true}}},
      {"converted but empty order", [](TMainStateSnapshot& s) { s.CutOrderCount = 0; },
       {{Action_Cut, false}, {Action_UseToolList, false}}},
      {"nothing to convert", [](TMainStateSnapshot& s) { s.DrawingCount = 0; },
       {{Action_Conv, false}}},
      {"pattern source only", [](TMainStateSnapshot& s) { s.DrawingCount = 0, s.HasPatternSource = true; },
       {{Action_Conv, true}}},
      {"single row", [](TMainStateSnapshot& s) { s.CurrentRow = 2; },
       {{Action_CutDisable, true}, {Action_InvertInOut, true}, {Action_AdjustOrg, true},
        {Action_AdjustAngle, false}, {Action_FigureProp, true}}},
      {"single row after an origin correction",
       [](TMainStateSnapshot& s) { s.CurrentRow = 2, s.OriginCorrected = true; },
       {{Action_AdjustAngle, true}}},
      {"multi-selection", [](TMainStateSnapshot& s) { s.MultiSelection = true; },
       {{Action_CutDisable, true}, {Action_PauseEnable, true}, {Action_InvertInOut, false},
        {Action_FinishOn, false}, {Action_CutListTop, true}, {Action_CutListLast, true},
        {Action_CutListUp, false}, {Action_CutListDown, false}}},
      {"property grid refused by the list",
       [](TMainStateSnapshot& s) { s.CurrentRow = 0, s.FigurePropAllowed = false; },
       {{Action_FigureProp, false}, {Action_CutDisable, true}}},
      {"first list row", [](TMainStateSnapshot& s) { s.FigureListRow = 1; },
       {{Action_CutListUp, false}, {Action_CutListTop, false}, {Action_CutListDown, true},
        {Action_CutListLast, true}}},
      {"last list row", [](TMainStateSnapshot& s) { s.FigureListRow = 5; },
       {{Action_CutListUp, true}, {Action_CutListTop, true}, {Action_CutListDown, false},
        {Action_CutListLast, false}}},
      {"job locked (nothing converted yet)", [](TMainStateSnapshot& s) { s.JobLocked = true; },
       {{Action_DxfOffset, false}, {Action_OrdRebuild, false}, {Action_CutType_None, false},
        {Action_SelectAll, true}, {Action_Cut, true}}},
      {"cut type not allowed", [](TMainStateSnapshot& s) { s.CutTypeAllowed[7] = false; },
       {{Action_CutType_Tap, false}, {Action_CutType_TapO, true}}},
      {"paused cut waiting for its answer",
       [](TMainStateSnapshot& s) { s.MachiningThread = s.Busy = s.CutWaitPending = true; },
       {{Action_CutCancel, true}, {Action_CutWait, false}}},
      {"cancelled cut waiting for its answer",
       [](TMainStateSnapshot& s) { s.MachiningThread = s.Busy = s.CutCancelPending = true; },
       {{Action_CutCancel, false}, {Action_CutWait, false}}},
      {"conversion owns the job", [](TMainStateSnapshot& s) { s.ConverterRunning = true; },
       {{Action_Cut, false}, {Action_UseToolList, false}}},
      {"import owns the drawing", [](TMainStateSnapshot& s) { s.ReaderRunning = true; },
       {{Action_Cut, false}, {Action_UseToolList, false}}},
      {"pattern stage running", [](TMainStateSnapshot& s) { s.PatternStage = 2; },
       {{Action_Cut, false}}},
  };
  for (const Case& c : cases) {
    // A fresh snapshot for each row keeps one case's changes from reaching the next.
    TMainStateSnapshot s = Idle();
    c.apply(s);
    const TMainActionStates st = ComputeActionStates(s);
    for (const auto& [a, on] : c.expect) EXPECT_EQ(st[a], on) << c.name << ": " << MainActionName(a);
  }
}

TEST(MainActions, GridAndInPlaceBoxes) {
  TMainStateSnapshot s = Idle();
  EXPECT_FALSE(ComputeActionStates(s).figureprop);
  EXPECT_TRUE(ComputeActionStates(s).inplaceboxes);
  // Row 0 is a real row, so the property grid opens for it; a check for a non-zero row would miss
  // the first entry.
  s.CurrentRow = 0;
  EXPECT_TRUE(ComputeActionStates(s).figureprop);
  // The row stays selected, so it is the running cut that closes the grid. The in-place boxes,
  // which needed no selection above, close as well.
  s.MachiningThread = s.Busy = s.JobLocked = true;
  EXPECT_FALSE(ComputeActionStates(s).figureprop);
  EXPECT_FALSE(ComputeActionStates(s).inplaceboxes);
}

TEST(MainActions, Caption) {
  TMainStateSnapshot s = Idle();
  EXPECT_EQ(ComputeActionStates(s).caption, "Kelvane");
  // The full path with its non-ASCII characters must reach the caption unshortened, ahead of the
  // program's name; without a document the name stands alone.
  s.DocumentName = "/home/op/jobs/台座.dnc";
  EXPECT_EQ(ComputeActionStates(s).caption, "/home/op/jobs/台座.dnc - Kelvane");
}

// ---- cut types an item allows ---------------------------------------------------------------

std::unique_ptr<TPOLYITEM> Item(int type, bool closed, bool wasclosed, int elements) {
  // The shape is described by flags and element count alone. A "circle" in these tests is a closed
  // item with one element, even though that element is a straight line.
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->closed = closed;
  item->wasclosed = wasclosed;
  // The lines run end to end along the x axis, (0,0) to (1,0), then (1,0) to (2,0), and go into
  // the working contour; the source stays empty.
  for (int i = 0; i < elements; ++i)
    item->working.Add(std::make_unique<TPOLYLINE>(1, i, 0, i + 1, 0));
  return item;
}

// Writes one character per cut type, its position being the type's number: "11.......1.." allows
// types 0, 1 and 9.
std::string Allowed(const TPOLYITEM& item) {
  std::string s;
  for (int t = 0; t < 12; ++t) s += CutTypeAllowed(item, t) ? '1' : '.';
  return s;
}

TEST(MainActions, PropertyCommandTextByCutType) {
  const struct {
    int type;
    const char* text;
    bool current, selection;  // allowed for the current row, for a selection
  } cases[] = {
      {-1, "プロパティー(&P)", false, false},
      {kCutNone, "プロパティー(&P)", false, false},
      {kCutOutside, "プロパティー(&P)", false, false},
      {kCutFaceHorizontal, "面切削のプロパティー(&P)", true, true},
      {kCutFaceVertical, "面切削のプロパティー(&P)", true, true},
      {kCutSlope, "斜面のプロパティー(&P)", true, false},
      {kCutTap, "タップのプロパティー(&P)", true, true},
      {kCutMaleThread, "外ネジのプロパティー(&P)", true, true},
      {kCutSlot, "すり割のプロパティー(&P)", true, true},
      {kCutPattern, "プロパティー(&P)", false, false},
  };
  // The second argument is true for one current row and false for a selection. Only the slope
  // differs: its properties open for a single row but not for several.
  for (const auto& k : cases) {
    EXPECT_STREQ(FigurePropCaption(k.type), k.text) << k.type;
    EXPECT_EQ(FigurePropAllowed(k.type, true), k.current) << k.type;
    EXPECT_EQ(FigurePropAllowed(k.type, false), k.selection) << k.type;
  }
}

TEST(MainActions, CutTypesAnItemAllows) {
  //                                       types 0..11
  EXPECT_EQ(Allowed(*Item(1, false, false, 3)), "11.......1..");  // open
  // Types 7 and 8 are refused because of the four elements; the one-element item below gets them.
  EXPECT_EQ(Allowed(*Item(3, true, true, 4)), "1111111..1..");   // closed of four elements
  EXPECT_EQ(Allowed(*Item(3, true, true, 1)), "1111111111..");   // a circle: tap and thread too
  // Compared with the open item at the top, having been closed before adds type 6 and nothing
  // else.
  EXPECT_EQ(Allowed(*Item(1, false, true, 4)), "11....1..1..");  // opened since its conversion
  EXPECT_EQ(Allowed(*Item(10, true, true, 1)), "..........1.");  // pattern item: its own type only
  EXPECT_EQ(Allowed(*Item(11, true, true, 1)), "...........1");
}

TEST(MainActions, CutTypesForTheSelection) {
  TPOLYITEMS job;
  job.Add(Item(3, true, true, 4));
  job.Add(Item(1, false, false, 2));
  job.Add(Item(3, true, true, 1));
  TCUTORDER order;
  // The order differs from the job on purpose: row 0 is item 2, row 1 is item 0. Taking a row for
  // a job index would swap the first two answers below.
  for (int i : {2, 0, 1}) order.Add(i);

  // One current row: that row's item.
  EXPECT_TRUE(CutTypeAllowedForSelection(job, order, false, 0, 7));   // the circle
  EXPECT_FALSE(CutTypeAllowedForSelection(job, order, false, 1, 7));  // the rectangle
  // Row 3 equals the order's count, one past its end. Type 0 is asked because all three items
  // allow it, so the refusal can come only from the row.
  EXPECT_FALSE(CutTypeAllowedForSelection(job, order, false, 3, 0));  // outside the order
  EXPECT_FALSE(CutTypeAllowedForSelection(job, order, false, -1, 0));

  // Several: every selected item must allow it; none selected allows all.
  EXPECT_TRUE(CutTypeAllowedForSelection(job, order, true, -1, 2));
  // Selection is read from the items themselves, so the row passed stays -1. The circle, item 2,
  // remains unselected and has no say.
  job.GetItem(0)->selected = job.GetItem(1)->selected = true;
  EXPECT_FALSE(CutTypeAllowedForSelection(job, order, true, -1, 2));  // closed and open mixed
  EXPECT_FALSE(CutTypeAllowedForSelection(job, order, true, -1, 4));
  // Type 1 is allowed by the closed item and the open one alike, so a mixed selection still offers
  // it.
  EXPECT_TRUE(CutTypeAllowedForSelection(job, order, true, -1, 1));
}

TEST(MainActions, NamesMatchTheFormsActions) {
  EXPECT_STREQ(MainActionName(Action_Load), "Action_Load");
  EXPECT_STREQ(MainActionName(Action_CutType_Slice), "Action_CutType_Slice");
  EXPECT_STREQ(MainActionName(Action_OrdRebuild), "Action_OrdRebuild");
  // The count is one past the last action and must give an empty text rather than a read beyond
  // the names.
  EXPECT_STREQ(MainActionName(kMainActionCount), "");
}

}  // namespace
