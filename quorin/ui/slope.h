// slope - the slope property dialog: the shape, the XY step, Z step and angle
// kept consistent (or the arc's radius and Z step), the end depth, and a
// preview that shows which way the slope falls.
//
// The dialog edits a copy of the item; only OK copies zstep and the slope
// settings back, nothing else of the item changes.
#pragma once

#include <QDialog>
#include <memory>

#include "quorin/app/sloperules.h"
#include "ui_TForm_Slope.h"

class QLineEdit;
class QPainter;
struct TCUTCONDITION;

class TForm_Slope final : public QDialog, public Ui::TForm_Slope {
  Q_OBJECT
 public:
  explicit TForm_Slope(QWidget* parent = nullptr);
  ~TForm_Slope() override;

  // Runs on a copy of item; true on OK, after zstep and the slope settings
  // of item's condition were updated. Cancel changes nothing.
  bool Execute(TPOLYITEM& item);
  // The conversion dialog's form: on a 10 × 10 mm square carrying a copy of
  // condition; on OK zstep and the slope settings of condition are updated.
  bool Execute(TCUTCONDITION& condition);

  // The running editor (nullptr outside Execute).
  TSlopeEditor* Editor() { return editor_.get(); }

 public slots:
  void Edit_XYStepChange();
  void Edit_ZStepChange();
  void Edit_AngleChange();
  void Edit_ArcRChange();
  void ComboBox_TypeChange(int index);
  void RadioButton1Click();
  void CheckBox_FastClick();
  void CheckBox_LinerOrArcClick();
  void Button_OkClick();

 public:
  void PaintBox1Paint(QPainter& canvas);

 private:
  void ValueEdited(QLineEdit* edit, TSlopeEditor::Field field);
  void ValueLeft(QLineEdit* edit, TSlopeEditor::Field field);
  void ShowValues();
  void ApplyMode();
  void ShowEndDepth();
  void SelectShape();

  std::unique_ptr<TSlopeEditor> editor_;
  TSlopePreview preview_;
  QString shown_depthstep_;
};
