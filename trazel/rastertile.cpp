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
// The dense buffer is capped so that a silly tile size fails cleanly.
constexpr int64_t kMaxTileCells = int64_t{1} << 28;
constexpr size_t kMaxCachedArcs = 4096;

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
  int64_t Minor(int64_t k) const { return static_cast<int64_t>(static_cast<i128>(k) * dmin() / dmaj()); }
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
    const i128 t = static_cast<i128>(k) * dmin;
    minor = (xmajor ? w.y0 : w.x0) + smin * static_cast<int64_t>(t / dmaj);
    err = static_cast<int64_t>(t % dmaj);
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

void TileStore::Free::operator()(uint32_t* p) const { std::free(p); }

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
  if (size_um <= 0 || side > (int64_t{1} << 20) || side * side > kMaxTileCells) return false;
  if (side != side_) {
    // calloc hands back pages the system zeroes on first touch, so a large
    // tile costs only the pages its edges reach.
    cells_.reset(static_cast<uint32_t*>(std::calloc(static_cast<size_t>(side * side), sizeof(uint32_t))));
    if (!cells_) {
      side_ = 0;
      return false;
    }
    side_ = side;
    row_fill_.assign(static_cast<size_t>(side), {});
    span_min_.assign(static_cast<size_t>(side), kUnset);
    span_max_.assign(static_cast<size_t>(side), kUnset);
  }
  touched_cells_.reserve(1 << 16);
  return true;
}

RASTERTILE::RASTERTILE(TileStore& store, int64_t left, int64_t bottom)
    : s_(store), left_(left), bottom_(bottom), side_(store.side_) {
  right_ = left + side_ - 1;
  top_ = bottom + side_ - 1;
  s_.first_row_ = static_cast<int32_t>(side_);
  s_.last_row_ = -1;
}

RASTERTILE::~RASTERTILE() {
  uint32_t* cells = s_.cells_.get();
  for (uint32_t idx : s_.touched_cells_) cells[idx] = 0;
  s_.touched_cells_.clear();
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

int32_t RASTERTILE::CellAt(int64_t x, int64_t y) const {
  if (!Inside(x, y)) return 0;
  const int64_t col = x - left_, row = y - bottom_;
  const uint32_t idx = static_cast<uint32_t>(row * side_ + col);
  const uint32_t cur = s_.cells_[idx];
  if (cur == 0) return 0;
  const int32_t id = static_cast<int32_t>(cur & kIdMask);
  for (const TileStore::Span& sp : s_.row_fill_[static_cast<size_t>(row)]) {
    if (sp.id == id || col < sp.min_col || col > sp.max_col) continue;
    if (cur & kSeveral) {
      // An area whose own edge passes the cell leaves the edge mark alone.
      const std::vector<int32_t>& owners = s_.owners_.find(idx)->second;
      if (std::find(owners.begin(), owners.end(), sp.id) != owners.end()) continue;
    }
    return kClaimedTwice;
  }
  return id;
}

void RASTERTILE::MarkEdge(int64_t col, int64_t row, int32_t id) {
  const uint32_t idx = static_cast<uint32_t>(row * side_ + col);
  uint32_t& cur = s_.cells_[idx];
  if (cur == 0) {
    cur = static_cast<uint32_t>(id);
    s_.touched_cells_.push_back(idx);
  } else if (static_cast<int32_t>(cur & kIdMask) != id) {
    std::vector<int32_t>& owners = s_.owners_[idx];
    if (owners.empty()) owners.push_back(static_cast<int32_t>(cur & kIdMask));
    owners.push_back(id);
    cur = static_cast<uint32_t>(id) | kSeveral;
  }
}

void RASTERTILE::ExtendSpan(int64_t col, int64_t row) {
  const size_t r = static_cast<size_t>(row);
  const int32_t c = static_cast<int32_t>(col);
  if (s_.span_min_[r] == kUnset) {
    s_.span_min_[r] = s_.span_max_[r] = c;
  } else {
    s_.span_min_[r] = std::min(s_.span_min_[r], c);
    s_.span_max_[r] = std::max(s_.span_max_[r], c);
  }
  s_.first_row_ = std::min(s_.first_row_, static_cast<int32_t>(row));
  s_.last_row_ = std::max(s_.last_row_, static_cast<int32_t>(row));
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
    const int32_t t = CellAt(x, y);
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
  if (s_.arcs_.size() >= kMaxCachedArcs) s_.arcs_.clear();
  auto arc = std::make_unique<ArcSamples>();
  if (a1 < a0) a0 -= kFullTurn;
  arc->a0 = a0;
  arc->a1 = a1;
  arc->step = kFullTurn / kArcSamplesPerTurn;
  arc->epoch = s_.arc_epoch_;
  // Outlines never ask for more than a turn; anything else is no arc.
  if (std::isfinite(a0) && std::isfinite(a1) && a1 - a0 <= 2 * kFullTurn) {
    const double rd = static_cast<double>(r);
    arc->pts.reserve(static_cast<size_t>((a1 - a0) / arc->step) + 2);
    for (int64_t k = 0;; ++k) {
      double a = a0 + static_cast<double>(k) * arc->step;
      const bool last = a >= a1;
      if (last) a = a1;
      arc->pts.push_back({static_cast<int32_t>(cx + static_cast<int64_t>(std::cos(a) * rd)),
                          static_cast<int32_t>(cy + static_cast<int64_t>(std::sin(a) * rd))});
      if (last) break;
    }
  }
  return *s_.arcs_.emplace(key, std::move(arc)).first->second;
}

void RASTERTILE::AgeArcCache(TileStore& store) {
  std::erase_if(store.arcs_, [&](const auto& e) { return e.second->epoch < store.arc_epoch_; });
  ++store.arc_epoch_;
}

void RASTERTILE::PaintArc(int64_t cx, int64_t cy, int64_t r, double a0, double a1, int32_t v) {
  if (cy + std::abs(r) + 1 < bottom_ || cy - std::abs(r) - 1 > top_) return;  // no row of the tile
  const ArcSamples& arc = Samples(cx, cy, r, a0, a1);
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
  for (size_t k = 0; k < p.size(); ++k) {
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
  if (in_run) {
    const size_t last = p.size() - 1;
    if (Keep(last) || all_matched) emit(last);
  }
}

}  // namespace trazel
