// jobsession - the job the operator works on, without a window: the drawing,
// the job items, the cutting order, the state flags the commands' rules read
// (held as the rules' own snapshot), and the document and rebuild operations
// on them. The main window keeps the widgets, the workers and the dialogs and
// calls in here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quorin/app/mainactions.h"
#include "quorin/app/mainsettings.h"
#include "quorin/import/jobdoc.h"
#include "trazel/trazel.h"

class TCUTORDER;
class TDXFITEMS;
class TPOLYITEMS;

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
  // The tap table's values on the tap items; an unreadable table changes nothing.
  void ApplyTapTables();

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

 private:
  void Header(const TMainSettings& settings, TJOBDOCUMENT& doc) const;
  std::unique_ptr<TDXFITEMS> drawing_;
  std::unique_ptr<TPOLYITEMS> job_;
  std::unique_ptr<TCUTORDER> order_;
};
