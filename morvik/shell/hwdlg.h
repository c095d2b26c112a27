// hwdlg - the hardware dialogs of the two back ends: the 32 outputs and 32
// inputs mapped to pins (enabled, inverted, pin), the spindle PWM and the
// interrupt frequency, on four tab pages. Both forms are one class; only
// the title and the pin lists differ.
#pragma once

#include <QDialog>
#include <memory>

#include "morvik/core/backend.h"

class QCheckBox;
class QComboBox;

namespace Ui {
class LptConfigDialog;
}

class HardwareConfigForm : public QDialog {
  Q_OBJECT
 public:
  // usb: the USB form (its title and its 30 + 30 pins).
  HardwareConfigForm(QWidget* owner, const HardwareConfig& record, bool usb);
  ~HardwareConfigForm() override;

  const HardwareConfig& Copy() const { return copy_; }
  // The row widgets of output (out) or input bit n.
  QCheckBox* EnableBox(bool out, int n) const;
  QCheckBox* InvertBox(bool out, int n) const;
  QComboBox* PinList(bool out, int n) const;
  Ui::LptConfigDialog* ui() const { return ui_.get(); }

 public slots:
  void accept() override;

 private:
  void build_rows(bool out, const char* const* pins, int pin_count);
  void show_frequency();

  std::unique_ptr<Ui::LptConfigDialog> ui_;
  HardwareConfig copy_;
};

// True after OK, the record then holding the edited values; false after
// Cancel, the record untouched.
bool LptConfigDialog(QWidget* owner, HardwareConfig& record);
bool FtdiConfigDialog(QWidget* owner, HardwareConfig& record);
