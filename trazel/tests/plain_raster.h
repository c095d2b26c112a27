// A literal, slow transcription of the raster conversion for tests: every
// tile is a dense array of cells, interiors are filled cell by cell under the
// marking rule, every item is tested against every tile. The library computes
// the same figures without filling; comparing the two on random boards checks
// that its shortcuts change nothing. Nothing here is shared with the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace plain {

// Shortened values of pi and its multiples. Figures are compared with exact equality, angles
// included, so adding digits here would make results differ from those computed with the short
// values.
constexpr double kHalf = 3.14159265, kFull = 6.2831853, kQuarter = 1.570796325, kThreeQ = 4.712388975;
// Serves three purposes: a cell that belongs to no single item, a row whose span is still empty,
// and "no previous cell" at the start of a traced line.
constexpr int32_t kMin = INT32_MIN;

struct Fig {
  int type;  // 0 line, 1 arc
  int64_t x1, y1, x2, y2, cx = 0, cy = 0, r = 0;
  double a0 = 0, a1 = 0;
  int id;
  bool operator==(const Fig&) const = default;
};

struct Item {
  int type;  // 0 round pad, 1 square pad, 2 round track, 3 square track
  int64_t x, y, x2, y2, radius;
  int id;
};

// Brings an angle into the range from 0 up to but not including kFull, so a full turn becomes 0.
inline double Norm(double a) {
  while (a < 0) a += kFull;
  while (a >= kFull) a -= kFull;
  return a;
}

// One tile with both borders included: size 1000 gives 1001 cells per side, and neighbours share a
// border row or column. A cell holds 0 for empty, id for an outline, -id for an interior, or kMin
// for a conflict. Ids must therefore be positive.
struct Tile {
  int64_t left, bottom, right, top;
  int64_t n;  // cells per side
  std::vector<int32_t> cells;
  std::vector<int64_t> smin, smax;
  int64_t first = 0, last = -1;
  std::vector<Fig>* out;

  Tile(int64_t l, int64_t b, int64_t size, std::vector<Fig>* o)
      : left(l), bottom(b), right(l + size), top(b + size), n(size + 1), cells(n * n, 0), smin(n, kMin), smax(n, kMin), out(o) {}

  // Outside the tile this reads as empty, which is what ends a traced run at the border.
  int32_t CellAt(int64_t x, int64_t y) const {
    if (x < left || x > right || y < bottom || y > top) return 0;
    return cells[(x - left) + (y - bottom) * n];
  }
  // An interior never replaces its own outline, but over another item's outline or interior it
  // leaves kMin. An outline replaces another outline, yet over a foreign interior it also becomes
  // kMin. For example, outline 1 then outline 2 gives 2, while interior -1 then outline 2 gives
  // kMin. Once kMin, a cell stays so.
  void MarkCell(int64_t col, int64_t row, int32_t v) {
    int32_t& c = cells[col + row * n];
    if (v < 0) {
      if (c == 0 || c == v) c = v;
      else if (c == -v) {}
      else c = kMin;
    } else {
      if (c == 0 || c == v || c == -v) c = v;
      else if (c < 0) c = kMin;
      else c = v;
    }
  }
  // Columns outside the tile are recorded on purpose: an outline passing at column -40 must still
  // let the fill start at column 0. Rows outside have no entry and are dropped.
  void ExtendSpan(int64_t col, int64_t row) {
    if (row < 0 || row >= n) return;
    first = std::min(first, row);
    last = std::max(last, row);
    smin[row] = smin[row] == kMin ? col : std::min(smin[row], col);
    smax[row] = smax[row] == kMin ? col : std::max(smax[row], col);
  }
  void MarkPoint(int64_t x, int64_t y, int32_t v) {
    ExtendSpan(x - left, y - bottom);
    if (x >= left && x <= right && y >= bottom && y <= top) MarkCell(x - left, y - bottom, v);
  }
  void BeginPaint() {
    std::fill(smin.begin(), smin.end(), kMin);
    std::fill(smax.begin(), smax.end(), kMin);
    // This empty range makes EndPaint return at once if no point fell on a row of the tile.
    first = n;
    last = 0;
  }
  // Fills each touched row between its outermost outline columns. One span per row is enough
  // because the shapes are convex. Clamping leaves nothing to fill when the shape lies beside the
  // tile: a largest column of -40 ends before column 0.
  void EndPaint(int32_t v) {
    if (last < first) return;
    for (int64_t row = first; row <= last; ++row) {
      if (smin[row] == kMin || smax[row] == kMin) continue;
      const int64_t mx = std::min(smax[row], n - 1), mn = std::max<int64_t>(smin[row], 0);
      for (int64_t c = mn; c <= mx; ++c) MarkCell(c, row, v);
    }
  }
  // Steps along the longer axis and leaves out the end point, so joined edges don't visit a corner
  // twice and a line of length 0 visits nothing. (0,0) to (4,2) visits (0,0), (1,0), (2,1) and
  // (3,1).
  static void Walk(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const std::function<void(int64_t, int64_t)>& visit) {
    int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1, err = 0, x = x0, y = y0;
    if (dx > dy) {
      for (int64_t i = 0; i < dx; ++i) {
        visit(x, y);
        err += dy;
        if (err >= dx) err -= dx, y += sy;
        x += sx;
      }
    } else {
      for (int64_t i = 0; i < dy; ++i) {
        visit(x, y);
        err += dx;
        if (err >= dy) err -= dy, x += sx;
        y += sy;
      }
    }
  }
  void PaintLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t v) {
    Walk(x0, y0, x1, y1, [&](int64_t x, int64_t y) { MarkPoint(x, y, v); });
  }
  // Emits the runs of cells that still hold this item's id after painting, so it must follow the
  // same walk as PaintLine.
  void TraceLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int id) {
    bool in = false;
    int n3 = 0;
    int64_t px = x0, py = y0, bx = 0, by = 0;
    int32_t pv = kMin;
    Walk(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
      const int32_t t = CellAt(x, y);
      if (!in && t == id) {
        in = true;
        // If the run begins just after another item's outline, it starts on that crossing cell, so
        // the two figures meet. The end of a run is treated the same way below.
        if (pv > 0) bx = px, by = py;
        else bx = x, by = y;
      } else if (in && t != id) {
        in = false;
        int64_t ex = t > 0 ? x : px, ey = t > 0 ? y : py;
        // n3 is the number of cells in the run just ended; runs of one or two cells are dropped.
        if (n3 >= 3) out->push_back({0, bx, by, ex, ey, 0, 0, 0, 0, 0, id});
      }
      n3 = in ? n3 + 1 : 0;
      px = x, py = y, pv = t;
    });
    // The walk never visits the end point, so a run still open here is closed with the exact end.
    if (in && n3 >= 3) out->push_back({0, bx, by, x1, y1, 0, 0, 0, 0, 0, id});
  }
  struct S {
    int64_t x, y;
    double a;
  };
  static std::vector<S> Samples(int64_t cx, int64_t cy, int64_t r, double a0, double a1) {
    // An arc that passes angle 0 starts one turn earlier: 4.71 to 1.57 becomes -1.57 to 1.57.
    if (a1 < a0) a0 -= kFull;
    const double step = kFull / 3600;
    std::vector<S> s;
    for (int64_t k = 0;; ++k) {
      double a = a0 + double(k) * step;
      const bool lastone = a >= a1;
      if (lastone) a = a1;
      // The casts truncate toward zero, and the last sample uses a1 itself rather than a multiple
      // of the step.
      s.push_back({cx + int64_t(std::cos(a) * double(r)), cy + int64_t(std::sin(a) * double(r)), a});
      if (lastone) break;
    }
    return s;
  }
  void PaintArc(int64_t cx, int64_t cy, int64_t r, double a0, double a1, int32_t v) {
    auto s = Samples(cx, cy, r, a0, a1);
    for (size_t k = 1; k < s.size(); ++k) PaintLine(s[k - 1].x, s[k - 1].y, s[k].x, s[k].y, v);
  }
  // Tests the sample points only, not the cells between them. A run begins at the sample before
  // the first owned one and ends at the first one not owned, so a cut arc reaches slightly past
  // its own cells.
  void TraceArc(int64_t cx, int64_t cy, int64_t r, double a0, double a1, int id) {
    auto s = Samples(cx, cy, r, a0, a1);
    bool all = true, in = false;
    S b{}, prev = s[0];
    // Drops a run whose ends fall on the same point, unless it spans half a turn or more, as a
    // full circle does.
    auto keep = [&](const S& e) { return e.x != b.x || e.y != b.y || e.a - b.a >= kHalf; };
    auto emit = [&](const S& e) { out->push_back({1, b.x, b.y, e.x, e.y, cx, cy, r, Norm(b.a), Norm(e.a), id}); };
    for (const S& p : s) {
      const int32_t t = CellAt(p.x, p.y);
      if (t != id) all = false;
      if (!in && t == id) in = true, b = prev;
      else if (in && t != id) {
        in = false;
        if (keep(p)) emit(p);
      }
      prev = p;
    }
    if (in && (keep(s.back()) || all)) emit(s.back());
  }
};

// Equal coordinates are handled first to avoid dividing by zero; a track of zero length gets 0.
// Otherwise atan covers the right half, and leftward tracks add half a turn: (-10, -10) gives
// 0.785 + 3.142 = 3.927.
inline double Direction(int64_t xs, int64_t ys, int64_t xe, int64_t ye) {
  if (ys == ye) return xe < xs ? kHalf : 0;
  if (xs == xe) return ye < ys ? kThreeQ : kQuarter;
  double a = std::atan(double(ye - ys) / double(xe - xs));
  return xe < xs ? a + kHalf : ys < ye ? a : a + kFull;
}

struct P2 {
  int64_t x, y;
};

// Corner order decides the order and direction of the emitted lines, so it is part of the result.
// A square track of zero length takes the xs == xe branch and becomes a square.
inline std::vector<P2> Polygon(const Item& it, int64_t R) {
  const int64_t xs = it.x, ys = it.y, xe = it.x2, ye = it.y2;
  if (it.type == 1) return {{xs - R, ys - R}, {xs + R, ys - R}, {xs + R, ys + R}, {xs - R, ys + R}};
  if (xs == xe) {
    int64_t y0 = std::min(ys, ye) - R, y1 = std::max(ys, ye) + R;
    return {{xs - R, y0}, {xs + R, y0}, {xs + R, y1}, {xs - R, y1}};
  }
  if (ys == ye) {
    int64_t x0 = std::min(xs, xe) - R, x1 = std::max(xs, xe) + R;
    return {{x0, ys + R}, {x1, ys + R}, {x1, ys - R}, {x0, ys - R}};
  }
  if (xs < xe && ys < ye) return {{xs + R, ys - R}, {xs - R, ys - R}, {xs - R, ys + R}, {xe - R, ye + R}, {xe + R, ye + R}, {xe + R, ye - R}};
  if (xs < xe) return {{xs - R, ys - R}, {xs - R, ys + R}, {xs + R, ys + R}, {xe + R, ye + R}, {xe + R, ye - R}, {xe - R, ye - R}};
  if (ys < ye) return {{xs + R, ys + R}, {xs + R, ys - R}, {xs - R, ys - R}, {xe - R, ye - R}, {xe - R, ye + R}, {xe + R, ye + R}};
  return {{xs - R, ys + R}, {xs + R, ys + R}, {xs + R, ys - R}, {xe + R, ye - R}, {xe - R, ye - R}, {xe - R, ye + R}};
}

inline P2 Off(int64_t R, double phi) { return {int64_t(double(R) * std::cos(phi)), int64_t(double(R) * std::sin(phi))}; }

// Both passes build the same geometry, because tracing has to read exactly the cells that painting
// marked.
inline void PaintOrTrace(Tile& t, const Item& it, int64_t r, bool paint) {
  const int64_t R = it.radius + r;
  const int id = it.id;
  if ((it.type == 0 || it.type == 2) && R - 1 <= 0) return;  // no round outline
  if (paint) t.BeginPaint();
  if (it.type == 0) {
    if (paint) t.PaintArc(it.x, it.y, R - 1, 0, kFull, id);
    else t.TraceArc(it.x, it.y, R - 1, 0, kFull, id);
  } else if (it.type == 2) {
    const double g = Direction(it.x, it.y, it.x2, it.y2);
    P2 l = Off(R, g + kQuarter), rs = Off(R, g - kQuarter), rd = Off(R, g + kThreeQ);
    // A to B is the left side seen along the track, C to D the right side running back.
    P2 A{it.x + l.x, it.y + l.y}, B{it.x2 + l.x, it.y2 + l.y}, C{it.x2 + rs.x, it.y2 + rs.y}, D{it.x + rd.x, it.y + rd.y};
    if (paint) {
      t.PaintLine(A.x, A.y, B.x, B.y, id);
      t.PaintLine(C.x, C.y, D.x, D.y, id);
      t.PaintArc(it.x, it.y, R - 1, g + kQuarter, g + kThreeQ, id);
      t.PaintArc(it.x2, it.y2, R - 1, g - kQuarter, g + kQuarter, id);
      // The seams between body and caps lie inside the shape, so they are marked as interior and
      // not traced.
      t.PaintLine(B.x, B.y, C.x, C.y, -id);
      t.PaintLine(D.x, D.y, A.x, A.y, -id);
    } else {
      t.TraceLine(A.x, A.y, B.x, B.y, id);
      t.TraceLine(C.x, C.y, D.x, D.y, id);
      t.TraceArc(it.x, it.y, R - 1, g + kQuarter, g + kThreeQ, id);
      t.TraceArc(it.x2, it.y2, R - 1, g - kQuarter, g + kQuarter, id);
    }
  } else {
    auto v = Polygon(it, R);
    for (size_t i = 0; i < v.size(); ++i) {
      const P2 a = v[i], b = v[(i + 1) % v.size()];
      if (paint) t.PaintLine(a.x, a.y, b.x, b.y, id);
      else t.TraceLine(a.x, a.y, b.x, b.y, id);
    }
  }
  if (paint) t.EndPaint(-id);
}

// Touching counts as overlap, since border cells belong to both tiles. Pads have no second end, so
// their x2 and y2 are ignored.
inline bool Overlaps(const Item& it, int64_t l, int64_t rt, int64_t tp, int64_t b, int64_t r) {
  const int64_t R = it.radius + r;
  int64_t x0 = std::min(it.x, it.type >= 2 ? it.x2 : it.x) - R, x1 = std::max(it.x, it.type >= 2 ? it.x2 : it.x) + R;
  int64_t y0 = std::min(it.y, it.type >= 2 ? it.y2 : it.y) - R, y1 = std::max(it.y, it.type >= 2 ? it.y2 : it.y) + R;
  return !(x1 < l || rt < x0 || y1 < b || tp < y0);
}

// The whole conversion: bounds, grown by w + 1000, every tile, every item.
inline std::vector<Fig> Convert(const std::vector<Item>& items, int64_t step, int64_t w) {
  std::vector<Fig> out;
  int64_t l = 0, rt = 0, tp = 0, b = 0;
  bool valid = false;
  auto ext = [&](int64_t x, int64_t y) {
    if (!valid) l = rt = x, tp = b = y, valid = true;
    l = std::min(l, x), rt = std::max(rt, x), b = std::min(b, y), tp = std::max(tp, y);
  };
  for (const Item& it : items) {
    ext(it.x - it.radius, it.y - it.radius);
    ext(it.x + it.radius, it.y + it.radius);
    if (it.type >= 2) ext(it.x2 - it.radius, it.y2 - it.radius), ext(it.x2 + it.radius, it.y2 + it.radius);
  }
  // This also fixes where the tile grid starts, and so where outlines are cut: a pad of radius 100
  // at 0 under tool 200 starts it at -100 - 1200 = -1300.
  l -= w + 1000, rt += w + 1000, b -= w + 1000, tp += w + 1000;
  const int64_t r = w / 2;
  for (int64_t y = b; y < tp; y += step)
    for (int64_t x = l; x < rt; x += step) {
      bool any = false;
      for (const Item& it : items) any = any || Overlaps(it, x, x + step, y + step, y, r);
      if (!any) continue;  // an empty tile paints nothing and traces nothing
      Tile t(x, y, step, &out);
      // All items are painted before the first is traced, since a later item can still cover an
      // earlier outline. List order matters: where two outlines cross, the later one keeps the
      // cell.
      for (const Item& it : items)
        if (Overlaps(it, x, x + step, y + step, y, r)) PaintOrTrace(t, it, r, true);
      for (const Item& it : items)
        if (Overlaps(it, x, x + step, y + step, y, r)) PaintOrTrace(t, it, r, false);
    }
  return out;
}

}  // namespace plain
