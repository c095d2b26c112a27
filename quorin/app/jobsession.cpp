/*
 * Holds the job together between the window and its workers: an import fills the drawing, a
 * conversion turns the drawing into items and a cutting order, and for a board the pattern stage
 * adds its merged items later. Import and conversion run as a Start, a Finish that waits for the
 * thread, and an End once the window has shown the result. While a worker runs, the lists it fills
 * belong to it, and Snapshot reports them as empty. State carries the flags that the command rules
 * read, so each operation must leave it matching the lists.
 */
#include "quorin/app/jobsession.h"

#include "platform/framework/exceptions.h"
#include "quorin/app/jobedit.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/importread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"

TJobSession::TJobSession()
    : drawing_(std::make_unique<TDXFITEMS>()),
      job_(std::make_unique<TPOLYITEMS>()),
      order_(std::make_unique<TCUTORDER>()) {}

// The explicit end is needed for the converter: DxfConv is declared before job_ and order_, so
// plain member destruction would free those lists first, while the converter still points to them.
TJobSession::~TJobSession() { EndWorkers(); }

bool TJobSession::HasJob() const { return State.JobConverted && order_->Count() > 0; }

// The leading :: picks the free rule function; without it the name would find this member, which
// hides the other.
bool TJobSession::CutTypeAllowedForSelection(int t) const {
  return ::CutTypeAllowedForSelection(*job_, *order_, State.MultiSelection, State.CurrentRow, t);
}

// Works on a copy, so State keeps only what the session and the window set. Because the order
// counts as 0 during a conversion, the rules see no job then, even if JobConverted is still set
// from before.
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
  // With a converter running the loop is skipped and every cut type stays off, since the check
  // walks the items and the order.
  if (!running.converter)
    for (int t = 0; t < kCutTypeActionCount; ++t)
      s.CutTypeAllowed[static_cast<std::size_t>(t)] = CutTypeAllowedForSelection(t);
  return s;
}

// Leaves the document name, DocumentChanged and the pattern source alone; NewJob and Load deal
// with the name themselves. PatternItemIndex has to go with the items, because it is an index into
// them.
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

// The two kinds are independent: when one table cannot be read, the other is still applied.
void TJobSession::ApplyTapTables() {
  ApplyTapTable(TTAPCONFIG::kTap);
  ApplyTapTable(TTAPCONFIG::kMaleThread);
}

// The table is loaded completely before an item is touched, so a failure halfway through the file
// cannot leave the job partly updated.
void TJobSession::ApplyTapTable(int kind) {
  TTAPCONFIG table(kind);
  try {
    table.Load();
  } catch (const Exception&) {
    return;  // an unreadable table changes nothing
  }
  ::ApplyTapTable(*job_, table);
}

// Serves both directions: Save writes these values out, and Load presets the document with them
// before reading. The mirror flag comes from the session, not from the settings.
void TJobSession::Header(const TMainSettings& settings, TJOBDOCUMENT& doc) const {
  doc.offsetx = settings.offsetx, doc.offsety = settings.offsety;
  doc.movez = settings.movez, doc.zeroz = settings.zeroz;
  doc.homex = settings.homex, doc.homey = settings.homey, doc.homez = settings.homez;
  doc.disablehome = settings.disablehome;
  doc.mirror = MirrorX;
}

// The items go to the writer straight from job_, while the header, pattern and order travel in the
// document. With any result but Ok, DocumentChanged keeps its value, so unsaved work still counts
// as unsaved.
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
  // The old job is dropped before the file is read, so a failed load does not bring it back.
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
    // The entries are indexes into the item list, so they hold only because the items below are
    // added in the document's own order.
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
    // With the drawing empty, a loaded job can be converted again only if it brought a pattern
    // source.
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

// Runs after Load has succeeded. The tap values refreshed here do not count as a change to save.
void TJobSession::EndLoad() {
  ApplyTapTables();
  State.DocumentChanged = false;
  LimitZ = false;
}

// The drawing and the pattern source stay, so what was imported can still be converted.
void TJobSession::NewJob() {
  State.DocumentName.clear();
  ClearJob();
  State.DocumentChanged = false;
}

void TJobSession::EndWorkers() {
  reader_.reset();  // the PCB reader writes the library's source list: before the pattern goes
  readerkind_ = TImportKind::None;
  pattern_.reset();
  DxfConv.reset();
}

// ---- import -----------------------------------------------------------------------

void TJobSession::StartImport(std::unique_ptr<TIMPORTREAD> reader, TImportKind kind,
                              plat::WindowHandle window) {
  // The reader must not be running yet: its target list, window and pattern source are all set
  // before Resume, because the thread may use them at once.
  reader->items = drawing_.get();
  reader->window = window;
  // The cast is unchecked, so kind must match the reader's real class; FinishImport relies on the
  // same match.
  if (kind == TImportKind::Pcb) static_cast<TPCBREAD2&>(*reader).source = &Pattern().source;
  reader_ = std::move(reader);
  readerkind_ = kind;
  DrawingHidden = true;
  State.Busy = true;
  reader_->Resume();
}

// Returns an empty result of kind None when there is no reader, so an end message without an
// import does nothing. The reader itself stays until EndImport.
TImportEnd TJobSession::FinishImport(TMainSettings& settings, bool originatmin, bool onlineorigin) {
  TImportEnd end;
  if (!reader_) return end;
  SourceTemplateName.clear();
  // The end message can arrive before the thread has finished; the reader's fields are read only
  // after this wait.
  reader_->WaitFor();
  const TIMPORTREAD& r = *reader_;
  end.kind = readerkind_;
  end.error = r.error;
  end.filename = r.filename;
  end.minx = r.minx, end.maxx = r.maxx, end.miny = r.miny, end.maxy = r.maxy;
  end.centrex = r.centrex, end.centrey = r.centrey;
  switch (readerkind_) {
    case TImportKind::Dxf:
    case TImportKind::Sfc:
      if (readerkind_ == TImportKind::Dxf) {
        const TDXFREAD& dxf = static_cast<const TDXFREAD&>(r);
        end.unevenblocks = dxf.unevenblocks;
        end.unevenmore = dxf.unevenmore;
      }
      // A drawing with nothing on its layers has no minimum to take.
      if (originatmin && r.minx <= r.maxx && r.miny <= r.maxy) settings.offsetx = r.minx, settings.offsety = r.miny;
      break;
    case TImportKind::Pcb: {
      // The reader's bounds are pad centres; the view wants the pads whole.
      const TPCBREAD2& pcb = static_cast<const TPCBREAD2&>(r);
      end.minx = pcb.extminx, end.maxx = pcb.extmaxx, end.miny = pcb.extminy, end.maxy = pcb.extmaxy;
      end.centrex = end.minx * 0.5 + end.maxx * 0.5, end.centrey = end.miny * 0.5 + end.maxy * 0.5;
      State.HasPatternSource = true;
      break;
    }
    case TImportKind::Ocd: {
      const std::string name = static_cast<const TOCDREAD&>(r).boardname;
      end.boardname = name;
      // Applied whether or not the board's template can be read afterwards.
      if (onlineorigin) settings.offsetx = -5.0, settings.offsety = -5.0;
      SourceTemplateName = name;
      bool loaded = false;
      try {
        loaded = LoadOcdConf(OcdCondition, name, OcdDisplayName);
      } catch (const Exception&) {
        loaded = false;  // a malformed number: as unreadable
      }
      // A file that named no board is reported once, as unreadable.
      end.templatefailed = !loaded && !(r.error != 0 && name.empty());
      end.templatetitle = OcdDisplayName;
      break;
    }
    case TImportKind::None: break;
  }
  return end;
}

// TImportEnd holds copies, so the window may go on using it after the reader is freed. From here
// on ReaderRunning is false and the drawing can be counted again.
void TJobSession::EndImport() {
  reader_.reset();
  readerkind_ = TImportKind::None;
  DrawingHidden = false;
  State.Busy = false;
}

// ---- conversion -------------------------------------------------------------------

void TJobSession::ReadPcbAttr() {
  try {
    LoadPcbAttr(PcbAttr);
  } catch (const Exception&) {
  }
}

void TJobSession::WritePcbAttr() {
  try {
    SavePcbAttr(PcbAttr);
  } catch (const Exception&) {
    // The old file stays; the block still converts this job.
  }
}

// The stage is stopped before its result list is cleared, so no thread is still writing to it. The
// Start functions below do not call this; the caller has to, before starting a conversion.
void TJobSession::StopPatternStage() {
  PatternCtl().Stop();
  Pattern().result.Clear();
  State.PatternStage = 0;
}

// The converter gets plain pointers to lists the session keeps owning. It is stored in DxfConv
// before Resume, so ConverterRunning is already true when the thread starts to write.
void TJobSession::StartConverter(std::unique_ptr<TDXFCONV> conv, bool orderonly, plat::WindowHandle window) {
  conv->window = window;
  conv->message = WM_NOTIFY_CONVERT;
  conv->drawing = drawing_.get();
  conv->items = job_.get();
  conv->order = order_.get();
  conv->orderonly = orderonly;
  conv->pcb = State.HasPatternSource;
  conv->pcbattr = PcbAttr;
  JobHidden = true;
  State.Busy = true;
  DxfConv = std::move(conv);
  DxfConv->Resume();
}

void TJobSession::StartPcbConversion(plat::WindowHandle window) {
  WritePcbAttr();
  auto conv = std::make_unique<TDXFCONV>();
  PcbConditions(PcbAttr, conv->conditions);
  StartConverter(std::move(conv), false, window);
}

void TJobSession::StartOcdConversion(plat::WindowHandle window) {
  auto conv = std::make_unique<TDXFCONV>();
  // A copy is changed and put into every slot, so OcdCondition keeps the values its template gave.
  TCUTCONDITION c = OcdCondition;
  c.convert = true;
  c.cuttype = -1;
  for (TCUTCONDITION& each : conv->conditions) each = c;
  StartConverter(std::move(conv), false, window);
}

bool TJobSession::StartTemplateConversion(const std::string& name, plat::WindowHandle window) {
  // Cleared even when the template then fails to load; Action_AdjustAngle stays off until the flag
  // is set again.
  State.OriginCorrected = false;
  auto conv = std::make_unique<TDXFCONV>();
  bool loaded = false;
  try {
    loaded = LoadConvTemplate(conv->conditions, name);
  } catch (const Exception&) {
    loaded = false;  // a malformed number: as unreadable
  }
  // Nothing has been handed over yet: the unstarted converter is freed on return, and the job and
  // its visibility stay as they were.
  if (!loaded) {
    State.Busy = false;
    return false;
  }
  StartConverter(std::move(conv), false, window);
  return true;
}

void TJobSession::StartOrderRebuild(plat::WindowHandle window) {
  StartConverter(std::make_unique<TDXFCONV>(), true, window);
}

bool TJobSession::FinishConversion(long result) {
  if (!DxfConv) return false;
  // The converter's end comes first: its finishing post is not yet its end,
  // and the pattern item goes into the job it fills.
  DxfConv->WaitFor();
  // An order rebuild keeps the items, the pattern item among them.
  const bool rebuilt = DxfConv->orderonly;
  // orderonly is read above because this frees the converter. From here the job and the order
  // belong to the main thread again.
  DxfConv.reset();
  if (result == 0 && State.HasPatternSource && !rebuilt) {
    // The index is kept because the stage ends much later, and MergePattern then needs it to find
    // the item the result belongs to.
    PatternItemIndex = AddPatternItem(*job_, *order_, PcbAttr.condition[0]);
    StartPatternStage(PatternToolWidthUm(PcbAttr.condition[0].toolwidth));
  }
  ApplyRotation();
  JobHidden = State.JobLocked = State.Busy = false;
  if (result != 0)
    ClearJob();
  else
    State.JobConverted = true;
  State.CurrentRow = -1;
  // Also set after a failure, but saving needs a job with cutting-order entries as well, so an
  // empty job cannot be saved.
  State.DocumentChanged = true;
  ApplyTapTables();
  return result == 0;
}

// The item flags and MultiSelection are cleared together: a multi-selection with no selected item
// would pass the check for every cut type.
void TJobSession::EndConversion() {
  for (TPOLYITEM* item : *job_) item->selected = false;
  State.MultiSelection = false;
  LimitZ = false;
}

// ---- the PCB pattern stage ------------------------------------------------------------

TPatternEngine& TJobSession::Pattern() {
  if (!pattern_) pattern_ = std::make_unique<TPatternEngine>();
  return *pattern_;
}

// Tests the pointer instead of calling Pattern(), so asking does not create the engine.
bool TJobSession::PatternRunning() const { return pattern_ && pattern_->stage->Running(); }

void TJobSession::ResetPatternData() {
  State.HasPatternSource = false;
  State.PatternStage = 0;
  PatternItemIndex = -1;
  if (pattern_) pattern_->stage->Reset();
}

// The earlier results leave the job before the new trace starts, so they cannot pile up. The stage
// is copied to State at once, so the command rules block editing without waiting for the first
// tick.
void TJobSession::StartPatternStage(std::int32_t width_um) {
  TPatternStage& stage = PatternCtl();
  stage.Stop();  // the merger is idle before its results are touched
  RemovePatternResults(*job_, *order_);
  stage.Start(width_um);
  State.PatternStage = stage.Stage();
}

TPatternStep TJobSession::PatternTick() {
  TPatternStep step;
  if (!PatternRunning()) return step;
  TPatternStage& stage = *pattern_->stage;
  step.tick = stage.Tick();
  // Compared before State takes the new stage; the other way round no change would ever show.
  step.changed = State.PatternStage != stage.Stage();
  State.PatternStage = stage.Stage();
  if (step.tick.merged) MergePattern();
  return step;
}

// The job may have been cleared or replaced since the trace began. Without a valid pattern item
// the merged items are discarded, so they cannot attach to an unrelated one.
void TJobSession::MergePattern() {
  if (PatternItemIndex >= 0 && PatternItemIndex < job_->Count())
    MergePatternItems(*job_, *order_, PatternItemIndex, Pattern().items);
  else
    Pattern().items.Clear();
  JobHidden = State.JobLocked = false;
  State.JobConverted = true;
  // The merged items are new work: a save must keep them.
  State.DocumentChanged = true;
}
