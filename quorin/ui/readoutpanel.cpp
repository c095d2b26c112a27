// readoutpanel - the position and time readouts of the top bar.
#include "quorin/ui/readoutpanel.h"

#include "quorin/app/cutcontrol.h"
#include "ui_TReadoutPanel.h"

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

// Reserves room for the widest text: the text's width in the label's font, the margins and frame
// on both sides, and 2 px of slack. A 50 px text with no margins and a 1 px frame gives 50 + 2 + 2
// = 54. It is only a minimum, so a longer text can still widen the label.
void FitTo(QLabel* l, const char* widest) {
  const int m = l->contentsMargins().left() + l->contentsMargins().right() + 2 * l->frameWidth();
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString::fromUtf8(widest)) + m + 2);
}

}  // namespace

TReadoutPanel::TReadoutPanel(QWidget* parent) : QWidget(parent), ui_(new Ui::TReadoutPanel) {
  ui_->setupUi(this);
  // Runs after setupUi, which creates the labels; the widths are measured once, so a font changed
  // later would need FitTo again.
  for (QLabel* l : {ui_->Label_PosAbsX, ui_->Label_PosAbsY, ui_->Label_PosAbsZ, ui_->Label_PosRelX,
                    ui_->Label_PosRelY, ui_->Label_PosRelZ})
    FitTo(l, kWidestPosText);
  FitTo(ui_->Label_GCodeTimeTotal, kWidestTimeText);
  FitTo(ui_->Label_GCodeTimeRemain, kWidestTimeText);
  FitTo(ui_->Label_GCodeTimeProgress, kWidestProgressText);
}

TReadoutPanel::~TReadoutPanel() = default;

void TReadoutPanel::ShowPosition(double x, double y, double z, double relx, double rely, double relz) {
  ui_->Label_PosAbsX->setText(U(FormatPos(x)));
  ui_->Label_PosAbsY->setText(U(FormatPos(y)));
  ui_->Label_PosAbsZ->setText(U(FormatPos(z)));
  ui_->Label_PosRelX->setText(U(FormatPos(relx)));
  ui_->Label_PosRelY->setText(U(FormatPos(rely)));
  ui_->Label_PosRelZ->setText(U(FormatPos(relz)));
}

void TReadoutPanel::ShowTimes(const TGcodeTimeTexts& t) {
  ui_->Label_GCodeTimeTotal->setText(U(t.total));
  ui_->Label_GCodeTimeRemain->setText(U(t.remain));
  ui_->Label_GCodeTimeProgress->setText(U(t.progress));
}

// Only the texts change; the minimum widths set in the constructor stay, so the short dashes don't
// narrow the bar.
void TReadoutPanel::ClearTimes() {
  for (QLabel* l : {ui_->Label_GCodeTimeTotal, ui_->Label_GCodeTimeRemain, ui_->Label_GCodeTimeProgress})
    l->setText(QStringLiteral("---"));
}

void TReadoutPanel::SetTimesVisible(bool on) { ui_->Panel_GCodeTime->setVisible(on); }
