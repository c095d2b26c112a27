// boxgrid - uniform grids over many items, for "which items come near this
// box" or "which start is nearest" without testing every pair.
//
// Every grid of the tool-path geometry (element boxes, the fill's boundary
// sides, the nesting of contours, the bands of a prepared contour, the
// cutting order's start points) is laid out by one cell-size rule: square
// cells of about `per_cell` items each over the items' box, at most
// kMaxGridSide a side; while items spanning several cells would make the
// cell lists more than kMaxListsPerItem times the items (a board outline
// round a whole drawing, the tall edges of a contour), the cells double in
// size. Bands are the same rule with one column, for questions asked along
// a whole row. The items of each cell are listed in ascending order, all in
// one array.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "quorin/geometry/segs.h"

namespace geom {

inline constexpr int kMaxGridSide = 4096;        // cells along one side
inline constexpr int kMaxListsPerItem = 8;       // cell entries per item before the cells grow
inline constexpr std::size_t kDirectItems = 64;  // fewer items: BoxGrid makes no cells

// The cells of a uniform grid: nx columns of width cw, ny rows of height ch
// (mm) from (x0, y0). Positions outside fall into the border cells.
struct GridShape {
  double x0 = 0, y0 = 0, cw = 1, ch = 1;
  int nx = 1, ny = 1;

  int Col(double x) const { return Index((x - x0) / cw, nx); }
  int Row(double y) const { return Index((y - y0) / ch, ny); }
  // Clamped before the cast: a damaged job can give NaN or a cell far past int.
  static int Index(double t, int n) { return !(t >= 0) ? 0 : t >= n - 1 ? n - 1 : static_cast<int>(t); }
  std::size_t Cell(int r, int c) const { return static_cast<std::size_t>(r) * nx + c; }
  std::size_t Cells() const { return static_cast<std::size_t>(nx) * ny; }

  // Square cells of about per_cell of the n items each over the box.
  static GridShape Fit(const Box& all, std::size_t n, double per_cell) {
    GridShape g;
    const double w = std::max(all.maxx - all.minx, 1e-9), h = std::max(all.maxy - all.miny, 1e-9);
    const double items = std::max(static_cast<double>(n), 1.0);
    const double cell = std::max({std::sqrt(w * h * per_cell / items), std::max(w, h) / kMaxGridSide, 1e-9});
    g.x0 = all.minx;
    g.y0 = all.miny;
    g.cw = g.ch = cell;
    g.nx = Index(w / cell, kMaxGridSide) + 1;
    g.ny = Index(h / cell, kMaxGridSide) + 1;
    return g;
  }
  // Rows across y of about per_cell of the n items each, one column.
  static GridShape Bands(const Box& all, std::size_t n, double per_cell) {
    GridShape g;
    const double w = std::max(all.maxx - all.minx, 1e-9), h = std::max(all.maxy - all.miny, 1e-9);
    g.x0 = all.minx;
    g.y0 = all.miny;
    g.ny = std::clamp(static_cast<int>(static_cast<double>(n) / per_cell), 1, kMaxGridSide);
    g.cw = w;
    g.ch = h / g.ny;
    return g;
  }
  // Cells twice the size; false when there is one cell already.
  bool Coarsen() {
    if (nx == 1 && ny == 1) return false;
    if (nx > 1) nx = (nx + 1) / 2, cw *= 2;
    if (ny > 1) ny = (ny + 1) / 2, ch *= 2;
    return true;
  }
};

// The items of every cell, ascending, in one array.
class CellLists {
 public:
  // Lists item i (0..n-1) in every cell that box_of(i) touches, coarsening
  // the shape while the lists grow too long (see above).
  template <class BoxOfItem>
  void Build(GridShape& g, int n, BoxOfItem&& box_of) {
    for (;;) {
      long long entries = 0;
      for (int i = 0; i < n; ++i) {
        const Box b = box_of(i);
        entries += static_cast<long long>(g.Col(b.maxx) - g.Col(b.minx) + 1) * (g.Row(b.maxy) - g.Row(b.miny) + 1);
      }
      if (entries <= static_cast<long long>(kMaxListsPerItem) * std::max(n, 1) || !g.Coarsen()) break;
    }
    start_.assign(g.Cells() + 1, 0);
    for (int i = 0; i < n; ++i) {
      const Box b = box_of(i);
      for (int r = g.Row(b.miny); r <= g.Row(b.maxy); ++r)
        for (int c = g.Col(b.minx); c <= g.Col(b.maxx); ++c) ++start_[g.Cell(r, c) + 1];
    }
    for (std::size_t k = 0; k + 1 < start_.size(); ++k) start_[k + 1] += start_[k];
    items_.resize(static_cast<std::size_t>(start_.back()));
    // Filled through the starts themselves (each moves to its cell's end, the
    // next cell's start), then moved back: no second array comes and goes.
    for (int i = 0; i < n; ++i) {
      const Box b = box_of(i);
      for (int r = g.Row(b.miny); r <= g.Row(b.maxy); ++r)
        for (int c = g.Col(b.minx); c <= g.Col(b.maxx); ++c) items_[static_cast<std::size_t>(start_[g.Cell(r, c)]++)] = i;
    }
    for (std::size_t k = start_.size() - 1; k > 0; --k) start_[k] = start_[k - 1];
    start_[0] = 0;
  }
  void Clear() {
    start_.clear();
    items_.clear();
  }
  bool Empty() const { return start_.empty(); }
  std::span<const int> At(std::size_t cell) const {
    return {items_.data() + start_[cell], static_cast<std::size_t>(start_[cell + 1] - start_[cell])};
  }

 private:
  std::vector<int> start_, items_;
};

class BoxGrid {
 public:
  BoxGrid() = default;
  explicit BoxGrid(std::vector<Box> boxes) { Assign(std::move(boxes)); }

  void Assign(std::vector<Box> boxes) {
    boxes_ = std::move(boxes);
    constexpr double inf = std::numeric_limits<double>::infinity();
    all_ = {inf, inf, -inf, -inf};
    for (const Box& b : boxes_)
      all_ = {std::min(all_.minx, b.minx), std::min(all_.miny, b.miny), std::max(all_.maxx, b.maxx),
              std::max(all_.maxy, b.maxy)};
    seen_.assign(boxes_.size(), 0);
    stamp_ = 0;
    cells_.Clear();
    if (boxes_.size() <= kDirectItems) return;
    shape_ = GridShape::Fit(all_, boxes_.size(), 1.0);
    cells_.Build(shape_, static_cast<int>(boxes_.size()), [&](int i) { return boxes_[static_cast<std::size_t>(i)]; });
  }

  std::size_t Size() const { return boxes_.size(); }

  // Whether test(i) holds for an item whose box overlaps b; each item is
  // tested at most once per query. Which item answers first depends on the
  // cells, so the answer should not.
  template <class Test>
  bool Any(const Box& b, Test&& test) {
    if (boxes_.empty() || !b.Overlaps(all_)) return false;
    if (cells_.Empty()) {
      for (int i = 0; i < static_cast<int>(boxes_.size()); ++i)
        if (boxes_[i].Overlaps(b) && test(i)) return true;
      return false;
    }
    if (++stamp_ == 0) {  // wrapped round: no item may look seen
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    for (int r = shape_.Row(b.miny); r <= shape_.Row(b.maxy); ++r)
      for (int c = shape_.Col(b.minx); c <= shape_.Col(b.maxx); ++c)
        for (int i : cells_.At(shape_.Cell(r, c))) {
          if (seen_[i] == stamp_) continue;
          seen_[i] = stamp_;
          if (boxes_[i].Overlaps(b) && test(i)) return true;
        }
    return false;
  }

  // The items whose boxes overlap b, appended in ascending order.
  void Collect(const Box& b, std::vector<int>& out) {
    const std::size_t from = out.size();
    Any(b, [&](int i) {
      out.push_back(i);
      return false;
    });
    std::sort(out.begin() + static_cast<long>(from), out.end());
  }

 private:
  std::vector<Box> boxes_;
  Box all_{0, 0, -1, -1};
  GridShape shape_;
  CellLists cells_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

// Lines and arcs in a grid of their boxes.
class SegGrid {
 public:
  explicit SegGrid(const std::vector<Seg>& segs) : segs_(segs) {
    std::vector<Box> boxes;
    boxes.reserve(segs.size());
    for (const Seg& s : segs) boxes.push_back(BoxOf(s));
    grid_.Assign(std::move(boxes));
  }

  const std::vector<Seg>& Segs() const { return segs_; }

  // Whether some element comes nearer to s than the limit (mm).
  bool AnyNearer(const Seg& s, double limit) {
    return grid_.Any(BoxOf(s).Grown(limit), [&](int i) { return SegDistance(s, segs_[i]) < limit; });
  }
  // Whether some element comes nearer to the point than the limit (mm).
  bool AnyNearer(Point p, double limit) {
    return grid_.Any(Box{p.x, p.y, p.x, p.y}.Grown(limit),
                     [&](int i) { return PointSegDistance(segs_[i], p) < limit; });
  }
  bool AnyCrosses(const Seg& s) {
    return grid_.Any(BoxOf(s), [&](int i) { return Intersect(s, segs_[i]); });
  }
  // The elements whose boxes overlap b.
  void Collect(const Box& b, std::vector<int>& out) { grid_.Collect(b, out); }
  // Whether test(i) holds for an element whose box overlaps b.
  template <class Test>
  bool Any(const Box& b, Test&& test) {
    return grid_.Any(b, std::forward<Test>(test));
  }
  // The nearest element to the point within the limit (mm), the lowest of
  // equally near ones, -1 when none.
  int Nearest(Point p, double limit) {
    int best = -1;
    double bd = limit;
    grid_.Any(Box{p.x, p.y, p.x, p.y}.Grown(limit), [&](int i) {
      const double d = PointSegDistance(segs_[i], p);
      if (d < bd || (d == bd && i < best)) bd = d, best = i;
      return false;
    });
    return best;
  }

 private:
  const std::vector<Seg>& segs_;
  BoxGrid grid_;
};

}  // namespace geom
