// maincutstart - the main window as the cut's start sequence (RunCutStart)
// sees it: the checks read its job and settings, the questions go to its
// prompts, and the cut dialog's answers go back into its settings.
#pragma once

#include <QString>
#include <string>

#include "quorin/app/cutcontrol.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/machining/ToolSetting.h"
#include "quorin/ui/cutprompts.h"
#include "quorin/ui/mainform.h"

// The window as the start sequence sees it.
class TMainCutStart final : public TCutStartHost {
 public:
  explicit TMainCutStart(TForm_Main& f) : f_(f) {}
  bool CutRunning() override { return f_.GCode != nullptr; }
  bool AnyActiveEntry() override { return ::AnyActiveEntry(f_.Job(), f_.CutOrder()); }
  int FindItemOutsideRange() override {
    return ::FindItemOutsideRange(f_.Job(), f_.CutOrder(), f_.MachineRange, f_.Settings.offsetx,
                                  f_.Settings.offsety, f_.Session().MirrorX);
  }
  // The same findings the figure list shows, not only incomplete paths.
  int FindInvalidItem() override { return f_.FindInvalidItem(); }
  void SelectFigure(int position) override { f_.SelectFigure(position); }
  bool AskContinue(const std::string& title, const std::string& text,
                   const std::string& panel) override {
    return f_.Prompts().AskContinue(title, text, panel);
  }
  void ShowError(const std::string& title, const std::string& text,
                 const std::string& panel) override {
    f_.Prompts().ShowError(title, text, panel);
  }
  bool EstimateCutTime(double& total, double& depth) override {
    return f_.EstimateCutTime(total, depth);
  }
  void SetStatus(const std::string& text) override { f_.SetStatusText(0, QString::fromStdString(text)); }
  bool RunCutExec(double total, double depth) override {
    TMainSettings& s = f_.Settings;
    TCutExecValues v;
    v.EstimatedTime = total;
    v.GreatestDepth = depth;
    if (auto tool = FindFirstToolInfo(f_.CutOrder(), f_.Job())) v.Tool = *tool;
    v.RefZ = s.zeroz;
    v.MoveZ = s.movez;
    v.LimitZ = s.tablez;
    v.LimitCheck = f_.Session().LimitZ;
    v.NoHome = s.disablehome;
    v.Mirror = f_.Session().MirrorX;
    v.MachineMaxZ = f_.MachineRange[5];
    v.ZSearchOffset = s.touchz;
    f_.EstimatedDepth = depth;
    const bool start = f_.Prompts().CutExec(v);
    s.movez = v.MoveZ;
    s.zeroz = v.RefZ;
    s.tablez = v.LimitZ;
    f_.Session().LimitZ = v.LimitCheck;
    s.disablehome = v.NoHome;
    f_.Session().MirrorX = v.Mirror;
    f_.SelectFigure(f_.Session().State.CurrentRow);
    f_.RefreshFigureList();
    return start;
  }
  void StartCancelled() override {
    f_.SetStatusText(0, QString());
    f_.ClearRemoteDisplay();
  }
  void BeginCut(double total) override {
    f_.ClearRemoteDisplay();
    f_.RunningText = "切削中";
    f_.EstimatedTime = total;
    f_.ShowCutTimes();
    f_.SetStatusText(0, QString::fromUtf8("切削中..."));
  }

 private:
  TForm_Main& f_;
};
