// mainform_machine - machine, measuring and settings commands.
//
// Each command runs one dialog or one short engine conversation (create the
// link, open, send, close, free). The corrections keep their drawing points
// in the job's source frame (quorin/app/adjust), so a repeated angle
// correction is not measured against an already turned contour.
#include <cmath>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/jobedit.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/machining/edgethread.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/report.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/posconf.h"
#include "quorin/ui/remotesocket.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

bool Finite(const TEdgeResults& r) {
  for (double v : {r.offsetx, r.offsety, r.measuredx, r.measuredy, r.drawingx, r.drawingy})
    if (!std::isfinite(v)) return false;
  return true;
}

bool Measure(TForm_Main& f, const TPOLYITEM& item, TEdgeResults& r);
}  // namespace

void TForm_Main::Action_DxfOffsetExecute() {
  SetStatusText(0, U("マウスの左ボタンで原点を指定するか、座標を数値で入力してください。"));
  session_.State.Busy = true;
  session_.OriginPickMode = true;
  UpdateActionStates();
  Dialogs().OriginDialog();
}

void TForm_Main::Action_AdjustOrgExecute() {
  const int index = ItemOfRow(session_.State.CurrentRow);
  if (index < 0) return;
  TEdgeResults r;
  if (!Measure(*this, *session_.Job().GetItem(index), r)) return;
  Settings.offsetx = r.offsetx;
  Settings.offsety = r.offsety;
  ShowPosition();  // ワーク against the new origin
  session_.State.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
  RepaintView();
  OriginAdjust = {r.measuredx, r.measuredy, r.drawingx, r.drawingy, index};
  NominalToSource(session_.Job().rotation, OriginAdjust.nx, OriginAdjust.ny);
  session_.State.OriginCorrected = true;
  AngleCorrected = false;
  UpdateActionStates();
}

void TForm_Main::Action_AdjustAngleExecute() {
  const int index = ItemOfRow(session_.State.CurrentRow);
  if (index < 0 || !session_.State.OriginCorrected) return;
  TEdgeResults r;
  if (!Measure(*this, *session_.Job().GetItem(index), r)) return;
  double nx = r.drawingx, ny = r.drawingy;
  NominalToSource(session_.Job().rotation, nx, ny);
  double angle = 0;
  switch (ComputeAngleAdjust(OriginAdjust, r.measuredx, r.measuredy, nx, ny, angle)) {
    case TAngleAdjustResult::TooShort:
      plat::ui::message_box(this, U("2点間が短すぎます"), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                            plat::ui::MsgIcon::Error);
      return;
    case TAngleAdjustResult::NotFinite:
      return;
    case TAngleAdjustResult::Ok:
      break;
  }
  AngleAdjust = {r.measuredx, r.measuredy, nx, ny, index, angle};
  AngleCorrected = true;
  session_.Job().rotation.SetRotation(OriginAdjust.nx, OriginAdjust.ny, angle);
  RebuildRotatedJob(session_.Job(), session_.Order());
  // The first point now lies at its source place; an origin measured on an
  // already turned job referred to where the old rotation had put it.
  Settings.offsetx = OriginAdjust.nx - OriginAdjust.mx;
  Settings.offsety = OriginAdjust.ny - OriginAdjust.my;
  ShowPosition();
  session_.State.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
  RepaintView();
}

void TForm_Main::Action_AdjustAngleClearExecute() {
  if (plat::ui::message_box(this, U("角度補正をクリアしますか？"), U(kApplicationTitle),
                            plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Warning) != plat::ui::MsgResult::Yes)
    return;
  AngleAdjust = {};
  AngleCorrected = false;
  session_.Job().rotation.Reset();
  RebuildRotatedJob(session_.Job(), session_.Order());
  ShowPosition();
  session_.State.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
  RepaintView();
}

void TForm_Main::Action_UseToolListExecute() {
  Dialogs().UseToolList(Job(), CutOrder());
}

void TForm_Main::Action_ResetHWExecute() {
  if (!Dialogs().ResetMachine()) return;
  // The readout is fed only while something runs: the new zero is read once,
  // also after a failed reset, which may have moved the machine part way.
  ReadAndShowPosition();
}

void TForm_Main::Action_AlarmClearExecute() {
  if (plat::ui::message_box(this, U("アラームをクリアしてもよろしいですか？"), U(kApplicationTitle),
                            plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Question) != plat::ui::MsgResult::Yes)
    return;
  std::unique_ptr<TGCOMM> g = CreateGComm();
  if (!g) return;
  // The steps' results are not looked at: each one is tried.
  g->Open();
  g->StartSession();
  g->ClearAlarm();
  g->EndSession();
  g->Close();
}

void TForm_Main::Action_RemoteExecute() {
  TRemote remote;
  remote.Prompt.clear();
  remote.Mode = 1;
  remote.Value = 0;
  remote.Execute();
}

void TForm_Main::Action_DxfConfExecute() {
  Dialogs().TemplateSettings();
}

void TForm_Main::Action_PosConfExecute() {
  TMainSettings& s = Settings;
  TPosConfValues v;
  v.HomeX = s.homex;
  v.HomeY = s.homey;
  v.HomeZ = s.homez;
  v.RefZ = s.zeroz;
  v.MoveZ = s.movez;
  v.TouchXY = s.touchxy;
  v.WorkTableDiff = s.autoedgezdiff;
  v.XYEdgeDepth = s.autoedgexydepth;
  v.TouchZ = s.touchz;
  v.DisableHome = s.disablehome;
  v.Rpm = s.motorrpm;
  v.SpindleDelay = s.motordelay;
  if (!Dialogs().PosConf(v)) return;
  s.homex = v.HomeX;
  s.homey = v.HomeY;
  s.homez = v.HomeZ;
  s.zeroz = v.RefZ;
  s.movez = v.MoveZ;
  s.touchxy = v.TouchXY;
  s.autoedgezdiff = v.WorkTableDiff;
  s.autoedgexydepth = v.XYEdgeDepth;
  s.touchz = v.TouchZ;
  s.disablehome = v.DisableHome;
  s.motorrpm = v.Rpm;
  s.motordelay = v.SpindleDelay;
}

void TForm_Main::Action_TapEditExecute() {
  // The table editor; on OK the job's taps take the table's values.
  if (Dialogs().TapTable(TTAPCONFIG::kTap) && JobHasTap(Job())) session_.ApplyTapTable(TTAPCONFIG::kTap);
}
void TForm_Main::Action_TapOEditExecute() {
  if (Dialogs().TapTable(TTAPCONFIG::kMaleThread) && JobHasMaleThread(Job()))
    session_.ApplyTapTable(TTAPCONFIG::kMaleThread);
}
void TForm_Main::Action_ConfPCBExecute() {
  // A malformed value keeps what was read before it; the dialog shows the rest.
  session_.ReadPcbAttr();
  if (!Dialogs().PcbAttr(session_.PcbAttr)) return;
  session_.WritePcbAttr();
}

void TForm_Main::Action_ReportExecute() {
  if (GCode) return;
  const std::string file = Dialogs().ReportFile();
  if (file.empty()) return;
  const TMainSettings& s = Settings;
  {
    TREPORT report;
    report.FileName = file;
    report.OffsetX = s.offsetx;
    report.OffsetY = s.offsety;
    report.TemplateName = s.templatename;
    report.DisableHome = s.disablehome;
    report.HomeX = s.homex;
    report.HomeY = s.homey;
    report.HomeZ = s.homez;
    report.ZeroZ = s.zeroz;
    report.MoveZ = s.movez;
    report.TableZ = s.tablez;
    report.TouchXY = s.touchxy;
    report.TouchZ = s.touchz;
    report.SpindleSpeed = s.motorrpm;
    report.SpindleDelay = s.motordelay;
    report.EdgeZDiff = s.autoedgezdiff;
    report.EdgeXYDepth = s.autoedgexydepth;
    try {
      report.Write();
    } catch (const Exception& e) {
      // The engine is not asked to append to a report that was not written.
      plat::ui::message_box(this, QString::fromStdString(e.Message()), U(kApplicationTitle),
                            plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
      return;
    }
  }
  std::unique_ptr<TGCOMM> g = CreateGComm();
  if (g && g->Open()) {
    g->EngineReport(file, true);
    g->Close();
  }
}

int TForm_Main::ItemOfRow(int row) const {
  if (row < 0 || row >= session_.Order().Count()) return -1;
  const int i = session_.Order().GetItem(row);
  return i >= 0 && i < session_.Job().Count() ? i : -1;
}

void TForm_Main::SetDrawingOffset(double x, double y) {
  Settings.offsetx = x;
  Settings.offsety = y;
  ShowPosition();  // ワーク against the new origin
  session_.State.DocumentChanged = true;
  UpdateActionStates();
  RefreshFigureList();
}

void TForm_Main::FinishViewUpdate() {
  SetStatusText(0, QString());
  session_.OriginPickMode = false;
  session_.State.Busy = false;
  UpdateActionStates();
  RepaintView();
  RefreshFigureList();
}

namespace {

// The wizard on an item; false when it was cancelled or failed. The readout
// is fed only while something runs, and the wizard moved the machine (part
// way also when it was cancelled or failed): where it stands is read once.
bool Measure(TForm_Main& f, const TPOLYITEM& item, TEdgeResults& r) {
  const bool ok = f.Dialogs().Measure(item, r) && Finite(r);
  f.ReadAndShowPosition(f.CreateGComm());
  return ok;
}

}  // namespace
