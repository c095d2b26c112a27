// Tests of the text, number and colour helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/framework/convert.h"
#include "platform/text/text.h"
#include "quorin/model/polypoint.h"
#include "quorin/model/utils.h"
#include "testdir.h"

namespace {

TEST(Fields, SplitAtSeparator) {
  struct Case { const char* text; const char* first; const char* rest; } cases[] = {
      {",a,b", "", "a,b"}, {"a,", "a", ""}, {"abc", "abc", ""}, {"", "", ""}, {"1,2,3", "1", "2,3"},
  };
  for (const auto& c : cases) {
    // The junk start value makes a case fail if the call leaves first untouched, so the empty
    // results prove that it was written.
    std::string text = c.text, first = "junk";
    SplitAtSeparator(text, ',', first);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// One text runs through the calls the way a record is read: each call takes a field off the front
// and leaves the rest for the next. Only the field taken is trimmed.
TEST(Fields, NextFieldTrimsAndDefaults) {
  std::string text = "  1.5  ,rest,x", field;
  NextField(text, "d", field);
  EXPECT_EQ(field, "1.5");
  EXPECT_EQ(text, "rest,x");
  text = ",rest";
  NextField(text, "d", field);
  EXPECT_EQ(field, "d");
  EXPECT_EQ(text, "rest");
  text = "last";
  NextField(text, "d", field);
  EXPECT_EQ(field, "last");
  EXPECT_EQ(text, "");
  // The text is used up by now, so reading past the end of a short record yields the default.
  NextField(text, "d", field);
  EXPECT_EQ(field, "d");
}

TEST(Values, BooleansAndSignedValues) {
  EXPECT_TRUE(TextToBool("TRUE"));
  EXPECT_TRUE(TextToBool("true"));
  EXPECT_TRUE(TextToBool("True"));
  EXPECT_FALSE(TextToBool("1"));
  // The word is compared as it stands, without trimming, so a leading space makes it false.
  EXPECT_FALSE(TextToBool(" TRUE"));
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_TRUE(IsNonZero(-3));
  EXPECT_EQ(FormatSignedValue(0), "+0.000");
  // The three-decimal text of -0.0001 carries no minus sign, so it gets the plus. FormatMm differs
  // here and gives "-0.000" for such a value.
  EXPECT_EQ(FormatSignedValue(-0.0001), "+0.000");
  EXPECT_EQ(FormatSignedValue(1.25), "+1.250");
  EXPECT_EQ(FormatSignedValue(-2.5), "-2.500");
}

TEST(Values, StrToFloatCheckedIsLenient) {
  struct Case { const char* text; double value; } cases[] = {
      {"+1.5", 1.5}, {"-0.25", -0.25}, {"12", 12}, {".5", 0.5}, {"", 0}, {"-", 0}, {".", 0},
      {"1-2", 0},    {"1.2.3", 0},     {"1e3", 0}, {"abc", 0}, {" 1", 0}, {"+-1", -1}, {"++1", 0},
  };
  // In "+-1" the plus is dropped first, which puts the minus at the front where it is allowed. In
  // "++1" the second plus remains and makes the result 0.
  for (const auto& c : cases) EXPECT_EQ(StrToFloatChecked(c.text), c.value) << c.text;
}

// A value that rounds to zero from below keeps its sign, as it always has.
TEST(Values, FormatMmKeepsTheSignOfANegativeZero) {
  // 1.0005 has no exact double; the nearest one lies just below the half, so it rounds down to
  // "1.000".
  struct Case { double value; const char* text; } cases[] = {
      {0.0, "0.000"},      {-0.0, "-0.000"},   {-0.0004, "-0.000"}, {0.0004, "0.000"},
      {-0.0006, "-0.001"}, {1.0005, "1.000"},  {-12.5, "-12.500"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMm(c.value), c.text) << c.value;
}

TEST(Values, TruncToInt32Saturates) {
  EXPECT_EQ(TruncToInt32(1999.9), 1999);
  EXPECT_EQ(TruncToInt32(-1.9), -1);
  EXPECT_EQ(TruncToInt32(1e12), 2147483647);
  // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(TruncToInt32(-1e12), -2147483647 - 1);
  EXPECT_EQ(TruncToInt32(std::nan("")), 0);
}

TEST(Values, SecondsToText) {
  EXPECT_EQ(SecondsToText(3725), "1時間2分5秒");
  EXPECT_EQ(SecondsToText(59), "0時間0分59秒");
  // 90061 seconds are 25 hours and 61 seconds: the hours run on past 24 and do not turn into days.
  EXPECT_EQ(SecondsToText(90061), "25時間1分1秒");
  EXPECT_EQ(SecondsToText(-5), "0時間0分0秒");
}

TEST(Values, ParseAxisWords) {
  double x = 9, y = 9, z = 9;
  ParseAxisWords("X1.5 Y-2", x, y, z);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, -2);
  EXPECT_EQ(z, 9);
  // A new letter ends a word, so no spaces are needed. A3 is cut out as a word of its own and
  // ignored, number included.
  ParseAxisWords("z.25A3x-1", x, y, z);
  EXPECT_EQ(z, 0.25);
  EXPECT_EQ(x, -1);
  EXPECT_THROW(ParseAxisWords("X", x, y, z), EConvertError);
  // The second minus still belongs to the word, so the conversion is handed "1-2" and refuses it.
  EXPECT_THROW(ParseAxisWords("X1-2", x, y, z), EConvertError);
}

TEST(Names, TapNamesLoseSeparatorsAndKeepWholeCharacters) {
  EXPECT_EQ(CleanTapName("M3,x*1"), "M3x1");
  EXPECT_EQ(CleanTapName("a\r\nb"), "ab");
  EXPECT_EQ(CleanTapName(std::string(70, 'A')), std::string(64, 'A'));
  // 63 ASCII bytes and a double-byte character: the character would straddle
  // the 64th byte, so it goes whole.
  std::string name = std::string(63, 'A') + "漢";
  EXPECT_EQ(CleanTapName(name), std::string(63, 'A'));
  std::string kana = "ﾀｯﾌﾟ";  // single-byte in CP932
  // 60 letters and four one-byte kana fill the 64 bytes exactly, and only the X is cut. In UTF-8
  // the kana take 12 bytes, so this shows that the limit counts CP932 bytes.
  EXPECT_EQ(CleanTapName(std::string(60, 'B') + kana + "X"), std::string(60, 'B') + kana);
  std::string dbcs;
  for (int i = 0; i < 40; ++i) dbcs += "漢";
  std::string cut = CleanTapName(dbcs);
  // 40 characters take 80 bytes in CP932; 32 of them fill the limit.
  EXPECT_EQ(plat::utf8_to_cp932_lossy(cut).size(), 64u);
}

using Folders = ProgramDirFixture;

TEST_F(Folders, FixedFoldersAndTempNames) {
  EXPECT_EQ(GetTemplateDir(), dir_.string() + "/Template");
  EXPECT_EQ(GetOcdConfDir(), dir_.string() + "/ocdconf");
  EnsureFolder(GetTemplateDir());
  // The second call meets an existing folder and must leave it alone.
  EnsureFolder(GetTemplateDir());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Template"));
  std::string a = MakeTempFileName(), b = MakeTempFileName();
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(GetTempDir() + "/quo", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 4), ".TMP");
  EXPECT_FALSE(std::filesystem::exists(a));
}

TEST(Colours, AciPalette) {
  struct Case { int index; unsigned r, g, b; } cases[] = {
      {1, 255, 0, 0},     {2, 255, 255, 0},   {5, 0, 0, 255},    {7, 0, 0, 0},
      {0, 0, 0, 0},       {9, 0, 0, 0},       {256, 0, 0, 0},    {-1, 0, 0, 0},
      {10, 255, 0, 0},    {11, 255, 127, 127}, {12, 199, 0, 0},  {18, 31, 0, 0},
      {20, 255, 63, 0},   {40, 255, 191, 0},  {50, 255, 255, 0}, {60, 191, 255, 0},
      {56, 87, 74, 0},    {68, 23, 31, 8},    {130, 0, 255, 255}, {170, 0, 0, 255},
      {210, 255, 0, 255}, {240, 255, 0, 63},
      {250, 42, 42, 42},  {255, 255, 255, 255},
  };
  for (const auto& c : cases) {
    TColor col = AciToColor(c.index);
    EXPECT_EQ(ColorR(col), c.r) << c.index;
    EXPECT_EQ(ColorG(col), c.g) << c.index;
    EXPECT_EQ(ColorB(col), c.b) << c.index;
  }
  // 249: hue 23 (255, 0, 63) at value 31, pastel.
  TColor c249 = AciToColor(249);
  EXPECT_EQ(ColorR(c249), (31u + 31u) / 2);
  EXPECT_EQ(ColorB(c249), (63u * 31 / 255 + 31) / 2);
  // Green alone pins the byte order: it sits in the middle byte, with red below it and blue above.
  EXPECT_EQ(AciToColor(3), 0x0000FF00u);
}

TEST(Colours, LightenAndFlags) {
  EXPECT_EQ(LightenColor(0), RGBColor(170, 170, 170));
  // A third of each component is added to 170: 255 gives 255, 3 gives 171 and 30 gives 180.
  EXPECT_EQ(LightenColor(RGBColor(255, 3, 30)), RGBColor(255, 171, 180));
  SetColourVisible(5, false);
  EXPECT_FALSE(IsColourVisible(5));
  EXPECT_TRUE(IsColourSelectable(5));
  EXPECT_FALSE(IsColourPickable(5));
  // The flag tables last as long as the process, so the colour is made visible again for tests
  // that run later.
  SetColourVisible(5, true);
  EXPECT_TRUE(IsColourPickable(5));
  // Out-of-range colours index nothing and read as shown.
  SetColourVisible(300, false);
  SetColourSelectable(-1, false);
  EXPECT_TRUE(IsColourVisible(300));
  EXPECT_TRUE(IsColourSelectable(-1));
}

TEST(Computation, HelicalZFeed) {
  // 2 mm at 0.5 mm per turn: 4 turns of 2 pi × 1 mm at 60 mm/min.
  EXPECT_NEAR(HelicalZFeed(1, 2, 0.5, 60), 2 / (4 * 2 * kPi * 1 / 60), 1e-12);
  EXPECT_EQ(HelicalZFeed(1, 0, 0.5, 60), 0);
  EXPECT_EQ(HelicalZFeed(0, 2, 0.5, 60), 0);  // no circle: no finite feed
  // A zero pitch means endlessly many turns, and the depth divided by an infinite time is 0.
  EXPECT_EQ(HelicalZFeed(1, 2, 0, 60), 0);
}

}  // namespace
