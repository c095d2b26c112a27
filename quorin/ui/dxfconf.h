// dxfconf - the conversion-template dialog: lists the templates, edits the
// 256 colour conditions of one in a grid, writes them back and, in
// conversion mode, ends with the main window's ConvertWithTemplate.
//
// Two ways in. ExecuteModal (settings): the caller sets the template name and
// the details flag, the dialog runs modally, saves, and the caller reads the
// name back. ShowModeless (conversion): the dialog stays on top without
// waiting and later calls the given ConvertWithTemplate exactly once, true to
// convert with the template just saved, false to give up. The rules live in
// TDxfConfModel; this class lays the grid over it.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "quorin/app/dxfconfgrid.h"

class TDxfConfTable;
class QFontMetrics;

// A cell's text as drawn in width pixels: whole when it fits, else cut at
// its end with "…", never at its start ("120.000" must not read "20.000").
QString DxfConfFittedText(const QString& text, const QFontMetrics& fm, int width);
// A column heading broken onto lines of at most width pixels, never putting
// a half-width sound mark at the start of a line.
QString DxfConfHeadingText(const QString& text, const QFontMetrics& fm, int width);

// The property dialogs behind "..."; with a hook empty, "..." does nothing.
struct TDxfConfPropertyDialogs {
  // Tap or male-thread (kind 0/1) single entry with the automatic-search box;
  // true on OK with both taken back.
  std::function<bool(int kind, TTapEntry& entry, bool& tapauto)> tap;
  std::function<bool(bool& ignoreinner)> plane;
  // The slope dialog on a 10 × 10 mm square holding a copy of the condition.
  std::function<bool(TCUTCONDITION& condition)> slope;
};

namespace Ui {
class TForm_DxfConf;
}

class TForm_DxfConf final : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_DxfConf(QWidget* parent = nullptr);
  ~TForm_DxfConf() override;
  // The form's components, for tests.
  Ui::TForm_DxfConf* ui() const { return ui_.get(); }

  // Settings mode; true when closed with "閉じる".
  bool ExecuteModal();
  // Conversion mode; convert is called exactly once when the dialog ends.
  void ShowModeless(std::function<void(bool convert)> convert);

  void SetTemplateName(const std::string& name) { model_.name = name; }
  const std::string& TemplateName() const { return model_.name; }
  void SetDetails(bool details) { model_.details = details; }

  bool LoadTemplate(const std::string& name);
  bool SaveTemplate(const std::string& path);
  void ListTemplates(const std::string& name);
  bool SaveCurrent();
  bool ValidateAll();
  bool ValidateCell(int row, int column) const { return model_.ValidateCell(row, column); }

  TDxfConfModel& Model() { return model_; }
  TDxfConfPropertyDialogs PropertyDialogs;
  // The save dialog of "新規": a path, or empty when cancelled. Tests replace it.
  std::function<std::string(const std::string& folder)> AskNewTemplatePath;

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button_PropClick();
  void ComboBox1Change();
  void ComboBox_CutTypeChange();
  void StringGrid_ColorDblClick(const QModelIndex& index);
  void StringGrid_ColorSelectCell(const QModelIndex& current, const QModelIndex& previous);

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Prepare();
  // The headings' height and the colour column's width, from the font.
  void FitHeadings();
  void ApplyDetails();
  void FillSelector();
  void EnableControls();
  void PlaceFloaters();
  void Refresh();
  int CurrentColour() const;

  std::unique_ptr<Ui::TForm_DxfConf> ui_;
  TDxfConfModel model_;
  std::unique_ptr<TDxfConfTable> table_;
  bool ending_ = false;  // a button decided the end; closeEvent only closes
};
