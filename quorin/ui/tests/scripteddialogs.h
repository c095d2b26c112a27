// The main window's dialogs as a test scripts them. An answer left empty
// stands in quietly: file dialogs cancel; the property dialogs, the measuring
// wizard, the tap tables and the position settings answer Cancel; the import
// options, the PCB and online-data settings answer OK as opened; the
// conversion dialog converts at once with the window's template; the
// template, origin and tool-list dialogs show nothing. The cut's prompts and
// the machine reset left empty are the program's own forms.
#pragma once

#include <QTimer>
#include <functional>
#include <string>

#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"

class TScriptedDialogs : public TMainDialogs {
 public:
  explicit TScriptedDialogs(TForm_Main& main) : main_(main) {}

  std::function<std::string()> openjob, savejob, importfile, reportfile;
  std::function<bool(TLayerImportOptions&)> selectlayer, selectlayersfc;
  std::function<bool(TOcdImportOptions&)> ocdselect;
  std::function<bool(TPcbImportOptions&)> patcutload;
  std::function<bool(TPCBATTR&)> pcbattr;
  std::function<void(const std::string&)> dxfconf;
  std::function<std::string()> dxfconfname;
  std::function<bool(const std::string&, TCUTCONDITION&)> ocdconf;
  std::function<bool(TPOLYITEM&)> slope;
  std::function<bool(bool&)> plane;
  std::function<bool(int, TTapEntry&)> tap;
  std::function<bool(TCUTCONDITION&, bool&)> slot;
  std::function<bool(int)> taptable;
  std::function<bool(const TPOLYITEM&, TEdgeResults&)> measure;
  std::function<void()> templatesettings, origindialog, originpickchanged, about;
  std::function<void(const TPOLYITEMS&, const TCUTORDER&)> usetoollist;
  std::function<bool(TPosConfValues&)> posconf;
  std::function<bool()> resetmachine;

  std::string OpenJobFile() override { return openjob ? openjob() : std::string(); }
  std::string SaveJobFile() override { return savejob ? savejob() : std::string(); }
  std::string ImportFile() override { return importfile ? importfile() : std::string(); }
  std::string ReportFile() override { return reportfile ? reportfile() : std::string(); }
  bool SelectLayer(TLayerImportOptions& o) override { return !selectlayer || selectlayer(o); }
  bool SelectLayerSFC(TLayerImportOptions& o) override { return !selectlayersfc || selectlayersfc(o); }
  bool OcdSelect(TOcdImportOptions& o) override { return !ocdselect || ocdselect(o); }
  bool PatCutLoad(TPcbImportOptions& o) override { return !patcutload || patcutload(o); }
  bool PcbAttr(TPCBATTR& block) override { return !pcbattr || pcbattr(block); }
  void ConvertSettings(const std::string& name) override {
    if (dxfconf) return dxfconf(name);
    TForm_Main* main = &main_;
    QTimer::singleShot(0, main, [main] { main->ConvertWithTemplate(true); });
  }
  std::string ConvertTemplateName() override { return dxfconfname ? dxfconfname() : main_.Settings.templatename; }
  bool OcdConf(const std::string& name, TCUTCONDITION& condition) override {
    return !ocdconf || ocdconf(name, condition);
  }
  bool SlopeProp(TPOLYITEM& item) override { return slope && slope(item); }
  bool PlaneProp(bool& ignoreinner) override { return plane && plane(ignoreinner); }
  bool TapProp(int kind, TTapEntry& entry) override { return tap && tap(kind, entry); }
  bool SlotProp(TCUTCONDITION& c, bool& keepdirection) override { return slot && slot(c, keepdirection); }
  bool TapTable(int kind) override { return taptable && taptable(kind); }
  bool Measure(const TPOLYITEM& item, TEdgeResults& r) override { return measure && measure(item, r); }
  void TemplateSettings() override {
    if (templatesettings) templatesettings();
  }
  void OriginDialog() override {
    if (origindialog) origindialog();
  }
  void OriginPickChanged() override {
    if (originpickchanged) originpickchanged();
  }
  void About() override {
    if (about) about();
  }
  void UseToolList(const TPOLYITEMS& items, const TCUTORDER& order) override {
    if (usetoollist) usetoollist(items, order);
  }
  bool PosConf(TPosConfValues& v) override { return posconf && posconf(v); }
  bool ResetMachine() override { return resetmachine ? resetmachine() : AskAndResetMachine(&main_); }

  bool AskContinue(const std::string& title, const std::string& text, const std::string& panel) override {
    return forms_.AskContinue(title, text, panel);
  }
  void ShowError(const std::string& title, const std::string& text, const std::string& panel) override {
    forms_.ShowError(title, text, panel);
  }
  bool CutExec(TCutExecValues& v) override { return forms_.CutExec(v); }
  bool ToolChange(TToolChangeValues& v) override { return forms_.ToolChange(v); }
  bool AskCutContinue() override { return forms_.AskCutContinue(); }

 protected:
  TForm_Main& main_;

 private:
  TDialogCutPrompts forms_;
};

// The scripted dialogs a window was given (the test fixture gives every window it makes).
inline TScriptedDialogs& Scripted(TForm_Main& f) { return dynamic_cast<TScriptedDialogs&>(f.Dialogs()); }

// Gives the window scripted dialogs; their answers.
inline TScriptedDialogs& Script(TForm_Main& f) {
  auto d = std::make_unique<TScriptedDialogs>(f);
  TScriptedDialogs& ref = *d;
  f.SetDialogs(std::move(d));
  return ref;
}
