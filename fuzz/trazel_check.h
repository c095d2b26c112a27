// The check both conversion-library targets end with: a board small enough
// to convert quickly is converted, and every figure must be finite, within
// one turn and no farther from the board than the tool reaches.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "trazel/trazel.h"

namespace fuzz {

struct Box {
  int64_t left = INT64_MAX, right = INT64_MIN, bottom = INT64_MAX, top = INT64_MIN;
  void Add(int64_t x, int64_t y, int64_t r) {
    left = std::min(left, x - r), right = std::max(right, x + r);
    bottom = std::min(bottom, y - r), top = std::max(top, y + r);
  }
  bool Empty() const { return left > right; }
};

// Bounds of every item with its half width, read back through the interface.
inline Box SourceBox(TRAZELSRC src) {
  Box b;
  const int32_t n = Trazel_SrcGetCount(src);
  for (int32_t i = 0; i < n; ++i) {
    PCBITEMREC it{};
    FUZZ_CHECK(Trazel_SrcGetItem(src, i, &it));
    FUZZ_CHECK(it.type >= TRAZEL_PCBPOINT && it.type <= TRAZEL_PCBLINESQ);
    FUZZ_CHECK(it.width >= 0 && it.width <= TRAZEL_WIDTH_LIMIT);
    FUZZ_CHECK(std::abs(int64_t{it.x}) <= TRAZEL_COORD_LIMIT && std::abs(int64_t{it.y}) <= TRAZEL_COORD_LIMIT);
    b.Add(it.x, it.y, it.width / 2);
    if (it.type == TRAZEL_PCBLINE || it.type == TRAZEL_PCBLINESQ) {
      FUZZ_CHECK(std::abs(int64_t{it.x2}) <= TRAZEL_COORD_LIMIT && std::abs(int64_t{it.y2}) <= TRAZEL_COORD_LIMIT);
      b.Add(it.x2, it.y2, it.width / 2);
    }
  }
  return b;
}

// Converts when the board spans at most max_tiles tiles each way and has at
// most max_items items; checks the figures.
inline void ConvertAndCheck(TRAZELSRC src, int32_t tool_width, int32_t tile, int64_t max_tiles, int32_t max_items) {
  const Box b = SourceBox(src);
  const int32_t n = Trazel_SrcGetCount(src);
  if (n == 0 || n > max_items || b.Empty()) return;
  const int64_t step = tile > 0 ? tile : 10000;
  const int64_t tool = std::max<int32_t>(tool_width, 0);
  if ((b.right - b.left + tool) / step > max_tiles || (b.top - b.bottom + tool) / step > max_tiles) return;
  TRAZELCONV conv = Trazel_ConvertCreate(tile);
  TRAZELDST dst = Trazel_CreateDst();
  FUZZ_CHECK(conv && dst);
  const bool ok = Trazel_Convert(conv, dst, src, tool_width);
  FUZZ_CHECK(!Trazel_ConvertRunning(conv));
  if (ok) FUZZ_CHECK(Trazel_ConvertProgress(conv) == 100);
  // An outline lies at the item's half width plus the tool radius.
  const int64_t reach = std::max<int64_t>(0, tool_width / 2) + 2;
  const int32_t figs = Trazel_DstGetCount(dst);
  if (!ok) FUZZ_CHECK(figs == 0);
  auto inside = [&](int64_t x, int64_t y) {
    return x >= b.left - reach && x <= b.right + reach && y >= b.bottom - reach && y <= b.top + reach;
  };
  for (int32_t i = 0; i < figs; ++i) {
    FIGUREITEMREC f{};
    FUZZ_CHECK(Trazel_DstGetItem(dst, i, &f));
    FUZZ_CHECK(f.type == TRAZEL_FIGUREITEMLINE || f.type == TRAZEL_FIGUREITEMARC);
    FUZZ_CHECK(inside(f.x1, f.y1) && inside(f.x2, f.y2));
    if (f.type == TRAZEL_FIGUREITEMARC) {
      FUZZ_CHECK(f.r > 0);
      FUZZ_CHECK(inside(f.cx, f.cy));
      FUZZ_CHECK(Finite(f.start_angle) && Finite(f.end_angle));
      FUZZ_CHECK(f.start_angle >= 0 && f.start_angle < 6.2831854 && f.end_angle >= 0 && f.end_angle < 6.2831854);
    }
  }
  FIGUREITEMREC untouched{};
  untouched.r = 77;
  FUZZ_CHECK(!Trazel_DstGetItem(dst, figs, &untouched) && untouched.r == 77);
  FUZZ_CHECK(!Trazel_DstGetItem(dst, -1, &untouched) && untouched.r == 77);
  Trazel_DeleteDst(dst);
  Trazel_ConvertDelete(conv);
}

}  // namespace fuzz
