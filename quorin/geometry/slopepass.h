// slopepass - the passes of a slope cut (cut type 6): a funnel that narrows
// with depth inside a contour ("▼", shape -1), a pyramid that widens with
// depth around it ("▲", shape -2), or a ramp across a four-sided figure from
// one of its sides (shapes 0 to 3). Each pass is an offset of the item's
// working contour, or a line across it, at its own depth; the profile is
// straight (Z step per XY step) or a circular arc.
//
// Settings whose passes could never end (steps that are not positive, a
// radius that is no length, a shape the system does not have, more than
// kMaxSlopePasses passes) give no passes at all, and the tool-path build marks
// the item incomplete. The slope width is cached in the item together with a
// key of everything it was computed from, so a changed contour or setting is
// never answered from the cache, and it may be asked for from any thread.
#pragma once

#include <cstdint>

class TFIGURE;
class TPOLYITEM;

inline constexpr int kMaxSlopePasses = 100000;

// Whether the settings give a finite number of passes.
bool SlopeSettingsValid(const TPOLYITEM& item);
// The number of passes (0 when the settings are not valid).
int SlopePassCount(TPOLYITEM& item);
// Empties the figure and fills it with pass n (0 <= n < SlopePassCount);
// z receives the pass's depth below the cut start (mm).
void BuildSlopePasses(TPOLYITEM& item, int n, TFIGURE& figure, double& z);
// The slope width W (mm), computed once per contour and settings.
double SlopeWidth(TPOLYITEM& item);
double PassDepth(const TPOLYITEM& item, int n);
double PassOffset(const TPOLYITEM& item, double z);
