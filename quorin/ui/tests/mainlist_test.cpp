// The main window's figure list, property grid, editing commands, view mouse,
// layer selector and job documents, driven as the operator drives them.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "platform/text/text.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/jobdoc.h"
#include "quorin/machining/gcode.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"
#include "quorin/ui/figurepanel.h"
#include "quorin/ui/paintbox.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

class MainList : public MainFormTest {
 protected:
  // A started window with a converted job of squares along x (colour c_i),
  // shown at a size where every square is on screen.
  TForm_Main& WithJob(std::vector<int> colours = {1, 2, 5}, int type = kCutOutside) {
    TForm_Main& f = StartedForm();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      auto item = std::make_unique<TPOLYITEM>();
      item->closed = item->wasclosed = true;
      item->source.FromText(Square(10 + 20.0 * static_cast<double>(i), 10, 10, colours[i]));
      TCUTCONDITION& c = item->condition;
      c.toolwidth = 1, c.depth = 1, c.zstep = 0.5, c.zspeed = 100, c.xyspeed = 300, c.rspeed = 300;
      c.fastzpos = -2, c.lastxyspeed = 100, c.lastrspeed = 100, c.lastwidth = 0.1, c.spinspeed = 10000;
      c.displaycolour = 0x0000FF;
      item->type = type;
      f.CutOrder().Add(f.Job().Add(std::move(item)));
    }
    ShowConverted(f, 0.2, 0, 0);
    return f;
  }
  QString Cell(TForm_Main& f, int row, int column) {
    auto* m = Parts(f).StringGrid_FigureList->model();
    return m->data(m->index(row, column)).toString();
  }
  QString Grid(TForm_Main& f, int row, int column = 1) {
    return Parts(f).StringGrid_FigureProp->item(row, column)->text();
  }
  // The view pixel of a drawing point.
  QPoint Px(TForm_Main& f, double x, double y) { return {f.View()->Transform().PixelX(x), f.View()->Transform().PixelY(y)}; }
  // A click on a figure-list row (on its 図番 cell, which no in-place box covers).
  void ClickRow(TForm_Main& f, int row, Qt::KeyboardModifiers mods = {}) {
    QTableView* list = Parts(f).StringGrid_FigureList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualRect(list->model()->index(row, 5)).center());
  }
  // The list rows drawn selected.
  std::vector<int> MarkedRows(TForm_Main& f) {
    std::vector<int> rows;
    for (const QModelIndex& i : Parts(f).StringGrid_FigureList->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Keys typed into whatever has the focus, as a keyboard sends them.
  static void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }
  std::string Path(const char* name) { return dir_ + "/" + name; }
};

TEST_F(MainList, ListRowsAndTheCurrentFigure) {
  TForm_Main& f = WithJob();
  EXPECT_EQ(Parts(f).StringGrid_FigureList->model()->rowCount(), 3);
  EXPECT_EQ(Cell(f, 2, 0), "3");
  EXPECT_EQ(Cell(f, 2, 2), QString::fromUtf8("外側"));
  f.SelectFigure(1);
  EXPECT_EQ(f.Session().State.CurrentRow, 1);
  EXPECT_EQ(Parts(f).StringGrid_FigureList->currentIndex().row(), 1);
  EXPECT_EQ(Grid(f, 0), "2");
  EXPECT_EQ(Grid(f, 2), "1.000");
  EXPECT_EQ(Grid(f, 3), "+1.000");
  EXPECT_TRUE(f.Panel()->InPlaceBox(2)->isVisible());
  EXPECT_EQ(f.Panel()->InPlaceBox(2)->currentText(), QString::fromUtf8("外側"));
  // The in-place cut-enable box switches the item off.
  f.Panel()->InPlaceBox(7)->setCurrentIndex(0);
  emit f.Panel()->InPlaceBox(7)->activated(0);
  EXPECT_FALSE(f.Job().GetItem(1)->enabled);
  EXPECT_EQ(Cell(f, 1, 7), QString::fromUtf8("しない"));
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  f.SelectFigure(-1);
  EXPECT_FALSE(f.Panel()->InPlaceBox(2)->isVisible());
  EXPECT_EQ(Grid(f, 2), "");
}

TEST_F(MainList, RowsPickedInTheListWithCtrlAndShift) {
  TForm_Main& f = WithJob({1, 2, 5, 3});
  QTableView* list = Parts(f).StringGrid_FigureList;
  auto at = [&](int row) { return list->visualRect(list->model()->index(row, 5)).center(); };
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(0));
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
  EXPECT_TRUE(f.Session().State.MultiSelection);
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
  EXPECT_TRUE(f.Job().GetItem(0)->selected && f.Job().GetItem(2)->selected);
  EXPECT_FALSE(f.Job().GetItem(1)->selected);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3));
  EXPECT_TRUE(f.Session().State.MultiSelection);
  EXPECT_TRUE(f.Job().GetItem(3)->selected);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(1));
  EXPECT_FALSE(f.Session().State.MultiSelection);
  EXPECT_EQ(f.Session().State.CurrentRow, 1);
}

TEST_F(MainList, GridEditsTheCurrentAndTheSelectedItems) {
  TForm_Main& f = WithJob();
  f.SelectFigure(0);
  Parts(f).StringGrid_FigureProp->item(2, 1)->setText("0");
  EXPECT_EQ(Grid(f, 2), "0.010");
  EXPECT_DOUBLE_EQ(f.Job().GetItem(0)->condition.toolwidth, 0.01);
  EXPECT_EQ(Grid(f, 2, 2), "");
  Parts(f).StringGrid_FigureProp->item(13, 1)->setText("1500");
  EXPECT_EQ(Grid(f, 13, 2), QString::fromUtf8("速度が2000RPM未満です"));
  // Two selected items of widths 1 and 2 show no common width; 3 sets both.
  f.Job().GetItem(1)->condition.toolwidth = 2;
  f.Job().GetItem(1)->selected = f.Job().GetItem(2)->selected = true;
  f.SelectFigure(-2);
  EXPECT_TRUE(f.Session().State.MultiSelection);
  EXPECT_EQ(Grid(f, 0), "2,3");
  EXPECT_EQ(Grid(f, 2), "");
  EXPECT_EQ(Grid(f, 4), "0.500");
  Parts(f).StringGrid_FigureProp->item(2, 1)->setText("3");
  EXPECT_DOUBLE_EQ(f.Job().GetItem(1)->condition.toolwidth, 3);
  EXPECT_DOUBLE_EQ(f.Job().GetItem(2)->condition.toolwidth, 3);
  EXPECT_DOUBLE_EQ(f.Job().GetItem(0)->condition.toolwidth, 0.01);
  EXPECT_EQ(Grid(f, 2), "3.000");
  // Neither a current row nor a selection: the edit is dropped.
  f.SelectFigure(-1);
  Parts(f).StringGrid_FigureProp->item(2, 1)->setText("9");
  EXPECT_EQ(Grid(f, 2), "");
  for (int i = 0; i < 3; ++i) EXPECT_NE(f.Job().GetItem(i)->condition.toolwidth, 9);
}

TEST_F(MainList, CutOrderCommands) {
  TForm_Main& f = WithJob();
  f.SelectFigure(1);  // B
  f.Action_CutListUpExecute();
  EXPECT_EQ(f.CutOrder().Values(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  f.SelectFigure(2);
  f.Session().State.DocumentChanged = false;
  f.Action_CutListDownExecute();  // the last row cannot go down
  EXPECT_EQ(f.CutOrder().Values(), (std::vector<int>{1, 0, 2}));
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  // A and C selected: Top puts them first in their order.
  f.Job().GetItem(0)->selected = f.Job().GetItem(2)->selected = true;
  f.SelectFigure(-2);
  f.Action_CutListTopExecute();
  EXPECT_EQ(f.CutOrder().Values(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  EXPECT_FALSE(f.Session().State.MultiSelection);
  EXPECT_EQ(Cell(f, 1, 5), "3");
}

TEST_F(MainList, FigurePropertiesThroughTheirDialogs) {
  TForm_Main& f = WithJob({1, 2, 5}, kCutFaceHorizontal);
  int asked = 0;
  bool answer = false;
  Scripted(f).plane = [&](bool& ignoreinner) {
    ++asked;
    ignoreinner = true;
    return answer;
  };
  // Two selected area cuts: one dialog, and on OK both take the value.
  f.Job().GetItem(0)->selected = f.Job().GetItem(2)->selected = true;
  f.SelectFigure(-2);
  EXPECT_EQ(f.Action(Action_FigureProp)->isEnabled(), true);
  f.Session().State.DocumentChanged = false;
  f.Action_FigurePropExecute();  // cancelled: nothing changes
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(f.Job().GetItem(0)->condition.ignoreinner);
  EXPECT_FALSE(f.Session().State.DocumentChanged);
  answer = true;
  f.Action_FigurePropExecute();
  EXPECT_TRUE(f.Job().GetItem(0)->condition.ignoreinner && f.Job().GetItem(2)->condition.ignoreinner);
  EXPECT_FALSE(f.Job().GetItem(1)->condition.ignoreinner);
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  // Different cut types selected: no dialog.
  f.SelectFigure(-1);
  f.Action_CutTypeExecute(kCutOutside);  // no row: nothing
  f.SelectFigure(1);
  f.Action_CutTypeExecute(kCutOutside);
  EXPECT_EQ(f.Job().GetItem(1)->type, kCutOutside);
  EXPECT_EQ(f.Action(Action_FigureProp)->text(), QString::fromUtf8("プロパティー(&P)"));
  f.Job().GetItem(0)->selected = f.Job().GetItem(1)->selected = true;
  f.SelectFigure(-2);
  EXPECT_FALSE(f.Action(Action_FigureProp)->isEnabled());
  f.Action_FigurePropExecute();
  EXPECT_EQ(asked, 2);
}

TEST_F(MainList, ASelectionOfOneCutTypeDecidesThePropertyCommandNotTheRowBefore) {
  TForm_Main& f = WithJob({1, 2, 5}, kCutFaceHorizontal);
  f.SelectFigure(1);
  f.Action_CutTypeExecute(kCutOutside);  // the current row has no properties
  ASSERT_FALSE(f.Action(Action_FigureProp)->isEnabled());
  f.Job().GetItem(0)->selected = f.Job().GetItem(2)->selected = true;
  f.SelectFigure(-2);
  EXPECT_TRUE(f.Action(Action_FigureProp)->isEnabled());
  EXPECT_EQ(f.Action(Action_FigureProp)->text(), QString::fromUtf8("面切削のプロパティー(&P)"));
  // And the other way: a face row current before two outside cuts.
  f.SelectFigure(0);
  ASSERT_TRUE(f.Action(Action_FigureProp)->isEnabled());
  f.Job().GetItem(1)->selected = true;
  f.Job().GetItem(2)->type = kCutOutside;
  f.Job().GetItem(2)->selected = true;
  f.SelectFigure(-2);
  EXPECT_FALSE(f.Action(Action_FigureProp)->isEnabled());
  EXPECT_EQ(f.Action(Action_FigureProp)->text(), QString::fromUtf8("プロパティー(&P)"));
}

TEST_F(MainList, TapTableEditorRefreshesTheJobsTaps) {
  TForm_Main& f = WithJob({1, 2}, kCutTap);
  f.Job().GetItem(0)->condition.SetTapName("M3");
  f.Job().GetItem(1)->condition.SetTapName("M9");
  f.Job().GetItem(1)->condition.tappitch = 7;
  Scripted(f).taptable = [](int kind) {
    TTAPCONFIG table(kind == 0 ? TTAPCONFIG::kTap : TTAPCONFIG::kMaleThread);
    table.Append({"M3", 2.5, 100, 3, 0.5, 2.5, 0.1});
    return table.Save();
  };
  f.Action_TapEditExecute();
  EXPECT_EQ(f.Job().GetItem(0)->condition.tappitch, 0.5);
  EXPECT_EQ(f.Job().GetItem(1)->condition.tappitch, 7);  // not in the table
}

// The two tables share their names, as the shipped ones do: a reopened job
// and the male-thread editor give each thread its own table's entry.
TEST_F(MainList, ReopenedThreadsKeepTheirOwnTablesEntries) {
  auto table = [&](const char* name, const char* tool) {
    std::ofstream(Path(name), std::ios::binary) << "M2,0.400,2.000,1.600,100.000,1.000,0.200\r\n"
                                                << "M2.5,0.450,2.500,2.050,100.000," << tool << ",0.200\r\n";
  };
  table("TAP.CFG", "1.500");
  table("TAP_O.CFG", "2.000");
  TForm_Main& f = WithJob({1, 2}, kCutTap);
  f.Job().GetItem(1)->type = kCutMaleThread;
  f.Job().GetItem(0)->condition.SetTapEntry({"M2.5", 1.5, 100, 2.5, 0.45, 2.05, 0.2});
  f.Job().GetItem(1)->condition.SetTapEntry({"M2.5", 2.0, 100, 2.5, 0.45, 2.05, 0.2});
  Scripted(f).savejob = [&] { return Path("threads.cut"); };
  f.Action_SaveAsExecute();
  Scripted(f).openjob = [&] { return Path("threads.cut"); };
  QTest::mouseClick(Parts(f).SpeedButton_Load, Qt::LeftButton);
  ASSERT_EQ(f.Job().Count(), 2);
  EXPECT_EQ(f.Job().GetItem(0)->condition.taptool, 1.5);
  EXPECT_EQ(f.Job().GetItem(1)->condition.taptool, 2.0);
  EXPECT_EQ(UseToolLines(f.CutOrder(), f.Job()),
            (std::vector<std::string>{"1.500mm(TAP:M2.5) : 1図形 - 最大深さ 1.000mm",
                                      "2.000mm(TAP:M2.5) : 1図形 - 最大深さ 1.000mm"}));

  // The male-thread editor's OK: the male thread takes its new entry, the tap keeps its own.
  Scripted(f).taptable = [&](int kind) {
    EXPECT_EQ(kind, TTAPCONFIG::kMaleThread);
    table("TAP_O.CFG", "2.200");
    return true;
  };
  f.Action(Action_TapOEdit)->trigger();
  EXPECT_EQ(f.Job().GetItem(0)->condition.taptool, 1.5);
  EXPECT_EQ(f.Job().GetItem(1)->condition.taptool, 2.2);
}

TEST_F(MainList, MouseClicksAndRectangles) {
  TForm_Main& f = WithJob();
  TPaintBox* view = f.View()->DataBox();
  // A press and a release 3 pixels apart on the first square's left side: a click.
  const QPoint on = Px(f, 10, 15);
  QTest::mousePress(view, Qt::LeftButton, {}, on);
  QTest::mouseMove(view, on + QPoint(3, 0));
  QTest::mouseRelease(view, Qt::LeftButton, {}, on + QPoint(3, 0));
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  // Ctrl adds the second square; empty space with Ctrl keeps both.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, Px(f, 30, 15));
  EXPECT_TRUE(f.Session().State.MultiSelection);
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, Px(f, 100, 100));
  EXPECT_TRUE(f.Job().GetItem(0)->selected && f.Job().GetItem(1)->selected);
  // Without Ctrl empty space clears everything.
  QTest::mouseClick(view, Qt::LeftButton, {}, Px(f, 100, 100));
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
  EXPECT_FALSE(f.Session().State.MultiSelection);
  // 4 pixels apart is a rectangle: one round the last two squares.
  const QPoint a = Px(f, 25, 5), b = Px(f, 65, 25);
  QTest::mousePress(view, Qt::LeftButton, {}, a);
  QTest::mouseMove(view, b);
  EXPECT_TRUE(f.View()->RubberBandShown());
  QTest::mouseRelease(view, Qt::LeftButton, {}, b);
  EXPECT_FALSE(f.View()->RubberBandShown());
  EXPECT_TRUE(f.Session().State.MultiSelection);
  EXPECT_FALSE(f.Job().GetItem(0)->selected);
  EXPECT_TRUE(f.Job().GetItem(1)->selected && f.Job().GetItem(2)->selected);
  // A rectangle 4 pixels wide round nothing selects nothing, but is no click.
  QTest::mousePress(view, Qt::LeftButton, {}, Px(f, 100, 100));
  QTest::mouseRelease(view, Qt::LeftButton, {}, Px(f, 100, 100) + QPoint(4, 0));
  EXPECT_FALSE(f.Session().State.MultiSelection);
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
}

// The band stays over the view through the quick and the full repaint, and
// the release takes it away whole.
TEST_F(MainList, RubberBandSurvivesRepaints) {
  TForm_Main& f = WithJob();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  TPaintBox* view = f.View()->DataBox();
  const QPoint a = Px(f, 25, 5), b = Px(f, 65, 25);
  const QRect band = QRect(a, b).normalized();
  // The band's top edge in the bitmap against the view painted without it.
  auto edge = [&](bool full, bool banded) {
    QImage plain(f.View()->Bitmap()->size(), QImage::Format_RGB32);
    f.View()->PaintInto(plain, full);
    int wrong = 0;
    for (int x = band.left() + 2; x < band.right() - 2; ++x) {
      const QRgb want = (plain.pixel(x, band.top()) ^ (banded ? 0xFFFFFFu : 0u)) & 0xFFFFFFu;
      if ((f.View()->Bitmap()->pixel(x, band.top()) & 0xFFFFFFu) != want) ++wrong;
    }
    return wrong;
  };
  QTest::mousePress(view, Qt::LeftButton, {}, a);
  QTest::mouseMove(view, b);
  ASSERT_TRUE(f.View()->RubberBandShown());
  // A repaint request (the cut timer's) paints the quick view now.
  f.RepaintView();
  view->repaint();
  EXPECT_EQ(edge(false, true), 0);
  for (int i = 0; i < 7; ++i) f.Timer3Timer();
  EXPECT_EQ(edge(true, true), 0);
  QTest::mouseMove(view, b + QPoint(5, 5));
  QTest::mouseRelease(view, Qt::LeftButton, {}, b + QPoint(5, 5));
  EXPECT_FALSE(f.View()->RubberBandShown());
  view->repaint();
  for (int i = 0; i < 7; ++i) f.Timer3Timer();
  EXPECT_EQ(edge(true, false), 0);
}

// An import clears the old job's selection with it: no in-place box and no
// grid value stays over the empty list.
TEST_F(MainList, AnImportClearsTheSelection) {
  TForm_Main& f = WithJob();
  f.SelectFigure(1);
  ASSERT_TRUE(f.Panel()->InPlaceBox(2)->isVisible());
  ASSERT_EQ(Grid(f, 2), "1.000");
  const std::string path = dir_ + "/next.dxf";
  std::ofstream(path, std::ios::binary)
      << "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nA\r\n10\r\n0\r\n20\r\n0\r\n11\r\n"
         "10\r\n21\r\n5\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";
  Scripted(f).importfile = [path] { return path; };
  Scripted(f).selectlayer = [](TLayerImportOptions& o) {
    o.LayerNames = {"A"};
    return true;
  };
  f.Action_OpenExecute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, 60000));
  EXPECT_EQ(f.Job().Count(), 0);
  EXPECT_EQ(f.Drawing().Count(), 1);
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
  for (int c : {2, 3, 4, 7, 8}) EXPECT_FALSE(f.Panel()->InPlaceBox(c)->isVisible()) << c;
  for (int r = 0; r < Parts(f).StringGrid_FigureProp->rowCount(); ++r)
    for (int c = 1; c < 3; ++c) EXPECT_EQ(Grid(f, r, c), "") << r << "," << c;
}

// From 1000 on the numbers still show whole in their 32-pixel columns.
TEST_F(MainList, NumberColumnsShowWholeNumbers) {
  TForm_Main& f = WithJob(std::vector<int>(1000, 1));
  QTableView* list = Parts(f).StringGrid_FigureList;
  const QFontMetrics fm(list->font());
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 1;
  for (int c : {0, 1, 5, 6}) {
    const QString text = Cell(f, 999, c);
    EXPECT_EQ(fm.elidedText(text, Qt::ElideRight, list->columnWidth(c) - margin), text) << c;
  }
  EXPECT_EQ(Cell(f, 999, 0), "1000");
  const int types = list->columnWidth(2);  // fits the cut-type names whatever the rows
  // A short job keeps the narrow columns.
  f.SelectFigure(-1);
  f.CutOrder().Clear();
  f.Job().Clear();
  f.RefreshFigureList();
  EXPECT_EQ(list->columnWidth(0), 32);
  EXPECT_EQ(list->columnWidth(2), types);
}

TEST_F(MainList, RightDragPansAndHoverShowsThePosition) {
  TForm_Main& f = WithJob();
  f.View()->State().scale = 0.4;
  f.View()->State().originx = 50;
  TPaintBox* view = f.View()->DataBox();
  QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseMove(view, QPoint(200, 100));
  QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(200, 100));
  EXPECT_NEAR(f.View()->State().originx, 10, 1e-9);
  // A move to where the pointer already is sends no event: an earlier test
  // in the same process may have left it there, so come from beside it.
  QTest::mouseMove(view, Px(f, 10, 15) + QPoint(3, 3));
  QTest::mouseMove(view, Px(f, 10, 15));
  EXPECT_EQ(f.View()->HoveredItem(), 0);
  EXPECT_TRUE(f.StatusText(3).startsWith("X= "));
  EXPECT_TRUE(f.StatusText(3).endsWith("mm"));
}

TEST_F(MainList, ClickAfterAnAngleCorrectionHitsWhatIsShown) {
  TForm_Main& f = WithJob();
  f.Job().rotation.SetRotation(0, 0, 0.3);
  f.ApplyRotationToFigures();
  f.RebuildAllToolPaths();
  f.RefreshFigureList();
  // The view shows the work turned back: the first square's left side lies
  // where the drawing put it.
  QTest::mouseClick(f.View()->DataBox(), Qt::LeftButton, {}, Px(f, 10, 15));
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
}

TEST_F(MainList, LayerSelectorHidesAColour) {
  TForm_Main& f = WithJob();
  TPaintBox* layers = Parts(f).PaintBox_LayerSelect;
  Parts(f).ScrollBar_LayerSelect->setValue(0);
  const QPoint icon(kLayerVisibleX + 4, 5 * kLayerRowHeight + 6);
  // A double click as the mouse sends it: its first press picks the row and
  // zone, and the second press ends with its release.
  auto dclick = [&] {
    QTest::mouseClick(layers, Qt::LeftButton, {}, icon);
    QTest::mouseDClick(layers, Qt::LeftButton, {}, icon);
    QTest::mouseRelease(layers, Qt::LeftButton, {}, icon);
  };
  f.SelectFigure(2);
  ASSERT_TRUE(f.Panel()->InPlaceBox(7)->isVisible());
  dclick();
  EXPECT_FALSE(IsColourVisible(5));
  EXPECT_FALSE(IsColourPickable(5));
  EXPECT_FALSE(f.Panel()->InPlaceBox(7)->isVisible());  // the row says しない, no box says otherwise
  EXPECT_EQ(Cell(f, 2, 7), QString::fromUtf8("しない"));
  QTest::mouseClick(f.View()->DataBox(), Qt::LeftButton, {}, Px(f, 50, 15));
  EXPECT_EQ(f.Session().State.CurrentRow, -1);  // hidden items are not picked
  dclick();
  EXPECT_TRUE(IsColourVisible(5));
}

// The pop-up menu's editing commands act on the current figure, or on every
// selected one, and the list shows what they changed; a locked job keeps
// its flags.
TEST_F(MainList, EditingCommandsChangeTheCurrentFigureOrTheSelection) {
  TForm_Main& f = WithJob({1, 2, 5});
  f.SelectFigure(1);
  const TPOLYITEM& second = *f.Job().GetItem(1);
  f.Action(Action_CutDisable)->trigger();
  EXPECT_FALSE(second.enabled);
  EXPECT_EQ(Cell(f, 1, 7), QString::fromUtf8("しない"));
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  f.Action(Action_PauseEnable)->trigger();
  EXPECT_TRUE(second.pause);
  EXPECT_EQ(Cell(f, 1, 8), QString::fromUtf8("する"));
  f.Action(Action_FinishOn)->trigger();
  EXPECT_TRUE(second.condition.finishing);
  EXPECT_EQ(Cell(f, 1, 3), QString::fromUtf8("する"));
  f.Action(Action_InvertInOut)->trigger();
  EXPECT_EQ(second.type, kCutInside);
  EXPECT_EQ(Cell(f, 1, 2), QString::fromUtf8("内側"));
  f.Action(Action_FinishOff)->trigger();
  EXPECT_FALSE(second.condition.finishing);
  EXPECT_EQ(Cell(f, 1, 3), QString::fromUtf8("しない"));
  EXPECT_EQ(f.Panel()->InPlaceBox(3)->currentIndex(), 0);  // the current row's box follows
  EXPECT_TRUE(f.Job().GetItem(0)->enabled && f.Job().GetItem(2)->enabled);

  // Two selected: both change, the third does not.
  ClickRow(f, 0);
  ClickRow(f, 2, Qt::ControlModifier);
  ASSERT_TRUE(f.Session().State.MultiSelection);
  f.Action(Action_CutDisable)->trigger();
  EXPECT_FALSE(f.Job().GetItem(0)->enabled);
  EXPECT_FALSE(f.Job().GetItem(2)->enabled);
  f.Action(Action_PauseEnable)->trigger();
  EXPECT_TRUE(f.Job().GetItem(0)->pause && f.Job().GetItem(2)->pause);
  f.Action(Action_CutEnable)->trigger();
  EXPECT_TRUE(f.Job().GetItem(0)->enabled && f.Job().GetItem(2)->enabled);
  EXPECT_FALSE(second.enabled);

  // While a cut runs the flags stay as they are, even asked directly.
  f.Session().State.JobLocked = true;
  f.SetPauseBefore(false);
  f.SetCutEnabled(false);
  EXPECT_TRUE(f.Job().GetItem(0)->pause && f.Job().GetItem(0)->enabled);
}

// The findings column follows an in-place cut-type change: a circle cut as
// a spiral has a Z-speed note, the same circle not cut has none.
TEST_F(MainList, FindingsFollowAnInPlaceCutTypeChange) {
  TForm_Main& f = WithJob({1});
  TPOLYITEM& item = *f.Job().GetItem(0);
  item.source.Clear();
  item.source.FromText("A,10,15,10,15,15,15,0,1");
  f.ApplyRotationToFigures();
  f.RebuildAllToolPaths();
  f.RefreshFigureList();
  f.SelectFigure(0);
  ASSERT_FALSE(Grid(f, 5, 2).isEmpty());
  QComboBox* types = f.Panel()->InPlaceBox(2);
  const int none = types->findData(kCutNone);
  ASSERT_GE(none, 0);
  types->setCurrentIndex(none);
  emit types->activated(none);
  EXPECT_EQ(item.type, kCutNone);
  EXPECT_EQ(Grid(f, 5, 2), "");
}

TEST_F(MainList, SaveLoadSaveThroughTheWindow) {
  TForm_Main& f = WithJob({1, 2, 5}, kCutInside);
  f.Job().rotation.SetRotation(1.5e-6, -0.25, 0.0000015);
  f.Session().MirrorX = true;
  f.Session().State.HasPatternSource = true;
  f.SetPatternSource({{TRAZEL_PCBPOINT, 1000, 2000, 0, 0, 500}});
  f.Action_CutListLastExecute();
  std::string asked;
  Scripted(f).savejob = [&] { return asked = Path("job.cut"); };
  f.Action_SaveExecute();  // no name yet: Save As asks
  EXPECT_EQ(asked, Path("job.cut"));
  EXPECT_FALSE(f.Session().State.DocumentChanged);
  std::string first;
  ASSERT_TRUE(plat::read_file(Path("job.cut"), first));
  std::vector<std::string> paths;
  for (const TPOLYITEM* item : f.Job()) paths.push_back(item->toolpath.ToText());

  Scripted(f).openjob = [&] { return Path("job.cut"); };
  f.Action_LoadExecute();
  EXPECT_TRUE(boxes_.shown().empty());
  ASSERT_EQ(f.Job().Count(), 3);
  EXPECT_TRUE(f.Session().MirrorX);
  EXPECT_TRUE(f.Session().State.HasPatternSource);
  EXPECT_EQ(f.StatusText(2), QString::fromUtf8("ﾃﾝﾌﾟﾚｰﾄ:不明"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Job().GetItem(i)->toolpath.ToText(), paths[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Parts(f).StringGrid_FigureList->model()->rowCount(), 3);
  f.Action_SaveExecute();
  std::string second;
  ASSERT_TRUE(plat::read_file(Path("job.cut"), second));
  EXPECT_EQ(second, first);
}

TEST_F(MainList, ALoadedPatternItemIsTheOneAWidthChangeRestarts) {
  TForm_Main& f = WithJob({1, 2, 5}, kCutInside);
  f.Job().GetItem(1)->type = kCutTypePatternSource;
  Scripted(f).savejob = [&] { return Path("pattern.cut"); };
  f.Action_SaveAsExecute();
  f.Session().PatternItemIndex = -1;
  ASSERT_TRUE(f.LoadJobFrom(Path("pattern.cut")));
  EXPECT_EQ(f.Session().PatternItemIndex, 1);
}

TEST_F(MainList, DocumentFailures) {
  TForm_Main& f = WithJob();
  // A damaged document: the job is left empty and the name forgotten.
  ASSERT_TRUE(plat::write_file_atomic(Path("bad.cut"), "0,0\r\n7\r\n"));
  EXPECT_FALSE(f.LoadJobFrom(Path("bad.cut")));
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("読み込みに失敗しました"));
  EXPECT_EQ(f.Job().Count(), 0);
  EXPECT_TRUE(f.Session().State.DocumentName.empty());
  EXPECT_FALSE(f.HasJob());
  EXPECT_EQ(Parts(f).StringGrid_FigureList->model()->rowCount(), 1);
  // A folder that does not exist cannot take the document; the name stays.
  f.Session().State.DocumentName = Path("missing/job.cut");
  f.Session().State.DocumentChanged = true;
  f.Action_SaveExecute();
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[1].text, QString::fromUtf8("CreateFile API でエラー"));
  EXPECT_EQ(f.Session().State.DocumentName, Path("missing/job.cut"));
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  // Save As to such a folder keeps the name and the caption it had.
  f.Session().State.DocumentName = Path("kept.cut");
  f.UpdateActionStates();
  const QString caption = f.windowTitle();
  ASSERT_TRUE(caption.contains(QStringLiteral("kept")));
  Scripted(f).savejob = [&] { return Path("missing/other.cut"); };
  f.Action_SaveAsExecute();
  ASSERT_EQ(boxes_.shown().size(), 3u);
  EXPECT_EQ(boxes_.shown()[2].text, QString::fromUtf8("CreateFile API でエラー"));
  EXPECT_EQ(f.Session().State.DocumentName, Path("kept.cut"));
  EXPECT_EQ(f.windowTitle(), caption);
}

TEST_F(MainList, DocumentWithKilometreCoordinatesLoadsInBoundedTime) {
  // Found by fuzzing the document reader: rebuilding the paths after the load
  // sampled a line two million metres long every millimetre, past int.
  static const char kDocument[] =
    "0.000,0.000,0.0090,0.000,0.000,300.000,0.0002222222222222222222,0000,FAL\xa9\xba\xd3\xb9\x41LSE,10,20,-0.25\x0d\x0a"
    "1,0\x0d\x0a"
    "-1,0,0,0,0,0.000,0.000,0.000,0.000,0.000,0,0.000,0.000,0.000,0.000,0.000,0.000,0,0,0.004,0.001,0,0,1,0,0,0,0.000,2.000,120.000,3.000,2.459,0.500,0,0,0.100,,0.500,10.000,0.000*\x0d\x0a"
    "2,3,1,1,0,-1.000,0.000,1.500,0.300,2.000,255,10.000,120.000,0.100,60.000,,,,,,,,,,,,,,,,3.000,2.459,0.500,0,1,0.000,M3*P,1.000,-2.000,7:L,0.123,5.000,-69.,2222222222,0000,FAL\xa9\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32\x32,000,-0.500,0.000,10.000,0.000,2.500,0\x0d\x0a";
  TForm_Main& f = StartedForm();
  ASSERT_TRUE(plat::write_file_atomic(Path("huge.cut"), std::string_view(kDocument, sizeof kDocument - 1)));
  EXPECT_TRUE(f.LoadJobFrom(Path("huge.cut")));
  EXPECT_EQ(f.Job().Count(), 2);
}

// After opening a job the list cursor is on its first row and marked, with
// no figure current: the order commands act on the row the operator sees,
// on the first load after start as on a later one.
TEST_F(MainList, OpeningAJobPutsTheListCursorOnItsFirstRow) {
  {
    TForm_Main& f = WithJob({1, 2, 5});
    Scripted(f).savejob = [&] { return Path("three.cut"); };
    f.Action_SaveAsExecute();
    ASSERT_FALSE(f.Session().State.DocumentChanged);
  }
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first load" : "after another job");
    TForm_Main& f = first ? StartedForm() : WithJob({1, 2, 5, 3});
    f.resize(1024, 720);
    f.show();
    if (!first) ClickRow(f, 2);  // the other job's cursor on its third row
    Scripted(f).openjob = [&] { return Path("three.cut"); };
    QTest::mouseClick(Parts(f).SpeedButton_Load, Qt::LeftButton);
    ASSERT_EQ(f.CutOrder().Count(), 3);
    EXPECT_EQ(Parts(f).StringGrid_FigureList->currentIndex().row(), 0);
    EXPECT_EQ(MarkedRows(f), std::vector<int>{0});
    EXPECT_EQ(f.Session().State.CurrentRow, -1);
    EXPECT_EQ(Grid(f, 2), "");
    EXPECT_FALSE(Parts(f).SpeedButton_CutListTop->isEnabled());
    EXPECT_FALSE(Parts(f).SpeedButton_CutListUp->isEnabled());
    EXPECT_TRUE(Parts(f).SpeedButton_CutListDown->isEnabled());
    EXPECT_TRUE(Parts(f).SpeedButton_CutListLast->isEnabled());
    EXPECT_FALSE(f.Session().State.DocumentChanged);
    // 下へ moves the marked entry and makes it current.
    QTest::mouseClick(Parts(f).SpeedButton_CutListDown, Qt::LeftButton);
    EXPECT_EQ(f.CutOrder().Values(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(f.Session().State.CurrentRow, 1);
  }
}

// The row that holds the list's cursor is marked whenever no figure is
// current, and a click on it makes its figure current: after a click on empty
// view space and after a cut ended on it.
TEST_F(MainList, ClickingTheMarkedRowMakesItsFigureCurrent) {
  TForm_Main& f = WithJob({1, 2, 5});
  auto current = [&](int row) {
    EXPECT_EQ(f.Session().State.CurrentRow, row);
    EXPECT_EQ(Grid(f, 0), QString::number(row + 1));
    EXPECT_EQ(Grid(f, 2), "1.000");
    EXPECT_TRUE(f.Action(Action_CutDisable)->isEnabled());
    EXPECT_TRUE(f.Action(Action_AdjustOrg)->isEnabled());
  };
  ClickRow(f, 1);
  ASSERT_EQ(f.Session().State.CurrentRow, 1);
  QTest::mouseClick(f.View()->DataBox(), Qt::LeftButton, {}, Px(f, 100, 100));
  ASSERT_EQ(f.Session().State.CurrentRow, -1);
  EXPECT_EQ(MarkedRows(f), std::vector<int>{1});
  EXPECT_FALSE(f.Action(Action_AdjustOrg)->isEnabled());
  ClickRow(f, 1);
  current(1);

  // A cut that ends on the last figure leaves it marked.
  f.GCode = std::make_unique<TGCODE>();
  f.Session().State.Busy = f.Session().State.JobLocked = true;
  f.UpdateActionStates();
  f.WMNotifyGcodeState(2, -6);
  f.WMNotifyGcodeEnd(0, 0);
  ASSERT_EQ(f.GCode, nullptr);
  ASSERT_EQ(f.Session().State.CurrentRow, -1);
  EXPECT_EQ(MarkedRows(f), std::vector<int>{2});
  ClickRow(f, 2);
  current(2);

  // Ctrl adds a row to a selection; a plain click on that row, which now
  // holds the cursor, makes it the one current figure.
  ClickRow(f, 0, Qt::ControlModifier);
  ASSERT_TRUE(f.Session().State.MultiSelection);
  ClickRow(f, 0);
  EXPECT_FALSE(f.Session().State.MultiSelection);
  current(0);
}

// The hover outline is drawn over the view while the pointer is on a figure
// and goes when the pointer leaves the view.
TEST_F(MainList, HoverOutlineGoesWhenThePointerLeavesTheView) {
  TForm_Main& f = WithJob();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  TPaintBox* view = f.View()->DataBox();
  auto shown = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  auto bitmap = [&] { return f.View()->Bitmap()->convertToFormat(QImage::Format_RGB32); };
  QTest::mouseMove(view, Px(f, 10, 15) + QPoint(3, 3));
  QTest::mouseMove(view, Px(f, 10, 15));
  ASSERT_EQ(f.View()->HoveredItem(), 0);
  const QImage hovered = shown();
  EXPECT_NE(hovered, bitmap());
  // On to the figure list.
  QTest::mouseMove(Parts(f).StringGrid_FigureList->viewport(), QPoint(20, 20));
  EXPECT_EQ(f.View()->HoveredItem(), -1);
  EXPECT_EQ(shown(), bitmap());
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// With the mirror flag the machine cuts drawing X at -(x - offset X): the
// list's 範囲. column, the frame in the view and the warning before a cut all
// see the square there.
TEST_F(MainList, MirroredCutIsCheckedAgainstOneRange) {
  link_.range = {0, 100, 0, 100, -80, 0, 0, 0};
  TForm_Main& f = WithJob({1});  // a square at X 10..20, cut outside
  f.Session().MirrorX = true;
  Scripted(f).savejob = [&] { return Path("mirror.cut"); };
  f.Action_SaveAsExecute();
  struct Warnings final : TScriptedDialogs {
    using TScriptedDialogs::TScriptedDialogs;
    bool AskContinue(const std::string&, const std::string& text, const std::string&) override {
      asked.push_back(text);
      return false;
    }
    void ShowError(const std::string&, const std::string& text, const std::string&) override {
      asked.push_back(text);
    }
    bool CutExec(TCutExecValues&) override { return false; }
    std::vector<std::string> asked;
  };
  for (bool mirror : {true, false}) {
    SCOPED_TRACE(mirror ? "mirrored" : "not mirrored");
    auto dialogs = std::make_unique<Warnings>(f);
    Warnings& warnings = *dialogs;
    f.SetDialogs(std::move(dialogs));
    warnings.openjob = [&] { return Path("mirror.cut"); };
    QTest::mouseClick(Parts(f).SpeedButton_Load, Qt::LeftButton);
    ASSERT_EQ(f.Session().MirrorX, true);
    f.Session().MirrorX = mirror;  // as the cut-start dialog's 左右反転 leaves it
    f.RefreshFigureList();
    EXPECT_EQ(Cell(f, 0, 9), mirror ? QString::fromUtf8("範囲.") : QString());
    // The frame: X -100..0 mirrored, 0..100 otherwise.
    f.View()->State().scale = 0.5, f.View()->State().originx = -110, f.View()->State().originy = -20;
    f.RepaintView();
    const QImage view = f.View()->DataBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto frameat = [&](double x) {
      const QPoint p = Px(f, x, 50);
      for (int dx = -1; dx <= 1; ++dx)
        if (view.pixelColor(p.x() + dx, p.y()) == QColor(0, 0, 0xC0)) return true;
      return false;
    };
    EXPECT_EQ(frameat(-100), mirror);
    EXPECT_EQ(frameat(100), !mirror);
    QTest::mouseClick(Parts(f).SpeedButton_Cut, Qt::LeftButton);
    if (mirror) {
      ASSERT_EQ(warnings.asked.size(), 1u);
      EXPECT_EQ(warnings.asked[0], "切削データ(切削番号:1)が加工範囲外に存在します。\n続行しますか？");
    } else {
      for (const std::string& t : warnings.asked) EXPECT_EQ(t.find("加工範囲外"), std::string::npos) << t;
    }
  }
}

// The list's narrow columns fit what they show in the program's font:
// "パターン" in 種類 and every finding in ｴﾗｰ.
TEST_F(MainList, TextColumnsShowTheirTextsWhole) {
  TForm_Main& f = WithJob({1, 2, 5});
  f.Job().GetItem(0)->type = kCutPatternPath;
  f.Job().GetItem(1)->incomplete = true;
  f.Job().GetItem(1)->condition.xyspeed = 0.5;
  f.Job().GetItem(1)->source.Clear();
  f.Job().GetItem(1)->source.FromText(Square(500, 10, 10, 2));
  f.ApplyRotationToFigures();
  f.Job().GetItem(1)->toolpath.Clear();
  f.Job().GetItem(1)->toolpath.FromText(Square(500, 10, 10, 2));
  f.RefreshFigureList();
  ASSERT_EQ(Cell(f, 0, 2), QString::fromUtf8("パターン"));
  ASSERT_EQ(Cell(f, 1, 9), QString::fromUtf8("パス1.範囲.設定."));
  QTableView* list = Parts(f).StringGrid_FigureList;
  const QFontMetrics fm(list->font());
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 1;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < kFigureListColumns; ++c) {
      const QString text = Cell(f, row, c);
      EXPECT_EQ(fm.elidedText(text, Qt::ElideRight, list->columnWidth(c) - margin), text) << row << "," << c;
    }
  // The headings too, in the header's font.
  QHeaderView* head = list->horizontalHeader();
  const QFontMetrics hm(head->font());
  const int hmargin = 2 * head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
  for (int c = 0; c < kFigureListColumns; ++c) {
    const QString text = QString::fromUtf8(FigureListHeading(c));
    EXPECT_LE(hm.horizontalAdvance(text) + hmargin, head->sectionSize(c)) << c;
  }
}

// The check column takes the grid's free width, so that the longest
// findings read whole, and keeps its own width in a narrow panel.
TEST_F(MainList, CheckTextsShowWhole) {
  TForm_Main& f = WithJob({1, 2, 5});
  TCUTCONDITION& c = f.Job().GetItem(0)->condition;
  c.beginzpos = -3;  // above the fast-descent Z
  c.zstep = 0;
  ClickRow(f, 0);
  QTableWidget* grid = Parts(f).StringGrid_FigureProp;
  ASSERT_EQ(Grid(f, 8, 2), QString::fromUtf8("高速移動位置が切削開始位置より深いです"));
  ASSERT_EQ(Grid(f, 4, 2), QString::fromUtf8("ステップが0.0以下です小さすぎます"));
  const QFontMetrics fm(grid->font());
  const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
  for (int row = 1; row < kFigurePropRows; ++row) {
    const QString text = Grid(f, row, 2);
    EXPECT_EQ(fm.elidedText(text, Qt::ElideRight, grid->columnWidth(2) - margin), text) << row;
  }
  EXPECT_EQ(grid->columnViewportPosition(2) + grid->columnWidth(2), grid->viewport()->width());
  EXPECT_EQ(grid->columnWidth(0), 112);
  EXPECT_EQ(grid->columnWidth(1), 73);

  // A panel dragged narrow: the column keeps its width and the grid scrolls.
  auto* splitter = f.findChild<QSplitter*>(QStringLiteral("Splitter_Main"));
  ASSERT_NE(splitter, nullptr);
  splitter->setSizes({1000, 200});
  QApplication::processEvents();
  ASSERT_LT(grid->viewport()->width(), 112 + 73 + 211);
  EXPECT_EQ(grid->columnWidth(2), 211);
}

// A mistyped number in the grid is refused as the cutting settings dialog
// refuses it: the selected figures keep their value and their outline.
TEST_F(MainList, GridRefusesAMistypedNumber) {
  TForm_Main& f = WithJob({1, 2, 5});
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ClickRow(f, 0);
  ClickRow(f, 2, Qt::ControlModifier);
  ASSERT_TRUE(f.Session().State.MultiSelection);
  f.Session().State.DocumentChanged = false;
  const std::string path = f.Job().GetItem(0)->toolpath.ToText();
  QTableWidget* grid = Parts(f).StringGrid_FigureProp;
  auto edit = [&](int row, const QString& typed) {
    // A click on a cell already selected would open its editor after a while.
    if (!grid->item(row, 1)->isSelected())
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
    ASSERT_EQ(grid->currentRow(), row);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    Type(typed);
    ASSERT_NE(QApplication::focusWidget(), grid);  // the cell's editor
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The editor commits and closes on the next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }));
  };
  edit(2, "3,0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.shown().empty(); }));
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("'3,0' は正しい数値ではありません"));
  EXPECT_EQ(boxes_.shown()[0].icon, plat::ui::MsgIcon::Error);
  EXPECT_EQ(Grid(f, 2), "1.000");
  for (int i : {0, 2}) EXPECT_EQ(f.Job().GetItem(i)->condition.toolwidth, 1.0) << i;
  EXPECT_EQ(f.Job().GetItem(0)->toolpath.ToText(), path);
  EXPECT_FALSE(f.Session().State.DocumentChanged);
  // A number typed right is taken.
  edit(2, "2.5");
  for (int i : {0, 2}) EXPECT_EQ(f.Job().GetItem(i)->condition.toolwidth, 2.5) << i;
  EXPECT_EQ(f.Job().GetItem(1)->condition.toolwidth, 1.0);
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  EXPECT_EQ(boxes_.shown().size(), 1u);
}

// An order rebuild keeps the items but leaves no figure current: nothing of
// the row current before it stays to be edited.
TEST_F(MainList, AnOrderRebuildLeavesNoFigureCurrent) {
  TForm_Main& f = WithJob({1, 2, 5});
  ClickRow(f, 1);
  ASSERT_EQ(f.Session().State.CurrentRow, 1);
  ASSERT_TRUE(f.Panel()->InPlaceBox(2)->isVisible());
  boxes_.answer(plat::ui::MsgResult::Yes);
  QTest::mouseClick(Parts(f).SpeedButton_OrdRebuild, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Session().State.Busy; }, 60000));
  EXPECT_EQ(f.StatusText(0), U("変換完了"));
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
  for (int c : {2, 3, 4, 7, 8}) {
    EXPECT_FALSE(f.Panel()->InPlaceBox(c)->isVisible()) << c;
    EXPECT_FALSE(f.Panel()->InPlaceBox(c)->isEnabled()) << c;
  }
  for (int row = 0; row < kFigurePropRows; ++row)
    for (int column : {1, 2}) EXPECT_EQ(Grid(f, row, column), "") << row << "," << column;
  EXPECT_EQ(MarkedRows(f), std::vector<int>{0});
  // A click makes a figure current again, with its boxes.
  ClickRow(f, 2);
  EXPECT_EQ(f.Session().State.CurrentRow, 2);
  EXPECT_TRUE(f.Panel()->InPlaceBox(2)->isEnabled());
  EXPECT_EQ(Grid(f, 2), "1.000");
}

// Closing the window while a cell's editor is open: the editor's last
// commit must not reach a window that is half gone.
TEST_F(MainList, ClosingWithAGridEditorOpenCommitsNothingIntoTheGoneWindow) {
  TForm_Main& f = WithJob({1, 2, 5});
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ClickRow(f, 0);
  QTableWidget* grid = Parts(f).StringGrid_FigureProp;
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 1)).center());
  ASSERT_EQ(QApplication::focusWidget(), grid);
  Type("2.5");
  ASSERT_NE(QApplication::focusWidget(), grid);  // the cell's editor
  form_.reset();
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(MainList, Pictures) {
  TForm_Main& f = WithJob({1, 2, 5, 3, 4, 6, 7, 1, 2});
  f.Job().GetItem(3)->selected = f.Job().GetItem(4)->selected = f.Job().GetItem(6)->selected = true;
  f.Job().GetItem(6)->condition.toolwidth = 2;
  f.Job().GetItem(4)->condition.zspeed = 0.05;
  // The widest texts of the narrow columns: a pattern path and a figure
  // beyond the machining range with a finding.
  f.Job().GetItem(7)->type = kCutPatternPath;
  f.Job().GetItem(8)->condition.xyspeed = 0.5;
  f.Job().GetItem(8)->source.Clear();
  f.Job().GetItem(8)->source.FromText(Square(500, 10, 10, 2));
  f.ApplyRotationToFigures();
  f.RebuildAllToolPaths();
  f.RefreshFigureList();
  f.SelectFigure(-2);
  SetColourVisible(6, false);
  SetColourSelectable(3, false);
  f.RefreshFigureList();
  QTest::qWait(0);
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_multiselection").isEmpty());
  EXPECT_FALSE(plat::ui::save_form_png(Parts(f).Panel_Layer, "TForm_Main_layers").isEmpty());
  f.SelectFigure(1);
  f.Job().GetItem(1)->condition.zspeed = 0.05;
  f.Job().GetItem(1)->condition.beginzpos = -3;  // the longest finding
  f.SelectFigure(1);
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_figurelist").isEmpty());
}

}  // namespace
