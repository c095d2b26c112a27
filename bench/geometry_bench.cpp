// Tool-path geometry on a PCB-sized job of about 10,000 items: the board
// outline, four closed polylines of 5,000 segments, 6,000 holes (some of them
// drawn twice, as drawings often do), 3,000 pads and 1,000 small pockets.
// Reports microseconds per item for the nesting, the tool paths (offsets and
// area fills) and the cutting order; the goal for all three together is under
// one second on one core. Measured (Release, one core of a shared 8-core
// machine under load): nesting about 20 ms, tool paths about 90-120 ms, order
// about 4 ms, the whole job about 110-140 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "quorin/geometry/contain.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/offset.h"
#include "quorin/geometry/offset_clip.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/toolpath.h"

namespace {

void AddItem(TPOLYITEMS& items, std::unique_ptr<TFIGURE> f, int type, double tool) {
  auto it = std::make_unique<TPOLYITEM>();
  it->source.AppendClones(*f);
  it->working.AppendClones(*f);
  it->closed = it->wasclosed = true;
  it->keepdirection = true;
  it->type = type;
  it->condition.toolwidth = tool;
  it->condition.depth = 0.2;
  items.Add(std::move(it));
}

std::unique_ptr<TFIGURE> Rect(double x, double y, double w, double h) {
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYLINE>(1, x, y, x, y + h));
  f->Add(std::make_unique<TPOLYLINE>(1, x, y + h, x + w, y + h));
  f->Add(std::make_unique<TPOLYLINE>(1, x + w, y + h, x + w, y));
  f->Add(std::make_unique<TPOLYLINE>(1, x + w, y, x, y));
  return f;
}

std::unique_ptr<TFIGURE> Circle(double cx, double cy, double r) {
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYARC>(true, 2, cx + r, cy, cx + r, cy, -r, 0.0));
  return f;
}

// A closed clockwise wavy ring of n segments.
std::unique_ptr<TFIGURE> Wavy(double cx, double cy, double r, int n, int waves = 40) {
  auto f = std::make_unique<TFIGURE>();
  auto pt = [&](int i) {
    const double a = -2 * M_PI * (i % n) / n;
    const double rr = r + 0.6 * std::sin(waves * a);
    return std::pair{cx + rr * std::cos(a), cy + rr * std::sin(a)};
  };
  for (int i = 0; i < n; ++i) {
    auto [x1, y1] = pt(i);
    auto [x2, y2] = pt(i + 1);
    f->Add(std::make_unique<TPOLYLINE>(3, x1, y1, x2, y2));
  }
  return f;
}

void MakeJob(TPOLYITEMS& items) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(2, 398), uy(2, 248), ur(0.3, 0.6);
  AddItem(items, Rect(0, 0, 400, 250), kCutOutside, 2.0);
  for (int k = 0; k < 4; ++k)
    AddItem(items, Wavy(60 + 90 * k, 200, 25, 5000), k % 2 ? kCutOutside : kCutInside, 1.0);
  for (int i = 0; i < 6000; ++i) {
    const double x = ux(rng), y = uy(rng), r = ur(rng);
    AddItem(items, Circle(x, y, r), kCutInside, 0.5);
    if (i % 50 == 0) AddItem(items, Circle(x, y, r), kCutInside, 0.5);  // drawn twice
  }
  for (int i = 0; i < 3000; ++i) AddItem(items, Rect(ux(rng), uy(rng) * 0.6, 1.5, 2.0), kCutOutside, 0.4);
  for (int i = 0; i < 1000; ++i) AddItem(items, Rect(ux(rng), uy(rng) * 0.6, 3.0, 4.0), kCutFaceHorizontal, 1.0);
}

void BuildPaths(TPOLYITEMS& items) {
  for (int i = 0; i < items.Count(); ++i) {
    TPOLYITEM& it = *items.GetItem(i);
    BuildItemToolPath(items, i, it.type, true, false);
  }
}

void PerItem(benchmark::State& state, const TPOLYITEMS& items) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items.Count());
}

void BM_Nesting(benchmark::State& state) {
  TPOLYITEMS items;
  MakeJob(items);
  for (auto _ : state) FindItemParents(items);
  PerItem(state, items);
}
BENCHMARK(BM_Nesting)->Unit(benchmark::kMillisecond);

void BM_ToolPaths(benchmark::State& state) {
  TPOLYITEMS items;
  MakeJob(items);
  FindItemParents(items);
  for (auto _ : state) BuildPaths(items);
  PerItem(state, items);
}
BENCHMARK(BM_ToolPaths)->Unit(benchmark::kMillisecond);

void BM_CutOrder(benchmark::State& state) {
  TPOLYITEMS items;
  MakeJob(items);
  FindItemParents(items);
  BuildPaths(items);
  TCUTORDER order;
  for (auto _ : state) BuildCutOrder(items, order);
  PerItem(state, items);
}
BENCHMARK(BM_CutOrder)->Unit(benchmark::kMillisecond);

void BM_WholeJob(benchmark::State& state) {
  TPOLYITEMS items;
  MakeJob(items);
  TCUTORDER order;
  for (auto _ : state) {
    FindItemParents(items);
    BuildPaths(items);
    BuildCutOrder(items, order);
  }
  PerItem(state, items);
}
BENCHMARK(BM_WholeJob)->Unit(benchmark::kMillisecond);

// The worst case for the loop removal: a 5,000-segment contour with 400
// short waves offset by more than their curvature, so that every wave leaves
// a loop to cut out.
void BM_OffsetManyLoops(benchmark::State& state) {
  auto f = Wavy(0, 0, 25, 5000, 400);
  TFIGURE out;
  for (auto _ : state) {
    OffsetFigure(*f, out, static_cast<int>(state.range(0)), 1.0);
    benchmark::DoNotOptimize(out.Count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f->Count());
}
BENCHMARK(BM_OffsetManyLoops)->Arg(kSideInside)->Arg(kSideOutside)->Unit(benchmark::kMillisecond);

// A 10 x 1 strip whose long sides are 2,500 segments each, offset inside by
// more than half its width: every element turns round and no loop closes, the
// slowest way through the loop removal.
void BM_OffsetTurnedStrip(benchmark::State& state) {
  auto f = std::make_unique<TFIGURE>();
  const int n = 2500;
  for (int i = 0; i < n; ++i) f->Add(std::make_unique<TPOLYLINE>(1, 10.0 * i / n, 1.0, 10.0 * (i + 1) / n, 1.0));
  f->Add(std::make_unique<TPOLYLINE>(1, 10.0, 1.0, 10.0, 0.0));
  for (int i = n; i > 0; --i) f->Add(std::make_unique<TPOLYLINE>(1, 10.0 * i / n, 0.0, 10.0 * (i - 1) / n, 0.0));
  f->Add(std::make_unique<TPOLYLINE>(1, 0.0, 0.0, 0.0, 1.0));
  TFIGURE out;
  for (auto _ : state) {
    OffsetFigure(*f, out, kSideInside, 0.6);
    benchmark::DoNotOptimize(out.Count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f->Count());
}
BENCHMARK(BM_OffsetTurnedStrip)->Unit(benchmark::kMillisecond);

// A 10,000-vertex contour (a wavy ring whose offset the element method makes
// without trouble) and a drawing of 1,000 contours of 40 vertices each,
// offset inside and outside by 0.5 mm: the method's own path, as the tool
// paths use it, trust checks included. Measured (Release, pinned to one
// core with taskset, runs interleaved with a build from before the checks;
// no core was idle, so +-15%): 10,000 vertices 18.5-20.5 ms against
// 16.5-20.5 ms before, 1,000 contours 31-38 ms against 30-40 ms before.
// Run with MALLOC_TRIM_THRESHOLD_=1000000000 MALLOC_MMAP_THRESHOLD_=100000000:
// with glibc's defaults the freed heap top goes back to the system between
// iterations and the next one's page faults double the 10,000-vertex figure
// (43 ms against 25 ms before, whose many small grid cells happened to
// keep the heap top in use).
void BM_Offset10kContour(benchmark::State& state) {
  auto f = Wavy(0, 0, 50, 10000, 40);
  TFIGURE out;
  for (auto _ : state) {
    OffsetFigure(*f, out, static_cast<int>(state.range(0)), 0.5);
    benchmark::DoNotOptimize(out.Count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f->Count());
}
BENCHMARK(BM_Offset10kContour)->Arg(kSideInside)->Arg(kSideOutside)->Unit(benchmark::kMillisecond);

std::vector<std::unique_ptr<TFIGURE>> Drawing() {
  std::vector<std::unique_ptr<TFIGURE>> figs;
  for (int i = 0; i < 1000; ++i) figs.push_back(Wavy(20.0 * (i % 40), 20.0 * (i / 40), 6, 40, 4));
  return figs;
}

void BM_Offset1000Contours(benchmark::State& state) {
  const auto figs = Drawing();
  TFIGURE out;
  for (auto _ : state)
    for (const auto& f : figs) {
      OffsetFigure(*f, out, static_cast<int>(state.range(0)), 0.5);
      benchmark::DoNotOptimize(out.Count());
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_Offset1000Contours)->Arg(kSideInside)->Arg(kSideOutside)->Unit(benchmark::kMillisecond);

// The polygon-library path on the same inputs, as the offset takes it when
// the element method cannot be trusted (goal: within 3 times the above).
// Measured as above: 10,000 vertices 30-45 ms, 1,000 contours 17-27 ms.
void BM_Fallback10kContour(benchmark::State& state) {
  auto f = Wavy(0, 0, 50, 10000, 40);
  const std::vector<geom::Seg> segs = geom::ToSegs(*f);
  const double shift = (state.range(0) == kSideInside) == IsFigureClockwise(*f) ? 0.5 : -0.5;
  for (auto _ : state) {
    TFIGURE out;
    for (const auto& r : geom::ClipOffsetRegions(segs, IsFigureClockwise(*f), shift)) geom::WriteSegs(r, out);
    benchmark::DoNotOptimize(out.Count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f->Count());
}
BENCHMARK(BM_Fallback10kContour)->Arg(kSideInside)->Arg(kSideOutside)->Unit(benchmark::kMillisecond);

void BM_Fallback1000Contours(benchmark::State& state) {
  const auto figs = Drawing();
  for (auto _ : state)
    for (const auto& f : figs) {
      const bool cw = IsFigureClockwise(*f);
      const double shift = (state.range(0) == kSideInside) == cw ? 0.5 : -0.5;
      TFIGURE out;
      for (const auto& r : geom::ClipOffsetRegions(geom::ToSegs(*f), cw, shift)) geom::WriteSegs(r, out);
      benchmark::DoNotOptimize(out.Count());
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_Fallback1000Contours)->Arg(kSideInside)->Arg(kSideOutside)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
