// dxfconf - the template dialog's window: a table model over the working
// conditions, the floating cut-type selector and "...", and the ways out.
#include "quorin/ui/dxfconf.h"

#include <QAbstractTableModel>
#include <QStyle>
#include <algorithm>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "platform/ui/filedialog.h"
#include "platform/ui/msgbox.h"
#include "quorin/model/utils.h"
#include "quorin/ui/formhost.h"
#include "ui_TForm_DxfConf.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString DxfConfFittedText(const QString& text, const QFontMetrics& fm, int width) {
  // A text that fits exactly is kept whole; only a wider one loses its end to an ellipsis.
  if (fm.horizontalAdvance(text) <= width) return text;
  return fm.elidedText(text, Qt::ElideRight, width);
}

namespace {

// Grid column of a view column: the colour column is the vertical header.
int GridColumn(int view_column) { return view_column + 1; }

constexpr int kColourColumnWidth = 20;
constexpr int kLastColumnWidth = 64;
constexpr int kPropButtonWidth = 16;

// Takes the grid's column number, not the view's. The last column is 64 wide so that 48 remain
// beside the 16 pixel button, as much as an ordinary column has.
int ColumnWidth(int column) {
  if (column == 1) return 32;
  if (column == 15) return kLastColumnWidth;
  return 48;
}

// The grid's columns are narrow (48 pixels for "120.000"), so cells are
// drawn with a small margin; column 1 shows the colour it converts to as a
// short line, or "X".
class TGridCellDelegate final : public QStyledItemDelegate {
 public:
  explicit TGridCellDelegate(const TDxfConfModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    // Fills in what the model says, text included. The text is then taken out so that the style
    // draws only the background, selection and focus, and is drawn below with the narrow margin.
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    const QWidget* w = o.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
    p->save();
    const bool selected = o.state & QStyle::State_Selected;
    p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect box = o.rect.adjusted(2, 0, -2, 0);
    p->drawText(box, int(o.displayAlignment), DxfConfFittedText(text, QFontMetrics(o.font), box.width()));
    // The row number is the colour number, so it serves both as the index into the working
    // conditions and as the colour to draw.
    if (GridColumn(index.column()) == 1 && model_.working[static_cast<std::size_t>(index.row())].convert) {
      const TColor colour = AciToColor(index.row());
      p->setPen(QPen(QColor(ColorR(colour), ColorG(colour), ColorB(colour)), 3));
      const QRect r = o.rect.adjusted(5, 0, -5, 0);
      p->drawLine(r.left(), r.center().y(), r.right(), r.center().y());
    }
    p->restore();
  }

 private:
  const TDxfConfModel& model_;
};

}  // namespace

// Breaks between characters, not words. The two marks are the half-width voiced signs, which
// belong to the letter before them: with room for two characters, A, B and a mark become A on the
// first line and B with its mark on the second.
QString DxfConfHeadingText(const QString& text, const QFontMetrics& fm, int width) {
  auto is_mark = [](QChar c) { return c == QChar(0xFF9E) || c == QChar(0xFF9F); };
  QString out, line;
  for (QChar ch : text) {
    // An empty line takes its first character however wide it is, so a very narrow column gives
    // one character a line and no empty lines.
    if (!line.isEmpty() && fm.horizontalAdvance(line + ch) > width) {
      // Moving the letter down with its mark needs another character to stay behind; a line
      // holding only the letter is broken before the mark instead.
      if (is_mark(ch) && line.size() > 1) {
        out += line.left(line.size() - 1) + '\n';
        line = line.right(1);
      } else {
        out += line + '\n';
        line.clear();
      }
    }
    line += ch;
  }
  return out + line;
}

namespace {

// Header texts are longer than their columns; they wrap onto two lines.
class TWrappingHeader final : public QHeaderView {
 public:
  explicit TWrappingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void paintSection(QPainter* p, const QRect& rect, int section) const override {
    if (!rect.isValid()) return;
    QStyleOptionHeader o;
    initStyleOption(&o);
    o.rect = rect;
    o.section = section;
    o.position = QStyleOptionHeader::Middle;
    // Draws the section's background and border without the label, which is then drawn wrapped on
    // top.
    style()->drawControl(QStyle::CE_HeaderSection, &o, p, this);
    p->save();
    p->setPen(palette().color(QPalette::ButtonText));
    const QRect r = rect.adjusted(1, 1, -1, -1);
    p->drawText(r, Qt::AlignCenter,
                DxfConfHeadingText(model()->headerData(section, orientation(), Qt::DisplayRole).toString(),
                               fontMetrics(), r.width()));
    p->restore();
  }
};

}  // namespace

// The grid's cells read and write the working conditions directly.
class TDxfConfTable final : public QAbstractTableModel {
 public:
  explicit TDxfConfTable(TDxfConfModel& model) : model_(model) {}

  // One row for each colour number, 0 to 255. A valid parent means a cell, and cells of a flat
  // table have no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 256; }
  int columnCount(const QModelIndex& parent = {}) const override {
    // One fewer than the grid has, because its colour column is shown as the vertical header.
    return parent.isValid() ? 0 : kDxfConfColumns - 1;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? Q(DxfConfHeader(GridColumn(section))) : Q(DxfConfRowLabel(section));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int column = GridColumn(index.column());
    const TCUTCONDITION& c = model_.working[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole: return Q(DxfConfCellText(c, column, model_.tap, model_.male));
      case Qt::EditRole: return Q(DxfConfEditText(c, column));
      case Qt::BackgroundRole:
        // Values out of order are shown in red but stay in the model; ValidateAll is what holds up
        // the user later.
        if (!DxfConfCellValid(c, column)) return QColor(Qt::red);
        return {};
      case Qt::TextAlignmentRole:
        if (column >= 2 && column <= 13) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
      default: return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (DxfConfTextEditable(GridColumn(index.column()))) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !index.isValid()) return false;
    TCUTCONDITION& c = model_.working[static_cast<std::size_t>(index.row())];
    // Refused text leaves the condition as it was, and false tells the view that nothing changed.
    if (!DxfConfSetCellText(c, GridColumn(index.column()), value.toString().toStdString())) return false;
    RowChanged(index.row());
    return true;
  }
  // A field feeds the checks of its neighbours, so the whole row repaints.
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }
  // A model reset makes the view drop its selection and current cell without a currentChanged
  // signal, so whoever calls this has to see to the floating controls and, if needed, a new
  // current cell.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TDxfConfModel& model_;
};

TForm_DxfConf::TForm_DxfConf(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TForm_DxfConf>()),
      table_(std::make_unique<TDxfConfTable>(model_)) {
  // The table refers to model_ and edits it in place, so grid, selector and buttons share one set
  // of working conditions and need no copying back.
  ui_->setupUi(this);
  ui_->StringGrid_Color->setModel(table_.get());
  ui_->StringGrid_Color->setHorizontalHeader(new TWrappingHeader(ui_->StringGrid_Color));
  ui_->StringGrid_Color->setItemDelegate(new TGridCellDelegate(model_, ui_->StringGrid_Color));
  ui_->StringGrid_Color->setSelectionMode(QAbstractItemView::SingleSelection);
  ui_->StringGrid_Color->setEditTriggers(QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed);
  ui_->StringGrid_Color->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui_->StringGrid_Color->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QHeaderView* top = ui_->StringGrid_Color->horizontalHeader();
  top->setSectionResizeMode(QHeaderView::Fixed);
  // Qt keeps sections from going below the header's minimum, which a style may set wider than
  // these columns.
  top->setMinimumSectionSize(8);
  top->setFixedHeight(38);
  QHeaderView* side = ui_->StringGrid_Color->verticalHeader();
  side->setSectionResizeMode(QHeaderView::Fixed);
  side->setDefaultSectionSize(20);
  side->setMinimumSectionSize(8);
  side->setFixedWidth(kColourColumnWidth);
  side->setDefaultAlignment(Qt::AlignCenter);
  FitHeadings();

  // The floating selector and "..." move with the current row.
  ui_->ComboBox_CutType->setParent(ui_->StringGrid_Color->viewport());
  // As children of the viewport the two controls use the same coordinates as visualRect and are
  // clipped at the grid's edge. Changing the parent hides them until PlaceFloaters shows them.
  ui_->Button_Prop->setParent(ui_->StringGrid_Color->viewport());
  ui_->ComboBox_CutType->installEventFilter(this);
  // The list starts with type -1, so an entry's index is the cut type plus one: -1 is entry 0 and
  // 8 is entry 9.
  for (int t = -1; t <= 8; ++t) ui_->ComboBox_CutType->addItem(Q(CutTypeName(t)));

  // Kept as a replaceable function, so another way of asking can be put in. An empty string means
  // the user gave no path.
  AskNewTemplatePath = [this](const std::string& folder) {
    QFileDialog d(this, QString(), Q(folder), QString::fromUtf8("ﾃﾝﾌﾟﾚｰﾄﾌｧｲﾙ(*.ct)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix("ct");
    plat::ui::guard_file_dialog(d);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::string();
    return d.selectedFiles().front().toStdString();
  };
  model_.hooks.error = [this](const std::string& text) {
    plat::ui::message_box(this, Q(text), windowTitle(), plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
  };
  // The model counts grid columns, the view one less: column 14 there is view column 13 here.
  model_.hooks.select = [this](int colour, int column) {
    ui_->StringGrid_Color->setCurrentIndex(table_->index(colour, column - 1));
  };

  connect(ui_->Button1, &QPushButton::clicked, this, &TForm_DxfConf::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TForm_DxfConf::Button2Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TForm_DxfConf::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TForm_DxfConf::Button4Click);
  connect(ui_->Button_Prop, &QToolButton::clicked, this, &TForm_DxfConf::Button_PropClick);
  // activated comes only from a choice by the user, so setting the index from code does not run
  // the handler.
  connect(ui_->ComboBox1, &QComboBox::activated, this, &TForm_DxfConf::ComboBox1Change);
  connect(ui_->ComboBox_CutType, &QComboBox::activated, this, &TForm_DxfConf::ComboBox_CutTypeChange);
  connect(ui_->StringGrid_Color, &QTableView::doubleClicked, this, &TForm_DxfConf::StringGrid_ColorDblClick);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(ui_->StringGrid_Color->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TForm_DxfConf::StringGrid_ColorSelectCell);
  // The controls do not belong to the cells, so they have to be moved by hand when the rows
  // scroll.
  connect(ui_->StringGrid_Color->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { PlaceFloaters(); });
}

// Defined here because deleting the table needs its full type, which only this source has.
TForm_DxfConf::~TForm_DxfConf() = default;

bool TForm_DxfConf::ExecuteModal() {
  // The mode has to be set before Prepare, which takes the title, the modality and the buttons
  // from it.
  model_.settingsmode = true;
  Prepare();
  return exec() == QDialog::Accepted;
}

// Returns at once; the outcome reaches the caller through the convert hook. Calling it with the
// window already open sets it up again and brings it to the front.
void TForm_DxfConf::ShowModeless(std::function<void(bool convert)> convert) {
  model_.settingsmode = false;
  model_.converted = false;
  model_.hooks.convert = std::move(convert);
  Prepare();
  show();
  raise();
  activateWindow();
}

bool TForm_DxfConf::LoadTemplate(const std::string& name) {
  const bool ok = model_.LoadTemplate(name);
  // Runs after a failed load too, so the grid shows whatever the model now holds.
  Refresh();
  return ok;
}

bool TForm_DxfConf::SaveTemplate(const std::string& path) { return model_.SaveTemplate(path); }

void TForm_DxfConf::ListTemplates(const std::string& name) {
  model_.name = name;
  model_.ListTemplates();
  FillSelector();
}

bool TForm_DxfConf::SaveCurrent() { return model_.SaveCurrent(); }
bool TForm_DxfConf::ValidateAll() { return model_.ValidateAll(); }

void TForm_DxfConf::Prepare() {
  // The same form can be shown again, and a flag left from the last time would let reject() close
  // it without asking.
  ending_ = false;
  model_.LoadTapTables();
  if (model_.settingsmode) {
    setWindowTitle(QString::fromUtf8("変換設定"));
    // Changing a window flag can hide a window that is showing, so both callers show the form only
    // after Prepare.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    setWindowModality(Qt::ApplicationModal);
    ui_->Button1->hide();
    ui_->Button2->setText(QString::fromUtf8("閉じる"));
  } else {
    setWindowTitle(QString::fromUtf8("変換"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowModality(Qt::NonModal);
    ui_->Button1->show();
    ui_->Button1->setText(QString::fromUtf8("変換"));
    ui_->Button2->setText(QString::fromUtf8("ｷｬﾝｾﾙ"));
  }
  for (int c = 1; c < kDxfConfColumns; ++c) ui_->StringGrid_Color->setColumnWidth(c - 1, ColumnWidth(c));
  model_.ListTemplates();
  FillSelector();
  ApplyDetails();
  // The conditions are loaded before Refresh, so the grid is reset onto the final values and not
  // filled twice.
  model_.PrepareLoad();
  Refresh();
  // Refresh has dropped the current cell. Colour 0 in grid column 2 takes its place, which gives
  // the selector and the "..." button a row to stand on.
  if (!ui_->StringGrid_Color->currentIndex().isValid())
    ui_->StringGrid_Color->setCurrentIndex(table_->index(0, 1));
  PlaceFloaters();
  // Comes last because the "..." button depends on the current colour and its cut type.
  EnableControls();
}

void TForm_DxfConf::FitHeadings() {
  QHeaderView* top = ui_->StringGrid_Color->horizontalHeader();
  QHeaderView* side = ui_->StringGrid_Color->verticalHeader();
  const QFontMetrics fm = top->fontMetrics();
  int lines = 2;
  for (int c = 1; c < kDxfConfColumns; ++c) {
    // The 2 pixels are the margin paintSection leaves on both sides together; the two must agree,
    // or the lines counted here are not the lines drawn.
    const QString text = DxfConfHeadingText(Q(DxfConfHeader(c)), fm, ColumnWidth(c) - 2);
    lines = std::max<int>(lines, static_cast<int>(text.count('\n')) + 1);
  }
  // Never below 38: two lines of 14 pixels need 32 and get 38, while three need 46 and get it.
  top->setFixedHeight(std::max(38, lines * fm.lineSpacing() + 4));
  // "def" and "255" with the header's own margins.
  const int margin = side->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, side);
  int widest = 0;
  for (const char* label : {"def", "255", "188"})
    widest = std::max(widest, side->fontMetrics().horizontalAdvance(QString::fromLatin1(label)));
  side->setFixedWidth(std::max(kColourColumnWidth, widest + 2 * margin + 2));
  // The grid grows by what the headings took, so every column still shows.
  int width =
      side->width() + 2 * ui_->StringGrid_Color->frameWidth() +
      ui_->StringGrid_Color->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui_->StringGrid_Color);
  for (int c = 1; c < kDxfConfColumns; ++c) width += ColumnWidth(c);
  QRect g = ui_->StringGrid_Color->geometry();
  // The grid is only widened, never narrowed. ApplyDetails takes the window's size from this
  // geometry, so the headings must be fitted before it runs.
  if (width > g.width()) {
    g.setWidth(width);
    ui_->StringGrid_Color->setGeometry(g);
  }
}

void TForm_DxfConf::ApplyDetails() {
  const QRect grid = ui_->StringGrid_Color->geometry();
  if (model_.details) {
    // right() and bottom() name the last pixel inside, hence the + 1 before the margin: a grid
    // ending at pixel 499 gives a window 516 wide.
    setFixedSize(grid.right() + 1 + 16, grid.bottom() + 1 + 12);
    ui_->StringGrid_Color->show();
    ui_->Button3->setEnabled(false);
  } else {
    setFixedSize(ui_->Button2->geometry().right() + 1 + 24, ui_->Button2->geometry().bottom() + 1 + 12);
    ui_->StringGrid_Color->hide();
    ui_->Button3->setEnabled(true);
  }
  CenterOverMainForm(this);
}

void TForm_DxfConf::FillSelector() {
  // Clearing and filling a combo box changes its index several times; the blocker keeps these
  // steps from looking like changes to anyone listening.
  const QSignalBlocker block(ui_->ComboBox1);
  ui_->ComboBox1->clear();
  for (const std::string& n : model_.templates) ui_->ComboBox1->addItem(Q(n));
  ui_->ComboBox1->setCurrentIndex(model_.listindex);
}

void TForm_DxfConf::EnableControls() {
  const bool on = model_.ControlsEnabled();
  ui_->StringGrid_Color->setEnabled(on);
  ui_->ComboBox_CutType->setEnabled(on);
  const int colour = CurrentColour();
  // The colour is tested before it is used as an index, since with no current cell it is -1.
  ui_->Button_Prop->setEnabled(on && colour >= 0 &&
                          PropertyButtonEnabled(model_.working[static_cast<std::size_t>(colour)].cuttype));
  // A fresh install has no template yet: "新規" is offered without the grid.
  ui_->Button4->setVisible(model_.details || model_.templates.empty());
}

int TForm_DxfConf::CurrentColour() const {
  const QModelIndex i = ui_->StringGrid_Color->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TForm_DxfConf::PlaceFloaters() {
  const int colour = CurrentColour();
  if (colour < 0) {
    ui_->ComboBox_CutType->hide();
    ui_->Button_Prop->hide();
    return;
  }
  // View columns 13 and 14 are grid columns 14 and 15, the cut type and its properties.
  const QRect type = ui_->StringGrid_Color->visualRect(table_->index(colour, 13));
  const QRect prop = ui_->StringGrid_Color->visualRect(table_->index(colour, 14));
  ui_->ComboBox_CutType->setGeometry(type);
  // Set against the right edge of the cell: if the cell ends at pixel 699, the button covers 684
  // to 699 and the text to its left stays readable.
  ui_->Button_Prop->setGeometry(prop.right() + 1 - kPropButtonWidth, prop.top(), kPropButtonWidth,
                                prop.height());
  {
    const QSignalBlocker block(ui_->ComboBox_CutType);
    // The selector always shows the current row's type, so it is loaded again at each move; the +
    // 1 undoes the offset of the type -1 entry.
    ui_->ComboBox_CutType->setCurrentIndex(model_.working[static_cast<std::size_t>(colour)].cuttype + 1);
  }
  ui_->ComboBox_CutType->setVisible(type.isValid());
  ui_->Button_Prop->setVisible(prop.isValid());
  ui_->Button_Prop->setEnabled(model_.ControlsEnabled() &&
                          PropertyButtonEnabled(model_.working[static_cast<std::size_t>(colour)].cuttype));
}

void TForm_DxfConf::Refresh() {
  table_->Reset();
  // The reset sends no currentChanged, so the floating controls must be placed by hand; with no
  // current cell left they are hidden.
  PlaceFloaters();
}

void TForm_DxfConf::Button1Click() {
  if (model_.settingsmode) return;
  if (!model_.ConvertClick()) return;
  // Noted before closing, so a reject() that still arrives does not ask again.
  ending_ = true;
  accept();
}

void TForm_DxfConf::Button2Click() {
  if (model_.settingsmode) {
    // Closing with the button counts as accepted, so ExecuteModal returns true; closing by Escape
    // or the title bar goes through reject() and returns false.
    if (model_.SettingsCloseQuery()) accept();
    return;
  }
  if (!model_.CancelClick()) return;
  ending_ = true;
  // Calls the base class directly, as CancelClick has already agreed and the form's own reject()
  // is the one that asks.
  QDialog::reject();
}

// Escape and the window's close button both end up here. The model is asked once, by the query of
// the current mode, and a refusal leaves the form open.
void TForm_DxfConf::reject() {
  if (ending_) {
    QDialog::reject();
    return;
  }
  const bool may_close = model_.settingsmode ? model_.SettingsCloseQuery() : model_.CloseQuery();
  if (!may_close) return;
  ending_ = true;
  QDialog::reject();
}

void TForm_DxfConf::Button3Click() {
  model_.details = true;
  ApplyDetails();
  // The new-template button depends on the details flag, so it has to be looked at again.
  EnableControls();
}

void TForm_DxfConf::Button4Click() {
  if (!model_.ValidateAll()) return;
  // The edits go to the current template before another one takes over. This happens ahead of the
  // file dialog, so cancelling there does not undo it.
  model_.SaveCurrent();
  EnsureFolder(GetTemplateDir());
  const std::string path = AskNewTemplatePath ? AskNewTemplatePath(GetTemplateDir()) : std::string();
  if (path.empty()) return;
  if (model_.NewTemplate(path)) FillSelector();
  Refresh();
  EnableControls();
}

void TForm_DxfConf::ComboBox1Change() {
  // By now the box already shows the new choice. If the model refuses it, the box is set back to
  // the template still loaded, and the grid is left alone.
  if (!model_.SelectTemplate(ui_->ComboBox1->currentIndex())) {
    const QSignalBlocker block(ui_->ComboBox1);
    ui_->ComboBox1->setCurrentIndex(model_.listindex);
    return;
  }
  Refresh();
  EnableControls();
}

void TForm_DxfConf::ComboBox_CutTypeChange() {
  const int colour = CurrentColour();
  if (colour < 0) return;
  // Entry 0 is type -1, so the index is one above the type.
  model_.working[static_cast<std::size_t>(colour)].cuttype = ui_->ComboBox_CutType->currentIndex() - 1;
  table_->RowChanged(colour);
  // Not for the position, which is unchanged, but because the new type decides whether "..." can
  // be pressed.
  PlaceFloaters();
}

void TForm_DxfConf::Button_PropClick() {
  const int colour = CurrentColour();
  if (colour < 0) return;
  TCUTCONDITION& c = model_.working[static_cast<std::size_t>(colour)];
  // Three groups of types have a dialog of their own. Each dialog works on a copy that goes back
  // only when it returns true, so a cancel changes nothing; a dialog that is not set is skipped.
  switch (c.cuttype) {
    case 7:
    case 8:
      if (PropertyDialogs.tap) {
        TTapEntry entry = c.GetTapEntry();
        bool tapauto = c.tapauto;
        // Type 7 asks for the tap table and type 8 for the male thread.
        if (PropertyDialogs.tap(c.cuttype == 7 ? TTAPCONFIG::kTap : TTAPCONFIG::kMaleThread, entry, tapauto)) {
          c.SetTapEntry(entry);
          c.tapauto = tapauto;
        }
      }
      break;
    case 4:
    case 5:
      if (PropertyDialogs.plane) {
        bool ignore = c.ignoreinner;
        if (PropertyDialogs.plane(ignore)) c.ignoreinner = ignore;
      }
      break;
    case 6:
      if (PropertyDialogs.slope) {
        TCUTCONDITION copy = c;
        if (PropertyDialogs.slope(copy)) c = copy;
      }
      break;
    default: break;
  }
  table_->RowChanged(colour);
}

void TForm_DxfConf::StringGrid_ColorDblClick(const QModelIndex& index) {
  // Only grid column 1 switches on a double click; in the others it opens the cell's editor where
  // text can be edited.
  if (!index.isValid() || GridColumn(index.column()) != 1) return;
  TCUTCONDITION& c = model_.working[static_cast<std::size_t>(index.row())];
  c.convert = !c.convert;
  table_->RowChanged(index.row());
}

void TForm_DxfConf::StringGrid_ColorSelectCell(const QModelIndex& current, const QModelIndex&) {
  PlaceFloaters();
  // Arriving on the cut-type cell passes the keyboard to the selector lying over it, unless the
  // selector is disabled.
  if (current.isValid() && GridColumn(current.column()) == 14 && ui_->ComboBox_CutType->isEnabled())
    ui_->ComboBox_CutType->setFocus();
}

bool TForm_DxfConf::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->ComboBox_CutType && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // While the selector has the focus the grid gets no keys, so Left and Right are taken here to
    // leave the cell. Up and Down stay with the selector and change the type.
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const QModelIndex i = ui_->StringGrid_Color->currentIndex();
      // Steps one view column and stops at both ends: from the cut type at 13, Left goes to 12 and
      // Right to 14.
      const int column = std::clamp(i.column() + (key == Qt::Key_Left ? -1 : 1), 0, kDxfConfColumns - 2);
      ui_->StringGrid_Color->setCurrentIndex(table_->index(std::max(i.row(), 0), column));
      // Needed after the move, since a new current cell alone would leave the keyboard with the
      // selector.
      ui_->StringGrid_Color->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
