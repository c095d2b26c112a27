// offset - the path of the tool centre at a distance from a contour.
//
// The engine works on a flat vector of light segments (line or arc with an
// absolute centre) and writes elements only at the end, so a long polyline is
// not re-allocated element by element while loops are cut out of it. The
// final crossing test against the source goes through a grid of element
// boxes; the too-near test asks a prepared source contour (contain.h).
#include "quorin/geometry/offset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/contain.h"
#include "quorin/geometry/offset_clip.h"
#include "quorin/geometry/offset_checks.h"

using geom::Box;
using geom::Point;
using geom::Seg;
using geom::SegGrid;
using geom::ToSeg;
using geom::ToSegs;
using geom::WriteSegs;
using geom::BoxOf;
using geom::Intersect;

namespace {

constexpr double kMinArcRadiusMm = 0.001;   // an offset arc below this is no arc
constexpr double kPointRadiusMm = 0.0001;   // a circle offset by its radius within this is a point
constexpr double kTooNearSlackMm = 0.01;    // too-near circle: distance minus this
constexpr double kCutOnResultMm = 0.01;     // a corner cut away this near the result lies on it

// ---- shifting and joining -----------------------------------------------------

// Shift to the right of the direction of travel (negative: to the left), mm.
struct Shift {
  double t = 0;

  // The line moved by t at right angles; a degenerate line stays put.
  Seg Line(const Seg& s) const {
    Seg o = s;
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
    if (len == 0 || t == 0) return o;
    const double nx = t * dy / len, ny = -t * dx / len;
    o.x1 += nx;
    o.y1 += ny;
    o.x2 += nx;
    o.y2 += ny;
    return o;
  }
  // The arc's centre lies on its right when it runs clockwise.
  double Radius(const Seg& s) const { return s.cw ? s.R() - t : s.R() + t; }
  Point OnArc(const Seg& s, double angle) const {
    const double r = Radius(s);
    return {s.cx + r * std::cos(angle), s.cy + r * std::sin(angle)};
  }
};

double SignFor(bool clockwise, int side) { return ((side == kSideInside) == clockwise) ? 1.0 : -1.0; }

// Where the circles of arcs b (before) and a (after) meet: `pick` 1 for the
// point counter-clockwise of the line from b's centre to a's, 2 for the other.
// Circles that do not meet stand in with the points where the centre line
// crosses b's circle, first the one towards a's centre.
bool ArcArcPoint(double rb, const Seg& b, double ra, const Seg& a, Point& p1, Point& p2) {
  if (CircleCircleIntersection(rb, b.cx, b.cy, ra, a.cx, a.cy, p1, p2) == 2) return true;
  const double ux = a.cx - b.cx, uy = a.cy - b.cy, d = std::hypot(ux, uy);
  if (d == 0) return false;
  p1 = {b.cx + rb * ux / d, b.cy + rb * uy / d};
  p2 = {b.cx - rb * ux / d, b.cy - rb * uy / d};
  return true;
}

Point Join(const Seg& b, const Seg& a, Shift sh) {
  if (!b.arc && !a.arc) {
    const Seg bs = sh.Line(b), as = sh.Line(a);
    Point p;
    // Parallel lines (also a line that doubles back): the shifted end point,
    // never a point on the contour itself.
    if (LineIntersection(bs.P1(), bs.P2(), as.P1(), as.P2(), p)) return p;
    return bs.P2();
  }
  if (!b.arc) {
    const Seg bs = sh.Line(b);
    Point p;
    if (NearestLineCircleIntersection(sh.Radius(a), a.cx, a.cy, bs.P1(), bs.P2(), bs.x2, bs.y2, p)) return p;
    return bs.P2();
  }
  if (!a.arc) {
    const Seg as = sh.Line(a);
    Point p;
    if (NearestLineCircleIntersection(sh.Radius(b), b.cx, b.cy, as.P1(), as.P2(), as.x1, as.y1, p)) return p;
    return as.P1();
  }
  // Two arcs: the intersection is chosen on the circles as drawn, then the
  // same-numbered one of the offset circles is taken.
  Point u1, u2;
  int pick = 1;
  if (ArcArcPoint(b.R(), b, a.R(), a, u1, u2)) {
    const double s = a.SA(), e = a.EA();
    const bool in1 = AngleOnArc(a.cw, s, e, VectorAngle(a.cx, a.cy, u1.x, u1.y));
    const bool in2 = AngleOnArc(a.cw, s, e, VectorAngle(a.cx, a.cy, u2.x, u2.y));
    if (in1 != in2) pick = in1 ? 1 : 2;
    else pick = Distance(u1.x, u1.y, a.x1, a.y1) <= Distance(u2.x, u2.y, a.x1, a.y1) ? 1 : 2;
  }
  Point o1, o2;
  if (ArcArcPoint(sh.Radius(b), b, sh.Radius(a), a, o1, o2)) return pick == 1 ? o1 : o2;
  return sh.OnArc(b, b.EA());  // concentric arcs: where b ends
}

void SetEnd(Seg& s, Point p) {
  s.x2 = p.x;
  s.y2 = p.y;
}
void SetStart(Seg& s, Point p) {  // an arc keeps its centre
  s.x1 = p.x;
  s.y1 = p.y;
}

// IsFigureClockwise of the chain written as a figure; a chain of lines is
// answered from its start points without writing it.
bool ChainClockwise(const std::vector<Seg>& chain) {
  if (std::any_of(chain.begin(), chain.end(), [](const Seg& s) { return s.arc; })) {
    TFIGURE f;
    WriteSegs(chain, f);
    return IsFigureClockwise(f);
  }
  if (chain.empty()) return false;
  // The shoelace sum in IsFigureClockwise's own order.
  double sum = 0.0;
  for (std::size_t i = 1; i < chain.size(); ++i) sum += chain[i - 1].x1 * chain[i].y1 - chain[i - 1].y1 * chain[i].x1;
  sum += chain.back().x1 * chain.front().y1 - chain.back().y1 * chain.front().x1;
  return sum < 0;
}

// ---- the engine -----------------------------------------------------------------

double LineAngle(const Seg& s) { return VectorAngle(s.x1, s.y1, s.x2, s.y2); }

class Engine {
 public:
  Engine(const TFIGURE& source, int side, double distance, bool open)
      : src_(source), side_(side), dist_(distance), open_(open) {
    cw_ = IsFigureClockwise(source);
    const double sign = SignFor(cw_, side);
    shift_ = Shift{sign * distance};
    flat_ = Shift{0.0};
  }

  // False when no valid offset results.
  bool Run(std::vector<Seg>& out) {
    w_ = ToSegs(src_);
    // A line without length has no direction to shift in, an arc without
    // radius no circle: neither takes part.
    std::erase_if(w_, [](const Seg& s) { return s.arc ? s.R() == 0 : (s.x1 == s.x2 && s.y1 == s.y2); });
    if (w_.empty()) return false;
    RemoveSmallArcs();
    // An arc still left that the offset would turn inside out (a contour too
    // short to drop it from) leaves no valid offset.
    for (const Seg& s : w_)
      if (s.arc && shift_.Radius(s) < kMinArcRadiusMm) return false;
    d_ = w_;
    JoinAll();
    MarkTurnedLines();
    RemoveLoops();
    if (!open_) MarkTooNear();
    if (!Valid()) return false;
    out = std::move(d_);
    return true;
  }

  // Whether a closed offset made element by element can be kept: nothing in
  // it marked, no element crossing another, no arc swept beyond its span but
  // where it meets a neighbour past a corner, every piece of the true offset
  // that the source tells passed along, and no corner that the loop removal
  // cut away left lying inside it.
  bool Trusted(const std::vector<Seg>& out) {
    for (const Seg& s : out)
      if (s.mark) return false;
    SegGrid outgrid(out);
    return !geom::ChainCrossesItself(out, outgrid) && geom::ArcsKeepDistance(SourceGrid(), out, dist_) &&
           geom::CoversShiftedSource(SourceSegs(), SourceGrid(), outgrid, shift_.t) && CutPointsOutside(out, outgrid);
  }

  // Whether the source is one closed chain that does not cross itself: a
  // contour, which the polygon library's offset needs.
  bool SourceIsContour() {
    std::vector<Seg> s = SourceSegs();
    std::erase_if(s, [](const Seg& e) { return e.arc ? !(e.R() > 0) : (e.x1 == e.x2 && e.y1 == e.y2); });
    if (s.size() < 2) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const Seg& a = s[i];
      const Seg& b = s[(i + 1) % s.size()];
      if (!SamePoint(a.x2, a.y2, b.x1, b.y1)) return false;
    }
    return !geom::ChainCrossesItself(s);
  }

  // Every point of the joined offset lies on the boundary of the true offset
  // or outside it: on an element's shifted line (at the distance from it) or
  // on the sides of a sharp corner's wedge. A corner that the loop removal
  // cut away but that lies well inside what is left means a wedge is missing
  // from the result (a sharp corner's wedge reaching across a neighbouring
  // element's shifted line).
  bool CutPointsOutside(const std::vector<Seg>& out, SegGrid& outgrid) const {
    if (cut_.empty()) return true;
    TFIGURE fig;
    WriteSegs(out, fig);
    const FigureWalk walk(fig);
    for (const Point& p : cut_)
      if (!outgrid.AnyNearer(p, kCutOnResultMm) && walk.Inside(p.x, p.y)) return false;
    return true;
  }

  std::vector<std::vector<Seg>> Regions() { return geom::ClipOffsetRegions(SourceSegs(), cw_, shift_.t); }

 private:
  std::size_t N() const { return w_.size(); }

  // Arcs that the offset would turn round (radius not above the distance,
  // bending towards the offset side) are cut out of the work copy first and
  // their neighbours joined directly.
  void RemoveSmallArcs() {
    const bool want_cw = (side_ == kSideInside) ? cw_ : !cw_;
    std::size_t limit = open_ ? 1 : 3;
    std::size_t i = w_.size();
    while (w_.size() > limit && i > 0) {
      --i;
      const Seg& s = w_[i];
      if (!s.arc || s.cw != want_cw || s.R() > dist_ + kRadiusTolMm) continue;
      const std::size_t n = w_.size();
      if (open_ && (i == 0 || i + 1 == n)) continue;  // an end arc has no neighbour to join
      const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
      const Point p = Join(w_[prev], w_[next], flat_);
      SetEnd(w_[prev], p);
      SetStart(w_[next], p);
      w_.erase(w_.begin() + static_cast<long>(i));
      // The element after the removed one moved its start: look at it again.
      i = std::min(i + 1, w_.size());
    }
  }

  void JoinAll() {
    const std::size_t n = d_.size();
    if (n == 1) {
      ShiftEnds(d_[0], w_[0], true, true);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (open_ && i == 0) continue;
      const std::size_t prev = (i + n - 1) % n;
      const Point p = Join(w_[prev], w_[i], shift_);
      SetEnd(d_[prev], p);
      SetStart(d_[i], p);
    }
    if (open_) {
      ShiftEnds(d_.front(), w_.front(), true, false);
      ShiftEnds(d_.back(), w_.back(), false, true);
    }
  }

  // The free end of an open contour moves at right angles to its element.
  void ShiftEnds(Seg& d, const Seg& w, bool start, bool end) const {
    if (w.arc) {
      if (start) SetStart(d, shift_.OnArc(w, w.SA()));
      if (end) SetEnd(d, shift_.OnArc(w, w.EA()));
    } else {
      const Seg s = shift_.Line(w);
      if (start) SetStart(d, s.P1());
      if (end) SetEnd(d, s.P2());
    }
  }

  void MarkTurnedLines() {
    for (std::size_t i = 0; i < d_.size(); ++i) {
      if (d_[i].arc) continue;
      double diff = LineAngle(d_[i]) - LineAngle(w_[i]);
      while (diff <= -kPi) diff += kTwoPi;
      while (diff > kPi) diff -= kTwoPi;
      if (std::fabs(diff) >= kQuarterTurnRad) d_[i].mark = 1;
    }
  }

  // Cuts out the loops that marked elements make: from the first marked
  // element r, the nearest unmarked element d behind it that is crossed by an
  // element a ahead of it closes a loop; everything between d and a goes and
  // d and a meet at their crossing. Without such a pair r alone goes.
  void RemoveLoops() {
    const std::size_t limit = open_ ? 1 : 3;
    while (d_.size() > limit) {
      const std::size_t n = d_.size();
      std::size_t r = n;
      for (std::size_t i = 0; i < n; ++i)
        if (d_[i].mark) {
          r = i;
          break;
        }
      if (r == n) return;
      auto nx = [n](std::size_t i) { return (i + 1) % n; };
      auto pv = [n](std::size_t i) { return (i + n - 1) % n; };
      std::size_t dsel = 0, asel = 0;
      const bool found = FindLoop(r, dsel, asel);
      if (found) {
        // Delete everything strictly between d and a, going forwards from d.
        std::vector<Seg> kept;
        kept.reserve(n);
        std::size_t newd = 0, newa = 0;
        for (std::size_t i = nx(dsel);; i = nx(i)) {
          if (i == asel) break;
          d_[i].mark = 2;  // to delete
          cut_.push_back(d_[i].P1());
        }
        cut_.push_back(d_[asel].P1());
        for (std::size_t i = 0; i < n; ++i) {
          if (d_[i].mark == 2) continue;
          if (i == dsel) newd = kept.size();
          if (i == asel) newa = kept.size();
          kept.push_back(d_[i]);
        }
        d_.swap(kept);
        MeetAt(newd, newa);
      } else {
        const bool has_prev = !open_ || r > 0, has_next = !open_ || r + 1 < n;
        const std::size_t dsel2 = pv(r), asel2 = nx(r);
        cut_.push_back(d_[r].P1());
        cut_.push_back(d_[r].P2());
        d_.erase(d_.begin() + static_cast<long>(r));
        if (has_prev && has_next) {
          const std::size_t m = d_.size();
          const std::size_t newd = dsel2 > r ? dsel2 - 1 : dsel2;
          const std::size_t newa = (asel2 > r ? asel2 - 1 : asel2) % m;
          MeetAt(newd, newa);
        }
      }
    }
  }

  // The loop closed by marked element r: going backwards from r, the first
  // unmarked element d that is crossed by an element a ahead of r (walking
  // forwards from r, a's next element unmarked). A plain walk answers most
  // questions at once; when it runs long, a grid of the elements gives the
  // same answer without testing every pair.
  bool FindLoop(std::size_t r, std::size_t& dsel, std::size_t& asel) const {
    const std::size_t n = d_.size();
    auto nx = [n](std::size_t i) { return (i + 1) % n; };
    auto pv = [n](std::size_t i) { return (i + n - 1) % n; };
    auto next_ok = [&](std::size_t e) { return open_ ? (e + 1 >= n || !d_[e + 1].mark) : !d_[nx(e)].mark; };
    // Elements behind r, nearest first.
    std::vector<std::size_t> behind;
    if (open_) {
      for (std::size_t d = r; d-- > 0;) behind.push_back(d);
    } else {
      for (std::size_t d = pv(r); d != nx(r); d = pv(d)) behind.push_back(d);
    }
    // Forward position of e from r, and the last position allowed for a given d.
    auto pos = [&](std::size_t e) { return (e + n - (r + 1)) % n; };
    auto last_pos = [&](std::size_t d) -> long long {
      if (open_) return static_cast<long long>(n) - 1 - static_cast<long long>(r + 1);
      return static_cast<long long>(pos(d)) - 2;
    };
    constexpr long long kPlainBudget = 20000;
    long long tests = 0;
    bool over_budget = false;
    for (std::size_t d : behind) {
      if (d_[d].mark) continue;
      const Box bd = BoxOf(d_[d]);
      const long long lp = last_pos(d);
      for (long long k = 0; k <= lp; ++k) {
        const std::size_t e = (r + 1 + static_cast<std::size_t>(k)) % n;
        if (!next_ok(e)) continue;
        if (++tests > kPlainBudget) {
          over_budget = true;
          break;
        }
        if (BoxOf(d_[e]).Overlaps(bd) && Intersect(d_[e], d_[d])) {
          dsel = d;
          asel = e;
          return true;
        }
      }
      if (over_budget) break;
    }
    if (!over_budget) return false;
    SegGrid grid(d_);
    std::vector<int> cand;
    for (std::size_t d : behind) {
      if (d_[d].mark) continue;
      const long long lp = last_pos(d);
      if (lp < 0) continue;
      cand.clear();
      grid.Collect(BoxOf(d_[d]), cand);
      std::erase_if(cand, [&](int e) {
        const std::size_t ue = static_cast<std::size_t>(e);
        if (open_ && ue <= r) return true;
        return static_cast<long long>(pos(ue)) > lp || !next_ok(ue);
      });
      std::sort(cand.begin(), cand.end(), [&](int a, int b) {
        return pos(static_cast<std::size_t>(a)) < pos(static_cast<std::size_t>(b));
      });
      for (int e : cand)
        if (Intersect(d_[static_cast<std::size_t>(e)], d_[d])) {
          dsel = d;
          asel = static_cast<std::size_t>(e);
          return true;
        }
    }
    return false;
  }

  void MeetAt(std::size_t d, std::size_t a) {
    const Point p = Join(d_[d], d_[a], flat_);
    SetEnd(d_[d], p);
    SetStart(d_[a], p);
    d_[d].mark = 0;
    d_[a].mark = 0;
  }

  // Elements whose start lies nearer to the contour than the distance allows.
  void MarkTooNear() {
    const FigureWalk walk(src_);
    const double r = dist_ - kTooNearSlackMm;
    double ca[9], sa[9];
    for (int k = 0; k <= 8; ++k) {
      ca[k] = r * std::cos(k * (kPi / 4));
      sa[k] = r * std::sin(k * (kPi / 4));
    }
    for (Seg& s : d_) {
      int inside = 0;
      for (int k = 0; k <= 8; ++k) inside += walk.Inside(s.x1 + ca[k], s.y1 + sa[k]) ? 1 : 0;
      if (side_ == kSideInside ? inside < 9 : inside == 9) s.mark = 1;
    }
    // Eight points round the start miss a narrow spike of the contour and
    // anything along the element: the whole element is held to the distance.
    if (r <= 0) return;
    SegGrid& grid = SourceGrid();
    for (Seg& s : d_)
      if (!s.mark && grid.AnyNearer(s, r)) s.mark = 1;
  }

  bool Valid() {
    if (d_.empty()) return false;
    bool all = true;
    for (const Seg& s : d_) all = all && s.mark != 0;
    if (all) return false;
    if (!open_) {
      // What is left of a region that the offset has closed up can be a small
      // loop running the other way: that is no offset of the contour.
      if (ChainClockwise(d_) != cw_) return false;
      if (!geom::AreaPlausible(SourceSegs(), d_, cw_, side_ == kSideInside, dist_)) return false;
    }
    SegGrid& grid = SourceGrid();
    for (const Seg& s : d_)
      if (grid.AnyCrosses(s)) return false;
    return true;
  }

  const std::vector<Seg>& SourceSegs() {
    SourceGrid();
    return src_segs_;
  }

  // The source's lines and arcs in a grid, made once per offset.
  SegGrid& SourceGrid() {
    if (!grid_) {
      src_segs_ = ToSegs(src_);
      grid_ = std::make_unique<SegGrid>(src_segs_);
    }
    return *grid_;
  }

  const TFIGURE& src_;
  int side_;
  double dist_;
  bool open_;
  bool cw_ = false;
  Shift shift_, flat_;
  std::vector<Seg> w_, d_, src_segs_;
  std::vector<Point> cut_;  // corners of the joined offset that loop removal cut away
  std::unique_ptr<SegGrid> grid_;
};

void OffsetSingle(const TFIGURE& source, TFIGURE& dest, int side, double distance) {
  const TPOLYPOINT* e = source.GetItem(0);
  const double delta = side == kSideInside ? -distance : distance;
  if (const TPOLYARC* a = As<TPOLYARC>(e)) {
    auto out = std::make_unique<TPOLYARC>(*a);
    if (OffsetArc(*out, *a, delta)) {
      out->mark = 0;
      dest.Add(std::move(out));
    } else if (std::fabs(a->Radius() - distance) <= kPointRadiusMm) {
      dest.Add(std::make_unique<TPOLYPOINT>(a->colour, a->CentreX(), a->CentreY()));
    } else {
      dest.offsetFailed = true;
    }
    return;
  }
  if (const TPOLYARCR* c = As<TPOLYARCR>(e)) {
    // A stored circle is offset like a drawn one, keeping its form.
    const double r = c->r + delta, cx = c->CentreX(), cy = c->CentreY();
    if (r >= kMinArcRadiusMm)
      dest.Add(std::make_unique<TPOLYARCR>(c->colour, cx + r, cy, cx + r, cy, r));
    else if (std::fabs(c->r - distance) <= kPointRadiusMm)
      dest.Add(std::make_unique<TPOLYPOINT>(c->colour, cx, cy));
    else
      dest.offsetFailed = true;
    return;
  }
  dest.Add(e->Clone());
}

void Offset(const TFIGURE& source, TFIGURE& dest, int side, double distance, bool open) {
  dest.Clear();
  dest.offsetFailed = false;
  if (source.Empty()) return;
  if (!std::isfinite(distance)) {
    dest.offsetFailed = true;
    return;
  }
  if (source.Count() == 1) {
    OffsetSingle(source, dest, side, distance);
    return;
  }
  std::vector<Seg> out;
  Engine engine(source, side, distance, open);
  const bool made = engine.Run(out);
  if (open || (made && engine.Trusted(out)) || !engine.SourceIsContour()) {
    if (!made) {
      dest.offsetFailed = true;
      return;
    }
    WriteSegs(out, dest);
    return;
  }
  // Where the element method fails or cannot be trusted the polygon
  // library's offset stands in; only a region that vanishes is a failure.
  const std::vector<std::vector<Seg>> regions = engine.Regions();
  if (regions.empty()) {
    dest.offsetFailed = true;
    return;
  }
  for (const std::vector<Seg>& r : regions) WriteSegs(r, dest);
}

}  // namespace

void OffsetFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance) {
  Offset(source, destination, side, distance, false);
}
void OffsetInside(const TFIGURE& source, TFIGURE& destination, double distance) {
  Offset(source, destination, kSideInside, distance, false);
}
void OffsetOutside(const TFIGURE& source, TFIGURE& destination, double distance) {
  Offset(source, destination, kSideOutside, distance, false);
}
void OffsetOpenFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance) {
  Offset(source, destination, side, distance, true);
}

bool OffsetArc(TPOLYARC& destination, const TPOLYARC& arc, double delta) {
  const double r = arc.Radius() + delta;
  const double cx = arc.CentreX(), cy = arc.CentreY();
  const double s = arc.StartAngle(), e = arc.EndAngle();
  destination = arc;
  destination.x1 = cx + r * std::cos(s);
  destination.y1 = cy + r * std::sin(s);
  if (arc.x1 == arc.x2 && arc.y1 == arc.y2) {
    destination.x2 = destination.x1;
    destination.y2 = destination.y1;
  } else {
    destination.x2 = cx + r * std::cos(e);
    destination.y2 = cy + r * std::sin(e);
  }
  destination.dx = cx - destination.x1;
  destination.dy = cy - destination.y1;
  return r >= kMinArcRadiusMm;
}

bool ElementsIntersect(const TPOLYPOINT& a, const TPOLYPOINT& b) {
  const bool ok_a = a.kind == TPolyKind::Line || a.kind == TPolyKind::Arc;
  const bool ok_b = b.kind == TPolyKind::Line || b.kind == TPolyKind::Arc;
  return ok_a && ok_b && Intersect(ToSeg(a), ToSeg(b));
}

void SplitRegions(const TFIGURE& path, TFIGURES& regions) {
  regions.Clear();
  const TPOLYPOINT* prev = nullptr;
  for (const TPOLYPOINT* e : path) {
    if (!prev || !SamePoint(prev->x2, prev->y2, e->x1, e->y1)) regions.Add(std::make_unique<TFIGURE>());
    regions.Last()->Add(e->Clone());
    prev = e;
  }
}
