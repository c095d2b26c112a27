// Drawing import and conversion: reading a large DXF into drawing items, and
// converting a drawing of 10,000 segments into job items with tool paths
// and a cutting order.
//
// The workers pause after progress posts so the window can keep up; those
// pauses are the window's, not the workers' cost, so the runs use a virtual
// clock and measure the work alone. Goals: reading at least 100 MB/s;
// converting 10,000 segments in under one second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "platform/threads/clock.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfread.h"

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

// Squares with a square hole each, 10,000 lines in shuffled order, so
// chaining has to find every next segment by its end point.
void BM_ConvertDrawing(benchmark::State& state) {
  plat::VirtualClock clock;
  plat::ScopedClock scoped(&clock);
  struct L {
    double x1, y1, x2, y2;
  };
  std::vector<L> lines;
  const int cells = static_cast<int>(state.range(0)) / 8;
  for (int c = 0; c < cells; ++c) {
    double x = (c % 50) * 12.0, y = (c / 50) * 12.0;
    for (double s : {10.0, 4.0}) {
      double o = (10.0 - s) / 2;
      lines.push_back({x + o, y + o, x + o + s, y + o});
      lines.push_back({x + o + s, y + o, x + o + s, y + o + s});
      lines.push_back({x + o + s, y + o + s, x + o, y + o + s});
      lines.push_back({x + o, y + o + s, x + o, y + o});
    }
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
  TDXFITEMS drawing;
  for (const L& l : lines) drawing.Emplace<TDXFITEM_LINE>(1, l.x1, l.y1, l.x2, l.y2, DXF_NO_DEPTH, 1, -1);
  std::size_t count = 0;
  for (auto _ : state) {
    TPOLYITEMS items;
    TCUTORDER order;
    TDXFCONV conv;
    conv.drawing = &drawing;
    conv.items = &items;
    conv.order = &order;
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    conv.Execute();
    count = static_cast<std::size_t>(items.Count());
    if (conv.failed) state.SkipWithError(conv.errormessage.c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_ConvertDrawing)->Arg(10000)->Unit(benchmark::kMillisecond);

// One closed contour of 10,000 chords (a circle of radius 50 mm), listed in
// shuffled order: a single long chain, offset as one outside contour.
void BM_ConvertLongContour(benchmark::State& state) {
  plat::VirtualClock clock;
  plat::ScopedClock scoped(&clock);
  const int n = static_cast<int>(state.range(0));
  std::vector<int> ids(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
  TDXFITEMS drawing;
  auto at = [&](int i, double& x, double& y) {
    double a = 2 * 3.14159265358979323846 * (i % n) / n;
    x = 50 * std::cos(a);
    y = 50 * std::sin(a);
  };
  for (int i : ids) {
    double x1, y1, x2, y2;
    at(i, x1, y1);
    at(i + 1, x2, y2);
    drawing.Emplace<TDXFITEM_LINE>(1, x1, y1, x2, y2, DXF_NO_DEPTH, 1, -1);
  }
  std::size_t count = 0;
  for (auto _ : state) {
    TPOLYITEMS items;
    TCUTORDER order;
    TDXFCONV conv;
    conv.drawing = &drawing;
    conv.items = &items;
    conv.order = &order;
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    conv.Execute();
    count = static_cast<std::size_t>(items.Count());
    if (conv.failed) state.SkipWithError(conv.errormessage.c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_ConvertLongContour)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
