#include "quorin/app/jobsession.h"

#include "platform/framework/exceptions.h"
#include "quorin/app/jobedit.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfitem.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"

TJobSession::TJobSession()
    : drawing_(std::make_unique<TDXFITEMS>()),
      job_(std::make_unique<TPOLYITEMS>()),
      order_(std::make_unique<TCUTORDER>()) {}

TJobSession::~TJobSession() = default;

bool TJobSession::HasJob() const { return State.JobConverted && order_->Count() > 0; }

bool TJobSession::CutTypeAllowedForSelection(int t) const {
  return ::CutTypeAllowedForSelection(*job_, *order_, State.MultiSelection, State.CurrentRow, t);
}

TMainStateSnapshot TJobSession::Snapshot(const TRunning& running) const {
  TMainStateSnapshot s = State;
  s.ReaderRunning = running.reader;
  s.ConverterRunning = running.converter;
  s.MachiningThread = running.machining;
  s.FigureListRow = running.figurelistrow;
  // A reader fills the drawing and a converter the job and the order on
  // their own threads: a list a worker owns is not read here. Every state
  // that depends on them is off while the worker runs anyway.
  s.CutOrderCount = running.converter ? 0 : order_->Count();
  s.DrawingCount = running.reader ? 0 : drawing_->Count();
  s.CutTypeAllowed.fill(false);
  if (!running.converter)
    for (int t = 0; t < kCutTypeActionCount; ++t)
      s.CutTypeAllowed[static_cast<std::size_t>(t)] = CutTypeAllowedForSelection(t);
  return s;
}

void TJobSession::ClearJob() {
  State.CurrentRow = -1;
  State.MultiSelection = false;
  PatternItemIndex = -1;
  order_->Clear();
  job_->Clear();
  job_->rotation.Reset();
  State.JobConverted = false;
}

void TJobSession::ApplyRotation() { ApplyJobRotation(*job_); }

void TJobSession::RebuildToolPaths() { RebuildToolPathsInOrder(*job_, *order_); }

void TJobSession::ApplyTapTables() {
  TTAPCONFIG table(TTAPCONFIG::kTap);
  try {
    table.Load();
  } catch (const Exception&) {
    return;  // an unreadable table changes nothing
  }
  ApplyTapTable(*job_, table);
}

void TJobSession::Header(const TMainSettings& settings, TJOBDOCUMENT& doc) const {
  doc.offsetx = settings.offsetx, doc.offsety = settings.offsety;
  doc.movez = settings.movez, doc.zeroz = settings.zeroz;
  doc.homex = settings.homex, doc.homey = settings.homey, doc.homez = settings.homez;
  doc.disablehome = settings.disablehome;
  doc.mirror = MirrorX;
}

TJobSaveResult TJobSession::Save(const TMainSettings& settings, std::vector<PCBITEMREC> pattern) {
  TJOBDOCUMENT doc;
  Header(settings, doc);
  doc.haspattern = State.HasPatternSource;
  doc.pattern = std::move(pattern);
  doc.order = order_->Values();
  const TJobSaveResult result = SaveJobDocument(State.DocumentName, doc, *job_);
  if (result == TJobSaveResult::WriteFailed) State.DocumentName.clear();
  if (result == TJobSaveResult::Ok) State.DocumentChanged = false;
  return result;
}

bool TJobSession::Load(const std::string& path, TMainSettings& settings, std::vector<PCBITEMREC>& pattern) {
  State.DocumentName = path;
  ClearJob();
  TJOBDOCUMENT doc;
  Header(settings, doc);  // what the file leaves empty keeps the present settings
  State.HasPatternSource = false;
  pattern.clear();
  const bool ok = LoadJobDocument(path, doc);
  if (!ok) {
    State.DocumentName.clear();
    ClearJob();
  } else {
    settings.offsetx = doc.offsetx, settings.offsety = doc.offsety;
    settings.movez = doc.movez, settings.zeroz = doc.zeroz;
    settings.homex = doc.homex, settings.homey = doc.homey, settings.homez = doc.homez;
    settings.disablehome = doc.disablehome;
    MirrorX = doc.mirror;
    State.HasPatternSource = doc.haspattern;
    pattern = std::move(doc.pattern);
    for (int index : doc.order) order_->Add(index);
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
    drawing_->Clear();
    ApplyRotation();
    RebuildToolPaths();
    JobHidden = false;
    State.JobLocked = State.Busy = false;
    State.CurrentRow = -1;
    State.JobConverted = true;
  }
  return ok;
}

void TJobSession::EndLoad() {
  ApplyTapTables();
  State.DocumentChanged = false;
  LimitZ = false;
}
