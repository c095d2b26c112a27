// offset_clip - the offset of a closed contour through a polygon library, for
// the contours whose offset the element-by-element method cannot untangle.
//
// The contour is flattened (arcs as chords whose error stays far below the
// model's tolerance), offset with sharp joins by the Clipper library in
// integer nanometres, and each resulting ring is turned back into lines and
// arcs: a run of short edges that lies on the offset circle of one of the
// contour's arcs becomes that arc again, about the same centre. Every other
// edge is a line, coloured like the element it is the offset of.
#pragma once

#include <vector>

#include "quorin/geometry/segs.h"

namespace geom {

// The regions of the offset of a closed chain running clockwise or not, by
// `shift` mm to the right of its direction of travel (negative: to the
// left), each one closed chain running the same way as the source, the
// largest first. Outside offsets give their outer boundary only. Empty when
// no region is left.
std::vector<std::vector<Seg>> ClipOffsetRegions(const std::vector<Seg>& source, bool clockwise,
                                                double shift);

}  // namespace geom
