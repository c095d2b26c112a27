// ocdsel - the online-data options dialog.
#include "quorin/ui/ocdsel.h"

#include "quorin/ui/formhost.h"

TForm_OcdSelect::TForm_OcdSelect(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TForm_OcdSelect::Execute() {
  // An Angle outside 0 to 3 shows as the first entry: with 7 the box stands at 0, and accepting
  // then stores 0, while cancelling keeps 7.
  ComboBox1->setCurrentIndex(Angle >= 0 && Angle < 4 ? Angle : 0);
  CheckBox1->setChecked(AutoOrigin);
  CheckBox2->setChecked(Reverse);
  const bool ok = ExecuteForm(*this) == QDialog::Accepted;
  // The members change only on acceptance.
  if (ok) {
    Angle = ComboBox1->currentIndex();
    AutoOrigin = CheckBox1->isChecked();
    Reverse = CheckBox2->isChecked();
  }
  return ok;
}
