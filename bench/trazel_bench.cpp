// Isolation contours of a dense board through the library's C interface:
// 100 x 80 mm, 2,000 round and square pads and 1,000 tracks of every kind and
// direction, a 0.2 mm tool, tiles of 1 mm as the operator program uses them.
// Goal: under 0.5 s per board on one core. Measured: 0.47 s (best of 12, on a
// build machine shared with a load average above 40), about 6.5e9
// instructions per board; with the fallback 10 mm tiles about 1.7 s.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "trazel/trazel.h"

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
      case 2: x1 += d, y1 -= d; break;  // 45 degrees
      default: x1 += d / 3, y1 += d; break;
    }
    items.push_back({i % 2 ? TRAZEL_PCBLINE : TRAZEL_PCBLINESQ, x0, y0, x1, y1, track(rng)});
  }
  return items;
}

void BM_ConvertBoard(benchmark::State& state) {
  const auto items = Board(7);
  TRAZELSRC src = Trazel_CreateSrc();
  for (const auto& it : items) Trazel_SrcAddItem(src, &it);
  TRAZELDST dst = Trazel_CreateDst();
  TRAZELCONV conv = Trazel_ConvertCreate(static_cast<int32_t>(state.range(0)));
  int64_t figures = 0;
  for (auto _ : state) {
    Trazel_DstClear(dst);
    Trazel_Convert(conv, dst, src, 200);
    figures = Trazel_DstGetCount(dst);
  }
  state.counters["figures"] = static_cast<double>(figures);
  state.SetLabel("ms per board");
  Trazel_ConvertDelete(conv);
  Trazel_DeleteDst(dst);
  Trazel_DeleteSrc(src);
}
BENCHMARK(BM_ConvertBoard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
