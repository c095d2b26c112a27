// Tests of the pulse-word and input-word layout and of the name tables in
// both languages.
#include "morvik/core/signals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Axis n has its step bit at 2n and its direction bit at 2n+1, so axis 1 steps on 0x4 and adds 0x8
// for minus.
TEST(Signals, StepEncodingOfOneAxis) {
  // At the highest rate a step is high one tick and low the next.
  EXPECT_EQ(axis_step_bits(1, true, false), 0x4u);   // Y plus
  EXPECT_EQ(axis_step_bits(1, false, false), 0x0u);
  EXPECT_EQ(axis_step_bits(1, true, true), 0xCu);    // Y minus
  // With no step due, the direction bit alone stays set, so the line doesn't flip back between two
  // minus steps.
  EXPECT_EQ(axis_step_bits(1, false, true), 0x8u);   // direction kept
  // The no-count flags start at bit 24: axis 2 gives 0x04000000, joined here with its step bit
  // 0x10.
  EXPECT_EQ(nocount_bit(2) | axis_step_bits(2, true, false), 0x04000010u);  // Z backlash step
  std::uint32_t owned = 0;
  // Collecting the three bits of each axis and comparing for equality catches a bit missing from
  // the mask as well as a stray one in it.
  for (int n = 0; n < MOTION_AXIS_COUNT; ++n) owned |= step_bit(n) | dir_bit(n) | nocount_bit(n);
  EXPECT_EQ(owned, PULSE_GENERATOR_MASK);
  EXPECT_EQ(step_bit(5) | dir_bit(5), 0xC00u);
  // The spindle takes bits 12 to 14, directly above the direction bit of axis 5 at bit 11.
  EXPECT_EQ(OUT_SPINDLE_SPEED_BIT | OUT_SPINDLE_DIR_BIT | OUT_SPINDLE_ENABLE_BIT, 0x7000u);
}

// Limits are paired per axis like step and direction, plus at 2n and minus at 2n+1; home inputs
// follow at 12+n. The name tests below index SignalInName by these same bit numbers.
TEST(Signals, InputBitsAndLimitMasks) {
  EXPECT_EQ(plus_limit_bit(0), 0x1u);
  EXPECT_EQ(minus_limit_bit(0), 0x2u);
  EXPECT_EQ(plus_limit_bit(3), 0x40u);  // error word 1: X at its plus limit
  EXPECT_EQ(minus_limit_bit(3), 0x80u);
  EXPECT_EQ(home_bit(0), 0x1000u);
  EXPECT_EQ(home_bit(5), 0x20000u);
  EXPECT_EQ(IN_TOUCH_BIT, 0x40000u);
  EXPECT_EQ(IN_EMG_BIT, 0x40000000u);
  EXPECT_EQ(IN_CANCEL_BIT, 0x80000000u);
}

class SignalNames : public ::testing::Test {
 protected:
  // Puts the language back so that a test which sets none, such as the last one here, doesn't
  // inherit the neutral one.
  void TearDown() override { SetEngineLanguage(LANG_JAPANESE); }
  static void load_all() {
    LoadAxisNames();
    LoadLptPinNames();
    LoadUsbPinNames();
    LoadSignalNameSets();
  }
};

// Bits without a function fall back to OUTn or INn, and the long input names are Japanese even
// under the neutral language.
TEST_F(SignalNames, NeutralTable) {
  SetEngineLanguage(LANG_NEUTRAL);
  load_all();
  // Built after load_all, so got takes the pointers as the loaders left them.
  struct {
    const char* got;
    const char* want;
  } cases[] = {
      {SignalOutName[0], "X Step(CW)"},     {SignalOutName[1], "X Dir(CCW)"},  {SignalOutName[11], "C Dir(CCW)"},
      {SignalOutName[12], "Spindle Speed"}, {SignalOutName[14], "Spindle Enable"},
      {SignalOutName[15], "OUT15"},         {SignalOutName[31], "OUT31"},
      {SignalOutSDName[0], "X Step"},       {SignalOutSDName[7], "A Dir"},     {SignalOutSDName[13], "Spindle Dir"},
      {SignalInName[0], "X++"},             {SignalInName[1], "X--"},          {SignalInName[11], "C--"},
      {SignalInName[12], "X HOME"},         {SignalInName[17], "C HOME"},      {SignalInName[18], "TOUCH"},
      {SignalInName[19], "SPINDLE"},        {SignalInName[20], "IN20"},        {SignalInName[29], "IN29"},
      {SignalInName[30], "EMG"},            {SignalInName[31], "CANCEL"},
      {SignalInLongName[0], "X軸上限(リミット)"}, {SignalInLongName[1], "X軸下限(原点)"},
      {SignalInLongName[11], "C軸下限(原点)"},    {SignalInLongName[12], "X HOME"},
      {SignalInLongName[18], "タッチセンサ"},     {SignalInLongName[25], "IN25"},
      {SignalInLongName[30], "非常停止"},         {SignalInLongName[31], "CANCEL"},
      {AxisName[0], "AXIS X"},              {AxisName[5], "AXIS C"},
      {LptOutPinName[0], "D0(2pin)"},       {LptOutPinName[8], "STRB(1pin)"},  {LptOutPinName[11], "SEL(17pin)"},
      {LptInPinName[0], "ERR(15pin)"},      {LptInPinName[4], "BUSY(11pin)"},
      {UsbOutPinName[0], "OUT0"},           {UsbOutPinName[29], "OUT29"},
      {UsbInPinName[0], "IN0"},             {UsbInPinName[29], "IN29"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

// Here the output names lose their (CW) and (CCW) suffixes and the axis names change, while names
// such as EMG stay the same.
TEST_F(SignalNames, JapaneseTableDiffersOnlyWhereItShould) {
  SetEngineLanguage(LANG_JAPANESE);
  load_all();
  EXPECT_STREQ(SignalOutName[0], "X Step");
  EXPECT_STREQ(SignalOutName[11], "C Dir");
  EXPECT_STREQ(SignalOutName[12], "Spindle Speed");
  EXPECT_STREQ(AxisName[0], "X軸");
  EXPECT_STREQ(AxisName[5], "C軸");
  EXPECT_STREQ(SignalInName[30], "EMG");
  EXPECT_STREQ(LptOutPinName[9], "FEED(14pin)");
}

TEST_F(SignalNames, MissingStringAndShortBuffer) {
  // The buffer starts non-empty, so the empty result below proves that a missing string still
  // writes the terminator.
  char buf[64] = "x";
  EXPECT_EQ(LoadEngineString(22128, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(EngineStringText(20006), nullptr);
  EXPECT_STREQ(NAME_LOAD_ERROR, "error");
  // Cut to the buffer, never inside a UTF-8 character.
  EXPECT_EQ(LoadEngineString(22096, buf, 4), 1);
  EXPECT_STREQ(buf, "X");
  // 軸 takes three bytes, so the whole text needs five with its terminator. Size 4 therefore kept
  // only X, and the return value counts bytes, not characters.
  EXPECT_EQ(LoadEngineString(22096, buf, 5), 4);
  EXPECT_STREQ(buf, "X軸");
  EXPECT_EQ(LoadEngineString(21000, buf, 3), 2);
  EXPECT_STREQ(buf, "D0");
}

}  // namespace
