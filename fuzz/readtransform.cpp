// The three newer readers (SXF, online data, PCB text) read once plainly and
// once with the mirror and rotation the input's first byte picks.
//
// Invariant: no crash or hang; the turned read is the plain read turned: the
// SXF and online-data drawings equal the plain drawing put through the shared
// transform (same items in the same order, same bounds; arc angles equal
// modulo 360°); the PCB mirror keeps the bounds, the items' kinds, their y
// and radii, and reflects their x about the middle of the bounds, but for a
// hole slot of no length, whose sides stand the same hair off its centre in
// both reads (see CheckMirrored).
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "quorin/import/drawtransform.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

std::string FontFile() {
  testfont::StkBuilder b;
  const std::vector<testfont::StkBuilder::Stroke> glyph = {
      {0, 179, 0, 1000, stk::kStraight, 0}, {0, 179, 493, 1000, 300, 700}};
  for (std::uint32_t c = '0'; c <= 'z'; ++c) b.Glyph(c, 657, glyph);
  b.Glyph(0x955C, 1642, glyph);  // 表
  const std::string bytes = b.Bytes();
  return fuzz::WriteScratch("quorin.stk", bytes.data(), bytes.size());
}

struct Drawing {
  TDXFITEMS items;
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
};

void ReadSfc(std::string_view bytes, bool mirror, int angle, Drawing& d) {
  static const std::string font = FontFile();
  TSFCREAD r;
  r.items = &d.items;
  r.fontfile = font;
  r.layers = {"1", "外形", "穴", "文字\\表", "L"};
  r.reverse = mirror;
  r.angle = angle;
  r.ExecuteBytes(bytes);
  d.minx = r.minx, d.maxx = r.maxx, d.miny = r.miny, d.maxy = r.maxy;
}

void ReadOcd(std::string_view bytes, bool mirror, int angle, Drawing& d) {
  TOCDREAD r;
  r.items = &d.items;
  r.reverse = mirror;
  r.angle = angle;
  r.ExecuteBytes(bytes);
  d.minx = r.minx, d.maxx = r.maxx, d.miny = r.miny, d.maxy = r.maxy;
}

void ReadPcb(std::string_view bytes, bool mirror, Drawing& d) {
  TTRAZELSRC src;
  TPCBREAD2 r;
  r.items = &d.items;
  r.source = &src;
  r.patternlayer = 1;
  r.holelayer = 8;
  r.outlinelayer = 7;
  r.otherlayer = 3;
  r.mirror = mirror;
  r.ExecuteBytes(bytes);
  d.minx = r.minx, d.maxx = r.maxx, d.miny = r.miny, d.maxy = r.maxy;
}

constexpr std::int32_t kHoleColour = 1;  // the reader's colour for hole-layer items

// A nanometre, and more on huge drawings: pads drawn as arcs of lines are
// worked out from their mirrored centres, so their points differ in the
// last digits.
bool Near(double a, double b, double scale) { return std::fabs(a - b) <= 1e-6 + 1e-9 * scale; }

bool SameAngle(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d < 1e-6 || 360.0 - d < 1e-6;
}

void CheckSame(const Drawing& want, const Drawing& got) {
  const double s = std::fabs(want.minx) + std::fabs(want.maxx) + std::fabs(want.miny) + std::fabs(want.maxy);
  FUZZ_CHECK(want.items.Count() == got.items.Count());
  FUZZ_CHECK(Near(want.minx, got.minx, s) && Near(want.maxx, got.maxx, s));
  FUZZ_CHECK(Near(want.miny, got.miny, s) && Near(want.maxy, got.maxy, s));
  for (int i = 0; i < want.items.Count(); ++i) {
    const TDXFITEM* a = want.items.GetItem(i);
    const TDXFITEM* b = got.items.GetItem(i);
    FUZZ_CHECK(a->kind == b->kind && a->colour == b->colour && a->group == b->group && a->depth == b->depth);
    switch (a->kind) {
      case TDXFITEMKIND::Point: {
        auto *p = static_cast<const TDXFITEM_POINT*>(a), *q = static_cast<const TDXFITEM_POINT*>(b);
        FUZZ_CHECK(Near(p->x, q->x, s) && Near(p->y, q->y, s));
        break;
      }
      case TDXFITEMKIND::Line: {
        auto *p = static_cast<const TDXFITEM_LINE*>(a), *q = static_cast<const TDXFITEM_LINE*>(b);
        FUZZ_CHECK(Near(p->x1, q->x1, s) && Near(p->y1, q->y1, s) && Near(p->x2, q->x2, s) && Near(p->y2, q->y2, s));
        break;
      }
      case TDXFITEMKIND::Circle: {
        auto *p = static_cast<const TDXFITEM_CIRCLE*>(a), *q = static_cast<const TDXFITEM_CIRCLE*>(b);
        FUZZ_CHECK(Near(p->cx, q->cx, s) && Near(p->cy, q->cy, s) && p->r == q->r);
        break;
      }
      case TDXFITEMKIND::Arc: {
        auto *p = static_cast<const TDXFITEM_ARC*>(a), *q = static_cast<const TDXFITEM_ARC*>(b);
        FUZZ_CHECK(Near(p->cx, q->cx, s) && Near(p->cy, q->cy, s) && p->r == q->r);
        FUZZ_CHECK(SameAngle(p->start, q->start) && SameAngle(p->end, q->end));
        break;
      }
    }
  }
}

// The mirrored board has the plain board's items reflected about the middle
// of its bounds. Outlines may start on another side once reflected, so the
// items are compared by kind counts and by sums over their points.
//
// A slot's sides are laid out from its ends at angles rounded to a millionth
// of a radian (1.570795 for a right angle), so each side point sits up to a
// few millionths of the slot's width off the true offset. A slot with length
// mirrors that error with it; a slot of no length has no direction to mirror
// (both reads lay it out along +x), so its sides keep the error on the same
// side instead of reflecting it. The x sums may therefore differ by a few
// millionths of the hole items' sizes.
void CheckMirrored(const Drawing& plain, const Drawing& got) {
  FUZZ_CHECK(plain.items.Count() == got.items.Count());
  const double s = std::fabs(plain.minx) + std::fabs(plain.maxx) + std::fabs(plain.miny) + std::fabs(plain.maxy);
  FUZZ_CHECK(Near(plain.miny, got.miny, s) && Near(plain.maxy, got.maxy, s));
  FUZZ_CHECK(Near(plain.minx, got.minx, s) && Near(plain.maxx, got.maxx, s));
  const double c = plain.minx + plain.maxx;
  struct Sums {
    int kinds[4] = {};
    double x = 0, y = 0, r = 0;
    double holes = 0;  // sizes of the hole items: arc radii and line lengths
  };
  auto sums = [](const Drawing& d, double mirror_about, bool mirror) {
    Sums m;
    auto X = [&](double x) { return mirror ? mirror_about - x : x; };
    for (const TDXFITEM* it : d.items) {
      ++m.kinds[static_cast<int>(it->kind)];
      if (it->kind == TDXFITEMKIND::Line) {
        auto* l = static_cast<const TDXFITEM_LINE*>(it);
        m.x += X(l->x1) + X(l->x2), m.y += l->y1 + l->y2;
        if (it->colour == kHoleColour) m.holes += std::hypot(l->x2 - l->x1, l->y2 - l->y1);
      } else if (it->kind == TDXFITEMKIND::Circle) {
        auto* k = static_cast<const TDXFITEM_CIRCLE*>(it);
        m.x += X(k->cx), m.y += k->cy, m.r += k->r;
      } else if (it->kind == TDXFITEMKIND::Arc) {
        auto* a = static_cast<const TDXFITEM_ARC*>(it);
        m.x += X(a->cx), m.y += a->cy, m.r += a->r;
        if (it->colour == kHoleColour) m.holes += a->r;
      } else {
        auto* p = static_cast<const TDXFITEM_POINT*>(it);
        m.x += X(p->x), m.y += p->y;
      }
    }
    return m;
  };
  const Sums want = sums(plain, c, true), have = sums(got, 0, false);
  for (int k = 0; k < 4; ++k) FUZZ_CHECK(want.kinds[k] == have.kinds[k]);
  const double n = 2.0 * plain.items.Count() + 1;
  FUZZ_CHECK(std::fabs(want.x - have.x) <= n * (1e-6 + 1e-9 * s) + 1e-5 * want.holes);
  FUZZ_CHECK(std::fabs(want.y - have.y) <= n * (1e-6 + 1e-9 * s));
  FUZZ_CHECK(std::fabs(want.r - have.r) <= n * (1e-6 + 1e-9 * s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const int reader = data[0] % 3;
  const bool mirror = (data[0] >> 2) & 1;
  const int angle = (data[0] >> 3) & 3;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Drawing plain, turned;
  if (reader == 2) {
    ReadPcb(bytes, false, plain);
    ReadPcb(bytes, mirror, turned);
    if (mirror)
      CheckMirrored(plain, turned);
    else
      CheckSame(plain, turned);
    return 0;
  }
  if (reader == 0) {
    ReadSfc(bytes, false, 0, plain);
    ReadSfc(bytes, mirror, angle, turned);
  } else {
    ReadOcd(bytes, false, 0, plain);
    ReadOcd(bytes, mirror, angle, turned);
  }
  if (plain.items.Count() == 0) {
    FUZZ_CHECK(turned.items.Count() == 0);
    return 0;
  }
  TransformItems(plain.items, TDRAWBOUNDS{plain.minx, plain.maxx, plain.miny, plain.maxy}, mirror, angle,
                 reader == 1 ? TArcRule::Online : TArcRule::Drawing);
  CheckSame(plain, turned);
  return 0;
}
