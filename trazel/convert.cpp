// The tile loop and the grid of items per tile; see the header.
//
// Grid rule: a pad joins every tile its grown box meets, as the overlap test
// would have it. A track joins only the tiles that its grown outline can
// reach within each row of tiles (its box would also give the corners far
// from a diagonal track). Nothing is lost by that: every painted cell lies
// within R + 1 of the track's centre line, the shapes are convex, so in a
// tile beyond that reach the track marks no cell and its row spans lie wholly
// beside the tile, where the fill clips them away.
#include "trazel/convert.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "trazel/figure.h"
#include "trazel/pcbitem.h"
#include "trazel/rastertile.h"

namespace trazel {

namespace {

constexpr int64_t kGrowth = 1000;                      // um beyond tool width around the board
constexpr size_t kMaxGridEntries = size_t{1} << 23;    // items x tiles, about 128 MB
constexpr int64_t kReachMargin = 3;                    // um beyond R + 1 for a track's reach

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

struct Grid {
  int64_t left, bottom, step, ntx, nty;

  // Tiles whose closed rectangle [left + i*step, left + i*step + step] meets [a, b].
  void Cols(int64_t a, int64_t b, int64_t& i0, int64_t& i1) const {
    i0 = std::max<int64_t>(0, CeilDiv(a - left - step, step));
    i1 = std::min<int64_t>(ntx - 1, FloorDiv(b - left, step));
  }
  void Rows(int64_t a, int64_t b, int64_t& j0, int64_t& j1) const {
    j0 = std::max<int64_t>(0, CeilDiv(a - bottom - step, step));
    j1 = std::min<int64_t>(nty - 1, FloorDiv(b - bottom, step));
  }
};

struct Entry {
  uint64_t tile;  // row * ntx + col
  uint32_t item;  // index in the source list
  bool operator<(const Entry& o) const { return tile != o.tile ? tile < o.tile : item < o.item; }
};

// Appends the tiles an item can reach; false when the grid grows too large.
bool AddFootprint(const Grid& g, const PCBITEM& item, uint32_t index, int32_t r, std::vector<Entry>& out) {
  auto add = [&](int64_t j, int64_t i0, int64_t i1) {
    if (i0 > i1) return true;
    if (out.size() + static_cast<size_t>(i1 - i0 + 1) > kMaxGridEntries) return false;
    for (int64_t i = i0; i <= i1; ++i) out.push_back({static_cast<uint64_t>(j * g.ntx + i), index});
    return true;
  };
  int64_t i0, i1, j0, j1;
  if (item.Kind() == ItemKind::Point || item.Kind() == ItemKind::PointSq) {
    const auto& p = static_cast<const PCBPOINT&>(item);
    int32_t x, y, radius;
    p.GetPos(&x, &y);
    p.GetRadius(&radius);
    const int64_t R = int64_t{radius} + r;
    g.Cols(x - R, x + R, i0, i1);
    g.Rows(y - R, y + R, j0, j1);
    for (int64_t j = j0; j <= j1; ++j)
      if (!add(j, i0, i1)) return false;
    return true;
  }
  const auto& l = static_cast<const PCBLINE&>(item);
  int32_t xs, ys, xe, ye, radius;
  l.GetStart(&xs, &ys);
  l.GetEnd(&xe, &ye);
  l.GetRadius(&radius);
  const int64_t R = int64_t{radius} + r;
  const int64_t reach = std::abs(R) + 1 + kReachMargin;
  int64_t bi0, bi1;
  g.Cols(std::min(xs, xe) - R, std::max(xs, xe) + R, bi0, bi1);
  g.Rows(std::min(ys, ye) - R, std::max(ys, ye) + R, j0, j1);
  for (int64_t j = j0; j <= j1; ++j) {
    // The part of the centre line whose reach touches this row of tiles.
    const double ylo = static_cast<double>(g.bottom + j * g.step - reach);
    const double yhi = static_cast<double>(g.bottom + j * g.step + g.step + reach);
    double xa, xb;
    if (ys == ye) {
      xa = std::min(xs, xe);
      xb = std::max(xs, xe);
    } else {
      double t0 = (ylo - ys) / (double(ye) - ys), t1 = (yhi - ys) / (double(ye) - ys);
      if (t0 > t1) std::swap(t0, t1);
      t0 = std::clamp(t0, 0.0, 1.0);
      t1 = std::clamp(t1, 0.0, 1.0);
      xa = xs + t0 * (double(xe) - xs);
      xb = xs + t1 * (double(xe) - xs);
      if (xa > xb) std::swap(xa, xb);
    }
    g.Cols(static_cast<int64_t>(std::floor(xa)) - reach - 1, static_cast<int64_t>(std::ceil(xb)) + reach + 1, i0, i1);
    if (!add(j, std::max(i0, bi0), std::min(i1, bi1))) return false;
  }
  return true;
}

}  // namespace

CONVERTDATA::CONVERTDATA(int32_t tile_size_um) : step_(tile_size_um > 0 ? tile_size_um : kDefaultTileSize) {}

bool CONVERTDATA::ConvertTiles(FIGUREDATA& dst, const PCBDATA& src, int32_t tool_width_um) {
  tool_width_ = tool_width_um;
  running_.store(true);
  cancel_.store(false);
  progress_.store(0);
  bool ok;
  try {
    ok = Run(dst, src, tool_width_um);
  } catch (...) {  // out of memory: nothing may cross the interface
    ok = false;
  }
  running_.store(false);
  return ok;
}

bool CONVERTDATA::Run(FIGUREDATA& dst, const PCBDATA& src, int32_t w) {
  if (w < -1 || w > 200000000) return false;
  const int32_t r = w / 2;  // tool radius, truncated toward zero
  int32_t bl, br, bt, bb;
  src.GetBounds(&bl, &br, &bt, &bb);
  const int64_t grow = int64_t{w} + kGrowth;
  const int64_t left = bl - grow, right = br + grow, bottom = bb - grow, top = bt + grow;
  const int64_t step = step_;
  Grid g{left, bottom, step, right > left ? CeilDiv(right - left, step) : 0, top > bottom ? CeilDiv(top - bottom, step) : 0};
  const int64_t total = std::max<int64_t>(1, g.ntx * g.nty);

  std::vector<Entry> grid;
  const auto& items = src.Items();
  if (items.size() > UINT32_MAX) return false;
  for (size_t i = 0; i < items.size(); ++i)
    if (!AddFootprint(g, *items[i], static_cast<uint32_t>(i), r, grid)) return false;
  std::sort(grid.begin(), grid.end());

  TileStore store;
  if (!grid.empty() && !store.Init(step)) return false;
  int64_t row = -1;
  std::vector<uint32_t> which;  // the items of one tile, in list order
  for (size_t e = 0; e < grid.size();) {
    size_t end = e;
    which.clear();
    while (end < grid.size() && grid[end].tile == grid[e].tile) which.push_back(grid[end++].item);
    const int64_t tile = static_cast<int64_t>(grid[e].tile);
    progress_.store(static_cast<int32_t>(tile * 100 / total));  // at most 99 before the end
    if (Cancelled()) return true;
    const int64_t ty = tile / g.ntx, tx = tile % g.ntx;
    if (ty != row) {
      if (row >= 0) RASTERTILE::AgeArcCache(store);
      row = ty;
    }
    RASTERTILE t(store, left + tx * step, bottom + ty * step);
    if (!src.PaintAll(t, r, cancel_, which) || !src.TraceAll(dst, t, r, cancel_, which)) return true;
    e = end;
  }
  dst.PostProcess();
  dst.OnConvertEnd();
  progress_.store(100);
  return true;
}

}  // namespace trazel
