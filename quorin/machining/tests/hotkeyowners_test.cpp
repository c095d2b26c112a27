// The hot-key owner stack: which keys are registered after each push and
// pop, and which owner a key reaches, as one table of steps.
#include "quorin/machining/hotkeyowners.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Keys final : THotKeyKeys {
  std::map<int, std::uint32_t> held;  // id -> virtual key
  void RegisterKey(int id, std::uint32_t vk) override { held[id] = vk; }
  void UnregisterKey(int id) override { held.erase(id); }
  std::uint32_t Mask() const {
    std::uint32_t m = 0;
    for (auto& [id, vk] : held) m |= 1u << id;
    return m;
  }
};

constexpr HotKeyWindow A = 101, B = 202, C = 303, kOther = 999;

struct Step {
  enum Op { Push, Pop } op;
  HotKeyWindow window;
  std::uint32_t set;
  std::uint32_t registered;  // mask registered afterwards
  int index;                 // StackIndex afterwards
  HotKeyWindow id0_active_top;  // where id 0 goes when the top is active
};

TEST(HotKeyOwnerStack, PushesAndPopsNestAndOnlyTheTopOwnersKeysAreRegistered) {
  const Step steps[] = {
      {Step::Pop, 0, 0, 0, 0, 0},        // pop on an empty stack: nothing
      {Step::Push, A, 7, 7, 1, A},       // main window
      {Step::Push, B, 1, 1, 2, B},       // a search dialog: Ctrl+F24 only
      {Step::Push, C, 0, 0, 3, 0},       // the pendant session: no key at all
      {Step::Pop, 0, 0, 1, 2, B},
      {Step::Pop, 0, 0, 7, 1, A},        // A's three keys again
      {Step::Push, B, 0xFFFFFF3, 0x13, 2, B},  // only bits 0 to 4 count
      {Step::Pop, 0, 0, 7, 1, A},
      {Step::Pop, 0, 0, 0, 0, 0},
      {Step::Pop, 0, 0, 0, 0, 0},
  };
  Keys keys;
  THotKeyOwnerStack s(keys);
  int n = 0;
  for (const Step& st : steps) {
    if (st.op == Step::Push)
      s.PushHotKeyOwner(st.window, st.set);
    else
      s.PopHotKeyOwner();
    EXPECT_EQ(keys.Mask(), st.registered) << "step " << n;
    EXPECT_EQ(s.StackIndex(), st.index) << "step " << n;
    EXPECT_EQ(s.Target(0, s.TopWnd()), st.id0_active_top) << "step " << n;
    ++n;
  }
}

TEST(HotKeyOwnerStack, IdsMapToCtrlF24DownToF20) {
  Keys keys;
  THotKeyOwnerStack s(keys);
  s.PushHotKeyOwner(A, 31);
  EXPECT_EQ(keys.held, (std::map<int, std::uint32_t>{{0, 0x87}, {1, 0x86}, {2, 0x85}, {3, 0x84}, {4, 0x83}}));
}

TEST(HotKeyOwnerStack, AKeyReachesOnlyTheTopOwnerWhileItIsTheActiveForm) {
  Keys keys;
  THotKeyOwnerStack s(keys);
  EXPECT_EQ(s.Target(0, A), 0u);  // empty stack
  s.PushHotKeyOwner(A, 7);
  struct Case {
    int id;
    HotKeyWindow active;
    HotKeyWindow to;
  } cases[] = {
      {0, A, A}, {1, A, A}, {2, A, A},
      {3, A, 0}, {4, A, 0},  // Ctrl+F21 and Ctrl+F20 are not the main window's
      {0, kOther, 0},        // a message box of the owner is active
      {0, 0, 0},             // no active form known
      {5, A, 0}, {-1, A, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Target(c.id, c.active), c.to) << c.id << " " << c.active;
  s.PushHotKeyOwner(B, 1);
  EXPECT_EQ(s.Target(0, A), 0u);  // A is below now
  EXPECT_EQ(s.Target(0, B), B);
  EXPECT_EQ(s.Target(1, B), 0u);  // Ctrl+F23 with mask 1 reaches nobody
}

TEST(HotKeyOwnerStack, AFullStackRefusesThePushAndItsPopLeavesTheOwnersBelow) {
  Keys keys;
  THotKeyOwnerStack s(keys);
  for (int k = 1; k <= THotKeyOwnerStack::kMaxOwners; ++k)
    EXPECT_TRUE(s.PushHotKeyOwner(static_cast<HotKeyWindow>(k), k == 20 ? 3 : 1));
  EXPECT_EQ(s.StackIndex(), 20);
  EXPECT_FALSE(s.PushHotKeyOwner(kOther, 31));
  EXPECT_FALSE(s.PushHotKeyOwner(kOther + 1, 31));
  EXPECT_EQ(s.StackIndex(), 20);
  EXPECT_EQ(keys.Mask(), 3u);  // still the 20th owner's
  EXPECT_EQ(s.Target(0, kOther), 0u);
  s.PopHotKeyOwner();
  s.PopHotKeyOwner();
  EXPECT_EQ(s.StackIndex(), 20);
  EXPECT_EQ(s.TopWnd(), 20u);
  s.PopHotKeyOwner();
  EXPECT_EQ(s.StackIndex(), 19);
  EXPECT_EQ(keys.Mask(), 1u);
}

TEST(HotKeyOwnerStack, TraceLines) {
  Keys keys;
  std::vector<std::string> lines;
  THotKeyOwnerStack s(keys, [&](const std::string& l) { lines.push_back(l); });
  s.PushHotKeyOwner(A, 7);
  s.PushHotKeyOwner(B, 1);
  s.PopHotKeyOwner();
  EXPECT_EQ(lines, (std::vector<std::string>{"StackIndex=0", "RegHotKey(101,7)", "StackIndex=1",
                                             "UnregHotKey(101,7)", "RegHotKey(202,1)",
                                             "UnregHotKey(202,1)", "RegHotKey(101,7)"}));
}

}  // namespace
