// The invariant the drawing readers share: every item finite and inside the
// reader's bounds (lines by their ends, circles and arcs by centre and radius).
#pragma once

#include <cmath>

#include "fuzz/fuzz_util.h"
#include "quorin/import/dxfitem.h"

namespace fuzz {

// Walks the items once and stops at the first failed check, taking the bounds as the reader
// reports them. Infinite bounds are accepted, only NaN is refused, and an empty list passes
// whatever the order of the limits.
inline void CheckDrawing(const TDXFITEMS& items, double minx, double maxx, double miny, double maxy) {
  FUZZ_CHECK(!std::isnan(minx) && !std::isnan(maxx) && !std::isnan(miny) && !std::isnan(maxy));
  // Slack for rounding that grows with the coordinates: bounds 0 to 100 by 0 to 80 give 1e-9 *
  // 181, and the 1 keeps it above zero when all four are 0.
  const double tol = 1e-9 * (std::fabs(minx) + std::fabs(maxx) + std::fabs(miny) + std::fabs(maxy) + 1);
  auto inside = [&](double x, double y) {
    FUZZ_CHECK(std::isfinite(x) && std::isfinite(y));
    FUZZ_CHECK(x >= minx - tol && x <= maxx + tol && y >= miny - tol && y <= maxy + tol);
  };
  for (const TDXFITEM* it : items) {
    FUZZ_CHECK(std::isfinite(it->depth));
    switch (it->kind) {
      case TDXFITEMKIND::Point: {
        auto* p = static_cast<const TDXFITEM_POINT*>(it);
        inside(p->x, p->y);
        break;
      }
      case TDXFITEMKIND::Line: {
        auto* l = static_cast<const TDXFITEM_LINE*>(it);
        inside(l->x1, l->y1);
        inside(l->x2, l->y2);
        break;
      }
      case TDXFITEMKIND::Circle: {
        auto* c = static_cast<const TDXFITEM_CIRCLE*>(it);
        // Two opposite corners of the enclosing square cover all four sides, and a negative radius
        // merely swaps them.
        inside(c->cx - c->r, c->cy - c->r);
        inside(c->cx + c->r, c->cy + c->r);
        break;
      }
      case TDXFITEMKIND::Arc: {
        auto* a = static_cast<const TDXFITEM_ARC*>(it);
        // The box test below takes the whole circle and never reads the angles, so they need their
        // own check.
        FUZZ_CHECK(std::isfinite(a->start) && std::isfinite(a->end));
        inside(a->cx - a->r, a->cy - a->r);
        inside(a->cx + a->r, a->cy + a->r);
        break;
      }
    }
  }
}

}  // namespace fuzz
