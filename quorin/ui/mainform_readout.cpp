// mainform_readout - the main window's readouts: where the machine stands,
// absolute and relative to the work, and the running cut's times.
#include <limits>

#include "quorin/app/cutcontrol.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/readoutpanel.h"
#include "ui_TForm_Main.h"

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

TReadoutPanel* TForm_Main::Readouts() const { return ui_->Panel_Readouts; }

void TForm_Main::ShowPosition() {
  // The running thread's mirror is the one it was started with.
  const bool mirror = GCode ? GCode->mirrorx : session_.MirrorX;
  const TROTATE* rot = !session_.Job().rotation.identity ? &session_.Job().rotation : nullptr;
  const TRelPos r = RelativePosition(PosX, PosY, PosZ, Settings.offsetx, Settings.offsety, mirror,
                                     Settings.zeroz, rot);
  Readouts()->ShowPosition(PosX, PosY, PosZ, r.x, r.y, r.z);
}

void TForm_Main::WMNotifyGcodeTime(std::uintptr_t, std::intptr_t lparam) {
  Readouts()->ShowTimes(GcodeTimeTexts(EstimatedTime, lparam));
}

void TForm_Main::ShowCutTimes() {
  Readouts()->ClearTimes();
  Readouts()->SetTimesVisible(true);
}
