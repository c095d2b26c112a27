// dxfitem - the drawing item list; see dxfitem.h.
#include "quorin/model/dxfitem.h"

#include <stdexcept>
#include <string>

TDXFITEM* TDXFITEMS::GetItem(std::size_t index) const {
  if (index >= items_.size())
    throw std::out_of_range("TDXFITEMS::GetItem: index " + std::to_string(index) + " out of range");
  return items_[index].get();
}

void TDXFITEMS::Clear() noexcept { Truncate(0); }

void TDXFITEMS::Truncate(std::size_t count) noexcept {
  while (items_.size() > count) items_.pop_back();
}
