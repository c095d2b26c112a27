// PatConvAttr - the board cutting parameters dialog: the five conditions of
// a PCB job and the 256 apertures, edited in two grids.
//
// The main window loads "pcbattr.ini" into StoredAttr(), runs Execute before
// a PCB conversion or from the PCB settings command, and writes StoredAttr()
// back when Execute returns true. The grids edit a copy, so Cancel drops
// every edit. The rules live in TPatConvAttrModel.
#pragma once

#include <QDialog>
#include <memory>

#include "quorin/app/PatConvAttrGrid.h"
#include "ui_TForm_PatConvAttr.h"

class TPatConvAttrCondTable;
class TPatConvAttrApTable;

class TForm_PatConvAttr final : public QDialog, public Ui::TForm_PatConvAttr {
  Q_OBJECT
 public:
  explicit TForm_PatConvAttr(QWidget* parent = nullptr);
  ~TForm_PatConvAttr() override;

  // True when closed with OK; the stored block then holds the edits and
  // "pcbattr.ini" has them. A failed write keeps the window open.
  bool Execute();
  TPCBATTR& StoredAttr() { return model_.stored; }
  TPatConvAttrModel& Model() { return model_; }

  // The grids' cell events, in grid rows and columns (header row and column
  // included). SetEditText runs when a cell's editing ends.
  QString StringGrid1GetEditText(int column, int row) const;
  bool StringGrid1SelectCell(int column, int row) const;
  bool StringGrid1SetEditText(int column, int row, const QString& text);
  QString StringGrid2GetEditText(int column, int row) const;
  void StringGrid2SelectCell(int column, int row);
  bool StringGrid2SetEditText(int column, int row, const QString& text);

 public slots:
  void StringGrid2TopLeftChanged();
  void ComboBox1Change();
  void Button1Click();

 private:
  void LayKindList();
  void Refused(const std::string& error);

  TPatConvAttrModel model_;
  std::unique_ptr<TPatConvAttrCondTable> cond_;
  std::unique_ptr<TPatConvAttrApTable> ap_;
};
