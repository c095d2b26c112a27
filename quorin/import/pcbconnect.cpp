// pcbconnect - contour merging; see pcbconnect.h.
#include "quorin/import/pcbconnect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/contain.h"
#include "quorin/geometry/segs.h"
#include "quorin/model/figure.h"
#include "quorin/model/polypoint.h"

namespace {

// Tolerances in micrometres unless named otherwise.
constexpr double kTurn = 2 * kPi;
constexpr std::int64_t kSameCircle = 1;      // centre x, y and radius each
constexpr double kArcGap = 20.0;             // a continuation glued to an arc's end
constexpr double kOnCircle = 10.0;           // a chord's points off the radius
constexpr std::int64_t kLink = 25;          // next piece of a contour
constexpr std::int64_t kLinkSq = kLink * kLink;
constexpr double kSnapSq = 400;              // um^2: last end within 20 um moved onto the start
constexpr double kSqSlack = 1e-6;            // um^2: a square from millimetres is not exact
constexpr double kOnLine = 2.0;              // a line's ends off another's line: one side
constexpr double kMeetOnly = 0.5;            // overlap of lines that only meet end to start
constexpr double kCollinear = 0.0017453277777777778;  // rad
constexpr double kFullTurnWrap = 2 * kShortPi;
constexpr double kTinyMm = 0.02;             // a lone open element shorter is dropped
constexpr double kSliverMm = 0.1;            // an open item shorter, along a closed one, is dropped
constexpr double kBesideMm = 0.005;          // such an item's ends off the closed contour
constexpr double kNoAreaMm2 = kSamePointMm * kSamePointMm;  // a closed item enclosing less is dropped
constexpr double kChordStartWrap = 5.4977825;  // a chord starting here ...
constexpr double kChordEndWrap = 0.7853975;    // ... and ending here crosses angle 0
constexpr std::int32_t kPatternColour = 2;
constexpr std::int64_t kFarApart = 2000000000;  // um; two such squares still fit 64 bits

double Mod(double a) noexcept {
  a = std::fmod(a, kTurn);
  if (a < 0) a += kTurn;
  if (a >= kTurn) a = 0;
  return a;
}

bool IsArc(const FIGUREITEMREC& f) noexcept { return f.type == TRAZEL_FIGUREITEMARC; }

double Dist(double x1, double y1, double x2, double y2) noexcept { return std::hypot(x1 - x2, y1 - y2); }

struct Piece {
  FIGUREITEMREC f;
  double sweep = 0;  // arcs: angle swept counter-clockwise, (0, 2 pi]
  bool full = false;
};

// Entries (piece ends, arc centres, lines by their boxes) in a grid. The
// grid is built once; the caller hands out moved entries itself and tests
// every candidate exactly, so an entry seen at its old place does no harm.
class PointGrid {
 public:
  void Add(std::uint32_t entry, std::int64_t x, std::int64_t y) {
    const double px = static_cast<double>(x), py = static_cast<double>(y);
    Add(entry, geom::Box{px, py, px, py});
  }
  void Add(std::uint32_t entry, const geom::Box& box) {
    entries_.push_back(entry);
    boxes_.push_back(box);
  }
  void Build() {
    grid_.Assign(std::move(boxes_));
    boxes_.clear();
  }
  void Clear() {
    entries_.clear();
    boxes_.clear();
    grid_.Assign({});
  }
  // f(entry) for every entry within `reach` of (x, y) in x and in y.
  template <class F>
  void Near(std::int64_t x, std::int64_t y, double reach, F&& f) {
    const double px = static_cast<double>(x), py = static_cast<double>(y);
    Near(geom::Box{px, py, px, py}.Grown(reach), f);
  }
  // f(entry) for every entry whose box meets `box`.
  template <class F>
  void Near(const geom::Box& box, F&& f) {
    grid_.Any(box, [&](int k) {
      f(entries_[static_cast<std::size_t>(k)]);
      return false;
    });
  }

 private:
  std::vector<std::uint32_t> entries_;
  std::vector<geom::Box> boxes_;
  geom::BoxGrid grid_;
};

// Exact identity of a piece for the duplicate pass.
struct DupKey {
  std::int32_t v[8];
  std::uint64_t a[2];
  bool operator==(const DupKey& o) const noexcept {
    return std::memcmp(v, o.v, sizeof v) == 0 && a[0] == o.a[0] && a[1] == o.a[1];
  }
};
struct DupHash {
  std::size_t operator()(const DupKey& k) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::int32_t x : k.v) h = (h ^ static_cast<std::uint32_t>(x)) * 1099511628211ull;
    for (std::uint64_t x : k.a) h = (h ^ x) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

class Merger {
 public:
  Merger(std::vector<FIGUREITEMREC>& records, TPOLYITEMS& items, const TMERGECONTROL& control)
      : items_(items), c_(control), plain_(control.plain) {
    p_.reserve(records.size());
    for (const auto& f : records) p_.push_back({f, 0, false});
    done_.assign(p_.size(), 0);
  }

  bool Run() {
    Read();
    if (!Duplicates()) return false;
    if (!Lines()) return false;
    if (!Arcs()) return false;
    return Chain();
  }

 private:
  bool Stopped() const { return c_.stop && c_.stop(); }
  std::uint32_t N() const noexcept { return static_cast<std::uint32_t>(p_.size()); }

  // ---- pass 1
  void Read() {
    for (std::uint32_t i = 0; i < N(); ++i) {
      FIGUREITEMREC& f = p_[i].f;
      const bool same = f.x1 == f.x2 && f.y1 == f.y2;
      if (!IsArc(f)) {
        if (f.type != TRAZEL_FIGUREITEMLINE || same) done_[i] = 1;
        continue;
      }
      if (!std::isfinite(f.start_angle) || !std::isfinite(f.end_angle) || f.r <= 0) {
        done_[i] = 1;  // no arc the library writes
        continue;
      }
      f.start_angle = Mod(f.start_angle);
      f.end_angle = Mod(f.end_angle);
      const double sweep = Mod(f.end_angle - f.start_angle);
      if (same || sweep == 0)
        MakeFull(i);
      else
        p_[i].sweep = sweep;
    }
  }

  void MakeFull(std::uint32_t i) {
    FIGUREITEMREC& f = p_[i].f;
    f.x2 = f.x1;
    f.y2 = f.y1;
    f.end_angle = f.start_angle;
    p_[i].sweep = kTurn;
    p_[i].full = true;
  }

  // ---- pass 2
  static DupKey KeyOf(const FIGUREITEMREC& f) {
    DupKey k{};
    k.v[0] = f.type;
    k.v[1] = f.x1;
    k.v[2] = f.y1;
    k.v[3] = f.x2;
    k.v[4] = f.y2;
    if (IsArc(f)) {
      k.v[5] = f.cx;
      k.v[6] = f.cy;
      k.v[7] = f.r;
      const double s = f.start_angle + 0.0, e = f.end_angle + 0.0;  // -0 is 0
      std::memcpy(&k.a[0], &s, 8);
      std::memcpy(&k.a[1], &e, 8);
    }
    return k;
  }

  static bool SamePiece(const FIGUREITEMREC& a, const FIGUREITEMREC& b) {
    if (a.type != b.type || a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2) return false;
    if (!IsArc(a)) return true;
    return a.cx == b.cx && a.cy == b.cy && a.r == b.r && a.start_angle == b.start_angle && a.end_angle == b.end_angle;
  }

  bool Duplicates() {
    if (plain_) {
      for (std::uint32_t i = 0; i < N(); ++i) {
        if (done_[i]) continue;
        if (Stopped()) return false;
        for (std::uint32_t j = 0; j < N(); ++j)
          if (j != i && !done_[j] && SamePiece(p_[i].f, p_[j].f)) done_[j] = 1;
      }
      return true;
    }
    std::unordered_map<DupKey, std::uint32_t, DupHash> first;
    first.reserve(p_.size());
    for (std::uint32_t i = 0; i < N(); ++i) {
      if (done_[i]) continue;
      if (Stopped()) return false;
      if (!first.emplace(KeyOf(p_[i].f), i).second) done_[i] = 1;
    }
    return true;
  }

  // ---- pass 3
  static bool SameCircle(const FIGUREITEMREC& a, const FIGUREITEMREC& b) noexcept {
    return std::llabs(std::int64_t{a.cx} - b.cx) <= kSameCircle && std::llabs(std::int64_t{a.cy} - b.cy) <= kSameCircle &&
           std::llabs(std::int64_t{a.r} - b.r) <= kSameCircle;
  }

  bool ReachesFullTurn(double sweep, std::int32_t r) const noexcept { return (kTurn - sweep) * r < kArcGap; }

  // Ends (index * 2 + side: 0 start, 1 end) and arc centres of the pieces
  // not done, where they are now.
  void IndexPieces(bool circles) {
    ends_.Clear();
    circles_.Clear();
    moved_.clear();
    for (std::uint32_t i = 0; i < N(); ++i) {
      if (done_[i]) continue;
      ends_.Add(2 * i, p_[i].f.x1, p_[i].f.y1);
      ends_.Add(2 * i + 1, p_[i].f.x2, p_[i].f.y2);
      if (circles && IsArc(p_[i].f)) circles_.Add(i, p_[i].f.cx, p_[i].f.cy);
    }
    ends_.Build();
    circles_.Build();
  }

  // Boxes of the lines not done, grown by kOnLine.
  void IndexLines() {
    lines_.Clear();
    moved_.clear();
    for (std::uint32_t i = 0; i < N(); ++i)
      if (!done_[i] && !IsArc(p_[i].f)) lines_.Add(i, BoxOf(p_[i].f).Grown(kOnLine));
    lines_.Build();
  }

  static geom::Box BoxOf(const FIGUREITEMREC& f) noexcept {
    const double x1 = f.x1, y1 = f.y1, x2 = f.x2, y2 = f.y2;
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  }

  // Runs a change of arc (line) i; a changed piece is a candidate of every
  // grid query until the grids are rebuilt, which they are once the changed
  // ones would cost more than a rebuild spread over them.
  template <class F>
  void Change(std::uint32_t i, F&& f) {
    f();
    if (plain_) return;
    moved_.push_back(i);
    const auto limit = std::max<std::size_t>(geom::kDirectItems, static_cast<std::size_t>(std::sqrt(static_cast<double>(N()))));
    if (moved_.size() <= limit) return;
    if (IsArc(p_[i].f))
      IndexPieces(true);
    else
      IndexLines();
  }

  // Candidates in ascending index order: every piece, or those the grid gives.
  template <class Gather>
  const std::vector<std::uint32_t>& Candidates(Gather&& gather) {
    cand_.clear();
    if (plain_) {
      for (std::uint32_t j = 0; j < N(); ++j) cand_.push_back(j);
    } else {
      gather(cand_);
      cand_.insert(cand_.end(), moved_.begin(), moved_.end());
      std::sort(cand_.begin(), cand_.end());
      cand_.erase(std::unique(cand_.begin(), cand_.end()), cand_.end());
    }
    return cand_;
  }

  // One merge of an overlapping arc of i's circle into i; false when none.
  bool Overlap(std::uint32_t i) {
    const auto& cand = Candidates([&](std::vector<std::uint32_t>& out) {
      circles_.Near(p_[i].f.cx, p_[i].f.cy, kSameCircle, [&](std::uint32_t j) { out.push_back(j); });
    });
    for (std::uint32_t j : cand) {
      if (j == i || done_[j] || !IsArc(p_[j].f) || !SameCircle(p_[i].f, p_[j].f)) continue;
      Piece& a = p_[i];
      const Piece& b = p_[j];
      if (a.full) {  // a full circle absorbs every arc of its circle
        done_[j] = 1;
        return true;
      }
      if (b.full) {
        Change(i, [&] { a = b; });
        done_[j] = 1;
        return true;
      }
      // Both ranges on a common turn: offsets of each start from the other's.
      const double o = Mod(b.f.start_angle - a.f.start_angle);
      const double o2 = Mod(a.f.start_angle - b.f.start_angle);
      if (o + b.sweep <= a.sweep) {  // j inside i
        done_[j] = 1;
        return true;
      }
      if (o2 + a.sweep <= b.sweep) {  // i inside j
        Change(i, [&] { a = b; });
        done_[j] = 1;
        return true;
      }
      if (o <= a.sweep) {  // j starts inside i: i runs on to j's end
        const double sweep = o + b.sweep;
        Change(i, [&] {
          if (ReachesFullTurn(sweep, a.f.r)) {
            MakeFull(i);
          } else {
            a.f.x2 = b.f.x2;
            a.f.y2 = b.f.y2;
            a.f.end_angle = b.f.end_angle;
            a.sweep = sweep;
          }
        });
        done_[j] = 1;
        return true;
      }
      if (o2 <= b.sweep) {  // j ends inside i: i starts at j's start
        const double sweep = o2 + a.sweep;
        Change(i, [&] {
          a.f.x1 = b.f.x1;
          a.f.y1 = b.f.y1;
          a.f.start_angle = b.f.start_angle;
          if (ReachesFullTurn(sweep, a.f.r))
            MakeFull(i);
          else
            a.sweep = sweep;
        });
        done_[j] = 1;
        return true;
      }
    }
    return false;
  }

  struct Continuation {
    double d;
    std::uint32_t j;
    double fx, fy;  // far point of a chord
  };

  // A chord on i's circle: its counting point (the end it is met at when
  // it runs counter-clockwise about the centre) and its far point.
  bool Chord(const FIGUREITEMREC& a, const FIGUREITEMREC& l, double& cxp, double& cyp, double& fx, double& fy) const {
    const double cx = a.cx, cy = a.cy, r = a.r;
    const double mx = (static_cast<double>(l.x1) + l.x2) / 2, my = (static_cast<double>(l.y1) + l.y2) / 2;
    if (std::fabs(Dist(l.x1, l.y1, cx, cy) - r) > kOnCircle || std::fabs(Dist(l.x2, l.y2, cx, cy) - r) > kOnCircle ||
        std::fabs(Dist(mx, my, cx, cy) - r) > kOnCircle)
      return false;
    const double as = Mod(std::atan2(l.y1 - cy, l.x1 - cx));
    double ae = Mod(std::atan2(l.y2 - cy, l.x2 - cx));
    // Across angle 0 either way: a chord written clockwise must not count as
    // a long counter-clockwise one.
    if (as >= kChordStartWrap && ae <= kChordEndWrap) ae += kTurn;
    else if (as <= kChordEndWrap && ae >= kChordStartWrap) ae -= kTurn;
    const bool ccw = ae >= as;
    cxp = ccw ? l.x1 : l.x2;
    cyp = ccw ? l.y1 : l.y2;
    fx = ccw ? l.x2 : l.x1;
    fy = ccw ? l.y2 : l.y1;
    return true;
  }

  bool Continue(std::uint32_t i) {
    const FIGUREITEMREC a = p_[i].f;
    const auto& cand = Candidates([&](std::vector<std::uint32_t>& out) {
      ends_.Near(a.x2, a.y2, kArcGap, [&](std::uint32_t e) { out.push_back(e / 2); });
    });
    bool found = false;
    Continuation best{};
    for (std::uint32_t j : cand) {
      if (j == i || done_[j]) continue;
      const FIGUREITEMREC& b = p_[j].f;
      double d, fx = 0, fy = 0;
      if (IsArc(b)) {
        if (!SameCircle(a, b)) continue;
        d = Dist(b.x1, b.y1, a.x2, a.y2);
      } else {
        double px, py;
        if (!Chord(a, b, px, py, fx, fy)) continue;
        d = Dist(px, py, a.x2, a.y2);
      }
      if (d < kArcGap && (!found || d < best.d)) {
        best = {d, j, fx, fy};
        found = true;
      }
    }
    if (!found) return false;
    Piece& pi = p_[i];
    const FIGUREITEMREC& b = p_[best.j].f;
    double ex, ey, ea, step;
    if (IsArc(b)) {
      // No overlap is left, so j lies beyond i's end: i runs over the gap
      // and the whole of j, however far round that carries it.
      ex = b.x2, ey = b.y2, ea = b.end_angle;
      step = std::remainder(b.start_angle - a.end_angle, kTurn) + p_[best.j].sweep;
      // A short arc just behind i's start is no continuation; it stays for
      // its own turn.
      if (step <= 0) return false;
      done_[best.j] = 1;
    } else {
      done_[best.j] = 1;
      if (pi.full) return true;  // a chord of a full circle adds nothing
      // A chord spans a few degrees; one ending behind i's end is covered.
      ex = best.fx, ey = best.fy, ea = Mod(std::atan2(best.fy - a.cy, best.fx - a.cx));
      step = Mod(ea - a.end_angle);
      if (step > kPi) return true;
    }
    const double sweep = pi.sweep + step;
    Change(i, [&] {
      if (ReachesFullTurn(sweep, a.r)) {
        MakeFull(i);
      } else {
        pi.f.x2 = static_cast<std::int32_t>(ex);
        pi.f.y2 = static_cast<std::int32_t>(ey);
        pi.f.end_angle = ea;
        pi.sweep = sweep;
      }
    });
    return true;
  }

  bool Arcs() {
    if (!plain_) IndexPieces(true);
    for (std::uint32_t i = 0; i < N(); ++i) {
      if (done_[i] || !IsArc(p_[i].f)) continue;
      if (Stopped()) return false;
      for (;;) {
        if (Overlap(i)) continue;
        if (!Continue(i)) break;
      }
    }
    return true;
  }

  // ---- pass 3, before the arcs: lines
  // A side a little off a tile axis runs along the column (or row) two tiles
  // share for 1 / tan(angle) um, and both tiles trace that stretch: its two
  // pieces overlap by more than a chain link below about 2 degrees. As with
  // arcs, pieces of one line running the same way and overlapping become
  // one, however little they overlap: a piece of the stretch no longer than
  // about twice the overlap has its far end nearer the other's end than its
  // own start, and the chain would run back along it. Done before the arcs,
  // so that the short piece at a side's end is not first taken for a chord
  // of its cap.
  //
  // Two sides of different items may also run side by side a micrometre
  // apart, round a slit too narrow for the raster; their pieces are told
  // apart by the stretch they share, which for one side traced twice lies
  // on one column or row of cells (or runs to the side's end, which both
  // pieces then end at). Sides along a tile axis are traced alike by both
  // tiles and never overlap, so a pair of such pieces is left alone.

  // Whether line b lies on line a (ends within kOnLine of the longer one's
  // line), runs the same way and overlaps it along one column or row; if
  // so, the start and end of the two together.
  static bool OnLine(const FIGUREITEMREC& a, const FIGUREITEMREC& b, std::int32_t& sx, std::int32_t& sy,
                     std::int32_t& ex, std::int32_t& ey) noexcept {
    auto axial = [](const FIGUREITEMREC& f) { return f.x1 == f.x2 || f.y1 == f.y2; };
    if (axial(a) && axial(b)) return false;
    const double adx = static_cast<double>(a.x2) - a.x1, ady = static_cast<double>(a.y2) - a.y1;
    const double bdx = static_cast<double>(b.x2) - b.x1, bdy = static_cast<double>(b.y2) - b.y1;
    if (adx * bdx + ady * bdy <= 0) return false;
    const bool aref = adx * adx + ady * ady >= bdx * bdx + bdy * bdy;
    const FIGUREITEMREC& ref = aref ? a : b;
    const FIGUREITEMREC& other = aref ? b : a;
    const double rx = aref ? adx : bdx, ry = aref ? ady : bdy, len = std::hypot(rx, ry);
    auto off = [&](double x, double y) { return std::fabs((x - ref.x1) * ry - (y - ref.y1) * rx) / len; };
    if (off(other.x1, other.y1) > kOnLine || off(other.x2, other.y2) > kOnLine) return false;
    auto at = [&](double x, double y) { return ((x - ref.x1) * rx + (y - ref.y1) * ry) / len; };
    const double as = at(a.x1, a.y1), ae = at(a.x2, a.y2), bs = at(b.x1, b.y1), be = at(b.x2, b.y2);
    if (std::min(ae, be) - std::max(as, bs) <= kMeetOnly) return false;
    // The shared stretch, from the later start to the earlier end; a piece
    // ending at the side's own end, which lies just off the column or row,
    // shares that end with the other.
    const std::int32_t lx = as >= bs ? a.x1 : b.x1, ly = as >= bs ? a.y1 : b.y1;
    const std::int32_t hx = ae <= be ? a.x2 : b.x2, hy = ae <= be ? a.y2 : b.y2;
    const bool sameend = (a.x1 == b.x1 && a.y1 == b.y1) || (a.x2 == b.x2 && a.y2 == b.y2);
    if (lx != hx && ly != hy && !sameend) return false;
    sx = as <= bs ? a.x1 : b.x1, sy = as <= bs ? a.y1 : b.y1;
    ex = ae >= be ? a.x2 : b.x2, ey = ae >= be ? a.y2 : b.y2;
    return true;
  }

  // One merge of an overlapping line into line i; false when none.
  bool LineOverlap(std::uint32_t i) {
    const geom::Box box = BoxOf(p_[i].f);
    const auto& cand = Candidates([&](std::vector<std::uint32_t>& out) {
      lines_.Near(box, [&](std::uint32_t j) { out.push_back(j); });
    });
    for (std::uint32_t j : cand) {
      if (j == i || done_[j] || IsArc(p_[j].f)) continue;
      // What the grid tests; the plain scan meets every line here.
      if (!BoxOf(p_[j].f).Grown(kOnLine).Overlaps(box)) continue;
      std::int32_t sx, sy, ex, ey;
      if (!OnLine(p_[i].f, p_[j].f, sx, sy, ex, ey)) continue;
      Change(i, [&] {
        FIGUREITEMREC& f = p_[i].f;
        f.x1 = sx, f.y1 = sy, f.x2 = ex, f.y2 = ey;
      });
      done_[j] = 1;
      return true;
    }
    return false;
  }

  bool Lines() {
    if (!plain_) IndexLines();
    for (std::uint32_t i = 0; i < N(); ++i) {
      if (done_[i] || IsArc(p_[i].f)) continue;
      if (Stopped()) return false;
      while (LineOverlap(i)) {
      }
    }
    return true;
  }

  // ---- pass 4
  static double Direction(const FIGUREITEMREC& f) noexcept {
    return Mod(std::atan2(static_cast<double>(f.y2) - f.y1, static_cast<double>(f.x2) - f.x1));
  }
  static bool Collinear(const FIGUREITEMREC& a, const FIGUREITEMREC& b) noexcept {
    const double d = std::fabs(Direction(a) - Direction(b));
    return d <= kCollinear || std::fabs(d - kFullTurnWrap) <= kCollinear;
  }

  static void Reverse(FIGUREITEMREC& f) noexcept {
    std::swap(f.x1, f.x2);
    std::swap(f.y1, f.y2);
    if (IsArc(f)) std::swap(f.start_angle, f.end_angle);
  }

  // The nearest start or end of a piece not done; false when none.
  bool Nearest(std::int64_t x, std::int64_t y, std::uint32_t& entry, std::int64_t& d2) {
    bool found = false;
    auto consider = [&](std::uint32_t e) {
      const std::uint32_t j = e / 2;
      if (done_[j]) return;
      const FIGUREITEMREC& f = p_[j].f;
      const std::int64_t px = (e & 1) ? f.x2 : f.x1, py = (e & 1) ? f.y2 : f.y1;
      const std::int64_t dx = px - x, dy = py - y;
      // Far beyond any link: kept out of 64-bit overflow.
      const std::int64_t d = std::llabs(dx) > kFarApart || std::llabs(dy) > kFarApart
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : dx * dx + dy * dy;
      if (!found || d < d2 || (d == d2 && e < entry)) {
        d2 = d;
        entry = e;
        found = true;
      }
    };
    if (plain_) {
      for (std::uint32_t e = 0; e < 2 * N(); ++e) consider(e);
    } else {
      ends_.Near(x, y, kLink, consider);
    }
    return found;
  }

  static std::unique_ptr<TPOLYPOINT> Element(const FIGUREITEMREC& f, bool reversed) {
    const double x1 = f.x1 / 1000.0, y1 = f.y1 / 1000.0, x2 = f.x2 / 1000.0, y2 = f.y2 / 1000.0;
    if (!IsArc(f)) return std::make_unique<TPOLYLINE>(kPatternColour, x1, y1, x2, y2);
    return std::make_unique<TPOLYARC>(reversed, kPatternColour, x1, y1, x2, y2, f.cx / 1000.0 - x1, f.cy / 1000.0 - y1);
  }

  static double Length(const TPOLYPOINT& e) {
    if (e.kind == TPolyKind::Arc) {
      const auto& a = static_cast<const TPOLYARC&>(e);
      return a.Radius() * a.Sweep();
    }
    return Distance(e.x1, e.y1, e.x2, e.y2);
  }

  // Squared distance (um^2) from a point in um to a contour's start, in mm.
  static double BackSq(double x, double y, const TPOLYPOINT& head) noexcept {
    const double dx = x - head.x1 * 1000, dy = y - head.y1 * 1000;
    return dx * dx + dy * dy;
  }

  bool Chain() {
    if (!plain_) IndexPieces(false);
    const int from = items_.Count();
    const std::uint64_t n = N();
    for (std::uint32_t i = 0; i < N(); ++i) {
      if (done_[i]) continue;
      if (Stopped()) return false;
      if (c_.progress) c_.progress->store(static_cast<int>(i * std::uint64_t{100} / n));
      TFIGURE fig;
      const FIGUREITEMREC& first = p_[i].f;
      if (IsArc(first)) {
        const double cx = first.cx / 1000.0, cy = first.cy / 1000.0, r = first.r / 1000.0;
        const double sx = cx + r * std::cos(first.start_angle), sy = cy + r * std::sin(first.start_angle);
        const double ex = cx + r * std::cos(first.end_angle), ey = cy + r * std::sin(first.end_angle);
        fig.Add(std::make_unique<TPOLYARC>(false, kPatternColour, sx, sy, ex, ey, cx - sx, cy - sy));
      } else {
        fig.Add(Element(first, false));
      }
      const bool firstclosed = first.x1 == first.x2 && first.y1 == first.y2;
      std::uint32_t cur = i;
      done_[cur] = 1;
      for (;;) {
        if (Stopped()) return false;  // the item being built is dropped
        std::uint32_t entry = 0;
        std::int64_t d2 = 0;
        const bool more = Nearest(p_[cur].f.x2, p_[cur].f.y2, entry, d2) && d2 <= kLinkSq;
        // Back at its own start the contour is done: a neighbour's outline
        // within a link of it is another contour, unless strictly nearer.
        if (cur != i) {
          const double back2 = BackSq(p_[cur].f.x2, p_[cur].f.y2, *fig.First());
          if (back2 <= kSnapSq + kSqSlack && (!more || back2 <= static_cast<double>(d2) + kSqSlack)) break;
        }
        if (!more) break;
        const std::uint32_t j = entry / 2;
        const bool reversed = (entry & 1) != 0;
        if (reversed) Reverse(p_[j].f);
        const FIGUREITEMREC& f = p_[j].f;
        if (!IsArc(f) && !IsArc(p_[cur].f) && Collinear(f, p_[cur].f)) {
          TPOLYPOINT* last = fig.Last();
          last->x2 = f.x2 / 1000.0;
          last->y2 = f.y2 / 1000.0;
        } else {
          fig.Add(Element(f, reversed));
        }
        done_[j] = 1;
        cur = j;
      }
      Emit(fig, firstclosed);
    }
    DropSlivers(from);
    return true;
  }

  static geom::Box FigureBox(const TFIGURE& f) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    geom::Box b{inf, inf, -inf, -inf};
    for (const geom::Seg& g : geom::ToSegs(f)) {
      const geom::Box e = geom::BoxOf(g);
      b = {std::min(b.minx, e.minx), std::min(b.miny, e.miny), std::max(b.maxx, e.maxx), std::max(b.maxy, e.maxy)};
    }
    return b;
  }

  // Leftovers of a side another contour of this merge cuts already: short
  // open items whose every end lies on a closed one. Each would cost a row,
  // an approach and a plunge for nothing.
  void DropSlivers(int from) {
    if (slivers_.empty()) return;
    std::vector<int> closed;
    std::vector<geom::Box> boxes;
    for (int k = from; k < items_.Count(); ++k)
      if (items_.GetItem(k)->closed) {
        closed.push_back(k);
        boxes.push_back(FigureBox(items_.GetItem(k)->source).Grown(kBesideMm));
      }
    geom::BoxGrid grid(std::move(boxes));
    for (auto s = slivers_.rbegin(); s != slivers_.rend(); ++s) {
      bool beside = true;
      for (const TPOLYPOINT* e : items_.GetItem(*s)->source)
        for (const auto& [x, y] : {std::pair{e->x1, e->y1}, std::pair{e->x2, e->y2}})
          beside = beside && grid.Any(geom::Box{x, y, x, y}, [&](int c) {
                     return FigureHitElement(items_.GetItem(closed[static_cast<std::size_t>(c)])->source, x, y,
                                             kBesideMm) >= 0;
                   });
      if (beside) items_.DeleteItem(*s);
    }
    slivers_.clear();
  }

  void Emit(TFIGURE& fig, bool singleclosed) {
    const int n = fig.Count();
    TPOLYPOINT* head = fig.First();
    TPOLYPOINT* last = fig.Last();
    bool closed;
    if (n > 1) {
      if (BackSq(last->x2 * 1000, last->y2 * 1000, *head) <= kSnapSq + kSqSlack) {
        last->x2 = head->x1;
        last->y2 = head->y1;
      }
      closed = SamePoint(head->x1, head->y1, last->x2, last->y2);
    } else {
      closed = singleclosed;
    }
    if (!closed && n == 1 && Length(*head) < kTinyMm) return;
    // Out and back along itself: nothing inside to isolate.
    if (closed && std::fabs(geom::ChainArea(geom::ToSegs(fig))) < kNoAreaMm2) return;
    if (!closed) {
      double length = 0;
      for (const TPOLYPOINT* e : fig) length += Length(*e);
      if (length < kSliverMm) slivers_.push_back(items_.Count());
    }
    auto item = std::make_unique<TPOLYITEM>();
    item->type = kCutTypePattern;
    item->parent = 0;
    item->closed = closed;
    item->keepdirection = true;
    const TFIGURE* out = &fig;
    std::unique_ptr<TFIGURE> reversed;
    if (closed) {
      if (n == 1) {
        if (auto* a = As<TPOLYARC>(head)) {
          a->clockwise = true;
          a->x2 = a->x1;
          a->y2 = a->y1;
        }
      }
      if (!IsFigureClockwise(fig)) {
        reversed = ReverseFigure(fig);
        out = reversed.get();
      }
    }
    item->source.AppendClones(*out);
    item->working.AppendClones(*out);
    items_.Add(std::move(item));
  }

  std::vector<Piece> p_;
  std::vector<char> done_;
  std::vector<std::uint32_t> cand_;
  PointGrid ends_;     // piece ends
  PointGrid circles_;  // arcs by centre; the radius is tested exactly
  PointGrid lines_;    // lines by their boxes
  std::vector<std::uint32_t> moved_;  // arcs (lines) changed since the grids were built
  std::vector<int> slivers_;          // short open items appended, in ascending order
  TPOLYITEMS& items_;
  const TMERGECONTROL& c_;
  const bool plain_;
};

}  // namespace

bool MergeFigureItems(std::vector<FIGUREITEMREC> records, TPOLYITEMS& items, const TMERGECONTROL& control) {
  Merger m(records, items, control);
  return m.Run();
}

// ---------------------------------------------------------------- thread

TPCBCONNECT::TPCBCONNECT() { thread_.start(); }

TPCBCONNECT::~TPCBCONNECT() {
  {
    std::lock_guard<std::mutex> lock(m_);
    terminate_ = true;
    stop_.store(true);
  }
  cv_.notify_all();
  thread_.wait();
}

void TPCBCONNECT::Start(TPOLYITEMS* items, const TTRAZELDST* destination) {
  std::unique_lock<std::mutex> lock(m_);
  busy_.store(true);
  ++starting_;
  cv_.wait(lock, [this] { return !running_ && !pending_; });
  --starting_;
  items_ = items;
  dst_ = destination;
  stop_.store(false);
  progress_.store(0);
  pending_ = true;
  lock.unlock();
  cv_.notify_all();
}

void TPCBCONNECT::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] { return !running_ && !pending_; });
}

void TPCBCONNECT::Execute() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return terminate_ || pending_; });
    if (terminate_) {
      pending_ = false;
      busy_.store(false);
      cv_.notify_all();
      return;
    }
    pending_ = false;
    running_ = true;
    TPOLYITEMS* items = items_;
    const TTRAZELDST* dst = dst_;
    lock.unlock();
    bool completed = false;
    try {
      std::vector<FIGUREITEMREC> records;
      if (dst && items) {
        const int n = dst->GetCount();
        records.reserve(static_cast<std::size_t>(std::max(n, 0)));
        for (int k = 0; k < n; ++k) {
          FIGUREITEMREC r;
          if (dst->GetItem(k, r)) records.push_back(r);
        }
        TMERGECONTROL control;
        control.stop = [this] { return stop_.load(); };
        control.progress = &progress_;
        completed = MergeFigureItems(std::move(records), *items, control);
      } else {
        completed = true;
      }
    } catch (...) {  // out of memory: the merge ends with what it appended
    }
    lock.lock();
    if (completed) stop_.store(false);
    running_ = false;
    busy_.store(starting_ > 0);  // a Start waiting for this merge keeps it busy
    cv_.notify_all();
  }
}
