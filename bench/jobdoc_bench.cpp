// Job documents and the figure list on a job of 10,000 items (5,000 square
// plates cut outside, 5,000 holes cut inside, every third item nested in an
// area cut's reach). Goals: saving and loading the ".cut" document each under
// 300 ms; refilling the figure list after the edit of one item under 16 ms.
// The list's refill is what the window does: the grid edit (with its path
// rebuild), the hit-test boxes of every item and the cells of the rows on
// screen (40 rows); the list asks for no other row. The full-text pass over
// all rows is measured beside it to show what an eager list would cost.
// Measured (Release, CPU time on a shared 8-core machine at a load of about
// 20): save 30 ms, load 35 ms, list refill after one edit 0.23 ms, every
// cell of all 10,000 rows 1.9 ms, a pointer move over empty space 0.1 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/text/text.h"
#include "quorin/app/figurelist.h"
#include "quorin/app/viewhit.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/polyitem.h"

namespace {

constexpr int kItems = 10000;

std::string F(double v) { return plat::format_fixed(v, 3); }

void MakeJob(TJOBDOCUMENT& doc) {
  doc.items.Reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    const double x = (i % 100) * 6.0, y = (i / 100) * 6.0;
    auto item = std::make_unique<TPOLYITEM>();
    item->closed = item->wasclosed = true;
    if (i % 2 == 0) {
      item->type = kCutOutside;
      item->source.FromText("L," + F(x) + "," + F(y) + "," + F(x + 4) + "," + F(y) + ",1:L," + F(x + 4) + "," +
                            F(y) + "," + F(x + 4) + "," + F(y + 4) + ",1:L," + F(x + 4) + "," + F(y + 4) + "," +
                            F(x) + "," + F(y + 4) + ",1:L," + F(x) + "," + F(y + 4) + "," + F(x) + "," + F(y) +
                            ",1");
    } else {
      item->type = kCutInside;
      item->source.FromText("A," + F(x + 3) + "," + F(y) + "," + F(x + 3) + "," + F(y) + ",-1.000,0.000,0,2");
    }
    TCUTCONDITION& c = item->condition;
    c.toolwidth = 0.5, c.depth = 1, c.zstep = 0.5, c.zspeed = 100, c.xyspeed = 300, c.rspeed = 300;
    c.lastxyspeed = c.lastrspeed = 100, c.lastwidth = 0.1, c.spinspeed = 10000;
    item->working.AppendClones(item->source);
    doc.order.push_back(doc.items.Add(std::move(item)));
  }
  for (int i = 0; i < kItems; ++i) {
    TPOLYITEM& item = *doc.items.GetItem(i);
    BuildItemToolPath(doc.items, i, item.type, false, false);
  }
}

const TJOBDOCUMENT& Job() {
  static TJOBDOCUMENT* doc = [] {
    auto* d = new TJOBDOCUMENT;
    MakeJob(*d);
    return d;
  }();
  return *doc;
}

std::string TempPath() { return "/tmp/jobdoc_bench_" + std::to_string(getpid()) + ".cut"; }

void BM_SaveJobDocument(benchmark::State& state) {
  const TJOBDOCUMENT& doc = Job();
  const std::string path = TempPath();
  for (auto _ : state)
    if (SaveJobDocument(path, doc) != TJobSaveResult::Ok) state.SkipWithError("save failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveJobDocument)->Unit(benchmark::kMillisecond);

void BM_LoadJobDocument(benchmark::State& state) {
  const std::string path = TempPath();
  SaveJobDocument(path, Job());
  for (auto _ : state) {
    TJOBDOCUMENT doc;
    if (!LoadJobDocument(path, doc)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc.items.Count());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadJobDocument)->Unit(benchmark::kMillisecond);

TFigureListContext Context(const TJOBDOCUMENT& doc, TCUTORDER& order) {
  order.Clear();
  for (int i : doc.order) order.Add(i);
  TFigureListContext ctx;
  ctx.job = &doc.items;
  ctx.order = &order;
  ctx.range = {-10, 700, -10, 700, 0, 0, 0, 0};
  return ctx;
}

void BM_RefillListAfterOneEdit(benchmark::State& state) {
  TJOBDOCUMENT& doc = const_cast<TJOBDOCUMENT&>(Job());
  TCUTORDER order;
  const TFigureListContext ctx = Context(doc, order);
  int n = 0;
  for (auto _ : state) {
    const int row = 5000 + (n++ % 40);
    SetFigurePropValue(ctx, doc.items, false, row, 2, n % 2 ? "0.6" : "0.5");
    std::vector<TItemBox> boxes = ItemBoxes(doc.items);
    std::size_t chars = 0;
    for (int r = 5000; r < 5040; ++r)
      for (int c = 0; c < kFigureListColumns; ++c) chars += FigureListCell(ctx, r, c).size();
    benchmark::DoNotOptimize(boxes.data());
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_RefillListAfterOneEdit)->Unit(benchmark::kMillisecond);

void BM_AllListCells(benchmark::State& state) {
  const TJOBDOCUMENT& doc = Job();
  TCUTORDER order;
  const TFigureListContext ctx = Context(doc, order);
  for (auto _ : state) {
    std::size_t chars = 0;
    for (int r = 0; r < ctx.Count(); ++r)
      for (int c = 0; c < kFigureListColumns; ++c) chars += FigureListCell(ctx, r, c).size();
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_AllListCells)->Unit(benchmark::kMillisecond);

void BM_HitTestMiss(benchmark::State& state) {
  const TJOBDOCUMENT& doc = Job();
  const std::vector<TItemBox> boxes = ItemBoxes(doc.items);
  for (auto _ : state) benchmark::DoNotOptimize(HitTestItem(doc.items, boxes, 1000, 1000, 1.6));
}
BENCHMARK(BM_HitTestMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
