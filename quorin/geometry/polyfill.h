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

#include "quorin/model/polyfill_types.h"

class TFIGURE;
class TFIGURES;
class TPOLYITEMS;

// Angle of one boundary side made from an arc (0.25 degrees, in radians).
inline constexpr double kFillArcStep = 0.004363323129985824;

// Appends the figure's sides (a line as one side, an arc or full circle as
// pieces of kFillArcStep, the last ending exactly at the arc's end) with the
// given contour number and links them into a ring.
void AddFigureSides(TPOLYFILL& fill, const TFIGURE& figure, int contour);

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
