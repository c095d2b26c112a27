// SliceProp - the slot-cut property dialog ("すり割りプロパティー").
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

#include "quorin/app/slicerules.h"

class QKeyEvent;
class QLineEdit;

namespace Ui {
class TForm_SliceProp;
}

class TForm_SliceProp final : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_SliceProp(QWidget* parent = nullptr);
  ~TForm_SliceProp() override;
  // The form's components, for tests.
  Ui::TForm_SliceProp* ui() const { return ui_.get(); }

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
  // Filters what a change other than a typed key put into edit i.
  void Edit_Edited(int i);
  std::unique_ptr<Ui::TForm_SliceProp> ui_;
  TSliceAsker* asker_ = nullptr;
  std::array<QLineEdit*, 5> edits_{};
  std::array<QString, 5> before_;  // each edit's text before the change under way
  bool restoring_ = false;         // undo and redo give back text the edit held
};
