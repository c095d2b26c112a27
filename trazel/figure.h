// FIGUREDATA - the result side of the library: the lines and arcs traced
// from the outlines, in the order they were found.
//
// The operator program draws these while a conversion still runs, so the list
// is guarded: a reader on another thread sees every figure whole or not at
// all. Figures keep the id of the item whose outline they came from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace trazel {

class FIGUREITEM {
 public:
  FIGUREITEM(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t id) : x1_(x1), y1_(y1), x2_(x2), y2_(y2), id_(id) {}
  virtual ~FIGUREITEM() = default;

  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  void GetStart(int32_t* x, int32_t* y) const;
  void GetEnd(int32_t* x, int32_t* y) const;
  void SetStart(int32_t x, int32_t y) { x1_ = x, y1_ = y; }
  void SetEnd(int32_t x, int32_t y) { x2_ = x, y2_ = y; }
  virtual bool IsArc() const { return false; }
  virtual bool IsCurve() const { return false; }
  bool IsStart(int32_t x, int32_t y) const { return x == x1_ && y == y1_; }
  bool IsEnd(int32_t x, int32_t y) const { return x == x2_ && y == y2_; }
  bool NearStart(int32_t x, int32_t y) const;  // within 50 um on both axes
  bool NearEnd(int32_t x, int32_t y) const;

 protected:
  int32_t x1_, y1_, x2_, y2_;  // um
  int32_t id_;
};

class FIGUREITEMLINE final : public FIGUREITEM {
 public:
  using FIGUREITEM::FIGUREITEM;
};

class FIGUREITEMARC final : public FIGUREITEM {
 public:
  FIGUREITEMARC(int32_t cx, int32_t cy, int32_t r, double a0, double a1, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, int32_t id)
      : FIGUREITEM(x1, y1, x2, y2, id), cx_(cx), cy_(cy), r_(r), a0_(a0), a1_(a1) {}
  bool IsArc() const override { return true; }
  bool IsCurve() const override { return true; }
  void GetArc(int32_t* cx, int32_t* cy, int32_t* r, double* a0, double* a1) const;

 private:
  int32_t cx_, cy_, r_;  // um
  double a0_, a1_;       // radians, counter-clockwise from a0_ to a1_
};

// Brings an angle into [0, 6.2831853) in steps of that turn.
double NormaliseAngle(double a);

class FIGUREDATA {
 public:
  FIGUREDATA() = default;
  virtual ~FIGUREDATA();
  FIGUREDATA(const FIGUREDATA&) = delete;
  FIGUREDATA& operator=(const FIGUREDATA&) = delete;

  virtual void OnConvertEnd() {}
  virtual void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t id);
  virtual void AddArc(int32_t cx, int32_t cy, int32_t r, double a0, double a1, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, int32_t id);
  void PostProcess() {}
  void Clear();

  int32_t Count() const;
  // Calls f(const FIGUREITEM&) under the guard; false when index is outside.
  template <class F>
  bool With(int32_t index, F&& f) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
    f(*items_[static_cast<size_t>(index)]);
    return true;
  }

 private:
  void Append(std::unique_ptr<FIGUREITEM> item);
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<FIGUREITEM>> items_;
};

}  // namespace trazel
