// plane - the face-cut property dialog: whether the area fill ignores the
// figures inside the contour.
#pragma once

#include <QDialog>

#include "ui_TForm_Plane.h"

class TForm_Plane final : public QDialog, public Ui::TForm_Plane {
  Q_OBJECT
 public:
  explicit TForm_Plane(QWidget* parent = nullptr);

  // ignoreinner in, and out on OK; true on OK.
  bool Execute(bool& ignoreinner);
};
