// readoutpanel - the top bar's readouts: where the machine stands, absolute
// and relative to the work, and the running cut's total and remaining time
// with its progress.
//
// Each value is as wide as its widest text, so the sign and the hours always
// show and the bar never shifts while the numbers change.
#pragma once

#include <QWidget>
#include <memory>

struct TGcodeTimeTexts;
namespace Ui {
class TReadoutPanel;
}

class TReadoutPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TReadoutPanel(QWidget* parent = nullptr);
  ~TReadoutPanel() override;

  // Machine and work positions, mm; NaN reads as not known.
  void ShowPosition(double x, double y, double z, double relx, double rely, double relz);
  void ShowTimes(const TGcodeTimeTexts& t);
  void ClearTimes();  // "---" until the cut's first report
  void SetTimesVisible(bool on);

 private:
  std::unique_ptr<Ui::TReadoutPanel> ui_;
};
