// polypoint - the drawing element base class, the plane-geometry primitives and
// the geometry tolerances of the drawing and job model.
//
// Every contour of a job is a list of four element classes (point, line, arc,
// circle) that share six virtual operations and a one-line text form. Each
// element stores its own class in `kind`; type tests compare `kind` with a
// class's Kind, never the run-time type, so an arc is not "a line" for them.
// Lengths are millimetres, angles radians counter-clockwise from +x. The text
// forms write every real with three decimals and '.', whatever the locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TROTATE;

// The tolerances used throughout the model; never re-type these literals.
inline constexpr double kSamePointMm = 0.01;    // two points are the same point
inline constexpr double kEqualCoordMm = 0.001;  // two coordinates (or angle ends) are equal
inline constexpr double kRadiusTolMm = 0.0005;  // two radii or offsets are equal

inline constexpr double kPi = 3.14159265358979323846;
// The five-digit pi that drawing angles, PCB tracks and the time estimate
// have always been worked out with; the arc ends of stored jobs and the times
// shown depend on it, so it is kept where it was used.
inline constexpr double kShortPi = 3.14159;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kQuarterTurnRad = kPi / 2;
inline constexpr double kOneDegreeRad = 0.017453292519943295;
inline constexpr double kTenDegreesRad = 0.17453292519943295;

// Angle of the vector from point 1 to point 2 in [0, 2 pi); a zero vector gives 3 pi / 2.
double VectorAngle(double x1, double y1, double x2, double y2);
double Distance(double x1, double y1, double x2, double y2);
bool SamePoint(double x1, double y1, double x2, double y2);  // distance <= kSamePointMm
// Angle swept from angle s to angle e in an arc's direction, in [0, 2 pi);
// 2 pi when `full_turn`, which the caller decides by its FullTurn rule.
double ArcSweep(bool clockwise, double s, double e, bool full_turn);
// When an arc closes on itself. The two readings differ at the edges and each
// has callers that rely on it, so they stay apart by name.
enum class FullTurn : std::uint8_t {
  SameAngle,  // start and end angles exactly equal (figures, fills, contour tests, offsets)
  SameEnds,   // end points within kEqualCoordMm (the arc element's own tests)
};
// The point lies in the rectangle around the segment widened by tolerance on
// every side (square corners).
bool PointNearLine(double x1, double y1, double x2, double y2, double px, double py,
                   double tolerance);

enum class TPolyKind : std::uint8_t { Point, Line, Arc, ArcR };

class TPOLYPOINT {
 public:
  static constexpr TPolyKind Kind = TPolyKind::Point;

  TPOLYPOINT(std::int32_t colour, double x, double y);
  virtual ~TPOLYPOINT() = default;

  // "P,x,y,colour"; throws EConvertError on a wrong letter or a bad number.
  static std::unique_ptr<TPOLYPOINT> CreateFromText(std::string_view text);

  virtual std::string ToText() const;
  virtual void Reserved() {}
  virtual std::unique_ptr<TPOLYPOINT> Clone() const;  // mark 0
  virtual std::unique_ptr<TPOLYPOINT> RotatedCopy(const TROTATE& rotation) const;
  virtual bool IsNear(double x, double y, double tolerance) const;
  // Inside the closed rectangle.
  virtual bool IsInsideRect(double xmin, double xmax, double ymin, double ymax) const;

  TPolyKind kind;
  double x1 = 0, y1 = 0;  // start point (mm)
  double x2 = 0, y2 = 0;  // end point (mm)
  std::int32_t colour = 0;  // drawing colour number
  std::uint8_t mark = 0;    // work mark of the offset engine and path builder

 protected:
  TPOLYPOINT(TPolyKind k, std::int32_t c, double ax1, double ay1, double ax2, double ay2)
      : kind(k), x1(ax1), y1(ay1), x2(ax2), y2(ay2), colour(c) {}
  TPOLYPOINT(const TPOLYPOINT&) = default;
  TPOLYPOINT& operator=(const TPOLYPOINT&) = default;
};

// The element as class T when its kind is T's, else nullptr.
template <class T>
T* As(TPOLYPOINT* e) noexcept {
  return e && e->kind == T::Kind ? static_cast<T*>(e) : nullptr;
}
template <class T>
const T* As(const TPOLYPOINT* e) noexcept {
  return e && e->kind == T::Kind ? static_cast<const T*>(e) : nullptr;
}
