// The pattern stage from the main window: a board converted in the window
// is ready to cut the moment its contours are merged, as it would be after
// a save and a reload, and a board the library refuses says so and merges
// nothing.
#include <string>
#include <vector>

#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/tests/board_read.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

// Two pads joined by a track, a lone pad, a drilled hole and the outline.
constexpr char kBoard[] =
    "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n7:NAME=Outline,COLOR=5\r\n"
    "8:NAME=Drill,COLOR=2\r\n[DrawItems]\r\nLAND:X=1.0,Y=1.0,AP=12,LE=1\r\n"
    "LINE:XS=1.0,YS=1.0,XE=4.0,YE=1.0,AP=4,LE=1\r\nLAND:X=4.0,Y=1.0,AP=12,LE=1\r\n"
    "LAND:X=6.0,Y=3.0,AP=20,LE=1\r\nLAND:X=1.0,Y=1.0,AP=6,LE=8\r\n"
    "LINE:XS=0,YS=0,XE=8.0,YE=0,LE=7\r\nLINE:XS=8.0,YS=0,XE=8.0,YE=5.0,LE=7\r\n"
    "LINE:XS=8.0,YS=5.0,XE=0,YE=5.0,LE=7\r\nLINE:XS=0,YS=5.0,XE=0,YE=0,LE=7\r\n[End]\r\n";

class PatternConv : public MainFormTest {
 protected:
  // The window with the board read; the test ticks the pattern stage itself.
  TForm_Main& ReadBoard() {
    TForm_Main& f = StartedForm();
    board_read::ReadBoard(f, dir_ + "/board.pcb", kBoard);
    return f;
  }
  // Converts with this pattern tool width and ticks until the stage ended.
  static void Convert(TForm_Main& f, double toolwidth) {
    Scripted(f).pcbattr = [toolwidth](TPCBATTR& b) {
      b.condition[0].toolwidth = toolwidth;
      return true;
    };
    board_read::ConvertAndFollow(f);
  }
  static std::vector<const TPOLYITEM*> Contours(TForm_Main& f) {
    std::vector<const TPOLYITEM*> out;
    for (const TPOLYITEM* item : f.Job())
      if (item->type == kCutTypePattern) out.push_back(item);
    return out;
  }
};

TEST_F(PatternConv, MergedContoursAreCutAlongAtOnceAsAfterAReload) {
  TForm_Main& f = ReadBoard();
  if (HasFailure()) return;
  Convert(f, 0.2);
  if (HasFailure()) return;
  ASSERT_EQ(f.StatusText(0), U("パターン変換完了"));
  const std::vector<const TPOLYITEM*> contours = Contours(f);
  ASSERT_EQ(contours.size(), 2u);  // the joined pads, the lone pad
  std::vector<std::string> paths;
  for (const TPOLYITEM* item : contours) {
    SCOPED_TRACE(item->working.ToText());
    EXPECT_FALSE(item->incomplete);
    ASSERT_GT(item->working.Count(), 0);
    EXPECT_EQ(item->toolpath.ToText(), item->working.ToText());
    paths.push_back(item->toolpath.ToText());
  }
  // The figure list counts their passes: "n", never "n (0)".
  QAbstractItemModel* rows = Parts(f).StringGrid_FigureList->model();
  for (int position = 0; position < f.CutOrder().Count(); ++position) {
    if (f.Job().GetItem(f.CutOrder().GetItem(position))->type != kCutTypePattern) continue;
    const QString passes = rows->data(rows->index(position, 1)).toString();
    EXPECT_FALSE(passes.contains('(')) << passes.toStdString();
  }

  // Saved and opened again, the same paths.
  f.Session().State.DocumentName = dir_ + "/board.cut";
  ASSERT_TRUE(f.SaveJobTo());
  ASSERT_TRUE(f.LoadJobFrom(f.Session().State.DocumentName));
  std::vector<std::string> reloaded;
  for (const TPOLYITEM* item : Contours(f)) reloaded.push_back(item->toolpath.ToText());
  EXPECT_EQ(reloaded, paths);
}

TEST_F(PatternConv, ABoardTheLibraryRefusesIsReportedAndNothingIsMerged) {
  TForm_Main& f = ReadBoard();
  if (HasFailure()) return;
  Convert(f, 300000.0);  // a 300 m tool: beyond what the library converts
  if (HasFailure()) return;
  EXPECT_EQ(f.StatusText(0), U("パターン変換失敗"));
  EXPECT_EQ(f.Session().State.PatternStage, 0);
  EXPECT_TRUE(Contours(f).empty());
  EXPECT_EQ(f.Session().Pattern().items.Count(), 0);
  EXPECT_EQ(f.Session().Pattern().result.GetCount(), 0);
  EXPECT_EQ(f.CutOrder().Count(), f.Job().Count());

  // The same board with a tool the library takes converts as ever.
  Convert(f, 0.2);
  if (HasFailure()) return;
  EXPECT_EQ(f.StatusText(0), U("パターン変換完了"));
  EXPECT_EQ(Contours(f).size(), 2u);
}

}  // namespace
