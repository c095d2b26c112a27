// mainform_conv - conversion, the cutting-order rebuild and the pattern stage.
//
// The session's converter owns the job and the cutting order from its start
// to its finishing message (JobHidden, Busy). A PCB job then goes through the
// pattern stage, which the 100 ms timer follows; while it runs, the job is
// not cut or edited. This file asks, shows and repaints.

#include "platform/ui/msgbox.h"
#include "quorin/app/importrules.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

void TForm_Main::ConverterStarting() {
  convphase_.clear();
  convpercent_ = 0;
}

void TForm_Main::ClearJob() {
  session_.ClearJob();
  // No in-place box or grid value of the old job stays over the empty list.
  SelectFigure(-1);
}

void TForm_Main::NewJob() {
  session_.NewJob();
  SelectFigure(-1);
  RefreshFigureList();
  UpdateActionStates();
}

void TForm_Main::Action_ConvExecute() {
  TMainDialogs& dialogs = Dialogs();
  // 1. Whatever the pattern stage does is stopped and waited for first.
  session_.StopPatternStage();

  if (session_.State.HasPatternSource) {
    session_.ReadPcbAttr();
    if (!dialogs.PcbAttr(session_.PcbAttr)) {
      UpdateActionStates();
      return;
    }
    ConverterStarting();
    session_.StartPcbConversion(Handle());
  } else if (session_.SourceTemplateName.empty()) {
    dialogs.ConvertSettings(Settings.templatename);
    SetStatusText(0, U("変換属性を設定してください"));
    session_.State.Busy = true;  // until the conversion dialog ends
    UpdateActionStates();
    return;
  } else {
    TCUTCONDITION c = session_.OcdCondition;
    if (!dialogs.OcdConf(session_.SourceTemplateName, c)) {
      UpdateActionStates();
      return;
    }
    session_.OcdCondition = c;
    NewJob();
    SetStatusText(0, U("OCDを変換中..."));
    ConverterStarting();
    session_.StartOcdConversion(Handle());
  }
  UpdateActionStates();
}

bool TForm_Main::ConvertWithTemplate(bool ok) {
  TMainDialogs& dialogs = Dialogs();
  if (!ok) {
    SetStatusText(0, QString());
    session_.State.Busy = false;
    UpdateActionStates();
    return false;
  }
  const std::string name = dialogs.ConvertTemplateName();
  Settings.templatename = name;
  NewJob();
  ConverterStarting();
  if (!session_.StartTemplateConversion(name, Handle())) {
    SetStatusText(0, QString());
    UpdateActionStates();
    plat::ui::message_box(this, U("テンプレート(" + name + ")の読み込みに失敗しました"),
                          U(kApplicationTitle), plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return false;
  }
  SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:" + name));
  SetStatusText(0, U("DXFを変換中..."));
  UpdateActionStates();
  return true;
}

void TForm_Main::Action_OrdRebuildExecute() {
  if (plat::ui::message_box(this, U("切削順序を再構築しますか？"), U(kApplicationTitle),
                            plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Warning) != plat::ui::MsgResult::Yes)
    return;
  SetStatusText(0, U("切削順を再構築中..."));
  ConverterStarting();
  session_.StartOrderRebuild(Handle());
  UpdateActionStates();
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
  if (wparam != 0 || !session_.ConverterRunning()) return;
  if (session_.FinishConversion(static_cast<long>(lparam))) {
    SetStatusText(0, U("変換完了"));
  } else {
    SetStatusText(0, U("変換失敗"));
  }
  CurrentLine = -1;
  ReadMachineRange();
  RepaintView();
  RefreshFigureList();
  PutListCursorOnFirstRow();
  // An order rebuild keeps the items: no in-place box or grid value may stay
  // over the row that was current before it.
  SelectFigure(-1);
  session_.EndConversion();
  UpdateActionStates();
}

void TForm_Main::RestartPatternConversion(std::int32_t width_um) {
  session_.StartPatternStage(width_um);
  UpdateActionStates();
}

void TForm_Main::PatternTimerTick() {
  if (!session_.PatternRunning()) return;
  const TPatternStep step = session_.PatternTick();
  const TPatternTick& t = step.tick;
  if (t.progress >= 0 && t.stage == 1) {
    SetStatusText(0, U("パターンのエッジを検出中です... " + std::to_string(t.progress) + "%"));
    RepaintView();
  } else if (t.progress >= 0 && t.stage == 2) {
    SetStatusText(0, U("パターンを変換中です... " + std::to_string(t.progress) + "%"));
  }
  if (t.merged) {
    RepaintView();
    RefreshFigureList();
    UpdateActionStates();
    SetStatusText(0, U("パターン変換完了"));
  } else if (t.failed) {
    SetStatusText(0, U("パターン変換失敗"));
    UpdateActionStates();
  } else if (step.changed) {
    UpdateActionStates();
  }
}
