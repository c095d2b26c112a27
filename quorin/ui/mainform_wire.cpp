// mainform_wire - the main window's dialog hooks filled with the program's
// forms. Tests set their own hooks before (or instead of) WireDialogs, and
// those stay.
#include "quorin/model/cutcond.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/PatConvAttr.h"
#include "quorin/ui/SliceProp.h"
#include "quorin/ui/dxfconf.h"
#include "quorin/ui/dxfofs.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/ocdconf.h"
#include "quorin/ui/plane.h"
#include "quorin/ui/slope.h"
#include "quorin/ui/tapform.h"

namespace {

// The property dialogs the conversion dialog's "..." opens.
void WirePropertyDialogs(TDxfConfPropertyDialogs& d) {
  // Only empty slots are filled. Every lambda looks its form up when called, and a form that is
  // absent gives false, the same answer as a cancelled dialog.
  if (!d.tap)
    d.tap = [](int kind, TTapEntry& entry, bool& tapauto) {
      TForm_Tap* form = Form_Tap();
      // The true here and the false in the figure dialogs' tap hook are the only difference in how
      // the two call ExecuteEntry; here the caller's tapauto goes in by reference.
      return form && form->ExecuteEntry(kind, entry, true, tapauto);
    };
  if (!d.plane)
    d.plane = [](bool& ignoreinner) {
      TForm_Plane* form = Form_Plane();
      return form && form->Execute(ignoreinner);
    };
  if (!d.slope)
    d.slope = [](TCUTCONDITION& condition) {
      TForm_Slope* form = Form_Slope();
      return form && form->Execute(condition);
    };
}

}  // namespace

// Each hook is tested on its own, so a second call leaves the filled ones alone and fills only
// what is still empty.
void TForm_Main::WireDialogs() {
  TConvDialogs& c = ConvDialogs;
  if (!c.pcbattr)
    c.pcbattr = [](TPCBATTR& block) {
      TForm_PatConvAttr* form = Form_PatConvAttr();
      if (!form) return false;
      // The form works on its own stored block. The caller's block is overwritten only after
      // Execute succeeds, so a cancel leaves it as it was.
      form->StoredAttr() = block;
      if (!form->Execute()) return false;
      block = form->StoredAttr();
      return true;
    };
  if (!c.dxfconf)
    c.dxfconf = [this](const std::string& name) {
      TForm_DxfConf* form = Form_DxfConf();
      if (!form) {
        // The conversion goes on in ConvertWithTemplate, so it is called with false even when
        // there is no dialog to ask.
        ConvertWithTemplate(false);
        return;
      }
      form->SetTemplateName(name);
      // ShowModeless takes the rest of the conversion as a callback: the answer reaches
      // ConvertWithTemplate through it, not through a return value.
      form->ShowModeless([this](bool convert) { ConvertWithTemplate(convert); });
    };
  if (!c.dxfconfname)
    c.dxfconfname = [this] {
      TForm_DxfConf* form = Form_DxfConf();
      return form ? form->TemplateName() : Settings.templatename;
    };
  if (!c.ocdconf)
    c.ocdconf = [](const std::string& name, TCUTCONDITION& condition) {
      TForm_OcdConf* form = Form_OcdConf();
      return form && form->Execute(condition, name);
    };

  if (!DxfConfHook)
    DxfConfHook = [this] {
      TForm_DxfConf* form = Form_DxfConf();
      if (!form) return;
      form->SetTemplateName(Settings.templatename);
      form->ExecuteModal();
      // The result of ExecuteModal is not used; the name is read back however the dialog ended.
      Settings.templatename = form->TemplateName();
    };
  if (!DxfOffsetHook)
    DxfOffsetHook = [this] {
      TForm_DxfOffset* form = Form_DxfOffset();
      if (!form) {
        // The closing step that OnClose would run is needed here too, as no form will ever close.
        FinishViewUpdate();
        return;
      }
      // The pick offsets are a working copy that the view draws from during an origin pick. They
      // start at the stored offset, and OnChange moves only them; SetDrawingOffset is reached
      // through OnOk alone.
      OriginPickOffsetX = Settings.offsetx;
      OriginPickOffsetY = Settings.offsety;
      form->SetOffset(OriginPickOffsetX, OriginPickOffsetY);
      form->OnChange = [this, form] {
        OriginPickOffsetX = form->OffsetX();
        OriginPickOffsetY = form->OffsetY();
        RepaintView();
      };
      form->OnOk = [this](double x, double y) { SetDrawingOffset(x, y); };
      form->OnClose = [this] { FinishViewUpdate(); };
      form->show();
      form->raise();
    };
  if (!OriginPickChanged)
    OriginPickChanged = [this] {
      // The opposite direction to OnChange: ViewOriginPicked has already stored the picked point
      // in the two offsets, and the form's values follow it.
      if (TForm_DxfOffset* form = Form_DxfOffset()) form->SetOffset(OriginPickOffsetX, OriginPickOffsetY);
    };

  // These hooks are kept in the form itself, so they can be wired only if it exists at this
  // moment, unlike the others, which look for it later.
  if (TForm_DxfConf* form = Form_DxfConf()) WirePropertyDialogs(form->PropertyDialogs);

  TFigurePropDialogs& f = FigurePropDialogs;
  if (!f.slope)
    f.slope = [](TPOLYITEM& item) {
      TForm_Slope* form = Form_Slope();
      return form && form->Execute(item);
    };
  if (!f.plane)
    f.plane = [](bool& ignoreinner) {
      TForm_Plane* form = Form_Plane();
      return form && form->Execute(ignoreinner);
    };
  if (!f.tap)
    f.tap = [](int kind, TTapEntry& entry) {
      TForm_Tap* form = Form_Tap();
      // ExecuteEntry needs a variable here, but this hook has no tapauto to hand back, so the
      // value is dropped.
      bool tapauto = false;
      return form && form->ExecuteEntry(kind, entry, false, tapauto);
    };
  if (!f.slot)
    f.slot = [](TCUTCONDITION& slot, bool& keepdirection) {
      TForm_SliceProp* form = Form_SliceProp();
      if (!form) return false;
      // Two names differ across the copy: ToolHeight carries slotextra and Clockwise carries
      // keepdirection. The copy back must mirror this pairing, and it runs only after Execute
      // succeeds, leaving slot's other fields alone.
      TSlicePropValues v;
      v.CutWidth = slot.slotwidth;
      v.CutStep = slot.slotstep;
      v.ToolWidth = slot.toolwidth;
      v.ToolHeight = slot.slotextra;
      v.Depth = slot.depth;
      v.Clockwise = keepdirection;
      if (!form->Execute(v)) return false;
      slot.slotwidth = v.CutWidth;
      slot.slotstep = v.CutStep;
      slot.toolwidth = v.ToolWidth;
      slot.slotextra = v.ToolHeight;
      slot.depth = v.Depth;
      keepdirection = v.Clockwise;
      return true;
    };
  if (!f.taptable)
    f.taptable = [](int kind) {
      TForm_Tap* form = Form_Tap();
      return form && form->ExecuteTable(kind);
    };
}
