// mainform_conv - conversion, the cutting-order rebuild and the pattern stage.
//
// TDXFCONV owns the job and the cutting order from its start to its
// finishing message (JobHidden, Busy). A PCB job then goes through the
// pattern stage (patternstage), which the 100 ms timer follows; while it
// runs, the job is not cut or edited, and its result is merged on the main
// thread once both of its threads have stopped.
#include <QTableWidget>
#include <QTimer>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/importrules.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfconv.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

// The attribute file as far as it reads; a malformed value keeps the
// values read before it and the defaults after.
void ReadPcbAttr(TPCBATTR& block) {
  try {
    LoadPcbAttr(block);
  } catch (const Exception&) {
  }
}

void WritePcbAttr(const TPCBATTR& block) {
  try {
    SavePcbAttr(block);
  } catch (const Exception&) {
    // The old file stays; the block still converts this job.
  }
}

}  // namespace

void TForm_Main::ConvBlocksReady() {
  if (!PcbAttr) PcbAttr = std::make_unique<TPCBATTR>();
  if (!OcdCondition) OcdCondition = std::make_unique<TCUTCONDITION>(TCUTCONDITION::Defaults());
}

void TForm_Main::StartConverter(std::unique_ptr<TDXFCONV> conv, bool orderonly) {
  conv->window = Handle();
  conv->message = WM_NOTIFY_CONVERT;
  conv->drawing = &Drawing();
  conv->items = &Job();
  conv->order = &CutOrder();
  conv->orderonly = orderonly;
  conv->pcb = HasPatternSource;
  conv->pcbattr = *PcbAttr;
  convphase_.clear();
  convpercent_ = 0;
  JobHidden = true;
  Busy = true;
  DxfConv = std::move(conv);
  DxfConv->Resume();
  UpdateActionStates();
}

void TForm_Main::ClearJob() {
  session_.ClearJob();
  // No in-place box or grid value of the old job stays over the empty list.
  SelectFigure(-1);
}

void TForm_Main::Action_ConvExecute() {
  ConvBlocksReady();
  TMainDialogs& dialogs = Dialogs();
  // 1. Whatever the pattern stage does is stopped and waited for first.
  PatternCtl().Stop();
  Pattern().result.Clear();
  PatternStage = 0;

  auto conv = std::make_unique<TDXFCONV>();
  if (HasPatternSource) {
    ReadPcbAttr(*PcbAttr);
    if (!dialogs.PcbAttr(*PcbAttr)) {
      UpdateActionStates();
      return;
    }
    WritePcbAttr(*PcbAttr);
    PcbConditions(*PcbAttr, conv->conditions);
  } else if (SourceTemplateName.empty()) {
    dialogs.ConvertSettings(Settings.templatename);
    SetStatusText(0, U("変換属性を設定してください"));
    Busy = true;
    UpdateActionStates();
    return;
  } else {
    TCUTCONDITION c = *OcdCondition;
    if (!dialogs.OcdConf(SourceTemplateName, c)) {
      UpdateActionStates();
      return;
    }
    *OcdCondition = c;
    c.convert = true;
    c.cuttype = -1;
    for (TCUTCONDITION& each : conv->conditions) each = c;
    DocumentName.clear();
    ClearJob();
    DocumentChanged = false;
    RefreshFigureList();
    UpdateActionStates();
    SetStatusText(0, U("OCDを変換中..."));
  }
  StartConverter(std::move(conv), false);
}

bool TForm_Main::ConvertWithTemplate(bool ok) {
  ConvBlocksReady();
  TMainDialogs& dialogs = Dialogs();
  if (!ok) {
    SetStatusText(0, QString());
    Busy = false;
    UpdateActionStates();
    return false;
  }
  const std::string name = dialogs.ConvertTemplateName();
  Settings.templatename = name;
  DocumentName.clear();
  ClearJob();
  DocumentChanged = false;
  RefreshFigureList();
  UpdateActionStates();
  OriginCorrected = false;
  auto conv = std::make_unique<TDXFCONV>();
  bool loaded = false;
  try {
    loaded = LoadConvTemplate(conv->conditions, name);
  } catch (const Exception&) {
    loaded = false;  // a malformed number: as unreadable
  }
  if (!loaded) {
    conv.reset();
    SetStatusText(0, QString());
    Busy = false;
    UpdateActionStates();
    plat::ui::message_box(this, U("テンプレート(" + name + ")の読み込みに失敗しました"),
                          U(kApplicationTitle), plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return false;
  }
  SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:" + name));
  SetStatusText(0, U("DXFを変換中..."));
  StartConverter(std::move(conv), false);
  return true;
}

void TForm_Main::Action_OrdRebuildExecute() {
  ConvBlocksReady();
  if (plat::ui::message_box(this, U("切削順序を再構築しますか？"), U(kApplicationTitle),
                            plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Warning) != plat::ui::MsgResult::Yes)
    return;
  SetStatusText(0, U("切削順を再構築中..."));
  StartConverter(std::make_unique<TDXFCONV>(), true);
}

void TForm_Main::WMNotifyConvert(std::uintptr_t wparam, std::intptr_t lparam) {
  if (wparam == 1 || wparam == 2) {
    if (wparam == 1) {
      if (const char* text = ConvertPhaseText(static_cast<long>(lparam))) convphase_ = text;
    } else {
      convpercent_ = static_cast<long>(lparam);
    }
    SetStatusText(0, U(ProgressText(convphase_, convpercent_)));
    return;
  }
  if (wparam != 0 || !DxfConv) return;
  // The converter's end comes first: its finishing post is not yet its end,
  // and the pattern item goes into the job it fills.
  DxfConv->WaitFor();
  // An order rebuild keeps the items, the pattern item among them.
  const bool rebuilt = DxfConv->orderonly;
  DxfConv.reset();
  if (lparam == 0 && HasPatternSource && !rebuilt)
    AddPatternItemAndConvert(PatternToolWidthUm(PcbAttr->condition[0].toolwidth));
  ApplyJobRotation(Job());
  JobHidden = JobLocked = Busy = false;
  if (lparam != 0) {
    SetStatusText(0, U("変換失敗"));
    ClearJob();
  } else {
    SetStatusText(0, U("変換完了"));
    JobConverted = true;
  }
  CurrentLine = -1;
  CurrentRow = -1;
  DocumentChanged = true;
  ReadMachineRange();
  ApplyTapTables();
  RepaintView();
  RefreshFigureList();
  if (QAbstractItemModel* rows = ui->StringGrid_FigureList->model(); rows && rows->rowCount() > 0)
    ui->StringGrid_FigureList->setCurrentIndex(rows->index(0, 0));
  for (TPOLYITEM* item : Job()) item->selected = false;
  MultiSelection = false;
  UpdateActionStates();
  LimitZ = false;
}

void TForm_Main::AddPatternItemAndConvert(std::int32_t width_um) {
  ConvBlocksReady();
  PatternItemIndex = AddPatternItem(Job(), CutOrder(), PcbAttr->condition[0]);
  StartPatternConversion(width_um);
}

void TForm_Main::StartPatternConversion(std::int32_t width_um) {
  TPatternStage& stage = PatternCtl();
  stage.Stop();  // the merger is idle before its results are touched
  RemovePatternResults(Job(), CutOrder());
  stage.Start(width_um);
  PatternStage = stage.Stage();
  UpdateActionStates();
}

void TForm_Main::PatternTimerTick() {
  if (!pattern_ || !pattern_->stage->Running()) return;
  TPatternStage& stage = *pattern_->stage;
  const TPatternTick t = stage.Tick();
  if (t.progress >= 0 && t.stage == 1) {
    SetStatusText(0, U("パターンのエッジを検出中です... " + std::to_string(t.progress) + "%"));
    RepaintView();
  } else if (t.progress >= 0 && t.stage == 2) {
    SetStatusText(0, U("パターンを変換中です... " + std::to_string(t.progress) + "%"));
  }
  const bool changed = PatternStage != stage.Stage();
  PatternStage = stage.Stage();
  if (t.merged) {
    JobHidden = JobLocked = true;
    MergePatternResult();
    SetStatusText(0, U("パターン変換完了"));
  } else if (t.failed) {
    SetStatusText(0, U("パターン変換失敗"));
    UpdateActionStates();
  } else if (changed) {
    UpdateActionStates();
  }
}

void TForm_Main::MergePatternResult() {
  if (PatternItemIndex >= 0 && PatternItemIndex < Job().Count())
    MergePatternItems(Job(), CutOrder(), PatternItemIndex, Pattern().items);
  else
    Pattern().items.Clear();
  JobHidden = JobLocked = false;
  JobConverted = true;
  // The merged items are new work: a save must keep them.
  DocumentChanged = true;
  RepaintView();
  RefreshFigureList();
  UpdateActionStates();
}
