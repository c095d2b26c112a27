// mainform_import - drawing import: the import command and the readers' messages.
//
// The reader owns the drawing list from its start to its finishing message;
// until then the view does not paint it (DrawingHidden) and no command
// touches it (Busy). The finish handler reads the reader's results, fits the
// view and frees it.
#include <QComboBox>
#include <filesystem>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/importrules.h"
#include "quorin/app/patternstage.h"
#include "quorin/app/viewgeom.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool TForm_Main::ReaderRunning() const { return DxfRead || SfcRead || OcdRead || PcbRead; }

TForm_SelectLayer& TForm_Main::SelectLayerForm() {
  if (!selectlayer_) selectlayer_ = new TForm_SelectLayer(this);
  return *selectlayer_;
}
TForm_SelectLayerSFC& TForm_Main::SelectLayerSFCForm() {
  if (!selectlayersfc_) selectlayersfc_ = new TForm_SelectLayerSFC(this);
  return *selectlayersfc_;
}
TForm_OcdSelect& TForm_Main::OcdSelectForm() {
  if (!ocdselect_) ocdselect_ = new TForm_OcdSelect(this);
  return *ocdselect_;
}
TForm_PatCutLoad& TForm_Main::PatCutLoadForm() {
  if (!patcutload_) patcutload_ = new TForm_PatCutLoad(this);
  return *patcutload_;
}

TPatternEngine& TForm_Main::Pattern() {
  if (!pattern_) pattern_ = std::make_unique<TPatternEngine>();
  return *pattern_;
}

TPatternStage& TForm_Main::PatternCtl() { return *Pattern().stage; }

void TForm_Main::ResetPatternData() {
  HasPatternSource = false;
  PatternStage = 0;
  PatternItemIndex = -1;
  if (pattern_) pattern_->stage->Reset();
}

void TForm_Main::ImportDestroy() {
  DxfRead.reset();
  SfcRead.reset();
  OcdRead.reset();
  PcbRead.reset();  // writes the library's source list: before the pattern goes
  pattern_.reset();
}

void TForm_Main::Action_OpenExecute() {
  const std::string file = Dialogs().ImportFile();
  if (file.empty()) return;
  SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:"));
  SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:"));
  const TImportKind kind = ImportKindOf(file);
  if (kind == TImportKind::None) {
    ReadMachineRange();
    return;
  }
  DocumentName.clear();

  bool ok = false;
  switch (kind) {
    case TImportKind::Dxf: {
      TForm_SelectLayer& f = SelectLayerForm();
      f.FileName = file;
      f.Angle = 0;
      ok = f.Execute();
      break;
    }
    case TImportKind::Sfc: {
      TForm_SelectLayerSFC& f = SelectLayerSFCForm();
      f.FileName = file;
      ok = f.Execute();
      break;
    }
    case TImportKind::Ocd: {
      TForm_OcdSelect& f = OcdSelectForm();
      f.Angle = 0;
      f.AutoOrigin = true;
      ok = f.Execute();
      break;
    }
    case TImportKind::Pcb: {
      TForm_PatCutLoad& f = PatCutLoadForm();
      f.FileName = file;
      f.LayerPattern = PcbImportDefaults.patternlayer;
      f.LayerHole = PcbImportDefaults.holelayer;
      f.LayerOuter = PcbImportDefaults.outlinelayer;
      f.LayerOther = PcbImportDefaults.otherlayer;
      f.HReverse = PcbImportDefaults.mirror;
      ok = f.Execute();
      break;
    }
    case TImportKind::None: break;
  }
  if (!ok) {
    UpdateActionStates();  // the caption loses the document name
    return;
  }

  ResetPatternData();
  ClearJob();
  JobConverted = false;
  DocumentChanged = false;
  RefreshFigureList();
  UpdateActionStates();
  SetStatusText(0, U(std::string(ImportKindText(kind)) + "を読み込み中..."));
  readerphase_.clear();
  readerpercent_ = 0;

  switch (kind) {
    case TImportKind::Dxf: {
      const TForm_SelectLayer& f = SelectLayerForm();
      DxfRead = std::make_unique<TDXFREAD>();
      DxfRead->filename = file;
      DxfRead->fontfile = FontFileName;
      DxfRead->angle = f.Angle;
      DxfRead->useoutline = f.UseOutline;
      DxfRead->reverse = f.Reverse;
      DxfRead->ignorecolor = f.IgnoreColor;
      DxfRead->layers = f.LayerNames;
      DxfRead->items = &Drawing();
      DxfRead->window = Handle();
      DxfRead->message = WM_NOTIFY_READER;
      break;
    }
    case TImportKind::Sfc: {
      const TForm_SelectLayerSFC& f = SelectLayerSFCForm();
      SfcRead = std::make_unique<TSFCREAD>();
      SfcRead->filename = file;
      SfcRead->fontfile = FontFileName;
      SfcRead->angle = f.Angle;
      SfcRead->useoutline = f.UseOutline;
      SfcRead->reverse = f.Reverse;
      SfcRead->ignorecolor = f.IgnoreColor;
      SfcRead->layers = f.LayerNames;
      SfcRead->items = &Drawing();
      SfcRead->window = Handle();
      SfcRead->message = WM_NOTIFY_READER;
      break;
    }
    case TImportKind::Ocd: {
      const TForm_OcdSelect& f = OcdSelectForm();
      OcdRead = std::make_unique<TOCDREAD>();
      OcdRead->filename = file;
      OcdRead->reverse = f.Reverse;
      OcdRead->angle = f.Angle;
      OcdRead->items = &Drawing();
      OcdRead->window = Handle();
      OcdRead->message = WM_NOTIFY_READER;
      break;
    }
    case TImportKind::Pcb: {
      const TForm_PatCutLoad& f = PatCutLoadForm();
      PcbRead = std::make_unique<TPCBREAD2>();
      PcbRead->filename = file;
      PcbRead->source = &Pattern().source;
      PcbRead->patternlayer = f.LayerPattern;
      PcbRead->holelayer = f.LayerHole;
      PcbRead->outlinelayer = f.LayerOuter;
      PcbRead->otherlayer = f.LayerOther;
      PcbRead->mirror = f.HReverse;
      PcbRead->items = &Drawing();
      PcbRead->window = Handle();
      PcbRead->message = WM_NOTIFY_READER;
      break;
    }
    case TImportKind::None: break;
  }
  DrawingHidden = true;
  Busy = true;
  if (DxfRead) DxfRead->Resume();
  if (SfcRead) SfcRead->Resume();
  if (OcdRead) OcdRead->Resume();
  if (PcbRead) PcbRead->Resume();
  UpdateActionStates();
  ReadMachineRange();
}

void TForm_Main::WMNotifyReader(std::uintptr_t wparam, std::intptr_t lparam) {
  if (wparam == 1 || wparam == 2) {
    if (wparam == 1) {
      if (const char* text = ReaderPhaseText(static_cast<long>(lparam))) readerphase_ = text;
    } else {
      readerpercent_ = static_cast<long>(lparam);
    }
    SetStatusText(0, U(ProgressText(readerphase_, readerpercent_)));
    return;
  }
  if (wparam != 0 || !ReaderRunning()) return;

  SourceTemplateName.clear();
  double minx = 0, maxx = 0, miny = 0, maxy = 0, cx = 0, cy = 0;
  int error = 0;
  auto bounds = [&](const auto& r) {
    minx = r.minx, maxx = r.maxx, miny = r.miny, maxy = r.maxy, cx = r.centrex, cy = r.centrey;
    error = r.error;
  };
  if (DxfRead || SfcRead) {
    const bool orgadjust = DxfRead ? SelectLayerForm().OrgAdjust : SelectLayerSFCForm().OrgAdjust;
    const std::string file = DxfRead ? DxfRead->filename : SfcRead->filename;
    if (DxfRead) DxfRead->WaitFor(), bounds(*DxfRead);
    if (SfcRead) SfcRead->WaitFor(), bounds(*SfcRead);
    if (orgadjust) Settings.offsetx = minx, Settings.offsety = miny;
    SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(file)));
  } else if (PcbRead) {
    PcbRead->WaitFor();
    bounds(*PcbRead);
    // The view shows pads and tracks whole, not just their centres.
    minx = PcbRead->extminx, maxx = PcbRead->extmaxx, miny = PcbRead->extminy, maxy = PcbRead->extmaxy;
    cx = minx * 0.5 + maxx * 0.5, cy = miny * 0.5 + maxy * 0.5;
    HasPatternSource = true;
    SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(PcbRead->filename)));
  } else if (OcdRead) {
    OcdRead->WaitFor();
    bounds(*OcdRead);
    const std::string name = OcdRead->boardname;
    SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(OcdRead->filename) + " (" + name + ")"));
    if (OcdSelectForm().AutoOrigin) Settings.offsetx = -5.0, Settings.offsety = -5.0;
    SourceTemplateName = name;
    if (!OcdCondition) OcdCondition = std::make_unique<TCUTCONDITION>(TCUTCONDITION::Defaults());
    bool loaded = false;
    try {
      loaded = LoadOcdConf(*OcdCondition, name, OcdDisplayName);
    } catch (const Exception&) {
      loaded = false;  // a malformed number: as unreadable
    }
    // A file that named no board is reported once, below, as unreadable.
    if (!loaded && !(error != 0 && name.empty())) {
      plat::ui::message_box(this, U("オンラインテンプレート(" + name + ")の読み込みに失敗しました"),
                            U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                            plat::ui::MsgIcon::Error);
    } else {
      SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:" + name + " (" + OcdDisplayName + ")"));
    }
  }

  const TFitView fit = FitDrawing(minx, maxx, miny, maxy, cx, cy, View()->width(), View()->height());
  ZoomIndex = fit.zoomindex;
  Scale = ZoomStep(fit.zoomindex);
  ViewOriginX = fit.originx;
  ViewOriginY = fit.originy;
  ui->ComboBox_Zoom->setCurrentIndex(ZoomIndex);

  DxfRead.reset();
  SfcRead.reset();
  OcdRead.reset();
  PcbRead.reset();
  DrawingHidden = false;
  Busy = false;
  RefreshFigureList();
  SetStatusText(0, QString());
  RepaintView();
  UpdateActionStates();
  // What was read stays shown, but a file that stopped the reader is never
  // taken for an empty drawing.
  if (error != 0)
    plat::ui::message_box(this, U("読み込みに失敗しました"), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
}
