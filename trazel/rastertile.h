// RASTERTILE - one square tile of the micrometre raster on which outlines are
// painted and traced.
//
// Every item paints its grown outline as edge cells (+id) and its interior as
// row spans; then every item walks its outline again and keeps the runs of
// cells that still carry its own edge mark. The marking rule settles to a
// closed form: a cell that only edges touch holds the id of the last item
// whose edge passed it; a cell that an interior also covers (an area not of
// an item whose edge is there) holds no edge. Tracing only ever reads cells
// on edges, so the tile stores just the edge cells in a reused dense buffer
// and each item's interior as one interval per row. Filling millions of
// interior cells per pad is what made the raster slow; this stores a few
// thousand numbers per item instead and reads back exactly what the filled
// raster would give at every edge cell.
//
// Walks are clipped to the tile: a straight walk jumps to the first visit
// inside the tile (its Bresenham state is a closed form of the step number),
// and parts of a walk beside the tile only widen the row spans, which the
// fill clips anyway. Cells are one micrometre.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace trazel {

class FIGUREDATA;

constexpr double kHalfTurn = 3.14159265;
constexpr double kFullTurn = 6.2831853;
constexpr double kQuarterTurn = 1.570796325;
constexpr double kThreeQuarterTurn = 4.712388975;
constexpr int kArcSamplesPerTurn = 3600;
constexpr int32_t kClaimedTwice = INT32_MIN;  // a cell two items claim

struct ArcSamples;

// Buffers that outlive one tile: the conversion makes them once and every
// tile clears only what the previous tile touched.
class TileStore {
 public:
  // False when the buffers for tiles of size_um cannot be had.
  bool Init(int64_t size_um);
  int64_t cells_per_side() const { return side_; }

 private:
  friend class RASTERTILE;
  struct Span {
    int32_t id;
    int32_t min_col, max_col;
  };
  struct Free {
    void operator()(uint32_t* p) const;
  };
  int64_t side_ = 0;                                // cells per row and per column
  std::unique_ptr<uint32_t[], Free> cells_;          // last edge id, top bit: several
  std::vector<uint32_t> touched_cells_;
  std::unordered_map<uint32_t, std::vector<int32_t>> owners_;  // cells with several edges
  std::vector<std::vector<Span>> row_fill_;          // interiors of finished items
  std::vector<int32_t> touched_fill_rows_;
  std::vector<int32_t> span_min_, span_max_;         // the item being painted
  int32_t first_row_ = 0, last_row_ = -1;
  // Arc sample points, shared by painting and tracing and by neighbouring
  // tiles; entries unused for a whole row of tiles are dropped.
  struct ArcKey {
    int64_t cx, cy, r;
    double a0, a1;
    bool operator==(const ArcKey&) const = default;
  };
  struct ArcKeyHash {
    size_t operator()(const ArcKey& k) const;
  };
  std::unordered_map<ArcKey, std::unique_ptr<ArcSamples>, ArcKeyHash> arcs_;
  int64_t arc_epoch_ = 0;
};

class RASTERTILE {
 public:
  // A tile covering [left, left + side - 1] x [bottom, bottom + side - 1] in
  // the store's buffers; the store must have been cleared by the last tile.
  RASTERTILE(TileStore& store, int64_t left, int64_t bottom);
  ~RASTERTILE();  // clears what this tile touched
  RASTERTILE(const RASTERTILE&) = delete;
  RASTERTILE& operator=(const RASTERTILE&) = delete;

  void GetRect(int64_t* left, int64_t* right, int64_t* top, int64_t* bottom) const;

  // What tracing reads at (x, y): 0 outside the tile or off every edge, the
  // id of the edge that holds the cell, or kClaimedTwice when another item's
  // area covers that edge cell.
  int32_t CellAt(int64_t x, int64_t y) const;

  void BeginPaint();
  void EndPaint(int32_t v);
  void PaintLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t v);
  void PaintArc(int64_t cx, int64_t cy, int64_t r, double a0, double a1, int32_t v);
  void TraceLine(FIGUREDATA& figures, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t id) const;
  void TraceArc(FIGUREDATA& figures, int64_t cx, int64_t cy, int64_t r, double a0, double a1, int32_t id) const;

  // Drops cached arcs that no tile used since the previous call.
  static void AgeArcCache(TileStore& store);

 private:
  bool Inside(int64_t x, int64_t y) const {
    return x >= left_ && x <= right_ && y >= bottom_ && y <= top_;
  }
  void MarkEdge(int64_t col, int64_t row, int32_t id);
  void ExtendSpan(int64_t col, int64_t row);
  const ArcSamples& Samples(int64_t cx, int64_t cy, int64_t r, double a0, double a1) const;

  TileStore& s_;
  int64_t left_, bottom_, right_, top_, side_;
};

// The sample points of one arc walk, in walk order.
struct ArcSamples {
  double a0 = 0, a1 = 0, step = 0;  // a0 after the wrap below a1
  struct Pt {
    int32_t x, y;
  };
  std::vector<Pt> pts;              // pts.back() is the sample at a1
  int64_t epoch = 0;
  double AngleOf(size_t k) const { return k + 1 == pts.size() ? a1 : a0 + static_cast<double>(k) * step; }
};

}  // namespace trazel
