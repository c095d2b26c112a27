// forms - the dialogs the main window opens, behind one interface: the
// program's forms (TFormDialogs), or a test's scripted answers. The operator's
// side of a cut (TCutPrompts) is part of it.
#pragma once

#include <QPointer>
#include <string>

#include "quorin/app/importrules.h"
#include "quorin/ui/cutprompts.h"

class TForm_About;
class TForm_DxfConf;
class TForm_DxfOffset;
class TForm_Main;
class TForm_OcdConf;
class TForm_OcdSelect;
class TForm_PatCutLoad;
class TForm_PatConvAttr;
class TForm_Plane;
class TForm_SelectLayer;
class TForm_SelectLayerSFC;
class TForm_SliceProp;
class TForm_Slope;
class TForm_Tap;
class TCUTORDER;
class TPOLYITEM;
class TPOLYITEMS;
struct TCUTCONDITION;
struct TEdgeResults;
struct TPCBATTR;
struct TPosConfValues;
struct TTapEntry;

class TMainDialogs : public TCutPrompts {
 public:
  // The file dialogs of Open and Save As (OpenDialog2, SaveDialog1), of the
  // drawing import (OpenDialog1) and of the report (SaveDialog2): a path, or
  // empty when cancelled.
  virtual std::string OpenJobFile() = 0;
  virtual std::string SaveJobFile() = 0;
  virtual std::string ImportFile() = 0;
  virtual std::string ReportFile() = 0;

  // The options of a drawing import, opened on what the window gives and
  // answered in full; true on OK. The dialogs keep the rest from their last
  // OK: the DXF dialog takes the file and the angle, the SXF dialog the
  // file, the online-data dialog the angle and the automatic origin, the
  // PCB dialog everything.
  virtual bool SelectLayer(TLayerImportOptions& o) = 0;
  virtual bool SelectLayerSFC(TLayerImportOptions& o) = 0;
  virtual bool OcdSelect(TOcdImportOptions& o) = 0;
  virtual bool PatCutLoad(TPcbImportOptions& o) = 0;

  // The board cutting parameters on the block; true on OK.
  virtual bool PcbAttr(TPCBATTR& block) = 0;
  // The conversion dialog, modeless in conversion mode with the template
  // name; it ends by calling the window's ConvertWithTemplate.
  virtual void ConvertSettings(const std::string& name) = 0;
  // The template name the conversion dialog holds.
  virtual std::string ConvertTemplateName() = 0;
  // The online-data settings in conversion mode; true on OK.
  virtual bool OcdConf(const std::string& name, TCUTCONDITION& condition) = 0;

  // The property dialogs of the special cut types, true on OK: the slope
  // dialog changes the item itself, the others fill what they are given.
  // kind 0 tap, 1 male thread.
  virtual bool SlopeProp(TPOLYITEM& item) = 0;
  virtual bool PlaneProp(bool& ignoreinner) = 0;
  virtual bool TapProp(int kind, TTapEntry& entry) = 0;
  virtual bool SlotProp(TCUTCONDITION& slot, bool& keepdirection) = 0;
  // The tap-table editor (kind as above); true on OK.
  virtual bool TapTable(int kind) = 0;

  // The measuring wizard on an item; true with the results when a
  // measurement finished.
  virtual bool Measure(const TPOLYITEM& item, TEdgeResults& r) = 0;
  // The template settings, modal, on the window's template name.
  virtual void TemplateSettings() = 0;
  // The origin dialog, modeless while the window picks the origin; it ends
  // through the window's SetDrawingOffset and FinishViewUpdate.
  virtual void OriginDialog() = 0;
  // The pick in the view moved the origin (the window's OriginPickOffsetX/Y).
  virtual void OriginPickChanged() = 0;
  virtual void About() = 0;

  // The tools the job uses, in the order it needs them.
  virtual void UseToolList(const TPOLYITEMS& items, const TCUTORDER& order) = 0;
  // The machine's positions and heights (切削設定) on the values; true on OK.
  virtual bool PosConf(TPosConfValues& v) = 0;
  // Asks whether to reset the machine and, when so, runs the reset window to
  // its end; false when the operator declined.
  virtual bool ResetMachine() = 0;
};

// The program's own confirmation and reset windows over `owner`.
bool AskAndResetMachine(QWidget* owner);

// The program's forms, created with the main window in the program's order
// and owned by it.
class TFormDialogs : public TMainDialogs {
 public:
  explicit TFormDialogs(TForm_Main& main);
  ~TFormDialogs() override;

  std::string OpenJobFile() override;
  std::string SaveJobFile() override;
  std::string ImportFile() override;
  std::string ReportFile() override;
  bool SelectLayer(TLayerImportOptions& o) override;
  bool SelectLayerSFC(TLayerImportOptions& o) override;
  bool OcdSelect(TOcdImportOptions& o) override;
  bool PatCutLoad(TPcbImportOptions& o) override;
  bool PcbAttr(TPCBATTR& block) override;
  void ConvertSettings(const std::string& name) override;
  std::string ConvertTemplateName() override;
  bool OcdConf(const std::string& name, TCUTCONDITION& condition) override;
  bool SlopeProp(TPOLYITEM& item) override;
  bool PlaneProp(bool& ignoreinner) override;
  bool TapProp(int kind, TTapEntry& entry) override;
  bool SlotProp(TCUTCONDITION& slot, bool& keepdirection) override;
  bool TapTable(int kind) override;
  bool Measure(const TPOLYITEM& item, TEdgeResults& r) override;
  void TemplateSettings() override;
  void OriginDialog() override;
  void OriginPickChanged() override;
  void About() override;
  void UseToolList(const TPOLYITEMS& items, const TCUTORDER& order) override;
  bool PosConf(TPosConfValues& v) override;
  bool ResetMachine() override;

  bool AskContinue(const std::string& title, const std::string& text,
                   const std::string& panel) override;
  void ShowError(const std::string& title, const std::string& text,
                 const std::string& panel) override;
  bool CutExec(TCutExecValues& v) override;
  bool ToolChange(TToolChangeValues& v) override;
  bool AskCutContinue() override;

  // The forms kept for the program's life.
  TForm_About* AboutForm() const;
  TForm_DxfConf* DxfConfForm() const;
  TForm_DxfOffset* DxfOffsetForm() const;
  TForm_OcdConf* OcdConfForm() const;
  TForm_PatConvAttr* PatConvAttrForm() const;
  TForm_Plane* PlaneForm() const;
  TForm_SliceProp* SlicePropForm() const;
  TForm_Slope* SlopeForm() const;
  TForm_Tap* TapForm() const;
  // The import dialogs, made on first use.
  TForm_SelectLayer& SelectLayerForm();
  TForm_SelectLayerSFC& SelectLayerSFCForm();
  TForm_OcdSelect& OcdSelectForm();
  TForm_PatCutLoad& PatCutLoadForm();

 private:
  TForm_Main& main_;
  TDialogCutPrompts cut_;
  QPointer<TForm_About> about_;
  QPointer<TForm_DxfConf> dxfconf_;
  QPointer<TForm_DxfOffset> dxfoffset_;
  QPointer<TForm_OcdConf> ocdconf_;
  QPointer<TForm_PatConvAttr> patconvattr_;
  QPointer<TForm_Plane> plane_;
  QPointer<TForm_SliceProp> sliceprop_;
  QPointer<TForm_Slope> slope_;
  QPointer<TForm_Tap> tap_;
  QPointer<TForm_SelectLayer> selectlayer_;
  QPointer<TForm_SelectLayerSFC> selectlayersfc_;
  QPointer<TForm_OcdSelect> ocdselect_;
  QPointer<TForm_PatCutLoad> patcutload_;
};
