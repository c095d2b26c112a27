// polyfill_types - the hatch an item holds: its path lines and the boundary
// and segment lists the fill builds it from. The fill itself lives in
// quorin/geometry/polyfill.h; the item only keeps the result.
#pragma once

#include <cstdint>
#include <vector>

// One move of the hatch path (mm).
struct TPOLYFILLLINE {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  std::uint8_t lift = 0;  // 1: a move without cutting (between chains), 0: a cut
};

// A boundary side or a hatch segment. For a boundary side, `contour` is the
// job item whose contour it belongs to and `arcpiece` tells that it is a piece
// of an arc. For a hatch segment, (x1, y1) lies on boundary side `index` (with
// that side's prev, next, contour and arcpiece) and (x2, y2) on side `index2`.
struct TPOLYSIDE {
  double x1 = 0.0, y1 = 0.0;
  std::int32_t index = 0;   // position in its list (boundary side), first side (segment)
  std::int32_t prev = 0;    // ring neighbours
  std::int32_t next = 0;
  double x2 = 0.0, y2 = 0.0;
  std::int32_t index2 = 0;
  std::int32_t used = 0;    // 0 until the segment is taken into a chain
  std::int32_t contour = 0;
  std::int32_t contour2 = 0;
  std::uint8_t arcpiece = 0;
  std::uint8_t arcpiece2 = 0;
};

// Sides that it owns, and how many of them are already linked into rings.
class TPOLYSIDELIST {
 public:
  int Count() const { return static_cast<int>(sides.size()); }
  TPOLYSIDE& GetItem(int i) { return sides.at(static_cast<std::size_t>(i)); }
  const TPOLYSIDE& GetItem(int i) const { return sides.at(static_cast<std::size_t>(i)); }
  void Clear() {
    sides.clear();
    linked = 0;
  }

  std::vector<TPOLYSIDE> sides;
  int linked = 0;
};

class TPOLYFILL {
 public:
  int Count() const { return static_cast<int>(lines.size()); }
  const TPOLYFILLLINE& GetItem(int i) const { return lines.at(static_cast<std::size_t>(i)); }
  void Add(const TPOLYFILLLINE& line) { lines.push_back(line); }
  // Empties the hatch and both side lists; the pitch stays.
  void Clear() {
    lines.clear();
    boundary.Clear();
    segments.Clear();
  }
  // The hatch lines and the pitch (the side lists are working data).
  TPOLYFILL Clone() const {
    TPOLYFILL copy;
    copy.lines = lines;
    copy.pitch = pitch;
    return copy;
  }

  std::vector<TPOLYFILLLINE> lines;  // the hatch path
  TPOLYSIDELIST boundary;            // boundary sides of the current build
  TPOLYSIDELIST segments;            // hatch segments of the current build
  double pitch = 0.0;                // distance of the scan lines (mm)
};
