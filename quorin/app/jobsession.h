// jobsession - the job the operator works on, without a window: the drawing,
// the job items, the cutting order, the state flags the commands' rules read
// (held as the rules' own snapshot), the document and rebuild operations on
// them, and the workers that fill them: the reader, the converter and the
// PCB pattern stage. The main window keeps the widgets and the dialogs, shows
// what the operations return and calls in here.
//
// A reader owns the drawing from StartImport to FinishImport, the converter
// the job and the order from its start to FinishConversion; both post their
// progress and their end to the window, which calls the finish on the main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/post/post.h"
#include "quorin/app/importrules.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/mainsettings.h"
#include "quorin/app/patternstage.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/cutcond.h"
#include "trazel/trazel.h"

class TCUTORDER;
class TDXFCONV;
class TDXFITEMS;
class TIMPORTREAD;
class TPOLYITEMS;

// What a finished import leaves for the window to show.
struct TImportEnd {
  TImportKind kind = TImportKind::None;
  int error = 0;          // the reader's: -1 when the file was not read to its end
  std::string filename;   // the file read
  std::string boardname;  // online data: the board, and the template, the file names
  bool templatefailed = false;  // online data: its template did not read and is to be said so
  std::string templatetitle;    // online data: the template's display name
  // DXF: blocks whose insertions were left out, their scale uneven (TDXFREAD).
  std::vector<std::string> unevenblocks;
  bool unevenmore = false;
  // The box the view fits: what was read, or for a board its pads and tracks whole.
  double minx = 0, maxx = 0, miny = 0, maxy = 0, centrex = 0, centrey = 0;
};

// One tick of the pattern stage, for the window to show.
struct TPatternStep {
  TPatternTick tick;     // a merged result is in the job already
  bool changed = false;  // the stage moved on
};

class TJobSession {
 public:
  TJobSession();
  ~TJobSession();
  TJobSession(const TJobSession&) = delete;
  TJobSession& operator=(const TJobSession&) = delete;

  TDXFITEMS& Drawing() { return *drawing_; }
  TPOLYITEMS& Job() { return *job_; }
  TCUTORDER& Order() { return *order_; }
  const TDXFITEMS& Drawing() const { return *drawing_; }
  const TPOLYITEMS& Job() const { return *job_; }
  const TCUTORDER& Order() const { return *order_; }

  // The flags the window and its commands set. The counts, the running
  // workers, the list row and the allowed cut types are filled by Snapshot.
  TMainStateSnapshot State;
  // Flags no rule reads.
  bool CloseAllowed = false;
  bool DrawingHidden = true;
  bool JobHidden = true;
  bool OriginPickMode = false;
  bool LimitZ = false;   // deepest Z limited to the table; off after import, load, conversion
  bool MirrorX = false;  // stored in the job document, set by the cut-start dialog
  int PatternItemIndex = -1;  // the job item of the PCB pattern, -1 none

  // A converted job with at least one cutting-order entry.
  bool HasJob() const;
  bool CutTypeAllowedForSelection(int t) const;

  // What the window's workers and list add to the flags.
  struct TRunning {
    bool reader = false, converter = false, machining = false;
    int figurelistrow = 0;  // 1 = first entry, 0 none
  };
  TMainStateSnapshot Snapshot(const TRunning& running) const;

  // Forgets the job: cut order, items, work rotation, selection.
  void ClearJob();

  // Working contours from the sources through the work rotation, and every
  // tool path in cutting order.
  void ApplyRotation();
  void RebuildToolPaths();
  // The tap table's values on the taps and the male-thread table's on the
  // male threads; an unreadable table changes nothing.
  void ApplyTapTables();
  // One table's values (TTAPCONFIG::kTap or kMaleThread) on its items.
  void ApplyTapTable(int kind);

  // Writes the job to State.DocumentName with the settings' header values and
  // the pattern source. A failed write forgets the name (the next Save asks
  // for one); a success clears DocumentChanged.
  TJobSaveResult Save(const TMainSettings& settings, std::vector<PCBITEMREC> pattern);
  // Reads a job document in place of the job. On success the header values
  // go to the settings and the mirror flag, `pattern` gets the pattern source
  // and the job is rebuilt, unlocked and shown; on failure the job and the
  // name are empty.
  bool Load(const std::string& path, TMainSettings& settings, std::vector<PCBITEMREC>& pattern);
  // After a load, once the window shows it: the tap table on the job, the
  // document unchanged, Z unlimited.
  void EndLoad();

  // A fresh start for an import or a conversion: no job, no document name,
  // nothing changed.
  void NewJob();

  // ---- import ---------------------------------------------------------------------
  // The online template an OCD file names; empty for every other import.
  std::string SourceTemplateName;
  // The online-data condition of that template, and its display name.
  TCUTCONDITION OcdCondition = TCUTCONDITION::Defaults();
  std::string OcdDisplayName;

  // Starts a reader set up with its options on the drawing, posting to
  // `window`; the drawing is hidden and the program busy until EndImport.
  void StartImport(std::unique_ptr<TIMPORTREAD> reader, TImportKind kind, plat::WindowHandle window);
  bool ReaderRunning() const { return reader_ != nullptr; }
  // At the reader's end message: waits for it and takes what it read. A
  // drawing moves the origin to its lower-left corner with `originatmin`;
  // online data to (-5, -5) with `onlineorigin`, and reads its template; a
  // board keeps its pattern source.
  TImportEnd FinishImport(TMainSettings& settings, bool originatmin, bool onlineorigin);
  // Once the window has shown the end: the reader freed, the drawing shown,
  // the program free.
  void EndImport();

  // ---- conversion -----------------------------------------------------------------
  // The PCB attribute block the PCB conversion and its dialog use ("pcbattr.ini").
  TPCBATTR PcbAttr;
  // The running converter, empty otherwise.
  std::unique_ptr<TDXFCONV> DxfConv;
  bool ConverterRunning() const { return DxfConv != nullptr; }

  // The attribute file into PcbAttr as far as it reads: a malformed value
  // keeps the values read before it. Writing keeps the old file on failure.
  void ReadPcbAttr();
  void WritePcbAttr();
  // Every conversion starts here: the pattern stage stopped and waited
  // for, its result list empty.
  void StopPatternStage();
  // The converters, posting to `window`; the job is hidden and the program
  // busy until FinishConversion. A PCB board converts with the attribute
  // block (written back first), online data with OcdCondition on every
  // colour, a drawing with the named template (false, nothing started and
  // the program free, when it does not read).
  void StartPcbConversion(plat::WindowHandle window);
  void StartOcdConversion(plat::WindowHandle window);
  bool StartTemplateConversion(const std::string& name, plat::WindowHandle window);
  // The cutting order rebuilt from the job as it is.
  void StartOrderRebuild(plat::WindowHandle window);
  // At the converter's end message (`result` 0 on success): a converted
  // board gets its pattern item and starts the pattern stage; a failure
  // leaves no job. Either way the job is rotated, shown, free and changed,
  // with the tap table on it. False when the conversion failed.
  bool FinishConversion(long result);
  // Once the window shows the converted job: nothing selected, Z unlimited.
  void EndConversion();

  // ---- the PCB pattern stage ---------------------------------------------------------
  // The stage and the library's lists (created on first use).
  TPatternEngine& Pattern();
  TPatternStage& PatternCtl() { return *Pattern().stage; }
  bool PatternRunning() const;
  // Forgets the PCB pattern: stage 0, both threads stopped, the library's lists empty.
  void ResetPatternData();
  // Drops the previous pattern result and traces the pattern item again.
  void StartPatternStage(std::int32_t width_um);
  // The timer's poll; a merged result goes into the job at once.
  TPatternStep PatternTick();
  // The merger's items into the job under the pattern item; the job is new work.
  void MergePattern();

  // Ends the reader, the pattern threads and the converter before what they
  // write goes.
  void EndWorkers();

 private:
  void Header(const TMainSettings& settings, TJOBDOCUMENT& doc) const;
  void StartConverter(std::unique_ptr<TDXFCONV> conv, bool orderonly, plat::WindowHandle window);
  std::unique_ptr<TDXFITEMS> drawing_;
  std::unique_ptr<TPOLYITEMS> job_;
  std::unique_ptr<TCUTORDER> order_;
  // The reader fills the drawing and the pattern source: declared after
  // both, it ends first. The converter is ended by the destructor.
  std::unique_ptr<TPatternEngine> pattern_;
  std::unique_ptr<TIMPORTREAD> reader_;
  TImportKind readerkind_ = TImportKind::None;
};
