// dxfitem - the drawing as a reader delivers it: points, lines, circles, arcs.
//
// Every reader (DXF, SXF, online machining data, PCB text) appends to one
// TDXFITEMS list owned by the main window; the conversion thread turns it into
// job items and the view draws it. Items are plain records in millimetres and
// degrees. Code tells the kinds apart by the `kind` tag the constructors
// store, never by a run-time type query, so a switch over kinds stays cheap in
// the converter's inner loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/framework/lists.h"

enum class TDXFITEMKIND : std::uint8_t { Point, Line, Circle, Arc };

// Bit 31 of a drawing item's colour: a stroke generated from text.
inline constexpr std::uint32_t DXF_TEXT_BIT = 0x80000000u;
// The DXF by-layer colour; its low byte (0) is what selects conditions.
inline constexpr std::int32_t DXF_COLOUR_BYLAYER = 256;
// Depth override meaning "none" (readers other than online data store it).
inline constexpr double DXF_NO_DEPTH = -1.0;

class TDXFITEM {
 public:
  virtual ~TDXFITEM() = default;

  TDXFITEMKIND kind;
  std::int32_t taken = 0;  // taken mark of the conversion thread
  std::int32_t colour;     // low byte: colour index; bit 31: text stroke
  double depth;            // mm; above -0.001 it replaces the cutting depth
  std::int32_t group;      // items of one source object share it; -1 or 0 for none

  int ColourIndex() const noexcept { return colour & 0xFF; }
  bool IsTextStroke() const noexcept { return (static_cast<std::uint32_t>(colour) & DXF_TEXT_BIT) != 0; }

 protected:
  TDXFITEM(TDXFITEMKIND k, std::int32_t colour_, double depth_, std::int32_t group_) noexcept
      : kind(k), colour(colour_), depth(depth_), group(group_) {}
};

class TDXFITEM_POINT final : public TDXFITEM {
 public:
  static constexpr TDXFITEMKIND Kind = TDXFITEMKIND::Point;
  TDXFITEM_POINT(std::int32_t colour_, double x_, double y_, double depth_, std::int32_t linetype_,
                 std::int32_t group_) noexcept
      : TDXFITEM(Kind, colour_, depth_, group_), x(x_), y(y_), linetype(linetype_) {}
  double x, y;
  std::int32_t linetype;  // 1 continuous, 0 otherwise
};

class TDXFITEM_LINE final : public TDXFITEM {
 public:
  static constexpr TDXFITEMKIND Kind = TDXFITEMKIND::Line;
  TDXFITEM_LINE(std::int32_t colour_, double x1_, double y1_, double x2_, double y2_, double depth_,
                std::int32_t linetype_, std::int32_t group_) noexcept
      : TDXFITEM(Kind, colour_, depth_, group_), x1(x1_), y1(y1_), x2(x2_), y2(y2_), linetype(linetype_) {}
  double x1, y1, x2, y2;
  std::int32_t linetype;
};

class TDXFITEM_CIRCLE final : public TDXFITEM {
 public:
  static constexpr TDXFITEMKIND Kind = TDXFITEMKIND::Circle;
  TDXFITEM_CIRCLE(std::int32_t colour_, double cx_, double cy_, double r_, double depth_,
                  std::int32_t linetype_, std::int32_t group_) noexcept
      : TDXFITEM(Kind, colour_, depth_, group_), cx(cx_), cy(cy_), r(r_), linetype(linetype_) {}
  double cx, cy, r;
  std::int32_t linetype;
};

// Counter-clockwise from `start` to `end` (degrees).
class TDXFITEM_ARC final : public TDXFITEM {
 public:
  static constexpr TDXFITEMKIND Kind = TDXFITEMKIND::Arc;
  TDXFITEM_ARC(std::int32_t colour_, double cx_, double cy_, double r_, double start_, double end_,
               double depth_, std::int32_t linetype_, std::int32_t group_) noexcept
      : TDXFITEM(Kind, colour_, depth_, group_), cx(cx_), cy(cy_), r(r_), start(start_), end(end_),
        linetype(linetype_) {}
  double cx, cy, r;
  double start, end;  // degrees
  std::int32_t linetype;
};

// Owns its items; GetItem checks the index and throws EListError.
class TDXFITEMS : public TObjectList<TDXFITEM> {
 public:
  template <class T, class... A>
  T* Emplace(A&&... a) {
    auto p = std::make_unique<T>(std::forward<A>(a)...);
    T* raw = p.get();
    Add(std::move(p));
    return raw;
  }
};
