// SliceProp - the slot-cut property dialog ("すり割りプロパティー").
#pragma once

#include <QDialog>

#include "quorin/app/slicerules.h"
#include "ui_TForm_SliceProp.h"

class QKeyEvent;
class QLineEdit;

class TForm_SliceProp final : public QDialog, public Ui::TForm_SliceProp {
  Q_OBJECT
 public:
  explicit TForm_SliceProp(QWidget* parent = nullptr);

  // The values in, and out on OK; true on OK (v unchanged otherwise).
  bool Execute(TSlicePropValues& v);

  // Who answers the width question; nullptr (the default) asks the operator
  // with the question form. Tests put a script here.
  void SetAsker(TSliceAsker* asker) { asker_ = asker; }

  // True when the key is discarded.
  bool Edit_KeyPress(QKeyEvent* event);

 public slots:
  void Edit_Change();
  void Button_OkClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TSliceTexts Texts() const;
  TSliceAsker* asker_ = nullptr;
};
