// mainform_readout - the main window's readouts: where the machine stands,
// absolute and relative to the work, and the running cut's times.
#include <QLabel>
#include <limits>

#include "quorin/app/cutcontrol.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TForm_Main* MainWindow() { return qobject_cast<TForm_Main*>(MainForm()); }

void TForm_Main::WMNotifyGcodeXY(std::uintptr_t wparam, std::intptr_t lparam) {
  PosX = PostedUmToMm(static_cast<std::intptr_t>(wparam));
  PosY = PostedUmToMm(lparam);
  ShowPosition();
}

void TForm_Main::WMNotifyGcodeZ(std::uintptr_t wparam, std::intptr_t) {
  PosZ = PostedUmToMm(static_cast<std::intptr_t>(wparam));
  ShowPosition();
}

void TForm_Main::ShowMachineAt(double x, double y, double z) {
  PosX = x;
  PosY = y;
  PosZ = z;
  ShowPosition();
}

bool TForm_Main::ReadAndShowPosition(std::unique_ptr<TGCOMM> link) {
  double x = PosX, y = PosY, z = PosZ, a = 0;
  if (!link) link = TGCOMM::CreateGComm();
  bool ok = link->Open();
  if (ok) {
    ok = ReadPositionInRun(*link, x, y, z, a);
    link->Close();
  }
  // No target the machine may not have reached stands in for where it is.
  if (!ok) x = y = z = std::numeric_limits<double>::quiet_NaN();
  ShowMachineAt(x, y, z);
  return ok;
}

void TForm_Main::ShowPosition() {
  ui_->Label_PosAbsX->setText(U(FormatPos(PosX)));
  ui_->Label_PosAbsY->setText(U(FormatPos(PosY)));
  ui_->Label_PosAbsZ->setText(U(FormatPos(PosZ)));
  // The running thread's mirror is the one it was started with.
  const bool mirror = GCode ? GCode->mirrorx : session_.MirrorX;
  const TROTATE* rot = !session_.Job().rotation.identity ? &session_.Job().rotation : nullptr;
  const TRelPos r = RelativePosition(PosX, PosY, PosZ, Settings.offsetx, Settings.offsety, mirror,
                                     Settings.zeroz, rot);
  ui_->Label_PosRelX->setText(U(FormatPos(r.x)));
  ui_->Label_PosRelY->setText(U(FormatPos(r.y)));
  ui_->Label_PosRelZ->setText(U(FormatPos(r.z)));
}

void TForm_Main::WMNotifyGcodeTime(std::uintptr_t, std::intptr_t lparam) {
  const TGcodeTimeTexts t = GcodeTimeTexts(EstimatedTime, lparam);
  ui_->Label_GCodeTimeTotal->setText(U(t.total));
  ui_->Label_GCodeTimeRemain->setText(U(t.remain));
  ui_->Label_GCodeTimeProgress->setText(U(t.progress));
}

void TForm_Main::ClearCutTimes() {
  for (QLabel* l : {ui_->Label_GCodeTimeTotal, ui_->Label_GCodeTimeRemain, ui_->Label_GCodeTimeProgress})
    l->setText(QStringLiteral("---"));
}

void TForm_Main::ShowCutTimes() {
  ClearCutTimes();
  ui_->Panel_GCodeTime->setVisible(true);
}
