// FIGUREDATA and its figures; see the header.
#include "trazel/figure.h"

#include <cstdlib>

#include "trazel/rastertile.h"

namespace trazel {

void FIGUREITEM::GetStart(int32_t* x, int32_t* y) const {
  if (x) *x = x1_;
  if (y) *y = y1_;
}

void FIGUREITEM::GetEnd(int32_t* x, int32_t* y) const {
  if (x) *x = x2_;
  if (y) *y = y2_;
}

// Widening to 64 bits before subtracting keeps coordinates at opposite ends of the int32 range
// from overflowing. The comparison is strict, so an offset of 49 um matches and 50 does not.
bool FIGUREITEM::NearStart(int32_t x, int32_t y) const {
  return std::llabs(int64_t{x} - x1_) < 50 && std::llabs(int64_t{y} - y1_) < 50;
}

bool FIGUREITEM::NearEnd(int32_t x, int32_t y) const {
  return std::llabs(int64_t{x} - x2_) < 50 && std::llabs(int64_t{y} - y2_) < 50;
}

void FIGUREITEMARC::GetArc(int32_t* cx, int32_t* cy, int32_t* r, double* a0, double* a1) const {
  if (cx) *cx = cx_;
  if (cy) *cy = cy_;
  if (r) *r = r_;
  if (a0) *a0 = a0_;
  if (a1) *a1 = a1_;
}

// The negated test also catches NaN, since both comparisons are then false, and gives 0 for it. In
// range, -1.5 becomes about 4.783.
double NormaliseAngle(double a) {
  // Outline angles lie within a few turns of zero; anything else is clamped
  // so the loops below stay short.
  if (!(a > -8 * kFullTurn && a < 8 * kFullTurn)) return 0;
  while (a < 0) a += kFullTurn;
  while (a >= kFullTurn) a -= kFullTurn;
  return a;
}

FIGUREDATA::~FIGUREDATA() { Clear(); }

void FIGUREDATA::Append(std::unique_ptr<FIGUREITEM> item) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.push_back(std::move(item));
}

void FIGUREDATA::AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t id) {
  Append(std::make_unique<FIGUREITEMLINE>(x1, y1, x2, y2, id));
}

void FIGUREDATA::AddArc(int32_t cx, int32_t cy, int32_t r, double a0, double a1, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, int32_t id) {
  // Each angle is folded on its own, so an arc from 0 to kFullTurn is stored as 0 to 0, and a1 is
  // below a0 when the arc passes angle zero.
  Append(std::make_unique<FIGUREITEMARC>(cx, cy, r, NormaliseAngle(a0), NormaliseAngle(a1), x1, y1, x2, y2, id));
}

void FIGUREDATA::Clear() {
  // Declared outside the locked block so the figures are destroyed after the mutex is released;
  // readers wait only for the swap.
  std::vector<std::unique_ptr<FIGUREITEM>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(items_);
  }
}

int32_t FIGUREDATA::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int32_t>(items_.size());
}

}  // namespace trazel
