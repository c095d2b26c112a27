// patternstage - the pattern stage's controller, its real threads and the job edits.
#include "quorin/app/patternstage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorin/geometry/toolpath.h"

// ---- controller ------------------------------------------------------------------

void TPatternStage::Start(std::int32_t toolwidth_um) {
  Stop();
  tracer_.ClearResult();
  // The tracer gets the reduced width while toolwidth_ keeps the one asked for: 200 traces with
  // 199, and ToolWidth() still answers 200.
  tracer_.Start(toolwidth_um - 1);
  stage_ = 1;
  // No real progress equals -1, so the first Tick reports even a progress of 0.
  lastprogress_ = -1;
  toolwidth_ = toolwidth_um;
}

// Runs the same steps whatever the stage, since Start, Reset and the destructor call it without
// asking. The result list and the tool width survive it; Reset is what drops those.
void TPatternStage::Stop() {
  tracer_.Cancel();
  merger_.RequestStop();
  merger_.WaitIdle();
  items_.Clear();
  stage_ = 0;
}

void TPatternStage::Reset() {
  Stop();
  tracer_.ClearSource();
  tracer_.ClearResult();
  toolwidth_ = 0;
}

// Makes at most one stage change per call, so a merge that ends at once is noticed on the
// following tick. Progress is read before the end of a run is tested, which lets the last change
// and the end arrive in the same answer. Stages 0 and 3 give an empty tick, so merged is reported
// once per run.
TPatternTick TPatternStage::Tick() {
  TPatternTick t;
  if (stage_ == 1) {
    const int p = tracer_.GetProgress();
    if (p != lastprogress_) {
      lastprogress_ = p;
      t.stage = 1;
      t.progress = p;
    }
    if (!tracer_.IsRunning()) {
      // Asked only after IsRunning has turned false, because the outcome is defined for an ended
      // run.
      if (!tracer_.Succeeded()) {
        tracer_.ClearResult();
        stage_ = 0;
        t.failed = true;
        return t;
      }
      stage_ = 2;
      merger_.Start();
      // Unlike the -1 in Start, this keeps a merge progress of 0 from being reported; the first
      // one shown is a change from 0.
      lastprogress_ = 0;
    }
  } else if (stage_ == 2) {
    const int p = merger_.GetProgress();
    if (p != lastprogress_) {
      lastprogress_ = p;
      t.stage = 2;
      t.progress = p;
    }
    if (!merger_.IsBusy()) {
      stage_ = 3;
      t.merged = true;
    }
  }
  return t;
}

// ---- real threads ---------------------------------------------------------------------

class TPatternEngine::Tracer final : public IPatternTracer {
 public:
  // Borrows the library object and both lists, so they must outlive this adapter.
  Tracer(TTRAZEL& t, TTRAZELSRC& s, TTRAZELDST& d) : t_(t), s_(s), d_(d) {}
  void Start(std::int32_t w) override { t_.Start(d_.Handle(), s_.Handle(), w); }
  void Cancel() override { t_.Cancel(); }
  bool IsRunning() const override { return t_.IsRunning(); }
  int GetProgress() const override { return t_.GetProgress(); }
  bool Succeeded() const override { return t_.LastResult(); }
  void ClearResult() override { d_.Clear(); }
  void ClearSource() override { s_.Clear(); }

 private:
  TTRAZEL& t_;
  TTRAZELSRC& s_;
  TTRAZELDST& d_;
};

class TPatternEngine::Merger final : public IPatternMerger {
 public:
  Merger(TPCBCONNECT& c, TPOLYITEMS& items, TTRAZELDST& d) : c_(c), items_(items), d_(d) {}
  void Start() override { c_.Start(&items_, &d_); }
  void RequestStop() override { c_.RequestStop(); }
  void WaitIdle() override { c_.WaitIdle(); }
  bool IsBusy() const override { return c_.IsBusy(); }
  int GetProgress() const override { return c_.GetProgress(); }

 private:
  TPCBCONNECT& c_;
  TPOLYITEMS& items_;
  TTRAZELDST& d_;
};

// The adapters refer to the lists and thread objects, and the stage refers to the adapters.
// Members are built in declaration order, so moving a declaration in the class can break this
// chain.
TPatternEngine::TPatternEngine()
    : tracer_(std::make_unique<Tracer>(trazel_, source, result)),
      merger_(std::make_unique<Merger>(connect_, items, result)),
      stage(std::make_unique<TPatternStage>(*tracer_, *merger_, items)) {}

// The stage goes first: its destructor calls Stop, which needs the adapters, the threads and the
// lists still alive.
TPatternEngine::~TPatternEngine() { stage.reset(); }

// ---- job edits --------------------------------------------------------------------------

void PcbConditions(const TPCBATTR& block, TCUTCONDITIONS& conditions) {
  struct Row {
    int colour, condition, cuttype;
  };
  static constexpr Row kRows[] = {{1, 2, 2}, {2, 0, 10}, {3, 1, 1}, {5, 3, 3}, {7, 4, -1}};
  // Fills every colour with the fallback first, then the table overwrites the five that are
  // converted. Colour 2, for example, ends with condition 0 and cut type 10, while colour 7 keeps
  // the fallback's condition 4 but is converted.
  for (auto& c : conditions) {
    c = block.condition[4];
    c.cuttype = -1;
    c.convert = false;
  }
  for (const Row& r : kRows) {
    TCUTCONDITION& c = conditions[static_cast<std::size_t>(r.colour)];
    c = block.condition[static_cast<std::size_t>(r.condition)];
    c.cuttype = r.cuttype;
    c.convert = true;
  }
}

std::int32_t PatternToolWidthUm(double toolwidth_mm) {
  const double um = std::trunc(toolwidth_mm * 1000.0);
  // Written as a negated test so that NaN gives 0 along with negative widths and those below one
  // micrometre. The cap in the next step keeps the cast inside 32 bits, even for infinity.
  if (!(um > 0)) return 0;
  return um >= 1.0e9 ? 1000000000 : static_cast<std::int32_t>(um);
}

int PatternOrderPosition(const TPOLYITEMS& job, const TCUTORDER& order) {
  auto colour = [&](int entry) {
    // Every order entry must name an existing item, as the pointer is used unchecked. An item
    // without source points counts as colour -1 and matches neither search.
    const TPOLYITEM* item = job.GetItem(order.GetItem(entry));
    return item->source.Empty() ? -1 : ItemColour(*item);
  };
  // Order colours 1, 3, 5, 5 give position 2, before the first outline; 3, 7, 1, 7 give 3, just
  // after the last hole.
  for (int i = 0; i < order.Count(); ++i)
    if (colour(i) == 5) return i;
  for (int i = order.Count() - 1; i >= 0; --i)
    if (const int c = colour(i); c == 3 || c == 1) return i + 1;
  return 0;
}

int AddPatternItem(TPOLYITEMS& job, TCUTORDER& order, const TCUTCONDITION& condition) {
  auto item = std::make_unique<TPOLYITEM>();
  item->parent = -1;
  item->type = kCutTypePatternSource;
  item->keepdirection = true;
  item->closed = item->wasclosed = item->incomplete = item->selected = false;
  item->condition = condition;
  const int position = PatternOrderPosition(job, order);
  const int index = job.Add(std::move(item));
  order.Insert(position, index);
  return index;
}

void RemovePatternResults(TPOLYITEMS& job, TCUTORDER& order) {
  // Walks backwards so that a deletion shifts only items already examined.
  for (int i = job.Count() - 1; i >= 0; --i) {
    if (job.GetItem(i)->type != kCutTypePattern) continue;
    std::vector<int> kept;
    kept.reserve(static_cast<std::size_t>(order.Count()));
    // Removing item 2 turns the order 0, 3, 2, 5 into 0, 2, 4. Parents below are shifted by the
    // same rule, and children of the removed item become parentless.
    for (int v : order)
      if (v != i) kept.push_back(v > i ? v - 1 : v);
    order.Clear();
    for (int v : kept) order.Add(v);
    for (TPOLYITEM* item : job) {
      if (item->parent == i) item->parent = -1;
      else if (item->parent > i) --item->parent;
    }
    job.DeleteItem(i);
  }
}

void MergePatternItems(TPOLYITEMS& job, TCUTORDER& order, int patternindex, TPOLYITEMS& merged) {
  const TPOLYITEM* pattern = job.GetItem(patternindex);
  int at = order.IndexOf(patternindex) + 1;  // 0 when the pattern item has no entry
  // Taking the front item each time while at moves on keeps the merger's sequence in the cutting
  // order: three items starting at position 4 land at 4, 5 and 6.
  while (!merged.Empty()) {
    std::unique_ptr<TPOLYITEM> item = merged.Extract(0);
    item->condition = pattern->condition;
    item->parent = patternindex;
    // The job's rotation applies to the new items as to every other one.
    item->working.Clear();
    item->working.Reserve(item->source.Count());
    for (const TPOLYPOINT* e : item->source) item->working.Add(e->RotatedCopy(job.rotation));
    const int index = job.Add(std::move(item));
    // Cut, listed and previewed from here on, not only after a reload.
    TPOLYITEM& added = *job.GetItem(index);
    // Has to follow the Add, since the tool path is built for an item addressed by its job index.
    BuildItemToolPath(job, index, kCutTypePattern, added.keepdirection, added.condition.finishing);
    order.Insert(at++, index);
  }
}
