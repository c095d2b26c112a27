/*
 * Runs the operator program's dialogs on behalf of the main window. Several methods follow one
 * path: copy the caller's values into a form, execute it, and copy the answers back only after an
 * OK, so a cancel leaves the caller's data as it was. Some forms are made in the constructor, some
 * at first use and then kept, others live on the stack for one call. The conversion settings and
 * the origin dialog are modeless: they return at once and answer later through callbacks into the
 * main window. Messages and the cutting dialogs are passed on to cut_.
 */
#include "quorin/ui/forms.h"

#include <QFileDialog>

#include "platform/ui/filedialog.h"
#include "quorin/machining/edgethread.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/tap.h"
#include "quorin/ui/PatConvAttr.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/SliceProp.h"
#include "quorin/ui/about.h"
#include "quorin/ui/dxfconf.h"
#include "quorin/ui/dxfofs.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/ocdconf.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/plane.h"
#include "quorin/ui/posconf.h"
#include "quorin/ui/remoedge.h"
#include "quorin/ui/reset.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"
#include "quorin/ui/slope.h"
#include "quorin/ui/tapform.h"
#include "quorin/ui/UseToolList.h"
#include "quorin/ui/yesno.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

const char* const kJobFilter = "切削ﾌｧｲﾙ(*.cut *.CUT);;すべてのﾌｧｲﾙ(*)";

// Runs a dialog the caller has set up and gives the first chosen path as UTF-8. An empty string
// means a cancel or no selection, so callers need no separate result flag.
std::string Chosen(QFileDialog& dialog) {
  plat::ui::guard_file_dialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// The answers of a DXF or SXF layer dialog after OK.
template <class Form>
void LayerAnswers(const Form& f, TLayerImportOptions& o) {
  // One template serves both layer forms because they name these fields alike. Call it only after
  // Execute returned true, or a cancelled form's values would reach the import.
  o.Angle = f.Angle;
  o.UseOutline = f.UseOutline;
  o.Reverse = f.Reverse;
  o.OrgAdjust = f.OrgAdjust;
  o.IgnoreColor = f.IgnoreColor;
  o.LayerNames = f.LayerNames;
}

}  // namespace

// The forms become children of the main window but are deleted by this class's destructor. The
// handlers given to the conversion form capture this, so that form must not outlive the object.
TFormDialogs::TFormDialogs(TForm_Main& main) : main_(main) {
  // In the program's order; the forms not listed here are made where they
  // are used.
  dxfconf_ = new TForm_DxfConf(&main);
  dxfoffset_ = new TForm_DxfOffset(&main);
  ocdconf_ = new TForm_OcdConf(&main);
  slope_ = new TForm_Slope(&main);
  plane_ = new TForm_Plane(&main);
  about_ = new TForm_About(&main);
  tap_ = new TForm_Tap(&main);
  sliceprop_ = new TForm_SliceProp(&main);
  patconvattr_ = new TForm_PatConvAttr(&main);

  // The property dialogs the conversion dialog's "..." opens, over it: in
  // conversion mode it stays on top of the main window they belong to.
  TDxfConfPropertyDialogs& d = dxfconf_->PropertyDialogs;
  // The TFormOwnedBy local has to span the whole modal call: the tap form goes back to the main
  // window only when the lambda returns. Here the third argument is true and tapauto reaches the
  // caller, unlike in TapProp.
  d.tap = [this](int kind, TTapEntry& entry, bool& tapauto) {
    const TFormOwnedBy owned(tap_, dxfconf_);
    return tap_ && tap_->ExecuteEntry(kind, entry, true, tapauto);
  };
  d.plane = [this](bool& ignoreinner) {
    const TFormOwnedBy owned(plane_, dxfconf_);
    return PlaneProp(ignoreinner);
  };
  d.slope = [this](TCUTCONDITION& condition) {
    const TFormOwnedBy owned(slope_, dxfconf_);
    return slope_ && slope_->Execute(condition);
  };
}

// The conversion form goes first, and with it the handlers that use the other forms through this
// object. Forms that were never needed are still null here, and deleting null does nothing.
TFormDialogs::~TFormDialogs() {
  for (QWidget* form : std::initializer_list<QWidget*>{dxfconf_, dxfoffset_, ocdconf_, slope_, plane_, about_,
                                                        tap_, sliceprop_, patconvattr_, selectlayer_,
                                                        selectlayersfc_, ocdselect_, patcutload_})
    delete form;
}

TForm_About* TFormDialogs::AboutForm() const { return about_.data(); }
TForm_DxfConf* TFormDialogs::DxfConfForm() const { return dxfconf_.data(); }
TForm_DxfOffset* TFormDialogs::DxfOffsetForm() const { return dxfoffset_.data(); }
TForm_OcdConf* TFormDialogs::OcdConfForm() const { return ocdconf_.data(); }
TForm_PatConvAttr* TFormDialogs::PatConvAttrForm() const { return patconvattr_.data(); }
TForm_Plane* TFormDialogs::PlaneForm() const { return plane_.data(); }
TForm_SliceProp* TFormDialogs::SlicePropForm() const { return sliceprop_.data(); }
TForm_Slope* TFormDialogs::SlopeForm() const { return slope_.data(); }
TForm_Tap* TFormDialogs::TapForm() const { return tap_.data(); }

// Made at the first call and reused afterwards, so whatever the form keeps between runs is still
// there next time. The three getters below work the same way.
TForm_SelectLayer& TFormDialogs::SelectLayerForm() {
  if (!selectlayer_) selectlayer_ = new TForm_SelectLayer(&main_);
  return *selectlayer_;
}
TForm_SelectLayerSFC& TFormDialogs::SelectLayerSFCForm() {
  if (!selectlayersfc_) selectlayersfc_ = new TForm_SelectLayerSFC(&main_);
  return *selectlayersfc_;
}
TForm_OcdSelect& TFormDialogs::OcdSelectForm() {
  if (!ocdselect_) ocdselect_ = new TForm_OcdSelect(&main_);
  return *ocdselect_;
}
TForm_PatCutLoad& TFormDialogs::PatCutLoadForm() {
  if (!patcutload_) patcutload_ = new TForm_PatCutLoad(&main_);
  return *patcutload_;
}

std::string TFormDialogs::OpenJobFile() {
  QFileDialog dialog(&main_, QString(), QString(), U(kJobFilter));
  dialog.setObjectName(QStringLiteral("OpenDialog2"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("cut"));
  return Chosen(dialog);
}

// The default suffix completes a name typed without one: "plate" comes back as "plate.cut".
std::string TFormDialogs::SaveJobFile() {
  QFileDialog dialog(&main_, QString(), QString(), U(kJobFilter));
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("cut"));
  return Chosen(dialog);
}

std::string TFormDialogs::ImportFile() {
  QFileDialog dialog(&main_);
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QStringLiteral("dxf"));
  // The names stay as they always read; the patterns take both cases, as
  // the file system here tells them apart.
  dialog.setNameFilters(
      {U("ｲﾝﾎﾟｰﾄ可能なﾌｧｲﾙ (*.DXF *.SFC *.PCB *.OCD *.dxf *.sfc *.pcb *.ocd)"),
       U("DXFﾌｧｲﾙ(*.dxf) (*.DXF *.dxf)"), U("SFCファイル(*.sfc) (*.SFC *.sfc)"),
       U("PCBEﾌｧｲﾙ(*.pcb) (*.PCB *.pcb)"), U("ｵﾝﾗｲﾝ加工ﾃﾞｰﾀ(*.ocd) (*.OCD *.ocd)"),
       U("すべてのﾌｧｲﾙ(*.*) (*)")});
  return Chosen(dialog);
}

std::string TFormDialogs::ReportFile() {
  QFileDialog SaveDialog2(&main_);
  SaveDialog2.setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog2.setNameFilters({U("テキストファイル(*.txt *.TXT)"), U("すべてのファイル(*)")});
  SaveDialog2.setDefaultSuffix(QStringLiteral("txt"));
  return Chosen(SaveDialog2);
}

// Only the file name and the angle go in; the other answers start from what the kept form holds.
bool TFormDialogs::SelectLayer(TLayerImportOptions& o) {
  TForm_SelectLayer& f = SelectLayerForm();
  f.FileName = o.FileName;
  f.Angle = o.Angle;
  if (!f.Execute()) return false;
  LayerAnswers(f, o);
  return true;
}

bool TFormDialogs::SelectLayerSFC(TLayerImportOptions& o) {
  TForm_SelectLayerSFC& f = SelectLayerSFCForm();
  f.FileName = o.FileName;
  if (!f.Execute()) return false;
  LayerAnswers(f, o);
  return true;
}

// Angle and AutoOrigin travel both ways, while Reverse is only an answer and its incoming value in
// o is not shown.
bool TFormDialogs::OcdSelect(TOcdImportOptions& o) {
  TForm_OcdSelect& f = OcdSelectForm();
  f.Angle = o.Angle;
  f.AutoOrigin = o.AutoOrigin;
  if (!f.Execute()) return false;
  o.Angle = f.Angle;
  o.AutoOrigin = f.AutoOrigin;
  o.Reverse = f.Reverse;
  return true;
}

// The layer choices and HReverse make the round trip; the file name only goes in.
bool TFormDialogs::PatCutLoad(TPcbImportOptions& o) {
  TForm_PatCutLoad& f = PatCutLoadForm();
  f.FileName = o.FileName;
  f.LayerPattern = o.LayerPattern;
  f.LayerHole = o.LayerHole;
  f.LayerOuter = o.LayerOuter;
  f.LayerOther = o.LayerOther;
  f.HReverse = o.HReverse;
  if (!f.Execute()) return false;
  o.LayerPattern = f.LayerPattern;
  o.LayerHole = f.LayerHole;
  o.LayerOuter = f.LayerOuter;
  o.LayerOther = f.LayerOther;
  o.HReverse = f.HReverse;
  return true;
}

// StoredAttr gives access to the form's own block, so the assignment before Execute sets what is
// edited and the one after it fetches the result. Without the form the call counts as cancelled.
bool TFormDialogs::PcbAttr(TPCBATTR& block) {
  if (!patconvattr_) return false;
  patconvattr_->StoredAttr() = block;
  if (!patconvattr_->Execute()) return false;
  block = patconvattr_->StoredAttr();
  return true;
}

// Returns while the dialog is still open; the answer arrives later in ConvertWithTemplate. Without
// the form that method is called at once with false, so the main window gets an answer on either
// path.
void TFormDialogs::ConvertSettings(const std::string& name) {
  if (!dxfconf_) {
    main_.ConvertWithTemplate(false);
    return;
  }
  dxfconf_->SetTemplateName(name);
  TForm_Main* main = &main_;
  // The handler captures the main window's pointer instead of this, as it runs long after this
  // method has returned.
  dxfconf_->ShowModeless([main](bool convert) { main->ConvertWithTemplate(convert); });
}

// The form's name wins over the stored setting, as it may have been changed there since.
std::string TFormDialogs::ConvertTemplateName() {
  return dxfconf_ ? dxfconf_->TemplateName() : main_.Settings.templatename;
}

// A missing form short-circuits to false, the same answer as a cancel, and condition stays
// untouched. The slope, plane and tap methods below follow this rule too.
bool TFormDialogs::OcdConf(const std::string& name, TCUTCONDITION& condition) {
  return ocdconf_ && ocdconf_->Execute(condition, name);
}

bool TFormDialogs::SlopeProp(TPOLYITEM& item) { return slope_ && slope_->Execute(item); }

bool TFormDialogs::PlaneProp(bool& ignoreinner) { return plane_ && plane_->Execute(ignoreinner); }

// The local tapauto only satisfies the signature; its value is dropped on return.
bool TFormDialogs::TapProp(int kind, TTapEntry& entry) {
  bool tapauto = false;
  return tap_ && tap_->ExecuteEntry(kind, entry, false, tapauto);
}

// The form has its own value struct with other names: slotextra travels as ToolHeight and
// keepdirection as Clockwise. A field added to one block of assignments needs its partner in the
// other, or an edit is lost on OK.
bool TFormDialogs::SlotProp(TCUTCONDITION& slot, bool& keepdirection) {
  if (!sliceprop_) return false;
  TSlicePropValues v;
  v.CutWidth = slot.slotwidth;
  v.CutStep = slot.slotstep;
  v.ToolWidth = slot.toolwidth;
  v.ToolHeight = slot.slotextra;
  v.Depth = slot.depth;
  v.Clockwise = keepdirection;
  if (!sliceprop_->Execute(v)) return false;
  slot.slotwidth = v.CutWidth;
  slot.slotstep = v.CutStep;
  slot.toolwidth = v.ToolWidth;
  slot.slotextra = v.ToolHeight;
  slot.depth = v.Depth;
  keepdirection = v.Clockwise;
  return true;
}

bool TFormDialogs::TapTable(int kind) { return tap_ && tap_->ExecuteTable(kind); }

// The form receives the addresses of the caller's list and order, not copies, so both must stay
// alive until Execute returns.
void TFormDialogs::UseToolList(const TPOLYITEMS& items, const TCUTORDER& order) {
  TForm_UseToolList form(&main_);
  form.CutOrder = &order;
  form.Items = &items;
  form.Execute();
}

bool TFormDialogs::PosConf(TPosConfValues& v) {
  TForm_PosConf form(&main_);
  return form.Execute(v);
}

bool TFormDialogs::ResetMachine() { return AskAndResetMachine(&main_); }

// True means the operator confirmed and the reset form was run; it says nothing about how the
// reset went. Any result other than kResultOk ends here before the reset form is even made.
bool AskAndResetMachine(QWidget* owner) {
  TForm_YesNo ask(owner);
  if (ask.Ask(U("確認"), U("加工機を位置をリセットしてもよろしいですか？"), kAskContinue | kAskCancel, "RESET?", 2) !=
      kResultOk)
    return false;
  TForm_Reset reset(owner);
  reset.Execute();
  return true;
}

// The port number, touch and edge values come from the main window's settings at each call, so a
// changed setting counts from the next measurement. r is written only when the form succeeds.
bool TFormDialogs::Measure(const TPOLYITEM& item, TEdgeResults& r) {
  TForm_RemoEdge form(&main_);
  form.Item = &item;
  form.ComNumber = main_.Settings.comnumber;
  form.TouchXY = main_.Settings.touchxy;
  form.EdgeZDiff = main_.Settings.autoedgezdiff;
  form.EdgeXYDepth = main_.Settings.autoedgexydepth;
  if (!form.Execute()) return false;
  r = form.Results;
  return true;
}

// The template name is handed to the form, edited modally and then written back to the settings.
void TFormDialogs::TemplateSettings() {
  if (!dxfconf_) return;
  dxfconf_->SetTemplateName(main_.Settings.templatename);
  dxfconf_->ExecuteModal();
  main_.Settings.templatename = dxfconf_->TemplateName();
}

// Opens modeless, so the operator can go on working in the main window. The OriginPick values are
// a preview, started from the stored offset; only OnOk passes an offset to SetDrawingOffset.
void TFormDialogs::OriginDialog() {
  TForm_DxfOffset* form = dxfoffset_.data();
  // With no form there will be no OnClose, so the view update is finished here instead.
  if (!form) {
    main_.FinishViewUpdate();
    return;
  }
  TForm_Main* main = &main_;
  main->OriginPickOffsetX = main->Settings.offsetx;
  main->OriginPickOffsetY = main->Settings.offsety;
  form->SetOffset(main->OriginPickOffsetX, main->OriginPickOffsetY);
  // Each change in the form is copied to the preview values before the repaint, which would
  // otherwise draw the previous origin.
  form->OnChange = [main, form] {
    main->OriginPickOffsetX = form->OffsetX();
    main->OriginPickOffsetY = form->OffsetY();
    main->RepaintView();
  };
  form->OnOk = [main](double x, double y) { main->SetDrawingOffset(x, y); };
  form->OnClose = [main] { main->FinishViewUpdate(); };
  form->show();
  form->raise();
}

// The opposite direction to OnChange: the main window's preview values are put into the form, if
// it exists.
void TFormDialogs::OriginPickChanged() {
  if (dxfoffset_) dxfoffset_->SetOffset(main_.OriginPickOffsetX, main_.OriginPickOffsetY);
}

// Falls back to a temporary form when the kept one is gone, so the box still appears.
void TFormDialogs::About() {
  if (about_) {
    about_->Execute();
  } else {
    TForm_About about(&main_);
    about.Execute();
  }
}

// This and the methods below only forward to cut_, which gives the answers.
bool TFormDialogs::AskContinue(const std::string& title, const std::string& text, const std::string& panel) {
  return cut_.AskContinue(title, text, panel);
}

void TFormDialogs::ShowError(const std::string& title, const std::string& text, const std::string& panel) {
  cut_.ShowError(title, text, panel);
}

bool TFormDialogs::CutExec(TCutExecValues& v) { return cut_.CutExec(v); }

bool TFormDialogs::ToolChange(TToolChangeValues& v) { return cut_.ToolChange(v); }

bool TFormDialogs::AskCutContinue() { return cut_.AskCutContinue(); }
