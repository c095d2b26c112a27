// PatConvAttr - two table models over the working block and the kind list
// that floats over the selected aperture's kind cell.
#include "quorin/ui/PatConvAttr.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/ui/formhost.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Conditions: view row r, column c is grid cell (c + 1, r + 1); the labels
// are the headers.
class TPatConvAttrCondTable final : public QAbstractTableModel {
 public:
  // The table holds no data, only a reference to the form, which asks the model for each text. The
  // constructor must not call the form, whose widgets do not exist yet at that point.
  explicit TPatConvAttrCondTable(TForm_PatConvAttr& form) : form_(form) {}
  // A valid parent means a cell, and cells have no children in a flat table. One row is taken off
  // because grid row 0 holds the headers.
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kCondGridRows - 1; }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kCondGridColumns - 1; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? Q(CondGridHeader(section + 1)) : Q(CondGridRowLabel(section + 1));
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    // The editor opens with the same text that the cell shows.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return form_.StringGrid1GetEditText(i.column() + 1, i.row() + 1);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!form_.StringGrid1SelectCell(i.column() + 1, i.row() + 1)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::EditRole || !i.isValid()) return false;
    const bool ok = form_.StringGrid1SetEditText(i.column() + 1, i.row() + 1, v.toString());
    // The change is announced after a refusal too, so the view reads the cell again and shows the
    // value the model still holds.
    emit dataChanged(i, i);
    return ok;
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TForm_PatConvAttr& form_;
};

// Apertures: view row r is grid row r + 1; the columns are the grid's, the
// nominal size drawn as a fixed column.
class TPatConvAttrApTable final : public QAbstractTableModel {
 public:
  explicit TPatConvAttrApTable(TForm_PatConvAttr& form) : form_(form) {}
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kApGridRows - 1; }
  // Unlike the conditions, no column is taken off here: grid column 0 is shown as a normal column,
  // so only rows are shifted by one.
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kApGridColumns; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return Q(ApGridHeader(section));
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: return form_.StringGrid2GetEditText(i.column(), i.row() + 1);
      case Qt::TextAlignmentRole:
        return int((i.column() == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
      case Qt::BackgroundRole:
        if (i.column() == 0) return QApplication::palette().button();
        return {};
      default: return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    // The nominal size stays enabled so that it is not greyed, but it can be neither selected nor
    // edited.
    if (i.column() == 0) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (i.column() == 2) f |= Qt::ItemIsEditable;  // the kind is chosen in the list
    return f;
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::EditRole || !i.isValid()) return false;
    const bool ok = form_.StringGrid2SetEditText(i.column(), i.row() + 1, v.toString());
    emit dataChanged(i, i);
    return ok;
  }
  // The row is a grid row counted from 1, hence the step back to the view row.
  void RowChanged(int row) { emit dataChanged(index(row - 1, 0), index(row - 1, kApGridColumns - 1)); }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TForm_PatConvAttr& form_;
};

TForm_PatConvAttr::TForm_PatConvAttr(QWidget* parent)
    : QDialog(parent),
      cond_(std::make_unique<TPatConvAttrCondTable>(*this)),
      ap_(std::make_unique<TPatConvAttrApTable>(*this)) {
  // The widgets come into being here, so everything below depends on this call running first.
  setupUi(this);
  StringGrid1->setModel(cond_.get());
  StringGrid2->setModel(ap_.get());
  for (QTableView* g : {StringGrid1, StringGrid2}) {
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultSectionSize(20);
    g->horizontalHeader()->setFixedHeight(22);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  StringGrid1->verticalHeader()->setFixedWidth(100);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int c = 0; c < kCondGridColumns - 1; ++c) StringGrid1->setColumnWidth(c, 72);
  // The size is worked out for five columns of 72 and nine rows of 20, plus headers and a
  // two-pixel frame: 462 by 204. If the grid constants change, these factors must follow.
  StringGrid1->setFixedSize(100 + 5 * 72 + 2, 22 + 9 * 20 + 2);
  StringGrid2->verticalHeader()->hide();
  StringGrid2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StringGrid2->setColumnWidth(0, 56);
  StringGrid2->setColumnWidth(1, 80);
  StringGrid2->setColumnWidth(2, 64);
  StringGrid2->setFixedWidth(56 + 80 + 64 + StringGrid2->verticalScrollBar()->sizeHint().width() + 2);

  // As a child of the viewport the list shares its coordinates, so a cell rectangle can be used
  // directly as its geometry.
  ComboBox1->setParent(StringGrid2->viewport());
  // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
  // showing another aperture's kind does not write it back.
  connect(ComboBox1, &QComboBox::activated, this, &TForm_PatConvAttr::ComboBox1Change);
  connect(StringGrid2->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &TForm_PatConvAttr::StringGrid2TopLeftChanged);
  // setModel gives the view a new selection model, so this connection has to come after the
  // setModel calls above.
  connect(StringGrid2->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& i) {
            if (i.isValid()) StringGrid2SelectCell(i.column(), i.row() + 1);
          });
  connect(Button1, &QPushButton::clicked, this, &TForm_PatConvAttr::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// The table classes are defined in this file, and unique_ptr needs the complete types to delete
// them, so the destructor belongs here.
TForm_PatConvAttr::~TForm_PatConvAttr() = default;

// Begin prepares the working block, the dialog edits it, and Commit runs only if the dialog was
// accepted. By then Button1Click has already saved the block.
bool TForm_PatConvAttr::Execute() {
  model_.Begin();
  {
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    // The entries are added in mode order, so the list index is the mode number.
    // StringGrid2SelectCell and ComboBox1Change rely on this.
    for (int m = 0; m <= 2; ++m) ComboBox1->addItem(Q(ApModeName(m)));
  }
  // Begin changes the data behind the tables without telling the views, so both are reset before a
  // cell is made current.
  cond_->Reset();
  ap_->Reset();
  StringGrid1->setCurrentIndex(cond_->index(0, 0));
  StringGrid2->scrollToTop();
  StringGrid2->setCurrentIndex(ap_->index(0, 2));
  // The direct call selects the first aperture and places the list without relying on a change
  // signal. Column 2 is used because column 1 would move the focus into the list.
  StringGrid2SelectCell(2, 1);
  const bool ok = ExecuteForm(*this) == QDialog::Accepted;
  if (ok) model_.Commit();
  return ok;
}

QString TForm_PatConvAttr::StringGrid1GetEditText(int column, int row) const {
  return Q(model_.CondCellText(column, row));
}

bool TForm_PatConvAttr::StringGrid1SelectCell(int column, int row) const {
  return TPatConvAttrModel::CondCellSelectable(column, row);
}

bool TForm_PatConvAttr::StringGrid1SetEditText(int column, int row, const QString& text) {
  std::string error;
  // The model checks the text and fills error when it refuses. The message is shown before false
  // goes back to the view.
  if (model_.SetCondCellText(column, row, text.toStdString(), error)) return true;
  Refused(error);
  return false;
}

QString TForm_PatConvAttr::StringGrid2GetEditText(int column, int row) const {
  return Q(model_.ApCellText(column, row));
}

void TForm_PatConvAttr::StringGrid2SelectCell(int column, int row) {
  // The selection must be moved first, because the kind shown and the place of the list are both
  // read from model_.selected.
  model_.SelectApertureRow(row);
  {
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setCurrentIndex(model_.working.aperture[static_cast<std::size_t>(model_.selected)].apmode);
  }
  LayKindList();
  // Entering the kind cell hands the keyboard to the list lying over it, as that cell has no
  // editor of its own.
  if (column == 1) ComboBox1->setFocus();
}

bool TForm_PatConvAttr::StringGrid2SetEditText(int column, int row, const QString& text) {
  std::string error;
  if (model_.SetApCellText(column, row, text.toStdString(), error)) return true;
  Refused(error);
  return false;
}

// The list does not scroll with the cells, so it is placed again whenever the scroll bar moves.
void TForm_PatConvAttr::StringGrid2TopLeftChanged() { LayKindList(); }

void TForm_PatConvAttr::ComboBox1Change() {
  model_.SetSelectedMode(ComboBox1->currentIndex());
  // The selected aperture counts from 0 and RowChanged expects a grid row from 1. The whole row is
  // redrawn, not just the kind.
  ap_->RowChanged(model_.selected + 1);
}

// The working block is saved before the dialog closes. If saving throws, the user gets a message
// and the dialog stays open with the edits intact, since accept is not reached.
void TForm_PatConvAttr::Button1Click() {
  try {
    SavePcbAttr(model_.working);
  } catch (const Exception&) {
    Refused("基板パラメータを保存できませんでした");
    return;
  }
  accept();
}

void TForm_PatConvAttr::LayKindList() {
  const QRect cell = StringGrid2->visualRect(ap_->index(model_.selected, 1));
  // A row scrolled out above or below the viewport has no place for the list, so it is hidden
  // until a later call finds the cell in view again.
  if (!cell.isValid() || cell.bottom() < 0 || cell.top() > StringGrid2->viewport()->height()) {
    ComboBox1->hide();
    return;
  }
  ComboBox1->setGeometry(cell.left(), cell.top(), cell.width() + 3, cell.height());
  ComboBox1->show();
}

void TForm_PatConvAttr::Refused(const std::string& error) {
  plat::ui::message_box(this, Q(error), windowTitle(), plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
}
