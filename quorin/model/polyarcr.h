// polyarcr - a full circle given by its start point and radius.
//
// The centre is (x1 - r, y1): the start point is the circle's rightmost point.
// Only a job document creates one (an "R," element); drawings never do.
#pragma once

#include "quorin/model/polyline.h"

class TPOLYARCR : public TPOLYLINE {
 public:
  static constexpr TPolyKind Kind = TPolyKind::ArcR;

  TPOLYARCR(std::int32_t colour, double x1, double y1, double x2, double y2, double r);
  TPOLYARCR(const TPOLYARCR&) = default;
  TPOLYARCR& operator=(const TPOLYARCR&) = default;

  // "R,x1,y1,x2,y2,r,colour"
  static std::unique_ptr<TPOLYARCR> CreateFromText(std::string_view text);

  std::string ToText() const override;
  std::unique_ptr<TPOLYPOINT> Clone() const override;
  std::unique_ptr<TPOLYPOINT> RotatedCopy(const TROTATE& rotation) const override;
  bool IsNear(double x, double y, double tolerance) const override;
  bool IsInsideRect(double xmin, double xmax, double ymin, double ymax) const override;

  double CentreX() const noexcept { return x1 - r; }
  double CentreY() const noexcept { return y1; }

  double r = 0;  // radius (mm)
};
