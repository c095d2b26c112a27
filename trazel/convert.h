// CONVERTDATA - the conversion loop: covers the source list's area with
// square tiles and lets every item that meets a tile paint and then trace
// itself there.
//
// Tiles run in rows from the bottom, each row from the left, so the figures
// come out in that order and, within a tile, in item order. A grid built
// before the loop lists for each tile the items whose grown outline can reach
// it, in list order; tiles that no item reaches are skipped without being
// made, which gives the same figures as making them. Cancel, progress and the
// running flag are the only values another thread touches; they are atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace trazel {

class FIGUREDATA;
class PCBDATA;

constexpr int32_t kDefaultTileSize = 10000;  // um

class CONVERTDATA {
 public:
  explicit CONVERTDATA(int32_t tile_size_um);

  // The whole conversion on the calling thread. True when it ran to the end
  // or was cancelled; false when the tiles could not be had (a tile size too
  // large for memory, a board too large for its tile count) or the tool width
  // is out of range.
  bool ConvertTiles(FIGUREDATA& dst, const PCBDATA& src, int32_t tool_width_um);

  void Cancel() { cancel_.store(true); }
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  int32_t Progress() const { return progress_.load(); }
  bool Running() const { return running_.load(); }
  int32_t TileSize() const { return step_; }

 private:
  bool Run(FIGUREDATA& dst, const PCBDATA& src, int32_t w);

  int32_t step_;                     // tile size in x and y, um
  int32_t tool_width_ = 0;           // um
  std::atomic<bool> cancel_{false};
  std::atomic<int32_t> progress_{0};  // percent
  std::atomic<bool> running_{false};
};

}  // namespace trazel
