// polyfill - the hatch of an area fill (face planing and pockets).
//
// Parallel scan lines cross the pocket boundary (the item's inside offset) and
// the outside offsets of its islands; each pair of crossings gives a hatch
// segment, and the segments are linked into zigzag chains that the machining
// thread cuts as polylines. Crossings live in growable vectors (no fixed
// buffer), each scan line only looks at the boundary sides that can reach it,
// and a line whose crossings do not pair up is left out whole, so the hatch
// never runs outside the area or through an island; such a fill reports itself
// incomplete so that the operator sees it.
#pragma once

#include <cstdint>
#include <vector>

class TFIGURE;
class TFIGURES;
class TPOLYITEMS;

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

// Angle of one boundary side made from an arc (0.25 degrees, in radians).
inline constexpr double kFillArcStep = 0.004363323129985824;

// Appends the figure's sides (a line as one side, an arc or full circle as
// pieces of kFillArcStep, the last ending exactly at the arc's end) with the
// given contour number and links them into a ring.
void AddFigureSides(TPOLYFILL& fill, const TFIGURE& figure, int contour);

// One scan line across the boundary at y (or x): appends its hatch segments.
// False when the crossings did not pair up (the line then adds nothing).
bool ScanHorizontal(TPOLYFILL& fill, bool ascending, double y);
bool ScanVertical(TPOLYFILL& fill, bool ascending, double x);

// Links the hatch segments into chains (the hatch is rebuilt from them).
void LinkHorizontal(TPOLYFILL& fill, bool circle);
void LinkVertical(TPOLYFILL& fill, bool circle);

// Builds the hatch of item `index` from its tool path (the pocket boundary)
// and, unless ignoreinner, the outside offsets of its islands (the closed
// contours directly inside it, not deeper than it), which also go into
// fillpaths. The caller has set fill.pitch. False when the fill is not
// complete: a pitch that is not positive, a scan line whose crossings did not
// pair up, or an island whose offset failed.
bool BuildFill(TPOLYFILL& fill, TPOLYITEMS& items, TFIGURES& fillpaths, bool ignoreinner,
               bool horizontal, bool circle, int index);
