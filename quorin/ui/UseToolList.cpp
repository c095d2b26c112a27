/*
 * Shows a job's tools as plain text lines: the caller sets the two pointers, then Execute rebuilds
 * the list from them and runs the form.
 */
#include "quorin/ui/UseToolList.h"

#include "quorin/app/cutcontrol.h"
#include "quorin/ui/formhost.h"

TForm_UseToolList::TForm_UseToolList(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The cancel button: Escape closes as it does.
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_UseToolList::FillList() {
  // Cleared before the null check, so a run without a job shows an empty list rather than the
  // former one.
  ListBox_UseTool->clear();
  if (!CutOrder || !Items) return;
  for (const std::string& line : UseToolLines(*CutOrder, *Items))
    ListBox_UseTool->addItem(QString::fromStdString(line));
  ListBox_UseTool->setCurrentRow(-1);  // a list to read, nothing chosen
}

bool TForm_UseToolList::Execute() {
  FillList();
  return ExecuteForm(*this) == QDialog::Accepted;
}
