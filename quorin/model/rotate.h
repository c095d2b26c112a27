// rotate - rotation of points about a centre, with an identity flag.
//
// The job list owns one for the view rotation of the whole job; every element
// makes rotated copies of itself through it. While `identity` is on every
// rotation returns its input unchanged, whatever angle is stored.
#pragma once

class TROTATE {
 public:
  TROTATE() = default;

  void Reset() noexcept;
  void SetRotation(double centre_x, double centre_y, double angle_rad) noexcept;
  void SetCentreX(double centre_x) noexcept;
  void SetCentreY(double centre_y) noexcept;
  void SetAngle(double angle_rad) noexcept;
  double GetCentreX() const noexcept { return cx; }
  double GetCentreY() const noexcept { return cy; }
  double GetAngle() const noexcept { return angle; }

  // (xo, yo) = (x, y) turned by angle about (centre_x, centre_y), or (x, y)
  // with identity on.
  void RotatePoint(double& xo, double& yo, double x, double y, double angle_rad, double centre_x,
                   double centre_y) const noexcept;
  void Rotate(double& xo, double& yo, double x, double y) const noexcept;
  void RotateInPlace(double& x, double& y) const noexcept;
  void RotateBack(double& xo, double& yo, double x, double y) const noexcept;

  bool identity = true;
  double cx = 0, cy = 0;  // centre (mm)
  double angle = 0;       // radians, counter-clockwise positive
};
