// Stroke font: file glyph slots and bounds checks, curves, slant, and the
// outline mode on the installed IPA faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "quorin/import/font.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

using testfont::StkBuilder;

TEST(FontSlots, CodesMapToSlotsAsTheFileIsIndexed) {
  struct {
    std::uint32_t code;
    int slot;
  } cases[] = {
      {' ', 0}, {'A', 33}, {0x7E, 94}, {0xA1, 97}, {0xDF, 159},  // half-width katakana
      {0x8140, 160}, {0x889F, 1600},                            // JIS 0x2121 and 0x3021
      {0x88EA, 1675},                                         // JIS 0x306C (一)
      {0x8100, -1}, {0x817F, -1}, {0xA040, -1}, {0x10000, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(stk::SlotOfCode(c.code), c.slot) << std::hex << c.code;
}

TEST(FontFile, StraightAndCurveStrokesInTextUnits) {
  StkBuilder b;
  b.Glyph('A', 821, {{0, 179, 821, 1000, stk::kStraight, 0}, {0, 179, 821, 179, 410, 1000}});
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(b.Bytes()));
  f.outline = false;
  EXPECT_DOUBLE_EQ(f.MakeText("A"), 1.0);
  ASSERT_EQ(f.Count(), 11u);  // one line and ten curve pieces
  EXPECT_DOUBLE_EQ(f.GetItem(0).x1, 0.0);
  EXPECT_DOUBLE_EQ(f.GetItem(0).y1, 0.0);
  EXPECT_DOUBLE_EQ(f.GetItem(0).x2, 1.0);
  EXPECT_DOUBLE_EQ(f.GetItem(0).y2, 1.0);
  EXPECT_NEAR(f.GetItem(5).y2, 0.5 * (1000 - 179) / 821.0, 1e-12);  // apex of the curve at t = 0.5
  EXPECT_DOUBLE_EQ(f.GetItem(10).x2, 1.0);
  EXPECT_DOUBLE_EQ(f.descent, 0.18);

  // Second character starts at the pen position.
  EXPECT_DOUBLE_EQ(f.MakeText("AA"), 2.0);
  EXPECT_DOUBLE_EQ(f.GetItem(11).x1, 1.0);
}

TEST(FontFile, SlantShiftsByHeight) {
  StkBuilder b;
  b.Glyph('I', 300, {{0, 179, 0, 1000, stk::kStraight, 0}});
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(b.Bytes()));
  f.outline = false;
  f.slant = 0.2618;
  f.MakeText("I");
  ASSERT_EQ(f.Count(), 1u);
  EXPECT_NEAR(f.GetItem(0).x1, 0.0, 1e-12);
  EXPECT_NEAR(f.GetItem(0).x2, 0.268, 0.0005);
}

TEST(FontFile, JapaneseTextFindsShiftJisSlots) {
  StkBuilder b;
  b.Glyph(0x889F, 1000, {{0, 179, 1000, 179, stk::kStraight, 0}});  // 亜
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(b.Bytes()));
  f.outline = false;
  EXPECT_NEAR(f.MakeText("亜"), 1000 / 821.0, 1e-12);
  EXPECT_EQ(f.Count(), 1u);
  // A character without a CP932 code, and one without a glyph, add nothing.
  EXPECT_NEAR(f.MakeText("😀亜唖"), 1000 / 821.0, 1e-12);
  EXPECT_EQ(f.Count(), 1u);
}

TEST(FontFile, BadOffsetsAndCountsGiveEmptyGlyphs) {
  StkBuilder b;
  b.Glyph('A', 821, {{0, 179, 821, 1000, stk::kStraight, 0}});
  b.Glyph('B', 821, {{0, 179, 821, 1000, stk::kStraight, 0}});
  b.Glyph('C', 821, {{0, 179, 821, 1000, stk::kStraight, 0}});
  std::string bytes = b.Bytes();
  auto put = [&](std::size_t off, std::int32_t v) { std::memcpy(&bytes[off], &v, 4); };
  auto offset_of = [&](int slot) {
    std::int32_t o;
    std::memcpy(&o, &bytes[4 + 4 * slot], 4);
    return static_cast<std::size_t>(o);
  };
  put(offset_of(34), 0x7FFFFFFF);                  // B: stroke count far past the end
  put(4 + 4 * 35, static_cast<std::int32_t>(bytes.size()) - 4);  // C: offset whose header runs off the end
  put(4 + 4 * 1, -8);                              // '!': negative offset
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(bytes));
  f.outline = false;
  EXPECT_DOUBLE_EQ(f.MakeText("ABC!A"), 2.0);
  EXPECT_EQ(f.Count(), 2u);

  // A slot table longer than the file is no font at all.
  std::string bad = bytes;
  std::int32_t huge = 1 << 28;
  std::memcpy(&bad[0], &huge, 4);
  EXPECT_FALSE(f.LoadFontBytes(bad));
  EXPECT_FALSE(f.LoadFontBytes(""));
  EXPECT_FALSE(f.LoadFontFile("/nonexistent/quorin.stk"));
}

TEST(FontFile, LoneLeadByteAtTheEndHasNoGlyph) {
  StkBuilder b;
  b.Glyph('A', 821, {{0, 179, 821, 1000, stk::kStraight, 0}});
  b.Glyph(0x8841, 821, {{0, 179, 821, 179, stk::kStraight, 0}});
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontBytes(b.Bytes()));
  f.outline = false;
  EXPECT_DOUBLE_EQ(f.MakeTextCp932("A\x88"), 1.0);
  EXPECT_EQ(f.Count(), 1u);
  EXPECT_DOUBLE_EQ(f.MakeTextCp932("\x88" "A"), 1.0);  // lead byte and 'A' form 0x8841
}

TEST(FontFile, GeneratedFileHasLatinAndJapaneseGlyphs) {
  TFONTLINE f;
  ASSERT_TRUE(f.LoadFontFile(plat::exe_dir() + "/../bin/quorin.stk"));
  f.outline = false;
  for (const char* t : {"A", "z", "0", "ｱ", "あ", "日", "φ", "±"}) {
    EXPECT_GT(f.MakeText(t), 0.0) << t;
    EXPECT_GT(f.Count(), 0u) << t;
  }
  // Capitals reach one text height from the baseline.
  f.MakeText("H");
  double top = -1, bottom = 2;
  for (const auto& s : f.Strokes()) {
    top = std::max({top, s.y1, s.y2});
    bottom = std::min({bottom, s.y1, s.y2});
  }
  EXPECT_NEAR(top, 1.0, 0.01);
  EXPECT_NEAR(bottom, 0.0, 0.01);
}

TEST(FontOutline, SystemFaceNamesMapToInstalledFaces) {
  struct {
    const char* name;
    const char* file;
  } cases[] = {{"ＭＳ Ｐゴシック", "ipagp.ttf"}, {"ＭＳ ゴシック", "ipag.ttf"},
               {"ＭＳ 明朝", "ipam.ttf"},     {"ＭＳ Ｐ明朝", "ipamp.ttf"},
               {"IPAGothic", "ipag.ttf"},     {"HG明朝E", "ipam.ttf"}};
  for (const auto& c : cases) {
    TFONTLINE f;
    f.SetFontName(c.name);
    std::string file = f.OutlineFontFile();
    ASSERT_FALSE(file.empty()) << c.name;
    file = std::filesystem::canonical(file).string();  // Debian links the defaults through alternatives
    EXPECT_NE(file.find(c.file), std::string::npos) << c.name << " -> " << file;
  }
  TFONTLINE f;  // the default face
  EXPECT_NE(f.OutlineFontFile().find("ipagp.ttf"), std::string::npos);
}

TEST(FontOutline, GlyphsAreClosedContoursAboveTheDescent) {
  TFONTLINE f;
  ASSERT_TRUE(f.outline);
  double adv = f.MakeText("O");
  EXPECT_GT(adv, 0.3);
  EXPECT_LT(adv, 1.0);
  EXPECT_GT(f.descent, 0.05);
  EXPECT_LT(f.descent, 0.4);
  ASSERT_GT(f.Count(), 20u);  // curves are sampled, not cut to chords
  // Strokes run head to tail; every contour ends where it began.
  int breaks = 0;
  double sx = f.GetItem(0).x1, sy = f.GetItem(0).y1;
  for (std::size_t i = 0; i < f.Count(); ++i) {
    const auto& s = f.GetItem(i);
    EXPECT_GE(s.y1, -1e-9);
    EXPECT_LE(s.x1, adv + 0.05);
    bool last = i + 1 == f.Count();
    if (last || std::hypot(f.GetItem(i + 1).x1 - s.x2, f.GetItem(i + 1).y1 - s.y2) > 1e-9) {
      ++breaks;
      EXPECT_NEAR(s.x2, sx, 1e-9);
      EXPECT_NEAR(s.y2, sy, 1e-9);
      if (!last) {
        sx = f.GetItem(i + 1).x1;
        sy = f.GetItem(i + 1).y1;
      }
    }
  }
  EXPECT_EQ(breaks, 2);  // outer and inner contour of "O"

  // The second character starts one advance further; Japanese has outlines too.
  double adv2 = f.MakeText("O日");
  EXPECT_GT(adv2, adv + 0.5);
  EXPECT_GT(f.Count(), 40u);
}

}  // namespace
