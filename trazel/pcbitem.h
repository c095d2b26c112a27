// PCBDATA and the four copper item classes, each with the geometry of its
// outline grown by the tool radius.
//
// Everything is integer micrometres; angles are radians in double precision,
// with the turn constants of the raster (not full-precision pi) so that
// outlines come out the same on every build. An item paints its grown
// outline into a tile and later traces the same outline in the same order,
// so the two passes meet cell for cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace trazel {

class RASTERTILE;
class FIGUREDATA;

// Record type numbers of the four classes.
enum class ItemKind : int32_t { Point = 0, PointSq = 1, Line = 2, LineSq = 3 };

class PCBITEM {
 public:
  explicit PCBITEM(int32_t id) : id_(id) {}
  virtual ~PCBITEM() = default;  // items are owned and deleted as PCBITEM
  PCBITEM(const PCBITEM&) = delete;
  PCBITEM& operator=(const PCBITEM&) = delete;

  int32_t id() const { return id_; }
  virtual ItemKind Kind() const = 0;
  virtual void Paint(RASTERTILE& tile, int32_t r) const = 0;
  virtual void Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const = 0;
  // Whether the item grown by r meets the closed rectangle.
  virtual bool Overlaps(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t r) const = 0;

 private:
  int32_t id_;
};

class PCBPOINT : public PCBITEM {
 public:
  PCBPOINT(int32_t id, int32_t x, int32_t y, int32_t radius) : PCBITEM(id), x_(x), y_(y), radius_(radius) {}
  ItemKind Kind() const override { return ItemKind::Point; }
  void GetPos(int32_t* x, int32_t* y) const;
  void GetRadius(int32_t* r) const;
  void Paint(RASTERTILE& tile, int32_t r) const override;
  void Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const override;
  bool Overlaps(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t r) const override;

 protected:
  int32_t x_, y_, radius_;  // um
};

class PCBPOINTSQ final : public PCBPOINT {
 public:
  using PCBPOINT::PCBPOINT;
  ItemKind Kind() const override { return ItemKind::PointSq; }
  void Paint(RASTERTILE& tile, int32_t r) const override;
  void Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const override;
};

class PCBLINE : public PCBITEM {
 public:
  PCBLINE(int32_t id, int32_t xs, int32_t ys, int32_t xe, int32_t ye, int32_t radius)
      : PCBITEM(id), xs_(xs), ys_(ys), xe_(xe), ye_(ye), radius_(radius) {}
  ItemKind Kind() const override { return ItemKind::Line; }
  void GetStart(int32_t* x, int32_t* y) const;
  void GetRadius(int32_t* r) const;
  void GetEnd(int32_t* x, int32_t* y) const;
  void Paint(RASTERTILE& tile, int32_t r) const override;
  void Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const override;
  bool Overlaps(int64_t left, int64_t right, int64_t top, int64_t bottom, int32_t r) const override;

 protected:
  int32_t xs_, ys_, xe_, ye_, radius_;  // um
};

class PCBLINESQ final : public PCBLINE {
 public:
  using PCBLINE::PCBLINE;
  ItemKind Kind() const override { return ItemKind::LineSq; }
  void Paint(RASTERTILE& tile, int32_t r) const override;
  void Trace(FIGUREDATA& figures, RASTERTILE& tile, int32_t r) const override;
};

// The direction of a track in [0, 6.2831853).
double DirectionAngle(int32_t xs, int32_t ys, int32_t xe, int32_t ye);

class PCBDATA {
 public:
  PCBDATA() = default;
  virtual ~PCBDATA() = default;
  PCBDATA(const PCBDATA&) = delete;
  PCBDATA& operator=(const PCBDATA&) = delete;

  // Takes ownership; the id must be Count() + 1.
  void AddItem(std::unique_ptr<PCBITEM> item);
  void ExtendBounds(int32_t x, int32_t y);
  void Clear();
  void GetBounds(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom) const;
  bool BoundsValid() const { return valid_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const PCBITEM& Item(int32_t index) const { return *items_[static_cast<size_t>(index)]; }
  const std::vector<std::unique_ptr<PCBITEM>>& Items() const { return items_; }

  // Let the listed items (indices in list order) paint, or trace, their
  // outlines in one tile, stopping as soon as cancel is set; false then.
  bool PaintAll(RASTERTILE& tile, int32_t r, const std::atomic<bool>& cancel, const std::vector<uint32_t>& which) const;
  bool TraceAll(FIGUREDATA& figures, RASTERTILE& tile, int32_t r, const std::atomic<bool>& cancel,
                const std::vector<uint32_t>& which) const;

 private:
  std::vector<std::unique_ptr<PCBITEM>> items_;
  int32_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;  // um, including each item's radius
  bool valid_ = false;
};

}  // namespace trazel
