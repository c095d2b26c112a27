// boxgrid - a uniform grid over the boxes of many items, for "which items
// come near this box" without testing every pair.
//
// One cell-size rule for every grid of the tool-path geometry: about one
// cell per item (sqrt(n) cells a side, at most kMaxGridSide), so that a query
// box the size of an item looks at a handful of cells and a handful of items.
// Below kDirectItems items the grid is not built and queries look at every
// item, which is faster than the cells for so few.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "quorin/geometry/segs.h"

namespace geom {

inline constexpr int kMaxGridSide = 512;      // cells along one side
inline constexpr std::size_t kDirectItems = 24;  // fewer items: no cells

// Cells along one side of a grid of n items.
inline int GridSide(std::size_t n) {
  return std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n))), 1, kMaxGridSide);
}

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
    cells_.clear();
    if (boxes_.size() <= kDirectItems) return;
    side_ = GridSide(boxes_.size());
    cw_ = std::max((all_.maxx - all_.minx) / side_, 1e-9);
    ch_ = std::max((all_.maxy - all_.miny) / side_, 1e-9);
    cells_.assign(static_cast<std::size_t>(side_) * side_, {});
    for (int i = 0; i < static_cast<int>(boxes_.size()); ++i) {
      const Box& b = boxes_[i];
      for (int r = Row(b.miny); r <= Row(b.maxy); ++r)
        for (int c = Col(b.minx); c <= Col(b.maxx); ++c) cells_[Cell(r, c)].push_back(i);
    }
  }

  const Box& BoxAt(int i) const { return boxes_[static_cast<std::size_t>(i)]; }
  std::size_t Size() const { return boxes_.size(); }

  // Whether test(i) holds for an item whose box overlaps b; each item is
  // tested at most once per query.
  template <class Test>
  bool Any(const Box& b, Test&& test) {
    if (boxes_.empty() || !b.Overlaps(all_)) return false;
    if (cells_.empty()) {
      for (int i = 0; i < static_cast<int>(boxes_.size()); ++i)
        if (boxes_[i].Overlaps(b) && test(i)) return true;
      return false;
    }
    ++stamp_;
    for (int r = Row(b.miny); r <= Row(b.maxy); ++r)
      for (int c = Col(b.minx); c <= Col(b.maxx); ++c)
        for (int i : cells_[Cell(r, c)]) {
          if (seen_[i] == stamp_) continue;
          seen_[i] = stamp_;
          if (boxes_[i].Overlaps(b) && test(i)) return true;
        }
    return false;
  }

  // The items whose boxes overlap b.
  void Collect(const Box& b, std::vector<int>& out) {
    Any(b, [&](int i) {
      out.push_back(i);
      return false;
    });
  }

 private:
  int Col(double x) const { return std::clamp(static_cast<int>((x - all_.minx) / cw_), 0, side_ - 1); }
  int Row(double y) const { return std::clamp(static_cast<int>((y - all_.miny) / ch_), 0, side_ - 1); }
  std::size_t Cell(int r, int c) const { return static_cast<std::size_t>(r) * side_ + c; }

  std::vector<Box> boxes_;
  Box all_{0, 0, -1, -1};
  int side_ = 1;
  double cw_ = 1, ch_ = 1;
  std::vector<std::vector<int>> cells_;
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
  // The nearest element to the point within the limit (mm), -1 when none.
  int Nearest(Point p, double limit) {
    int best = -1;
    double bd = limit;
    grid_.Any(Box{p.x, p.y, p.x, p.y}.Grown(limit), [&](int i) {
      const double d = PointSegDistance(segs_[i], p);
      if (d < bd) bd = d, best = i;
      return false;
    });
    return best;
  }

 private:
  const std::vector<Seg>& segs_;
  BoxGrid grid_;
};

}  // namespace geom
