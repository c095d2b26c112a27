// sellayer - the DXF import options: the layers to read and how to place
// the drawing.
//
// The layers come from a TDXFLAYERENUM scan (import/layerlist.h) that the
// dialog empties on a timer.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "quorin/import/layerlist.h"
#include "ui_TForm_SelectLayer.h"

class QTimer;

class TForm_SelectLayer final : public QDialog, public Ui::TForm_SelectLayer {
  Q_OBJECT
 public:
  explicit TForm_SelectLayer(QWidget* parent = nullptr);
  ~TForm_SelectLayer() override;

  // Kept between runs; the main window reads and writes them.
  std::string FileName;
  int Angle = 0;
  bool UseOutline = false, Reverse = false, OrgAdjust = false, IgnoreColor = false;
  std::vector<std::string> LayerNames;  // chosen on the last OK
  int DblClickIndex = -1;

  bool Execute();

  // The running scan (tests wait for it, then pull).
  TDXFLAYERENUM* Enumerator() const { return enum_.get(); }

 public slots:
  void CheckListBox1ClickCheck();
  void CheckListBox1DblClick();
  void PullLayers();  // the timer: appends the names the scan has found

 private:
  void UpdateOk();
  std::unique_ptr<TDXFLAYERENUM> enum_;
  QTimer* timer_ = nullptr;
};
