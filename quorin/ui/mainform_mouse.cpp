// mainform_mouse - the mouse in the drawing view and the layer selector. What
// lies under the pointer is viewhit's; this file tracks the press, the drag
// and the release.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTableView>
#include <cmath>

#include "platform/text/text.h"
#include "quorin/app/jobedit.h"
#include "quorin/app/viewgeom.h"
#include "quorin/app/viewstate.h"
#include "quorin/geometry/contain.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/paintbox.h"
#include "ui_TForm_Main.h"

namespace {

// Draws the hover outline, the rubber band and the layer selector, and turns mouse events into
// selecting, panning and moving the origin. A press in the view stores its start values in mouse_;
// moves and the release work from these and do nothing more than track the pointer unless a press
// is pending. Pixels become drawing coordinates first and, where the offset or a figure's working
// contour is concerned, are then turned into the work frame. Picks only set the items' selected
// flags; SelectionChanged then derives the current row from them. In the layer selector the press
// remembers the place that the double click acts on.
QColor ToQColor(TColor c) { return QColor(int(ColorR(c)), int(ColorG(c)), int(ColorB(c))); }

// The layer selector's icons, 16 x 16: an eye open or shut, a pointer on or off.
void LayerIcon(QPainter& p, int x, int y, bool eye, bool on) {
  // Keeps the shift, pen and brush set here from reaching the caller's next row.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(x, y);
  const QColor ink = on ? QColor(0, 0, 0) : QColor(150, 150, 150);
  if (eye) {
    QPainterPath lid;
    // Two curves meet at the corners (1, 8) and (15, 8). Their middles reach y = 4.5 and 11.5, so
    // the pupil of radius 2.8 around (8, 8), from 5.2 to 10.8, fits between them.
    lid.moveTo(1, 8);
    lid.quadTo(8, 1, 15, 8);
    lid.quadTo(8, 15, 1, 8);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(on ? QColor(255, 255, 255) : QColor(225, 225, 225));
    p.drawPath(lid);
    if (on) {
      p.setBrush(QColor(30, 90, 200));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(8, 8), 2.8, 2.8);
    } else {
      p.setPen(QPen(QColor(200, 0, 0), 1.6));
      p.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
  } else {
    QPolygonF arrow;
    arrow << QPointF(4, 1) << QPointF(4, 13) << QPointF(7, 10) << QPointF(9.5, 15) << QPointF(11.5, 14)
          << QPointF(9, 9) << QPointF(13, 9);
    p.setPen(QPen(ink, 1));
    p.setBrush(on ? QColor(255, 255, 255) : QColor(225, 225, 225));
    p.drawPolygon(arrow);
    if (!on) {
      p.setPen(QPen(QColor(200, 0, 0), 1.6));
      p.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
  }
  p.restore();
}

}  // namespace

// ---- hit tests and selection --------------------------------------------------------------------

int TForm_Main::HitTestItem(double x, double y) const {
  // Scale is drawing units per pixel, so the reach stays 4 pixels at every zoom: at Scale 0.05 it
  // is 0.2 mm.
  return ::HitTestItem(session_.Job(), itemboxes_, x, y, 4 * Scale);
}

bool TForm_Main::IsOnWorkAreaFrame(double x, double y) const {
  // While the origin is being picked, the frame is tested where the pending offset puts it, not
  // where the stored settings do.
  const double ox = session_.OriginPickMode ? OriginPickOffsetX : Settings.offsetx;
  const double oy = session_.OriginPickMode ? OriginPickOffsetY : Settings.offsety;
  return ::IsOnWorkAreaFrame(MachineRange, ox, oy, session_.MirrorX, session_.Job().rotation, x, y, 2 * Scale);
}

void TForm_Main::SelectionChanged() {
  int count = 0;
  // Exactly one flagged item with a place in the order becomes the current row. None, several, or
  // one without a place go through -2, which keeps the flags.
  const int position = SelectedPosition(session_.Job(), session_.Order(), count);
  if (count == 1 && position >= 0)
    SelectFigure(position);
  else
    SelectFigure(-2);
  RepaintView();
}

// ---- the view -----------------------------------------------------------------------------------

void TForm_Main::XorRubberBand() {
  QPainter p(bitmap_.get());
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);  // drawn twice it is gone
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  // The band may be dragged up or to the left; normalizing puts its corners in order.
  p.drawRect(QRect(mouse_.press, mouse_.bandcorner).normalized());
}

// Switches the band on or off in the bitmap, and banddrawn records which. To move it, call this
// with the old corner, change bandcorner, then call it again.
void TForm_Main::DrawRubberBand() {
  if (!bitmap_ || bitmap_->isNull()) return;
  XorRubberBand();
  mouse_.banddrawn = !mouse_.banddrawn;
  View()->update();
}

void TForm_Main::DrawHoverOutline() { View()->update(); }

void TForm_Main::PaintHoverOutline(QPainter& p) {
  // HoveredItem is an index kept since the last mouse move, so it is checked against the present
  // count before use.
  if (session_.OriginPickMode || HoveredItem < 0 || HoveredItem >= session_.Job().Count() || session_.JobHidden ||
      !HasJob())
    return;
  const TPOLYITEM& item = *session_.Job().GetItem(HoveredItem);
  const TROTATE& rot = session_.Job().rotation;
  // Working contours are turned back into the drawing's frame before scaling. Pixel rows grow
  // downwards, hence the subtraction from the height: without rotation, at Scale 0.1, with origin
  // 0, 0 and height 400, the point (10, 5) lands on (100, 350).
  auto px = [&](double x, double y) {
    if (!rot.identity) rot.RotateBack(x, y, x, y);
    return QPointF((x - ViewOriginX) / Scale, View()->height() - (y - ViewOriginY) / Scale);
  };
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(ToQColor(LightenColor(static_cast<TColor>(item.condition.displaycolour))), 2));
  std::vector<TPxPoint> pts;
  for (const TPOLYPOINT* e : item.working) {
    pts.clear();
    if (const auto* arc = As<TPOLYARC>(e)) {
      // The sweep gets its sign here: negative runs clockwise.
      const double sweep = arc->Sweep(FullTurn::SameAngle);
      TessellateArc(arc->CentreX(), arc->CentreY(), arc->Radius(), arc->StartAngle(),
                    arc->clockwise ? -sweep : sweep, pts);
    } else if (const auto* r = As<TPOLYARCR>(e)) {
      TessellateArc(r->CentreX(), r->CentreY(), r->r, 0, kTwoPi, pts);
    } else if (e->kind == TPolyKind::Line) {
      pts = {{e->x1, e->y1}, {e->x2, e->y2}};
    } else {
      const QPointF c = px(e->x1, e->y1);
      // An element that is neither arc, circle nor line has no length to trace, so it is marked by
      // a dot of radius 2 pixels.
      p.drawEllipse(c, 2, 2);
      continue;
    }
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(pts.size()));
    for (const TPxPoint& q : pts) poly << px(q.x, q.y);
    p.drawPolyline(poly);
  }
  p.restore();
}

void TForm_Main::PaintBox_DataMouseDown(QMouseEvent* e) {
  LeaderLines = e->modifiers() & Qt::AltModifier;
  const Qt::MouseButton button = e->button();
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  const QPoint at = e->position().toPoint();
  mouse_.press = at;
  // The view origin and the pending offset are kept as they were at the press. Each move computes
  // from these and the whole distance, so steps neither add up twice nor gather rounding.
  mouse_.originx = ViewOriginX, mouse_.originy = ViewOriginY;
  mouse_.pickx = OriginPickOffsetX, mouse_.picky = OriginPickOffsetY;
  mouse_.pressed = true;
  mouse_.rectselect = mouse_.origindrag = false;
  mouse_.bandcorner = at;
  mouse_.banddrawn = false;
  if (button == Qt::LeftButton && !session_.OriginPickMode) {
    mouse_.rectselect = true;
    mouse_.additive = e->modifiers() & Qt::ControlModifier;
    // A plain press drops the selection at once; with Ctrl it stays, to be added to on release.
    if (!mouse_.additive) SelectFigure(-1);
    RepaintView();
  }
  if (button == Qt::LeftButton && session_.OriginPickMode) {
    const double x = PixelToWorldX(at.x()), y = PixelToWorldY(at.y());
    // Only a press on the frame starts an origin drag. A press elsewhere can still set the origin
    // as a click.
    if (IsOnWorkAreaFrame(x, y)) {
      mouse_.origindrag = true;
      mouse_.pressx = x, mouse_.pressy = y;
    }
  }
  mouse_.button = button;
}

void TForm_Main::PaintBox_DataMouseMove(QMouseEvent* e) {
  LeaderLines = e->modifiers() & Qt::AltModifier;
  const QPoint at = e->position().toPoint();
  const double x = PixelToWorldX(at.x()), y = PixelToWorldY(at.y());
  SetStatusText(3, QStringLiteral("X= %1mm, Y= %2mm")
                       .arg(QString::fromStdString(plat::format_fixed(x, 3)),
                            QString::fromStdString(plat::format_fixed(y, 3))));
  if (session_.OriginPickMode) {
    HoveredItem = -1;
    View()->setCursor(IsOnWorkAreaFrame(x, y) ? Qt::SizeAllCursor : Qt::ArrowCursor);
  } else {
    const int h = HasJob() && !session_.JobHidden ? HitTestItem(x, y) : -1;
    // Moving within the same figure asks for no new paint.
    if (h != HoveredItem) {
      HoveredItem = h;
      DrawHoverOutline();
    }
    View()->setCursor(h >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  // Everything above also runs with no button down, for the coordinates, the hover and the cursor.
  if (!mouse_.pressed) return;
  const int dx = at.x() - mouse_.press.x(), dy = at.y() - mouse_.press.y();
  if (mouse_.button == Qt::RightButton) {
    // The drawing follows the pointer: at Scale 0.1, 30 pixels right and 20 down move the origin
    // by -3 in x and +2 in y.
    ViewOriginX = mouse_.originx - dx * Scale;
    ViewOriginY = mouse_.originy + dy * Scale;
    RepaintView();
  } else if (mouse_.button == Qt::LeftButton && mouse_.rectselect) {
    if (IsClickDistance(dx, dy)) return;
    // Erases the band at its old corner before the corner changes; the other order would leave the
    // old lines in the bitmap.
    if (mouse_.banddrawn) DrawRubberBand();
    mouse_.bandcorner = at;
    DrawRubberBand();
  } else if (mouse_.button == Qt::LeftButton && mouse_.origindrag) {
    if (IsClickDistance(dx, dy)) return;
    double px = mouse_.pressx, py = mouse_.pressy, qx = x, qy = y;
    // The offset is counted in the work frame, so both points are turned before they are
    // subtracted. Without rotation, a drag from (10, 5) to (12, 4) takes an offset of (100, 50) at
    // the press to (102, 49).
    ToWorkFrame(session_.Job().rotation, px, py);
    ToWorkFrame(session_.Job().rotation, qx, qy);
    OriginPickOffsetX = mouse_.pickx + (qx - px);
    OriginPickOffsetY = mouse_.picky + (qy - py);
    Dialogs().OriginPickChanged();
    RepaintView();
  }
}

void TForm_Main::PaintBox_DataMouseUp(QMouseEvent* e) {
  TMainStateSnapshot& st = session_.State;
  LeaderLines = e->modifiers() & Qt::AltModifier;
  if (!mouse_.pressed) return;
  // Read before the flags are reset on the next line, as the rectangle selection below still needs
  // it.
  const bool rectselect = mouse_.rectselect;
  mouse_.pressed = mouse_.rectselect = mouse_.origindrag = false;
  // The band is taken out while its corners are still those it was drawn with.
  if (mouse_.banddrawn) DrawRubberBand();
  const QPoint at = e->position().toPoint();
  const int dx = at.x() - mouse_.press.x(), dy = at.y() - mouse_.press.y();
  const double x = PixelToWorldX(at.x()), y = PixelToWorldY(at.y());
  const bool additive = mouse_.additive;
  mouse_.additive = false;
  const bool hasjob = HasJob();
  if (IsClickDistance(dx, dy)) {
    if (mouse_.button == Qt::LeftButton && session_.OriginPickMode) {
      double wx = x, wy = y;
      ToWorkFrame(session_.Job().rotation, wx, wy);
      // A click puts the origin at the point itself, whereas a drag shifts it by the distance
      // moved.
      OriginPickOffsetX = wx, OriginPickOffsetY = wy;
      Dialogs().OriginPickChanged();
      RepaintView();
    } else if (mouse_.button == Qt::LeftButton) {
      const int h = hasjob && !session_.JobHidden ? HitTestItem(x, y) : -1;
      if (h < 0) QApplication::beep();
      if (!hasjob) return;
      // A single current figure carries no flag, so it is flagged before the new one joins it.
      // With row 2 current, a Ctrl click on another figure then counts two; without this step it
      // would count one and replace row 2.
      if (additive)
        if (TPOLYITEM* item = FigureListContext().ItemAt(st.CurrentRow)) item->selected = true;
      // The flag is set, not toggled: a Ctrl click on a selected figure leaves it selected.
      if (h >= 0) session_.Job().GetItem(h)->selected = true;
      SelectionChanged();
    } else if (mouse_.button == Qt::RightButton && !st.Busy) {
      bool open = false;
      // With a current figure the menu opens only for a click inside its working contour, tested
      // in the work frame. With a multiple selection the place does not matter.
      if (const TPOLYITEM* item = FigureListContext().ItemAt(st.CurrentRow)) {
        double wx = x, wy = y;
        ToWorkFrame(session_.Job().rotation, wx, wy);
        open = PointInFigure(item->working, wx, wy);
      } else {
        open = st.MultiSelection;
      }
      if (open) popupmenu_->popup(View()->mapToGlobal(at));
    }
    return;
  }
  // A right drag or an origin drag has already taken effect during the moves and needs nothing
  // here.
  if (mouse_.button == Qt::LeftButton && rectselect && hasjob) {
    bool pickable[256];
    // One entry per colour from 0 to 255, so that the rectangle can pass over figures whose colour
    // may not be picked.
    for (int c = 0; c < 256; ++c) pickable[c] = IsColourPickable(c);
    const double x0 = PixelToWorldX(mouse_.press.x()), y0 = PixelToWorldY(mouse_.press.y());
    SelectItemsInRect(session_.Job(), additive, true, pickable, x0, y0, x, y);
    if (additive)
      if (TPOLYITEM* item = FigureListContext().ItemAt(st.CurrentRow)) item->selected = true;
    SelectionChanged();
  }
}

void TForm_Main::PaintBox_DataMouseLeave() {
  if (HoveredItem < 0) return;
  HoveredItem = -1;
  DrawHoverOutline();
  View()->setCursor(Qt::ArrowCursor);
}

// ---- layer selector -----------------------------------------------------------------------------

void TForm_Main::SetupLayerSelect() {
  connect(ui->ScrollBar_LayerSelect, &QScrollBar::valueChanged, this, &TForm_Main::ScrollBar_LayerSelectChange);
  connect(ui->PaintBox_LayerSelect, &TPaintBox::mousePressed, this, &TForm_Main::PaintBox_LayerSelectMouseDown);
  connect(ui->PaintBox_LayerSelect, &TPaintBox::mouseDoubleClicked, this,
          &TForm_Main::PaintBox_LayerSelectDblClick);
  connect(ui->PaintBox_LayerSelect, &TPaintBox::resized, this, &TForm_Main::Panel_LayerResize);
  // Sets the scroll range once at the start, without waiting for a first resize.
  Panel_LayerResize();
}

void TForm_Main::PaintBox_LayerSelectPaint(QPainter& p) {
  const QWidget* box = ui->PaintBox_LayerSelect;
  p.fillRect(box->rect(), palette().window());
  const int scroll = ui->ScrollBar_LayerSelect->value();
  const int rows = LayerRowCount(box->height());
  p.setFont(font());
  for (int k = 0; k < rows; ++k) {
    // The row's colour number: scrolled to 10, the third row is colour 12. Rows past 255 are not
    // drawn.
    const int n = scroll + k;
    if (n > 255) break;
    const int y = kLayerRowHeight * k;
    p.setPen(Qt::black);
    p.drawText(QRect(0, y, kLayerVisibleX, 14), Qt::AlignLeft | Qt::AlignVCenter,
               n == 0 ? QStringLiteral("D") : QString::number(n));
    p.setPen(QPen(ToQColor(AciToColor(n)), 2));
    p.drawLine(0, y + 14, 16, y + 14);
    LayerIcon(p, kLayerVisibleX, y, true, IsColourVisible(n));
    // A hidden colour shows its pointer as off even when it is set selectable; that setting is
    // kept and shows again with the colour.
    LayerIcon(p, kLayerSelectableX, y, false, IsColourSelectable(n) && IsColourVisible(n));
  }
}

void TForm_Main::Panel_LayerResize() {
  ui->ScrollBar_LayerSelect->setMaximum(LayerScrollMaximum(ui->PaintBox_LayerSelect->height()));
  // A box lower than one row would give a step of 0, so at least 1 is used.
  ui->ScrollBar_LayerSelect->setPageStep(std::max(1, ui->PaintBox_LayerSelect->height() / kLayerRowHeight));
}

void TForm_Main::ScrollBar_LayerSelectChange(int) { ui->PaintBox_LayerSelect->update(); }

void TForm_Main::PaintBox_LayerSelectMouseDown(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // Kept for the double click, whose handler does not look at its own event.
  layercolour_ = LayerColourAt(at.y(), ui->ScrollBar_LayerSelect->value());
  layerzone_ = static_cast<int>(LayerZoneAt(at.x()));
}

void TForm_Main::PaintBox_LayerSelectDblClick(QMouseEvent*) {
  if (layerzone_ < 0) return;
  if (layercolour_ >= 0 && layercolour_ <= 255) {
    if (layerzone_ == static_cast<int>(TLayerZone::Visible)) {
      SetColourVisible(layercolour_, !IsColourVisible(layercolour_));
      // Visibility also bears on the figure list, so it is refilled; a change in selectability
      // needs only the repaints below.
      RefreshFigureList();
      const int row = session_.State.CurrentRow;
      if (row >= 0) ShowFigureRow(row, false);  // the cut-enable box follows
    } else {
      SetColourSelectable(layercolour_, !IsColourSelectable(layercolour_));
    }
    ui->PaintBox_LayerSelect->update();
    RepaintView();
  }
  // Forgets the place, so the next double click needs a press of its own.
  layercolour_ = layerzone_ = -1;
}
