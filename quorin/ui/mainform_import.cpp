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
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A drawing reader set up from its layer dialog's answers.
template <class Reader>
std::unique_ptr<TIMPORTREAD> LayerReader(const TForm_Main& m, const TLayerImportOptions& o) {
  auto r = std::make_unique<Reader>();
  r->fontfile = m.FontFileName;
  r->angle = o.Angle;
  r->useoutline = o.UseOutline;
  r->reverse = o.Reverse;
  r->ignorecolor = o.IgnoreColor;
  r->layers = o.LayerNames;
  return r;
}

// Asks the options of one kind of file and sets up a reader from them (not
// started, without its file, items and window), noting the origin answers
// for the reader's end; null when the dialog was cancelled.
std::unique_ptr<TIMPORTREAD> AskImportOptions(TForm_Main& m, TImportKind kind, const std::string& file) {
  TMainDialogs& dialogs = m.Dialogs();
  switch (kind) {
    case TImportKind::Dxf:
    case TImportKind::Sfc: {
      TLayerImportOptions o;
      o.FileName = file;
      const bool dxf = kind == TImportKind::Dxf;
      if (!(dxf ? dialogs.SelectLayer(o) : dialogs.SelectLayerSFC(o))) return nullptr;
      m.ImportOriginAtMin = o.OrgAdjust;
      return dxf ? LayerReader<TDXFREAD>(m, o) : LayerReader<TSFCREAD>(m, o);
    }
    case TImportKind::Ocd: {
      TOcdImportOptions o;
      o.AutoOrigin = true;
      if (!dialogs.OcdSelect(o)) return nullptr;
      m.ImportOnlineOrigin = o.AutoOrigin;
      auto r = std::make_unique<TOCDREAD>();
      r->reverse = o.Reverse;
      r->angle = o.Angle;
      return r;
    }
    case TImportKind::Pcb: {
      TPcbImportOptions o;
      o.FileName = file;
      o.LayerPattern = m.PcbImportDefaults.patternlayer;
      o.LayerHole = m.PcbImportDefaults.holelayer;
      o.LayerOuter = m.PcbImportDefaults.outlinelayer;
      o.LayerOther = m.PcbImportDefaults.otherlayer;
      o.HReverse = m.PcbImportDefaults.mirror;
      if (!dialogs.PatCutLoad(o)) return nullptr;
      auto r = std::make_unique<TPCBREAD2>();
      r->source = &m.Pattern().source;
      r->patternlayer = o.LayerPattern;
      r->holelayer = o.LayerHole;
      r->outlinelayer = o.LayerOuter;
      r->otherlayer = o.LayerOther;
      r->mirror = o.HReverse;
      return r;
    }
    case TImportKind::None: break;
  }
  return nullptr;
}

}  // namespace

bool TForm_Main::ReaderRunning() const { return Reader != nullptr; }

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
  Reader.reset();  // the PCB reader writes the library's source list: before the pattern goes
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

  std::unique_ptr<TIMPORTREAD> reader = AskImportOptions(*this, kind, file);
  if (!reader) {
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

  reader->filename = file;
  reader->items = &Drawing();
  reader->window = Handle();
  Reader = std::move(reader);
  ReaderKind = kind;
  DrawingHidden = true;
  Busy = true;
  Reader->Resume();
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
  Reader->WaitFor();
  const TIMPORTREAD& r = *Reader;
  const int error = r.error;
  // The box the view fits: what was read, or for a board its pads and tracks whole.
  double fminx = r.minx, fmaxx = r.maxx, fminy = r.miny, fmaxy = r.maxy, fcx = r.centrex, fcy = r.centrey;
  switch (ReaderKind) {
    case TImportKind::Dxf:
    case TImportKind::Sfc: {
      if (ImportOriginAtMin) Settings.offsetx = r.minx, Settings.offsety = r.miny;
      SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(r.filename)));
      break;
    }
    case TImportKind::Pcb: {
      const TPCBREAD2& pcb = static_cast<const TPCBREAD2&>(r);
      fminx = pcb.extminx, fmaxx = pcb.extmaxx, fminy = pcb.extminy, fmaxy = pcb.extmaxy;
      fcx = fminx * 0.5 + fmaxx * 0.5, fcy = fminy * 0.5 + fmaxy * 0.5;
      HasPatternSource = true;
      SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(r.filename)));
      break;
    }
    case TImportKind::Ocd: {
      const std::string name = static_cast<const TOCDREAD&>(r).boardname;
      SetStatusText(1, U("ｿｰｽﾌｧｲﾙ:" + BaseName(r.filename) + " (" + name + ")"));
      if (ImportOnlineOrigin) Settings.offsetx = -5.0, Settings.offsety = -5.0;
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
      break;
    }
    case TImportKind::None: break;
  }

  const TFitView fit =
      FitDrawing(fminx, fmaxx, fminy, fmaxy, fcx, fcy, View()->width(), View()->height());
  ZoomIndex = fit.zoomindex;
  Scale = ZoomStep(fit.zoomindex);
  ViewOriginX = fit.originx;
  ViewOriginY = fit.originy;
  ui->ComboBox_Zoom->setCurrentIndex(ZoomIndex);

  Reader.reset();
  ReaderKind = TImportKind::None;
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
