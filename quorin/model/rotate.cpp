// rotate - rotation of points about a centre.
#include "quorin/model/rotate.h"

#include <cmath>

#include "quorin/model/polypoint.h"

// Turns points about a stored centre by way of angle and distance. Rotate, RotateInPlace and
// RotateBack all end in RotatePoint, the one place that tests identity. Each setter switches
// identity off, even for a zero angle, and Reset switches it on again.
void TROTATE::Reset() noexcept {
  identity = true;
  cx = cy = angle = 0;
}

void TROTATE::SetRotation(double centre_x, double centre_y, double angle_rad) noexcept {
  cx = centre_x;
  cy = centre_y;
  angle = angle_rad;
  identity = false;
}

void TROTATE::SetCentreX(double centre_x) noexcept {
  cx = centre_x;
  identity = false;
}

void TROTATE::SetCentreY(double centre_y) noexcept {
  cy = centre_y;
  identity = false;
}

void TROTATE::SetAngle(double angle_rad) noexcept {
  angle = angle_rad;
  identity = false;
}

void TROTATE::RotatePoint(double& xo, double& yo, double x, double y, double angle_rad,
                          double centre_x, double centre_y) const noexcept {
  if (identity) {
    xo = x;
    yo = y;
    return;
  }
  // A point on the centre has d = 0, so the angle VectorAngle makes up for it has no effect. About
  // (0, 0), the point (1, 0) turned by pi / 2 lands on (0, 1).
  double a = VectorAngle(centre_x, centre_y, x, y) + angle_rad;
  double d = Distance(centre_x, centre_y, x, y);
  xo = centre_x + d * std::cos(a);
  yo = centre_y + d * std::sin(a);
}

void TROTATE::Rotate(double& xo, double& yo, double x, double y) const noexcept {
  RotatePoint(xo, yo, x, y, angle, cx, cy);
}

void TROTATE::RotateInPlace(double& x, double& y) const noexcept {
  double xo = 0, yo = 0;
  RotatePoint(xo, yo, x, y, angle, cx, cy);
  x = xo;
  y = yo;
}

void TROTATE::RotateBack(double& xo, double& yo, double x, double y) const noexcept {
  RotatePoint(xo, yo, x, y, -angle, cx, cy);
}
