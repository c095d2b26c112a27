// slope - the form shows what TSlopeEditor decides; while it writes its own
// edits it blocks their signals, so a derived value never feeds back.
#include "quorin/ui/slope.h"

#include <QPainter>
#include <QSignalBlocker>

#include "platform/framework/convert.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/plainnumber.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/formhost.h"

namespace {

// Lets the operator edit slope settings through a TSlopeEditor that lives only while Execute runs.
// Keystrokes go through ValueEdited to the editor, which may change a derived value that is then
// written back with Put; leaving an edit goes through ValueLeft, which restores text that is not a
// number. The mode controls change the editor first and then refresh what depends on them. The
// slots return early when there is no editor, and the caller's item is written only after OK.
void Put(QLineEdit* e, const std::string& text) {
  const QSignalBlocker block(e);
  e->setText(QString::fromStdString(text));
}

std::string Std(const QLineEdit* e) { return e->text().toStdString(); }

void ConversionError(QWidget* parent, const std::string& text) {
  plat::ui::message_box(parent, QString::fromStdString(PlainNumberError(text)),
                        QString::fromUtf8(kApplicationTitle), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Error);
}

}  // namespace

TForm_Slope::TForm_Slope(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  for (int i = 0; i < kSlopeShapeCount; ++i) ComboBox_Type->addItem(QString::fromUtf8(SlopeShapeText(i)));
  // The paint box calls back into the form, so a repaint can also come while no Execute is
  // running; PaintBox1Paint has to cope with that.
  PaintBox1->OnPaint = [this](QPainter& p) { PaintBox1Paint(p); };

  connect(Edit_XYStep, &QLineEdit::textChanged, this, &TForm_Slope::Edit_XYStepChange);
  connect(Edit_ZStep, &QLineEdit::textChanged, this, &TForm_Slope::Edit_ZStepChange);
  connect(Edit_Angle, &QLineEdit::textChanged, this, &TForm_Slope::Edit_AngleChange);
  connect(Edit_ArcR, &QLineEdit::textChanged, this, &TForm_Slope::Edit_ArcRChange);
  // The edits report twice: textChanged passes on each change of the text, while editingFinished
  // (Enter or loss of focus) judges the finished text. A half-typed "-" is therefore not
  // complained of until the operator leaves the edit.
  connect(Edit_XYStep, &QLineEdit::editingFinished, this, [this] { ValueLeft(Edit_XYStep, TSlopeEditor::kFieldXY); });
  connect(Edit_ZStep, &QLineEdit::editingFinished, this, [this] { ValueLeft(Edit_ZStep, TSlopeEditor::kFieldZ); });
  connect(Edit_Angle, &QLineEdit::editingFinished, this, [this] { ValueLeft(Edit_Angle, TSlopeEditor::kFieldAngle); });
  connect(Edit_ArcR, &QLineEdit::editingFinished, this, [this] { ValueLeft(Edit_ArcR, TSlopeEditor::kFieldArcR); });
  // Qt emits activated only for a choice by the user, so filling or selecting entries in code does
  // not reach the editor.
  connect(ComboBox_Type, &QComboBox::activated, this, &TForm_Slope::ComboBox_TypeChange);
  for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3})
    connect(r, &QRadioButton::clicked, this, &TForm_Slope::RadioButton1Click);
  connect(CheckBox_Fast, &QCheckBox::clicked, this, &TForm_Slope::CheckBox_FastClick);
  connect(CheckBox_LinerOrArc, &QCheckBox::clicked, this, &TForm_Slope::CheckBox_LinerOrArcClick);
  connect(Button_Ok, &QPushButton::clicked, this, &TForm_Slope::Button_OkClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_Slope::~TForm_Slope() = default;

// Wraps the condition in a sample item so that the item form of Execute can do the work. That call
// writes to the sample's condition, from which the slope settings are copied out on OK; on cancel
// the caller's condition is not touched.
bool TForm_Slope::Execute(TCUTCONDITION& condition) {
  std::unique_ptr<TPOLYITEM> square = SlopeSampleItem(condition);
  if (!Execute(*square)) return false;
  CopySlopeSettings(square->condition, condition);
  return true;
}

bool TForm_Slope::Execute(TPOLYITEM& item) {
  CenterOverMainForm(this);
  // Must exist before the calls below, which all read from it.
  editor_ = std::make_unique<TSlopeEditor>(item);
  const TCUTCONDITION& c = editor_->Condition();
  // Kept as the reference for "was this edited": Execute and Button_OkClick compare the edit's
  // text with it.
  shown_depthstep_ = QString::fromStdString(editor_->DepthStepText());
  Put(Edit_DepthStep, shown_depthstep_.toStdString());
  preview_.Prepare(editor_->Copy(), PaintBox1->width(), PaintBox1->height());
  SelectShape();
  {
    const QSignalBlocker b1(CheckBox_Fast), b2(CheckBox_LinerOrArc);
    CheckBox_Fast->setChecked(c.slopelayered);
    CheckBox_LinerOrArc->setChecked(c.slopearc);
  }
  ShowValues();
  ApplyMode();

  const bool ok = exec() == QDialog::Accepted;
  if (ok) {
    // A copy, so that the depth step can be merged in before the settings go to the item.
    TCUTCONDITION result = editor_->Condition();
    // The hidden zstep edit holds a rounded text; only an edited one is taken.
    if (Edit_DepthStep->text() != shown_depthstep_) PlainNumber(Std(Edit_DepthStep), result.zstep);
    CopySlopeSettings(result, item.condition);
  }
  // Ends the run: from here the slots and the paint handler find no editor and do nothing with it.
  editor_.reset();
  return ok;
}

// Selects the entry for the condition's shape. The combo box is reused between runs, so an extra
// entry added for an unknown shape is removed first; otherwise such entries would pile up and the
// new one would not sit at index kSlopeShapeCount.
void TForm_Slope::SelectShape() {
  const QSignalBlocker block(ComboBox_Type);
  while (ComboBox_Type->count() > kSlopeShapeCount) ComboBox_Type->removeItem(kSlopeShapeCount);
  const int shape = editor_->Condition().slopeshape;
  int index = SlopeIndexOfShape(shape);
  if (index < 0) {
    // A shape the system does not have is shown as its number and kept.
    ComboBox_Type->addItem(QString::number(shape));
    index = kSlopeShapeCount;
  }
  ComboBox_Type->setCurrentIndex(index);
}

void TForm_Slope::ShowValues() {
  Put(Edit_XYStep, editor_->XYText());
  Put(Edit_ZStep, editor_->ZText());
  Put(Edit_Angle, editor_->AngleText());
  Put(Edit_ArcR, editor_->ArcRText());
  ShowEndDepth();
}

void TForm_Slope::ShowEndDepth() { Label_End->setText(QString::fromStdString(editor_->EndDepthText())); }

// Brings the radio buttons and the visibility and enabling of the edits in line with the editor's
// mode. It does not rewrite the values in the edits.
void TForm_Slope::ApplyMode() {
  const TSlopeEditor::Controls k = editor_->GetControls();
  {
    const QSignalBlocker b1(RadioButton1), b2(RadioButton2), b3(RadioButton3);
    QRadioButton* checked[] = {RadioButton1, RadioButton2, RadioButton3};
    // Checked() is used as an index, so kXY, kZ and kAngle must keep the order of RadioButton1 to
    // RadioButton3, the same pairing RadioButton1Click uses.
    checked[editor_->Checked()]->setChecked(true);
  }
  Edit_XYStep->setVisible(k.xy_visible);
  Edit_XYStep->setEnabled(k.xy_enabled);
  Edit_ZStep->setVisible(k.z_visible);
  Edit_ZStep->setEnabled(k.z_enabled);
  Edit_Angle->setVisible(k.angle_visible);
  Edit_Angle->setEnabled(k.angle_enabled);
  Edit_ArcR->setVisible(k.arcr_visible);
  Edit_DepthStep->setVisible(k.depthstep_visible);
  RadioButton1->setVisible(k.radio1_visible);
  RadioButton2->setEnabled(k.radio2_enabled);
  RadioButton3->setEnabled(k.radio3_enabled);
  RadioButton3->setText(QString::fromUtf8(k.radio3_text));
}

// Passes typed text to the editor and refreshes what follows from it. The checked radio button
// names the derived value: with kZ checked, typing an XY step rewrites Edit_ZStep, while typing in
// Edit_ZStep itself rewrites nothing and so leaves the cursor alone.
void TForm_Slope::ValueEdited(QLineEdit* edit, TSlopeEditor::Field field) {
  // When the editor reports false, the end depth and the derived edit stay as they are.
  if (!editor_ || !editor_->Edit(field, Std(edit))) return;
  ShowEndDepth();
  if (editor_->Condition().slopearc) return;  // nothing is derived in arc mode
  // The edited text stays as typed; only the derived edit is rewritten.
  switch (editor_->Checked()) {
    case TSlopeEditor::kXY: if (edit != Edit_XYStep) Put(Edit_XYStep, editor_->XYText()); break;
    case TSlopeEditor::kZ: if (edit != Edit_ZStep) Put(Edit_ZStep, editor_->ZText()); break;
    default: if (edit != Edit_Angle) Put(Edit_Angle, editor_->AngleText()); break;
  }
}

void TForm_Slope::ValueLeft(QLineEdit* edit, TSlopeEditor::Field field) {
  if (!editor_) return;
  const std::string text = Std(edit);
  double v = 0;
  // Both tests must pass: the text has to have the form SlopeNumberText accepts and also convert.
  if (SlopeNumberText(text) && TryStrToFloat(text, v)) return;  // taken as typed
  // The value stayed as it was; the edit shows it again, so what OK takes is
  // what the operator sees. Only a would-be number ("-", ".") is complained of.
  switch (field) {
    case TSlopeEditor::kFieldXY: Put(edit, editor_->XYText()); break;
    case TSlopeEditor::kFieldZ: Put(edit, editor_->ZText()); break;
    case TSlopeEditor::kFieldAngle: Put(edit, editor_->AngleText()); break;
    case TSlopeEditor::kFieldArcR: Put(edit, editor_->ArcRText()); break;
  }
  // Comes after the edit was restored, because the box takes the focus and can make the edit
  // finish again; that second call then meets the restored text, not the bad one.
  if (TSlopeEditor::Unconvertible(text)) ConversionError(this, text);
}

void TForm_Slope::Edit_XYStepChange() { ValueEdited(Edit_XYStep, TSlopeEditor::kFieldXY); }
void TForm_Slope::Edit_ZStepChange() { ValueEdited(Edit_ZStep, TSlopeEditor::kFieldZ); }
void TForm_Slope::Edit_AngleChange() { ValueEdited(Edit_Angle, TSlopeEditor::kFieldAngle); }
void TForm_Slope::Edit_ArcRChange() { ValueEdited(Edit_ArcR, TSlopeEditor::kFieldArcR); }

// The index can be kSlopeShapeCount when the operator picks the extra entry that SelectShape
// added.
void TForm_Slope::ComboBox_TypeChange(int index) {
  if (!editor_) return;
  editor_->SetShapeIndex(index);
  ShowEndDepth();
  PaintBox1->update();
}

void TForm_Slope::RadioButton1Click() {
  if (!editor_) return;
  // The buttons share this slot, so the state is read from the widgets; kAngle is what remains
  // when neither of the first two is checked.
  editor_->SetChecked(RadioButton1->isChecked() ? TSlopeEditor::kXY
                      : RadioButton2->isChecked() ? TSlopeEditor::kZ
                                                  : TSlopeEditor::kAngle);
  ApplyMode();
}

void TForm_Slope::CheckBox_FastClick() {
  if (!editor_) return;
  editor_->SetLayered(CheckBox_Fast->isChecked());
  ShowEndDepth();
}

void TForm_Slope::CheckBox_LinerOrArcClick() {
  if (!editor_) return;
  editor_->SetArc(CheckBox_LinerOrArc->isChecked());
  ApplyMode();
  ShowEndDepth();
}

// An untouched depth step is not converted at all, since its text is only the rounded display. An
// edited one that cannot be read keeps the dialog open, so Execute does not meet it.
void TForm_Slope::Button_OkClick() {
  const std::string text = Std(Edit_DepthStep);
  double v = 0;
  if (Edit_DepthStep->text() != shown_depthstep_ && !PlainNumber(text, v)) {
    ConversionError(this, text);
    return;
  }
  accept();
}

void TForm_Slope::PaintBox1Paint(QPainter& canvas) {
  // Painted before the editor check, so that the box is plain white when no editor exists.
  canvas.fillRect(PaintBox1->rect(), Qt::white);
  if (!editor_) return;
  // Prepared anew at each paint, so the strokes follow the current settings and the box's current
  // size.
  preview_.Prepare(editor_->Copy(), PaintBox1->width(), PaintBox1->height());
  canvas.setPen(QPen(Qt::black, 1));
  for (const TSlopeStroke& s : preview_.Strokes(editor_->Copy())) canvas.drawLine(s.x1, s.y1, s.x2, s.y2);
}
