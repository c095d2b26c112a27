/*
 * Loads a drawing file into memory, passes messages to the callback or else to the window, and
 * keeps bounds that widen with each point.
 */
#include "quorin/import/importread.h"

#include <algorithm>

#include "platform/text/text.h"

bool TIMPORTREAD::ReadFile(std::string& bytes, std::size_t max_bytes) const {
  bool readable = false;
  // An exception leaves readable false, so it ends as a failed read.
  try {
    readable = plat::read_file(filename, bytes, max_bytes);
  } catch (...) {  // out of memory
  }
  if (!readable) bytes.clear();
  return readable;
}

void TIMPORTREAD::Post(std::uintptr_t w, std::intptr_t l) {
  if (post)
    post(w, l);
  else if (window != 0)
    plat::post_message(window, message, w, l);
}

void TIMPORTREAD::ResetBounds() noexcept {
  minx = miny = 999999999.0;
  maxx = maxy = -999999999.0;
  bounded_ = false;
}

void TIMPORTREAD::Grow(double x, double y) noexcept {
  if (!bounded_) {
    minx = maxx = x;
    miny = maxy = y;
    bounded_ = true;
    return;
  }
  minx = std::min(minx, x);
  maxx = std::max(maxx, x);
  miny = std::min(miny, y);
  maxy = std::max(maxy, y);
}

// Two opposite corners suffice: centre (10, 5) with reach 2 gives x 8 to 12, y 3 to 7.
void TIMPORTREAD::Grow(double x, double y, double reach) noexcept {
  Grow(x - reach, y - reach);
  Grow(x + reach, y + reach);
}
