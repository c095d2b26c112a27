// Online machining data through the reader (TOCDREAD); mirror and rotation
// come from the input's hash.
//
// Invariant: no crash or hang; every item finite and inside the bounds, with
// colour 0 and a group no larger than the records read; item count bounded
// by the input's size; exactly one post, the finishing message (0, 0).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/drawing_check.h"
#include "fuzz/fuzz_util.h"
#include "quorin/import/ocdread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];
  TDXFITEMS items;
  TOCDREAD r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
  r.items = &items;
  r.reverse = h & 1;
  r.angle = static_cast<int>((h >> 1) & 3);
  r.post = [&](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  r.ExecuteBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(posts.size() == 1 && posts[0].first == 0 && posts[0].second == 0);
  FUZZ_CHECK(static_cast<size_t>(items.Count()) <= 8 * size + 8);
  for (const TDXFITEM* it : items) FUZZ_CHECK(it->colour == 0 && it->group >= 0 && static_cast<size_t>(it->group) <= size);
  fuzz::CheckDrawing(items, r.minx, r.maxx, r.miny, r.maxy);
  return 0;
}
