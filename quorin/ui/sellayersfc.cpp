// sellayersfc - the SXF layer dialog.
#include "quorin/ui/sellayersfc.h"

#include "quorin/import/sfcread.h"
#include "quorin/ui/formhost.h"

// Offers the layers of an SXF file for import, together with the placement options. Execute first
// runs the reader to its end, so the list is complete before the dialog shows, then fills the
// widgets from the public fields and copies them back only on OK.
TForm_SelectLayerSFC::TForm_SelectLayerSFC(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(CheckListBox1, &QListWidget::itemDoubleClicked, this,
          &TForm_SelectLayerSFC::CheckListBox1DblClick);
}

void TForm_SelectLayerSFC::CheckListBox1DblClick() {
  DblClickIndex = CheckListBox1->currentRow();
  accept();
}

bool TForm_SelectLayerSFC::Execute() {
  {
    // The layer names are read only after WaitFor, when the reader has finished; the caller blocks
    // until then.
    TSFCREAD reader;
    reader.filename = FileName;
    reader.listing = true;
    reader.Resume();
    reader.WaitFor();
    CheckListBox1->clear();
    for (const std::string& name : reader.layernames) {
      auto* item = new QListWidgetItem(QString::fromStdString(name));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      CheckListBox1->addItem(item);
    }
  }
  // An Angle outside 0..3 shows the first entry: 7 becomes index 0, and OK then stores 0.
  ComboBox_Angle->setCurrentIndex(Angle >= 0 && Angle < 4 ? Angle : 0);
  CheckBox_Outline->setChecked(UseOutline);
  CheckBox_OrgAdjust->setChecked(OrgAdjust);
  CheckBox_IgnoreColor->setChecked(IgnoreColor);
  CheckBox_Reverse->setChecked(Reverse);
  // Cleared so that a row double-clicked in an earlier run does not count as chosen in this one.
  DblClickIndex = -1;
  const bool ok = ExecuteForm(*this) == QDialog::Accepted;
  LayerNames.clear();
  if (ok) {
    Angle = ComboBox_Angle->currentIndex();
    UseOutline = CheckBox_Outline->isChecked();
    OrgAdjust = CheckBox_OrgAdjust->isChecked();
    IgnoreColor = CheckBox_IgnoreColor->isChecked();
    Reverse = CheckBox_Reverse->isChecked();
    for (int i = 0; i < CheckListBox1->count(); ++i)
      if (CheckListBox1->item(i)->checkState() == Qt::Checked || i == DblClickIndex)
        LayerNames.push_back(CheckListBox1->item(i)->text().toStdString());
  }
  return ok;
}
