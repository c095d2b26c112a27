// ocdsel - the online-data import options: rotation, automatic origin, mirror.
#pragma once

#include <QDialog>

#include "ui_TForm_OcdSelect.h"

class TForm_OcdSelect final : public QDialog, public Ui::TForm_OcdSelect {
  Q_OBJECT
 public:
  explicit TForm_OcdSelect(QWidget* parent = nullptr);

  // Kept between runs; stored back only on OK.
  int Angle = 0;
  bool AutoOrigin = false;
  bool Reverse = false;

  bool Execute();
};
