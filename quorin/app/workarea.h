// workarea - the machining range as it lies on the drawing.
//
// The machining thread places a drawing point x at machine X = m × (x −
// offset X), m = −1 with the mirror flag, and y at y − offset Y. The range
// the machine reaches is therefore, in the work frame, the engine's range
// moved by the drawing offset, and flipped about the offset in X when the
// cut is mirrored. The list's range finding, the warning before a cut and
// the frame the view draws all take it from here, so the three agree.
#pragma once

#include <array>

class TPOLYITEM;

struct TWorkArea {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // work frame (mm)
};

// range: X min, X max, Y min, Y max, ... (machine mm).
TWorkArea WorkArea(const std::array<double, 8>& range, double offsetx, double offsety, bool mirror);

// The item's tool path lies inside the area.
bool PathInWorkArea(const TPOLYITEM& item, const TWorkArea& area);
