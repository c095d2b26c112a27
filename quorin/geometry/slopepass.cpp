// slopepass - the passes of a slope cut.
//
// r is half the tool width, R the slope's arc radius, W the slope width.
// Pass counts are found by bounded loops over the pass depths, computed
// incrementally rather than by asking PassDepth afresh for every k.
#include "quorin/geometry/slopepass.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "quorin/geometry/offset.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/toolpath.h"

namespace {

constexpr double kGridMm = 0.01;  // resolution of the width search
constexpr double kMaxWidthMm = 100000.0;  // widest slope the search looks for

std::mutex& CacheLock() {
  static std::mutex m;
  return m;
}

// FNV-1a over the values the width depends on.
struct Hasher {
  std::uint64_t h = 1469598103934665603ULL;
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ULL;
    }
  }
  void D(double v) { Bytes(&v, sizeof v); }
  void I(std::int64_t v) { Bytes(&v, sizeof v); }
};

std::uint64_t WidthKey(const TPOLYITEM& item) {
  Hasher h;
  const TCUTCONDITION& c = item.condition;
  h.I(c.slopeshape);
  h.I(c.slopearc);
  h.I(c.slopezbystep);
  for (double v : {c.slopexystep, c.slopezstep, c.depth, c.zstep, c.toolwidth, c.sloperadius}) h.D(v);
  h.I(item.working.Count());
  for (const TPOLYPOINT* e : item.working) {
    h.I(static_cast<int>(e->kind));
    for (double v : {e->x1, e->y1, e->x2, e->y2}) h.D(v);
    if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      h.D(a->dx);
      h.D(a->dy);
      h.I(a->clockwise);
    } else if (const TPOLYARCR* cr = As<TPOLYARCR>(e)) {
      h.D(cr->r);
    }
  }
  return h.h | 1;  // never 0, the key of "nothing cached"
}

bool IsSideShape(int s) { return s >= 0 && s <= 3; }
bool IsPointShape(int s) { return s == -1 || s == -2; }
bool Positive(double v) { return v > 0 && std::isfinite(v); }

double HalfTool(const TPOLYITEM& item) { return item.condition.toolwidth / 2; }

// The horizontal distance of the arc profile at depth d.
double ArcRun(double R, double d) { return R - std::sqrt(std::max(0.0, R * R - d * d)); }

// Offset by a signed distance: inside when positive, outside when negative.
void OffsetBy(const TFIGURE& src, TFIGURE& dst, double d) {
  if (d >= kRadiusTolMm) OffsetInside(src, dst, d);
  else if (d <= -kRadiusTolMm) OffsetOutside(src, dst, -d);
  else CopyAsPath(src, dst);
}

double ComputeWidth(TPOLYITEM& item);

int CountPasses(TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  const int shape = c.slopeshape;
  const double tw = c.toolwidth, xys = c.slopexystep;
  auto clampcount = [](double v) {
    if (!(v >= 0)) return 0;
    return v > kMaxSlopePasses ? -1 : static_cast<int>(v);
  };
  if (c.slopearc && c.slopezbystep) {
    const double R = c.sloperadius, W = SlopeWidth(item);
    const double target = IsSideShape(shape) ? W - tw : (W - tw) / 2;
    int count = 0;
    for (int k = 0;; ++k) {
      const double d = k * c.zstep;
      if (d > R) break;
      if (++count > kMaxSlopePasses) return -1;
      if (ArcRun(R, d) >= target) break;
    }
    return count;
  }
  if (shape == -2) {
    if (c.slopearc) {
      // Steps up to and including the first whose depth reaches the cut depth.
      const double R = c.sloperadius;
      double depth = 0;
      for (int k = 0; k <= kMaxSlopePasses; ++k) {
        const double run = k * xys;
        depth = R * R - run * run >= 0 ? R - std::sqrt(R * R - run * run) : depth + c.zstep;
        if (depth >= c.depth) return k + 1;
      }
      return -1;
    }
    return clampcount(std::ceil(c.depth / c.slopezstep) + 1);
  }
  const double W = SlopeWidth(item);
  if (IsSideShape(shape)) return clampcount(std::trunc((W - (tw - xys)) / xys));
  return clampcount(std::trunc((xys + (W - tw) / 2) / xys));
}

// The pass line of a side slope at offset e: parallel to the side from
// corner v to corner w, moved into the figure by e along the sides at v and w
// and shortened by r at both ends.
struct PassLine {
  double x1, y1, x2, y2;
};

bool SideCorners(const TPOLYITEM& item, double pts[4][2]) {
  if (item.working.Count() < 4) return false;
  int s = item.condition.slopeshape;
  if (item.condition.slopearc) s = (s + 2) % 4;
  const int v = s % 4, w = (s + 1) % 4;
  const int vp = (v + 3) % 4, wn = (w + 1) % 4;
  const int idx[4] = {v, w, vp, wn};
  for (int k = 0; k < 4; ++k) {
    pts[k][0] = item.working.GetItem(idx[k])->x1;
    pts[k][1] = item.working.GetItem(idx[k])->y1;
  }
  return true;
}

PassLine SideLine(const double pts[4][2], double e, double r, bool reverse) {
  auto along = [&](int from, int to, double dist, double& x, double& y) {
    const double dx = pts[to][0] - pts[from][0], dy = pts[to][1] - pts[from][1];
    const double len = std::hypot(dx, dy);
    x = pts[from][0] + (len > 0 ? dist * dx / len : 0);
    y = pts[from][1] + (len > 0 ? dist * dy / len : 0);
  };
  double ax, ay, bx, by;
  along(0, 2, e, ax, ay);  // v towards its previous corner
  along(1, 3, e, bx, by);  // w towards its next corner
  const double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
  if (len > 0) {
    ax += r * dx / len;
    ay += r * dy / len;
    bx -= r * dx / len;
    by -= r * dy / len;
  }
  if (reverse) return {bx, by, ax, ay};
  return {ax, ay, bx, by};
}

void AddLine(TFIGURE& f, double x1, double y1, double x2, double y2) {
  f.Add(std::make_unique<TPOLYLINE>(0, x1, y1, x2, y2));
}

}  // namespace

bool SlopeSettingsValid(const TPOLYITEM& item) {
  const TCUTCONDITION& c = item.condition;
  if (!IsSideShape(c.slopeshape) && !IsPointShape(c.slopeshape)) return false;
  if (!(c.toolwidth >= 0) || !std::isfinite(c.toolwidth) || !std::isfinite(c.depth)) return false;
  if (!Positive(c.slopexystep)) return false;
  if (c.slopearc) {
    if (!Positive(c.sloperadius) || !Positive(c.zstep)) return false;
  } else if (!Positive(c.slopezstep)) {
    return false;
  }
  // The continuous form clears each level in steps of half the tool width.
  return c.slopelayered || Positive(c.toolwidth);
}

double SlopeWidth(TPOLYITEM& item) {
  const std::uint64_t key = WidthKey(item);
  {
    std::lock_guard<std::mutex> lock(CacheLock());
    if (item.slopewidthvalid && item.slopewidthkey == key) return item.slopewidth;
  }
  const double w = ComputeWidth(item);
  std::lock_guard<std::mutex> lock(CacheLock());
  item.slopewidth = w;
  item.slopewidthkey = key;
  item.slopewidthvalid = true;
  return w;
}

namespace {

double ComputeWidth(TPOLYITEM& item) {
  const TFIGURE& f = item.working;
  const TCUTCONDITION& c = item.condition;
  if (f.Count() == 1) {
    if (const TPOLYARC* a = As<TPOLYARC>(f.GetItem(0))) return 2 * a->Radius();
    if (const TPOLYARCR* r = As<TPOLYARCR>(f.GetItem(0))) return 2 * r->r;
  }
  if (f.Count() == 4) {
    auto d = [&](int i, int j) {
      const TPOLYPOINT* a = f.GetItem(i % 4);
      const TPOLYPOINT* b = f.GetItem(j % 4);
      return Distance(a->x1, a->y1, b->x1, b->y1);
    };
    const int s = c.slopeshape;
    if (s == -2 && !c.slopearc) {
      const int n = CountPasses(item);
      return n > 0 ? n * c.slopexystep : 0.0;
    }
    if (IsSideShape(s)) return std::min({d(s, s + 3), d(s, s + 2), d(s + 1, s + 3), d(s + 1, s + 2)});
    double m = 1e300;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) m = std::min(m, d(i, j));
    return m;
  }
  // The largest inside offset, on a 0.01 grid, that still has more than two
  // elements, reaches from the wall to the middle: half the width. The pass
  // counts take W as a full width, as for one arc or four elements, so the
  // width is twice that distance. No inside offset can be wider than the
  // figure itself, which bounds the search.
  if (f.Empty()) return 0;
  double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
  for (const TPOLYPOINT* e : f) {
    minx = std::min({minx, e->x1, e->x2});
    maxx = std::max({maxx, e->x1, e->x2});
    miny = std::min({miny, e->y1, e->y2});
    maxy = std::max({maxy, e->y1, e->y2});
  }
  // Nor need it look beyond any machine's reach: an absurdly large contour
  // would otherwise cost one offset per 10 mm of its size.
  const double extent = std::max(maxx - minx, maxy - miny) / kGridMm;
  const double cap = kMaxWidthMm / kGridMm;
  const long long limit = static_cast<long long>(extent < cap ? extent : cap) + 1;
  auto works = [&](long long hundredths) {
    if (hundredths <= 0) return true;
    if (hundredths > limit) return false;
    TFIGURE off;
    OffsetInside(f, off, hundredths * kGridMm);
    return !off.offsetFailed && off.Count() > 2;
  };
  long long last = 0;
  for (long long d = 100; works(d); d += 1000) last = d;
  for (long long step : {100LL, 10LL, 1LL})
    for (int k = 0; k < 10 && works(last + step); ++k) last += step;
  return 2 * (last * kGridMm);
}

}  // namespace

double PassDepth(const TPOLYITEM& item, int n) {
  const TCUTCONDITION& c = item.condition;
  if (!c.slopearc) return n * c.slopezstep;
  if (c.slopezbystep) return n * c.zstep;
  const double R = c.sloperadius;
  double depth = 0;
  for (int i = 0; i <= n && i <= kMaxSlopePasses; ++i) {
    const double run = i * c.slopexystep;
    depth = R * R - run * run >= 0 ? R - std::sqrt(R * R - run * run) : depth + c.zstep;
  }
  return depth;
}

double PassOffset(const TPOLYITEM& item, double z) {
  const TCUTCONDITION& c = item.condition;
  const double r = HalfTool(item);
  if (!c.slopearc) {
    if (c.slopeshape == -2) return c.slopexystep * std::max(c.depth - z, 0.0) / c.slopezstep - r;
    return r + z / c.slopezstep * c.slopexystep;
  }
  const double R = c.sloperadius;
  if (c.slopeshape == -2) return ArcRun(R, std::clamp(R - z, 0.0, R)) - r;
  if (c.slopeshape == -1) return r + ArcRun(R, std::clamp(z, 0.0, R));
  return r + ArcRun(R, std::clamp(R - z, 0.0, R));
}

int SlopePassCount(TPOLYITEM& item) {
  if (!SlopeSettingsValid(item)) return 0;
  const int n = CountPasses(item);
  return n < 0 ? 0 : n;
}

void BuildSlopePasses(TPOLYITEM& item, int n, TFIGURE& figure, double& z) {
  figure.Clear();
  figure.offsetFailed = false;
  z = 0;
  const int count = SlopePassCount(item);
  if (n < 0 || n >= count) return;
  const TCUTCONDITION& c = item.condition;
  const int shape = c.slopeshape;
  const double r = HalfTool(item);
  const bool has_next = n + 1 < count;

  if (c.slopelayered) {
    const double limit = c.depth - c.beginzpos;
    z = std::min(PassDepth(item, n), limit);
    const double e = PassOffset(item, z);
    const double f = has_next ? PassOffset(item, std::min(PassDepth(item, n + 1), limit)) : e;
    if (IsPointShape(shape)) {
      TFIGURE next;
      if (has_next) OffsetBy(item.working, next, f);
      OffsetBy(item.working, figure, e);
      if (figure.Empty()) return;
      if (has_next && !next.Empty())
        AddLine(figure, figure.GetItem(0)->x1, figure.GetItem(0)->y1, next.GetItem(0)->x1, next.GetItem(0)->y1);
      return;
    }
    double pts[4][2];
    if (!SideCorners(item, pts)) return;
    const PassLine l = SideLine(pts, e, r, n % 2 == 1);
    AddLine(figure, l.x1, l.y1, l.x2, l.y2);
    if (has_next) {
      const PassLine m = SideLine(pts, f, r, (n + 1) % 2 == 1);
      AddLine(figure, l.x2, l.y2, m.x1, m.y1);
    }
    return;
  }

  // Continuous: pass n clears its whole level, from the wall to the innermost pass.
  z = std::min(PassDepth(item, n), c.depth);
  double e = PassOffset(item, z);
  double q = PassOffset(item, PassDepth(item, count - 1));
  double step = c.toolwidth * (shape == -2 ? -0.5 : 0.5);
  if (IsPointShape(shape)) {
    double px = 0, py = 0;
    bool first = true;
    for (int k = 0; k <= kMaxSlopePasses; ++k) {
      const double o = e + k * step;
      if (shape == -2 ? !(o > q) : !(o < q)) break;
      TFIGURE level;
      OffsetBy(item.working, level, o);
      if (level.Empty()) break;
      if (!first) AddLine(figure, px, py, level.GetItem(0)->x1, level.GetItem(0)->y1);
      figure.AppendClones(level);
      px = level.GetItem(level.Count() - 1)->x2;
      py = level.GetItem(level.Count() - 1)->y2;
      first = false;
    }
    return;
  }
  double pts[4][2];
  if (!SideCorners(item, pts)) return;
  if (e > q) {
    std::swap(e, q);
    step = std::fabs(step);
  }
  double px = 0, py = 0;
  for (int k = 0; k <= kMaxSlopePasses; ++k) {
    double o = e + k * step;
    const bool last = o + r >= q;
    if (last) o = q - r;
    const PassLine l = SideLine(pts, o, r, k % 2 == 1);
    if (k > 0) AddLine(figure, px, py, l.x1, l.y1);
    AddLine(figure, l.x1, l.y1, l.x2, l.y2);
    px = l.x2;
    py = l.y2;
    if (last) break;
  }
}
