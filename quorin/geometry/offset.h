// offset - the path of the tool centre at a distance from a contour, inside
// or outside: inside and outside cuts, finishing passes, the islands and the
// pocket boundary of an area fill, slot passes and slope passes.
//
// Lines and arcs stay lines and arcs (every arc keeps its centre). Each
// element is shifted and joined to its neighbour at the intersection of the
// two shifted elements; elements that turn round are marked, the loops that
// an offset makes at concave corners are cut out, elements that come too near
// the contour are marked, and the whole offset is rejected (empty destination,
// offsetFailed) when what is left still crosses the contour. Where that
// method fails, or its result is not to be trusted (offset_checks.h), a
// closed contour is offset through a polygon library instead (offset_clip.h),
// so an offset that exists is always found. Parallel lines
// meet at the shifted end point (never on the contour itself), and open
// contours are offset as open: their ends are shifted at right angles, their
// first and last elements are never joined, and no inside test applies.
#pragma once

#include "quorin/model/figure.h"
#include "quorin/geometry/intersect.h"

inline constexpr int kSideOutside = 0;
inline constexpr int kSideInside = 1;

// destination = source offset to the side (kSideInside / kSideOutside) by the
// distance (mm). The destination is emptied first and offsetFailed cleared.
// An inside offset that falls apart at necks narrower than twice the
// distance gives every region, one closed contour after another (the largest
// first); SplitRegions takes them apart. offsetFailed is set only when no
// region is left or the source is no closed contour the offset could mend.
void OffsetFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance);
void OffsetInside(const TFIGURE& source, TFIGURE& destination, double distance);
void OffsetOutside(const TFIGURE& source, TFIGURE& destination, double distance);
// The same for a contour that does not close (slot passes). Inside is the
// side that would be inside if the contour were closed by a straight line.
void OffsetOpenFigure(const TFIGURE& source, TFIGURE& destination, int side, double distance);

// The closed contours of an offset, each its own figure: a new figure starts
// wherever an element does not begin at the end of the one before.
void SplitRegions(const TFIGURE& path, TFIGURES& regions);

// destination = the arc with radius r + delta about the same centre between
// the same angles; true when the new radius is at least 0.001.
bool OffsetArc(TPOLYARC& destination, const TPOLYARC& arc, double delta);

// Whether two lines or arcs cross or touch (collinear overlapping lines do not count).
bool ElementsIntersect(const TPOLYPOINT& a, const TPOLYPOINT& b);
