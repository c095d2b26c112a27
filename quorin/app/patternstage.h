// patternstage - the PCB pattern stage of a conversion, and the job edits
// around it.
//
// After a PCB board has been converted, one pattern item stands for the whole
// copper pattern. The library then traces the isolation contours (stage 1,
// on its own thread), the merger chains them into job items (stage 2, on
// another thread), and the main window appends them to the job (stage 3).
// TPatternStage follows both threads from the window's timer through Tick;
// the threads sit behind two small interfaces so that tests can hold them
// at any point with blocking fakes.
//
// Both threads write lists the stage owns: the library its result list, the
// merger the pattern items. Nothing clears or starts over while either still
// runs: Stop cancels the library (which returns once it has stopped), asks
// the merger to stop and waits until it is idle, and only then frees the
// pattern items.
#pragma once

#include <cstdint>
#include <memory>

#include "quorin/geometry/cutorder.h"
#include "quorin/import/pcbconnect.h"
#include "quorin/import/trazelwrap.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/polyitem.h"

// The conversion library's side: isolation contours of the source items into
// the library's result list.
class IPatternTracer {
 public:
  virtual ~IPatternTracer() = default;
  // Running from the moment this returns.
  virtual void Start(std::int32_t toolwidth_um) = 0;
  // Returns when no conversion runs.
  virtual void Cancel() = 0;
  virtual bool IsRunning() const = 0;
  virtual int GetProgress() const = 0;  // 0 to 100
  // The last run's outcome once it has ended: false when the library
  // refused the board or the tool width, or failed on the way.
  virtual bool Succeeded() const = 0;
  virtual void ClearResult() = 0;
  virtual void ClearSource() = 0;
};

// The merger's side: the library's result list into pattern job items.
class IPatternMerger {
 public:
  virtual ~IPatternMerger() = default;
  // Busy from the moment this returns.
  virtual void Start() = 0;
  virtual void RequestStop() = 0;
  // Returns when no merge runs.
  virtual void WaitIdle() = 0;
  virtual bool IsBusy() const = 0;
  virtual int GetProgress() const = 0;  // 0 to 100
};

// What one tick saw, for the window to show.
struct TPatternTick {
  int stage = 0;         // the stage the progress belongs to (1 or 2)
  int progress = -1;     // a changed progress to show, -1 none
  bool merged = false;   // stage 3 reached: the pattern items wait to be merged
  bool failed = false;   // the library's run failed: stage 0, nothing to merge
};

class TPatternStage {
 public:
  TPatternStage(IPatternTracer& tracer, IPatternMerger& merger, TPOLYITEMS& items)
      : tracer_(tracer), merger_(merger), items_(items) {}
  ~TPatternStage() { Stop(); }
  TPatternStage(const TPatternStage&) = delete;
  TPatternStage& operator=(const TPatternStage&) = delete;

  int Stage() const noexcept { return stage_; }
  bool Running() const noexcept { return stage_ == 1 || stage_ == 2; }
  std::int32_t ToolWidth() const noexcept { return toolwidth_; }

  // Stops what runs, empties the result list and starts tracing with the
  // tool width less one micrometre (the library's cut clears the track).
  void Start(std::int32_t toolwidth_um);
  // Stage 0; both threads stopped, the pattern items freed.
  void Stop();
  // Stop, then the library's source and result lists emptied and the tool
  // width forgotten: no pattern any more.
  void Reset();
  // The 100 ms poll. A failed library run ends the stage without a merge
  // and drops what the run left in the result list.
  TPatternTick Tick();

 private:
  IPatternTracer& tracer_;
  IPatternMerger& merger_;
  TPOLYITEMS& items_;
  int stage_ = 0;
  int lastprogress_ = -1;
  std::int32_t toolwidth_ = 0;
};

// The real threads behind the interfaces, and the lists they share. Members
// are destroyed in reverse order: the threads end before the lists go.
class TPatternEngine {
 public:
  TPatternEngine();
  ~TPatternEngine();

  TTRAZELSRC source;
  TTRAZELDST result;
  TPOLYITEMS items;  // the merger's output, handed to the job at stage 3

 private:
  TTRAZEL trazel_;
  TPCBCONNECT connect_;
  class Tracer;
  class Merger;
  std::unique_ptr<Tracer> tracer_;
  std::unique_ptr<Merger> merger_;

 public:
  std::unique_ptr<TPatternStage> stage;
};

// ---- the job around the stage -------------------------------------------------

// Cut type of the pattern item itself (its results are kCutTypePattern).
inline constexpr std::int32_t kCutTypePatternSource = 10;

// The 256 conditions of a PCB job from the attribute block: end-milled holes
// (colour 1), pattern (2), drilled holes (3), outline (5), other (7); every
// other colour has the other figures' condition and is not converted.
void PcbConditions(const TPCBATTR& block, TCUTCONDITIONS& conditions);

// The pattern tool width in micrometres, truncated.
std::int32_t PatternToolWidthUm(double toolwidth_mm);

// Where the pattern item goes in the cutting order: before the first outline
// (colour 5), else after the last hole (colour 3 or 1), else at the front.
int PatternOrderPosition(const TPOLYITEMS& job, const TCUTORDER& order);

// Appends the pattern item and places it in the order; its index.
int AddPatternItem(TPOLYITEMS& job, TCUTORDER& order, const TCUTCONDITION& condition);

// Drops the previous pattern result (items of kCutTypePattern) from the job
// and the order; the indexes of the items that stay are kept valid.
void RemovePatternResults(TPOLYITEMS& job, TCUTORDER& order);

// Moves the merged items into the job as children of the pattern item with
// its condition, right after its order entry (at the front without one);
// `merged` is left empty.
void MergePatternItems(TPOLYITEMS& job, TCUTORDER& order, int patternindex, TPOLYITEMS& merged);
