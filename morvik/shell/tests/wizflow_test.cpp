// The setup wizard's step table, navigation, defaults and test decisions.
#include <gtest/gtest.h>

#include <set>

#include "morvik/shell/wizflow.h"

namespace {

TEST(WizardTable, Invariants) {
  const auto& t = WizardSteps();
  ASSERT_EQ(t.size(), std::size_t{WIZARD_STEP_COUNT});
  std::set<int> ids, pages;
  for (const SetupStep& s : t) {
    EXPECT_TRUE(ids.insert(s.id).second) << "duplicate id " << s.id;
    pages.insert(s.page);
  }
  EXPECT_EQ(pages.size(), std::size_t{WIZARD_PAGE_COUNT});  // every page is used
  for (const SetupStep& s : t) {
    for (int link : {s.back, s.next}) EXPECT_TRUE(link == -1 || ids.count(link)) << s.id << " -> " << link;
    for (int link : {s.alt1, s.alt2}) EXPECT_TRUE(link == 0 || ids.count(link)) << s.id << " -> " << link;
    EXPECT_GE(s.page, 0);
    EXPECT_LT(s.page, WIZARD_PAGE_COUNT);
  }
  // The Y and Z blocks are the X block plus 42 and 84, on the next axis.
  for (int x = 23; x <= 64; ++x) {
    const SetupStep& sx = t[WizardFindStep(x)];
    for (int k = 1; k <= 2; ++k) {
      const int i = WizardFindStep(x + 42 * k);
      ASSERT_GE(i, 0);
      const SetupStep& s = t[i];
      EXPECT_EQ(s.page, sx.page);
      const bool limit = sx.page == WP_INPUTSTART || sx.page == WP_INPUTOFF || sx.page == WP_INPUTON ||
                         sx.page == WP_INPUTMANUAL || sx.page == WP_INPUTCOMP;
      EXPECT_EQ(s.signal, limit ? sx.signal + 2 * k : sx.signal + k) << x;
      if (x != 23) {
        EXPECT_EQ(s.back, sx.back + 42 * k) << x;
      }
      if (x != 52) {
        EXPECT_EQ(s.next, sx.next + 42 * k) << x;
      }
    }
  }
  // Row order: the general steps first, 149 last.
  EXPECT_EQ(t[0].id, 0);
  EXPECT_EQ(t[3].id, 10);
  EXPECT_EQ(t[16].id, 5);
  EXPECT_EQ(t[22].id, 23);
  EXPECT_EQ(t.back().id, 149);
  EXPECT_EQ(WizardFindStep(150), -1);
  EXPECT_STREQ(WizardPageName(WP_SPINPWMDUTY), "SPINPWMDUTY");
}

TEST(WizardFlow, Navigation) {
  WizardFlow f;
  EXPECT_FALSE(f.Back());  // nothing before the welcome page
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 2);
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 10);
  ASSERT_TRUE(f.Back());  // the interrupt introduction goes back to the spindle-enable output
  EXPECT_EQ(f.Current(), 2);

  // Touch "not used" skips the spindle PWM steps; back from X's first step
  // leads to the PWM question all the same.
  ASSERT_TRUE(f.Goto(18));
  ASSERT_TRUE(f.Alt(2));
  EXPECT_EQ(f.Current(), 23);
  ASSERT_TRUE(f.Back());
  EXPECT_EQ(f.Current(), 5);

  ASSERT_TRUE(f.Goto(52));  // X complete leads to Y
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 65);
  ASSERT_TRUE(f.Back());
  EXPECT_EQ(f.Current(), 52);
  ASSERT_TRUE(f.Goto(136));
  ASSERT_TRUE(f.Next());
  EXPECT_EQ(f.Current(), 149);
  EXPECT_FALSE(f.Next());  // finish has no next
  EXPECT_FALSE(f.Alt(1));
  ASSERT_TRUE(f.Goto(WIZARD_STEP_ERROR));
  EXPECT_FALSE(f.Next());
  EXPECT_FALSE(f.Back());
}

TEST(WizardFlow, FactoryDefaultsAndFinish) {
  HardwareConfig hw{};
  for (auto& e : hw.SIGIN) e = 0x80000003u;
  StageAttribute s{};
  s.axis[2].DRV2P = 1;
  s.axis[1].BCKLSH = 30;
  s.BLSPD = 77;
  WizardFactoryDefaults(hw, s);
  EXPECT_EQ(hw.SIGIN[5], 0u);
  for (std::uint32_t j = 0; j < 8; ++j) EXPECT_EQ(hw.SIGOUT[j], j);
  EXPECT_EQ(hw.SIGOUT[12], 11u);
  EXPECT_EQ(hw.SIGOUT[14], 8u);
  EXPECT_EQ(hw.SIGOUT[13], 0u);
  EXPECT_EQ(hw.INTRFREQ, 10u);
  EXPECT_EQ(hw.PWMDIV, 256u);
  EXPECT_EQ(hw.PWMPORT, 12u);
  EXPECT_EQ(s.axis[0].LMTMAX, 1000000);
  EXPECT_EQ(s.axis[3].FRQREM, 5000u);
  EXPECT_EQ(s.axis[2].DRV2P, 1);  // kept
  EXPECT_EQ(s.axis[1].BCKLSH, 30u);
  EXPECT_EQ(s.BLSPD, 77u);
  WizardFinishStage(s);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(s.axis[n].LMTENA, 1);
  EXPECT_EQ(s.axis[2].AXISEN, 1);
  EXPECT_EQ(s.axis[3].AXISEN, 0);
}

TEST(WizardTests, InterruptRate) {
  EXPECT_TRUE(IntrCandidatePasses(30, 29000, 99));
  EXPECT_FALSE(IntrCandidatePasses(30, 28999, 0));
  EXPECT_FALSE(IntrCandidatePasses(30, 30000, 100));

  auto run = [](std::uint32_t failing_khz) {
    IntrSearch s;
    for (;;) {
      if (!s.Record(s.Candidate() != failing_khz)) return s.Result();
    }
  };
  EXPECT_EQ(run(0), 100u);   // all pass
  EXPECT_EQ(run(30), 25u);
  EXPECT_EQ(run(10), 10u);   // the first failing keeps the first
  EXPECT_EQ(run(100), 90u);
}

TEST(WizardTests, InputDetection) {
  int pin = -1;
  bool inv = false;
  EXPECT_FALSE(DetectInput(0x5, 0x5, &pin, &inv));
  ASSERT_TRUE(DetectInput(0x0, 0x4, &pin, &inv));
  EXPECT_EQ(pin, 2);
  EXPECT_FALSE(inv);
  ASSERT_TRUE(DetectInput(0x8, 0x0, &pin, &inv));  // 1 to 0: active low
  EXPECT_EQ(pin, 3);
  EXPECT_TRUE(inv);
  ASSERT_TRUE(DetectInput(0x0, 0x12, &pin, &inv));  // two bits: the lowest pin
  EXPECT_EQ(pin, 1);
  ASSERT_TRUE(DetectInput(0x10, 0x02, &pin, &inv));  // one rose: not inverted
  EXPECT_EQ(pin, 1);
  EXPECT_FALSE(inv);
  EXPECT_EQ(DetectedInputEntry(0x40000007u, 2, false), 0x80000002u);
  EXPECT_EQ(DetectedInputEntry(0, 4, true), 0xC0000004u);
}

TEST(WizardTests, ResolutionAndRange) {
  AxisAttribute a{};
  a.physical = 1000;
  a.logical = 1000;
  ResolutionFromMeasure(a, 9500);
  EXPECT_EQ(a.logical, 10000u);
  EXPECT_EQ(a.physical, 9500u);
  // Nothing the engine would refuse at its next start.
  a.physical = 2147483647;
  a.logical = 1;
  ResolutionFromMeasure(a, 0);
  EXPECT_EQ(a.logical, 1u);
  EXPECT_EQ(a.physical, 1u);
  a.physical = 1;
  a.logical = 2147483647;
  ResolutionFromMeasure(a, 99999999999LL);
  EXPECT_EQ(a.logical, 2147483647u);
  EXPECT_EQ(a.physical, 2147483647u);

  HardwareConfig hw{};
  hw.SIGIN[2] = SIG_ENABLED | 1;
  EXPECT_FALSE(AxisLimitsUsable(hw, 1));
  hw.SIGIN[3] = SIG_ENABLED | 2;
  EXPECT_TRUE(AxisLimitsUsable(hw, 1));
}

}  // namespace
