// PatCutLoad - the PCB import options: which of the file's layers holds the
// pattern, the holes, the outline and one further layer, and the mirror.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "quorin/import/layerlist.h"
#include "ui_TForm_PatCutLoad.h"

class QComboBox;

class TForm_PatCutLoad final : public QDialog, public Ui::TForm_PatCutLoad {
  Q_OBJECT
 public:
  explicit TForm_PatCutLoad(QWidget* parent = nullptr);

  // Set by the main window before every run; stored back on OK.
  std::string FileName;
  int LayerPattern = -1, LayerHole = -1, LayerOuter = -1, LayerOther = -1;  // -1 none
  bool HReverse = false;

  bool Execute();
  // Fills the four lists from the file; false when it cannot be read or a
  // layer line is malformed (what was read stays listed).
  bool LoadLayerList(const std::string& filename);

 public slots:
  void Button_Pat1Click();
  void Button_Pat2Click();

 private:
  void Select(QComboBox* box, int layer);
  static int SelectedLayer(const QComboBox* box);
  void ApplyPreset(const TPcbLayerPreset& p);
  std::vector<std::string> entries_;  // "なし" first
};
