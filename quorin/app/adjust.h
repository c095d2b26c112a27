// adjust - the origin and angle corrections measured with the touch sensor.
//
// The origin correction is one measured machine point and the drawing point
// it stands for; the angle correction adds a second pair, and the job is
// turned about the first drawing point by the difference of the two
// directions. Drawing points are kept in the job's source frame (turned back
// by the work rotation in force when they were measured, since the wizard
// measures on the already-turned contour): so repeating an angle correction
// with the same measurement gives the same rotation, not roughly none. The
// drawing offset then refers to the first drawing point at its source place,
// which the new rotation keeps where it is.
#pragma once

class TROTATE;

struct TOriginAdjust {
  double mx = 0, my = 0;  // measured machine point (mm)
  double nx = 0, ny = 0;  // drawing point, source frame (mm)
  int item = -1;
};

struct TAngleAdjust {
  double mx = 0, my = 0;
  double nx = 0, ny = 0;
  int item = -1;
  double angle = 0;  // radians, counter-clockwise
};

// Two measured points closer than this in both x and y give no direction.
inline constexpr double kAdjustMinDistanceMm = 0.001;

enum class TAngleAdjustResult { Ok, TooShort, NotFinite };

// A drawing point of the turned contour back into the source frame.
void NominalToSource(const TROTATE& rotation, double& x, double& y);

// The correction angle from the origin correction and a second measurement
// (its drawing point in the source frame). TooShort when the two measured
// points lie within kAdjustMinDistanceMm in x and y; NotFinite for any input
// that is not a finite number. The angle is set only with Ok.
TAngleAdjustResult ComputeAngleAdjust(const TOriginAdjust& origin, double m2x, double m2y,
                                      double n2x, double n2y, double& angle);
