// SXF feature-comment files through the reader (TSFCREAD) with a small
// stroke font; the selected layers, mirror, rotation and listing mode come
// from the input's hash.
//
// Invariant: no crash or hang; every item finite and inside the bounds; item
// count bounded by the input's size; listing mode adds no item and no post;
// otherwise exactly one post, the finishing message (0, 0).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/drawing_check.h"
#include "fuzz/fuzz_util.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

std::string FontFile() {
  testfont::StkBuilder b;
  const std::vector<testfont::StkBuilder::Stroke> glyph = {
      {0, 179, 0, 1000, stk::kStraight, 0}, {0, 179, 493, 1000, 300, 700}};
  for (std::uint32_t c = '0'; c <= 'z'; ++c) b.Glyph(c, 657, glyph);
  b.Glyph(0x955C, 1642, glyph);  // 表
  b.Glyph(0x835C, 821, glyph);   // ソ
  const std::string bytes = b.Bytes();
  return fuzz::WriteScratch("quorin.stk", bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string font = FontFile();
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];
  TDXFITEMS items;
  TSFCREAD r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
  r.items = &items;
  r.fontfile = font;
  r.layers = {"1", "外形", "穴", "文字\\表", (h & 8) ? "L" : ""};
  r.reverse = h & 1;
  r.angle = static_cast<int>((h >> 1) & 3);
  r.ignorecolor = (h & 16) != 0;
  r.listing = (h % 11) == 0;
  r.post = [&](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  r.ExecuteBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.listing) {
    FUZZ_CHECK(items.Count() == 0 && posts.empty());
    return 0;
  }
  FUZZ_CHECK(posts.size() == 1 && posts[0].first == 0 && posts[0].second == 0);
  FUZZ_CHECK(static_cast<size_t>(items.Count()) <= 64 * size + 64);
  fuzz::CheckDrawing(items, r.minx, r.maxx, r.miny, r.maxy);
  return 0;
}
