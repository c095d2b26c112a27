// DXF drawings through the reader (TDXFREAD) with a small stroke font, each
// input read with the mirror, rotation and colour options its hash picks.
//
// Invariant: no crash or hang; every item is finite; the bounds hold every
// item (an arc by the part of its circle it passes); the finishing message
// (0, 0) is the last post; a failed read still keeps only finite items.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/threads/clock.h"
#include "quorin/import/drawtransform.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/tests/stk_builder.h"
#include "quorin/model/polypoint.h"

namespace {

// Glyphs for the letters and digits and two kanji: a bar, a cross stroke and
// a curve each, so text makes strokes without the system font.
std::string FontFile() {
  testfont::StkBuilder b;
  const std::vector<testfont::StkBuilder::Stroke> glyph = {
      {0, 179, 0, 1000, stk::kStraight, 0}, {0, 589, 493, 589, stk::kStraight, 0}, {0, 179, 493, 1000, 300, 700}};
  for (std::uint32_t c = '0'; c <= 'z'; ++c) b.Glyph(c, 657, glyph);
  b.Glyph(0x93FA, 1642, glyph);  // 日
  b.Glyph(0x83D3, 821, glyph);   // φ
  const std::string bytes = b.Bytes();
  return fuzz::WriteScratch("quorin.stk", bytes.data(), bytes.size());
}

void Contains(const TDXFREAD& r, double x, double y, double slack = 0) {
  const double tol =
      1e-9 * (std::fabs(r.minx) + std::fabs(r.maxx) + std::fabs(r.miny) + std::fabs(r.maxy) + 1) + slack;
  FUZZ_CHECK(x >= r.minx - tol && x <= r.maxx + tol && y >= r.miny - tol && y <= r.maxy + tol);
}

// An arc is bounded by what it passes: its ends and the quadrant points
// within its sweep (a polyline's slight curve of a huge radius must not
// widen the drawing to its whole circle). Sines of a huge radius round by
// a part of it.
void ContainsArc(const TDXFREAD& r, const TDXFITEM_ARC& a) {
  const double slack = 1e-9 * std::fabs(a.r);
  for (double deg : {a.start, a.end}) {
    const double t = deg / 180.0 * kPi;
    Contains(r, a.cx + a.r * std::cos(t), a.cy + a.r * std::sin(t), slack);
  }
  const double sweep = NormaliseDegrees(a.end - a.start);
  const double qx[4] = {1, 0, -1, 0}, qy[4] = {0, 1, 0, -1};
  for (int q = 0; q < 4; ++q) {
    // A quadrant point a rounding away from an end may be on either side.
    const double into = NormaliseDegrees(90.0 * q - a.start);
    if (into <= sweep && into > 1e-6 && sweep - into > 1e-6)
      Contains(r, a.cx + a.r * qx[q], a.cy + a.r * qy[q], slack);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string font = FontFile();
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];

  TDXFITEMS items;
  TDXFREAD r;
  r.items = &items;
  r.fontfile = font;
  r.reverse = h & 1;
  r.angle = static_cast<int>((h >> 1) & 3);
  r.ignorecolor = (h >> 3) & 1;
  r.layers = {"CUT", "WALL"};
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
  r.post = [&](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  r.ExecuteBytes(std::string(reinterpret_cast<const char*>(data), size));

  FUZZ_CHECK(!posts.empty() && posts.back() == std::make_pair(std::uintptr_t{0}, std::intptr_t{0}));
  FUZZ_CHECK(r.error == 0 || r.error == -1);
  if (items.Count() == 0) return 0;
  FUZZ_CHECK(std::isfinite(r.minx) && std::isfinite(r.maxx) && std::isfinite(r.miny) && std::isfinite(r.maxy));
  FUZZ_CHECK(r.minx <= r.maxx && r.miny <= r.maxy);
  FUZZ_CHECK(std::isfinite(r.centrex) && std::isfinite(r.centrey));
  for (int i = 0; i < items.Count(); ++i) {
    const TDXFITEM* it = items.GetItem(i);
    switch (it->kind) {
      case TDXFITEMKIND::Point: {
        const auto* p = static_cast<const TDXFITEM_POINT*>(it);
        FUZZ_CHECK(std::isfinite(p->x) && std::isfinite(p->y));
        Contains(r, p->x, p->y);
        break;
      }
      case TDXFITEMKIND::Line: {
        const auto* p = static_cast<const TDXFITEM_LINE*>(it);
        FUZZ_CHECK(std::isfinite(p->x1) && std::isfinite(p->y1) && std::isfinite(p->x2) && std::isfinite(p->y2));
        Contains(r, p->x1, p->y1);
        Contains(r, p->x2, p->y2);
        break;
      }
      case TDXFITEMKIND::Circle: {
        const auto* p = static_cast<const TDXFITEM_CIRCLE*>(it);
        FUZZ_CHECK(std::isfinite(p->cx) && std::isfinite(p->cy) && std::isfinite(p->r));
        Contains(r, p->cx - std::fabs(p->r), p->cy - std::fabs(p->r));
        Contains(r, p->cx + std::fabs(p->r), p->cy + std::fabs(p->r));
        break;
      }
      case TDXFITEMKIND::Arc: {
        const auto* p = static_cast<const TDXFITEM_ARC*>(it);
        FUZZ_CHECK(std::isfinite(p->cx) && std::isfinite(p->cy) && std::isfinite(p->r));
        FUZZ_CHECK(std::isfinite(p->start) && std::isfinite(p->end));
        ContainsArc(r, *p);
        break;
      }
    }
  }
  return 0;
}
