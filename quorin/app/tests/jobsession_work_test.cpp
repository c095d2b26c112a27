// The job session's workers without a window: a drawing read and finished
// per kind, conversions that end well or fail, and a board's pattern item
// through a rebuild, a merge and the next import. The workers post to no
// window here; each finish waits for its thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "quorin/app/jobsession.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tests/testdir.h"

namespace {

// A 380 × 100 mm frame on layer "A", a line inside it on "0" and one far
// off on "B", which is not read.
constexpr char kFrameDxf[] =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
    "0\r\nLINE\r\n8\r\nA\r\n62\r\n1\r\n10\r\n10\r\n20\r\n20\r\n11\r\n390\r\n21\r\n20\r\n"
    "0\r\nLINE\r\n8\r\nA\r\n62\r\n1\r\n10\r\n390\r\n20\r\n20\r\n11\r\n390\r\n21\r\n120\r\n"
    "0\r\nLINE\r\n8\r\nA\r\n62\r\n1\r\n10\r\n390\r\n20\r\n120\r\n11\r\n10\r\n21\r\n120\r\n"
    "0\r\nLINE\r\n8\r\nA\r\n62\r\n1\r\n10\r\n10\r\n20\r\n120\r\n11\r\n10\r\n21\r\n20\r\n"
    "0\r\nLINE\r\n8\r\nB\r\n62\r\n1\r\n10\r\n500\r\n20\r\n500\r\n11\r\n900\r\n21\r\n900\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n62\r\n1\r\n10\r\n100\r\n20\r\n50\r\n11\r\n200\r\n21\r\n50\r\n"
    "0\r\nENDSEC\r\n0\r\nEOF\r\n";

constexpr char kOcd[] =
    "cnt=1&brd=PLATE&dat=BOARD:100000:80000:1:1:500:3000:0:0:0,0:50000:40000:0:1500:4000:2000:500";

// One drilled pad 1.2 mm across at (5, 5).
constexpr char kPad[] =
    "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n8:NAME=Drill,COLOR=2\r\n"
    "[DrawItems]\r\nLAND:X=5,Y=5,AP=20,LE=8\r\n[End]\r\n";

// Two tracks between pads, a flash, drilled pads and the outline.
constexpr char kBoard[] =
    "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n7:NAME=Outline,COLOR=5\r\n"
    "8:NAME=Drill,COLOR=2\r\n[DrawItems]\r\nGROUP:\r\nLAND:X=1.0,Y=1.0,AP=12,LE=1\r\n"
    "LINE:XS=1.0,YS=1.0,XE=4.0,YE=1.0,AP=4,LE=1\r\nLAND:X=4.0,Y=1.0,AP=12,LE=1\r\nENDGR\r\n"
    "FLSH:X=3.0,Y=3.0,AP=14,LE=1\r\nLAND:X=6.0,Y=2.5,AP=20,LE=1\r\n"
    "LAND:X=1.0,Y=1.0,AP=6,LE=8\r\nLAND:X=4.0,Y=1.0,AP=6,LE=8\r\nLINE:XS=0,YS=0,XE=9.0,YE=0,LE=7\r\n"
    "LINE:XS=9.0,YS=0,XE=9.0,YE=7.0,LE=7\r\nLINE:XS=9.0,YS=7.0,XE=0,YE=7.0,LE=7\r\n"
    "LINE:XS=0,YS=7.0,XE=0,YE=0,LE=7\r\n[End]\r\n";

std::unique_ptr<TIMPORTREAD> DxfReader() {
  auto r = std::make_unique<TDXFREAD>();
  r->layers = {"A"};
  return r;
}
std::unique_ptr<TIMPORTREAD> OcdReader() { return std::make_unique<TOCDREAD>(); }
std::unique_ptr<TIMPORTREAD> PcbReader() {
  auto r = std::make_unique<TPCBREAD2>();
  r->patternlayer = 1, r->holelayer = 8, r->outlinelayer = 7, r->otherlayer = -1;
  return r;
}

int CountType(const TPOLYITEMS& job, int type) {
  int n = 0;
  for (const TPOLYITEM* item : job) n += item->type == type;
  return n;
}

class JobSessionWork : public ProgramDirFixture {
 protected:
  // Reads `bytes` as `name` through the session up to the end the window shows.
  TImportEnd Import(TJobSession& s, const std::string& name, const std::string& bytes,
                    std::unique_ptr<TIMPORTREAD> reader, TImportKind kind, TMainSettings& settings,
                    bool originatmin = false, bool onlineorigin = false) {
    WriteFile(name, bytes);
    s.ResetPatternData();
    s.NewJob();
    reader->filename = (dir_ / name).string();
    s.StartImport(std::move(reader), kind, 0);
    EXPECT_TRUE(s.ReaderRunning());
    EXPECT_TRUE(s.State.Busy);
    EXPECT_TRUE(s.DrawingHidden);
    const TImportEnd end = s.FinishImport(settings, originatmin, onlineorigin);
    // Until the window has shown the end, the drawing stays the reader's.
    EXPECT_TRUE(s.State.Busy);
    EXPECT_TRUE(s.DrawingHidden);
    s.EndImport();
    EXPECT_FALSE(s.ReaderRunning());
    EXPECT_FALSE(s.State.Busy);
    EXPECT_FALSE(s.DrawingHidden);
    return end;
  }
  // A template whose 256 colours convert with cut type automatic.
  void WriteTemplate(const std::string& name) {
    TCUTCONDITION c = TCUTCONDITION::Defaults();
    c.convert = true;
    c.cuttype = -1;
    c.toolwidth = 1.0;
    std::string text = "[CONF]\r\n";
    for (int n = 0; n < 256; ++n) text += "COLOR" + std::to_string(n) + "=" + ConditionToColourValue(c) + "\r\n";
    WriteFile("Template/" + name + ".ct", text);
  }
};

TEST_F(JobSessionWork, ImportFinishGivesTheBoxAndSetsTheOriginPerKind) {
  WriteFile("ocdconf/PLATE.ini", "[config]\r\nname=Plate\r\nxyspeed=300\r\ntoolwidth=3\r\n");
  struct Case {
    const char* name;
    const char* bytes;
    std::function<std::unique_ptr<TIMPORTREAD>()> reader;
    TImportKind kind;
    bool originatmin, onlineorigin;
    double offsetx, offsety;     // the origin afterwards; (7, 8) before
    double minx, maxx, miny, maxy;  // the box to fit
    bool pattern;
    const char* sourcetemplate;
    bool templatefailed;
  } cases[] = {
      {"frame.dxf", kFrameDxf, DxfReader, TImportKind::Dxf, true, false, 10, 20, 10, 390, 20, 120, false, "", false},
      {"frame.dxf", kFrameDxf, DxfReader, TImportKind::Dxf, false, true, 7, 8, 10, 390, 20, 120, false, "", false},
      {"board.ocd", kOcd, OcdReader, TImportKind::Ocd, false, true, -5, -5, -0.5, 100, -0.5, 80.5, false, "PLATE", false},
      {"board.ocd", kOcd, OcdReader, TImportKind::Ocd, true, false, 7, 8, -0.5, 100, -0.5, 80.5, false, "PLATE", false},
      // The reader's bounds are the pad's centre; the box holds the pad whole.
      {"pad.pcb", kPad, PcbReader, TImportKind::Pcb, true, true, 7, 8, 4.4, 5.6, 4.4, 5.6, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.originatmin ? " originatmin" : "") +
                 (c.onlineorigin ? " onlineorigin" : ""));
    TJobSession s;
    s.SourceTemplateName = "OLD";
    TMainSettings settings;
    settings.offsetx = 7, settings.offsety = 8;
    const TImportEnd end = Import(s, c.name, c.bytes, c.reader(), c.kind, settings, c.originatmin, c.onlineorigin);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(end.filename, (dir_ / c.name).string());
    EXPECT_DOUBLE_EQ(settings.offsetx, c.offsetx);
    EXPECT_DOUBLE_EQ(settings.offsety, c.offsety);
    EXPECT_NEAR(end.minx, c.minx, 1e-9);
    EXPECT_NEAR(end.maxx, c.maxx, 1e-9);
    EXPECT_NEAR(end.miny, c.miny, 1e-9);
    EXPECT_NEAR(end.maxy, c.maxy, 1e-9);
    EXPECT_NEAR(end.centrex, (c.minx + c.maxx) / 2, 1e-9);
    EXPECT_NEAR(end.centrey, (c.miny + c.maxy) / 2, 1e-9);
    EXPECT_GT(s.Drawing().Count(), 0);
    EXPECT_EQ(s.State.HasPatternSource, c.pattern);
    EXPECT_EQ(s.SourceTemplateName, c.sourcetemplate);
    EXPECT_EQ(end.templatefailed, c.templatefailed);
    if (c.kind == TImportKind::Ocd) {
      EXPECT_EQ(end.boardname, "PLATE");
      EXPECT_EQ(end.templatetitle, "Plate");
      EXPECT_DOUBLE_EQ(s.OcdCondition.xyspeed, 300);
    }
  }
}

TEST_F(JobSessionWork, ADrawingWithNothingOnItsLayersKeepsTheOrigin) {
  // Layer "A" is chosen; the only line is on "B".
  const char* bytes = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nB\r\n10\r\n1\r\n20\r\n1\r\n11\r\n"
                      "5\r\n21\r\n5\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";
  TJobSession s;
  TMainSettings settings;
  settings.offsetx = 7, settings.offsety = 8;
  const TImportEnd end = Import(s, "empty.dxf", bytes, DxfReader(), TImportKind::Dxf, settings, true, false);
  EXPECT_EQ(s.Drawing().Count(), 0);
  EXPECT_GT(end.minx, end.maxx);  // nothing to fit
  EXPECT_DOUBLE_EQ(settings.offsetx, 7);
  EXPECT_DOUBLE_EQ(settings.offsety, 8);
}

TEST_F(JobSessionWork, OnlineDataWithoutItsTemplateIsSaidOnce) {
  // No settings file, then a malformed number in it: the template is
  // reported and the board still names it.
  for (const char* conf : {static_cast<const char*>(nullptr), "[config]\r\nname=Plate\r\nxyspeed=12x\r\n"}) {
    SCOPED_TRACE(conf ? "malformed" : "missing");
    if (conf) WriteFile("ocdconf/PLATE.ini", conf);
    TJobSession s;
    TMainSettings settings;
    const TImportEnd end = Import(s, "board.ocd", kOcd, OcdReader(), TImportKind::Ocd, settings);
    EXPECT_TRUE(end.templatefailed);
    EXPECT_EQ(s.SourceTemplateName, "PLATE");
  }
  // A file that names no board is unreadable, and said so once: not as a template.
  TJobSession s;
  TMainSettings settings;
  const TImportEnd end = Import(s, "none.ocd", "cnt=1&dat=BOARD:1", OcdReader(), TImportKind::Ocd, settings);
  EXPECT_NE(end.error, 0);
  EXPECT_FALSE(end.templatefailed);
  EXPECT_EQ(s.SourceTemplateName, "");
}

TEST_F(JobSessionWork, AConversionThatFailsLeavesNoJob) {
  WriteTemplate("frame");
  struct Case {
    long result;
    int items;
    bool converted;
  } cases[] = {{0, 2, true}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TJobSession s;
    TMainSettings settings;
    Import(s, "frame.dxf", kFrameDxf, DxfReader(), TImportKind::Dxf, settings);
    s.State.OriginCorrected = true;
    s.LimitZ = true;
    s.State.CurrentRow = 1;
    s.NewJob();
    ASSERT_TRUE(s.StartTemplateConversion("frame", 0));
    EXPECT_TRUE(s.ConverterRunning());
    EXPECT_TRUE(s.State.Busy);
    EXPECT_TRUE(s.JobHidden);
    EXPECT_FALSE(s.State.OriginCorrected);
    EXPECT_EQ(s.FinishConversion(c.result), c.result == 0);
    EXPECT_FALSE(s.ConverterRunning());
    EXPECT_FALSE(s.State.Busy);
    EXPECT_FALSE(s.JobHidden);
    EXPECT_FALSE(s.State.JobLocked);
    EXPECT_EQ(s.Job().Count(), c.items);
    EXPECT_EQ(s.Order().Count(), c.items);
    EXPECT_EQ(s.State.JobConverted, c.converted);
    EXPECT_EQ(s.HasJob(), c.converted);
    EXPECT_TRUE(s.State.DocumentChanged);
    EXPECT_EQ(s.State.CurrentRow, -1);
    for (const TPOLYITEM* item : s.Job()) EXPECT_GT(item->working.Count(), 0);
    if (c.items > 0) s.Job().GetItem(0)->selected = true;
    s.State.MultiSelection = true;
    s.EndConversion();
    for (const TPOLYITEM* item : s.Job()) EXPECT_FALSE(item->selected);
    EXPECT_FALSE(s.State.MultiSelection);
    EXPECT_FALSE(s.LimitZ);
  }
}

TEST_F(JobSessionWork, ATemplateThatDoesNotReadStartsNothing) {
  WriteFile("Template/bad.ct", "[CONF]\r\nCOLOR1=0,0,1.x\r\n");
  for (const char* name : {"missing", "bad"}) {
    SCOPED_TRACE(name);
    TJobSession s;
    s.State.Busy = true;  // the conversion dialog was open
    EXPECT_FALSE(s.StartTemplateConversion(name, 0));
    EXPECT_FALSE(s.ConverterRunning());
    EXPECT_FALSE(s.State.Busy);
  }
}

TEST_F(JobSessionWork, ABoardKeepsOnePatternItemThroughARebuildAndAMerge) {
  TJobSession s;
  TMainSettings settings;
  Import(s, "board.pcb", kBoard, PcbReader(), TImportKind::Pcb, settings);
  ASSERT_TRUE(s.State.HasPatternSource);
  ASSERT_GT(s.Pattern().source.GetCount(), 0);

  s.StopPatternStage();
  s.ReadPcbAttr();
  s.PcbAttr.condition[0].toolwidth = 0.2;
  s.StartPcbConversion(0);
  EXPECT_TRUE(s.State.Busy);
  ASSERT_TRUE(s.FinishConversion(0));
  // The attribute block was written back before the conversion.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pcbattr.ini"));
  ASSERT_GE(s.PatternItemIndex, 0);
  EXPECT_EQ(s.Job().GetItem(s.PatternItemIndex)->type, kCutTypePatternSource);
  EXPECT_EQ(CountType(s.Job(), kCutTypePatternSource), 1);
  EXPECT_EQ(s.State.PatternStage, 1);
  EXPECT_TRUE(s.PatternRunning());
  EXPECT_EQ(s.PatternCtl().ToolWidth(), 200);
  EXPECT_EQ(s.Order().Count(), s.Job().Count());

  // An order rebuild reorders what is there: the same pattern item, no second one.
  const int pattern = s.PatternItemIndex;
  const int items = s.Job().Count();
  s.StartOrderRebuild(0);
  ASSERT_TRUE(s.FinishConversion(0));
  EXPECT_EQ(s.PatternItemIndex, pattern);
  EXPECT_EQ(s.Job().Count(), items);
  EXPECT_EQ(CountType(s.Job(), kCutTypePatternSource), 1);
  EXPECT_EQ(s.Order().Count(), items);

  // The merger's items go under the pattern item, as new work.
  s.StopPatternStage();
  auto contour = std::make_unique<TPOLYITEM>();
  contour->closed = true;
  contour->source.FromText("L,0.000,0.000,1.000,0.000,1:L,1.000,0.000,0.000,0.000,1");
  s.Pattern().items.Add(std::move(contour));
  s.State.DocumentChanged = false;
  s.State.JobConverted = false;
  s.MergePattern();
  EXPECT_TRUE(s.State.DocumentChanged);
  EXPECT_TRUE(s.State.JobConverted);
  EXPECT_EQ(s.Pattern().items.Count(), 0);
  ASSERT_EQ(s.Job().Count(), items + 1);
  EXPECT_EQ(s.Job().GetItem(items)->parent, pattern);
  EXPECT_EQ(s.Order().Count(), items + 1);

  // The next import forgets the pattern.
  Import(s, "frame.dxf", kFrameDxf, DxfReader(), TImportKind::Dxf, settings);
  EXPECT_FALSE(s.State.HasPatternSource);
  EXPECT_EQ(s.State.PatternStage, 0);
  EXPECT_EQ(s.PatternItemIndex, -1);
  EXPECT_EQ(s.Pattern().source.GetCount(), 0);
  EXPECT_EQ(s.Job().Count(), 0);
}

}  // namespace
