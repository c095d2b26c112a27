// mainform_cut - cutting control and the machining thread's messages. The
// rules and texts are in cutcontrol; the operator's answers come through
// TCutPrompts, so the handlers only move values between them and the window.
// The position and time readouts the thread feeds are in mainform_readout.cpp.
#include <QCheckBox>
#include <cstdio>

#include "quorin/app/cutcontrol.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/machining/ToolSetting.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/maincutstart.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/readoutpanel.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TForm_Main::CutFormCreate() {
  Readouts()->SetTimesVisible(false);
  // The main window owns the three cut keys for its whole life; dialogs
  // push themselves over it while they run.
  cutkeys_ = std::make_unique<THotKeyOwnerScope>(this, kCutHotKeyMask);
}

void TForm_Main::ClearRemoteDisplay() {
  if (auto g = CreateGComm(); g && g->Open()) {
    g->RemoteDisplay(0, std::string());
    g->Close();
  }
}

// ---- commands ----------------------------------------------------------------------------

void TForm_Main::Action_CutExecute() { CutCommand(kCutCommandStart); }
void TForm_Main::Action_CutCancelExecute() { CutCommand(kCutCommandCancel); }
void TForm_Main::Action_CutWaitExecute() { CutCommand(kCutCommandPause); }

void TForm_Main::CutCommand(int command) {
  switch (command) {
    case kCutCommandCancel: CancelCutting(); break;
    case kCutCommandStart: StartCutting(); break;
    case kCutCommandPause: PauseCutting(); break;
    default: break;
  }
}

std::intptr_t TForm_Main::HotKeyHandler(std::uintptr_t wParam, std::intptr_t) {
  // The keys stand for the actions: what the toolbar refuses, they refuse.
  const int command = wParam <= 2 ? static_cast<int>(wParam) : -1;
  if (CutHotKeyAllowed(ComputeActionStates(StateSnapshot()), command)) CutCommand(command);
  return 0;
}

std::unique_ptr<TGCODE> TForm_Main::MakeGCode(bool estimate) {
  auto g = std::make_unique<TGCODE>();
  g->estimate = estimate;
  g->window = Handle();
  g->items = &session_.Job();
  g->order = &session_.Order();
  g->portnumber = Settings.comnumber;
  g->refz = Settings.zeroz;
  g->movez = Settings.movez;
  g->homex = Settings.homex;
  g->homey = Settings.homey;
  g->homez = Settings.homez;
  g->offsetx = Settings.offsetx;
  g->offsety = Settings.offsety;
  g->nohome = Settings.disablehome;
  g->mirrorx = session_.MirrorX;
  if (!estimate) {
    g->defaultrpm = Settings.motorrpm;
    g->spindledelay = Settings.motordelay;
  }
  g->factory = [this] { return CreateGComm(); };
  return g;
}

void TForm_Main::StartCutting() {
  TMainStateSnapshot& st = session_.State;
  TMainCutStart host(*this);
  if (RunCutStart(host) != TCutStartResult::Started) return;
  GCode = MakeGCode(false);
  st.JobLocked = true;
  st.Busy = true;
  st.CutWaitPending = st.CutCancelPending = CutCancelled = false;
  if (!GCode->Start()) {
    GCode.reset();
    st.JobLocked = st.Busy = false;
  }
  UpdateActionStates();
}

bool TForm_Main::EstimateCutTime(double& total, double& depth) {
  std::unique_ptr<TGCODE> g = MakeGCode(true);
  if (!g->Start() || !g->WaitFor()) return false;
  total = g->time;
  depth = g->maxdepth;
  return g->errorcode == 0;
}

void TForm_Main::PauseCutting() {
  if (!GCode) return;
  if (GCode->IsPaused())
    GCode->Resume();
  else
    GCode->Pause();
  // Off until the thread reports the pause or the resume.
  session_.State.CutWaitPending = true;
  UpdateActionStates();
}

void TForm_Main::CancelCutting() {
  if (!GCode) return;
  if (GCode->IsPaused())
    GCode->Abort();
  else
    GCode->Cancel();
  session_.State.CutCancelPending = CutCancelled = true;
  UpdateActionStates();
}

void TForm_Main::CheckBox_UpdateDisableClick() {
  if (!ui_->CheckBox_UpdateDisable->isChecked()) RepaintView();
}

// ---- the machining thread's messages --------------------------------------------------------

void TForm_Main::WMNotifyGcodeEnd(std::uintptr_t wparam, std::intptr_t) {
  TMainStateSnapshot& st = session_.State;
  const auto code = static_cast<std::int32_t>(static_cast<std::intptr_t>(wparam));
  if (code == kGCodePaused || code == kGCodeResumed) {
    SetStatusText(0, QString::fromUtf8(code == kGCodePaused ? "待機中..." : "再開中..."));
    st.CutWaitPending = false;
    UpdateActionStates();
    return;
  }
  if (!GCode) return;  // an end already taken
  GCode->WaitFor();
  const std::string errortext = GCode->errortext;
  GCode.reset();
  st.JobLocked = false;
  st.Busy = false;
  st.CutWaitPending = st.CutCancelPending = false;
  const TGcodeEndText t = GcodeEndText(code, CutCancelled);
  // The readout showed the targets the thread sent; a run that was stopped
  // may have stood still short of the last one.
  if (code != 0 || CutCancelled) ReadAndShowPosition(CreateGComm());
  CutCancelled = false;
  if (code == 0) {
    SetStatusText(0, U(t.text));
    Readouts()->ClearTimes();
  } else {
    SetStatusText(0, U(StepText + "に「" + t.text + "」が発生しました"));
  }
  CurrentLine = -1;
  st.CurrentRow = -1;
  RepaintView();
  UpdateActionStates();
  ClearRemoteDisplay();
  if (code != 0) {
    std::string text = StatusText(0).toStdString();
    if (!errortext.empty()) text += "\n" + errortext;
    if (sessionending_)
      std::fprintf(stderr, "quorin: the cut ended: %s\n", text.c_str());  // nobody answers a box now
    else
      Prompts().ShowError("エラー", text, t.panel);
  }
  // The session's end waited for the cut to end in order.
  if (sessionending_) EndSession();
}

void TForm_Main::WMNotifyGcodeState(std::uintptr_t wparam, std::intptr_t lparam) {
  const auto position = static_cast<std::intptr_t>(wparam);
  const bool update = !ui_->CheckBox_UpdateDisable->isChecked();
  // The figure list follows the figure being cut; the view repaints below,
  // only where the progress moved.
  ShowFigureRow(position >= 0 && position < CutOrder().Count() ? static_cast<int>(position) : -1, false);
  const TGcodeStateText t = GcodeStateText(RunningText, position, lparam);
  if (t.askrestart) {
    const bool restart = Prompts().AskCutContinue();
    if (restart) RunningText = "切削中";  // the cut goes on, no longer being cancelled
    if (GCode) {
      if (restart)
        GCode->RestartAfterCancel();
      else
        GCode->QuitAfterCancel();
    }
    CutCancelled = !restart;
    session_.State.CutCancelPending = false;
    UpdateActionStates();
    return;
  }
  if (t.known) {
    SetStatusText(0, U(t.panel));
    if (!t.step.empty()) StepText = t.step;
    if (t.aborting) RunningText = "中断中";
  }
  session_.State.CurrentRow = static_cast<int>(position);
  CurrentLine = position >= 0 ? static_cast<int>(lparam) : -1;
  if (update) View()->RedrawProgress();
}

void TForm_Main::WMNotifyGcodeToolChange(std::uintptr_t, std::intptr_t) { AskToolChange(false); }
void TForm_Main::WMNotifyGcodePause(std::uintptr_t, std::intptr_t) { AskToolChange(true); }

void TForm_Main::AskToolChange(bool pause) {
  if (!GCode) return;
  TToolChangeValues v;
  v.Pause = pause;
  if (!pause) v.Tool = GCode->ToolChangeTool();
  v.RefZ = Settings.zeroz;
  v.MoveZ = Settings.movez;
  v.LimitZ = Settings.tablez;
  v.LimitCheck = session_.LimitZ;
  v.GreatestDepth = EstimatedDepth;
  v.ZSearchOffset = Settings.touchz;
  const bool ok = Prompts().ToolChange(v);
  if (!GCode) return;
  if (ok) {
    Settings.zeroz = v.RefZ;
    Settings.movez = v.MoveZ;
    Settings.tablez = v.LimitZ;
    GCode->refz = v.RefZ;
    GCode->movez = v.MoveZ;
  } else if (pause) {
    GCode->Cancel();  // a restart may be offered
    CutCancelled = true;
  } else {
    GCode->Abort();
    CutCancelled = true;
  }
  GCode->AnswerWait();
}
