// adjust - the correction maths.
#include "quorin/app/adjust.h"

#include <cmath>

#include "quorin/model/polypoint.h"
#include "quorin/model/rotate.h"

void NominalToSource(const TROTATE& rotation, double& x, double& y) {
  double xo = x, yo = y;
  rotation.RotateBack(xo, yo, x, y);
  x = xo;
  y = yo;
}

TAngleAdjustResult ComputeAngleAdjust(const TOriginAdjust& origin, double m2x, double m2y,
                                      double n2x, double n2y, double& angle) {
  // Has to come before the distance test: comparisons with NaN are false, so a NaN point would
  // pass as far enough.
  for (double v : {origin.mx, origin.my, origin.nx, origin.ny, m2x, m2y, n2x, n2y})
    if (!std::isfinite(v)) return TAngleAdjustResult::NotFinite;
  // Both axes must be close: 0.0005 in x with 10 in y still gives a direction.
  if (std::fabs(m2x - origin.mx) < kAdjustMinDistanceMm &&
      std::fabs(m2y - origin.my) < kAdjustMinDistanceMm)
    return TAngleAdjustResult::TooShort;
  // Measured direction minus drawn direction, so 0.02 against 0 gives 0.02.
  angle = VectorAngle(origin.mx, origin.my, m2x, m2y) - VectorAngle(origin.nx, origin.ny, n2x, n2y);
  return TAngleAdjustResult::Ok;
}
