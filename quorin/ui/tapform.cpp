// tapform - the form shows what TTapEditor decides; the grid's rows are the
// table's entries below one header row.
#include "quorin/ui/tapform.h"

#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/plainnumber.h"
#include "quorin/ui/formhost.h"

namespace {

// Edits either a table of tap entries or a single entry, chosen by TableMode, through a TTapEditor
// that exists only during Execute. Typed text goes through FieldEdited to the editor, which
// updates the table row or the selected row; picking a grid row goes the other way and refills the
// edits. Code that writes to the edits or selects rows blocks their signals, so the two directions
// do not trigger each other. Table mode saves in Button_OkClick before closing, whereas entry mode
// hands its result back through Entry and AutoSearch.
constexpr TTapEditor::Field kFields[TTapEditor::kFieldCount] = {
    TTapEditor::kPitch, TTapEditor::kOuter, TTapEditor::kRoot,
    TTapEditor::kTool,  TTapEditor::kSpeed, TTapEditor::kStep};

void ErrorBox(QWidget* parent, const std::string& text) {
  plat::ui::message_box(parent, QString::fromStdString(text), QString::fromUtf8(kApplicationTitle),
                        plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
}

// A tapped hole in section: the material on both sides with the thread's
// flanks between the root and the outer diameter, the hole's axis, and one
// pitch marked beside it.
QPixmap ThreadPicture(QSize size) {
  QPixmap pm(size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width(), h = size.height();
  // The five turns share the height less 8 px at each end: for h = 116 the wall runs from 8 to 108
  // and one pitch is 20.
  const double top = 8, bottom = h - 8, turns = 5, pitch = (bottom - top) / turns;
  // Measured from the axis to each side. For w = 200 the axis is at 80, the root lines at 48 and
  // 112, the crests at 30 and 130.
  const double axis = w * 0.40, root = w * 0.16, outer = w * 0.25;  // half widths
  for (int side : {-1, 1}) {
    const double edge = side < 0 ? 6 : w * 0.80 - 6;
    QPolygonF wall;
    wall << QPointF(axis + side * root, top);
    for (int i = 0; i < turns; ++i) {
      // The right wall lags half a pitch, as a helix does in section. With top 8 and pitch 20 the
      // left crests start at 18 and the right ones at 28. The last right turn would end at 118, so
      // std::min holds it at the bottom, 108.
      const double y = top + i * pitch + (side > 0 ? pitch / 2 : 0);
      wall << QPointF(axis + side * outer, std::min(y + pitch / 2, bottom));
      wall << QPointF(axis + side * root, std::min(y + pitch, bottom));
    }
    wall << QPointF(axis + side * root, bottom);
    // The filled shape is closed along the outer edge, but only the open wall line is stroked, so
    // the material shows no border at its outer side.
    QPolygonF solid = wall;
    solid << QPointF(edge, bottom) << QPointF(edge, top);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC8, 0xC8, 0xC8));
    p.drawPolygon(solid);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawPolyline(wall);
  }
  p.setPen(QPen(Qt::black, 1, Qt::DashDotLine));
  p.drawLine(QPointF(axis, 2), QPointF(axis, h - 2));
  // One pitch between two crests of the right-hand wall.
  p.setPen(QPen(Qt::darkBlue, 1));
  // These are the first two crests of the right wall: with top 8 and pitch 20 they lie at 28 and
  // 48. A change to the half-pitch shift above must be followed here.
  const double xm = w - 10, y1 = top + pitch, y2 = y1 + pitch;
  for (double y : {y1, y2}) p.drawLine(QPointF(axis + outer, y), QPointF(xm + 5, y));
  p.drawLine(QPointF(xm, y1), QPointF(xm, y2));
  for (double y : {y1, y2}) {
    // The arrowheads point outwards: the strokes run down from the upper end and up from the lower
    // one.
    const double d = y == y1 ? 4 : -4;
    p.drawLine(QPointF(xm, y), QPointF(xm - 3, y + d));
    p.drawLine(QPointF(xm, y), QPointF(xm + 3, y + d));
  }
  return pm;
}

}  // namespace

TForm_Tap::TForm_Tap(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  StringGrid_CfgList->setColumnCount(TTapEditor::kColumnCount);
  QStringList headers;
  for (const char* h : TTapEditor::Headers()) headers << QString::fromUtf8(h);
  StringGrid_CfgList->setHorizontalHeaderLabels(headers);
  StringGrid_CfgList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid_CfgList->setColumnWidth(0, 90);
  for (int c = 1; c < TTapEditor::kColumnCount; ++c) StringGrid_CfgList->setColumnWidth(c, 62);
  // The minimum size is used because the dialog has not been laid out yet in the constructor.
  Image_Thread->setPixmap(ThreadPicture(Image_Thread->minimumSize()));

  // The hints are matched to kFields by index, so both lists must keep the same order.
  const char* hints[TTapEditor::kFieldCount] = {
      "タップのピッチを指定します。マイナス値を指定すると、底面から上面に向かって切削します。",
      "タップの外径を指定します。",
      "タップ切削前に切削してある下穴径を指定します。",
      "タップ切削時のツール直径を指定します。",
      "タップ切削時の移動速度を指定します。",
      "一度に切削する厚さを指定します。"};
  for (int i = 0; i < TTapEditor::kFieldCount; ++i) {
    QLineEdit* e = EditOf(kFields[i]);
    e->setToolTip(QString::fromUtf8(hints[i]));
    e->setPlaceholderText(QString::fromUtf8(hints[i]));
    connect(e, &QLineEdit::editingFinished, this, [this, i] { FieldLeft(kFields[i]); });
  }
  connect(Edit_Pitch, &QLineEdit::textChanged, this, &TForm_Tap::Edit_PitchChange);
  connect(Edit_D_Width, &QLineEdit::textChanged, this, &TForm_Tap::Edit_D_WidthChange);
  connect(Edit_D1_Width, &QLineEdit::textChanged, this, &TForm_Tap::Edit_D1_WidthChange);
  connect(Edit_Tool_Width, &QLineEdit::textChanged, this, &TForm_Tap::Edit_Tool_WidthChange);
  connect(Edit_Speed, &QLineEdit::textChanged, this, &TForm_Tap::Edit_SpeedChange);
  connect(Edit_D_Step, &QLineEdit::textChanged, this, &TForm_Tap::Edit_D_StepChange);
  // Both signals are needed: a click on the cell that is already current does not change it, and
  // moving with the keys is not a click. The editor counts the header as row 0, hence row + 1; a
  // current row of -1, meaning none, arrives as 0.
  connect(StringGrid_CfgList, &QTableWidget::cellClicked, this,
          [this](int row, int) { StringGrid_CfgListSelectCell(row + 1); });
  connect(StringGrid_CfgList, &QTableWidget::currentCellChanged, this,
          [this](int row, int) { StringGrid_CfgListSelectCell(row + 1); });
  // Being clicked and not toggled, it does not fire when ApplyAuto sets the check mark.
  connect(CheckBox_Auto, &QCheckBox::clicked, this, &TForm_Tap::CheckBox_AutoClick);
  connect(Button_Ok, &QPushButton::clicked, this, &TForm_Tap::Button_OkClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TForm_Tap::Button_CancelClick);
}

TForm_Tap::~TForm_Tap() = default;

QLineEdit* TForm_Tap::EditOf(TTapEditor::Field field) const {
  switch (field) {
    case TTapEditor::kPitch: return Edit_Pitch;
    case TTapEditor::kOuter: return Edit_D_Width;
    case TTapEditor::kRoot: return Edit_D1_Width;
    case TTapEditor::kTool: return Edit_Tool_Width;
    case TTapEditor::kSpeed: return Edit_Speed;
    case TTapEditor::kStep: break;
  }
  // The step field leaves the switch and ends here, so the function returns an edit on every path.
  return Edit_D_Step;
}

bool TForm_Tap::ExecuteTable(int kind) {
  TableMode = true;
  Kind = kind;
  ShowAuto = false;
  Entry = {};
  return Execute();
}

// Uses entry and auto_search as both input and result. They are written only after OK, so a cancel
// or a table that fails to open leaves the caller's values alone.
bool TForm_Tap::ExecuteEntry(int kind, TTapEntry& entry, bool show_auto, bool& auto_search) {
  TableMode = false;
  Kind = kind;
  ShowAuto = show_auto;
  Entry = entry;
  AutoSearch = auto_search;
  if (!Execute()) return false;
  entry = Entry;
  auto_search = AutoSearch;
  return true;
}

// Opens the editor, fills the widgets from it, runs the dialog and takes the result. The members
// TableMode, Kind, ShowAuto and Entry must be set beforehand, which ExecuteTable and ExecuteEntry
// do.
bool TForm_Tap::Execute() {
  CenterOverMainForm(this);
  editor_ = std::make_unique<TTapEditor>(TableMode, Kind);
  editor_->ShowAuto = ShowAuto;
  editor_->AutoSearch = AutoSearch;
  try {
    editor_->Open(Entry);
  } catch (const Exception&) {
    // An unreadable or malformed table is reported and the editor does not open.
    const std::string name = std::filesystem::path(editor_->Table().FileName()).filename().string();
    // The file name was copied out first, because the table is reached through the editor that is
    // released here.
    editor_.reset();
    // The dialog itself is not on screen yet, so the main form is the parent of the message.
    ErrorBox(MainForm(), "テーブル(" + name + ")の読み込みに失敗しました");
    return false;
  }
  setWindowTitle(QString::fromUtf8(editor_->Caption()));
  Label_D_Width->setText(QString::fromUtf8(editor_->OuterLabel()));
  Label_D1_Width->setText(QString::fromUtf8(editor_->RootLabel()));
  // The grid comes before ShowGridSelection, which scrolls to an item that must already exist.
  FillGrid();
  ShowEntry();
  ShowGridSelection();
  ApplyAuto();

  const bool ok = exec() == QDialog::Accepted;
  // In table mode nothing is copied back, since Button_OkClick has saved the table already.
  if (ok && !editor_->TableMode()) {
    Entry = editor_->Working();
    AutoSearch = editor_->AutoSearch;
  }
  editor_.reset();
  return ok;
}

void TForm_Tap::FillGrid() {
  const QSignalBlocker block(StringGrid_CfgList);
  StringGrid_CfgList->clearContents();
  // RowCount() includes the header row: a count of 5 gives 4 grid rows, filled from entries 0 to
  // 3.
  StringGrid_CfgList->setRowCount(editor_->RowCount() - 1);
  for (int i = 0; i + 1 < editor_->RowCount(); ++i) FillRow(i);
}

// Creates the cell items on first use and afterwards only changes their text, so it serves both
// the first fill and the update after each edit. The items lack the editable flag: values are
// changed through the edits, not in the grid.
void TForm_Tap::FillRow(int entry) {
  const auto texts = editor_->RowTexts(entry);
  for (int c = 0; c < TTapEditor::kColumnCount; ++c) {
    QTableWidgetItem* item = StringGrid_CfgList->item(entry, c);
    if (!item) {
      item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      StringGrid_CfgList->setItem(entry, c, item);
    }
    item->setText(QString::fromStdString(texts[static_cast<std::size_t>(c)]));
  }
}

void TForm_Tap::ShowEntry() {
  const TTapEntry e = editor_->Shown();
  for (TTapEditor::Field f : kFields) {
    QLineEdit* edit = EditOf(f);
    // Without the block, each setText would come back through FieldEdited as if the operator had
    // typed it.
    const QSignalBlocker block(edit);
    edit->setText(QString::fromStdString(TTapEditor::FieldText(e, f)));
  }
}

// Moves the grid's selection to the editor's row: editor row 3 is grid row 2. With row 0 or below
// nothing is selected. The block keeps setCurrentCell from calling StringGrid_CfgListSelectCell
// again.
void TForm_Tap::ShowGridSelection() {
  const QSignalBlocker block(StringGrid_CfgList);
  const int row = editor_->GridRow();
  if (row <= 0) {
    StringGrid_CfgList->clearSelection();
    return;
  }
  StringGrid_CfgList->setCurrentCell(row - 1, 0);
  StringGrid_CfgList->selectRow(row - 1);
  StringGrid_CfgList->scrollToItem(StringGrid_CfgList->item(row - 1, 0));
}

void TForm_Tap::ApplyAuto() {
  CheckBox_Auto->setVisible(editor_->ShowAuto);
  CheckBox_Auto->setChecked(editor_->AutoChecked());
  // While the automatic choice is on, the grid and the edits are locked, so nothing can be picked
  // or typed by hand.
  const bool enabled = !editor_->AutoChecked();
  StringGrid_CfgList->setEnabled(enabled);
  for (TTapEditor::Field f : kFields) EditOf(f)->setEnabled(enabled);
}

// In table mode the edited entry's row is rewritten at once. Otherwise the values belong to a
// single entry, and the selection is set again from the editor's row, which may be none.
void TForm_Tap::FieldEdited(TTapEditor::Field field) {
  if (!editor_ || !editor_->Edit(field, EditOf(field)->text().toStdString())) return;
  if (editor_->TableMode())
    FillRow(editor_->GridRow() - 1);
  else
    ShowGridSelection();
}

void TForm_Tap::FieldLeft(TTapEditor::Field field) {
  if (!editor_) return;
  QLineEdit* edit = EditOf(field);
  const std::string text = edit->text().toStdString();
  double v = 0;
  if (PlainNumber(text, v)) return;
  // The field kept its value; the edit shows it again after the complaint.
  {
    const QSignalBlocker block(edit);
    edit->setText(QString::fromStdString(TTapEditor::FieldText(editor_->Shown(), field)));
  }
  // Shown last, because the box takes the focus and can make the edit finish again; by then the
  // edit holds the field's own text.
  ErrorBox(this, PlainNumberError(text));
}

void TForm_Tap::Edit_PitchChange() { FieldEdited(TTapEditor::kPitch); }
void TForm_Tap::Edit_D_WidthChange() { FieldEdited(TTapEditor::kOuter); }
void TForm_Tap::Edit_D1_WidthChange() { FieldEdited(TTapEditor::kRoot); }
void TForm_Tap::Edit_Tool_WidthChange() { FieldEdited(TTapEditor::kTool); }
void TForm_Tap::Edit_SpeedChange() { FieldEdited(TTapEditor::kSpeed); }
void TForm_Tap::Edit_D_StepChange() { FieldEdited(TTapEditor::kStep); }

void TForm_Tap::StringGrid_CfgListSelectCell(int row) {
  // If the editor does not take the row, the edits and the selection remain as they were.
  if (!editor_ || !editor_->SelectRow(row)) return;
  ShowEntry();
  ShowGridSelection();
}

void TForm_Tap::CheckBox_AutoClick() {
  if (!editor_) return;
  editor_->AutoSearch = CheckBox_Auto->isChecked();
  ApplyAuto();
}

void TForm_Tap::Button_OkClick() {
  if (editor_ && !editor_->OkAccepts()) {
    // Calls the base class directly, since this class's reject() would go through the cancel
    // question. Execute then returns false, as after a cancel.
    QDialog::reject();  // nothing changed: nothing to save
    return;
  }
  if (editor_ && editor_->TableMode()) {
    // Saved before closing, so a failed write leaves the edits on screen.
    try {
      editor_->Save();
    } catch (const Exception&) {
      ErrorBox(this, "テーブルを保存できませんでした");
      return;
    }
  }
  accept();
}

// Asks only when the editor says so, and any answer but Yes keeps the dialog open. The final call
// must name QDialog: the overridden reject() leads back here and would recurse without end.
void TForm_Tap::Button_CancelClick() {
  if (editor_ && editor_->CancelAsks() &&
      plat::ui::message_box(this, QString::fromUtf8("設定が変更されていますが、変更を破棄しますか？"),
                            windowTitle(), plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Question) != plat::ui::MsgResult::Yes)
    return;
  QDialog::reject();
}

// Escape and the window's close button go the way of "Cancel".
void TForm_Tap::reject() { Button_CancelClick(); }
