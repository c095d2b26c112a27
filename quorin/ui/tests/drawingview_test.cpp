// The drawing view's side of the window: what its signals say the mouse did,
// in drawing millimetres, and the origin picked with the mouse while the
// origin dialog is open.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "platform/text/text.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

class DrawingView : public MainFormTest {
 protected:
  // A shown window with two 10 mm squares cut outside, at (10, 10) and
  // (30, 10), the view at 0.25 mm per pixel with (-20, 0) at its corner.
  TForm_Main& WithSquares() {
    TForm_Main& f = StartedForm();
    for (double x : {10.0, 30.0}) {
      auto item = std::make_unique<TPOLYITEM>();
      item->closed = item->wasclosed = true;
      item->source.FromText(Square(x, 10, 10, 1));
      item->condition = TCUTCONDITION::Defaults();
      item->type = kCutOutside;
      f.CutOrder().Add(f.Job().Add(std::move(item)));
    }
    ShowConverted(f, 0.25, -20, 0);
    return f;
  }
  static QPoint Px(TForm_Main& f, double x, double y) {
    const TViewTransform t = f.View()->Transform();
    return {t.PixelX(x), t.PixelY(y)};
  }
};

TEST_F(DrawingView, SignalsSayWhatTheMouseDidInDrawingMillimetres) {
  TForm_Main& f = WithSquares();
  TDrawingView* view = f.View();
  TPaintBox* box = view->DataBox();
  QSignalSpy hover(view, &TDrawingView::hoverChanged), pressed(view, &TDrawingView::selectPressed),
      clicked(view, &TDrawingView::itemClicked), rectangle(view, &TDrawingView::rectangleChosen),
      menu(view, &TDrawingView::menuRequested), moved(view, &TDrawingView::pointerMoved);

  // Onto the second square's left side, from beside it, and off the view.
  QTest::mouseMove(box, Px(f, 30, 15) + QPoint(-8, 0));
  QTest::mouseMove(box, Px(f, 30, 15));
  ASSERT_EQ(hover.count(), 1);
  EXPECT_EQ(hover.last().at(0).toInt(), 1);
  ASSERT_FALSE(moved.isEmpty());
  EXPECT_DOUBLE_EQ(moved.last().at(0).toDouble(), 30);
  EXPECT_DOUBLE_EQ(moved.last().at(1).toDouble(), 15);
  QTest::mouseMove(Parts(f).StringGrid_FigureList->viewport(), QPoint(20, 20));
  ASSERT_EQ(hover.count(), 2);
  EXPECT_EQ(hover.last().at(0).toInt(), -1);

  // A right click asks for the menu where it was made (none opens: no
  // figure is current or selected).
  QTest::mouseClick(box, Qt::RightButton, {}, Px(f, 12, 15));
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu.last().at(0).toPoint(), box->mapToGlobal(Px(f, 12, 15)));
  EXPECT_DOUBLE_EQ(menu.last().at(1).toDouble(), 12);
  EXPECT_DOUBLE_EQ(menu.last().at(2).toDouble(), 15);
  EXPECT_TRUE(pressed.isEmpty());
  EXPECT_TRUE(clicked.isEmpty());

  QTest::mouseClick(box, Qt::LeftButton, {}, Px(f, 30, 15));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_FALSE(pressed.last().at(0).toBool());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.last().at(0).toInt(), 1);
  EXPECT_FALSE(clicked.last().at(1).toBool());
  EXPECT_EQ(f.Session().State.CurrentRow, 1);

  // Empty space with Ctrl: a click on nothing that adds.
  QTest::mouseClick(box, Qt::LeftButton, Qt::ControlModifier, Px(f, 60, 60));
  ASSERT_EQ(clicked.count(), 2);
  EXPECT_EQ(clicked.last().at(0).toInt(), -1);
  EXPECT_TRUE(clicked.last().at(1).toBool());
  EXPECT_TRUE(pressed.last().at(0).toBool());

  // A drag is a rectangle between the press and the release, and no click.
  QTest::mousePress(box, Qt::LeftButton, {}, Px(f, 5, 25));
  QTest::mouseMove(box, Px(f, 45, 5));
  QTest::mouseRelease(box, Qt::LeftButton, {}, Px(f, 45, 5));
  EXPECT_EQ(clicked.count(), 2);
  ASSERT_EQ(rectangle.count(), 1);
  const QList<QVariant> r = rectangle.last();
  EXPECT_DOUBLE_EQ(r.at(0).toDouble(), 5);
  EXPECT_DOUBLE_EQ(r.at(1).toDouble(), 25);
  EXPECT_DOUBLE_EQ(r.at(2).toDouble(), 45);
  EXPECT_DOUBLE_EQ(r.at(3).toDouble(), 5);
  EXPECT_FALSE(r.at(4).toBool());
  EXPECT_TRUE(f.Session().State.MultiSelection);
}

// While the origin dialog is open, a click in the view puts the origin there
// and a drag that starts on the work area's frame moves the origin by the
// drag; neither touches the selection, and the dialog hears each move.
TEST_F(DrawingView, TheOriginIsPickedWithTheMouse) {
  TForm_Main& f = WithSquares();
  TPaintBox* box = f.View()->DataBox();
  int told = 0;
  Scripted(f).originpickchanged = [&] { ++told; };
  f.SelectFigure(0);
  f.Action_DxfOffsetExecute();
  ASSERT_TRUE(f.Session().OriginPickMode);
  f.OriginPickOffsetX = f.OriginPickOffsetY = 0;

  QTest::mouseClick(box, Qt::LeftButton, {}, Px(f, 50, 40));
  EXPECT_EQ(told, 1);
  EXPECT_DOUBLE_EQ(f.OriginPickOffsetX, 50);
  EXPECT_DOUBLE_EQ(f.OriginPickOffsetY, 40);
  EXPECT_EQ(f.Session().State.CurrentRow, 0);

  // The frame's left side now lies at X range[0] + 50; over it the pointer
  // says it can be moved, and a drag moves the origin as far (20 pixels
  // right and 10 up: 5 mm and 2.5 mm).
  const double left = f.MachineRange[0] + 50;
  const QPoint on = Px(f, left, 60);
  QTest::mouseMove(box, on + QPoint(10, 0));
  QTest::mouseMove(box, on);
  EXPECT_EQ(box->cursor().shape(), Qt::SizeAllCursor);
  QTest::mousePress(box, Qt::LeftButton, {}, on);
  QTest::mouseMove(box, on + QPoint(20, -10));
  EXPECT_EQ(told, 2);
  EXPECT_DOUBLE_EQ(f.OriginPickOffsetX, 55);
  EXPECT_DOUBLE_EQ(f.OriginPickOffsetY, 42.5);
  QTest::mouseRelease(box, Qt::LeftButton, {}, on + QPoint(20, -10));
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(f.View()->RubberBandShown());
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  EXPECT_DOUBLE_EQ(f.Settings.offsetx, 0);  // not before the dialog's OK
}

}  // namespace
