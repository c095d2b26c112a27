// polyline - a straight segment of a contour, from (x1, y1) to (x2, y2).
#pragma once

#include "quorin/model/polypoint.h"

// A segment adds no data to TPOLYPOINT, whose two end points it uses as they are; its overrides
// supply the text form, copying and hit test.
class TPOLYLINE : public TPOLYPOINT {
 public:
  // As compares this with the stored kind before its static_cast, so the public constructor must
  // pass the same value.
  static constexpr TPolyKind Kind = TPolyKind::Line;

  TPOLYLINE(std::int32_t colour, double x1, double y1, double x2, double y2);
  TPOLYLINE(const TPOLYLINE&) = default;
  TPOLYLINE& operator=(const TPOLYLINE&) = default;

  // "L,x1,y1,x2,y2,colour"
  static std::unique_ptr<TPOLYLINE> CreateFromText(std::string_view text);

  std::string ToText() const override;
  std::unique_ptr<TPOLYPOINT> Clone() const override;
  std::unique_ptr<TPOLYPOINT> RotatedCopy(const TROTATE& rotation) const override;
  bool IsNear(double x, double y, double tolerance) const override;
  bool IsInsideRect(double xmin, double xmax, double ymin, double ymax) const override;

 protected:
  TPOLYLINE(TPolyKind k, std::int32_t c, double ax1, double ay1, double ax2, double ay2)
      : TPOLYPOINT(k, c, ax1, ay1, ax2, ay2) {}
};
