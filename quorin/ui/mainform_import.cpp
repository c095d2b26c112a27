// mainform_import - drawing import: the import command and the readers' messages.
//
// The session's reader owns the drawing list from its start to its finishing
// message; until then the view does not paint it (DrawingHidden) and no
// command touches it (Busy). The finish handler shows what the session took
// from the reader and fits the view.
#include <QComboBox>
#include <filesystem>

#include "platform/ui/msgbox.h"
#include "quorin/app/importrules.h"
#include "quorin/app/viewgeom.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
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

// A drawing reader set up from its layer dialog's answers.
template <class Reader, class Form>
std::unique_ptr<TIMPORTREAD> LayerReader(const TForm_Main& m, const Form& f) {
  auto r = std::make_unique<Reader>();
  r->fontfile = m.FontFileName;
  r->angle = f.Angle;
  r->useoutline = f.UseOutline;
  r->reverse = f.Reverse;
  r->ignorecolor = f.IgnoreColor;
  r->layers = f.LayerNames;
  return r;
}

// Asks the options of one kind of file in its dialog and sets up a reader
// from them (not started, without its file, items and window); null when
// the dialog was cancelled.
std::unique_ptr<TIMPORTREAD> AskImportOptions(TForm_Main& m, TImportKind kind, const std::string& file) {
  switch (kind) {
    case TImportKind::Dxf: {
      TForm_SelectLayer& f = m.SelectLayerForm();
      f.FileName = file;
      f.Angle = 0;
      if (!f.Execute()) return nullptr;
      return LayerReader<TDXFREAD>(m, f);
    }
    case TImportKind::Sfc: {
      TForm_SelectLayerSFC& f = m.SelectLayerSFCForm();
      f.FileName = file;
      if (!f.Execute()) return nullptr;
      return LayerReader<TSFCREAD>(m, f);
    }
    case TImportKind::Ocd: {
      TForm_OcdSelect& f = m.OcdSelectForm();
      f.Angle = 0;
      f.AutoOrigin = true;
      if (!f.Execute()) return nullptr;
      auto r = std::make_unique<TOCDREAD>();
      r->reverse = f.Reverse;
      r->angle = f.Angle;
      return r;
    }
    case TImportKind::Pcb: {
      TForm_PatCutLoad& f = m.PatCutLoadForm();
      f.FileName = file;
      f.LayerPattern = m.PcbImportDefaults.patternlayer;
      f.LayerHole = m.PcbImportDefaults.holelayer;
      f.LayerOuter = m.PcbImportDefaults.outlinelayer;
      f.LayerOther = m.PcbImportDefaults.otherlayer;
      f.HReverse = m.PcbImportDefaults.mirror;
      if (!f.Execute()) return nullptr;
      auto r = std::make_unique<TPCBREAD2>();
      r->source = &m.Pattern().source;
      r->patternlayer = f.LayerPattern;
      r->holelayer = f.LayerHole;
      r->outlinelayer = f.LayerOuter;
      r->otherlayer = f.LayerOther;
      r->mirror = f.HReverse;
      return r;
    }
    case TImportKind::None: break;
  }
  return nullptr;
}

}  // namespace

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
  session_.State.DocumentName.clear();

  std::unique_ptr<TIMPORTREAD> reader = AskImportOptions(*this, kind, file);
  if (!reader) {
    UpdateActionStates();  // the caption loses the document name
    return;
  }

  session_.ResetPatternData();
  NewJob();
  SetStatusText(0, U(std::string(ImportKindText(kind)) + "を読み込み中..."));
  readerphase_.clear();
  readerpercent_ = 0;

  reader->filename = file;
  session_.StartImport(std::move(reader), kind, Handle());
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
  if (wparam != 0 || !session_.ReaderRunning()) return;

  const TImportKind kind = session_.ReaderKind();
  const bool originatmin = kind == TImportKind::Dxf   ? SelectLayerForm().OrgAdjust
                           : kind == TImportKind::Sfc ? SelectLayerSFCForm().OrgAdjust
                                                      : false;
  const bool onlineorigin = kind == TImportKind::Ocd && OcdSelectForm().AutoOrigin;
  const TImportEnd end = session_.FinishImport(Settings, originatmin, onlineorigin);
  switch (end.kind) {
    case TImportKind::Dxf:
    case TImportKind::Sfc:
    case TImportKind::Pcb:
      SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(end.filename)));
      break;
    case TImportKind::Ocd:
      SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(end.filename) + " (" + end.boardname + ")"));
      if (end.templatefailed) {
        plat::ui::message_box(this, U("オンラインテンプレート(" + end.boardname + ")の読み込みに失敗しました"),
                              U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                              plat::ui::MsgIcon::Error);
      } else {
        SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:" + end.boardname + " (" + end.templatetitle + ")"));
      }
      break;
    case TImportKind::None: break;
  }

  const TFitView fit = FitDrawing(end.minx, end.maxx, end.miny, end.maxy, end.centrex, end.centrey,
                                  View()->width(), View()->height());
  ZoomIndex = fit.zoomindex;
  Scale = ZoomStep(fit.zoomindex);
  ViewOriginX = fit.originx;
  ViewOriginY = fit.originy;
  ui->ComboBox_Zoom->setCurrentIndex(ZoomIndex);

  session_.EndImport();
  RefreshFigureList();
  SetStatusText(0, QString());
  RepaintView();
  UpdateActionStates();
  // What was read stays shown, but a file that stopped the reader is never
  // taken for an empty drawing.
  if (end.error != 0)
    plat::ui::message_box(this, U("読み込みに失敗しました"), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
}
