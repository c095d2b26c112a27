// drawtransform - mirroring and quarter turns of a whole drawing, shared by
// the drawing readers.
//
// Every reader may mirror the drawing left to right and turn it by 90, 180
// or 270 degrees within its own bounds: an X mirror, a Y mirror and a 90°
// clockwise turn, applied in the order the mirror flag and the rotation
// index give. Arc angles follow the points: a mirror swaps an arc's ends so
// it still runs counter-clockwise. The online-data reader keeps two rules of
// its own (TArcRule::Online): its X mirror reflects 180° to 0° rather than
// 360°, and its turn keeps each arc's sweep as given rather than reducing the
// end angle, so an arc stored with its end beyond 360 stays one.
#pragma once

#include <cstdint>
#include <functional>

#include "quorin/import/dxfitem.h"

enum class TArcRule { Drawing, Online };

// The drawing's bounds, updated by a turn (x and y exchange).
struct TDRAWBOUNDS {
  double& minx;
  double& maxx;
  double& miny;
  double& maxy;
};

// Optional progress of a turn: phase begins, then (done, total) per item.
struct TTRANSFORMPROGRESS {
  std::function<void()> begin;
  std::function<void(std::uint64_t done, std::uint64_t total)> percent;
};

// Degrees into [0, 360).
double NormaliseDegrees(double a) noexcept;

void MirrorItemsX(TDXFITEMS& items, const TDRAWBOUNDS& b, TArcRule rule = TArcRule::Drawing);
void MirrorItemsY(TDXFITEMS& items, const TDRAWBOUNDS& b);
void RotateItems90(TDXFITEMS& items, const TDRAWBOUNDS& b, TArcRule rule = TArcRule::Drawing,
                   const TTRANSFORMPROGRESS* progress = nullptr);

// Mirror first when asked; then angle 1 turns, 2 mirrors in X and Y, 3 turns
// and then mirrors in X and Y; 0 and anything else add nothing.
void TransformItems(TDXFITEMS& items, const TDRAWBOUNDS& b, bool mirror, int angle,
                    TArcRule rule = TArcRule::Drawing, const TTRANSFORMPROGRESS* progress = nullptr);
