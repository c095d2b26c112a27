// mainform_list - the figure list and the property grid. The cells, checks
// and edits are the plain rules of figurelist; this file shows them.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "platform/ui/msgbox.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/figurelistmodel.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Hands the right-button release in the list to the window.
class ListMouseFilter : public QObject {
 public:
  ListMouseFilter(TForm_Main* form, QObject* parent) : QObject(parent), form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::RightButton) form_->StringGrid_FigureListMouseUp(e);
    }
    return false;
  }

 private:
  TForm_Main* form_;
};

constexpr int kBoxColumns[] = {2, 3, 4, 7, 8};

// An in-place box drawn flat with a narrow arrow, so that "しない" fits a
// 48-pixel column as the list's own text does.
class InPlaceCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, isEnabled() ? palette().base() : palette().window());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(r.adjusted(3, 0, -9, 0), Qt::AlignLeft | Qt::AlignVCenter, currentText());
    const int cx = r.right() - 5, cy = r.center().y() + 1;
    const QPointF tri[3] = {QPointF(cx - 3, cy - 2), QPointF(cx + 3, cy - 2), QPointF(cx, cy + 2)};
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Text));
    p.drawPolygon(tri, 3);
  }
};

const char* PropCaption(int type) {
  switch (type) {
    case kCutSlope: return "斜面のプロパティー(&P)";
    case kCutFaceHorizontal:
    case kCutFaceVertical: return "面切削のプロパティー(&P)";
    case kCutTap: return "タップのプロパティー(&P)";
    case kCutMaleThread: return "外ネジのプロパティー(&P)";
    case kCutSlot: return "すり割のプロパティー(&P)";
    default: return "プロパティー(&P)";
  }
}

}  // namespace

void TForm_Main::SetupFigureList() {
  QTableView* list = ui_->StringGrid_FigureList;
  // While the converter writes the job (JobHidden) the list shows nothing of it.
  figurelistmodel_ = new TFigureListModel([this] { return FigureListContext(); },
                                          [this] { return !session_.JobHidden && HasJob(); }, this);
  figurelistmodel_->fixedcolour = palette().button().color();
  list->setModel(figurelistmodel_);
  for (int c = 0; c < kFigureListColumns; ++c)
    list->setColumnWidth(c, c == 0 || c == 1 || c == 5 || c == 6 ? 32 : 48);
  list->verticalHeader()->setVisible(false);
  list->verticalHeader()->setMinimumSectionSize(16);
  list->verticalHeader()->setDefaultSectionSize(16);
  list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list->horizontalHeader()->setFixedHeight(18);
  list->horizontalHeader()->setHighlightSections(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setWordWrap(false);
  connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (!current.isValid() || cursoronly_) return;
            listevent_ = true;
            StringGrid_FigureListSelectCell(current.row() + 1);
            listevent_ = false;
          });
  // A click on the row the cursor already holds moves no cursor, yet selects
  // that row's figure when it is not the current one.
  connect(list, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
    if (!index.isValid() || !(QGuiApplication::mouseButtons() & Qt::LeftButton) ||
        (QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
      return;
    listevent_ = true;
    StringGrid_FigureListSelectCell(index.row() + 1);
    listevent_ = false;
  });
  connect(list, &QAbstractItemView::clicked, this, &TForm_Main::StringGrid_FigureListClick);
  connect(list, &QAbstractItemView::doubleClicked, this, &TForm_Main::StringGrid_FigureListDblClick);
  connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &TForm_Main::StringGrid_FigureListTopLeftChanged);
  connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &TForm_Main::StringGrid_FigureListTopLeftChanged);
  list->viewport()->installEventFilter(new ListMouseFilter(this, list));

  // The in-place boxes over the current row.
  struct BoxDef {
    int column;
    const char* name;
    std::vector<const char*> items;
    void (TForm_Main::*slot)(int);
  };
  const BoxDef boxes[] = {
      {2, "ComboBox_CutType", {}, &TForm_Main::ComboBox_CutTypeChange},
      {3, "ComboBox_Finish", {"しない", "する"}, &TForm_Main::ComboBox_FinishChange},
      {4, "ComboBox_CW", {"CCW", "CW"}, &TForm_Main::ComboBox_CWChange},
      {7, "ComboBox_CutEnable", {"しない", "する"}, &TForm_Main::ComboBox_CutEnableChange},
      {8, "ComboBox_PauseEnable", {"しない", "する"}, &TForm_Main::ComboBox_PauseEnableChange},
  };
  for (const BoxDef& b : boxes) {
    auto* box = new InPlaceCombo(list->viewport());
    box->setObjectName(QString::fromLatin1(b.name));
    for (const char* item : b.items) box->addItem(U(item));
    box->hide();
    box->setEnabled(false);
    connect(box, &QComboBox::activated, this, b.slot);
    inplace_[static_cast<std::size_t>(b.column)] = box;
  }

  QTableWidget* grid = ui_->StringGrid_FigureProp;
  for (int r = 0; r < kFigurePropRows; ++r) {
    for (int c = 1; c <= 2; ++c) {
      auto* cell = new QTableWidgetItem;
      const bool editable = c == 1 && r >= kFigurePropFirstEdit && r <= kFigurePropLastEdit;
      cell->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                              : Qt::ItemIsEnabled);
      grid->setItem(r, c, cell);
    }
  }
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (!gridfilling_ && cell->column() == 1) StringGrid_FigurePropSetEditText(cell->row(), cell->text());
  });
}

QComboBox* TForm_Main::InPlaceBox(int column) const {
  return column >= 0 && column < 10 ? inplace_[static_cast<std::size_t>(column)] : nullptr;
}

TFigureListContext TForm_Main::FigureListContext() const {
  TFigureListContext ctx;
  ctx.job = &session_.Job();
  ctx.order = &session_.Order();
  ctx.cuttypenames = &CutTypeName;
  ctx.range = MachineRange;
  ctx.offsetx = Settings.offsetx;
  ctx.offsety = Settings.offsety;
  ctx.mirror = session_.MirrorX;
  ctx.limitz = session_.LimitZ;
  ctx.zeroz = Settings.zeroz;
  ctx.tablez = Settings.tablez;
  ctx.motorrpm = Settings.motorrpm;
  return ctx;
}

int TForm_Main::FindInvalidItem() const { return ::FindInvalidItem(FigureListContext()); }

// The columns keep their 32 and 48 pixels where the texts fit and grow
// where one would be cut in the program's font: a warning's figure number
// must be found whole, and "パターン" or "範囲.設定." read as such. The
// columns of fixed texts fit every text they can show, the others (0, 1, 5,
// 6 and 9) what the rows show.
TForm_Main::TListWidths TForm_Main::ListColumnWidths() const {
  const QTableView* list = ui_->StringGrid_FigureList;
  const QHeaderView* head = list->horizontalHeader();
  const QFontMetrics hm(head->font());
  const int headpadding = 2 * head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
  TListWidths width{};
  for (int c = 0; c < kFigureListColumns; ++c)
    width[static_cast<std::size_t>(c)] = std::max(c == 0 || c == 1 || c == 5 || c == 6 ? 32 : 48,
                                                  hm.horizontalAdvance(U(FigureListHeading(c))) + headpadding);
  for (const std::string& name : CutTypeName) FitListCell(width, 2, QString::fromStdString(name));
  FitListCell(width, 2, QStringLiteral("PCB"));
  for (int c : {3, 7, 8})
    for (const char* t : {"する", "しない"}) FitListCell(width, c, U(t));
  for (const char* t : {"CW", "CCW"}) FitListCell(width, 4, U(t));
  return width;
}

void TForm_Main::FitListCell(TListWidths& width, int column, const QString& text) const {
  int& w = width[static_cast<std::size_t>(column)];
  w = std::max(w, ui_->StringGrid_FigureList->fontMetrics().horizontalAdvance(text) + kListCellPadding);
}

void TForm_Main::FitListColumns() {
  QTableView* list = ui_->StringGrid_FigureList;
  TListWidths width = ListColumnWidths();
  const int rows = figurelistmodel_->rowCount();
  for (int r = 0; r < rows; ++r)
    for (int c : {0, 1, 5, 6, 9}) FitListCell(width, c, figurelistmodel_->index(r, c).data().toString());
  for (int c = 0; c < kFigureListColumns; ++c)
    if (list->columnWidth(c) != width[static_cast<std::size_t>(c)])
      list->setColumnWidth(c, width[static_cast<std::size_t>(c)]);
}

int TForm_Main::FigureListPanelWidth() const {
  // Every column beside the scroll bar, for three-digit figure numbers and a
  // figure outside the range with a setting error.
  const QTableView* list = ui_->StringGrid_FigureList;
  TListWidths width = ListColumnWidths();
  FitListCell(width, 0, QStringLiteral("999"));
  FitListCell(width, 9, U("範囲.設定."));
  int sum = 0;
  for (int w : width) sum += w;
  const QMargins panel = ui_->Panel_Right->layout()->contentsMargins();
  return sum + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth() +
         panel.left() + panel.right();
}

void TForm_Main::RefreshFigureList() {
  if (!figurelistmodel_) return;
  figurelistmodel_->Refill();
  FitListColumns();
  View()->JobChanged();
  PlaceInPlaceBoxes();
}

void TForm_Main::PutListCursorOnFirstRow() {
  if (!figurelistmodel_ || !HasJob() || CutOrder().Count() == 0) return;
  cursoronly_ = true;
  ui_->StringGrid_FigureList->selectionModel()->setCurrentIndex(
      figurelistmodel_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  cursoronly_ = false;
  ui_->StringGrid_FigureList->scrollToTop();
  UpdateActionStates();
}

int TForm_Main::ListCursorRow() const { return ui_->StringGrid_FigureList->currentIndex().row(); }

void TForm_Main::FillFigureListRow(int position) {
  if (figurelistmodel_) figurelistmodel_->RefillRow(position);
}

void TForm_Main::ShowFigurePropValues(const TPOLYITEM* item) {
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  gridfilling_ = true;
  const TFigureListContext ctx = FigureListContext();
  for (int r = 1; r < kFigurePropRows; ++r) {
    std::string text;
    if (item)
      text = FigurePropValue(*item, r);
    else if (session_.State.MultiSelection)
      text = FigurePropCommonValue(ctx, r);
    grid->item(r, 1)->setText(QString::fromStdString(text));
  }
  gridfilling_ = false;
}

void TForm_Main::ShowFigureChecks(int n) {
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  const TFigureListContext ctx = FigureListContext();
  if (const TPOLYITEM* item = ctx.ItemAt(n)) {
    const auto texts = ItemCheckTexts(ctx, *item);
    gridfilling_ = true;
    for (int r = 1; r < kFigurePropRows; ++r)
      grid->item(r, 2)->setText(QString::fromStdString(texts[static_cast<std::size_t>(r)]));
    gridfilling_ = false;
  }
}

void TForm_Main::SelectFigure(int n) {
  TMainStateSnapshot& st = session_.State;
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  auto clearchecks = [&] {
    gridfilling_ = true;
    for (int r = 0; r < kFigurePropRows; ++r) grid->item(r, 2)->setText(QString());
    gridfilling_ = false;
  };
  if (n < 0) {
    clearchecks();
    bool any = false;
    for (TPOLYITEM* item : session_.Job()) {
      if (n == -1) item->selected = false;
      any |= item->selected;
    }
    st.MultiSelection = n == -2 && any;
    st.CurrentRow = -1;
    ShowFigureRow(-1, false);
    RepaintView();
    return;
  }
  ShowFigureChecks(n);
  for (TPOLYITEM* item : session_.Job()) item->selected = false;
  st.MultiSelection = false;
  st.CurrentRow = n;
  ShowFigureRow(n, true);
}

void TForm_Main::ShowFigureRow(int n, bool repaint) {
  TMainStateSnapshot& st = session_.State;
  if (showingrow_) return;
  showingrow_ = true;
  QTableView* list = ui_->StringGrid_FigureList;
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  const TFigureListContext ctx = FigureListContext();
  const TPOLYITEM* item = HasJob() ? ctx.ItemAt(n) : nullptr;
  gridfilling_ = true;
  if (!item) {
    if (st.MultiSelection) {
      bool all = ctx.Count() > 0;
      for (int p = 0; p < ctx.Count() && all; ++p)
        if (const TPOLYITEM* it = ctx.ItemAt(p); !it || !it->selected) all = false;
      if (all) list->selectAll();
    } else if (const QModelIndex cursor = list->currentIndex(); HasJob() && ctx.ItemAt(cursor.row())) {
      // The cursor row stays marked: the order commands move it.
      list->selectionModel()->select(cursor, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
      list->clearSelection();
    }
    for (int c : kBoxColumns) {
      QComboBox* box = InPlaceBox(c);
      box->setCurrentIndex(-1);
      box->setEnabled(false);
      box->hide();
    }
    ui_->ComboBox_Zoom->setFocus();
    grid->item(0, 1)->setText(st.MultiSelection ? QString::fromStdString(SelectedPositionsText(ctx))
                                                : QString());
    ShowFigurePropValues(nullptr);
  } else {
    const int t = item->type;
    st.FigurePropAllowed = t >= kCutFaceHorizontal && t <= kCutSlot;
    Action(Action_FigureProp)->setText(U(PropCaption(t)));
    QComboBox* types = InPlaceBox(2);
    types->clear();
    for (int k = 0; k < 12; ++k)
      if (CutTypeAllowed(*item, k))
        types->addItem(QString::fromStdString(CutTypeName[static_cast<std::size_t>(k)]), k);
    types->setCurrentIndex(types->findData(t));
    InPlaceBox(3)->setCurrentIndex(item->condition.finishing ? 1 : 0);
    InPlaceBox(4)->setCurrentIndex(item->keepdirection ? 1 : 0);
    InPlaceBox(7)->setCurrentIndex(item->enabled ? 1 : 0);
    InPlaceBox(8)->setCurrentIndex(item->pause ? 1 : 0);
    if (repaint) RepaintView();
    const QModelIndex index = figurelistmodel_->index(n, 0);
    if (!listevent_ && (list->currentIndex().row() != n || !list->selectionModel()->isRowSelected(n, {})))
      list->selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
    const bool pattern = t == kCutPattern || t == kCutPatternPath;
    const bool show[10] = {false,
                           false,
                           !pattern,
                           t != kCutNone && !pattern,
                           t != kCutPattern,
                           false,
                           false,
                           t != kCutNone && t != kCutPattern && IsItemColourVisible(*item),
                           t != kCutPattern,
                           false};
    const bool editable = ComputeActionStates(StateSnapshot()).inplaceboxes;  // not while cutting
    for (int c : kBoxColumns) {
      QComboBox* box = InPlaceBox(c);
      box->setEnabled(show[c] && editable);
      box->setVisible(show[c]);
    }
    PlaceInPlaceBoxes();
    grid->item(0, 1)->setText(QString::number(n + 1));
    ShowFigurePropValues(item);
  }
  gridfilling_ = false;
  if (st.CurrentRow < 0 && st.MultiSelection) {
    int type = -1;
    for (const TPOLYITEM* it : session_.Job()) {
      if (!it->selected) continue;
      if (type >= 0 && it->type != type) {
        st.FigurePropAllowed = false;
        Action(Action_FigureProp)->setText(U(PropCaption(-1)));
        break;
      }
      type = it->type;
    }
  }
  UpdateActionStates();
  showingrow_ = false;
}

void TForm_Main::PlaceInPlaceBoxes() {
  TMainStateSnapshot& st = session_.State;
  QTableView* list = ui_->StringGrid_FigureList;
  if (st.CurrentRow < 0 || !figurelistmodel_ || st.CurrentRow >= figurelistmodel_->rowCount()) return;
  for (int c : kBoxColumns) {
    QComboBox* box = InPlaceBox(c);
    const QRect cell = list->visualRect(figurelistmodel_->index(st.CurrentRow, c));
    box->setGeometry(cell.x(), cell.y(), cell.width() + 3, cell.height());
  }
}

// ---- list events ----------------------------------------------------------------------------

void TForm_Main::StringGrid_FigureListSelectCell(int row) {
  if (row - 1 == session_.State.CurrentRow) return;
  UpdateActionStates();
  if (HasJob() && row >= 1 && row <= CutOrder().Count()) SelectFigure(row - 1);
}

void TForm_Main::StringGrid_FigureListClick() {
  QTableView* list = ui_->StringGrid_FigureList;
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  if (rows.size() < 2 || !HasJob()) return;
  const TFigureListContext ctx = FigureListContext();
  for (TPOLYITEM* item : session_.Job()) item->selected = false;
  for (const QModelIndex& r : rows)
    if (TPOLYITEM* item = ctx.ItemAt(r.row())) item->selected = true;
  SelectFigure(-2);
  RepaintView();
}

void TForm_Main::StringGrid_FigureListDblClick() {
  if (Action(Action_FigureProp)->isEnabled()) Action_FigurePropExecute();
}

void TForm_Main::StringGrid_FigureListMouseUp(QMouseEvent* e) {
  QTableView* list = ui_->StringGrid_FigureList;
  const int row = list->rowAt(e->position().toPoint().y());
  if (row >= 0) StringGrid_FigureListSelectCell(row + 1);
  const TMainStateSnapshot& st = session_.State;
  if (st.CurrentRow >= 0 && !st.JobLocked) popupmenu_->popup(e->globalPosition().toPoint());
}

void TForm_Main::StringGrid_FigureListTopLeftChanged() {
  if (View()->LeaderLines()) RepaintView();
  PlaceInPlaceBoxes();
}

// ---- in-place boxes -----------------------------------------------------------------------------

void TForm_Main::InPlaceEdited(bool rebuilt) {
  TMainStateSnapshot& st = session_.State;
  st.DocumentChanged = true;
  if (rebuilt) {
    RefreshFigureList();  // the item's row and its children's
  } else {
    FillFigureListRow(st.CurrentRow);
  }
  ShowFigureRow(st.CurrentRow, false);
  ShowFigureChecks(st.CurrentRow);  // a new cut type has other findings
  UpdateActionStates();
  RepaintView();
}

void TForm_Main::ComboBox_CutTypeChange(int index) {
  const TFigureListContext ctx = FigureListContext();
  const int i = ctx.IndexAt(session_.State.CurrentRow);
  const QVariant type = InPlaceBox(2)->itemData(index);
  if (i < 0 || !type.isValid()) return;
  TPOLYITEM& item = *session_.Job().GetItem(i);
  BuildItemToolPath(session_.Job(), i, type.toInt(), item.keepdirection, item.condition.finishing);
  InPlaceEdited(true);
}

void TForm_Main::ComboBox_FinishChange(int index) {
  const int i = FigureListContext().IndexAt(session_.State.CurrentRow);
  if (i < 0) return;
  TPOLYITEM& item = *session_.Job().GetItem(i);
  BuildItemToolPath(session_.Job(), i, item.type, item.keepdirection, index == 1);
  InPlaceEdited(true);
}

void TForm_Main::ComboBox_CWChange(int index) {
  const int i = FigureListContext().IndexAt(session_.State.CurrentRow);
  if (i < 0) return;
  TPOLYITEM& item = *session_.Job().GetItem(i);
  BuildItemToolPath(session_.Job(), i, item.type, index == 1, item.condition.finishing);
  InPlaceEdited(true);
}

void TForm_Main::ComboBox_CutEnableChange(int index) {
  TPOLYITEM* item = FigureListContext().ItemAt(session_.State.CurrentRow);
  if (!item) return;
  item->enabled = index == 1;
  InPlaceEdited(false);
}

void TForm_Main::ComboBox_PauseEnableChange(int index) {
  TPOLYITEM* item = FigureListContext().ItemAt(session_.State.CurrentRow);
  if (!item) return;
  item->pause = index == 1;
  InPlaceEdited(false);
}

// ---- property grid -----------------------------------------------------------------------------

QString TForm_Main::StringGrid_FigurePropGetEditText(int row) const {
  const TFigureListContext ctx = FigureListContext();
  const TMainStateSnapshot& st = session_.State;
  if (st.MultiSelection) return QString::fromStdString(FigurePropCommonValue(ctx, row));
  if (const TPOLYITEM* item = ctx.ItemAt(st.CurrentRow)) return QString::fromStdString(FigurePropValue(*item, row));
  return QString();
}

void TForm_Main::StringGrid_FigurePropSetEditText(int row, const QString& text) {
  TMainStateSnapshot& st = session_.State;
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  if (row < kFigurePropFirstEdit || row > kFigurePropLastEdit) return;
  const TFigureListContext ctx = FigureListContext();
  if (!st.MultiSelection && !ctx.ItemAt(st.CurrentRow)) {
    gridfilling_ = true;
    for (int r = 0; r < kFigurePropRows; ++r) grid->item(r, 2)->setText(QString());
    grid->item(row, 1)->setText(QString());
    gridfilling_ = false;
    return;
  }
  const TPropEditResult r =
      SetFigurePropValue(ctx, session_.Job(), st.MultiSelection, st.CurrentRow, row,
                         text.trimmed().toStdString());
  if (!r.refused.empty()) {
    gridfilling_ = true;
    grid->item(row, 1)->setText(StringGrid_FigurePropGetEditText(row));
    gridfilling_ = false;
    // After the cell editor has closed: a box over an open editor would
    // take its focus and commit it a second time.
    QTimer::singleShot(0, this, [this, message = QString::fromStdString(r.refused)] {
      plat::ui::message_box(this, message, QString::fromUtf8(kApplicationTitle), plat::ui::MsgButtons::Ok,
                            plat::ui::MsgIcon::Error);
    });
    return;
  }
  if (r.restartpattern) RestartPatternConversion(r.patternwidth_um);
  gridfilling_ = true;
  grid->item(row, 1)->setText(StringGrid_FigurePropGetEditText(row));
  if (const TPOLYITEM* item = ctx.ItemAt(st.CurrentRow); item && !st.MultiSelection) {
    const auto texts = ItemCheckTexts(ctx, *item);
    for (int k = 1; k < kFigurePropRows; ++k)
      grid->item(k, 2)->setText(QString::fromStdString(texts[static_cast<std::size_t>(k)]));
  }
  gridfilling_ = false;
  st.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
  if (r.repaint) RepaintView();
}
