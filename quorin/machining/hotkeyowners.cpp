// hotkeyowners - push, pop and the delivery rule of the hot-key owners.
#include "quorin/machining/hotkeyowners.h"

// Keeps the keys registered through keys_ in step with the top slot of OwnerWnd and OwnerMask. A
// push releases the previous top's ids before registering the new ones, and a pop works the other
// way round, so an id that both owners want is not registered twice at once. Slots count from 1,
// and StackIndex_ 0 means empty. Target changes nothing and only tests an id against the top slot.
THotKeyOwnerStack::THotKeyOwnerStack(THotKeyKeys& keys, Trace trace)
    : keys_(keys), trace_(std::move(trace)) {}

void THotKeyOwnerStack::RegisterOwnerKeys(HotKeyWindow window, std::uint32_t mask) {
  Out("RegHotKey(" + std::to_string(window) + "," + std::to_string(mask) + ")");
  for (int id = 0; id < kKeyCount; ++id)
    if (mask & (1u << id)) keys_.RegisterKey(id, kVirtualKey[static_cast<std::size_t>(id)]);
}

void THotKeyOwnerStack::UnregisterOwnerKeys(HotKeyWindow window, std::uint32_t mask) {
  Out("UnregHotKey(" + std::to_string(window) + "," + std::to_string(mask) + ")");
  for (int id = 0; id < kKeyCount; ++id)
    if (mask & (1u << id)) keys_.UnregisterKey(id);
}

bool THotKeyOwnerStack::PushHotKeyOwner(HotKeyWindow window, std::uint32_t set) {
  Out("StackIndex=" + std::to_string(StackIndex_));
  if (StackIndex_ >= kMaxOwners) {
    ++refused_;
    Out("stack full: owner " + std::to_string(window) + " refused");
    return false;
  }
  if (StackIndex_ >= 1) UnregisterOwnerKeys(OwnerWnd[StackIndex_], OwnerMask[StackIndex_]);
  ++StackIndex_;
  // Bits above 4 have no entry in kVirtualKey and are dropped, so 0x3F is stored as 0x1F.
  OwnerMask[StackIndex_] = set & 0x1Fu;
  OwnerWnd[StackIndex_] = window;
  RegisterOwnerKeys(OwnerWnd[StackIndex_], OwnerMask[StackIndex_]);
  return true;
}

void THotKeyOwnerStack::PopHotKeyOwner() {
  // With nested calls the refused pushes are popped first: after 20 owners and two refusals, two
  // pops bring refused_ to 0 and the third frees slot 20.
  if (refused_ > 0) {
    --refused_;
    return;
  }
  if (StackIndex_ < 1) return;
  const int old = StackIndex_--;
  UnregisterOwnerKeys(OwnerWnd[old], OwnerMask[old]);
  OwnerMask[old] = 0;
  OwnerWnd[old] = 0;
  if (StackIndex_ >= 1) RegisterOwnerKeys(OwnerWnd[StackIndex_], OwnerMask[StackIndex_]);
}

HotKeyWindow THotKeyOwnerStack::Target(int id, HotKeyWindow active) const {
  if (StackIndex_ < 1) return 0;
  if (id < 0 || id >= kKeyCount || !(OwnerMask[StackIndex_] & (1u << id))) return 0;
  if (active == 0 || active != OwnerWnd[StackIndex_]) return 0;
  return OwnerWnd[StackIndex_];
}
