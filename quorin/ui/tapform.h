// tapform - the tap and male-thread editor: the whole table of a kind, or
// the one entry of a cutting condition with the table beside it to pick from.
#pragma once

#include <QDialog>
#include <memory>

#include "quorin/app/tapeditor.h"
#include "ui_TForm_Tap.h"

class QLineEdit;

class TForm_Tap final : public QDialog, public Ui::TForm_Tap {
  Q_OBJECT
 public:
  explicit TForm_Tap(QWidget* parent = nullptr);
  ~TForm_Tap() override;

  // Inputs; Entry and AutoSearch are also the outputs of single-entry mode.
  bool TableMode = true;
  int Kind = TTAPCONFIG::kTap;
  bool ShowAuto = false;
  TTapEntry Entry;
  bool AutoSearch = false;

  // True on OK: in table mode the changed table has been saved; in
  // single-entry mode Entry and AutoSearch hold the result (they are left
  // alone otherwise). A table file that cannot be read or written is
  // reported and gives false.
  bool Execute();

  // Table mode for the table of kind.
  bool ExecuteTable(int kind);
  // Single-entry mode; entry and auto_search are changed only on OK.
  bool ExecuteEntry(int kind, TTapEntry& entry, bool show_auto, bool& auto_search);

  // The running editor (nullptr outside Execute).
  TTapEditor* Editor() { return editor_.get(); }

 public slots:
  void Edit_PitchChange();
  void Edit_D_WidthChange();
  void Edit_D1_WidthChange();
  void Edit_Tool_WidthChange();
  void Edit_SpeedChange();
  void Edit_D_StepChange();
  void StringGrid_CfgListSelectCell(int row);
  void CheckBox_AutoClick();
  void Button_OkClick();
  void Button_CancelClick();
  void reject() override;

 private:
  QLineEdit* EditOf(TTapEditor::Field field) const;
  void FieldEdited(TTapEditor::Field field);
  void FieldLeft(TTapEditor::Field field);
  void FillGrid();
  void FillRow(int entry);
  void ShowEntry();
  void ShowGridSelection();
  void ApplyAuto();

  std::unique_ptr<TTapEditor> editor_;
};
