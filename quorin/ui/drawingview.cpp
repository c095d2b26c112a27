// drawingview - the drawing view's bitmap, rulers, layer selector and mouse.
#include "quorin/ui/drawingview.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "quorin/app/jobsession.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/paintbox.h"
#include "quorin/ui/qtcanvas.h"
#include "ui_TDrawingView.h"

namespace {

constexpr int kFullRepaintTicks = 7;  // quiet ticks before the full view

TPointerButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::LeftButton ? TPointerButton::Left
                             : b == Qt::RightButton ? TPointerButton::Right : TPointerButton::Other;
}

// The layer selector's icons, 16 x 16: an eye open or shut, a pointer on or off.
void LayerIcon(QPainter& p, int x, int y, bool eye, bool on) {
  // Both icons are drawn in coordinates local to their 16 x 16 cell, so the translate below must
  // be undone by the restore at the end, or the next icon would be shifted by this one's place.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(x, y);
  const QColor ink = on ? QColor(0, 0, 0) : QColor(150, 150, 150);
  if (eye) {
    QPainterPath lid;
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

TDrawingView::TDrawingView(QWidget* parent) : QWidget(parent), ui_(new Ui::TDrawingView) {
  ui_->setupUi(this);
  // A new QImage has undefined pixels. viewdirty_ starts true, so the first DataPaint fills them
  // before they reach the screen.
  bitmap_ = QImage(DataBox()->size(), QImage::Format_RGB32);
  // The boxes paint opaquely; the picture paints from the bitmap.
  ui_->PaintBox_Data->OnPaint = [this](QPainter& p) { DataPaint(p); };
  ui_->PaintBox_MesureH->OnPaint = [this](QPainter& p) { RulerHPaint(p); };
  ui_->PaintBox_MesureV->OnPaint = [this](QPainter& p) { RulerVPaint(p); };
  ui_->PaintBox_LayerSelect->OnPaint = [this](QPainter& p) { LayerSelectPaint(p); };
  connect(ui_->PaintBox_Data, &TPaintBox::resized, this, &TDrawingView::DataResize);
  connect(ui_->PaintBox_Data, &TPaintBox::mousePressed, this, &TDrawingView::DataMouseDown);
  connect(ui_->PaintBox_Data, &TPaintBox::mouseMoved, this, &TDrawingView::DataMouseMove);
  connect(ui_->PaintBox_Data, &TPaintBox::mouseReleased, this, &TDrawingView::DataMouseUp);
  connect(ui_->PaintBox_Data, &TPaintBox::mouseLeft, this, &TDrawingView::DataMouseLeave);
  // Scrolling changes nothing but the list, so only that box is updated; qOverload picks the
  // update() without arguments.
  connect(ui_->ScrollBar_LayerSelect, &QScrollBar::valueChanged, ui_->PaintBox_LayerSelect,
          qOverload<>(&QWidget::update));
  connect(ui_->PaintBox_LayerSelect, &TPaintBox::mousePressed, this, &TDrawingView::LayerSelectMouseDown);
  connect(ui_->PaintBox_LayerSelect, &TPaintBox::mouseDoubleClicked, this, &TDrawingView::LayerSelectDblClick);
  connect(ui_->PaintBox_LayerSelect, &TPaintBox::resized, this, &TDrawingView::LayerSelectResize);
  // Sets the scroll range for the size the box has from setupUi; later sizes come through the
  // resized signal.
  LayerSelectResize();
}

TDrawingView::~TDrawingView() = default;

// Keeps a pointer, not a copy, so the session must outlive the view's use of it. Nothing is
// measured or painted here: the hit-test boxes need JobChanged and the picture needs Redraw.
void TDrawingView::Attach(const TJobSession& session, TModelFill fill) {
  session_ = &session;
  fill_ = std::move(fill);
}

TPaintBox* TDrawingView::DataBox() const { return ui_->PaintBox_Data; }

TViewTransform TDrawingView::Transform() const {
  return state_.Transform(DataBox()->width(), DataBox()->height());
}

void TDrawingView::FillModel(TViewModel& m) const { Fill(m, false); }

void TDrawingView::Fill(TViewModel& m, bool paint) const {
  // The view's own values go in first, so the window's fill can build on the transform and the
  // leader flag. With no fill attached the rest of the model keeps its defaults.
  m.t = Transform();
  m.leaderlines = leaderlines_;
  if (fill_) fill_(m, paint);
}

// ---- where it looks -------------------------------------------------------------------

void TDrawingView::SetZoomIndex(int index, int px, int py) {
  state_.ZoomTo(index, px, py);
  // Sends the index the state now holds rather than the argument, so listeners follow what is
  // really in use.
  emit zoomChanged(state_.zoomindex);
  Redraw();
}

void TDrawingView::ZoomAboutMiddle(int index) {
  SetZoomIndex(index, DataBox()->width() / 2, DataBox()->height() / 2);
}

// Unlike SetZoomIndex it asks for no repaint itself; the new place shows after the next Redraw.
void TDrawingView::LookAt(int zoomindex, double originx, double originy) {
  state_.LookAt(zoomindex, originx, originy);
  emit zoomChanged(state_.zoomindex);
}

bool TDrawingView::WheelAt(int delta, const QPoint& global) {
  const QPoint p = DataBox()->mapFromGlobal(global);
  // The pointer's y counts from the top here and goes in with the box height, while SetZoomIndex
  // takes a y counted from the bottom. A false result leaves the zoom box and the picture
  // untouched.
  if (!state_.Wheel(delta, p.x(), p.y(), DataBox()->width(), DataBox()->height())) return false;
  emit zoomChanged(state_.zoomindex);
  Redraw();
  return true;
}

void TDrawingView::AttachZoomBox(QComboBox* box) {
  zoombox_ = box;
  for (int i = 0; i < kZoomCount; ++i) box->addItem(QString::fromStdString(ZoomStepText(i)));
  box->setCurrentIndex(state_.zoomindex);
  // Runs from the view to the box only. The box is also the connection's context, so Qt drops the
  // connection when the box is destroyed.
  connect(this, &TDrawingView::zoomChanged, box, [box](int index) {
    if (box->currentIndex() != index) box->setCurrentIndex(index);
  });
  box->installEventFilter(this);
}

bool TDrawingView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == zoombox_ && event->type() == QEvent::KeyPress) {
    // Typed keys are swallowed; the arrows still step through the list.
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys carry no text, and Return or Escape a control character that isPrint rejects, so
    // these still reach the box.
    if (!key->text().isEmpty() && key->text().at(0).isPrint()) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- painting ---------------------------------------------------------------------------

void TDrawingView::Redraw() {
  // Marks the bitmap as stale and leaves the painting to DataPaint, so several requests before the
  // next paint cost one repaint. The rulers are drawn straight from the transform and have to be
  // updated along with the picture.
  viewdirty_ = true;
  DataBox()->update();
  ui_->PaintBox_MesureH->update();
  ui_->PaintBox_MesureV->update();
}

// A view repaint that is already due will show the new row too, so the cheaper way is taken only
// when the rest of the bitmap is still right.
void TDrawingView::RedrawProgress() {
  // Leader lines follow the current row across the whole view.
  if (viewdirty_ || leaderlines_) return Redraw();
  progressdirty_ = true;
  DataBox()->update();
}

void TDrawingView::ArmFullRepaint() {
  // Starting again from zero lets steady quick paints push the full view back: it comes seven
  // ticks after the last one, about 700 ms.
  repaintcounter_ = 0;
  repaintarmed_ = true;
}

void TDrawingView::Tick() {
  // The counter runs only while armed: ticks one to six return here and the seventh goes on to the
  // full view.
  if (!repaintarmed_ || ++repaintcounter_ < kFullRepaintTicks) return;
  repaintarmed_ = false;
  // With viewdirty_ set, a quick paint is still to come and will arm the counter again, so a full
  // one now would be wasted.
  if (!bitmap_.isNull() && !viewdirty_) {
    RepaintBitmap(true);
    DataBox()->update();
  }
}

void TDrawingView::PaintInto(QImage& image, bool full, const TPxRect& only) {
  TViewModel m;
  Fill(m, true);
  PaintModel(m, image, full, only);
}

void TDrawingView::PaintModel(TViewModel& m, QImage& image, bool full, const TPxRect& only) {
  // The size comes from the image, not from the box on the screen, because the y axis is flipped
  // about the height of what is painted on.
  m.t.width = image.width();
  m.t.height = image.height();
  m.full = full;
  m.only = only;
  QPainter p(&image);
  // An empty rectangle stands for no limit. x1 and y1 lie just outside the area, so the plain
  // differences are its width and height.
  TQtViewCanvas canvas(p, only.Empty() ? QRect() : QRect(only.x0, only.y0, only.x1 - only.x0, only.y1 - only.y0));
  PaintView(m, canvas);
}

void TDrawingView::RepaintBitmap(bool full) {
  TViewModel m;
  Fill(m, true);
  PaintModel(m, bitmap_, full, {});
  // Taken from the model that was just painted, so RepaintBitmapProgress later compares with what
  // the bitmap really shows.
  bitmaprow_ = m.currentrow, bitmapline_ = m.currentline, bitmapfull_ = full;
  progressdirty_ = false;
  // The repaint wiped the band while drawnband_ still says it is there. Drawing it again keeps the
  // two in step; otherwise the next XOR meant to remove it would make it appear.
  if (drawnband_.shown) XorBand(drawnband_);
}

void TDrawingView::RepaintBitmapProgress() {
  progressdirty_ = false;
  TViewModel m;
  // Comparing rows needs no pattern, so the model is filled without the paint-only part; PaintInto
  // fills its own for the painting.
  FillModel(m);
  if (bitmaprow_ == m.currentrow && bitmapline_ == m.currentline) return;
  // From or to no current row the selection's colours change too; a drawn
  // band would be painted over in part.
  if (bitmaprow_ < 0 || m.currentrow < 0 || drawnband_.shown) {
    RepaintBitmap(false);
    ArmFullRepaint();
    return;
  }
  m.t.width = bitmap_.width();
  m.t.height = bitmap_.height();
  // Both rows are needed: going from row 4 to row 5, the first has to lose the look of the current
  // row and the second has to gain it.
  const TPxRect only = UniteRects(ViewRowReach(m, bitmaprow_), ViewRowReach(m, m.currentrow));
  bitmaprow_ = m.currentrow, bitmapline_ = m.currentline;
  // Neither row reaches into the picture. Going on would repaint everything, since PaintModel
  // takes an empty rectangle as no limit.
  if (only.Empty()) return;
  // In the bitmap's own mode, so it stays one picture; a quick one is
  // followed by the full view as after any quick paint.
  PaintInto(bitmap_, bitmapfull_, only);
  if (!bitmapfull_) ArmFullRepaint();
}

void TDrawingView::DataResize() {
  const QSize size = DataBox()->size();
  // Replacing the bitmap throws the picture away, so an unchanged size keeps it.
  if (bitmap_.size() == size) return;
  // A QImage with a zero side is null and cannot be painted on, so a box of 0 x 300 gets a bitmap
  // of 1 x 300.
  bitmap_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  viewdirty_ = true;
}

void TDrawingView::DataPaint(QPainter& p) {
  if (bitmap_.size() != DataBox()->size()) DataResize();
  if (bitmap_.isNull()) {
    p.fillRect(DataBox()->rect(), Qt::white);
    return;
  }
  // A repaint request paints the quick view now and the full view later; a
  // mere expose shows the bitmap as it is.
  if (viewdirty_) {
    viewdirty_ = false;
    // Brings the cut progress up to date as well and clears its flag, which is why the progress
    // branch is an else.
    RepaintBitmap(false);
    ArmFullRepaint();
  } else if (progressdirty_) {
    RepaintBitmapProgress();
  }
  p.drawImage(0, 0, bitmap_);
  PaintHoverOutline(p);
}

void TDrawingView::PaintHoverOutline(QPainter& p) {
  if (!session_) return;
  const TJobSession& s = *session_;
  // hovered_ dates from the last mouse event and the job may have lost items since, so the index
  // is checked against the count before GetItem.
  if (s.OriginPickMode || hovered_ < 0 || hovered_ >= s.Job().Count() || s.JobHidden || !s.HasJob()) return;
  const TPOLYITEM& item = *s.Job().GetItem(hovered_);
  const TROTATE& rot = s.Job().rotation;
  const TViewTransform t = Transform();
  auto px = [&](double x, double y) {
    // Points take the job's rotation first, then go from mm to pixels with y turned over: with
    // height 400, scale 0.5 and oy 10, a y of 60 lands on row 400 - 50 / 0.5 = 300.
    if (!rot.identity) rot.RotateBack(x, y, x, y);
    return QPointF((x - t.ox) / t.scale, t.height - (y - t.oy) / t.scale);
  };
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(ToQColor(LightenColor(static_cast<TColor>(item.condition.displaycolour))), 2));
  std::vector<TPxPoint> pts;
  for (const TPOLYPOINT* e : item.working) {
    pts.clear();
    if (const auto* arc = As<TPOLYARC>(e)) {
      const double sweep = arc->Sweep(FullTurn::SameAngle);
      TessellateArc(arc->CentreX(), arc->CentreY(), arc->Radius(), arc->StartAngle(),
                    arc->clockwise ? -sweep : sweep, pts);
    } else if (const auto* r = As<TPOLYARCR>(e)) {
      TessellateArc(r->CentreX(), r->CentreY(), r->r, 0, kTwoPi, pts);
    } else if (e->kind == TPolyKind::Line) {
      pts = {{e->x1, e->y1}, {e->x2, e->y2}};
    } else {
      // What is neither arc, circle nor line has no path to trace, so its first point gets a ring
      // of 2 pixels radius and the polyline is skipped.
      p.drawEllipse(px(e->x1, e->y1), 2, 2);
      continue;
    }
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(pts.size()));
    for (const TPxPoint& q : pts) poly << px(q.x, q.y);
    p.drawPolyline(poly);
  }
  p.restore();
}

void TDrawingView::XorBand(const TBand& b) {
  QPainter p(&bitmap_);
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);  // drawn twice it is gone
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  // A drag up or to the left has its second corner before the first; normalized() turns that into
  // a proper rectangle.
  p.drawRect(QRect(QPoint(b.x0, b.y0), QPoint(b.x1, b.y1)).normalized());
}

void TDrawingView::ShowBand() {
  const TBand& want = state_.Band();
  // Two hidden bands may still differ in their corners, so equality alone does not tell that there
  // is nothing to draw.
  if (want == drawnband_ || (!want.shown && !drawnband_.shown) || bitmap_.isNull()) return;
  // The old band goes first, by drawing it a second time, and drawnband_ then records exactly what
  // the bitmap holds. The view itself is not marked stale.
  if (drawnband_.shown) XorBand(drawnband_);
  if (want.shown) XorBand(want);
  drawnband_ = want;
  DataBox()->update();
}

void TDrawingView::RulerHPaint(QPainter& p) {
  TQtRulerCanvas c(p);
  PaintRulerH(Transform(), ui_->PaintBox_MesureH->width(), ui_->PaintBox_MesureH->height(),
              ui_->PaintBox_MesureV->width(), c);
}

void TDrawingView::RulerVPaint(QPainter& p) {
  TQtRulerCanvas c(p);
  PaintRulerV(Transform(), ui_->PaintBox_MesureV->width(), ui_->PaintBox_MesureV->height(), c);
}

// ---- hit tests --------------------------------------------------------------------------

void TDrawingView::JobChanged() {
  // Hit tests read the job as it is now but the boxes as they were built here, so a change of
  // items without this call leaves the two out of step.
  if (session_) itemboxes_ = ItemBoxes(session_->Job());
}

int TDrawingView::HitTestItem(double x, double y) const {
  if (!session_) return -1;
  // The reach is 4 pixels turned into mm, so it feels the same at every zoom: at 0.1 mm per pixel
  // it is 0.4 mm.
  return ::HitTestItem(session_->Job(), itemboxes_, x, y, 4 * state_.scale);
}

bool TDrawingView::IsOnWorkAreaFrame(double x, double y) const {
  TViewModel m;
  FillModel(m);
  return OnFrame(m, x, y);
}

// Takes a filled model so that DataMouseDown can use one fill for both the test and the origin it
// passes on. The reach is 2 pixels, half that of an item; with no session nothing is hit.
bool TDrawingView::OnFrame(const TViewModel& m, double x, double y) const {
  // While the origin is picked, the model's origin is the dialog's, as shown.
  return session_ && ::IsOnWorkAreaFrame(m.range, m.originx, m.originy, m.mirror, session_->Job().rotation, x,
                                         y, 2 * state_.scale);
}

// ---- the mouse over the picture ---------------------------------------------------------

void TDrawingView::SetHovered(int item) {
  // Mouse moves call this again and again, so an unchanged item must cost nothing. A change needs
  // only an update, because the outline is not part of the bitmap.
  if (item == hovered_) return;
  hovered_ = item;
  DataBox()->update();
  emit hoverChanged(item);
}

void TDrawingView::DataMouseDown(QMouseEvent* e) {
  // The flag follows Alt at each press, move and release, but asks for no repaint; the leader
  // lines change with the next one.
  leaderlines_ = e->modifiers() & Qt::AltModifier;
  if (!session_) return;
  const QPoint at = e->position().toPoint();
  TOriginPick pick;
  if (session_->OriginPickMode) {
    TViewModel m;
    FillModel(m);
    pick = {true, OnFrame(m, m.t.WorldX(at.x()), m.t.WorldY(at.y())), m.originx, m.originy};
  }
  const TGestureStep step = state_.Press(ButtonOf(e->button()), at.x(), at.y(), DataBox()->height(),
                                         e->modifiers() & Qt::ControlModifier, pick);
  ShowBand();
  // Other presses say nothing yet; what they amount to is settled by the move or the release.
  if (step.kind == TGestureStep::Kind::SelectPress) emit selectPressed(step.additive);
}

void TDrawingView::DataMouseMove(QMouseEvent* e) {
  leaderlines_ = e->modifiers() & Qt::AltModifier;
  if (!session_) return;
  const QPoint at = e->position().toPoint();
  const TViewTransform t = Transform();
  const double x = t.WorldX(at.x()), y = t.WorldY(at.y());
  emit pointerMoved(x, y);
  const TJobSession& s = *session_;
  if (s.OriginPickMode) {
    // An item outline would mislead while the origin is picked, so hovering is switched off and
    // the cursor tells about the frame instead.
    SetHovered(-1);
    DataBox()->setCursor(IsOnWorkAreaFrame(x, y) ? Qt::SizeAllCursor : Qt::ArrowCursor);
  } else {
    SetHovered(s.HasJob() && !s.JobHidden ? HitTestItem(x, y) : -1);
    DataBox()->setCursor(hovered_ >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  const TGestureStep step = state_.Move(at.x(), at.y(), t.height, s.Job().rotation);
  switch (step.kind) {
    case TGestureStep::Kind::Pan: Redraw(); break;
    case TGestureStep::Kind::Band: ShowBand(); break;
    case TGestureStep::Kind::OriginMove: emit originPicked(step.x, step.y); break;
    default: break;
  }
}

void TDrawingView::DataMouseUp(QMouseEvent* e) {
  leaderlines_ = e->modifiers() & Qt::AltModifier;
  // A press made before a session was attached never reached the state, so its release has nothing
  // to end.
  if (!session_ || !state_.Pressed()) return;
  const TJobSession& s = *session_;
  const QPoint at = e->position().toPoint();
  const TGestureStep step =
      state_.Release(at.x(), at.y(), DataBox()->height(), s.OriginPickMode, s.Job().rotation);
  // The bitmap is brought in line with the ended gesture before the signals go out, as their
  // receivers may ask for repaints.
  ShowBand();
  switch (step.kind) {
    case TGestureStep::Kind::OriginClick: emit originPicked(step.x, step.y); break;
    case TGestureStep::Kind::Click:
      emit itemClicked(s.HasJob() && !s.JobHidden ? HitTestItem(step.x, step.y) : -1, step.additive);
      break;
    case TGestureStep::Kind::RightClick: emit menuRequested(DataBox()->mapToGlobal(at), step.x, step.y); break;
    case TGestureStep::Kind::Rectangle:
      emit rectangleChosen(step.x0, step.y0, step.x, step.y, step.additive);
      break;
    default: break;
  }
}

void TDrawingView::DataMouseLeave() {
  // The hover outline goes with the pointer.
  if (hovered_ < 0) return;
  SetHovered(-1);
  DataBox()->setCursor(Qt::ArrowCursor);
}

// ---- the layer selector -----------------------------------------------------------------

void TDrawingView::LayerSelectPaint(QPainter& p) {
  const QWidget* box = ui_->PaintBox_LayerSelect;
  p.fillRect(box->rect(), palette().window());
  const int scroll = ui_->ScrollBar_LayerSelect->value();
  const int rows = LayerRowCount(box->height());
  p.setFont(font());
  for (int k = 0; k < rows; ++k) {
    const int n = scroll + k;
    // Colour numbers end at 255, so near the end of the list the lower rows stay blank: scrolled
    // to 250 with ten rows, six are drawn.
    if (n > 255) break;
    const int y = kLayerRowHeight * k;
    p.setPen(Qt::black);
    p.drawText(QRect(0, y, kLayerVisibleX, 14), Qt::AlignLeft | Qt::AlignVCenter,
               n == 0 ? QStringLiteral("D") : QString::number(n));
    p.setPen(QPen(ToQColor(AciToColor(n)), 2));
    p.drawLine(0, y + 14, 16, y + 14);
    LayerIcon(p, kLayerVisibleX, y, true, IsColourVisible(n));
    // A hidden colour shows its pointer as off whatever its own flag says; the flag is kept and
    // shows again with the colour.
    LayerIcon(p, kLayerSelectableX, y, false, IsColourSelectable(n) && IsColourVisible(n));
  }
}

void TDrawingView::LayerSelectResize() {
  const int height = ui_->PaintBox_LayerSelect->height();
  ui_->ScrollBar_LayerSelect->setMaximum(LayerScrollMaximum(height));
  ui_->ScrollBar_LayerSelect->setPageStep(std::max(1, height / kLayerRowHeight));
}

// Only notes the row and the zone. The double click that follows brings no position to its slot
// and acts on what was noted here.
void TDrawingView::LayerSelectMouseDown(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  layercolour_ = LayerColourAt(at.y(), ui_->ScrollBar_LayerSelect->value());
  layerzone_ = static_cast<int>(LayerZoneAt(at.x()));
}

void TDrawingView::LayerSelectDblClick() {
  if (layerzone_ < 0) return;
  if (layercolour_ >= 0 && layercolour_ <= 255) {
    if (layerzone_ == static_cast<int>(TLayerZone::Visible)) {
      SetColourVisible(layercolour_, !IsColourVisible(layercolour_));
      // Only visibility is announced to the window; the selectable flag changes without a signal.
      emit layerVisibilityChanged();
    } else {
      SetColourSelectable(layercolour_, !IsColourSelectable(layercolour_));
    }
    ui_->PaintBox_LayerSelect->update();
    Redraw();
  }
  // Forgetting the press keeps a second double click from acting on it without a new one.
  layercolour_ = layerzone_ = -1;
}
