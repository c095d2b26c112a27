// polyfill - the hatch of an area fill.
//
// Scanning and linking are written once for horizontal scan lines; vertical
// ones run the same code with x and y exchanged (u runs along a scan line, v
// across the lines, and the scan moves towards smaller v).
#include "quorin/geometry/polyfill.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/offset.h"
#include "quorin/model/polyitem.h"

namespace {

struct UV {
  bool horizontal;
  double U(double x, double y) const { return horizontal ? x : y; }
  double V(double x, double y) const { return horizontal ? y : x; }
  double X(double u, double v) const { return horizontal ? u : v; }
  double Y(double u, double v) const { return horizontal ? v : u; }
};

struct Crossing {
  double u;
  int side;
};

// Crossings of one scan line with the given boundary sides. A vertex on the
// line is counted once by raising the line by 0.0001 at that side; when that
// still leaves an odd count (a side shorter than the raise next to the line),
// the half-open rule decides, which pairs every closed ring.
bool Crossings(const TPOLYFILL& fill, const int* cand, int ncand, double value, UV uv,
               std::vector<Crossing>& out) {
  const auto& sides = fill.boundary.sides;
  out.clear();
  for (int k = 0; k < ncand; ++k) {
    const TPOLYSIDE& s = sides[cand ? cand[k] : k];
    const double v1 = uv.V(s.x1, s.y1), v2 = uv.V(s.x2, s.y2);
    if (v1 == v2) continue;
    double val = value;
    if (val == v1 || val == v2) val += 0.0001;
    if (val < std::min(v1, v2) || val > std::max(v1, v2)) continue;
    const double u1 = uv.U(s.x1, s.y1), u2 = uv.U(s.x2, s.y2);
    out.push_back({u1 + (u2 - u1) * (val - v1) / (v2 - v1), s.index});
  }
  if (out.size() % 2 == 0) return true;
  out.clear();
  for (int k = 0; k < ncand; ++k) {
    const TPOLYSIDE& s = sides[cand ? cand[k] : k];
    const double v1 = uv.V(s.x1, s.y1), v2 = uv.V(s.x2, s.y2);
    if (!((v1 <= value && value < v2) || (v2 <= value && value < v1))) continue;
    const double u1 = uv.U(s.x1, s.y1), u2 = uv.U(s.x2, s.y2);
    out.push_back({u1 + (u2 - u1) * (value - v1) / (v2 - v1), s.index});
  }
  return out.size() % 2 == 0;
}

bool ScanLine(TPOLYFILL& fill, const int* cand, int ncand, bool ascending, double value, UV uv,
              std::vector<Crossing>& xs) {
  if (!Crossings(fill, cand, ncand, value, uv, xs)) return false;
  std::stable_sort(xs.begin(), xs.end(), [ascending](const Crossing& a, const Crossing& b) {
    return ascending ? a.u < b.u : a.u > b.u;
  });
  const auto& sides = fill.boundary.sides;
  // The area is inside the pocket boundary (the first contour) and outside
  // every island. Each contour is followed by its own crossing parity, so an
  // island that reaches over the boundary, or two islands that overlap, never
  // turn the pairing round and send the hatch through an island; with
  // separate islands inside the pocket this pairs the crossings first with
  // second, third with fourth, and so on.
  const int pocket = sides.front().contour;
  bool in_pocket = false;
  std::vector<int> in_islands;
  int start = -1;
  const std::size_t made = fill.segments.sides.size();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const int contour = sides[xs[i].side].contour;
    const bool was_inside = in_pocket && in_islands.empty();
    if (contour == pocket) {
      in_pocket = !in_pocket;
    } else if (auto it = std::find(in_islands.begin(), in_islands.end(), contour); it != in_islands.end()) {
      in_islands.erase(it);
    } else {
      in_islands.push_back(contour);
    }
    const bool now_inside = in_pocket && in_islands.empty();
    if (!was_inside && now_inside) {
      start = static_cast<int>(i);
    } else if (was_inside && !now_inside) {
      const Crossing& ca = xs[static_cast<std::size_t>(start)];
      const Crossing& cb = xs[i];
      if (std::fabs(ca.u - cb.u) <= 0.01) continue;
      const TPOLYSIDE& a = sides[ca.side];
      const TPOLYSIDE& b = sides[cb.side];
      TPOLYSIDE seg;
      seg.x1 = uv.X(ca.u, value);
      seg.y1 = uv.Y(ca.u, value);
      seg.index = a.index;
      seg.prev = a.prev;
      seg.next = a.next;
      seg.contour = a.contour;
      seg.arcpiece = a.arcpiece;
      seg.x2 = uv.X(cb.u, value);
      seg.y2 = uv.Y(cb.u, value);
      seg.index2 = b.index;
      seg.contour2 = b.contour;
      seg.arcpiece2 = b.arcpiece;
      fill.segments.sides.push_back(seg);
    }
  }
  if (in_pocket || !in_islands.empty()) {
    // A contour crossed an odd number of times: the line is left out whole.
    fill.segments.sides.resize(made);
    return false;
  }
  return true;
}

void Reverse(TPOLYSIDE& g) {
  std::swap(g.x1, g.x2);
  std::swap(g.y1, g.y2);
  std::swap(g.index, g.index2);
  std::swap(g.contour, g.contour2);
  std::swap(g.arcpiece, g.arcpiece2);
}

// The boundary sides in a grid, to ask whether a link between two hatch
// lines crosses the boundary of the area.
class BoundaryGuard {
 public:
  explicit BoundaryGuard(const std::vector<TPOLYSIDE>& sides) : sides_(sides) {
    std::vector<geom::Box> boxes;
    boxes.reserve(sides.size());
    for (const TPOLYSIDE& s : sides)
      boxes.push_back({std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)});
    grid_.Assign(std::move(boxes));
  }

  // Whether the cut from (x1, y1) to (x2, y2) passes through a side of the
  // boundary (its ends may lie on the boundary; touching does not count).
  bool Crosses(double x1, double y1, double x2, double y2) {
    // A point this near a line lies on it. The orientations below are cross
    // products (mm²), so the tolerance is scaled by the line's length.
    constexpr double kOnLineMm = 1e-9;
    const double cut_eps = kOnLineMm * std::hypot(x2 - x1, y2 - y1);
    auto orient = [](double ax, double ay, double bx, double by, double px, double py) {
      return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const geom::Box cut{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return grid_.Any(cut, [&](int i) {
      const TPOLYSIDE& s = sides_[static_cast<std::size_t>(i)];
      const double o1 = orient(x1, y1, x2, y2, s.x1, s.y1), o2 = orient(x1, y1, x2, y2, s.x2, s.y2);
      const double o3 = orient(s.x1, s.y1, s.x2, s.y2, x1, y1), o4 = orient(s.x1, s.y1, s.x2, s.y2, x2, y2);
      const double side_eps = kOnLineMm * std::hypot(s.x2 - s.x1, s.y2 - s.y1);
      return ((o1 > cut_eps && o2 < -cut_eps) || (o1 < -cut_eps && o2 > cut_eps)) &&
             ((o3 > side_eps && o4 < -side_eps) || (o3 < -side_eps && o4 > side_eps));
    });
  }

 private:
  const std::vector<TPOLYSIDE>& sides_;
  geom::BoxGrid grid_;
};

void Link(TPOLYFILL& fill, bool circle, UV uv) {
  fill.lines.clear();
  auto& segs = fill.segments.sides;
  const auto& sides = fill.boundary.sides;
  const int n = static_cast<int>(segs.size());
  const double pitch = fill.pitch;
  double D = 0.0, C = 0.0;  // current point: D along the line, C across
  auto emit = [&](double u1, double v1, double u2, double v2, bool lift) {
    if (u1 == u2 && v1 == v2) return;
    fill.lines.push_back({uv.X(u1, v1), uv.Y(u1, v1), uv.X(u2, v2), uv.Y(u2, v2),
                          static_cast<std::uint8_t>(lift ? 1 : 0)});
  };
  // A link whose cuts would pass through the boundary (an island bulging
  // between two scan lines) becomes a lifted move.
  BoundaryGuard guard(sides);
  std::size_t link_from = 0;
  auto guard_link = [&](double u1, double v1, double u2, double v2) {
    for (std::size_t k = link_from; k < fill.lines.size(); ++k) {
      const TPOLYFILLLINE& l = fill.lines[k];
      if (!l.lift && guard.Crosses(l.x1, l.y1, l.x2, l.y2)) {
        fill.lines.resize(link_from);
        emit(u1, v1, u2, v2, true);
        return;
      }
    }
  };
  auto su1 = [&](const TPOLYSIDE& s) { return uv.U(s.x1, s.y1); };
  auto sv1 = [&](const TPOLYSIDE& s) { return uv.V(s.x1, s.y1); };
  auto su2 = [&](const TPOLYSIDE& s) { return uv.U(s.x2, s.y2); };
  auto sv2 = [&](const TPOLYSIDE& s) { return uv.V(s.x2, s.y2); };
  auto within = [](double a, double lo, double hi) { return a >= std::min(lo, hi) && a <= std::max(lo, hi); };
  int first_unused = 0;
  while (true) {
    while (first_unused < n && segs[first_unused].used) ++first_unused;
    if (first_unused >= n) break;
    int cur = first_unused;
    TPOLYSIDE* s = &segs[cur];
    // A chain starts with a lifted move from the origin.
    fill.lines.push_back({0.0, 0.0, s->x1, s->y1, 1});
    emit(su1(*s), sv1(*s), su2(*s), sv2(*s), false);
    s->used = 1;
    D = su2(*s);
    C = sv2(*s);
    while (true) {
      const TPOLYSIDE& cs = segs[cur];
      const int side = cs.index2, contour = cs.contour2;
      const int sprev = (side >= 0 && side < static_cast<int>(sides.size())) ? sides[side].prev : -1;
      const int snext = (side >= 0 && side < static_cast<int>(sides.size())) ? sides[side].next : -1;
      int k = cur + 1;
      while (k < n && sv1(segs[k]) >= C) ++k;  // the rest of the current scan line
      int best = -1, forced = -1;
      bool best_rev = false;
      double limit = 5.0 * pitch;
      for (; k < n && std::fabs(sv1(segs[k]) - C) < 1.2 * pitch; ++k) {
        const TPOLYSIDE& g = segs[k];
        if (g.used) continue;
        const double ds = std::hypot(su1(g) - D, sv1(g) - C);
        if (ds < limit) {
          best = k;
          best_rev = false;
          limit = ds;
        }
        if (g.index != side) {
          const double de = std::hypot(su2(g) - D, sv2(g) - C);
          if (de < limit) {
            best = k;
            best_rev = true;
            limit = de;
          }
        }
        if (g.contour == contour && (g.index == side || g.index == sprev || g.index == snext)) forced = k;
      }
      int gi = forced >= 0 ? forced : best;
      if (gi < 0) break;
      TPOLYSIDE& g = segs[gi];
      if (forced < 0 && best_rev) Reverse(g);
      const TPOLYSIDE& c = segs[cur];
      const double Gx = su1(g), Gy = sv1(g);
      link_from = fill.lines.size();
      const bool near_line = Gy >= C - 1.25 * pitch;
      if (circle || g.index == side) {
        emit(D, C, Gx, Gy, false);
      } else if (near_line && (!g.arcpiece || g.contour != contour)) {
        if (within(Gx, su1(c), su2(c))) {
          emit(D, C, Gx, C, false);
          emit(Gx, C, Gx, Gy, false);
        } else if (within(D, su1(g), su2(g))) {
          emit(D, C, D, Gy, false);
          emit(D, Gy, Gx, Gy, false);
        } else {
          emit(D, C, Gx, Gy, true);
        }
      } else if (near_line) {
        // Round an arc of the same contour at its extreme along the line: the
        // extreme end point of the ring's sides between the two crossings.
        // The sides are walked the short way round the ring, which is the
        // stretch between two neighbouring scan lines, also where the ring's
        // numbering starts over.
        const int nsides = static_cast<int>(sides.size());
        auto walk = [&](int from, int to, double& lo, double& hi) {
          int steps = 0;
          for (int i = from; i != to && steps <= nsides; i = sides[i].next, ++steps) {
            if (i < 0 || i >= nsides) return nsides + 1;
            lo = std::min(lo, su2(sides[i]));
            hi = std::max(hi, su2(sides[i]));
          }
          return steps;
        };
        const int a = std::min(side, g.index), b = std::max(side, g.index);
        double mn = std::min(D, Gx), mx = std::max(D, Gx);
        double mn2 = mn, mx2 = mx;
        const int forward = (a >= 0 && b < nsides) ? walk(a, b, mn, mx) : nsides + 1;
        const int back = (a >= 0 && b < nsides) ? walk(b, a, mn2, mx2) : nsides + 1;
        if (back < forward) {
          mn = mn2;
          mx = mx2;
        }
        const double X = su2(g) > su1(g) ? mx : mn;
        if (within(X, su1(c), su2(c)) && within(X, su1(g), su2(g))) {
          double pu = D;
          if (X != D) {
            emit(D, C, X, C, false);
            pu = X;
          }
          double pv = C;
          if (X != Gx) {
            emit(pu, pv, X, Gy, false);
            pu = X;
            pv = Gy;
          }
          emit(pu, pv, Gx, Gy, false);
        } else {
          emit(D, C, Gx, Gy, true);
        }
      } else {
        emit(D, C, Gx, Gy, true);
      }
      guard_link(D, C, Gx, Gy);
      emit(Gx, Gy, su2(g), sv2(g), false);
      g.used = 1;
      cur = gi;
      D = su2(g);
      C = sv2(g);
    }
  }
}

}  // namespace

void LinkHorizontal(TPOLYFILL& fill, bool circle) { Link(fill, circle, UV{true}); }
void LinkVertical(TPOLYFILL& fill, bool circle) { Link(fill, circle, UV{false}); }

void AddFigureSides(TPOLYFILL& fill, const TFIGURE& figure, int contour) {
  auto& sides = fill.boundary.sides;
  const int first = static_cast<int>(sides.size());
  auto add = [&](double x1, double y1, double x2, double y2, bool arc) {
    TPOLYSIDE s;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.index = static_cast<int>(sides.size());
    s.contour = contour;
    s.arcpiece = arc ? 1 : 0;
    sides.push_back(s);
  };
  // Pieces of kFillArcStep along a circle from (x1, y1), the last ending on (x2, y2).
  auto arc = [&](double cx, double cy, double x1, double y1, double x2, double y2, bool clockwise,
                 double sweep) {
    const double step = clockwise ? -kFillArcStep : kFillArcStep;
    const double c = std::cos(step), sn = std::sin(step);
    double vx = x1 - cx, vy = y1 - cy, px = x1, py = y1;
    for (int k = 1; k * kFillArcStep < sweep - 1e-12; ++k) {
      const double nx = vx * c - vy * sn;
      vy = vx * sn + vy * c;
      vx = nx;
      add(px, py, cx + vx, cy + vy, true);
      px = cx + vx;
      py = cy + vy;
    }
    add(px, py, x2, y2, true);
  };
  for (const TPOLYPOINT* e : figure) {
    if (e->kind == TPolyKind::Line) {
      add(e->x1, e->y1, e->x2, e->y2, false);
    } else if (const TPOLYARC* a = As<TPOLYARC>(e)) {
      arc(a->CentreX(), a->CentreY(), a->x1, a->y1, a->x2, a->y2, a->clockwise,
          a->Sweep(FullTurn::SameAngle));
    } else if (const TPOLYARCR* r = As<TPOLYARCR>(e)) {
      arc(r->CentreX(), r->CentreY(), r->x1, r->y1, r->x1, r->y1, false, kTwoPi);
    }
  }
  const int last = static_cast<int>(sides.size()) - 1;
  for (int i = first; i <= last; ++i) {
    sides[i].prev = i == first ? last : i - 1;
    sides[i].next = i == last ? first : i + 1;
  }
  fill.boundary.linked = static_cast<int>(sides.size());
}

namespace {
constexpr long long kMaxScanLines = 1000000;
}

bool BuildFill(TPOLYFILL& fill, TPOLYITEMS& items, TFIGURES& fillpaths, bool ignoreinner,
               bool horizontal, bool circle, int index) {
  fill.Clear();
  fillpaths.Clear();
  const TPOLYITEM& item = *items.GetItem(index);
  const double pitch = fill.pitch;
  if (!(pitch > 0) || !std::isfinite(pitch)) return false;
  const UV uv{horizontal};
  AddFigureSides(fill, item.toolpath, index);
  auto& sides = fill.boundary.sides;
  if (sides.empty()) return true;  // no pocket boundary: nothing to hatch

  // Extent across the scan lines. The first line lies half a pitch below the
  // larger of 0 and the top; lines above the real top cross nothing and are skipped.
  double realtop = -1e300, bottom = 1e300;
  for (const TPOLYSIDE& s : sides) {
    realtop = std::max({realtop, uv.V(s.x1, s.y1), uv.V(s.x2, s.y2)});
    bottom = std::min({bottom, uv.V(s.x1, s.y1), uv.V(s.x2, s.y2)});
  }
  const double top = std::max(0.0, realtop);

  bool ok = true;
  std::vector<std::unique_ptr<TFIGURE>> islands;
  if (!ignoreinner) {
    const TCUTCONDITION& c = item.condition;
    const double dist = c.toolwidth / 2 + (c.finishing ? c.lastwidth : 0.0);
    int j = -1;
    for (const TPOLYITEM* it : items) {
      ++j;
      if (it->parent != index || j == index) continue;
      const TPOLYITEM& isl = *it;
      if (!(isl.condition.depth <= c.depth)) continue;
      // An open stroke (a line of text, say) encloses no area to keep: as a
      // ring it would only unbalance the crossings of every line it meets.
      if (isl.working.Empty()) continue;
      const TPOLYPOINT* a = isl.working.GetItem(0);
      const TPOLYPOINT* b = isl.working.GetItem(isl.working.Count() - 1);
      const bool ring = isl.working.Count() == 1 ? (a->kind == TPolyKind::Arc || a->kind == TPolyKind::ArcR)
                                                 : SamePoint(a->x1, a->y1, b->x2, b->y2);
      if (!ring) continue;
      auto off = std::make_unique<TFIGURE>();
      OffsetOutside(isl.working, *off, dist);
      if (off->Empty() || off->offsetFailed) {
        ok = false;  // the hatch would run through this island
        continue;
      }
      AddFigureSides(fill, *off, j);
      islands.push_back(std::move(off));
    }
  }

  const double first = top - pitch / 2;
  const double span = first - bottom;
  if (span >= 0) {
    if (span / pitch + 1 > kMaxScanLines) return false;
    const long long klast = static_cast<long long>(std::floor(span / pitch));
    const long long k0 = std::clamp(static_cast<long long>(std::floor((first - realtop) / pitch)), 0LL, klast);
    // The scan moves down; a side joins the active list when the line
    // reaches its top and leaves it when the line has passed below it
    // (allowing for the vertex raise). Memory stays in proportion to the sides.
    std::vector<int> by_top(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) by_top[i] = static_cast<int>(i);
    auto vmax = [&](int i) { return std::max(uv.V(sides[i].x1, sides[i].y1), uv.V(sides[i].x2, sides[i].y2)); };
    auto vmin = [&](int i) { return std::min(uv.V(sides[i].x1, sides[i].y1), uv.V(sides[i].x2, sides[i].y2)); };
    std::sort(by_top.begin(), by_top.end(), [&](int a, int b) { return vmax(a) > vmax(b); });
    std::vector<int> active, cand;
    std::size_t next = 0;
    std::vector<Crossing> xs;
    for (long long k = k0; k <= klast; ++k) {
      const double value = first - static_cast<double>(k) * pitch;
      while (next < by_top.size() && vmax(by_top[next]) >= value) active.push_back(by_top[next++]);
      std::erase_if(active, [&](int i) { return vmin(i) > value + kEqualCoordMm; });
      cand = active;
      std::sort(cand.begin(), cand.end());  // side order, as a scan of the whole list
      if (!ScanLine(fill, cand.data(), static_cast<int>(cand.size()), k % 2 == 0, value, uv, xs))
        ok = false;  // this line is left out whole
    }
  }

  if (horizontal) LinkHorizontal(fill, circle);
  else LinkVertical(fill, circle);
  fill.boundary.Clear();
  fill.segments.Clear();
  for (auto& f : islands) fillpaths.Add(std::move(f));
  return ok;
}
