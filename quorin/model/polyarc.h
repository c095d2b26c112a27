// polyarc - a circular arc of a contour, from its start to its end point about
// a centre held as an offset from the start.
//
// An arc whose start and end coincide is a full circle. Which test counts as
// coinciding depends on the operation: the chord builder compares the two
// angles exactly, the hit tests compare the coordinates within kEqualCoordMm.
#pragma once

#include "quorin/model/polyline.h"

class TPOLYARC : public TPOLYLINE {
 public:
  static constexpr TPolyKind Kind = TPolyKind::Arc;

  TPOLYARC(bool clockwise, std::int32_t colour, double x1, double y1, double x2, double y2,
           double dx, double dy);
  TPOLYARC(const TPOLYARC&) = default;
  TPOLYARC& operator=(const TPOLYARC&) = default;

  // "A,x1,y1,x2,y2,dx,dy,clockwise,colour"; any non-zero clockwise is true.
  static std::unique_ptr<TPOLYARC> CreateFromText(std::string_view text);

  std::string ToText() const override;
  std::unique_ptr<TPOLYPOINT> Clone() const override;
  std::unique_ptr<TPOLYPOINT> RotatedCopy(const TROTATE& rotation) const override;
  bool IsNear(double x, double y, double tolerance) const override;
  bool IsInsideRect(double xmin, double xmax, double ymin, double ymax) const override;

  double CentreX() const noexcept { return x1 + dx; }
  double CentreY() const noexcept { return y1 + dy; }
  double Radius() const noexcept;
  double StartAngle() const noexcept;  // seen from the centre, VectorAngle
  double EndAngle() const noexcept;
  // Start and end within kEqualCoordMm per coordinate.
  bool IsFullCircle() const noexcept;
  // Angle swept from start to end in the arc's direction, in [0, 2 pi];
  // 2 pi for a full circle by `rule`.
  double Sweep(FullTurn rule = FullTurn::SameEnds) const noexcept;

  double dx = 0, dy = 0;   // centre minus start point (mm)
  bool clockwise = false;  // the angle decreases from start to end
};
