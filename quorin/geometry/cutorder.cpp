// cutorder - the sequence in which the machining thread cuts the job items.
//
// The three steps (pilot holes, taps, everything else) follow the system's
// rules; see cutorder.h for what is kept robust against bad parent links.
// "Unordered" means not yet appended to the order: items collected into a
// batch still count as unordered for the readiness of their parents until the
// batch is appended, so a parent never lands in the same batch as its child.
#include "quorin/geometry/cutorder.h"

#include "quorin/geometry/boxgrid.h"

#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Below this many records the plain scan is faster than building a grid.
constexpr int kGridMinRecords = 48;

// Exact nearest-start search over a uniform grid of start points. Removal
// marks records visited; the grid is rebuilt when most of it is empty so that
// ring searches stay short.
class StartGrid {
 public:
  StartGrid(const TORDERREC* recs, const std::vector<char>& visited) : recs_(recs), visited_(visited) {}

  void Build(const std::vector<int>& alive) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    geom::Box all{inf, inf, -inf, -inf};
    for (int i : alive) {
      all.minx = std::min(all.minx, recs_[i].x1);
      all.maxx = std::max(all.maxx, recs_[i].x1);
      all.miny = std::min(all.miny, recs_[i].y1);
      all.maxy = std::max(all.maxy, recs_[i].y1);
    }
    // About two records per cell; points never span cells, so the cells stay square.
    shape_ = geom::GridShape::Fit(all, alive.size(), 2.0);
    ids_ = alive;
    cells_.Build(shape_, static_cast<int>(ids_.size()), [&](int k) {
      const TORDERREC& r = recs_[ids_[static_cast<std::size_t>(k)]];
      return geom::Box{r.x1, r.y1, r.x1, r.y1};
    });
    built_ = alive.size();
    alive_ = alive.size();
  }

  void Removed() { --alive_; }
  bool Sparse() const { return alive_ >= static_cast<std::size_t>(kGridMinRecords) && alive_ * 4 < built_; }

  // Nearest unvisited start to (px, py), the lowest index of equally near
  // ones; -1 when none is left.
  int Nearest(double px, double py) const {
    const double cell = shape_.cw;
    const long nx = shape_.nx, ny = shape_.ny;
    const double fx = (px - shape_.x0) / cell, fy = (py - shape_.y0) / cell;
    const long cx = static_cast<long>(std::floor(std::clamp(fx, -1e9, 1e9)));
    const long cy = static_cast<long>(std::floor(std::clamp(fy, -1e9, 1e9)));
    // Chebyshev distance from the query cell to the grid, where the search begins.
    const long gx = cx < 0 ? -cx : (cx >= nx ? cx - (nx - 1) : 0);
    const long gy = cy < 0 ? -cy : (cy >= ny ? cy - (ny - 1) : 0);
    const long rmax = std::max({cx, nx - 1 - cx, cy, ny - 1 - cy, gx, gy}) + 1;
    int best = -1;
    double bestd = 0.0;
    for (long r = std::max(gx, gy); r <= rmax; ++r) {
      if (best >= 0) {
        // Every cell at ring r or beyond is at least (r - 1) cells away.
        const double reach = (static_cast<double>(r) - 1.0) * cell;
        if (reach > 0.0 && bestd < reach * reach * (1.0 - 1e-12)) break;
      }
      const long y_lo = std::max(cy - r, 0L), y_hi = std::min(cy + r, ny - 1);
      for (long y = y_lo; y <= y_hi; ++y) {
        const bool edge_row = (y == cy - r || y == cy + r);
        if (edge_row) {
          const long x_lo = std::max(cx - r, 0L), x_hi = std::min(cx + r, nx - 1);
          for (long x = x_lo; x <= x_hi; ++x) Scan(x, y, px, py, best, bestd);
        } else {
          if (cx - r >= 0 && cx - r < nx) Scan(cx - r, y, px, py, best, bestd);
          if (r > 0 && cx + r >= 0 && cx + r < nx) Scan(cx + r, y, px, py, best, bestd);
        }
      }
    }
    return best;
  }

 private:
  void Scan(long x, long y, double px, double py, int& best, double& bestd) const {
    for (int k : cells_.At(shape_.Cell(static_cast<int>(y), static_cast<int>(x)))) {
      const int i = ids_[static_cast<std::size_t>(k)];
      if (visited_[i]) continue;
      const double dx = recs_[i].x1 - px, dy = recs_[i].y1 - py;
      const double d = dx * dx + dy * dy;
      if (best < 0 || d < bestd || (d == bestd && i < best)) {
        best = i;
        bestd = d;
      }
    }
  }

  const TORDERREC* recs_;
  const std::vector<char>& visited_;
  geom::GridShape shape_;
  geom::CellLists cells_;  // positions in ids_
  std::vector<int> ids_;   // the records the grid holds
  std::size_t built_ = 0, alive_ = 0;
};

}  // namespace

void OrderNearestNext(const TORDERREC* records, int count, std::vector<int>& order, double startx,
                      double starty) {
  order.clear();
  if (count <= 0 || records == nullptr) return;
  order.reserve(static_cast<std::size_t>(count));
  std::vector<char> visited(static_cast<std::size_t>(count), 0);
  double cx = startx, cy = starty;
  // The grid needs finite points; a job whose paths overflowed (an absurd
  // drawing) takes the plain scan, which gives the same order.
  bool finite = std::isfinite(startx) && std::isfinite(starty);
  for (int i = 0; finite && i < count; ++i)
    finite = std::isfinite(records[i].x1) && std::isfinite(records[i].y1) && std::isfinite(records[i].x2) &&
             std::isfinite(records[i].y2);
  if (count < kGridMinRecords || !finite) {
    for (int k = 0; k < count; ++k) {
      int best = -1;
      double bestd = 0.0;
      for (int i = 0; i < count; ++i) {
        if (visited[i]) continue;
        const double dx = records[i].x1 - cx, dy = records[i].y1 - cy;
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < bestd) {  // a later record wins only when strictly nearer
          best = i;
          bestd = d;
        }
      }
      visited[best] = 1;
      order.push_back(best);
      cx = records[best].x2;
      cy = records[best].y2;
    }
    return;
  }
  StartGrid grid(records, visited);
  std::vector<int> alive(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) alive[i] = i;
  grid.Build(alive);
  for (int k = 0; k < count; ++k) {
    if (grid.Sparse()) {
      alive.clear();
      for (int i = 0; i < count; ++i)
        if (!visited[i]) alive.push_back(i);
      grid.Build(alive);
    }
    const int best = grid.Nearest(cx, cy);
    if (best < 0) break;  // cannot happen: count records, count picks
    visited[best] = 1;
    grid.Removed();
    order.push_back(best);
    cx = records[best].x2;
    cy = records[best].y2;
  }
}

namespace {

class OrderBuilder {
 public:
  explicit OrderBuilder(const std::vector<TCutOrderInfo>& infos)
      : in_(infos), n_(static_cast<int>(infos.size())) {
    parent_.resize(n_);
    key_.resize(n_);
    for (int i = 0; i < n_; ++i) {
      const int p = in_[i].parent;
      // A link outside the list or onto the item itself names no parent.
      parent_[i] = (p >= 0 && p < n_ && p != i) ? p : -1;
      key_[i] = in_[i].toolwidth + ((in_[i].type == kCutTap || in_[i].type == kCutMaleThread) ? 10000.0 : 0.0);
    }
    unordered_children_.assign(n_, 0);
    has_children_.assign(n_, 0);
    for (int i = 0; i < n_; ++i)
      if (parent_[i] >= 0) {
        ++unordered_children_[parent_[i]];
        has_children_[parent_[i]] = 1;
      }
    ComputeDepths();
    remaining_.reserve(n_);
    for (int i = 0; i < n_; ++i) remaining_.push_back(i);
    taken_.assign(n_, 0);
    order_.reserve(n_);
  }

  std::vector<int> Run(const std::function<void(int)>& phase) {
    if (phase) phase(kOrderPhasePilot);
    PilotHoles();
    if (phase) phase(kOrderPhaseTaps);
    Taps();
    if (phase) phase(kOrderPhaseRest);
    Rest();
    // Whatever no step could take (only items caught in a parent cycle) is cut
    // last rather than not at all.
    for (int i : remaining_)
      if (!taken_[i]) order_.push_back(i);
    return std::move(order_);
  }

 private:
  bool SameGroup(int a, int b) const {
    return in_[a].plunge == in_[b].plunge && std::fabs(key_[a] - key_[b]) < 0.001;
  }
  bool Ready(int i) const { return unordered_children_[i] == 0; }

  void ComputeDepths() {
    // Parent steps to a top-level item, at most n; a walk that meets a cycle
    // counts n for every item on it.
    depth_.assign(n_, -1);
    std::vector<char> on_path(n_, 0);
    std::vector<int> path;
    for (int i = 0; i < n_; ++i) {
      if (depth_[i] >= 0) continue;
      path.clear();
      int j = i;
      int base;
      while (true) {
        if (depth_[j] >= 0) {
          base = depth_[j];
          break;
        }
        if (on_path[j]) {
          base = n_;  // cycle
          break;
        }
        on_path[j] = 1;
        path.push_back(j);
        if (parent_[j] < 0) {
          base = -1;  // j itself is top level: depth 0
          break;
        }
        j = parent_[j];
      }
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        base = std::min(n_, base + 1);
        depth_[*it] = base;
        on_path[*it] = 0;
      }
      if (base >= n_)
        for (int k : path) depth_[k] = n_;
    }
  }

  // Removes the marked items from the remaining list (kept in list order).
  void Compact() {
    std::erase_if(remaining_, [&](int i) { return taken_[i] != 0; });
  }

  void Append(std::vector<int>& batch) {
    if (batch.size() > 1) {
      std::vector<TORDERREC> recs(batch.size());
      for (std::size_t k = 0; k < batch.size(); ++k) recs[k] = in_[batch[k]].ends;
      std::vector<int> idx;
      OrderNearestNext(recs.data(), static_cast<int>(recs.size()), idx, cur_x_, cur_y_);
      std::vector<int> sorted;
      sorted.reserve(batch.size());
      for (int k : idx) sorted.push_back(batch[k]);
      batch.swap(sorted);
    }
    for (int i : batch) {
      order_.push_back(i);
      if (parent_[i] >= 0) --unordered_children_[parent_[i]];
    }
    if (!batch.empty()) {
      cur_x_ = in_[batch.back()].ends.x2;
      cur_y_ = in_[batch.back()].ends.y2;
    }
    batch.clear();
  }

  // Ready remaining items of the reference's tool group, in list order.
  void CollectReady(int ref, std::vector<int>& batch) {
    for (int i : remaining_)
      if (!taken_[i] && Ready(i) && SameGroup(i, ref)) {
        batch.push_back(i);
        taken_[i] = 1;
      }
    Compact();
  }

  void PilotHoles() {
    std::vector<int> batch;
    while (!remaining_.empty()) {
      int ref = -1;
      for (int i : remaining_) {
        const int p = parent_[i];
        if (has_children_[i] || !in_[i].singlearc || in_[i].type == kCutTap || p < 0 || in_[p].type != kCutTap) continue;
        if (ref < 0) ref = i;
        if (SameGroup(i, ref)) {
          batch.push_back(i);
          taken_[i] = 1;
        }
      }
      Compact();
      if (batch.empty()) return;
      CollectReady(ref, batch);
      while (!batch.empty()) {
        Append(batch);
        CollectReady(ref, batch);
      }
    }
  }

  void Taps() {
    std::vector<int> batch;
    while (!remaining_.empty()) {
      int ref = -1;
      for (int i : remaining_) {
        if (!in_[i].singlearc || in_[i].type != kCutTap) continue;
        if (ref < 0) ref = i;
        if (SameGroup(i, ref)) {
          batch.push_back(i);
          taken_[i] = 1;
        }
      }
      Compact();
      if (batch.empty()) return;
      Append(batch);
    }
  }

  void Rest() {
    std::vector<int> batch;
    while (!remaining_.empty()) {
      // The deepest remaining item (first on equal depth) leads the next group.
      int ref = -1;
      for (int i : remaining_)
        if (ref < 0 || depth_[i] > depth_[ref]) ref = i;
      CollectReady(ref, batch);
      if (batch.empty()) {
        // Only an item caught in a parent cycle can lead to nothing; lead with
        // the deepest item that is ready instead, and stop when none is.
        ref = -1;
        for (int i : remaining_)
          if (Ready(i) && (ref < 0 || depth_[i] > depth_[ref])) ref = i;
        if (ref < 0) return;
        CollectReady(ref, batch);
      }
      while (!batch.empty()) {
        Append(batch);
        CollectReady(ref, batch);
      }
    }
  }

  const std::vector<TCutOrderInfo>& in_;
  int n_;
  std::vector<int> parent_;
  std::vector<double> key_;
  std::vector<int> unordered_children_;
  std::vector<char> has_children_;
  std::vector<int> depth_;
  std::vector<int> remaining_;
  std::vector<char> taken_;
  std::vector<int> order_;
  double cur_x_ = 0.0, cur_y_ = 0.0;
};

}  // namespace

std::vector<int> BuildCutOrderIndexes(const std::vector<TCutOrderInfo>& infos,
                                      const std::function<void(int)>& phase) {
  OrderBuilder builder(infos);
  return builder.Run(phase);
}

void BuildCutOrder(const TPOLYITEMS& items, TCUTORDER& order, const std::function<void(int)>& phase) {
  order.Clear();
  std::vector<TCutOrderInfo> infos(static_cast<std::size_t>(items.Count()));
  for (int i = 0; i < items.Count(); ++i) {
    const TPOLYITEM& it = *items.GetItem(i);
    TCutOrderInfo& x = infos[static_cast<std::size_t>(i)];
    x.parent = it.parent;
    x.type = it.type;
    x.toolwidth = it.condition.toolwidth;
    x.plunge = it.toolpath.Count() == 1 && it.toolpath.GetItem(0)->kind == TPolyKind::Point;
    x.singlearc = it.source.Count() == 1 && it.source.GetItem(0)->kind == TPolyKind::Arc;
    if (!it.source.Empty()) {
      const TPOLYPOINT* a = it.source.GetItem(0);
      const TPOLYPOINT* b = it.source.GetItem(it.source.Count() - 1);
      x.ends = {a->x1, a->y1, b->x2, b->y2};
    }
  }
  for (int i : BuildCutOrderIndexes(infos, phase)) order.Add(i);
}
