// Drawing import: reading a large DXF into drawing items.
//
// The reader pauses 10 ms after each progress post so the window can keep
// up; those pauses are the window's, not the reader's cost, so the runs use
// a virtual clock and measure the work alone. Goal: at least 100 MB/s.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/threads/clock.h"
#include "quorin/model/dxfread.h"

#ifndef FONT_FILE
#define FONT_FILE ""
#endif

namespace {

// A drawing of about `bytes` bytes: lines, arcs, circles, light-weight
// polylines on a few layers, texts and block insertions, as CAD programs
// write them (R2000 style, with handles and subclass markers).
std::string MakeDrawing(std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 4096);
  s += "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nBOLT\n 10\n0.0\n 20\n0.0\n"
       "  0\nCIRCLE\n  8\n0\n 10\n0.0\n 20\n0.0\n 40\n1.5\n  0\nLINE\n  8\n0\n 10\n-2.0\n 20\n0.0\n 11\n2.0\n 21\n0.0\n"
       "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
  unsigned n = 0;
  auto num = [&](double v) { s += std::to_string(v); s += '\n'; };
  while (s.size() < bytes) {
    double x = (n % 1000) * 1.25, y = (n / 1000) * 0.75;
    const char* layer = n % 3 == 0 ? "CUT" : n % 3 == 1 ? "0" : "HOLES";
    switch (n % 8) {
      case 0: case 1: case 2:
        s += "  0\nLINE\n  5\n1A2B\n330\n1F\n100\nAcDbEntity\n  8\n"; s += layer; s += "\n 62\n3\n100\nAcDbLine\n 10\n"; num(x);
        s += " 20\n"; num(y); s += " 30\n0.0\n 11\n"; num(x + 3.5); s += " 21\n"; num(y + 1.25); s += " 31\n0.0\n";
        break;
      case 3:
        s += "  0\nARC\n  5\n1A2C\n100\nAcDbEntity\n  8\n"; s += layer; s += "\n100\nAcDbCircle\n 10\n"; num(x);
        s += " 20\n"; num(y); s += " 30\n0.0\n 40\n2.5\n100\nAcDbArc\n 50\n15.0\n 51\n195.0\n";
        break;
      case 4:
        s += "  0\nCIRCLE\n  5\n1A2D\n100\nAcDbEntity\n  8\n"; s += layer; s += "\n100\nAcDbCircle\n 10\n"; num(x);
        s += " 20\n"; num(y); s += " 30\n0.0\n 40\n1.0\n";
        break;
      case 5:
        s += "  0\nLWPOLYLINE\n  5\n1A2E\n100\nAcDbEntity\n  8\n"; s += layer; s += "\n100\nAcDbPolyline\n 90\n4\n 70\n1\n";
        for (int k = 0; k < 4; ++k) { s += " 10\n"; num(x + (k & 1) * 2); s += " 20\n"; num(y + (k >> 1) * 2); }
        break;
      case 6:
        s += "  0\nINSERT\n  8\n"; s += layer; s += "\n  2\nBOLT\n 10\n"; num(x); s += " 20\n"; num(y);
        break;
      default:
        s += "  0\nTEXT\n  8\n"; s += layer; s += "\n 10\n"; num(x); s += " 20\n"; num(y); s += " 40\n2.5\n  1\nA-12\n";
        break;
    }
    ++n;
  }
  s += "  0\nENDSEC\n  0\nEOF\n";
  return s;
}

void BM_ReadDxf(benchmark::State& state) {
  const std::string drawing = MakeDrawing(static_cast<std::size_t>(state.range(0)) << 20);
  plat::VirtualClock clock;
  plat::ScopedClock scoped(&clock);
  TDXFITEMS items;
  std::size_t count = 0;
  for (auto _ : state) {
    TDXFREAD r;
    r.items = &items;
    r.fontfile = FONT_FILE;
    r.layers = {"CUT", "HOLES"};
    r.ExecuteBytes(drawing);
    count = items.Count();
    benchmark::DoNotOptimize(r.maxx);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.size()));
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_ReadDxf)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
