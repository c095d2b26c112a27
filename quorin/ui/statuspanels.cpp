// statuspanels - the status bar's panels and their widths.
#include "quorin/ui/statuspanels.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>

TStatusPanels::TStatusPanels(QStatusBar* bar) : QObject(bar), bar_(bar) {
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(2, 0, 2, 0);
    // Panels 1 and 2 are 200 px, panel 0 what the bar's resize leaves it.
    // The last one takes the rest and cuts a long text: its text's width
    // must never become the bar's minimum, which would push the window wider
    // and so resize the bar again.
    if (i == 1 || i == 2) panel->setFixedWidth(200);
    if (i == 3) panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels_[static_cast<std::size_t>(i)] = panel;
    bar->addWidget(panel, i == 3 ? 1 : 0);
  }
  bar->installEventFilter(this);
  StatusBar_Form_MainResize();
}

QLabel* TStatusPanels::Panel(int index) const {
  return index >= 0 && index < 4 ? panels_[static_cast<std::size_t>(index)] : nullptr;
}

void TStatusPanels::SetText(int index, const QString& text) {
  if (QLabel* p = Panel(index)) p->setText(text);
}

QString TStatusPanels::Text(int index) const {
  const QLabel* p = Panel(index);
  return p ? p->text() : QString();
}

void TStatusPanels::StatusBar_Form_MainResize() {
  panels_[0]->setFixedWidth(std::max(0, bar_->width() - 600));
}

bool TStatusPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && event->type() == QEvent::Resize) StatusBar_Form_MainResize();
  return QObject::eventFilter(watched, event);
}
