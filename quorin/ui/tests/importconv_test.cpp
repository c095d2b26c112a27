// The main window reads drawings and converts them: DXF through a template,
// online data with its settings file, and a PCB board through the pattern
// stage with the real library and merger.
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/text/text.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/importrules.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/paintbox.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

constexpr int kWaitMs = 60000;  // a safety net only; every wait ends on its event

// A DXF of lines: a 380 × 100 mm frame on layer "A", one line on "B" and
// one on "0".
std::string FrameDxf() {
  std::string s = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
  auto line = [&](const char* layer, double x1, double y1, double x2, double y2) {
    s += "0\r\nLINE\r\n8\r\n" + std::string(layer) + "\r\n62\r\n1\r\n10\r\n" + plat::format_double(x1) +
         "\r\n20\r\n" + plat::format_double(y1) + "\r\n11\r\n" + plat::format_double(x2) +
         "\r\n21\r\n" + plat::format_double(y2) + "\r\n";
  };
  line("A", 10, 20, 390, 20);
  line("A", 390, 20, 390, 120);
  line("A", 390, 120, 10, 120);
  line("A", 10, 120, 10, 20);
  line("B", 500, 500, 900, 900);
  line("0", 100, 50, 200, 50);
  return s + "0\r\nENDSEC\r\n0\r\nEOF\r\n";
}

// The hand-written board: two tracks between pads, a flash, a square track,
// two drilled pads and the outline.
constexpr char kBoard[] =
    "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n7:NAME=Outline,COLOR=5\r\n"
    "8:NAME=Drill,COLOR=2\r\n[DrawItems]\r\nGROUP:\r\nLAND:X=1.0,Y=1.0,AP=12,LE=1\r\n"
    "LINE:XS=1.0,YS=1.0,XE=4.0,YE=1.0,AP=4,LE=1\r\nLAND:X=4.0,Y=1.0,AP=12,LE=1\r\nENDGR\r\n"
    "FLSH:X=3.0,Y=3.0,AP=14,LE=1\r\nLAND:X=6.0,Y=2.5,AP=20,LE=1\r\n"
    "LINE:XS=5.0,YS=4.5,XE=8.0,YE=5.5,SQ=8,LE=1\r\nLAND:X=1.0,Y=1.0,AP=6,LE=8\r\n"
    "LAND:X=4.0,Y=1.0,AP=6,LE=8\r\nLINE:XS=0,YS=0,XE=9.0,YE=0,LE=7\r\n"
    "LINE:XS=9.0,YS=0,XE=9.0,YE=7.0,LE=7\r\nLINE:XS=9.0,YS=7.0,XE=0,YE=7.0,LE=7\r\n"
    "LINE:XS=0,YS=7.0,XE=0,YE=0,LE=7\r\n[End]\r\n";

class ImportConv : public MainFormTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static void WaitIdle(TForm_Main& f) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));
  }

  // Opens the file through the import command, its options dialog answered
  // as scripted.
  void Open(TForm_Main& f, const std::string& path) {
    Scripted(f).importfile = [path] { return path; };
    f.Action_OpenExecute();
  }
  // A DXF layer dialog that answers OK with these layers.
  static void DxfLayers(TForm_Main& f, std::vector<std::string> layers) {
    Scripted(f).selectlayer = [layers](TLayerImportOptions& o) {
      o.LayerNames = layers;
      return true;
    };
  }
  // A template whose 256 colours convert with cut type automatic.
  void WriteTemplate(const std::string& name, const std::string& colour1 = {}) {
    TCUTCONDITION c = TCUTCONDITION::Defaults();
    c.convert = true;
    c.cuttype = -1;
    c.toolwidth = 1.0;
    std::string text = "[CONF]\r\n";
    for (int n = 0; n < 256; ++n)
      text += "COLOR" + std::to_string(n) + "=" +
              (n == 1 && !colour1.empty() ? colour1 : ConditionToColourValue(c)) + "\r\n";
    Write("Template/" + name + ".ct", text);
  }
  static int CountType(const TPOLYITEMS& job, int type) {
    int n = 0;
    for (const TPOLYITEM* item : job) n += item->type == type;
    return n;
  }
};

TEST_F(ImportConv, ADxfDrawingIsReadOnTheChosenLayerAndFittedIntoTheView) {
  TForm_Main& f = StartedForm();
  const std::string path = Write("frame.dxf", FrameDxf());
  Scripted(f).selectlayer = [&](TLayerImportOptions& o) {
    EXPECT_EQ(o.FileName, path);
    EXPECT_EQ(o.Angle, 0);
    o.LayerNames = {"A"};
    o.OrgAdjust = true;
    return true;
  };
  Open(f, path);
  EXPECT_TRUE(f.Session().State.Busy);
  EXPECT_TRUE(f.Session().DrawingHidden);
  EXPECT_FALSE(f.Action(Action_Open)->isEnabled());
  WaitIdle(f);
  EXPECT_FALSE(f.Session().DrawingHidden);
  EXPECT_EQ(f.Drawing().Count(), 5);  // the frame and the line on "0"
  EXPECT_EQ(f.StatusText(1), U("ｿｰｽﾌｧｲﾙ:frame.dxf"));
  EXPECT_EQ(f.StatusText(0), QString());
  EXPECT_DOUBLE_EQ(f.Settings.offsetx, 10);
  EXPECT_DOUBLE_EQ(f.Settings.offsety, 20);
  const TFitView fit = FitDrawing(10, 390, 20, 120, 200, 70, f.View()->DataBox()->width(), f.View()->DataBox()->height());
  EXPECT_EQ(f.View()->State().zoomindex, fit.zoomindex);
  EXPECT_DOUBLE_EQ(f.View()->State().originx, fit.originx);
  EXPECT_TRUE(f.Action(Action_Conv)->isEnabled());
  EXPECT_FALSE(f.Action(Action_Save)->isEnabled());

  // Converted by a template chosen in the conversion dialog.
  WriteTemplate("frame");
  std::string opened;
  Scripted(f).dxfconf = [&](const std::string& name) { opened = name; };
  Scripted(f).dxfconfname = [] { return std::string("frame"); };
  f.Action_ConvExecute();
  EXPECT_TRUE(f.Session().State.Busy);
  EXPECT_EQ(f.StatusText(0), U("変換属性を設定してください"));
  ASSERT_TRUE(f.ConvertWithTemplate(true));
  EXPECT_EQ(f.StatusText(2), U("ﾃﾝﾌﾟﾚｰﾄ:frame"));
  WaitIdle(f);
  EXPECT_EQ(f.StatusText(0), U("変換完了"));
  EXPECT_TRUE(f.Session().State.JobConverted);
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  EXPECT_EQ(f.Settings.templatename, "frame");
  EXPECT_EQ(f.Job().Count(), 2);
  EXPECT_EQ(f.CutOrder().Count(), 2);
  EXPECT_EQ(f.Job().GetItem(0)->working.Count(), f.Job().GetItem(0)->source.Count());
  EXPECT_TRUE(f.Action(Action_Save)->isEnabled());

  // Cancelling the conversion dialog leaves the program idle, panel 0 empty.
  f.Action_ConvExecute();
  EXPECT_FALSE(f.ConvertWithTemplate(false));
  EXPECT_FALSE(f.Session().State.Busy);
  EXPECT_EQ(f.StatusText(0), QString());
  EXPECT_EQ(f.Job().Count(), 2);

  // Another extension reads nothing and keeps the job.
  Scripted(f).selectlayer = [](TLayerImportOptions&) {
    ADD_FAILURE() << "no options are asked";
    return false;
  };
  Open(f, Write("notes.TXT", "x"));
  EXPECT_FALSE(f.Session().State.Busy);
  EXPECT_EQ(f.Job().Count(), 2);
}

// The extent of what was read, from the items themselves: line ends, and
// arcs and circles by their centre ± radius.
struct Extent {
  double minx = HUGE_VAL, maxx = -HUGE_VAL, miny = HUGE_VAL, maxy = -HUGE_VAL;
  void Add(double x, double y) {
    minx = std::min(minx, x), maxx = std::max(maxx, x);
    miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
};
Extent ExtentOf(const TDXFITEMS& items) {
  Extent e;
  for (int i = 0; i < items.Count(); ++i) {
    const TDXFITEM* it = items.GetItem(i);
    if (const auto* l = dynamic_cast<const TDXFITEM_LINE*>(it)) e.Add(l->x1, l->y1), e.Add(l->x2, l->y2);
    if (const auto* c = dynamic_cast<const TDXFITEM_CIRCLE*>(it))
      e.Add(c->cx - c->r, c->cy - c->r), e.Add(c->cx + c->r, c->cy + c->r);
    if (const auto* a = dynamic_cast<const TDXFITEM_ARC*>(it))
      e.Add(a->cx - a->r, a->cy - a->r), e.Add(a->cx + a->r, a->cy + a->r);
  }
  return e;
}

// A conversion ends with the list's cursor on its first row, marked but
// with no figure current; a click on that row makes its figure current.
TEST_F(ImportConv, AConversionEndsWithTheCursorOnTheFirstRow) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  DxfLayers(f, {"A", "0"});
  Open(f, Write("frame.dxf", FrameDxf()));
  WaitIdle(f);
  WriteTemplate("frame");
  Scripted(f).dxfconfname = [] { return std::string("frame"); };
  f.Action_ConvExecute();
  ASSERT_TRUE(f.Session().State.Busy);
  WaitIdle(f);
  ASSERT_EQ(f.CutOrder().Count(), 2);
  QTableView* list = Parts(f).StringGrid_FigureList;
  EXPECT_EQ(list->currentIndex().row(), 0);
  const QModelIndexList marked = list->selectionModel()->selectedRows();
  ASSERT_EQ(marked.size(), 1);
  EXPECT_EQ(marked[0].row(), 0);
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
  EXPECT_FALSE(f.Action(Action_AdjustOrg)->isEnabled());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 5)).center());
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  EXPECT_TRUE(f.Action(Action_AdjustOrg)->isEnabled());
}

TEST_F(ImportConv, TheFittedViewShowsTheWholeDrawingWhateverItsFigures) {
  // A drawing of one 10 mm circle was once fitted as a point: the finest
  // step about its centre, with the circle out of sight.
  TForm_Main& f = StartedForm();
  f.resize(1024, 700);
  f.show();  // the view has its real size when the drawing is fitted
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const std::string line = "0\r\nLINE\r\n8\r\n0\r\n10\r\n15\r\n20\r\n30\r\n11\r\n25\r\n21\r\n32\r\n";
  const std::string circle = "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n20\r\n20\r\n30\r\n40\r\n5\r\n";
  const std::string arc = "0\r\nARC\r\n8\r\n0\r\n10\r\n-20\r\n20\r\n30\r\n40\r\n5\r\n50\r\n10\r\n51\r\n80\r\n";
  const std::string text = "0\r\nTEXT\r\n8\r\n0\r\n10\r\n40\r\n20\r\n-10\r\n40\r\n10\r\n1\r\nAB\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"line", line}, {"circle", circle}, {"arc", arc}, {"text", text}, {"mix", circle + arc + text + line},
  };
  for (const auto& [name, entities] : cases) {
    SCOPED_TRACE(name);
    const std::string path =
        Write(std::string(name) + ".dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + entities + "0\r\nENDSEC\r\n0\r\nEOF\r\n");
    DxfLayers(f, {});  // everything lies on layer "0"
    Open(f, path);
    WaitIdle(f);
    ASSERT_GT(f.Drawing().Count(), 0);
    const Extent e = ExtentOf(f.Drawing());
    const int w = f.View()->DataBox()->width(), h = f.View()->DataBox()->height();
    EXPECT_EQ(f.View()->State().zoomindex, FitDrawing(e.minx, e.maxx, e.miny, e.maxy, (e.minx + e.maxx) / 2, (e.miny + e.maxy) / 2, w, h)
                               .zoomindex);
    EXPECT_GT(f.View()->State().zoomindex, 0);
    EXPECT_LE(f.View()->State().originx, e.minx);
    EXPECT_GE(f.View()->State().originx + w * f.View()->State().scale, e.maxx);
    EXPECT_LE(f.View()->State().originy, e.miny);
    EXPECT_GE(f.View()->State().originy + h * f.View()->State().scale, e.maxy);
  }
}

TEST_F(ImportConv, ABoardOfOnePadIsFittedWithItsWidth) {
  // The reader's bounds are pad centres: one pad alone was fitted as a point.
  TForm_Main& f = StartedForm();
  f.resize(1024, 700);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  Open(f, Write("pad.pcb", "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n"
                           "8:NAME=Drill,COLOR=2\r\n[DrawItems]\r\nLAND:X=5,Y=5,AP=20,LE=8\r\n[End]\r\n"));
  WaitIdle(f);
  ASSERT_EQ(f.Drawing().Count(), 1);  // the pad's circle, 1.2 mm across
  const Extent e = ExtentOf(f.Drawing());
  const int w = f.View()->DataBox()->width(), h = f.View()->DataBox()->height();
  EXPECT_EQ(f.View()->State().zoomindex, FitDrawing(e.minx, e.maxx, e.miny, e.maxy, 5, 5, w, h).zoomindex);
  EXPECT_GT(f.View()->State().zoomindex, 0);
  EXPECT_LE(f.View()->State().originx, e.minx);
  EXPECT_GE(f.View()->State().originx + w * f.View()->State().scale, e.maxx);
  EXPECT_LE(f.View()->State().originy, e.miny);
  EXPECT_GE(f.View()->State().originy + h * f.View()->State().scale, e.maxy);
}

TEST_F(ImportConv, ATemplateThatDoesNotReadStopsTheConversionAndLeavesTheProgramFree) {
  TForm_Main& f = StartedForm();
  DxfLayers(f, {"A"});
  Open(f, Write("frame.dxf", FrameDxf()));
  WaitIdle(f);
  struct Case {
    const char* name;
    const char* colour1;  // null: no file
  };
  // A cut type no template gives (hand-edited) is malformed like a bad number.
  for (const Case& c : {Case{"missing", nullptr}, Case{"malformed", "0,0,1.x"},
                        Case{"type42", "-1,0,1,0.1,1,10,10,10,0.1,10,10,TRUE,5000,42"},
                        Case{"type-7", "-1,0,1,0.1,1,10,10,10,0.1,10,10,TRUE,5000,-7"}}) {
    if (c.colour1) WriteTemplate(c.name, c.colour1);
    Scripted(f).dxfconf = [](const std::string&) {};
    Scripted(f).dxfconfname = [&c] { return std::string(c.name); };
    f.Action_ConvExecute();
    EXPECT_FALSE(f.ConvertWithTemplate(true));
    EXPECT_FALSE(f.Session().State.Busy);
    EXPECT_EQ(f.Session().DxfConv, nullptr);
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text,
              U("テンプレート(") + U(c.name) + U(")の読み込みに失敗しました"));
  }
  boxes_.answer(plat::ui::MsgResult::No);
  f.FormCloseQuery();  // asks to close, not "a thread still runs"
  EXPECT_EQ(boxes_.shown().back().text, U("終了してもよろしいですか？"));
}

TEST_F(ImportConv, OnlineDataReadsItsSettingsFileOrSaysItCannot) {
  TForm_Main& f = StartedForm();
  const std::string ocd = Write("board.ocd",
                                "cnt=1&brd=PLATE&dat=BOARD:100000:80000:1:1:500:3000:0:0:0,"
                                "0:50000:40000:0:1500:4000:2000:500");
  // A malformed number in the settings file: the message, and the reader
  // is freed all the same.
  Write("ocdconf/PLATE.ini", "[config]\r\nname=Plate\r\nxyspeed=12x\r\n");
  Scripted(f).ocdselect = [](TOcdImportOptions& o) {
    EXPECT_EQ(o.Angle, 0);
    EXPECT_TRUE(o.AutoOrigin);
    return true;
  };
  Open(f, ocd);
  WaitIdle(f);
  EXPECT_FALSE(f.Session().ReaderRunning());
  ASSERT_FALSE(boxes_.shown().empty());
  EXPECT_EQ(boxes_.shown().back().text, U("オンラインテンプレート(PLATE)の読み込みに失敗しました"));
  EXPECT_EQ(f.StatusText(2), U("ﾃﾝﾌﾟﾚｰﾄ:"));
  EXPECT_EQ(f.Session().SourceTemplateName, "PLATE");
  EXPECT_DOUBLE_EQ(f.Settings.offsetx, -5.0);  // automatic origin

  Write("ocdconf/PLATE.ini", "[config]\r\nname=Plate\r\nxyspeed=300\r\ntoolwidth=3\r\n");
  Open(f, ocd);
  WaitIdle(f);
  EXPECT_EQ(f.StatusText(1), U("ｿｰｽﾌｧｲﾙ:board.ocd (PLATE)"));
  EXPECT_EQ(f.StatusText(2), U("ﾃﾝﾌﾟﾚｰﾄ:PLATE (Plate)"));

  std::string asked;
  Scripted(f).ocdconf = [&](const std::string& name, TCUTCONDITION& c) {
    asked = name;
    EXPECT_DOUBLE_EQ(c.xyspeed, 300);
    return true;
  };
  f.Action_ConvExecute();
  EXPECT_EQ(asked, "PLATE");
  EXPECT_EQ(f.StatusText(0), U("OCDを変換中..."));
  WaitIdle(f);
  EXPECT_EQ(f.StatusText(0), U("変換完了"));
  EXPECT_GT(f.Job().Count(), 0);
}

TEST_F(ImportConv, APcbBoardConvertsThroughThePatternStage) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 700);
  f.show();  // the view has its real size when the drawing is fitted
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The test ticks the pattern stage itself, so each stage can be looked at.
  f.findChild<QTimer*>(QStringLiteral("Timer3"))->stop();
  auto stagedone = [&f] {
    f.PatternTimerTick();
    return f.Session().State.PatternStage == 3;
  };
  Scripted(f).patcutload = [&](TPcbImportOptions& o) {
    EXPECT_EQ(o.FileName, dir_ + "/board.pcb");
    EXPECT_EQ(o.LayerHole, 8);
    return true;
  };
  Open(f, Write("board.pcb", kBoard));
  EXPECT_EQ(f.StatusText(0), U("PCBを読み込み中..."));
  WaitIdle(f);
  ASSERT_TRUE(f.Session().State.HasPatternSource);
  ASSERT_GT(f.Session().Pattern().source.GetCount(), 0);

  Scripted(f).pcbattr = [](TPCBATTR& b) {
    b.condition[0].toolwidth = 0.2;
    return true;
  };
  auto convert = [&] {
    f.Action_ConvExecute();
    EXPECT_TRUE(f.Session().State.Busy);
    WaitIdle(f);
    EXPECT_EQ(f.StatusText(0), U("変換完了"));
    // The stage runs: the job shows the pattern item, no cut may start.
    EXPECT_EQ(f.Session().State.PatternStage, 1);
    EXPECT_EQ(CountType(f.Job(), 10), 1);
    EXPECT_EQ(f.Session().PatternCtl().ToolWidth(), 200);
    EXPECT_FALSE(f.Action(Action_Cut)->isEnabled());
  };
  convert();
  // A second conversion while the library still traces starts over cleanly.
  convert();
  f.PatternTimerTick();  // the stage's first progress in the status bar
  plat::ui::save_form_png(&f, "TForm_Main_PatternStage");
  ASSERT_TRUE(QTest::qWaitFor(stagedone, kWaitMs));

  EXPECT_EQ(f.StatusText(0), U("パターン変換完了"));
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  EXPECT_TRUE(f.Action(Action_Cut)->isEnabled());
  const int results = CountType(f.Job(), kCutTypePattern);
  EXPECT_GT(results, 0);
  EXPECT_EQ(CountType(f.Job(), 10), 1);
  // Holes, then the pattern and its contours, then the outline.
  std::vector<int> colours;
  for (int i : f.CutOrder()) {
    const TPOLYITEM* item = f.Job().GetItem(i);
    colours.push_back(item->type == 10 || item->type == kCutTypePattern ? 2 : ItemColour(*item));
    if (item->type == kCutTypePattern) {
      EXPECT_EQ(item->parent, f.Session().PatternItemIndex);
    }
  }
  EXPECT_TRUE(std::is_sorted(colours.begin(), colours.end(), [](int a, int b) {
    auto rank = [](int c) { return c == 3 || c == 1 ? 0 : c == 2 ? 1 : c == 5 ? 2 : 3; };
    return rank(a) < rank(b);
  }));
  EXPECT_EQ(f.CutOrder().Count(), f.Job().Count());
  f.RepaintView();
  plat::ui::save_form_png(&f, "TForm_Main_PatternDone");

  // Converting again gives the same contours, once.
  f.Action_ConvExecute();
  WaitIdle(f);
  ASSERT_TRUE(QTest::qWaitFor(stagedone, kWaitMs));
  EXPECT_EQ(CountType(f.Job(), kCutTypePattern), results);

  // An order rebuild reorders what is there: no second pattern item.
  boxes_.answer(plat::ui::MsgResult::Yes);
  f.Action_OrdRebuildExecute();
  EXPECT_EQ(f.StatusText(0), U("切削順を再構築中..."));
  WaitIdle(f);
  EXPECT_EQ(f.Session().State.PatternStage, 3);
  EXPECT_EQ(CountType(f.Job(), 10), 1);
  EXPECT_EQ(CountType(f.Job(), kCutTypePattern), results);
  EXPECT_EQ(f.CutOrder().Count(), f.Job().Count());
  f.Session().State.DocumentName = "/somewhere/board.job";

  // A new import forgets the pattern.
  Scripted(f).selectlayer = [](TLayerImportOptions&) { return false; };
  Open(f, Write("frame.dxf", FrameDxf()));
  EXPECT_TRUE(f.Session().State.HasPatternSource);  // cancelled: nothing changed
  DxfLayers(f, {"A"});
  Open(f, Write("frame.dxf", FrameDxf()));
  WaitIdle(f);
  EXPECT_FALSE(f.Session().State.HasPatternSource);
  EXPECT_EQ(f.Session().State.PatternStage, 0);
  EXPECT_EQ(f.Session().Pattern().source.GetCount(), 0);
  EXPECT_EQ(f.Job().Count(), 0);
  EXPECT_TRUE(f.Session().State.DocumentName.empty());
  EXPECT_FALSE(f.Action(Action_Save)->isEnabled());
}

}  // namespace
