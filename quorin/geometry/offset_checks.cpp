// offset_checks - trust tests for offsets made element by element.
#include "quorin/geometry/offset_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace geom {
namespace {

constexpr double kTooNearSlackMm = 0.01;  // as the too-near test: distance minus this

double NormPi(double a) {
  while (a <= -kPi) a += kTwoPi;
  while (a > kPi) a -= kTwoPi;
  return a;
}

}  // namespace

// The inside offset of a contour of perimeter P keeps everything farther than
// d from it. The band of width d along the contour has an area of at most
// P d, and at every outward (convex) turn of angle a the band leaves a sector
// of a d^2 / 2 uncovered that the sharp join removes too. An offset smaller
// than A - P d - sum(a) d^2 / 2 has lost part of the region. An outside
// offset contains the contour, so it is never smaller. The slack covers the
// too-near allowance along the perimeter and rounding on large areas.
bool AreaPlausible(const std::vector<Seg>& src, const std::vector<Seg>& off, bool clockwise, bool inside,
                   double dist) {
  const double a_src = std::fabs(ChainArea(src)), a_off = std::fabs(ChainArea(off));
  double perimeter = 0, outward = 0;
  const double sign = clockwise ? 1.0 : -1.0;  // a left turn is outward on a clockwise contour
  for (std::size_t i = 0; i < src.size(); ++i) {
    const Seg& s = src[i];
    const Seg& prev = src[(i + src.size() - 1) % src.size()];
    if (s.arc) {
      const double sweep = SignedSweep(s);
      perimeter += s.R() * std::fabs(sweep);
      if (sign * sweep > 0) outward += std::fabs(sweep);
    } else {
      perimeter += Distance(s.x1, s.y1, s.x2, s.y2);
    }
    const double turn = NormPi(StartDirection(s) - EndDirection(prev));
    if (sign * turn > 0) outward += std::fabs(turn);
  }
  const double slack = kTooNearSlackMm * perimeter + 1e-9 * a_src;
  if (!inside) return a_off >= a_src - slack;
  return a_off >= a_src - perimeter * dist - outward * dist * dist / 2 - slack;
}

bool ChainCrossesItself(const std::vector<Seg>& chain) {
  SegGrid grid(chain);
  return ChainCrossesItself(chain, grid);
}

bool ChainCrossesItself(const std::vector<Seg>& chain, SegGrid& grid) {
  const std::size_t n = chain.size();
  if (n < 3) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
    const bool hit = grid.Any(BoxOf(chain[i]), [&](int j) {
      const std::size_t u = static_cast<std::size_t>(j);
      return u > i && u != prev && u != next && Intersect(chain[i], chain[u]);
    });
    if (hit) return true;
  }
  return false;
}

// Samples along a span. A span beyond any machine's reach (a damaged job
// document) gets one sample, as a plain cast once gave it by accident,
// instead of a count past the range of int or a walk of hours.
static int SampleCount(double span, double spacing) {
  constexpr double kMaxSamples = 1e6;  // 100 m at the finest spacing
  const double n = std::ceil(span / spacing);
  return n >= 1 && n <= kMaxSamples ? static_cast<int>(n) : 1;
}

bool CoversShiftedSource(const std::vector<Seg>& src, SegGrid& srcgrid, SegGrid& offgrid, double shift) {
  const double dist = std::fabs(shift);
  // Samples this far apart along an element find a lost piece or region
  // longer than that; shorter ones are below what the tool would leave.
  const double spacing = std::clamp(dist, 0.1, 1.0);
  // The offset passing by answers most samples at once; only the others ask
  // the wider question whether another element cut them off. Samples follow
  // the contour, and so does the offset: the element that passed the last
  // sample, or the one after it, mostly passes this one too.
  const std::vector<Seg>& off = offgrid.Segs();
  std::size_t hint = 0;
  auto offset_near = [&](Point p) {
    if (off.empty()) return false;
    for (std::size_t k : {hint, (hint + 1) % off.size()})
      if (PointSegDistance(off[k], p) < kCoverNearMm) {
        hint = k;
        return true;
      }
    return offgrid.Any(Box{p.x, p.y, p.x, p.y}.Grown(kCoverNearMm), [&](int i) {
      if (!(PointSegDistance(off[static_cast<std::size_t>(i)], p) < kCoverNearMm)) return false;
      hint = static_cast<std::size_t>(i);
      return true;
    });
  };
  auto check = [&](Point p) { return offset_near(p) || srcgrid.AnyNearer(p, dist - kCoverKeepMm); };
  for (const Seg& s : src) {
    if (s.arc) {
      const double r = s.R(), ro = s.cw ? r - shift : r + shift;
      if (!(r > 0) || ro <= 0) continue;
      const double sweep = SignedSweep(s);
      const int n = SampleCount(ro * std::fabs(sweep), spacing);
      const double a0 = s.SA();
      for (int k = 0; k < n; ++k) {
        const double a = a0 + sweep * (k + 0.5) / n;
        if (!check({s.cx + ro * std::cos(a), s.cy + ro * std::sin(a)})) return false;
      }
    } else {
      const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
      if (len == 0) continue;
      const double nx = shift * dy / len, ny = -shift * dx / len;
      const int n = SampleCount(len, spacing);
      for (int k = 0; k < n; ++k) {
        const double t = (k + 0.5) / n;
        if (!check({s.x1 + t * dx + nx, s.y1 + t * dy + ny})) return false;
      }
    }
  }
  return true;
}

bool ArcsKeepDistance(SegGrid& srcgrid, const std::vector<Seg>& off, double dist) {
  constexpr double kSampleStepRad = kPi / 16;  // at most this apart along an arc
  constexpr double kPastCornerRad = kQuarterTurnRad + 1e-9;
  std::vector<char> far;
  for (const Seg& s : off) {
    if (!s.arc) continue;
    const double sweep = SignedSweep(s), r = s.R(), a0 = s.SA();
    // Quarter points always among the samples; a sweep that is no angle (a
    // damaged job) gets the quarter points alone.
    const double turn = std::fabs(sweep);
    const int m = 4 * (turn <= kTwoPi ? std::max(1, static_cast<int>(std::ceil(turn / (4 * kSampleStepRad)))) : 1);
    far.assign(static_cast<std::size_t>(m) + 1, 0);
    bool on_source = false;
    for (int k = 0; k <= m; ++k) {
      const double a = a0 + sweep * k / m;
      far[k] = !srcgrid.AnyNearer(Point{s.cx + r * std::cos(a), s.cy + r * std::sin(a)}, dist + kCoverNearMm);
      on_source = on_source || !far[k];
    }
    if (!on_source) return false;
    // A join past a corner of the contour (a line or a circle meeting this
    // circle beyond the arc's span) lies farther away, as the sharp corner of
    // two lines does, and so does the arc from there back to its span: at
    // most a quarter turn from either end.
    int lo = 0, hi = m;
    while (lo <= m && far[lo] && turn * lo / m <= kPastCornerRad) ++lo;
    while (hi >= lo && far[hi] && turn * (m - hi) / m <= kPastCornerRad) --hi;
    for (int k = lo; k <= hi; ++k)
      if (far[k]) return false;
  }
  return true;
}

}  // namespace geom
