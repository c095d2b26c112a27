// RASTERTILE: edge cells in a dense reused buffer, interiors as row
// intervals, clipped straight walks and cached arc samples. See the header
// for why the interior is never filled cell by cell.
#include "trazel/rastertile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "trazel/figure.h"

namespace trazel {

namespace {

constexpr uint32_t kSeveral = 0x80000000u;  // cell lies on more than one edge
constexpr uint32_t kIdMask = 0x7fffffffu;
constexpr int32_t kUnset = INT32_MIN;
// Row tables are one entry per row; a tile may be up to about a metre.
constexpr int64_t kMaxTileSide = int64_t{1} << 20;
constexpr size_t kMaxCachedArcs = 4096;
constexpr size_t kMaxCachedUnits = 256;         // tables of up to 115 kB
constexpr size_t kMaxArcBytes = size_t{256} << 20;  // cached arcs of one row of tiles
constexpr int64_t kMaxCachedVisits = int64_t{1} << 18;  // cells, 2 MB; arcs of radius up to ~40 mm

using i128 = __int128;

// The straight walk: visit k (0-based, k < n) of the walk from (x0, y0)
// toward (x1, y1) lies at major = m0 + sm*k, minor = c0 + sc*floor(k*dmin/dmaj),
// which is what the error-accumulating loop produces step by step.
struct Walk {
  int64_t x0, y0, x1, y1;
  int64_t dx, dy, sx, sy;
  bool xmajor;
  int64_t n;

  Walk(int64_t ax, int64_t ay, int64_t bx, int64_t by) : x0(ax), y0(ay), x1(bx), y1(by) {
    dx = bx > ax ? bx - ax : ax - bx;
    dy = by > ay ? by - ay : ay - by;
    sx = bx > ax ? 1 : -1;
    sy = by > ay ? 1 : -1;
    xmajor = dx > dy;
    n = xmajor ? dx : dy;
  }
  int64_t dmaj() const { return xmajor ? dx : dy; }
  int64_t dmin() const { return xmajor ? dy : dx; }
  // Products k * dmin fit 64 bits whenever the walk is shorter than 2^31,
  // which every outline within the coordinate limits is.
  bool Short() const { return dmaj() < (int64_t{1} << 31); }
  int64_t Minor(int64_t k) const {
    if (Short()) return k * dmin() / dmaj();
    return static_cast<int64_t>(static_cast<i128>(k) * dmin() / dmaj());
  }
  int64_t X(int64_t k) const { return xmajor ? x0 + sx * k : x0 + sx * Minor(k); }
  int64_t Y(int64_t k) const { return xmajor ? y0 + sy * Minor(k) : y0 + sy * k; }

  // Visits whose coordinate on one axis lies in [lo, hi], as [k0, k1]
  // (empty when k0 > k1). The coordinate is monotone in k.
  void Range(bool x_axis, int64_t lo, int64_t hi, int64_t& k0, int64_t& k1) const {
    const int64_t start = x_axis ? x0 : y0;
    const int64_t s = x_axis ? sx : sy;
    int64_t flo = s > 0 ? lo - start : start - hi;  // wanted offsets along the axis
    int64_t fhi = s > 0 ? hi - start : start - lo;
    if (x_axis == xmajor) {
      k0 = flo;
      k1 = fhi;
    } else if (dmin() == 0) {
      k0 = (flo <= 0 && 0 <= fhi) ? 0 : 1;
      k1 = (flo <= 0 && 0 <= fhi) ? n - 1 : 0;
    } else if (Short() && std::max(std::abs(flo), std::abs(fhi)) < (int64_t{1} << 31)) {
      const int64_t a = dmaj(), b = dmin();
      k0 = flo <= 0 ? 0 : (flo * a + b - 1) / b;
      k1 = fhi < 0 ? -1 : ((fhi + 1) * a - 1) / b;
    } else {
      const i128 a = dmaj(), b = dmin();
      k0 = flo <= 0 ? 0 : static_cast<int64_t>((static_cast<i128>(flo) * a + b - 1) / b);
      k1 = fhi < 0 ? -1 : static_cast<int64_t>((static_cast<i128>(fhi + 1) * a - 1) / b);
    }
    k0 = std::max<int64_t>(k0, 0);
    k1 = std::min<int64_t>(k1, n - 1);
  }
};

// Steps a walk visit by visit from visit k, without divisions.
struct Stepper {
  int64_t major, minor, err;
  int64_t smaj, smin, dmaj, dmin;
  bool xmajor;
  Stepper(const Walk& w, int64_t k) {
    xmajor = w.xmajor;
    dmaj = w.dmaj();
    dmin = w.dmin();
    smaj = xmajor ? w.sx : w.sy;
    smin = xmajor ? w.sy : w.sx;
    major = (xmajor ? w.x0 : w.y0) + smaj * k;
    minor = xmajor ? w.y0 : w.x0;
    if (k == 0) {
      err = 0;
    } else if (w.Short()) {
      const int64_t t = k * dmin;
      minor += smin * (t / dmaj);
      err = t % dmaj;
    } else {
      const i128 t = static_cast<i128>(k) * dmin;
      minor += smin * static_cast<int64_t>(t / dmaj);
      err = static_cast<int64_t>(t % dmaj);
    }
  }
  int64_t x() const { return xmajor ? major : minor; }
  int64_t y() const { return xmajor ? minor : major; }
  void Next() {
    err += dmin;
    if (err >= dmaj) {
      err -= dmaj;
      minor += smin;
    }
    major += smaj;
  }
};

}  // namespace

size_t TileStore::UnitKeyHash::operator()(const UnitKey& k) const {
  uint64_t a0, a1;
  std::memcpy(&a0, &k.a0, sizeof a0);
  std::memcpy(&a1, &k.a1, sizeof a1);
  return static_cast<size_t>((a0 * 0x9E3779B97F4A7C15ull) ^ (a1 + 0x632BE59BD9B4E019ull + (a0 << 6)));
}

size_t TileStore::ArcKeyHash::operator()(const ArcKey& k) const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  uint64_t a0, a1;
  std::memcpy(&a0, &k.a0, sizeof a0);
  std::memcpy(&a1, &k.a1, sizeof a1);
  mix(static_cast<uint64_t>(k.cx));
  mix(static_cast<uint64_t>(k.cy));
  mix(static_cast<uint64_t>(k.r));
  mix(a0);
  mix(a1);
  return static_cast<size_t>(h ^ (h >> 29));
}

bool TileStore::Init(int64_t size_um) {
  const int64_t side = size_um + 1;
  if (size_um <= 0 || side > kMaxTileSide) return false;
  if (side != side_) {
    side_ = side;
    row_fill_.assign(static_cast<size_t>(side), {});
    span_min_.assign(static_cast<size_t>(side), kUnset);
    span_max_.assign(static_cast<size_t>(side), kUnset);
  }
  if (blocks_.empty()) blocks_.resize(4096);
  touched_fill_rows_.reserve(1024);
  return true;
}

namespace {
size_t HashBlock(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask; }
}  // namespace

TileStore::Block* TileStore::FindBlock(uint64_t key) {
  const size_t mask = blocks_.size() - 1;
  for (size_t h = HashBlock(key, mask);; h = (h + 1) & mask) {
    Block& b = blocks_[h];
    if (b.epoch != epoch_) return nullptr;
    if (b.key == key) return &b;
  }
}

TileStore::Block* TileStore::AddBlock(uint64_t key) {
  if (2 * (block_count_ + 1) > blocks_.size()) Grow();
  const size_t mask = blocks_.size() - 1;
  for (size_t h = HashBlock(key, mask);; h = (h + 1) & mask) {
    Block& b = blocks_[h];
    if (b.epoch != epoch_) {
      b.key = key;
      b.epoch = epoch_;
      std::memset(b.cells, 0, sizeof b.cells);
      ++block_count_;
      return &b;
    }
    if (b.key == key) return &b;
  }
}

void TileStore::Grow() {
  std::vector<Block> old(blocks_.size() * 2);
  old.swap(blocks_);
  const size_t mask = blocks_.size() - 1;
  for (const Block& b : old) {
    if (b.epoch != epoch_) continue;
    size_t h = HashBlock(b.key, mask);
    while (blocks_[h].epoch == epoch_) h = (h + 1) & mask;
    blocks_[h] = b;
  }
}

RASTERTILE::RASTERTILE(TileStore& store, int64_t left, int64_t bottom)
    : s_(store), left_(left), bottom_(bottom), side_(store.side_) {
  right_ = left + side_ - 1;
  top_ = bottom + side_ - 1;
  s_.first_row_ = static_cast<int32_t>(side_);
  s_.last_row_ = -1;
}

RASTERTILE::~RASTERTILE() {
  if (++s_.epoch_ == 0) {  // after four billion tiles, empty the table for real
    for (TileStore::Block& b : s_.blocks_) b.epoch = 0;
    s_.epoch_ = 1;
  }
  s_.block_count_ = 0;
  s_.owners_.clear();
  for (int32_t row : s_.touched_fill_rows_) s_.row_fill_[static_cast<size_t>(row)].clear();
  s_.touched_fill_rows_.clear();
  for (int32_t row = s_.first_row_; row <= s_.last_row_; ++row) {
    s_.span_min_[static_cast<size_t>(row)] = kUnset;
    s_.span_max_[static_cast<size_t>(row)] = kUnset;
  }
}

void RASTERTILE::GetRect(int64_t* left, int64_t* right, int64_t* top, int64_t* bottom) const {
  if (left) *left = left_;
  if (right) *right = right_;
  if (top) *top = top_;
  if (bottom) *bottom = bottom_;
}

bool RASTERTILE::EdgeOf(int64_t col, int64_t row, int32_t id) const {
  const auto it = s_.owners_.find(CellKey(col, row));
  return it != s_.owners_.end() && std::find(it->second.begin(), it->second.end(), id) != it->second.end();
}

void RASTERTILE::MarkCrossing(uint32_t& cur, uint64_t key, int32_t id) {
  std::vector<int32_t>& owners = s_.owners_[key];
  if (owners.empty()) owners.push_back(static_cast<int32_t>(cur & kIdMask));
  owners.push_back(id);
  cur = static_cast<uint32_t>(id) | kSeveral;
}

void RASTERTILE::BeginPaint() {
  for (int32_t row = s_.first_row_; row <= s_.last_row_; ++row) {
    s_.span_min_[static_cast<size_t>(row)] = kUnset;
    s_.span_max_[static_cast<size_t>(row)] = kUnset;
  }
  s_.first_row_ = static_cast<int32_t>(side_);
  s_.last_row_ = -1;
}

void RASTERTILE::EndPaint(int32_t v) {
  // Only interiors (negative values) are filled; the spans are consumed.
  for (int32_t row = s_.first_row_; row <= s_.last_row_; ++row) {
    const size_t r = static_cast<size_t>(row);
    if (s_.span_min_[r] == kUnset) continue;
    const int32_t mn = std::max(s_.span_min_[r], 0);
    const int32_t mx = std::min(s_.span_max_[r], static_cast<int32_t>(side_ - 1));
    s_.span_min_[r] = s_.span_max_[r] = kUnset;
    if (v >= 0 || v == kClaimedTwice || mn > mx) continue;
    if (s_.row_fill_[r].empty()) s_.touched_fill_rows_.push_back(row);
    s_.row_fill_[r].push_back({-v, mn, mx});
  }
  s_.first_row_ = static_cast<int32_t>(side_);
  s_.last_row_ = -1;
}

void RASTERTILE::PaintLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t v) {
  if ((y0 < bottom_ && y1 < bottom_) || (y0 > top_ && y1 > top_)) return;  // no visit in the tile's rows
  const Walk w(x0, y0, x1, y1);
  if (w.n == 0) return;
  // Axis-parallel edges, the sides of every square pad and of most tracks:
  // a row gets one span update, a column one per row.
  if (y0 == y1) {
    const int64_t xlast = x1 - w.sx;  // visits x0 .. x1 - sx
    const int64_t lo = std::min(x0, xlast), hi = std::max(x0, xlast);
    const int64_t row = y0 - bottom_;
    ExtendSpan(std::clamp<int64_t>(lo - left_, -1, side_), row);
    ExtendSpan(std::clamp<int64_t>(hi - left_, -1, side_), row);
    if (v > 0 && v != kClaimedTwice)
      for (int64_t x = std::max(lo, left_); x <= std::min(hi, right_); ++x) MarkEdge(x - left_, row, v);
    return;
  }
  if (x0 == x1) {
    const int64_t ylast = y1 - w.sy;
    const int64_t lo = std::max(std::min(y0, ylast), bottom_), hi = std::min(std::max(y0, ylast), top_);
    if (lo > hi) return;
    s_.first_row_ = std::min(s_.first_row_, static_cast<int32_t>(lo - bottom_));
    s_.last_row_ = std::max(s_.last_row_, static_cast<int32_t>(hi - bottom_));
    const int64_t col = std::clamp<int64_t>(x0 - left_, -1, side_);
    const bool edge = v > 0 && v != kClaimedTwice && col >= 0 && col < side_;
    for (int64_t y = lo; y <= hi; ++y) {
      WidenRow(static_cast<int32_t>(col), static_cast<size_t>(y - bottom_));
      if (edge) MarkEdge(col, y - bottom_, v);
    }
    return;
  }
  // Arcs are painted as thousands of short chords; most lie wholly inside or
  // wholly beside the tile and need no clipping.
  if (Inside(x0, y0) && Inside(x1, y1)) {
    Stepper st(w, 0);
    const bool edge = v > 0 && v != kClaimedTwice;
    s_.first_row_ = std::min(s_.first_row_, static_cast<int32_t>(std::min(y0, y1) - bottom_));
    s_.last_row_ = std::max(s_.last_row_, static_cast<int32_t>(std::max(y0, y1) - bottom_));
    for (int64_t k = 0; k < w.n; ++k, st.Next()) {
      const int64_t col = st.x() - left_, row = st.y() - bottom_;
      WidenRow(static_cast<int32_t>(col), static_cast<size_t>(row));
      if (edge) MarkEdge(col, row, v);
    }
    return;
  }
  if ((x0 < left_ && x1 < left_) || (x0 > right_ && x1 > right_)) {
    const int64_t col = x0 < left_ ? -1 : side_;
    int64_t ya = y0, yb = w.Y(w.n - 1);
    if (ya > yb) std::swap(ya, yb);
    ya = std::max(ya, bottom_);
    yb = std::min(yb, top_);
    for (int64_t y = ya; y <= yb; ++y) ExtendSpan(col, y - bottom_);
    return;
  }
  int64_t r0, r1, c0, c1;
  w.Range(false, bottom_, top_, r0, r1);
  if (r0 > r1) return;
  w.Range(true, left_, right_, c0, c1);
  // Visits beside the tile only widen their rows' spans to the tile's edge.
  auto beside = [&](int64_t a, int64_t b) {
    if (a > b) return;
    const int64_t col = w.X(a) < left_ ? -1 : side_;
    int64_t ya = w.Y(a), yb = w.Y(b);
    if (ya > yb) std::swap(ya, yb);
    for (int64_t y = ya; y <= yb; ++y) ExtendSpan(col, y - bottom_);
  };
  if (c0 > c1) {
    beside(r0, r1);
    return;
  }
  beside(r0, std::min(r1, c0 - 1));
  beside(std::max(r0, c1 + 1), r1);
  const int64_t ka = std::max(r0, c0), kb = std::min(r1, c1);
  if (ka > kb) return;
  Stepper st(w, ka);
  for (int64_t k = ka; k <= kb; ++k, st.Next()) {
    const int64_t col = st.x() - left_, row = st.y() - bottom_;
    ExtendSpan(col, row);
    if (v > 0 && v != kClaimedTwice) MarkEdge(col, row, v);
  }
}

void RASTERTILE::TraceLine(FIGUREDATA& figures, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t id) const {
  const Walk w(x0, y0, x1, y1);
  if (w.n == 0) return;
  int64_t r0, r1, c0, c1;
  w.Range(false, bottom_, top_, r0, r1);
  w.Range(true, left_, right_, c0, c1);
  const int64_t ka = std::max(r0, c0), kb = std::min(r1, c1);
  if (ka > kb) return;  // every visit reads 0: no run
  // Visits before ka are outside and read 0, so no run is open at ka.
  bool in_run = false;
  int64_t n = 0;
  int64_t px = ka == 0 ? x0 : w.X(ka - 1), py = ka == 0 ? y0 : w.Y(ka - 1);
  int32_t pv = ka == 0 ? kClaimedTwice : 0;
  int64_t bx = 0, by = 0;
  auto emit = [&](int64_t ex, int64_t ey) {
    figures.AddLine(static_cast<int32_t>(bx), static_cast<int32_t>(by), static_cast<int32_t>(ex),
                    static_cast<int32_t>(ey), id);
  };
  Stepper st(w, ka);
  for (int64_t k = ka; k <= kb; ++k, st.Next()) {
    const int64_t x = st.x(), y = st.y();
    const int32_t t = CellIn(x - left_, y - bottom_);  // the range lies inside the tile
    if (!in_run && t == id) {
      in_run = true;
      if (pv > 0) {
        bx = px;  // joined to the other item's edge cell we came from
        by = py;
      } else {
        bx = x;
        by = y;
      }
    } else if (in_run && t != id) {
      in_run = false;
      if (n >= 3) {
        if (t > 0) emit(x, y); else emit(px, py);
      }
    }
    n = in_run ? n + 1 : 0;
    px = x;
    py = y;
    pv = t;
  }
  if (!in_run) return;
  if (kb < w.n - 1) {
    if (n >= 3) emit(px, py);  // the next visit is outside and reads 0
  } else if (n >= 3) {
    emit(x1, y1);
  }
}

const ArcSamples& RASTERTILE::Samples(int64_t cx, int64_t cy, int64_t r, double a0, double a1) const {
  const TileStore::ArcKey key{cx, cy, r, a0, a1};
  auto it = s_.arcs_.find(key);
  if (it != s_.arcs_.end()) {
    it->second->epoch = s_.arc_epoch_;
    return *it->second;
  }
  if (s_.arcs_.size() >= kMaxCachedArcs || s_.arc_bytes_ >= kMaxArcBytes) {
    s_.arcs_.clear();
    s_.arc_bytes_ = 0;
  }
  auto arc = std::make_unique<ArcSamples>();
  if (a1 < a0) a0 -= kFullTurn;
  arc->a0 = a0;
  arc->a1 = a1;
  arc->step = kFullTurn / kArcSamplesPerTurn;
  arc->epoch = s_.arc_epoch_;
  // Outlines never ask for more than a turn; anything else is no arc.
  if (std::isfinite(a0) && std::isfinite(a1) && a1 - a0 <= 2 * kFullTurn) {
    // Every pad and every track of one direction shares its angles, so the
    // cosines and sines are computed once per angle pair.
    const TileStore::UnitKey ukey{a0, a1};
    auto u = s_.units_.find(ukey);
    if (u == s_.units_.end()) {
      if (s_.units_.size() >= kMaxCachedUnits) s_.units_.clear();
      std::vector<TileStore::Unit> unit;
      unit.reserve(static_cast<size_t>((a1 - a0) / arc->step) + 2);
      for (int64_t k = 0;; ++k) {
        double a = a0 + static_cast<double>(k) * arc->step;
        const bool last = a >= a1;
        if (last) a = a1;
        unit.push_back({std::cos(a), std::sin(a)});
        if (last) break;
      }
      u = s_.units_.emplace(ukey, std::move(unit)).first;
    }
    const double rd = static_cast<double>(r);
    arc->pts.reserve(u->second.size());
    for (const TileStore::Unit& cs : u->second)
      arc->pts.push_back({static_cast<int32_t>(cx + static_cast<int64_t>(cs.c * rd)),
                          static_cast<int32_t>(cy + static_cast<int64_t>(cs.s * rd))});
    // The rows its chords visit: each chord from its start row to the row of
    // its last visit, and consecutive chords join, so the union is one range.
    // The cells its chords visit, kept when not too many, and the rows they
    // lie on: one range, since consecutive chords join.
    arc->has_visits = true;
    // A chord takes no more steps than its length, plus one for truncation.
    arc->visits.reserve(static_cast<size_t>(std::min<double>(
        kMaxCachedVisits, std::abs(static_cast<double>(r)) * (a1 - a0) + 2.0 * arc->pts.size())));
    int64_t ymin = INT64_MAX, ymax = INT64_MIN;
    for (size_t k = 1; k < arc->pts.size(); ++k) {
      const auto &a = arc->pts[k - 1], &b = arc->pts[k];
      const Walk w(a.x, a.y, b.x, b.y);
      if (w.n == 0) continue;
      if (arc->has_visits && static_cast<int64_t>(arc->visits.size()) + w.n > kMaxCachedVisits) {
        arc->has_visits = false;
        arc->visits = {};
      }
      if (!arc->has_visits) {
        const int64_t y_last = w.Y(w.n - 1);
        ymin = std::min({ymin, int64_t{a.y}, y_last});
        ymax = std::max({ymax, int64_t{a.y}, y_last});
        continue;
      }
      Stepper st(w, 0);
      for (int64_t i = 0; i < w.n; ++i, st.Next()) {
        const int64_t y = st.y();
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        arc->visits.push_back({static_cast<int32_t>(st.x()), static_cast<int32_t>(y)});
      }
    }
    if (ymin <= ymax) {
      arc->row_min = ymin;
      arc->row_max = ymax;
    }
  }
  auto boxes = [](const std::vector<ArcSamples::Pt>& pts, std::vector<ArcSamples::Box>& out) {
    out.reserve(pts.size() / ArcSamples::kChunk + 1);
    for (size_t c = 0; c < pts.size(); c += ArcSamples::kChunk) {
      ArcSamples::Box b{pts[c].x, pts[c].x, pts[c].y, pts[c].y};
      for (size_t k = c + 1; k < std::min(pts.size(), c + ArcSamples::kChunk); ++k) {
        b.x0 = std::min(b.x0, pts[k].x);
        b.x1 = std::max(b.x1, pts[k].x);
        b.y0 = std::min(b.y0, pts[k].y);
        b.y1 = std::max(b.y1, pts[k].y);
      }
      out.push_back(b);
    }
  };
  boxes(arc->pts, arc->sample_boxes);
  if (arc->has_visits) boxes(arc->visits, arc->visit_boxes);
  s_.arc_bytes_ += arc->Bytes();
  return *s_.arcs_.emplace(key, std::move(arc)).first->second;
}

void RASTERTILE::AgeArcCache(TileStore& store) {
  std::erase_if(store.arcs_, [&](const auto& e) {
    if (e.second->epoch >= store.arc_epoch_) return false;
    store.arc_bytes_ -= e.second->Bytes();
    return true;
  });
  ++store.arc_epoch_;
}

void RASTERTILE::PaintArc(int64_t cx, int64_t cy, int64_t r, double a0, double a1, int32_t v) {
  if (cy + std::abs(r) + 1 < bottom_ || cy - std::abs(r) - 1 > top_) return;  // no row of the tile
  const ArcSamples& arc = Samples(cx, cy, r, a0, a1);
  const int64_t reach = std::abs(r);  // truncated offsets never exceed the radius
  if (cx + reach < left_ || cx - reach > right_) {
    // Wholly beside the tile: the chords only widen their rows to its edge.
    const int64_t col = cx + reach < left_ ? -1 : side_;
    for (int64_t y = std::max(arc.row_min, bottom_); y <= std::min(arc.row_max, top_); ++y) ExtendSpan(col, y - bottom_);
    return;
  }
  if (arc.has_visits) {
    const bool edge = v > 0 && v != kClaimedTwice;
    const auto& vis = arc.visits;
    for (size_t c = 0; c < vis.size(); c += ArcSamples::kChunk) {
      const ArcSamples::Box& b = arc.visit_boxes[c / ArcSamples::kChunk];
      if (b.y1 < bottom_ || b.y0 > top_) continue;
      const size_t end = std::min(vis.size(), c + ArcSamples::kChunk);
      if (b.x1 < left_ || b.x0 > right_) {
        // Consecutive visits are neighbours, so the chunk covers its rows
        // without a gap; beside the tile each only widens its row.
        const int64_t col = b.x1 < left_ ? -1 : side_;
        for (int64_t y = std::max<int64_t>(b.y0, bottom_); y <= std::min<int64_t>(b.y1, top_); ++y)
          ExtendSpan(col, y - bottom_);
        continue;
      }
      for (size_t k = c; k < end; ++k) {
        const ArcSamples::Pt q = vis[k];
        if (q.y < bottom_ || q.y > top_) continue;
        const int64_t row = q.y - bottom_;
        if (q.x < left_) {
          ExtendSpan(-1, row);
        } else if (q.x > right_) {
          ExtendSpan(side_, row);
        } else {
          ExtendSpan(q.x - left_, row);
          if (edge) MarkEdge(q.x - left_, row, v);
        }
      }
    }
    return;
  }
  const auto& p = arc.pts;
  for (size_t k = 1; k < p.size(); ++k) PaintLine(p[k - 1].x, p[k - 1].y, p[k].x, p[k].y, v);
}

void RASTERTILE::TraceArc(FIGUREDATA& figures, int64_t cx, int64_t cy, int64_t r, double a0, double a1,
                          int32_t id) const {
  const int64_t ar = std::abs(r) + 1;
  if (cx + ar < left_ || cx - ar > right_ || cy + ar < bottom_ || cy - ar > top_) return;  // all read 0
  const ArcSamples& arc = Samples(cx, cy, r, a0, a1);
  const auto& p = arc.pts;
  if (p.empty()) return;
  bool all_matched = true, in_run = false;
  size_t begin = 0, prev = 0;
  auto emit = [&](size_t end) {
    figures.AddArc(static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(r), arc.AngleOf(begin),
                   arc.AngleOf(end), p[begin].x, p[begin].y, p[end].x, p[end].y, id);
  };
  // A run that ends on the cell it began on is either a sliver inside one
  // cell or a walk all the way round: a full circle has only two samples on
  // its rightmost cell, and one foreign mark there must not erase the whole
  // contour. Readers take equal end points for a full circle, so slivers
  // stay dropped; a run that went more than half round is kept.
  auto Keep = [&](size_t end) {
    return p[end].x != p[begin].x || p[end].y != p[begin].y ||
           arc.AngleOf(end) - arc.AngleOf(begin) >= kHalfTurn;
  };
  for (size_t c = 0; c < p.size(); c += ArcSamples::kChunk) {
    const size_t end = std::min(p.size(), c + ArcSamples::kChunk);
    const ArcSamples::Box& b = arc.sample_boxes[c / ArcSamples::kChunk];
    if (b.x1 < left_ || b.x0 > right_ || b.y1 < bottom_ || b.y0 > top_) {
      // Every sample here reads 0: a run ends at the first of them.
      all_matched = false;
      if (in_run) {
        in_run = false;
        if (Keep(c)) emit(c);
      }
      prev = end - 1;
      continue;
    }
    for (size_t k = c; k < end; ++k) {
      const int32_t t = CellAt(p[k].x, p[k].y);
      if (t != id) all_matched = false;
      if (!in_run && t == id) {
        in_run = true;
        begin = prev;
      } else if (in_run && t != id) {
        in_run = false;
        if (Keep(k)) emit(k);
      }
      prev = k;
    }
  }
  if (in_run) {
    const size_t last = p.size() - 1;
    if (Keep(last) || all_matched) emit(last);
  }
}

}  // namespace trazel
