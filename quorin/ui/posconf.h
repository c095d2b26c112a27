// posconf - the cutting settings dialog: where the machine goes after
// cutting, the reference Z, the Z for XY travel, the spindle, and the touch
// sensor. Values are applied only through OK; three can be taught with the
// pendant and the reference Z found with the Z origin search.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "quorin/ui/numberedit.h"

struct TPosConfValues {
  double HomeX = 0, HomeY = 0, HomeZ = 0;  // mm
  bool DisableHome = false;
  double RefZ = 0, MoveZ = 0;              // mm
  std::int32_t Rpm = 0;                    // MOTORRPM
  std::int32_t SpindleDelay = 0;           // MOTORDELAY, ms
  double TouchXY = 0, TouchZ = 0;          // mm
  double WorkTableDiff = 0, XYEdgeDepth = 0;  // mm
};

namespace Ui {
class TForm_PosConf;
}

class TForm_PosConf final : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_PosConf(QWidget* parent = nullptr);
  ~TForm_PosConf() override;
  // The form's components, for tests.
  Ui::TForm_PosConf* ui() const { return ui_.get(); }

  // Edits v in place; true on OK (v unchanged otherwise).
  bool Execute(TPosConfValues& v);

 public slots:
  void Button1Click();
  void Button_Home_RemoteClick();
  void Button_RefZ_RemoteClick();
  void Button_MoveZ_RemoteClick();
  void Button_RefZ_AutoClick();

 private:
  std::unique_ptr<Ui::TForm_PosConf> ui_;
  TNumberKeyFilter key_filter_;
};
