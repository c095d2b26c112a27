// plane - copy the flag in, run, copy it back on OK.
#include "quorin/ui/plane.h"

#include "quorin/ui/formhost.h"

TForm_Plane::TForm_Plane(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button_Ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TForm_Plane::Execute(bool& ignoreinner) {
  CenterOverMainForm(this);
  CheckBox_InnerIgnore->setChecked(ignoreinner);
  if (exec() != QDialog::Accepted) return false;
  ignoreinner = CheckBox_InnerIgnore->isChecked();
  return true;
}
