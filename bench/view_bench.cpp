// Drawing view: one repaint of a job of 10,000 items into an off-screen image
// of 1000 x 750 pixels, the way the main window paints its bitmap. The job
// is a grid of 5,000 holes (circle contours with an inside circle path,
// 360 segments each) and 5,000 small plates (four lines and an outside path
// with rounded corners), plus 100 faced areas of 20 hatch lines; every item
// is in view at 0.4 mm per pixel. Goals: the full view under 50 ms, the quick
// view (while dragging) under 16 ms; a fine zoom that shows a few items must
// cost next to nothing, because whatever lies outside is skipped before it is
// tessellated. Measured (Release, CPU time on a shared 8-core machine at a
// load of about 35): full about 23 ms, quick about 20 ms (the producer alone
// about 6 ms, the rest one-pixel lines and arrowheads written into the
// image), fine zoom about 3 ms. The quick view's 16 ms was not reached under
// that load; re-measure on a quiet machine.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "quorin/app/viewpaint.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/qtcanvas.h"

namespace {

struct Job {
  TPOLYITEMS items;
  TCUTORDER order;
};

void Add(Job& job, std::unique_ptr<TPOLYITEM> item) { job.order.Add(job.items.Add(std::move(item))); }

std::unique_ptr<TPOLYITEM> Hole(double cx, double cy, double r) {
  auto it = std::make_unique<TPOLYITEM>();
  it->type = kCutInside;
  it->closed = it->wasclosed = true;
  it->condition.toolwidth = 0.6;
  it->source.Add(std::make_unique<TPOLYARC>(true, 1, cx + r, cy, cx + r, cy, -r, 0));
  it->working.Add(std::make_unique<TPOLYARC>(true, 1, cx + r, cy, cx + r, cy, -r, 0));
  const double t = r - 0.3;
  it->toolpath.Add(std::make_unique<TPOLYARC>(true, 1, cx + t, cy, cx + t, cy, -t, 0));
  return it;
}

std::unique_ptr<TPOLYITEM> Plate(double x, double y, double s) {
  auto it = std::make_unique<TPOLYITEM>();
  it->type = kCutOutside;
  it->closed = it->wasclosed = true;
  it->condition.toolwidth = 0.6;
  const double xs[4] = {x, x, x + s, x + s}, ys[4] = {y, y + s, y + s, y};  // clockwise
  for (int i = 0; i < 4; ++i) {
    it->source.Add(std::make_unique<TPOLYLINE>(2, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4]));
    it->working.Add(std::make_unique<TPOLYLINE>(2, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4]));
  }
  const double r = 0.3;
  auto& p = it->toolpath;
  p.Add(std::make_unique<TPOLYLINE>(2, x - r, y, x - r, y + s));
  p.Add(std::make_unique<TPOLYARC>(true, 2, x - r, y + s, x, y + s + r, r, 0));
  p.Add(std::make_unique<TPOLYLINE>(2, x, y + s + r, x + s, y + s + r));
  p.Add(std::make_unique<TPOLYARC>(true, 2, x + s, y + s + r, x + s + r, y + s, 0, -r));
  p.Add(std::make_unique<TPOLYLINE>(2, x + s + r, y + s, x + s + r, y));
  p.Add(std::make_unique<TPOLYARC>(true, 2, x + s + r, y, x + s, y - r, -r, 0));
  p.Add(std::make_unique<TPOLYLINE>(2, x + s, y - r, x, y - r));
  p.Add(std::make_unique<TPOLYARC>(true, 2, x, y - r, x - r, y, 0, r));
  return it;
}

std::unique_ptr<TPOLYITEM> Face(double x, double y, double s) {
  auto it = Plate(x, y, s);
  it->type = kCutFaceHorizontal;
  for (int k = 0; k < 20; ++k) {
    const double yy = y + 0.5 + k * (s - 1) / 19.0;
    it->fill.Add({x + 0.5, yy, x + s - 0.5, yy, static_cast<std::uint8_t>(k % 2)});
  }
  return it;
}

// 125 x 80 cells of 3.2 x 3.75 mm: 400 x 300 mm.
Job& TheJob() {
  static Job* job = [] {
    auto* j = new Job;
    int n = 0;
    for (int row = 0; row < 80; ++row)
      for (int col = 0; col < 125; ++col, ++n) {
        const double x = col * 3.2 + 0.6, y = row * 3.75 + 0.6;
        if (n % 100 == 0)
          Add(*j, Face(x, y, 2.0));
        else if (n % 2)
          Add(*j, Hole(x + 1.0, y + 1.0, 1.0));
        else
          Add(*j, Plate(x, y, 2.0));
      }
    return j;
  }();
  return *job;
}

// A canvas that draws nothing: what the draw-list producer alone costs.
class NullCanvas final : public TViewCanvas {
 public:
  void HatchAll(int, int, TColor, TColor) override {}
  void FillPolygon(const TPxPoint*, int n, TColor) override { calls += n; }
  void Polyline(const TPxPoint*, int n, TColor, int, bool) override { calls += n; }
  void Circle(TPxPoint, double, TColor, int, bool) override { ++calls; }
  void Text(TPxPoint, const std::string&, TColor) override { ++calls; }
  void Image(int, TPxPoint) override { ++calls; }
  long calls = 0;
};

void Paint(benchmark::State& state, bool full, double scale, double ox, double oy,
           bool produce_only = false) {
  Job& job = TheJob();
  QImage image(1000, 750, QImage::Format_RGB32);
  TViewModel m;
  m.t = {ox, oy, scale, image.width(), image.height()};
  m.full = full;
  m.range = {0, 400, 0, 300, 0, 0, 0, 0};
  m.job = &job.items;
  m.order = &job.order;
  m.hasjob = true;
  m.jobhidden = false;
  NullCanvas null;
  for (auto _ : state) {
    if (produce_only) {
      PaintView(m, null);
      continue;
    }
    QPainter p(&image);
    TQtViewCanvas canvas(p);
    PaintView(m, canvas);
  }
  state.counters["items"] = job.items.Count();
}

// The cut moves on by one element or one row, as each progress message
// does: only the pixels of the row left and the row reached are painted
// again, over the bitmap of the last repaint.
void Progress(benchmark::State& state, bool full) {
  Job& job = TheJob();
  QImage image(1000, 750, QImage::Format_RGB32);
  TViewModel m;
  m.t = {-0.5, -0.5, 0.4, image.width(), image.height()};
  m.full = full;
  m.range = {0, 400, 0, 300, 0, 0, 0, 0};
  m.job = &job.items;
  m.order = &job.order;
  m.hasjob = true;
  m.jobhidden = false;
  m.currentrow = 0;
  m.currentline = 0;
  {
    QPainter p(&image);
    TQtViewCanvas canvas(p);
    PaintView(m, canvas);
  }
  const int rows = job.order.Count();
  long pixels = 0;
  for (auto _ : state) {
    const int oldrow = m.currentrow;
    if (++m.currentline > 8) m.currentrow = (m.currentrow + 1) % rows, m.currentline = 0;
    m.only = {};
    const TPxRect only = UniteRects(ViewRowReach(m, oldrow), ViewRowReach(m, m.currentrow));
    m.only = only;
    pixels += static_cast<long>(only.x1 - only.x0) * (only.y1 - only.y0);
    QPainter p(&image);
    TQtViewCanvas canvas(p, QRect(only.x0, only.y0, only.x1 - only.x0, only.y1 - only.y0));
    PaintView(m, canvas);
  }
  state.counters["items"] = job.items.Count();
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}

void BM_FullRepaint(benchmark::State& s) { Paint(s, true, 0.4, -0.5, -0.5); }
void BM_QuickRepaint(benchmark::State& s) { Paint(s, false, 0.4, -0.5, -0.5); }
void BM_FineZoomFullRepaint(benchmark::State& s) { Paint(s, true, 0.01, 200, 150); }
void BM_FullRepaintProducerOnly(benchmark::State& s) { Paint(s, true, 0.4, -0.5, -0.5, true); }

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Progress, quick, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Progress, full, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FineZoomFullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaintProducerOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);  // fonts for the marks' letters
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
