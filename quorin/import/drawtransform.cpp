// drawtransform - mirrors and quarter turns of a drawing; see drawtransform.h.
#include "quorin/import/drawtransform.h"

#include <cmath>
#include <utility>

// Turns and mirrors a drawing in place, rewriting the coordinates and arc angles of its items.
// TransformItems chains the mirrors and the turn. They share the caller's bounds: a mirror leaves
// these as they are, while a turn exchanges them, so the steps after it work on the new extents.
// Angles pass through a reduction that also turns a result rounded up to 360 into 0, as happens
// when a tiny negative remainder has 360 added.
double NormaliseDegrees(double a) noexcept {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  return r;
}

namespace {

template <class F>
void ForEach(TDXFITEMS& items, F&& f) {
  for (int i = 0, n = items.Count(); i < n; ++i) f(items.GetItem(i));
}

// lo + hi - v, in halves: a drawing near the largest double must not
// overflow to infinity; wherever lo + hi is finite the result is the same.
double Reflect(double lo, double hi, double v) noexcept { return 2 * ((lo * 0.5 + hi * 0.5) - v * 0.5); }

}  // namespace

void MirrorItemsX(TDXFITEMS& items, const TDRAWBOUNDS& b, TArcRule rule) {
  auto m = [&b](double v) { return Reflect(b.minx, b.maxx, v); };
  auto f = [rule](double a) {
    a = NormaliseDegrees(a);
    // After the reduction both branches already land in [0, 360): 180 gives 0 and 200 gives 340.
    if (rule == TArcRule::Online) return a > 180 ? 540 - a : 180 - a;
    return NormaliseDegrees(a >= 180 ? 540 - a : 180 - a);
  };
  ForEach(items, [&](TDXFITEM* it) {
    switch (it->kind) {
      case TDXFITEMKIND::Point: { auto* p = static_cast<TDXFITEM_POINT*>(it); p->x = m(p->x); break; }
      case TDXFITEMKIND::Line: { auto* p = static_cast<TDXFITEM_LINE*>(it); p->x1 = m(p->x1); p->x2 = m(p->x2); break; }
      case TDXFITEMKIND::Circle: { auto* p = static_cast<TDXFITEM_CIRCLE*>(it); p->cx = m(p->cx); break; }
      case TDXFITEMKIND::Arc: {
        auto* p = static_cast<TDXFITEM_ARC*>(it);
        p->cx = m(p->cx);
        // Both ends are worked out before either is stored, since each new one comes from the
        // opposite old one. An arc from 0 to 90 becomes 90 to 180.
        const double a = f(p->end), e = f(p->start);
        p->start = a;
        p->end = e;
        break;
      }
    }
  });
}

void MirrorItemsY(TDXFITEMS& items, const TDRAWBOUNDS& b) {
  auto m = [&b](double v) { return Reflect(b.miny, b.maxy, v); };
  // The outer reduction is for 0, which would otherwise become 360. An arc from 0 to 90 becomes
  // 270 to 0, so an end may be below its start.
  auto g = [](double a) { return NormaliseDegrees(360 - NormaliseDegrees(a)); };
  ForEach(items, [&](TDXFITEM* it) {
    switch (it->kind) {
      case TDXFITEMKIND::Point: { auto* p = static_cast<TDXFITEM_POINT*>(it); p->y = m(p->y); break; }
      case TDXFITEMKIND::Line: { auto* p = static_cast<TDXFITEM_LINE*>(it); p->y1 = m(p->y1); p->y2 = m(p->y2); break; }
      case TDXFITEMKIND::Circle: { auto* p = static_cast<TDXFITEM_CIRCLE*>(it); p->cy = m(p->cy); break; }
      case TDXFITEMKIND::Arc: {
        auto* p = static_cast<TDXFITEM_ARC*>(it);
        p->cy = m(p->cy);
        const double a = g(p->end), e = g(p->start);
        p->start = a;
        p->end = e;
        break;
      }
    }
  });
}

void RotateItems90(TDXFITEMS& items, const TDRAWBOUNDS& b, TArcRule rule, const TTRANSFORMPROGRESS* progress) {
  if (progress && progress->begin) progress->begin();
  auto m = [&b](double v) { return Reflect(b.minx, b.maxx, v); };
  const int n = items.Count();
  auto rot = [&m](double& x, double& y) {
    // Both values are taken before x is overwritten. With x in 0..10 and y in 0..4, the point (10,
    // 4) goes to (4, 0).
    const double nx = y, ny = m(x);
    x = nx;
    y = ny;
  };
  for (int i = 0; i < n; ++i) {
    if (progress && progress->percent) progress->percent(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
    TDXFITEM* it = items.GetItem(i);
    switch (it->kind) {
      case TDXFITEMKIND::Point: { auto* p = static_cast<TDXFITEM_POINT*>(it); rot(p->x, p->y); break; }
      case TDXFITEMKIND::Line: { auto* p = static_cast<TDXFITEM_LINE*>(it); rot(p->x1, p->y1); rot(p->x2, p->y2); break; }
      case TDXFITEMKIND::Circle: { auto* p = static_cast<TDXFITEM_CIRCLE*>(it); rot(p->cx, p->cy); break; }
      case TDXFITEMKIND::Arc: {
        auto* p = static_cast<TDXFITEM_ARC*>(it);
        rot(p->cx, p->cy);
        if (rule == TArcRule::Online) {
          const double start = NormaliseDegrees(p->start + 270);
          // The sweep is read before start is replaced. An arc from 90 to 450 becomes 0 to 360 and
          // stays a full turn.
          p->end = start + (p->end - p->start);
          p->start = start;
        } else {
          p->start = NormaliseDegrees(NormaliseDegrees(p->start) + 270);
          p->end = NormaliseDegrees(NormaliseDegrees(p->end) + 270);
        }
        break;
      }
    }
  }
  // An empty drawing reports 0 of 0 here, so the receiver must not divide by the total unchecked.
  if (progress && progress->percent) progress->percent(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
  // This has to follow the loop, because the reflection reads the old x bounds through the
  // reference. The members are references, so the caller's own values change.
  std::swap(b.minx, b.miny);
  std::swap(b.maxx, b.maxy);
}

void TransformItems(TDXFITEMS& items, const TDRAWBOUNDS& b, bool mirror, int angle, TArcRule rule,
                    const TTRANSFORMPROGRESS* progress) {
  if (mirror) MirrorItemsX(items, b, rule);
  switch (angle) {
    case 1:
      RotateItems90(items, b, rule, progress);
      break;
    case 2:
      // Two mirrors make a half turn, and no progress is reported for them.
      MirrorItemsX(items, b, rule);
      MirrorItemsY(items, b);
      break;
    case 3:
      RotateItems90(items, b, rule, progress);
      // These mirrors rely on the exchanged bounds: in a 10 by 4 drawing (10, 4) turns to (4, 0),
      // then ends at (0, 10).
      MirrorItemsX(items, b, rule);
      MirrorItemsY(items, b);
      break;
    default:
      break;
  }
}
