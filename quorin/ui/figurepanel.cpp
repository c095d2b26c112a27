// figurepanel - the figure list, its in-place boxes and the property grid.
// The cells, checks and edits are the plain rules of figurelist; this file
// shows them.
#include "quorin/ui/figurepanel.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "quorin/app/jobsession.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/figurelistmodel.h"
#include "ui_TFigurePanel.h"

namespace {

// Shows the job's figures in a list, lays combo boxes over the current row and puts a figure's
// values and check texts into a property grid. Attach must come first, as it supplies the session
// and context and builds the contents. User actions leave as signals such as rowChosen, boxChosen
// and propertyTyped; the Show, Clear and Refill methods bring the resulting state back to the
// screen. The flags gridfilling_, cursoronly_ and listevent_ keep the panel's own changes apart
// from the user's, because Qt signals both alike.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The list columns that carry an in-place box. Loops over them use InPlaceBox without a null
// check, so each column here needs an entry in the box table of SetupList.
constexpr int kBoxColumns[] = {2, 3, 4, 7, 8};

// Cell margins and grid line of a list cell around its text.
constexpr int kListCellPadding = 9;

// The property grid's columns: headings, values, check texts.
constexpr int kPropColumnWidths[3] = {112, 73, 211};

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
    // The text starts 3 pixels in and stops 9 short of the right edge, which leaves room for the
    // 6-pixel-wide arrow centred 5 pixels from that edge.
    p.drawText(r.adjusted(3, 0, -9, 0), Qt::AlignLeft | Qt::AlignVCenter, currentText());
    const int cx = r.right() - 5, cy = r.center().y() + 1;
    const QPointF tri[3] = {QPointF(cx - 3, cy - 2), QPointF(cx + 3, cy - 2), QPointF(cx, cy + 2)};
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Text));
    p.drawPolygon(tri, 3);
  }
};

}  // namespace

TFigurePanel::TFigurePanel(QWidget* parent) : QWidget(parent), ui_(new Ui::TFigurePanel) { ui_->setupUi(this); }

TFigurePanel::~TFigurePanel() = default;

// Call this once: a second call would build another model, more boxes and duplicate connections.
// The session is kept by pointer and must outlive its use here. SetupGrid runs first because
// SetupList also fills grid columns 1 and 2, which need the rows and columns to exist.
void TFigurePanel::Attach(const TJobSession& session, TContext context, QWidget* restfocus) {
  session_ = &session;
  context_ = std::move(context);
  restfocus_ = restfocus;
  SetupGrid();
  SetupList();
}

void TFigurePanel::SetupGrid() {
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  static const char* const kPropHeadings[kFigurePropRows] = {
      "番号",   "色番号",        "ツール幅",      "切削深さ",     "切削Zｽﾃｯﾌﾟ",
      "Z速度",  "XY速度",        "R速度",         "高速降下Z位置", "切削開始Z位置",
      "仕上げXY速度", "仕上げR速度", "仕上げ幅", "ｽﾋﾟﾝﾄﾞﾙ速度"};
  grid->setColumnCount(3);
  grid->setRowCount(kFigurePropRows);
  for (int c = 0; c < 3; ++c) grid->setColumnWidth(c, kPropColumnWidths[c]);
  grid->horizontalHeader()->setVisible(false);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setMinimumSectionSize(16);
  grid->verticalHeader()->setDefaultSectionSize(18);
  for (int r = 0; r < kFigurePropRows; ++r) {
    auto* heading = new QTableWidgetItem(U(kPropHeadings[r]));
    // Enabled alone, without the selectable and editable flags, keeps the heading cells out of
    // selection and typing.
    heading->setFlags(Qt::ItemIsEnabled);
    heading->setBackground(palette().button());
    grid->setItem(r, 0, heading);
  }
}

void TFigurePanel::SetupList() {
  QTableView* list = ui_->StringGrid_FigureList;
  // While the converter writes the job (JobHidden) the list shows nothing of it.
  model_ = new TFigureListModel(context_, [this] { return !session_->JobHidden && session_->HasJob(); }, this);
  model_->fixedcolour = palette().button().color();
  list->setModel(model_);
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
  auto choose = [this](int row) {
    // The flag is up while the receivers of rowChosen run. If they call ShowItemRow, it then
    // leaves the list's selection alone, so a range being extended with Ctrl or Shift is not
    // reduced to one row.
    listevent_ = true;
    emit rowChosen(row);
    listevent_ = false;
  };
  // This must follow setModel, which gives the view a new selection model. cursoronly_ lets
  // PutCursorOnFirstRow move the cursor without choosing a figure.
  connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, choose](const QModelIndex& current) {
            if (current.isValid() && !cursoronly_) choose(current.row());
          });
  // A click on the row the cursor already holds moves no cursor, yet selects
  // that row's figure when it is not the current one.
  connect(list, &QAbstractItemView::pressed, this, [choose](const QModelIndex& index) {
    // pressed also fires for other mouse buttons, and Ctrl or Shift means a selection is being
    // built, so neither chooses a row here. A plain click on a different row arrives both through
    // the cursor change and here, so receivers of rowChosen must bear a repeat.
    if (!index.isValid() || !(QGuiApplication::mouseButtons() & Qt::LeftButton) ||
        (QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
      return;
    choose(index.row());
  });
  connect(list, &QAbstractItemView::clicked, this, [this, list] {
    QList<int> rows;
    for (const QModelIndex& r : list->selectionModel()->selectedRows()) rows.push_back(r.row());
    emit rowsClicked(rows);
  });
  connect(list, &QAbstractItemView::doubleClicked, this, &TFigurePanel::rowDoubleClicked);
  // The boxes are plain children of the viewport and are tied to no cell, so their places are
  // worked out again after each scroll.
  auto scroll = [this] {
    emit scrolled();
    PlaceInPlaceBoxes();
  };
  connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, scroll);
  connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, scroll);
  list->viewport()->installEventFilter(this);

  // The in-place boxes over the current row.
  struct BoxDef {
    int column;
    const char* name;
    std::vector<const char*> items;
  };
  // ShowItemRow uses the order of these items: position 0 stands for false and 1 for true, so "CW"
  // is shown when keepdirection is set. The type box starts empty because its choices depend on
  // the figure.
  const BoxDef boxes[] = {
      {2, "ComboBox_CutType", {}},
      {3, "ComboBox_Finish", {"しない", "する"}},
      {4, "ComboBox_CW", {"CCW", "CW"}},
      {7, "ComboBox_CutEnable", {"しない", "する"}},
      {8, "ComboBox_PauseEnable", {"しない", "する"}},
  };
  for (const BoxDef& b : boxes) {
    auto* box = new InPlaceCombo(list->viewport());
    box->setObjectName(QString::fromLatin1(b.name));
    for (const char* item : b.items) box->addItem(U(item));
    box->hide();
    box->setEnabled(false);
    // activated fires only when the user picks an entry, not on setCurrentIndex, so filling the
    // boxes needs no guard here.
    connect(box, &QComboBox::activated, this, [this, column = b.column](int index) { emit boxChosen(column, index); });
    inplace_[static_cast<std::size_t>(b.column)] = box;
  }

  QTableWidget* grid = ui_->StringGrid_FigureProp;
  for (int r = 0; r < kFigurePropRows; ++r) {
    for (int c = 1; c <= 2; ++c) {
      auto* cell = new QTableWidgetItem;
      // Only the value column is editable, and only from kFigurePropFirstEdit to
      // kFigurePropLastEdit; column 2 holds check texts.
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
    // itemChanged also fires for setText and other changes made by the program. Without the flag,
    // showing a figure would report its own values as typed.
    if (!gridfilling_ && cell->column() == 1) emit propertyTyped(cell->row(), cell->text());
  });
  // The wheel zooms the drawing view over the list and the grid too.
  grid->viewport()->installEventFilter(this);
}

bool TFigurePanel::eventFilter(QObject* watched, QEvent* event) {
  const bool list = watched == ui_->StringGrid_FigureList->viewport();
  const bool grid = watched == ui_->StringGrid_FigureProp->viewport();
  if (grid && event->type() == QEvent::Resize) FitCheckColumn();
  if (event->type() == QEvent::Wheel && (list || grid)) {
    auto* e = static_cast<QWheelEvent*>(event);
    emit wheelTurned(e->angleDelta().y(), e->globalPosition().toPoint());
    // Returning true consumes the wheel event, so the list and grid do not scroll with it.
    return true;
  }
  if (list && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    // rowAt gives -1 below the last row, so the receiver of menuRequested must expect it. The
    // release is still passed on to normal handling.
    if (e->button() == Qt::RightButton)
      emit menuRequested(ui_->StringGrid_FigureList->rowAt(e->position().toPoint().y()),
                         e->globalPosition().toPoint());
  }
  return QWidget::eventFilter(watched, event);
}

void TFigurePanel::FitCheckColumn() {
  // The longest findings need more than the column's own width; narrower
  // than it, the grid scrolls rather than cutting them.
  QTableWidget* grid = ui_->StringGrid_FigureProp;
  // With the first two columns at 112 and 73, a viewport of 450 leaves 265 and the check column
  // takes it all. A viewport of 380 leaves 195, so the column stays at 211 and the grid scrolls.
  const int free = grid->viewport()->width() - grid->columnWidth(0) - grid->columnWidth(1);
  const int width = std::max(kPropColumnWidths[2], free);
  if (grid->columnWidth(2) != width) grid->setColumnWidth(2, width);
}

QComboBox* TFigurePanel::InPlaceBox(int column) const {
  // A column within range but without a box is not caught here; the bounds only protect the array
  // access.
  return column >= 0 && column < 10 ? inplace_[static_cast<std::size_t>(column)] : nullptr;
}

// ---- the list -----------------------------------------------------------------------------

// The columns keep their 32 and 48 pixels where the texts fit and grow
// where one would be cut in the program's font: a warning's figure number
// must be found whole, and "パターン" or "範囲.設定." read as such. The
// columns of fixed texts fit every text they can show, the others (0, 1, 5,
// 6 and 9) what the rows show.
TFigurePanel::TListWidths TFigurePanel::ListColumnWidths() const {
  const QTableView* list = ui_->StringGrid_FigureList;
  const QHeaderView* head = list->horizontalHeader();
  const QFontMetrics hm(head->font());
  const int headpadding = 2 * head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
  TListWidths width{};
  // Each column starts from the larger of its basic width and its heading with the margin on both
  // sides; the calls below can only widen it.
  for (int c = 0; c < kFigureListColumns; ++c)
    width[static_cast<std::size_t>(c)] = std::max(c == 0 || c == 1 || c == 5 || c == 6 ? 32 : 48,
                                                  hm.horizontalAdvance(U(FigureListHeading(c))) + headpadding);
  for (const std::string& name : *context_().cuttypenames) FitListCell(width, 2, QString::fromStdString(name));
  FitListCell(width, 2, QStringLiteral("PCB"));
  for (int c : {3, 7, 8})
    for (const char* t : {"する", "しない"}) FitListCell(width, c, U(t));
  for (const char* t : {"CW", "CCW"}) FitListCell(width, 4, U(t));
  return width;
}

void TFigurePanel::FitListCell(TListWidths& width, int column, const QString& text) const {
  int& w = width[static_cast<std::size_t>(column)];
  // A text 45 pixels wide needs 54 with the padding and widens a 48-pixel column to 54; one of 30
  // needs 39 and changes nothing.
  w = std::max(w, ui_->StringGrid_FigureList->fontMetrics().horizontalAdvance(text) + kListCellPadding);
}

void TFigurePanel::FitListColumns() {
  QTableView* list = ui_->StringGrid_FigureList;
  // The widths are worked out from scratch, so a column widened for a long text shrinks again once
  // that text is gone. This reads five cells of every row, unlike the model's own refill, whose
  // cost does not grow with the list.
  TListWidths width = ListColumnWidths();
  const int rows = model_->rowCount();
  for (int r = 0; r < rows; ++r)
    for (int c : {0, 1, 5, 6, 9}) FitListCell(width, c, model_->index(r, c).data().toString());
  for (int c = 0; c < kFigureListColumns; ++c)
    if (list->columnWidth(c) != width[static_cast<std::size_t>(c)])
      list->setColumnWidth(c, width[static_cast<std::size_t>(c)]);
}

int TFigurePanel::PreferredWidth() const {
  // Every column beside the scroll bar, for three-digit figure numbers and a
  // figure outside the range with a setting error.
  const QTableView* list = ui_->StringGrid_FigureList;
  // The rows themselves are not read, so the result does not jump as figures come and go; sample
  // texts stand in for them. It needs the context, hence Attach must have run.
  TListWidths width = ListColumnWidths();
  FitListCell(width, 0, QStringLiteral("999"));
  FitListCell(width, 9, U("範囲.設定."));
  int sum = 0;
  for (int w : width) sum += w;
  const QMargins panel = layout()->contentsMargins();
  return sum + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth() +
         panel.left() + panel.right();
}

void TFigurePanel::Refill() {
  // Before Attach there is no model and the call does nothing. The columns are fitted after the
  // model's refill, so that they measure the new rows.
  if (!model_) return;
  model_->Refill();
  FitListColumns();
}

void TFigurePanel::RefillRow(int position) {
  // The columns are not fitted again here; a text that has grown too wide gets its room at the
  // next Refill.
  if (model_) model_->RefillRow(position);
}

void TFigurePanel::PutCursorOnFirstRow() {
  // Row 0 exists even without a job, since the model keeps at least one row. The flag must be down
  // again before the user moves the cursor, or that move would choose nothing.
  cursoronly_ = true;
  ui_->StringGrid_FigureList->selectionModel()->setCurrentIndex(
      model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  cursoronly_ = false;
  ui_->StringGrid_FigureList->scrollToTop();
}

// Gives -1 when the list has no current cell.
int TFigurePanel::CursorRow() const { return ui_->StringGrid_FigureList->currentIndex().row(); }

void TFigurePanel::SelectAllRows() { ui_->StringGrid_FigureList->selectAll(); }

std::vector<TViewModel::LeaderRow> TFigurePanel::LeaderRows(const QWidget& view) const {
  std::vector<TViewModel::LeaderRow> rows;
  const QTableView* list = ui_->StringGrid_FigureList;
  if (!model_ || !session_->HasJob()) return rows;
  const TFigureListContext ctx = context_();
  // The first row still visible at the top edge, or -1 when there is none. Starting here and
  // stopping at the bottom edge limits the work to visible rows.
  const int first = list->rowAt(0);
  if (first < 0) return rows;
  const int height = list->viewport()->height();
  for (int r = first; r < ctx.Count(); ++r) {
    const QRect cell = list->visualRect(list->model()->index(r, 0));
    if (cell.top() >= height) break;
    const TPOLYITEM* item = ctx.ItemAt(r);
    if (!item || !(item->selected || r == session_->State.CurrentRow)) continue;
    // The list and the view are separate widgets, so the row's middle goes through screen
    // coordinates into the view's own. For a row cut off at the top it can lie slightly above the
    // list.
    const QPoint global = list->viewport()->mapToGlobal(QPoint(0, cell.center().y()));
    rows.push_back({view.mapFromGlobal(global).y(), ctx.IndexAt(r)});
  }
  return rows;
}

// ---- a row shown --------------------------------------------------------------------------

void TFigurePanel::ShowNoRow() {
  QTableView* list = ui_->StringGrid_FigureList;
  const TFigureListContext ctx = context_();
  const bool multi = session_->State.MultiSelection;
  gridfilling_ = true;
  if (multi) {
    // The list is marked as a whole only when there is at least one figure and every one is
    // selected; with a partial selection the rows keep their present marking. Neither selectAll
    // nor select moves the cursor, so no rowChosen follows.
    bool all = ctx.Count() > 0;
    for (int p = 0; p < ctx.Count() && all; ++p)
      if (const TPOLYITEM* it = ctx.ItemAt(p); !it || !it->selected) all = false;
    if (all) list->selectAll();
  } else if (const QModelIndex cursor = list->currentIndex(); session_->HasJob() && ctx.ItemAt(cursor.row())) {
    // The cursor row stays marked: the order commands move it.
    list->selectionModel()->select(cursor, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    list->clearSelection();
  }
  for (int c : kBoxColumns) {
    QComboBox* box = InPlaceBox(c);
    // -1 shows no entry, so a value of the former figure cannot linger in a hidden box.
    box->setCurrentIndex(-1);
    box->setEnabled(false);
    box->hide();
  }
  if (restfocus_) restfocus_->setFocus();
  ui_->StringGrid_FigureProp->item(0, 1)->setText(multi ? QString::fromStdString(SelectedPositionsText(ctx))
                                                        : QString());
  // With no figure given, ShowValues fills in the values common to a multiple selection, or blanks
  // when there is none.
  ShowValues(nullptr);
  gridfilling_ = false;
}

void TFigurePanel::ShowItemRow(int n, const TPOLYITEM& item, const std::array<std::string, 12>& typenames) {
  QTableView* list = ui_->StringGrid_FigureList;
  gridfilling_ = true;
  // The list is rebuilt from the types this figure allows, each entry carrying its type number as
  // data. If types 1 and 2 are not allowed and 0 and 3 are, type 3 sits at position 1, and
  // findData(3) returns 1. A type missing from the list gives -1, an empty box. boxChosen passes
  // on the position, so its receiver has to translate it.
  QComboBox* types = InPlaceBox(2);
  types->clear();
  for (int k = 0; k < 12; ++k)
    if (CutTypeAllowed(item, k)) types->addItem(QString::fromStdString(typenames[static_cast<std::size_t>(k)]), k);
  types->setCurrentIndex(types->findData(item.type));
  InPlaceBox(3)->setCurrentIndex(item.condition.finishing ? 1 : 0);
  InPlaceBox(4)->setCurrentIndex(item.keepdirection ? 1 : 0);
  InPlaceBox(7)->setCurrentIndex(item.enabled ? 1 : 0);
  InPlaceBox(8)->setCurrentIndex(item.pause ? 1 : 0);
  const QModelIndex index = model_->index(n, 0);
  // Skipped while the list itself is reporting a choice, and when the row is already current and
  // selected. Otherwise a cursor move to another row runs through currentRowChanged and emits
  // rowChosen from within this call.
  if (!listevent_ && (list->currentIndex().row() != n || !list->selectionModel()->isRowSelected(n, {})))
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(index);
  gridfilling_ = false;
}

void TFigurePanel::ShowItemBoxes(int n, const TPOLYITEM& item, bool editable) {
  gridfilling_ = true;
  const std::array<bool, kFigureListColumns> show = InPlaceBoxesShown(item);
  for (int c : kBoxColumns) {
    QComboBox* box = InPlaceBox(c);
    // A box can be visible yet disabled: it still shows its value when the figure may not be
    // edited.
    box->setEnabled(show[static_cast<std::size_t>(c)] && editable);
    box->setVisible(show[static_cast<std::size_t>(c)]);
  }
  // Placement follows session_->State.CurrentRow and not n, so the state must already name this
  // row. The number shown is counted from 1: row 0 reads "1".
  PlaceInPlaceBoxes();
  ui_->StringGrid_FigureProp->item(0, 1)->setText(QString::number(n + 1));
  ShowValues(&item);
  gridfilling_ = false;
}

void TFigurePanel::PlaceInPlaceBoxes() {
  const int row = session_ ? session_->State.CurrentRow : -1;
  // Covers calls before Attach, no current row, and a current row beyond the list; the boxes then
  // stay where they were.
  if (row < 0 || !model_ || row >= model_->rowCount()) return;
  for (int c : kBoxColumns) {
    // For a row scrolled out of sight the rectangle lies outside the viewport, so the box leaves
    // the view with its row. A cell 47 pixels wide gets a box of 50.
    const QRect cell = ui_->StringGrid_FigureList->visualRect(model_->index(row, c));
    InPlaceBox(c)->setGeometry(cell.x(), cell.y(), cell.width() + 3, cell.height());
  }
}

// ---- the property grid --------------------------------------------------------------------

void TFigurePanel::ShowValues(const TPOLYITEM* item) {
  // ShowNoRow and ShowItemBoxes call this during their own filling, so the former flag is put back
  // at the end instead of being cleared. Row 0, the figure number, is left to those callers.
  const bool filling = gridfilling_;
  gridfilling_ = true;
  const TFigureListContext ctx = context_();
  for (int r = 1; r < kFigurePropRows; ++r) {
    std::string text;
    if (item)
      text = FigurePropValue(*item, r);
    else if (session_->State.MultiSelection)
      text = FigurePropCommonValue(ctx, r);
    ui_->StringGrid_FigureProp->item(r, 1)->setText(QString::fromStdString(text));
  }
  gridfilling_ = filling;
}

void TFigurePanel::ShowChecks(int n) {
  const TFigureListContext ctx = context_();
  // When there is no figure at n the old check texts stay; ClearChecks is what removes them.
  if (const TPOLYITEM* item = ctx.ItemAt(n)) {
    const auto texts = ItemCheckTexts(ctx, *item);
    gridfilling_ = true;
    for (int r = 1; r < kFigurePropRows; ++r)
      ui_->StringGrid_FigureProp->item(r, 2)->setText(QString::fromStdString(texts[static_cast<std::size_t>(r)]));
    gridfilling_ = false;
  }
}

void TFigurePanel::ClearChecks() {
  gridfilling_ = true;
  // Starts at row 0, although ShowChecks writes only from row 1 on.
  for (int r = 0; r < kFigurePropRows; ++r) ui_->StringGrid_FigureProp->item(r, 2)->setText(QString());
  gridfilling_ = false;
}

QString TFigurePanel::ValueText(int row) const {
  const TFigureListContext ctx = context_();
  const TMainStateSnapshot& st = session_->State;
  // A multiple selection takes precedence over the current row, as in ShowValues, so a single row
  // and the full grid show the same value.
  if (st.MultiSelection) return QString::fromStdString(FigurePropCommonValue(ctx, row));
  if (const TPOLYITEM* item = ctx.ItemAt(st.CurrentRow)) return QString::fromStdString(FigurePropValue(*item, row));
  return QString();
}

void TFigurePanel::ShowValue(int row) {
  gridfilling_ = true;
  // Overwrites what was typed with the value the job holds. The flag ends up false whatever it was
  // before, so do not call this in the middle of another filling.
  ui_->StringGrid_FigureProp->item(row, 1)->setText(ValueText(row));
  gridfilling_ = false;
}

void TFigurePanel::ClearValue(int row) {
  // Guarded so that the emptied cell is not reported through propertyTyped as a typed blank.
  gridfilling_ = true;
  ui_->StringGrid_FigureProp->item(row, 1)->setText(QString());
  gridfilling_ = false;
}

void TFigurePanel::SetPropertiesEnabled(bool enabled) { ui_->StringGrid_FigureProp->setEnabled(enabled); }
