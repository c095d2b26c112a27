// mainform_doc - job documents: open, save, save as. The document format is
// jobdoc's; this file moves the window's job and settings in and out of it.

#include "platform/framework/exceptions.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/jobedit.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/mainform.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

void ErrorBox(QWidget* parent, const char* text) {
  plat::ui::message_box(parent, U(text), U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Error);
}

}  // namespace

void TForm_Main::ApplyRotationToFigures() { session_.ApplyRotation(); }

void TForm_Main::RebuildAllToolPaths() { session_.RebuildToolPaths(); }

void TForm_Main::ApplyTapTables() { session_.ApplyTapTables(); }

// Copies the pattern source out for saving. Entries that GetItem refuses are left out, so the
// result can be shorter than GetCount.
std::vector<PCBITEMREC> TForm_Main::PatternSourceRecords() {
  std::vector<PCBITEMREC> records;
  const TTRAZELSRC& source = session_.Pattern().source;
  records.reserve(static_cast<std::size_t>(source.GetCount()));
  PCBITEMREC r{};
  for (int i = 0; i < source.GetCount(); ++i)
    if (source.GetItem(i, r)) records.push_back(r);
  return records;
}

void TForm_Main::SetPatternSource(const std::vector<PCBITEMREC>& records) {
  // The library reads the source while the stage runs.
  session_.PatternCtl().Stop();
  // With the stage stopped, its number goes back to 0. The actions are not updated here; that is
  // left to the caller.
  session_.State.PatternStage = 0;
  TTRAZELSRC& source = session_.Pattern().source;
  source.Clear();
  for (const PCBITEMREC& r : records) source.AddItem(r);
}

// Takes no path: the callers put the target into State.DocumentName first. The actions are updated
// after a failure too, because a failed write changes the name.
bool TForm_Main::SaveJobTo() {
  bool ok = false;
  switch (session_.Save(Settings, PatternSourceRecords())) {
    case TJobSaveResult::CreateFailed:
      ErrorBox(this, "CreateFile API でエラー");
      break;
    case TJobSaveResult::WriteFailed:
      ErrorBox(this, "書き込みに失敗しました");
      break;
    case TJobSaveResult::Ok:
      ok = true;
      break;
  }
  UpdateActionStates();
  return ok;
}

void TForm_Main::Action_SaveExecute() {
  if (session_.State.DocumentName.empty()) {
    Action_SaveAsExecute();
    return;
  }
  SaveJobTo();
}

void TForm_Main::Action_SaveAsExecute() {
  TMainStateSnapshot& st = session_.State;
  const std::string path = Dialogs().SaveJobFile();
  if (path.empty()) return;
  // A file that cannot be created leaves the name as it was; a failed write
  // forgets it.
  const std::string previous = st.DocumentName;
  st.DocumentName = path;
  // An unchanged name after a failure means the file could not be created. With "a" open and "b"
  // refused, the name goes back to "a"; after a failed write the name no longer equals path and is
  // left alone. The second update is needed because SaveJobTo computed the states with the new
  // name.
  if (!SaveJobTo() && st.DocumentName == path) {
    st.DocumentName = previous;
    UpdateActionStates();
  }
}

void TForm_Main::Action_LoadExecute() {
  const std::string path = Dialogs().OpenJobFile();
  if (path.empty()) return;
  // A device, a pipe or a kernel file is never read, and the job stays.
  if (!plat::plain_file(path)) {
    ErrorBox(this, "読み込みに失敗しました");
    return;
  }
  LoadJobFrom(path);
}

// Replaces the job with the one in the file. The old job and its pattern source are dropped before
// reading, so a failed load leaves an empty job, not the previous one.
bool TForm_Main::LoadJobFrom(const std::string& path) {
  session_.State.DocumentName = path;
  ClearJob();
  SetPatternSource({});
  std::vector<PCBITEMREC> pattern;
  const bool ok = session_.Load(path, Settings, pattern);
  if (!ok) {
    // Drops whatever was read before the failure.
    ClearJob();
    ErrorBox(this, "読み込みに失敗しました");
  } else {
    // The records were read into a local list and reach the pattern source only once the whole
    // load has succeeded.
    SetPatternSource(pattern);
    // The view keeps its own origin, so the offsets have to be copied from Settings before the
    // repaint.
    View()->State().originx = Settings.offsetx;
    View()->State().originy = Settings.offsety;
    CurrentLine = -1;
    RepaintView();
    RefreshFigureList();
    PutListCursorOnFirstRow();
    SelectFigure(-1);
    UpdateActionStates();
  }
  // Runs after success and failure alike, and before the last UpdateActionStates, so the final
  // states are computed with the load ended.
  session_.EndLoad();
  ReadMachineRange();
  SetStatusText(2, U("ﾃﾝﾌﾟﾚｰﾄ:不明"));
  // The success branch has already refreshed the list; after a failure it would still show the old
  // figures.
  if (!ok) {
    RefreshFigureList();
    SelectFigure(-1);
  }
  UpdateActionStates();
  return ok;
}
