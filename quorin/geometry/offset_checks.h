// offset_checks - whether an offset made element by element can be trusted.
//
// The element method can go wrong without marking anything: loop removal
// that cuts across a noisy contour keeps a small piece, a region that falls
// apart at a neck comes back as one contour through the neck, an element
// that ends up beyond its neighbours crosses the path. These checks find
// such results from the source alone, so that the offset engine can compute
// them another way.
#pragma once

#include <vector>

#include "quorin/geometry/boxgrid.h"

namespace geom {

// Cheap first test on the area: an outside offset holds the whole contour,
// and an inside offset loses at most a band of the distance along the
// contour plus the sectors at its outward turns. `clockwise` is the
// source's direction, `inside` the side, `dist` the distance (mm).
bool AreaPlausible(const std::vector<Seg>& source, const std::vector<Seg>& offset, bool clockwise, bool inside,
                   double dist);

// Whether two elements of the closed chain that are not neighbours cross.
bool ChainCrossesItself(const std::vector<Seg>& chain);
// The same with the chain's grid made already.
bool ChainCrossesItself(const std::vector<Seg>& chain, SegGrid& grid);

// Whether the offset passes along every piece of the true offset that the
// source tells: each element shifted by `shift` mm (to the right of its
// direction of travel) is sampled, and every sample that keeps the full
// distance from the whole source lies on the boundary of the true offset, so
// the offset must pass within kCoverNearMm of it. This finds lost pieces and
// lost regions, which no test of the offset's own points can.
bool CoversShiftedSource(const std::vector<Seg>& source, SegGrid& sourcegrid, SegGrid& offsetgrid,
                         double shift);

// Whether every arc of the offset stays at the distance from the source but
// where it runs on past a corner of the contour. An arc keeps its source
// arc's centre, so a point of it farther away lies beyond the span it was
// made from. Where a line or another circle meets it past a corner, its end
// lies there, as the sharp corner of two lines does, and so does the arc from
// that end back to its span, at most a quarter turn; anywhere else such a
// point means an arc swept the long way round between its joins, and an arc
// with no point at the distance is no offset of its source.
bool ArcsKeepDistance(SegGrid& sourcegrid, const std::vector<Seg>& offset, double dist);

inline constexpr double kCoverNearMm = 0.005;  // an offset this near a sample passes it
inline constexpr double kCoverKeepMm = 0.001;  // a sample nearer the source than dist minus this is cut off

}  // namespace geom
