// The main window's view: zoom box and wheel, the delayed full view, and
// pictures of the window with a drawing and with a converted job.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include "platform/threads/clock.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/viewgeom.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/paintbox.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"

namespace {

class MainView : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    link_.range = {0, 200, 0, 150, -60, 0, 0, 0};
  }

  void Line(TDXFITEMS& d, int colour, double x1, double y1, double x2, double y2) {
    d.Emplace<TDXFITEM_LINE>(colour, x1, y1, x2, y2, DXF_NO_DEPTH, 1, -1);
  }
  void Rect(TDXFITEMS& d, int colour, double x, double y, double w, double h) {
    Line(d, colour, x, y, x + w, y);
    Line(d, colour, x + w, y, x + w, y + h);
    Line(d, colour, x + w, y + h, x, y + h);
    Line(d, colour, x, y + h, x, y);
  }
  // A plate with holes, a pocket, an engraved open line and a faced area.
  void MakeDrawing(TForm_Main& f) {
    TDXFITEMS& d = f.Drawing();
    Rect(d, 1, 10, 10, 120, 80);
    Rect(d, 2, 25, 25, 40, 30);  // pocket
    d.Emplace<TDXFITEM_CIRCLE>(3, 95, 35, 6, DXF_NO_DEPTH, 1, -1);
    d.Emplace<TDXFITEM_CIRCLE>(3, 95, 65, 6, DXF_NO_DEPTH, 1, -1);
    d.Emplace<TDXFITEM_ARC>(3, 110, 50, 8, 270, 90, DXF_NO_DEPTH, 1, -1);
    Line(d, 3, 110, 42, 110, 58);
    Line(d, 5, 30, 75, 60, 75);
    Line(d, 5, 60, 75, 70, 82);
    Rect(d, 4, 140, 20, 40, 50);  // faced
    d.Emplace<TDXFITEM_POINT>(6, 160, 100, DXF_NO_DEPTH, 1, -1);
    f.Session().DrawingHidden = false;
  }
  // Converts on this thread, as the conversion thread's body would.
  void Convert(TForm_Main& f) {
    plat::VirtualClock clock;
    plat::ScopedClock scoped{&clock};
    TDXFCONV conv;
    conv.drawing = &f.Drawing();
    conv.items = &f.Job();
    conv.order = &f.CutOrder();
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    conv.conditions[2].cuttype = kCutInside;
    conv.conditions[2].finishing = true;
    conv.conditions[4].cuttype = kCutFaceHorizontal;
    conv.conditions[4].toolwidth = 6;
    conv.conditions[5].cuttype = kCutCentre;
    conv.post = [](std::uintptr_t, std::intptr_t) {};
    conv.Execute();
    ASSERT_FALSE(conv.failed) << conv.errormessage;
    f.Session().State.JobConverted = true;
    f.Session().JobHidden = false;
    f.Session().State.JobLocked = false;
    f.UpdateActionStates();
  }
  // Seven quiet ticks of the view timer after a quick paint: the full view is
  // in the bitmap.
  void QuietTicks(TForm_Main& f) {
    for (int i = 0; i < 7; ++i) f.Timer3Timer();
  }
};

TEST_F(MainView, ZoomBoxAndWheel) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The status bar's panels: the first takes what the three of 200 leave.
  EXPECT_EQ(f.StatusPanel(0)->width(), Parts(f).StatusBar_Form_Main->width() - 600);
  EXPECT_EQ(f.StatusPanel(1)->width(), 200);
  EXPECT_EQ(f.StatusPanel(2)->width(), 200);
  const int w = f.View()->DataBox()->width(), h = f.View()->DataBox()->height();
  // The box zooms about the middle of the view.
  const double mx = f.View()->Transform().WorldX(w / 2), my = f.View()->Transform().WorldY(h - h / 2);
  Parts(f).ComboBox_Zoom->setCurrentIndex(27);
  f.ComboBox_ZoomChange(27);
  EXPECT_DOUBLE_EQ(f.View()->State().scale, 0.1);
  EXPECT_NEAR(f.View()->Transform().WorldX(w / 2), mx, 1e-9);
  EXPECT_NEAR(f.View()->Transform().WorldY(h - h / 2), my, 1e-9);

  // The wheel steps once about the pointer, and stops at the ends.
  auto wheel = [&](int delta, QPoint at) {
    QWheelEvent e(QPointF(at), QPointF(f.View()->DataBox()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f, &e);
  };
  const QPoint at(40, h - 30);
  const double ax = f.View()->Transform().WorldX(at.x()), ay = f.View()->Transform().WorldY(at.y());
  wheel(-120, at);  // down: coarser
  EXPECT_EQ(f.View()->State().zoomindex, 28);
  EXPECT_EQ(Parts(f).ComboBox_Zoom->currentIndex(), 28);
  EXPECT_NEAR(f.View()->Transform().WorldX(at.x()), ax, 1e-9);
  EXPECT_NEAR(f.View()->Transform().WorldY(at.y()), ay, 1e-9);
  f.View()->SetZoomIndex(0, 0, 0);
  wheel(120, at);
  EXPECT_EQ(f.View()->State().zoomindex, 0);
  f.View()->SetZoomIndex(53, 0, 0);
  wheel(-120, at);
  EXPECT_EQ(f.View()->State().zoomindex, 53);
}

// Pointer positions and long messages in the panels never widen the window,
// and the first panel follows the window both ways.
TEST_F(MainView, StatusTextsNeverWidenTheWindow) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QString longtext = QStringLiteral("X= -123456.789mm, Y= -123456.789mm ").repeated(8);
  for (int i = 0; i < 40; ++i) {
    f.SetStatusText(3, longtext.left(40 + i * 7));
    f.SetStatusText(0, longtext.left(60 + i * 5));
    f.SetStatusText(1, longtext);
    f.resize(1024, 720);
    QApplication::processEvents();
    ASSERT_EQ(f.width(), 1024) << "update " << i;
  }
  EXPECT_EQ(f.StatusPanel(0)->width(), Parts(f).StatusBar_Form_Main->width() - 600);
  EXPECT_LE(Parts(f).StatusBar_Form_Main->minimumSizeHint().width(), f.width());
  f.resize(900, 720);
  QApplication::processEvents();
  EXPECT_EQ(f.width(), 900);
  EXPECT_EQ(f.StatusPanel(0)->width(), Parts(f).StatusBar_Form_Main->width() - 600);
  f.resize(1024, 720);
  QApplication::processEvents();
  EXPECT_EQ(f.width(), 1024);
  EXPECT_EQ(f.StatusPanel(0)->width(), Parts(f).StatusBar_Form_Main->width() - 600);
}

// At the default size every text of the position and time block shows whole.
TEST_F(MainView, PositionAndTimeTextsShowWhole) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  Parts(f).Panel_GCodeTime->setVisible(true);  // as while a cut shows its times
  const QString hours = QString::fromStdString(SecondsToText(9999LL * 3600 + 59 * 60 + 59));
  const struct {
    QLabel* label;
    QString text;
  } cases[] = {
      {Parts(f).Label_PosAbsX, QStringLiteral("-9999.999")},
      {Parts(f).Label_PosAbsY, QStringLiteral("-1234.567")},
      {Parts(f).Label_PosAbsZ, QStringLiteral("-100.000")},
      {Parts(f).Label_PosRelX, QStringLiteral("-9999.999")},
      {Parts(f).Label_PosRelY, QStringLiteral("-1234.567")},
      {Parts(f).Label_PosRelZ, QStringLiteral("-100.000")},
      {Parts(f).Label_GCodeTimeTotal, hours},
      {Parts(f).Label_GCodeTimeTotal, QString::fromStdString(SecondsToText(203 * 3600 + 616))},
      {Parts(f).Label_GCodeTimeRemain, hours},
      {Parts(f).Label_GCodeTimeProgress, QStringLiteral("100.0")},
  };
  for (const auto& c : cases) {
    c.label->setText(c.text);
    QApplication::processEvents();
    EXPECT_GE(c.label->contentsRect().width(), c.label->fontMetrics().horizontalAdvance(c.text))
        << c.label->objectName().toStdString() << " " << c.text.toStdString();
  }
  for (QLabel* l : {Parts(f).Label_PosAbsTitle, Parts(f).Label_PosRelTitle, Parts(f).Label_GCodeTimeTotalTitle,
                    Parts(f).Label_GCodeTimeRemainTitle, Parts(f).Label_GCodeTimeProgressUnit})
    EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
        << l->objectName().toStdString();

  // Nothing else in the top row is squeezed either.
  for (QWidget* w : Parts(f).Panel_Top->findChildren<QWidget*>()) {
    if (!w->isVisible() || (!qobject_cast<QLabel*>(w) && !qobject_cast<QCheckBox*>(w))) continue;
    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
  }
  EXPECT_EQ(f.width(), 1024);
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_longtimes").isEmpty());
}

TEST_F(MainView, FullViewFollowsSevenQuietTicks) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // An area cut: its hatch lines appear only in the full view.
  auto item = std::make_unique<TPOLYITEM>();
  item->type = kCutFaceHorizontal;
  item->source.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 1, 0));
  item->toolpath.Add(std::make_unique<TPOLYLINE>(1, 10, 10, 100, 10));
  for (int k = 0; k < 40; ++k) item->fill.Add({12, 12.0 + k, 98, 12.0 + k, 0});
  f.CutOrder().Add(f.Job().Add(std::move(item)));
  f.Session().State.JobConverted = true;
  f.Session().JobHidden = false;
  f.Settings.offsetx = f.Settings.offsety = 0;
  f.View()->State().originx = f.View()->State().originy = 0;

  auto hatch_pixels = [&] {
    const QImage img = f.View()->DataBox()->grab().toImage();
    int n = 0;
    const int y = f.View()->DataBox()->height() - 60;  // 24 mm up: inside the hatch
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    return n;
  };
  f.RepaintView();
  const int quick = hatch_pixels();
  for (int i = 0; i < 6; ++i) f.Timer3Timer();
  EXPECT_EQ(hatch_pixels(), quick);  // six ticks: still the quick view
  QuietTicks(f);
  EXPECT_GT(hatch_pixels(), quick + 100);
}

// The cut's progress repaints only the rows it left and reached, and what
// it leaves in the bitmap is what a whole repaint of the same state paints:
// overlapping items keep their order, the row left loses its colours.
TEST_F(MainView, ProgressRepaintMatchesAWholeOne) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  auto square = [](TFIGURE& fig, double x, double y, double s) {
    const double xs[4] = {x, x, x + s, x + s}, ys[4] = {y, y + s, y + s, y};
    for (int i = 0; i < 4; ++i)
      fig.Add(std::make_unique<TPOLYLINE>(2, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4]));
  };
  // Six plates, each over the next, and a seventh far from them.
  for (int k = 0; k < 7; ++k) {
    auto item = std::make_unique<TPOLYITEM>();
    item->type = kCutOutside;
    item->closed = item->wasclosed = true;
    item->condition = TCUTCONDITION::Defaults();
    item->condition.toolwidth = 1;
    const double x = k < 6 ? 10 + 5 * k : 150, y = k < 6 ? 10 + 2 * k : 110;
    square(item->working, x, y, 10);
    square(item->toolpath, x - 0.5, y - 0.5, 11);
    f.CutOrder().Add(f.Job().Add(std::move(item)));
  }
  f.Session().State.JobConverted = true;
  f.Session().JobHidden = false;
  f.Settings.offsetx = f.Settings.offsety = 0;
  f.View()->State().originx = f.View()->State().originy = -5;
  f.View()->SetZoomIndex(29, 0, 0);  // 0.3 mm per pixel
  f.RefreshFigureList();
  f.RepaintView();
  f.View()->DataBox()->repaint();

  auto compare = [&](bool full, const char* step) {
    QImage whole(f.View()->Bitmap()->size(), QImage::Format_RGB32);
    f.View()->PaintInto(whole, full);
    const QImage& got = *f.View()->Bitmap();
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x)
        if (got.pixel(x, y) != whole.pixel(x, y)) {
          ADD_FAILURE() << step << ": first differing pixel (" << x << ", " << y << ")";
          return;
        }
  };
  // A pixel far from every row: a partial repaint leaves it as it was.
  auto* bitmap = const_cast<QImage*>(f.View()->Bitmap());
  const QPoint far(f.View()->DataBox()->width() - 3, 3);
  const struct {
    int row, line;
  } steps[] = {{0, 0}, {0, 2}, {2, 1}, {6, 0}, {1, 3}, {5, 0}};
  for (const auto& s : steps) {
    const std::string name = "row " + std::to_string(s.row) + " line " + std::to_string(s.line);
    const bool first = &s == &steps[0];  // from no current row: the selection's colours change too
    const QRgb kept = bitmap->pixel(far);
    bitmap->setPixel(far, qRgb(1, 2, 3));
    f.WMNotifyGcodeState(static_cast<std::uintptr_t>(s.row), s.line);
    f.View()->DataBox()->repaint();
    EXPECT_EQ(bitmap->pixel(far) == qRgb(1, 2, 3), !first) << name;
    if (!first) bitmap->setPixel(far, kept);
    compare(false, name.c_str());
  }
  // Once the full view is in the bitmap, the progress is painted in it too.
  QuietTicks(f);
  compare(true, "full view");
  f.WMNotifyGcodeState(3, 1);
  f.View()->DataBox()->repaint();
  compare(true, "row 3 over the full view");
}

TEST_F(MainView, PicturesOfDrawingAndJob) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  f.View()->State().originx = -8;
  f.View()->State().originy = -8;
  MakeDrawing(f);
  f.UpdateActionStates();
  EXPECT_TRUE(f.Action(Action_Conv)->isEnabled());
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_drawing").isEmpty());

  Convert(f);
  ASSERT_GT(f.CutOrder().Count(), 0);
  f.View()->SetZoomIndex(31, 0, 0);  // 0.5 mm per pixel: the whole plate
  EXPECT_TRUE(f.Action(Action_Cut)->isEnabled());
  f.Session().State.CurrentRow = 1;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.RepaintView();
  f.View()->DataBox()->repaint();  // the quick view
  QuietTicks(f);
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_job").isEmpty());
}

}  // namespace
