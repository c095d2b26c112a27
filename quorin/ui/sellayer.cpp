// sellayer - the DXF layer dialog.
#include "quorin/ui/sellayer.h"

#include <QTimer>

#include "quorin/ui/formhost.h"

TForm_SelectLayer::TForm_SelectLayer(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TForm_SelectLayer::PullLayers);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(CheckListBox1, &QListWidget::itemChanged, this, &TForm_SelectLayer::CheckListBox1ClickCheck);
  connect(CheckListBox1, &QListWidget::itemDoubleClicked, this,
          &TForm_SelectLayer::CheckListBox1DblClick);
}

TForm_SelectLayer::~TForm_SelectLayer() = default;

void TForm_SelectLayer::PullLayers() {
  if (!enum_) return;
  // Read before the take: every name queued before the end is in this take.
  const bool finished = enum_->Finished();
  for (const std::string& name : enum_->TakeNames()) {
    auto* item = new QListWidgetItem(QString::fromStdString(name));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    CheckListBox1->addItem(item);
  }
  // The list had the focus before its first row came, so the view set no
  // current row on focus-in: without one Space ticks nothing.
  if (CheckListBox1->currentRow() < 0 && CheckListBox1->count() > 0)
    CheckListBox1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  if (finished) {
    timer_->stop();
    UpdateOk();  // a drawing on layer "0" alone can be read with nothing checked
  }
}

void TForm_SelectLayer::CheckListBox1ClickCheck() { UpdateOk(); }

void TForm_SelectLayer::UpdateOk() {
  int checked = 0;
  for (int i = 0; i < CheckListBox1->count(); ++i)
    checked += CheckListBox1->item(i)->checkState() == Qt::Checked;
  const bool done = enum_ && enum_->Finished();
  Button1->setEnabled(
      DxfLayerOkEnabled(CheckListBox1->count(), checked, done, done && enum_->UsesLayer0()));
}

void TForm_SelectLayer::CheckListBox1DblClick() {
  DblClickIndex = CheckListBox1->currentRow();
  accept();
}

bool TForm_SelectLayer::Execute() {
  DblClickIndex = -1;
  ComboBox_Angle->setCurrentIndex(Angle >= 0 && Angle < 4 ? Angle : 0);
  CheckBox_Outline->setChecked(UseOutline);
  CheckBox_OrgAdjust->setChecked(OrgAdjust);
  CheckBox_IgnoreColor->setChecked(IgnoreColor);
  CheckBox_Reverse->setChecked(Reverse);
  CheckListBox1->clear();
  enum_ = std::make_unique<TDXFLAYERENUM>(FileName);
  enum_->Start();
  timer_->start();
  Button1->setEnabled(false);
  // The keys work the layer list from the start, whatever had the focus when
  // the dialog closed last time.
  CheckListBox1->setFocus();
  const bool ok = ExecuteForm(*this) == QDialog::Accepted;
  if (ok) {
    LayerNames.clear();
    for (int i = 0; i < CheckListBox1->count(); ++i)
      if (CheckListBox1->item(i)->checkState() == Qt::Checked || i == DblClickIndex)
        LayerNames.push_back(CheckListBox1->item(i)->text().toStdString());
    Angle = ComboBox_Angle->currentIndex();
    UseOutline = CheckBox_Outline->isChecked();
    OrgAdjust = CheckBox_OrgAdjust->isChecked();
    IgnoreColor = CheckBox_IgnoreColor->isChecked();
    Reverse = CheckBox_Reverse->isChecked();
  }
  timer_->stop();
  enum_.reset();  // stops and joins; the queue goes with it
  return ok;
}
