// Contour merging of the isolation contours of the dense board that the
// library's benchmark converts (100 x 80 mm, 2,000 pads, 1,000 tracks, a
// 0.2 mm tool on 1 mm tiles): milliseconds per board for the merge alone,
// with the grids and, for the ratio, with the plain scans.
// Goal: under 100 ms per board on one core. Measured: 20 ms with the grids,
// 2.0 s with the plain scans (21,340 pieces into 982 contours).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quorin/import/pcbconnect.h"
#include "quorin/import/trazelwrap.h"

namespace {

std::vector<PCBITEMREC> Board(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> x(0, 100000), y(0, 80000), pad(800, 2000), track(250, 600),
      len(500, 10000), dir(0, 3);
  std::vector<PCBITEMREC> items;
  for (int i = 0; i < 2000; ++i)
    items.push_back({i % 2 ? TRAZEL_PCBPOINT : TRAZEL_PCBPOINTSQ, x(rng), y(rng), 0, 0, pad(rng)});
  for (int i = 0; i < 1000; ++i) {
    const int32_t x0 = x(rng), y0 = y(rng), d = len(rng);
    int32_t x1 = x0, y1 = y0;
    switch (dir(rng)) {
      case 0: x1 += d; break;
      case 1: y1 += d; break;
      case 2: x1 += d, y1 -= d; break;
      default: x1 += d / 3, y1 += d; break;
    }
    items.push_back({i % 2 ? TRAZEL_PCBLINE : TRAZEL_PCBLINESQ, x0, y0, x1, y1, track(rng)});
  }
  return items;
}

const std::vector<FIGUREITEMREC>& Pieces() {
  static const std::vector<FIGUREITEMREC> pieces = [] {
    TTRAZELSRC src;
    for (const auto& it : Board(7)) src.AddItem(it);
    TTRAZELDST dst;
    TTRAZEL conv;
    conv.Start(dst.Handle(), src.Handle(), 199);
    conv.WaitIdle();
    std::vector<FIGUREITEMREC> out(static_cast<std::size_t>(dst.GetCount()));
    for (int i = 0; i < dst.GetCount(); ++i) dst.GetItem(i, out[static_cast<std::size_t>(i)]);
    return out;
  }();
  return pieces;
}

void BM_MergeBoard(benchmark::State& state) {
  const auto& pieces = Pieces();
  TMERGECONTROL control;
  control.plain = state.range(0) != 0;
  int items = 0;
  for (auto _ : state) {
    TPOLYITEMS job;
    MergeFigureItems(pieces, job, control);
    items = job.Count();
  }
  state.counters["pieces"] = static_cast<double>(pieces.size());
  state.counters["contours"] = items;
  state.SetLabel(control.plain ? "ms per board, plain scans" : "ms per board");
}
BENCHMARK(BM_MergeBoard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
