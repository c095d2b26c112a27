// mainform_import - drawing import: the import command and the readers' messages.
//
// The session's reader owns the drawing list from its start to its finishing
// message; until then the view does not paint it (DrawingHidden) and no
// command touches it (Busy). The finish handler shows what the session took
// from the reader and fits the view.
#include <filesystem>

#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/importrules.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/paintbox.h"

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
  m.ImportOriginAtMin = m.ImportOnlineOrigin = false;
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

void TForm_Main::Action_OpenExecute() {
  const std::string file = Dialogs().ImportFile();
  if (file.empty()) return;
  // A device, a pipe or a kernel file is never read: its read may never end.
  if (!plat::plain_file(file)) {
    plat::ui::message_box(this, U("読み込みに失敗しました"), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
    return;
  }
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

  const TImportEnd end = session_.FinishImport(Settings, ImportOriginAtMin, ImportOnlineOrigin);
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

  const QWidget* box = View()->DataBox();
  const TFitView fit =
      FitDrawing(end.minx, end.maxx, end.miny, end.maxy, end.centrex, end.centrey, box->width(), box->height());
  View()->LookAt(fit.zoomindex, fit.originx, fit.originy);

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
  // Nor is a part left out because it could not be cut in its own shape.
  if (!end.unevenblocks.empty())
    plat::ui::message_box(this, U(UnevenScaleText(end.unevenblocks, end.unevenmore)), U(kApplicationTitle),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
}
