// RASTERTILE - one square tile of the micrometre raster on which outlines are
// painted and traced.
//
// Every item paints its grown outline as edge cells (+id) and its interior as
// row spans; then every item walks its outline again and keeps the runs of
// cells that still carry its own edge mark. The marking rule settles to a
// closed form: a cell that only edges touch holds the id of the last item
// whose edge passed it; a cell that an interior also covers (an area not of
// an item whose edge is there) holds no edge. Tracing only ever reads cells
// on edges, so the tile stores just the edge cells, in small blocks kept in a
// reused hash table, and each item's interior as one interval per row.
// Filling millions of interior cells per pad is what made the raster slow,
// and a dense tile of 10 mm needed 400 MB; this stores a few thousand numbers
// per item instead and reads back exactly what the filled raster would give
// at every edge cell.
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

 private:
  friend class RASTERTILE;
  struct Span {
    int32_t id;
    int32_t min_col, max_col;
  };
  int64_t side_ = 0;  // cells per row and per column
  // Edge cells live in 4 x 4 blocks kept in a small open-addressed table:
  // a tile's edges touch about a thousand blocks, which stay in cache, where
  // a dense tile would miss it on almost every cell. A new tile empties the
  // table by moving to the next epoch.
  struct Block {
    uint64_t key;      // (block row << 32) | block column
    uint32_t epoch;    // the block is live when this is the store's epoch
    uint32_t cells[16];  // last edge id, top bit: several edges
  };
  Block* FindBlock(uint64_t key);
  Block* AddBlock(uint64_t key);
  void Grow();
  std::vector<Block> blocks_;
  size_t block_count_ = 0;
  uint32_t epoch_ = 1;
  std::unordered_map<uint64_t, std::vector<int32_t>> owners_;  // cells with several edges, by CellKey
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
  struct UnitKey {
    double a0, a1;
    bool operator==(const UnitKey&) const = default;
  };
  struct UnitKeyHash {
    size_t operator()(const UnitKey& k) const;
  };
  struct Unit {
    double c, s;  // cosine and sine of one sample angle
  };
  std::unordered_map<UnitKey, std::vector<Unit>, UnitKeyHash> units_;
  int64_t arc_epoch_ = 0;
  size_t arc_bytes_ = 0;  // held by arcs_, bounded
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
  int32_t CellAt(int64_t x, int64_t y) const {
    if (!Inside(x, y)) return 0;
    return CellIn(x - left_, y - bottom_);
  }

 private:
  // CellAt for a cell known to lie in the tile.
  int32_t CellIn(int64_t col, int64_t row) const {
    const uint64_t key = BlockKey(col, row);
    const TileStore::Block* b = last_read_;
    if (!b || b->key != key || b->epoch != s_.epoch_) {
      b = s_.FindBlock(key);
      if (!b) return 0;
      last_read_ = b;
    }
    const uint32_t cur = b->cells[Slot(col, row)];
    if (cur == 0) return 0;
    // Another item's area over an edge cell claims it twice, unless that
    // item's own edge passes the cell too.
    const int32_t id = static_cast<int32_t>(cur & 0x7fffffffu);
    for (const TileStore::Span& sp : s_.row_fill_[static_cast<size_t>(row)]) {
      if (sp.id == id || col < sp.min_col || col > sp.max_col) continue;
      if (!(cur & 0x80000000u) || !EdgeOf(col, row, sp.id)) return kClaimedTwice;
    }
    return id;
  }

 public:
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
  static uint64_t BlockKey(int64_t col, int64_t row) {
    return (static_cast<uint64_t>(row >> 2) << 32) | static_cast<uint64_t>(col >> 2);
  }
  static uint64_t CellKey(int64_t col, int64_t row) { return (static_cast<uint64_t>(row) << 32) | static_cast<uint64_t>(col); }
  static int Slot(int64_t col, int64_t row) { return static_cast<int>(((row & 3) << 2) | (col & 3)); }
  void MarkEdge(int64_t col, int64_t row, int32_t id) {
    const uint64_t key = BlockKey(col, row);
    if (!last_block_ || last_block_->key != key || last_block_->epoch != s_.epoch_) last_block_ = s_.AddBlock(key);
    uint32_t& cur = last_block_->cells[Slot(col, row)];
    if (cur == 0)
      cur = static_cast<uint32_t>(id);
    else if (static_cast<int32_t>(cur & 0x7fffffffu) != id)
      MarkCrossing(cur, CellKey(col, row), id);
  }
  void MarkCrossing(uint32_t& cell, uint64_t key, int32_t id);
  // Whether item id's edge passes a cell that several edges pass.
  bool EdgeOf(int64_t col, int64_t row, int32_t id) const;
  // Widens one row's span; the caller keeps first and last row.
  void WidenRow(int32_t col, size_t row) {
    int32_t& mn = s_.span_min_[row];
    int32_t& mx = s_.span_max_[row];
    if (mn == INT32_MIN) {
      mn = mx = col;
    } else {
      mn = col < mn ? col : mn;
      mx = col > mx ? col : mx;
    }
  }
  void ExtendSpan(int64_t col, int64_t row) {
    WidenRow(static_cast<int32_t>(col), static_cast<size_t>(row));
    const int32_t r = static_cast<int32_t>(row);
    s_.first_row_ = r < s_.first_row_ ? r : s_.first_row_;
    s_.last_row_ = r > s_.last_row_ ? r : s_.last_row_;
  }
  const ArcSamples& Samples(int64_t cx, int64_t cy, int64_t r, double a0, double a1) const;

  TileStore& s_;
  TileStore::Block* last_block_ = nullptr;          // the block the walk is in
  mutable const TileStore::Block* last_read_ = nullptr;  // the block the tracer is in
  int64_t left_, bottom_, right_, top_, side_;
};

// The sample points of one arc walk, in walk order.
struct ArcSamples {
  double a0 = 0, a1 = 0, step = 0;  // a0 after the wrap below a1
  struct Pt {
    int32_t x, y;
  };
  std::vector<Pt> pts;              // pts.back() is the sample at a1
  int64_t row_min = 0, row_max = -1;  // y range the chord walk visits (empty when max < min)
  // Every cell the chord walk visits, in order, unless the arc is too large
  // to keep them; painting then replays these instead of walking 3600 chords.
  bool has_visits = false;
  std::vector<Pt> visits;
  // Bounding boxes of runs of kChunk samples and of kChunk visits, so that a
  // tile skips the parts of an arc that lie outside or beside it in one step.
  static constexpr size_t kChunk = 32;
  struct Box {
    int32_t x0, x1, y0, y1;
  };
  std::vector<Box> sample_boxes, visit_boxes;
  int64_t epoch = 0;
  size_t Bytes() const {
    return sizeof(*this) + (pts.capacity() + visits.capacity()) * sizeof(Pt) +
           (sample_boxes.capacity() + visit_boxes.capacity()) * sizeof(Box);
  }
  double AngleOf(size_t k) const { return k + 1 == pts.size() ? a1 : a0 + static_cast<double>(k) * step; }
};

}  // namespace trazel
