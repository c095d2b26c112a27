// mainform_doc - job documents: open, save, save as. The document format is
// jobdoc's; this file moves the window's job and settings in and out of it.
#include <QFileInfo>
#include <QTableView>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/jobedit.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

void ErrorBox(QWidget* parent, const char* text) {
  plat::ui::message_box(parent, U(text), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Error);
}

}  // namespace

void TForm_Main::ApplyRotationToFigures() { ApplyJobRotation(*job_); }

void TForm_Main::RebuildAllToolPaths() { RebuildToolPathsInOrder(*job_, *cutorder_); }

void TForm_Main::ApplyTapTables() {
  TTAPCONFIG table(TTAPCONFIG::kTap);
  try {
    table.Load();
  } catch (const Exception&) {
    return;  // an unreadable table changes nothing
  }
  ApplyTapTable(*job_, table);
}

std::vector<PCBITEMREC> TForm_Main::PatternSourceRecords() {
  std::vector<PCBITEMREC> records;
  const TTRAZELSRC& source = Pattern().source;
  records.reserve(static_cast<std::size_t>(source.GetCount()));
  PCBITEMREC r{};
  for (int i = 0; i < source.GetCount(); ++i)
    if (source.GetItem(i, r)) records.push_back(r);
  return records;
}

void TForm_Main::SetPatternSource(const std::vector<PCBITEMREC>& records) {
  // The library reads the source while the stage runs.
  PatternCtl().Stop();
  PatternStage = 0;
  TTRAZELSRC& source = Pattern().source;
  source.Clear();
  for (const PCBITEMREC& r : records) source.AddItem(r);
}

bool TForm_Main::SaveJobTo() {
  TJOBDOCUMENT doc;
  doc.offsetx = Settings.offsetx, doc.offsety = Settings.offsety;
  doc.movez = Settings.movez, doc.zeroz = Settings.zeroz;
  doc.homex = Settings.homex, doc.homey = Settings.homey, doc.homez = Settings.homez;
  doc.disablehome = Settings.disablehome;
  doc.mirror = MirrorX;
  doc.haspattern = HasPatternSource;
  doc.pattern = PatternSourceRecords();
  doc.order = cutorder_->Values();
  bool ok = false;
  switch (SaveJobDocument(DocumentName, doc, *job_)) {
    case TJobSaveResult::CreateFailed:
      ErrorBox(this, "CreateFile API でエラー");
      break;
    case TJobSaveResult::WriteFailed:
      DocumentName.clear();  // the next Save asks for a name
      ErrorBox(this, "書き込みに失敗しました");
      break;
    case TJobSaveResult::Ok:
      DocumentChanged = false;
      ok = true;
      break;
  }
  UpdateActionStates();
  return ok;
}

void TForm_Main::Action_SaveExecute() {
  if (DocumentName.empty()) {
    Action_SaveAsExecute();
    return;
  }
  SaveJobTo();
}

void TForm_Main::Action_SaveAsExecute() {
  const std::string path = Dialogs().SaveJobFile();
  if (path.empty()) return;
  // A file that cannot be created leaves the name as it was; a failed write
  // forgets it.
  const std::string previous = DocumentName;
  DocumentName = path;
  if (!SaveJobTo() && DocumentName == path) {
    DocumentName = previous;
    UpdateActionStates();
  }
}

void TForm_Main::Action_LoadExecute() {
  const std::string path = Dialogs().OpenJobFile();
  if (!path.empty()) LoadJobFrom(path);
}

bool TForm_Main::LoadJobFrom(const std::string& path) {
  DocumentName = path;
  ClearJob();
  TJOBDOCUMENT doc;  // what the file leaves empty keeps the present settings
  doc.offsetx = Settings.offsetx, doc.offsety = Settings.offsety;
  doc.movez = Settings.movez, doc.zeroz = Settings.zeroz;
  doc.homex = Settings.homex, doc.homey = Settings.homey, doc.homez = Settings.homez;
  doc.disablehome = Settings.disablehome;
  doc.mirror = MirrorX;
  HasPatternSource = false;
  SetPatternSource({});
  const bool ok = LoadJobDocument(path, doc);
  if (!ok) {
    DocumentName.clear();
    ClearJob();
    ErrorBox(this, "読み込みに失敗しました");
  } else {
    Settings.offsetx = doc.offsetx, Settings.offsety = doc.offsety;
    Settings.movez = doc.movez, Settings.zeroz = doc.zeroz;
    Settings.homex = doc.homex, Settings.homey = doc.homey, Settings.homez = doc.homez;
    Settings.disablehome = doc.disablehome;
    MirrorX = doc.mirror;
    HasPatternSource = doc.haspattern;
    SetPatternSource(doc.pattern);
    for (int index : doc.order) cutorder_->Add(index);
    // The items change owner without a copy: the document's list forgets them.
    job_->Reserve(doc.items.Count());
    for (int i = 0; i < doc.items.Count(); ++i) {
      job_->Add(doc.items.GetItem(i));
      doc.items.PutItem(i, nullptr);
    }
    job_->rotation = doc.items.rotation;
    // A width change in the grid restarts the pattern stage on this item.
    for (int i = 0; i < job_->Count(); ++i)
      if (job_->GetItem(i)->type == kCutTypePatternSource) PatternItemIndex = i;
    Drawing().Clear();
    ViewOriginX = Settings.offsetx;
    ViewOriginY = Settings.offsety;
    ApplyRotationToFigures();
    RebuildAllToolPaths();
    JobHidden = JobLocked = Busy = false;
    CurrentLine = -1;
    CurrentRow = -1;
    JobConverted = true;
    RepaintView();
    RefreshFigureList();
    SelectFigure(-1);
    UpdateActionStates();
  }
  ApplyTapTables();
  ReadMachineRange();
  DocumentChanged = false;
  SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:不明"));
  LimitZ = false;
  if (!ok) {
    RefreshFigureList();
    SelectFigure(-1);
  }
  UpdateActionStates();
  return ok;
}
