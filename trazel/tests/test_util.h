// Small helpers shared by the library's tests: build a source list from
// plain item descriptions and read a figure list back as plain values.
#pragma once

#include <memory>
#include <vector>

#include "trazel/figure.h"
#include "trazel/pcbitem.h"
#include "trazel/tests/plain_raster.h"

namespace trazel::testing {

// Takes a radius, not a width, and keeps the item's own id. Any type other than 0 to 2 becomes a
// square-ended track.
inline std::unique_ptr<PCBITEM> MakeItem(const plain::Item& it) {
  const int32_t x = int32_t(it.x), y = int32_t(it.y), x2 = int32_t(it.x2), y2 = int32_t(it.y2), rad = int32_t(it.radius);
  switch (it.type) {
    case 0: return std::make_unique<PCBPOINT>(it.id, x, y, rad);
    case 1: return std::make_unique<PCBPOINTSQ>(it.id, x, y, rad);
    case 2: return std::make_unique<PCBLINE>(it.id, x, y, x2, y2, rad);
    default: return std::make_unique<PCBLINESQ>(it.id, x, y, x2, y2, rad);
  }
}

// Adds to what src already holds, in the given order.
inline void Fill(PCBDATA& src, const std::vector<plain::Item>& items) {
  for (const auto& it : items) src.AddItem(MakeItem(it));
}

// Copies each figure inside the With callback, so nothing refers to the list afterwards.
inline std::vector<plain::Fig> Figures(const FIGUREDATA& dst) {
  std::vector<plain::Fig> out;
  for (int32_t i = 0; i < dst.Count(); ++i) {
    dst.With(i, [&](const FIGUREITEM& f) {
      // Zeroing matters: a line sets no centre, radius or angles, and the tests compare whole
      // records.
      plain::Fig g{};
      int32_t x1, y1, x2, y2;
      f.GetStart(&x1, &y1);
      f.GetEnd(&x2, &y2);
      g.x1 = x1, g.y1 = y1, g.x2 = x2, g.y2 = y2, g.id = f.GetId();
      // Lines fail this cast and keep type 0.
      if (const auto* a = dynamic_cast<const FIGUREITEMARC*>(&f)) {
        int32_t cx, cy, r;
        a->GetArc(&cx, &cy, &r, &g.a0, &g.a1);
        g.type = 1, g.cx = cx, g.cy = cy, g.r = r;
      }
      out.push_back(g);
    });
  }
  return out;
}

}  // namespace trazel::testing
