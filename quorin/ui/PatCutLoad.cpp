// PatCutLoad - the PCB layer dialog.
#include "quorin/ui/PatCutLoad.h"

#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/mainactions.h"
#include "quorin/import/pcbread.h"
#include "quorin/ui/formhost.h"

TForm_PatCutLoad::TForm_PatCutLoad(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1_Ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button_Pat1, &QPushButton::clicked, this, &TForm_PatCutLoad::Button_Pat1Click);
  connect(Button_Pat2, &QPushButton::clicked, this, &TForm_PatCutLoad::Button_Pat2Click);
}

// The list starts again as the single entry for no layer, so the boxes hold at least that even
// when the read fails.
bool TForm_PatCutLoad::LoadLayerList(const std::string& filename) {
  entries_.assign(1, "なし");
  std::string bytes;
  bool ok = plat::read_file(filename, bytes, TPCBREAD2::kMaxFileBytes);
  if (ok) ok = PcbLayerEntries(plat::decode_text_file(bytes), entries_);
  for (QComboBox* box : {ComboBox_LayerPattern, ComboBox_LayerHole, ComboBox_LayerOuter,
                         ComboBox_LayerOther}) {
    // Each box gets the same rows in the same order as entries_, which lets Select use an index
    // into entries_ as the row of whichever box it is given.
    box->clear();
    for (const std::string& e : entries_) box->addItem(QString::fromStdString(e));
  }
  return ok;
}

void TForm_PatCutLoad::Select(QComboBox* box, int layer) {
  box->setCurrentIndex(FindLayerIndex(entries_, layer));
}

// Goes by the shown text, not the row: LayerEntryNumber takes the number out of the entry. A box
// without a current row counts as -1, no layer.
int TForm_PatCutLoad::SelectedLayer(const QComboBox* box) {
  return box->currentIndex() < 0 ? -1 : LayerEntryNumber(box->currentText().toStdString());
}

void TForm_PatCutLoad::ApplyPreset(const TPcbLayerPreset& p) {
  Select(ComboBox_LayerPattern, p.pattern);
  Select(ComboBox_LayerHole, p.hole);
  Select(ComboBox_LayerOuter, p.outline);
  Select(ComboBox_LayerOther, p.other);
  CheckBox_HReverse->setChecked(p.mirror);
}

void TForm_PatCutLoad::Button_Pat1Click() { ApplyPreset(kPcbSolderSide); }
void TForm_PatCutLoad::Button_Pat2Click() { ApplyPreset(kPcbComponentSide); }

bool TForm_PatCutLoad::Execute() {
  // Loading comes first because ApplyPreset looks its layers up in entries_. On failure the form
  // is not shown and the stored choice stays.
  if (!LoadLayerList(FileName)) {
    plat::ui::message_box(this, QString::fromUtf8("レイヤーの取得に失敗しました"),
                          QString::fromUtf8(kApplicationTitle), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
    return false;
  }
  // The stored choice goes through the same path as the two preset buttons.
  ApplyPreset({LayerPattern, LayerHole, LayerOuter, LayerOther, HReverse});
  if (ExecuteForm(*this) != QDialog::Accepted) return false;
  // Reached on OK alone, so cancelling leaves the fields as they were.
  LayerPattern = SelectedLayer(ComboBox_LayerPattern);
  LayerHole = SelectedLayer(ComboBox_LayerHole);
  LayerOuter = SelectedLayer(ComboBox_LayerOuter);
  LayerOther = SelectedLayer(ComboBox_LayerOther);
  HReverse = CheckBox_HReverse->isChecked();
  return true;
}
