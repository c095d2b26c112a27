// hotkeyowners - the owner stack of the program's global hot keys.
//
// Five hot keys, Ctrl+F24 down to Ctrl+F20 (ids 0 to 4), are registered on
// the hot-key manager's own window; only one form owns them at a time: the
// top of this stack. Each owner pushes itself with the set of ids it wants
// right before its modal loop and pops after it, so pushes and pops nest and
// exactly the top owner's keys are registered at every moment. A key goes
// to the top owner only while that owner is the program's active form; one
// that arrives while a message box or another form is active is dropped.
//
// The stack holds 20 owners. A push onto a full stack is refused (traced)
// but counted, and the matching pop only uncounts it, so the owners below
// still get their keys back in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// A window as the manager knows it: an opaque non-zero value.
using HotKeyWindow = std::uintptr_t;

// Where the manager registers its keys (its own window's registrations).
class THotKeyKeys {
 public:
  virtual ~THotKeyKeys() = default;
  virtual void RegisterKey(int id, std::uint32_t virtual_key) = 0;
  virtual void UnregisterKey(int id) = 0;
};

class THotKeyOwnerStack {
 public:
  static constexpr int kMaxOwners = 20;
  static constexpr int kKeyCount = 5;
  // Virtual key of each id (Ctrl is the modifier of all): F24 .. F20.
  static constexpr std::array<std::uint32_t, kKeyCount> kVirtualKey = {0x87, 0x86, 0x85, 0x84, 0x83};

  using Trace = std::function<void(const std::string&)>;
  explicit THotKeyOwnerStack(THotKeyKeys& keys, Trace trace = {});

  // Makes the window the top owner with the ids in bits 0 to 4 of set;
  // false when the stack was full.
  bool PushHotKeyOwner(HotKeyWindow window, std::uint32_t set);
  // Removes the top owner and gives the keys back to the one below; nothing
  // on an empty stack.
  void PopHotKeyOwner();
  // The owner hot key id goes to, given the program's active form; 0 when
  // the key is dropped (empty stack, another form active, id not the top's).
  HotKeyWindow Target(int id, HotKeyWindow active) const;

  int StackIndex() const { return StackIndex_; }
  std::uint32_t TopMask() const { return StackIndex_ >= 1 ? OwnerMask[StackIndex_] : 0; }
  HotKeyWindow TopWnd() const { return StackIndex_ >= 1 ? OwnerWnd[StackIndex_] : 0; }

 private:
  void RegisterOwnerKeys(HotKeyWindow window, std::uint32_t mask);
  void UnregisterOwnerKeys(HotKeyWindow window, std::uint32_t mask);
  void Out(const std::string& line) const {
    if (trace_) trace_(line);
  }

  THotKeyKeys& keys_;
  Trace trace_;
  int StackIndex_ = 0;
  int refused_ = 0;  // pushes refused on a full stack, not yet popped
  std::array<std::uint32_t, kMaxOwners + 1> OwnerMask{};  // [1..20]
  std::array<HotKeyWindow, kMaxOwners + 1> OwnerWnd{};    // [1..20]
};
