// mainform_view - the main window's side of the drawing view: what the view
// shows of the window (FillViewModel), the zoom box and the wheel, and what
// the window does when the view reports a press, a click, a rectangle, an
// origin pick, a right click or a layer shown or hidden.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QWheelEvent>

#include "platform/text/text.h"
#include "quorin/app/jobedit.h"
#include "quorin/geometry/contain.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/figurepanel.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/paintbox.h"
#include "ui_TForm_Main.h"

TDrawingView* TForm_Main::View() const { return ui_->Panel_Left; }

void TForm_Main::SetupView() {
  TDrawingView* view = View();
  view->Attach(session_, [this](TViewModel& m, bool paint) { FillViewModel(m, paint); });
  view->AttachZoomBox(ui_->ComboBox_Zoom);
  connect(ui_->ComboBox_Zoom, &QComboBox::activated, this, &TForm_Main::ComboBox_ZoomChange);
  connect(view, &TDrawingView::pointerMoved, this, [this](double x, double y) {
    SetStatusText(3, QStringLiteral("X= %1mm, Y= %2mm")
                         .arg(QString::fromStdString(plat::format_fixed(x, 3)),
                              QString::fromStdString(plat::format_fixed(y, 3))));
  });
  connect(view, &TDrawingView::selectPressed, this, &TForm_Main::ViewSelectPressed);
  connect(view, &TDrawingView::itemClicked, this, &TForm_Main::ViewItemClicked);
  connect(view, &TDrawingView::rectangleChosen, this, &TForm_Main::ViewRectangleChosen);
  connect(view, &TDrawingView::originPicked, this, &TForm_Main::ViewOriginPicked);
  connect(view, &TDrawingView::menuRequested, this, &TForm_Main::ViewMenuRequested);
  connect(view, &TDrawingView::layerVisibilityChanged, this, &TForm_Main::ViewLayerVisibilityChanged);
}

void TForm_Main::RepaintView() { View()->Redraw(); }

void TForm_Main::ComboBox_ZoomChange(int index) { View()->ZoomAboutMiddle(index); }

void TForm_Main::wheelEvent(QWheelEvent* event) {
  if (View()->WheelAt(event->angleDelta().y(), event->globalPosition().toPoint())) event->accept();
}

void TForm_Main::FillViewModel(TViewModel& m, bool paint) {
  // While the origin is picked, the view shows the dialog's offset, as the
  // frame's hit test does.
  m.originx = session_.OriginPickMode ? OriginPickOffsetX : Settings.offsetx;
  m.originy = session_.OriginPickMode ? OriginPickOffsetY : Settings.offsety;
  m.range = MachineRange;
  m.mirror = session_.MirrorX;
  m.drawing = &session_.Drawing();
  m.drawinghidden = session_.DrawingHidden;
  m.pcb = session_.State.HasPatternSource;
  m.job = &session_.Job();  // painting fills the items' slope cache
  m.order = &session_.Order();
  // The converter owns the order while it runs; a rebuild keeps the job.
  m.hasjob = session_.ConverterRunning() ? session_.State.JobConverted : HasJob();
  m.jobhidden = session_.JobHidden;
  m.currentrow = session_.State.CurrentRow;
  m.currentline = CurrentLine;
  if (m.leaderlines) m.leaderrows = Panel()->LeaderRows(*View()->DataBox());
  if (paint && session_.State.HasPatternSource) {
    m.pattern = PatternSourceRecords();
    if (session_.Pattern().stage) m.patterntoolwidth = session_.Pattern().stage->ToolWidth() / 1000.0;
  }
}

// ---- what the view reports ----------------------------------------------------------------

void TForm_Main::ViewSelectPressed(bool additive) {
  if (!additive) SelectFigure(-1);
  RepaintView();
}

void TForm_Main::ViewItemClicked(int item, bool additive) {
  if (item < 0) QApplication::beep();
  if (!HasJob()) return;
  if (additive)
    if (TPOLYITEM* current = FigureListContext().ItemAt(session_.State.CurrentRow)) current->selected = true;
  if (item >= 0) session_.Job().GetItem(item)->selected = true;
  SelectionChanged();
}

void TForm_Main::ViewRectangleChosen(double x0, double y0, double x1, double y1, bool additive) {
  if (!HasJob()) return;
  bool pickable[256];
  for (int c = 0; c < 256; ++c) pickable[c] = IsColourPickable(c);
  SelectItemsInRect(session_.Job(), additive, true, pickable, x0, y0, x1, y1);
  if (additive)
    if (TPOLYITEM* current = FigureListContext().ItemAt(session_.State.CurrentRow)) current->selected = true;
  SelectionChanged();
}

void TForm_Main::ViewOriginPicked(double x, double y) {
  OriginPickOffsetX = x;
  OriginPickOffsetY = y;
  Dialogs().OriginPickChanged();
  RepaintView();
}

void TForm_Main::ViewMenuRequested(const QPoint& global, double x, double y) {
  const TMainStateSnapshot& st = session_.State;
  if (st.Busy) return;
  // Over the current figure, or anywhere with several selected.
  bool open = st.MultiSelection;
  if (const TPOLYITEM* item = FigureListContext().ItemAt(st.CurrentRow)) {
    ToWorkFrame(session_.Job().rotation, x, y);
    open = PointInFigure(item->working, x, y);
  }
  if (open) popupmenu_->popup(global);
}

void TForm_Main::ViewLayerVisibilityChanged() {
  RefreshFigureList();
  const int row = session_.State.CurrentRow;
  if (row >= 0) ShowFigureRow(row, false);  // the cut-enable box follows
}

void TForm_Main::SelectionChanged() {
  int count = 0;
  const int position = SelectedPosition(session_.Job(), session_.Order(), count);
  if (count == 1 && position >= 0)
    SelectFigure(position);
  else
    SelectFigure(-2);
  RepaintView();
}
