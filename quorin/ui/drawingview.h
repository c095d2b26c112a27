// drawingview - the main window's drawing view: the picture of the drawing
// and the job, its two rulers, the layer selector beside it, and what the
// mouse and the wheel do there.
//
// The picture is painted into an off-screen bitmap and shown from it, so an
// expose costs nothing. A redraw request paints the quick view (no area-cut
// hatch, one slope pass) at the next paint and the full view after seven
// quiet ticks of the window's 100 ms timer; the cut's progress repaints only
// the pixels of the rows it left and reached. The rubber band is drawn into
// the bitmap with XOR and put back after each repaint; the hover outline is
// drawn over the bitmap on the screen only.
//
// Where the view looks and what a press, a drag and a release amount to is
// TViewState's (Qt-free, with its own tests); this widget feeds it the mouse
// and tells the window what happened through its signals. What it shows
// comes from the window's job session and a fill of the window's own values
// (machine range, origin offset, the cut's line, leader rows).
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "quorin/app/viewhit.h"
#include "quorin/app/viewpaint.h"
#include "quorin/app/viewstate.h"

class QComboBox;
class QMouseEvent;
class QPainter;
class TJobSession;
class TPaintBox;
namespace Ui {
class TDrawingView;
}

class TDrawingView : public QWidget {
  Q_OBJECT
 public:
  explicit TDrawingView(QWidget* parent = nullptr);
  ~TDrawingView() override;

  // What the view shows: the session's drawing and job, and the window's
  // values of the picture, filled in after the view's own (transform and
  // leader flag); `paint` asks for what only a paint needs (the pattern).
  using TModelFill = std::function<void(TViewModel& model, bool paint)>;
  void Attach(const TJobSession& session, TModelFill fill);

  // ---- drawing ------------------------------------------------------------------
  void Redraw();          // the quick view at the next paint, the full one later
  void RedrawProgress();  // only the rows the cut progress left and reached
  void Tick();            // the window's 100 ms tick: the full view after seven
  void JobChanged();      // the job's items changed: the hit test follows

  // ---- where it looks -----------------------------------------------------------
  TViewState& State() { return state_; }
  const TViewState& State() const { return state_; }
  TViewTransform Transform() const;  // at the data box's size now
  void SetZoomIndex(int index, int px, int py);  // about pixel (px, py from the bottom)
  void ZoomAboutMiddle(int index);
  void LookAt(int zoomindex, double originx, double originy);
  // One wheel notch (delta as Qt gives it) with the pointer at `global`;
  // false when it did nothing.
  bool WheelAt(int delta, const QPoint& global);
  // The zoom steps' box (the window's): it lists the steps, follows the
  // view's zoom and takes no typed text.
  void AttachZoomBox(QComboBox* box);

  // ---- what it shows now --------------------------------------------------------
  TPaintBox* DataBox() const;  // the picture, where the mouse acts
  const QImage* Bitmap() const { return &bitmap_; }
  bool RubberBandShown() const { return drawnband_.shown; }
  int HoveredItem() const { return hovered_; }
  bool LeaderLines() const { return leaderlines_; }  // Alt was down at the last mouse event
  void FillModel(TViewModel& model) const;
  // Paints the view into an image (the bitmap's painting; tests too); with
  // `only`, just those pixels.
  void PaintInto(QImage& image, bool full, const TPxRect& only = {});
  int HitTestItem(double x, double y) const;
  bool IsOnWorkAreaFrame(double x, double y) const;

 signals:
  void pointerMoved(double x, double y);  // drawing mm under the pointer
  void hoverChanged(int item);            // the job item under the pointer, -1 none
  void zoomChanged(int index);
  // A left press began a selection; Ctrl: it adds to the one there is.
  void selectPressed(bool additive);
  // A left click; `item` the job item hit there, -1 none.
  void itemClicked(int item, bool additive);
  void rectangleChosen(double x0, double y0, double x1, double y1, bool additive);
  // While the origin is picked: a click or a drag of the frame put it at (x, y).
  void originPicked(double x, double y);
  void menuRequested(const QPoint& global, double x, double y);  // a right click
  void layerVisibilityChanged();  // a colour was shown or hidden

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DataPaint(QPainter& p);
  void DataResize();
  void DataMouseDown(QMouseEvent* e);
  void DataMouseMove(QMouseEvent* e);
  void DataMouseUp(QMouseEvent* e);
  void DataMouseLeave();
  void RulerHPaint(QPainter& p);
  void RulerVPaint(QPainter& p);
  void LayerSelectPaint(QPainter& p);
  void LayerSelectMouseDown(QMouseEvent* e);
  void LayerSelectDblClick();
  void LayerSelectResize();

  void Fill(TViewModel& m, bool paint) const;
  static void PaintModel(TViewModel& m, QImage& image, bool full, const TPxRect& only);
  bool OnFrame(const TViewModel& m, double x, double y) const;
  void SetHovered(int item);
  void PaintHoverOutline(QPainter& p);
  // The band as the gesture has it, drawn over the bitmap (what was drawn
  // before taken away).
  void ShowBand();
  void XorBand(const TBand& band);
  // Paints the view into the bitmap and puts a drawn band back over it.
  void RepaintBitmap(bool full);
  // Paints into the bitmap what the cut progress changed since it was painted.
  void RepaintBitmapProgress();
  void ArmFullRepaint();

  std::unique_ptr<Ui::TDrawingView> ui_;
  const TJobSession* session_ = nullptr;
  TModelFill fill_;
  TViewState state_;
  QImage bitmap_;
  bool viewdirty_ = true;       // the bitmap no longer shows the view's state
  bool progressdirty_ = false;  // it shows all but the current cut progress
  int bitmaprow_ = -1, bitmapline_ = -1;  // what the bitmap was painted with
  bool bitmapfull_ = false;
  int repaintcounter_ = 0;  // ticks since the last quick paint
  bool repaintarmed_ = false;
  TBand drawnband_;  // the band XORed into the bitmap
  int hovered_ = -1;
  bool leaderlines_ = false;
  std::vector<TItemBox> itemboxes_;  // hit-test prefilter, rebuilt with the job
  int layercolour_ = -1, layerzone_ = -1;  // the layer selector's last press
  QComboBox* zoombox_ = nullptr;
};
