// sellayersfc - the SXF import options: the file's layers, listed by the
// SXF reader before the dialog shows, and the placement options.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "ui_TForm_SelectLayerSFC.h"

class TForm_SelectLayerSFC final : public QDialog, public Ui::TForm_SelectLayerSFC {
  Q_OBJECT
 public:
  explicit TForm_SelectLayerSFC(QWidget* parent = nullptr);

  // Kept between runs; the main window reads and writes them.
  std::string FileName;
  int Angle = 0;
  bool UseOutline = false, Reverse = false, OrgAdjust = false, IgnoreColor = false;
  std::vector<std::string> LayerNames;  // chosen on the last OK, empty after cancel
  int DblClickIndex = -1;

  bool Execute();

 public slots:
  void CheckListBox1DblClick();
};
