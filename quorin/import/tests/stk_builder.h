// Builds small stroke-font files for tests, in the format font.h describes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quorin/import/font.h"

namespace testfont {

// Collects glyphs by slot, then writes 32-bit little-endian integers: the slot count, one offset
// per slot, and each glyph's stroke count, advance and strokes.
class StkBuilder {
 public:
  using Stroke = std::array<std::int32_t, 6>;
  void Glyph(std::uint32_t code, std::int32_t advance, std::vector<Stroke> strokes) {
    // A later glyph in the same slot replaces the earlier one.
    glyphs_[stk::SlotOfCode(code)] = {advance, std::move(strokes)};
  }
  std::string Bytes() const {
    int n = glyphs_.empty() ? 0 : glyphs_.rbegin()->first + 1;
    std::string out, body;
    put(out, n);
    std::vector<std::int32_t> off(static_cast<std::size_t>(n), 0);
    for (const auto& [slot, g] : glyphs_) {
      // Offsets count from the start of the file. With slots 0 and 2 used, n is 3 and the first
      // offset is 4 + 12 = 16; slot 1 keeps 0.
      off[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(4 + 4 * n + body.size());
      put(body, static_cast<std::int32_t>(g.second.size()));
      put(body, g.first);
      for (const auto& s : g.second)
        for (std::int32_t v : s) put(body, v);
    }
    for (std::int32_t o : off) put(out, o);
    return out + body;
  }

 private:
  static void put(std::string& b, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  std::map<int, std::pair<std::int32_t, std::vector<Stroke>>> glyphs_;
};

}  // namespace testfont
