// The job session: a document saved and loaded back, loads that fail without
// leaving half a job, and the flags the commands' rules read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorin/app/jobsession.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tests/testdir.h"

namespace {

// Each segment starts where the one before it ends and the last returns to 0,0, so the contour is
// as closed as AddItem's closed flag says.
constexpr const char* kSquareSource =
    "L,0.000,0.000,10.000,0.000,1:L,10.000,0.000,10.000,10.000,1:L,10.000,10.000,0.000,10.000,1:"
    "L,0.000,10.000,0.000,0.000,1";

// Fills only the source contour. The working contour is left as a new item has it, and no tool
// path is built here.
void AddItem(TJobSession& s, int type) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->closed = true;
  item->source.FromText(kSquareSource);
  // The job takes over the item, so the local pointer is null from here on.
  s.Job().Add(std::move(item));
}

// Three items, the pattern source last, cut in the order 2, 0, 1.
void FillJob(TJobSession& s) {
  AddItem(s, 0);
  AddItem(s, 0);
  AddItem(s, 10);
  // The values are item indexes in the job, not rows: the first one cut is item 2, the type 10
  // item. An order unlike 0, 1, 2 shows that a load restores the saved order instead of counting
  // up.
  for (int i : {2, 0, 1}) s.Order().Add(i);
  s.State.JobConverted = true;
}

using JobSessionFiles = ProgramDirFixture;

TEST_F(JobSessionFiles, SavedJobLoadsBackWithItsHeaderAndPattern) {
  TJobSession saved;
  FillJob(saved);
  saved.MirrorX = true;
  saved.State.HasPatternSource = true;
  saved.State.DocumentChanged = true;
  saved.State.DocumentName = (dir_ / "job.cut").string();
  TMainSettings settings;
  // 12.5, -3.25 and -0.5 are exact in binary, so the loaded values can be compared with EXPECT_EQ.
  settings.offsetx = 12.5, settings.offsety = -3.25, settings.movez = 5, settings.zeroz = -0.5;
  settings.homex = 1, settings.homey = 300, settings.homez = 40, settings.disablehome = true;
  const std::vector<PCBITEMREC> pattern = {{TRAZEL_PCBPOINT, 1000, 2000, 0, 0, 500}};
  ASSERT_EQ(saved.Save(settings, pattern), TJobSaveResult::Ok);
  EXPECT_FALSE(saved.State.DocumentChanged);
  EXPECT_EQ(saved.State.DocumentName, (dir_ / "job.cut").string());

  TJobSession loaded;
  // These flags start as the opposite of what is expected at the end, so a load that leaves them
  // alone fails the test.
  loaded.State.Busy = true;
  loaded.LimitZ = true;
  loaded.State.DocumentChanged = true;
  TMainSettings other;
  std::vector<PCBITEMREC> records;
  ASSERT_TRUE(loaded.Load(saved.State.DocumentName, other, records));
  EXPECT_EQ(other.offsetx, 12.5);
  EXPECT_EQ(other.offsety, -3.25);
  EXPECT_EQ(other.zeroz, -0.5);
  EXPECT_EQ(other.homey, 300);
  EXPECT_TRUE(other.disablehome);
  EXPECT_TRUE(loaded.MirrorX);
  EXPECT_TRUE(loaded.State.HasPatternSource);
  // ASSERT stops the test here, as records[0] on an empty vector would be undefined behaviour.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].x, 1000);
  EXPECT_EQ(loaded.Order().Values(), (std::vector<int>{2, 0, 1}));
  ASSERT_EQ(loaded.Job().Count(), 3);
  // An index into the job, not a cutting row: the type 10 item is item 2 but stands in row 0 of
  // the order.
  EXPECT_EQ(loaded.PatternItemIndex, 2);
  // Rebuilt from the sources: every item has its working contour again.
  for (int i = 0; i < 3; ++i) EXPECT_GT(loaded.Job().GetItem(i)->working.Count(), 0) << i;
  EXPECT_TRUE(loaded.HasJob());
  EXPECT_TRUE(loaded.State.JobConverted);
  EXPECT_FALSE(loaded.State.JobLocked);
  EXPECT_FALSE(loaded.State.Busy);
  EXPECT_FALSE(loaded.JobHidden);
  EXPECT_EQ(loaded.State.CurrentRow, -1);
  // The load's end, once the window shows the job.
  loaded.EndLoad();
  EXPECT_FALSE(loaded.State.DocumentChanged);
  EXPECT_FALSE(loaded.LimitZ);
}

TEST_F(JobSessionFiles, FailedLoadLeavesNoJobNameOrPattern) {
  // The braces match, but 1x is no number. So one name fails because there is no file, the other
  // while its contents are read.
  WriteFile("damaged.cut", "0,0\r\nPATSRC{\r\nAR,1x,2,3\r\n}\r\n\r\n");
  for (const char* name : {"missing.cut", "damaged.cut"}) {
    TJobSession s;
    // A fresh, filled session for each name, so the empty lists below come from the failed load
    // itself.
    FillJob(s);
    s.State.HasPatternSource = true;
    s.State.CurrentRow = 1;
    s.State.MultiSelection = true;
    TMainSettings settings;
    settings.offsetx = 7;
    std::vector<PCBITEMREC> records = {{TRAZEL_PCBPOINT, 1, 2, 0, 0, 3}};
    EXPECT_FALSE(s.Load((dir_ / name).string(), settings, records)) << name;
    EXPECT_TRUE(s.State.DocumentName.empty()) << name;
    EXPECT_EQ(s.Job().Count(), 0) << name;
    EXPECT_EQ(s.Order().Count(), 0) << name;
    EXPECT_TRUE(s.Job().rotation.identity) << name;
    EXPECT_FALSE(s.State.JobConverted) << name;
    EXPECT_FALSE(s.State.HasPatternSource) << name;
    EXPECT_FALSE(s.State.MultiSelection) << name;
    EXPECT_EQ(s.State.CurrentRow, -1) << name;
    EXPECT_EQ(s.PatternItemIndex, -1) << name;
    EXPECT_TRUE(records.empty()) << name;
    // The caller's two arguments fare differently on failure: the settings keep their values,
    // while the records are emptied.
    EXPECT_EQ(settings.offsetx, 7) << name;
  }
}

TEST_F(JobSessionFiles, SaveThatCannotCreateKeepsNameAndChange) {
  TJobSession s;
  FillJob(s);
  s.State.DocumentChanged = true;
  // The parent folder does not exist, so the file cannot be created. Name and change flag must
  // survive, or the unsaved work would look saved.
  s.State.DocumentName = (dir_ / "no-such-folder" / "job.cut").string();
  EXPECT_EQ(s.Save(TMainSettings{}, {}), TJobSaveResult::CreateFailed);
  EXPECT_EQ(s.State.DocumentName, (dir_ / "no-such-folder" / "job.cut").string());
  EXPECT_TRUE(s.State.DocumentChanged);
}

// A running reader makes the drawing count 0, and a running converter does the same to the cut
// order and also disallows cut type 0. The session itself holds three order entries and one
// drawing point throughout, so only the running flags change the result.
TEST(JobSession, SnapshotCountsOnlyListsNoWorkerOwns) {
  struct Case {
    bool reader, converter;
    int ordercount, drawingcount;
    bool cuttypes;
  } cases[] = {
      {false, false, 3, 1, true},
      {true, false, 3, 0, true},
      {false, true, 0, 1, false},
      {true, true, 0, 0, false},
  };
  TJobSession s;
  FillJob(s);
  s.Drawing().Emplace<TDXFITEM_POINT>(2, 5, 5, DXF_NO_DEPTH, 1, -1);
  s.State.CurrentRow = 1;
  s.State.Ready = true;
  s.State.DocumentName = "a.cut";
  for (const Case& c : cases) {
    TJobSession::TRunning running;
    running.reader = c.reader;
    running.converter = c.converter;
    running.machining = true;
    // Differs from CurrentRow, which is 1, so the checks below can tell the row passed in from the
    // one kept in State.
    running.figurelistrow = 2;
    const TMainStateSnapshot snap = s.Snapshot(running);
    EXPECT_EQ(snap.CutOrderCount, c.ordercount) << c.reader << c.converter;
    EXPECT_EQ(snap.DrawingCount, c.drawingcount) << c.reader << c.converter;
    EXPECT_EQ(snap.CutTypeAllowed[0], c.cuttypes) << c.reader << c.converter;
    EXPECT_EQ(snap.ReaderRunning, c.reader);
    EXPECT_EQ(snap.ConverterRunning, c.converter);
    EXPECT_TRUE(snap.MachiningThread);
    EXPECT_EQ(snap.FigureListRow, 2);
    EXPECT_TRUE(snap.Ready);
    EXPECT_EQ(snap.CurrentRow, 1);
    EXPECT_EQ(snap.DocumentName, "a.cut");
  }
}

TEST(JobSession, HasJobNeedsAConvertedJobWithAnOrder) {
  TJobSession s;
  EXPECT_FALSE(s.HasJob());
  FillJob(s);
  EXPECT_TRUE(s.HasJob());
  s.State.JobConverted = false;
  EXPECT_FALSE(s.HasJob());
  // Set back to true so that the false expected at the end can only come from ClearJob.
  s.State.JobConverted = true;
  s.ClearJob();
  EXPECT_FALSE(s.HasJob());
  EXPECT_FALSE(s.State.JobConverted);
}

}  // namespace
