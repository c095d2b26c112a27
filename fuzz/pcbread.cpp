// PCB pattern text files through the reader (TPCBREAD2) with the four layer
// roles and the mirror its hash picks.
//
// Invariant: no crash or hang; every library item lies within the library's
// coordinate and width limits and inside the reader's bounds; every drawing
// item is finite; exactly one post, the finishing message (0, 0).
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "quorin/import/pcbread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];
  TDXFITEMS items;
  TTRAZELSRC src;
  TPCBREAD2 r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
  r.items = &items;
  r.source = &src;
  r.patternlayer = 1;
  r.holelayer = (h & 1) ? 8 : 1;  // sometimes two roles on one layer
  r.outlinelayer = 7;
  r.otherlayer = (h & 2) ? -1 : 3;
  r.mirror = (h & 4) != 0;
  r.post = [&](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  r.ExecuteBytes(std::string_view(reinterpret_cast<const char*>(data), size));

  FUZZ_CHECK(posts.size() == 1 && posts[0].first == 0 && posts[0].second == 0);
  FUZZ_CHECK(static_cast<size_t>(src.GetCount()) <= size);
  for (int i = 0; i < src.GetCount(); ++i) {
    PCBITEMREC p{};
    FUZZ_CHECK(src.GetItem(i, p));
    FUZZ_CHECK(p.width >= 0 && p.width <= TRAZEL_WIDTH_LIMIT);
    const bool track = p.type == TRAZEL_PCBLINE || p.type == TRAZEL_PCBLINESQ;
    for (auto [x, y] : {std::pair{p.x, p.y}, std::pair{track ? p.x2 : p.x, track ? p.y2 : p.y}}) {
      FUZZ_CHECK(std::abs(x) <= TRAZEL_COORD_LIMIT && std::abs(y) <= TRAZEL_COORD_LIMIT);
      FUZZ_CHECK(x / 1000.0 >= r.minx && x / 1000.0 <= r.maxx && y / 1000.0 >= r.miny && y / 1000.0 <= r.maxy);
    }
  }
  FUZZ_CHECK(static_cast<size_t>(items.Count()) <= 4 * size);
  for (const TDXFITEM* it : items) {
    FUZZ_CHECK(std::isfinite(it->depth));
    if (it->kind == TDXFITEMKIND::Line) {
      auto* l = static_cast<const TDXFITEM_LINE*>(it);
      FUZZ_CHECK(std::isfinite(l->x1) && std::isfinite(l->y1) && std::isfinite(l->x2) && std::isfinite(l->y2));
    } else if (it->kind == TDXFITEMKIND::Circle) {
      auto* c = static_cast<const TDXFITEM_CIRCLE*>(it);
      FUZZ_CHECK(std::isfinite(c->cx) && std::isfinite(c->cy) && c->r >= 0);
    } else if (it->kind == TDXFITEMKIND::Arc) {
      auto* a = static_cast<const TDXFITEM_ARC*>(it);
      FUZZ_CHECK(std::isfinite(a->cx) && std::isfinite(a->cy) && a->r >= 0 && std::isfinite(a->start) && std::isfinite(a->end));
    }
  }
  return 0;
}
