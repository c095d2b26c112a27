// DXF reader: generated R12/R2000 fixtures, hand-written fault cases, the
// mirror and rotation pass, text placement and the progress messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/tests/fixture_path.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

using Post = std::pair<std::uintptr_t, std::intptr_t>;

// "0|SECTION|2|ENTITIES|..." as DXF lines.
std::string Dxf(std::string pairs) {
  std::replace(pairs.begin(), pairs.end(), '|', '\n');
  return pairs + "\n";
}

std::string Entities(const std::string& body) { return Dxf("0|SECTION|2|ENTITIES|" + body + "|0|ENDSEC|0|EOF"); }

// A test font: every glyph is one vertical stroke of one text height at its
// pen position, with its own advance, so positions show which glyphs came.
std::string TestFont() {
  testfont::StkBuilder b;
  auto bar = [&](std::uint32_t code, std::int32_t adv) { b.Glyph(code, adv, {{0, 179, 0, 1000, stk::kStraight, 0}}); };
  // 'H': two bars and a cross stroke, 0.6 wide, advance 0.8.
  b.Glyph('H', 657, {{0, 179, 0, 1000, stk::kStraight, 0}, {493, 179, 493, 1000, stk::kStraight, 0},
                     {0, 589, 493, 589, stk::kStraight, 0}});
  bar('A', 821);
  bar('B', 821);
  bar('1', 411);
  bar('0', 411);
  bar(0x93FA, 1642);  // 日
  bar(0x967B, 1642);  // 本
  bar(0x83D3, 821);   // φ
  return b.Bytes();
}

class DxfRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs the cases as parallel processes: one font file each.
    fontpath_ = ::testing::TempDir() + "dxfread_font_" + std::to_string(::getpid()) + ".stk";
    std::ofstream(fontpath_, std::ios::binary) << TestFont();
    r.items = &items;
    r.fontfile = fontpath_;
    r.post = [this](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  }
  void TearDown() override { std::filesystem::remove(fontpath_); }
  void ReadBytes(const std::string& bytes) { r.ExecuteBytes(bytes); }
  void ReadFile(const char* fixture) {
    r.filename = FixturePath(fixture);
    r.Execute();
  }
  // Reads the fixture and compares it with ezdxf's world reading of it.
  void ExpectWorld(const std::string& file);
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    for (int i = 0; i < items.Count(); ++i)
      if (items.GetItem(i)->kind == T::Kind) out.push_back(static_cast<T*>(items.GetItem(i)));
    return out;
  }

  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
  TDXFITEMS items;
  TDXFREAD r;
  std::vector<Post> posts;
  std::string fontpath_;
};

// ---------------------------------------------------------------- fixtures

TEST_F(DxfRead, EntitiesOfR12AndR2000OnSelectedLayers) {
  for (const char* file : {"r12_entities.dxf", "r2000_entities.dxf"}) {
    SCOPED_TRACE(file);
    r.layers = {"CUT"};
    ReadFile(file);
    EXPECT_EQ(r.error, 0);
    auto lines = All<TDXFITEM_LINE>();
    // Single entities: the CUT line (colour 1) and the layer-0 line (by layer -> 0);
    // the WALL line is not selected.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0]->colour, 1);
    EXPECT_EQ(lines[0]->group, -1);
    EXPECT_DOUBLE_EQ(lines[0]->x2, 10);
    EXPECT_EQ(lines[1]->colour, 0);
    EXPECT_DOUBLE_EQ(lines[1]->x1, 5);
    auto arcs = All<TDXFITEM_ARC>();
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0]->colour, 3);
    EXPECT_DOUBLE_EQ(arcs[0]->end, 90);
    auto circles = All<TDXFITEM_CIRCLE>();
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_DOUBLE_EQ(circles[0]->r, 2);
    auto points = All<TDXFITEM_POINT>();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->colour, 5);

    auto count_y = [&](double y) {
      return std::count_if(lines.begin(), lines.end(), [&](auto* l) { return l->y1 >= y && l->y1 <= y + 5 && !l->IsTextStroke(); });
    };
    EXPECT_EQ(count_y(20), 2);  // open POLYLINE
    EXPECT_EQ(count_y(30), 3);  // closed POLYLINE gets its closing segment
    if (std::string(file) == "r2000_entities.dxf") {
      EXPECT_EQ(count_y(40), 2);  // open LWPOLYLINE
      EXPECT_EQ(count_y(50), 3);  // closed LWPOLYLINE
      EXPECT_EQ(count_y(60), 3);  // closed LWPOLYLINE on layer 0, although "0" is not in the list
      EXPECT_EQ(count_y(70), 0);  // WALL
      EXPECT_DOUBLE_EQ(r.maxy, 65);  // the WALL polyline's vertices do not grow the bounds
    }
    // "AB" at (50, 0), height 5: two strokes with the text mark and a group.
    std::vector<TDXFITEM_LINE*> text;
    for (auto* l : lines)
      if (l->IsTextStroke()) text.push_back(l);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0]->colour, static_cast<std::int32_t>(0x80000000u));
    EXPECT_DOUBLE_EQ(text[0]->x1, 50);
    EXPECT_DOUBLE_EQ(text[1]->x1, 55);
    EXPECT_DOUBLE_EQ(text[0]->y2, 5);
    EXPECT_GT(text[0]->group, 0);
    EXPECT_DOUBLE_EQ(r.minx, 0);
    EXPECT_DOUBLE_EQ(r.miny, -5);  // arc at (20, 0), radius 5

    r.layers = {"CUT", "WALL"};
    ReadFile(file);
    bool wall = false;
    for (auto* l : All<TDXFITEM_LINE>()) wall |= l->colour == 2;
    EXPECT_TRUE(wall);
  }
}

TEST_F(DxfRead, NestedInsertionsSubtractBasePoints) {
  for (const char* file : {"r12_blocks.dxf", "r2000_blocks.dxf"}) {
    SCOPED_TRACE(file);
    ReadFile(file);
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(items.Count(), 4);
    // OUTER (base 10,10) at (100,50) holds INNER (base 1,1) at (10,10).
    auto* inner = static_cast<TDXFITEM_LINE*>(items.GetItem(0));
    ASSERT_EQ(inner->kind, TDXFITEMKIND::Line);
    EXPECT_DOUBLE_EQ(inner->x1, 100);
    EXPECT_DOUBLE_EQ(inner->y1, 50);
    EXPECT_DOUBLE_EQ(inner->x2, 102);
    EXPECT_EQ(inner->ColourIndex(), 0);  // by block, inside a by-layer insertion
    auto* circle = static_cast<TDXFITEM_CIRCLE*>(items.GetItem(1));
    ASSERT_EQ(circle->kind, TDXFITEMKIND::Circle);
    EXPECT_DOUBLE_EQ(circle->cx, 102);
    EXPECT_DOUBLE_EQ(circle->cy, 50);
    EXPECT_EQ(circle->colour, 2);
    auto* arc = static_cast<TDXFITEM_ARC*>(items.GetItem(2));
    ASSERT_EQ(arc->kind, TDXFITEMKIND::Arc);
    EXPECT_DOUBLE_EQ(arc->cx, 100);
    EXPECT_DOUBLE_EQ(arc->cy, 52);
    EXPECT_EQ(arc->colour, 5);  // by block takes the insertion's colour
    EXPECT_NE(inner->group, circle->group);
    EXPECT_EQ(circle->group, arc->group);
    // INNER at (0,0) scaled 3 in x, then turned by 90: a line alone may
    // stretch unevenly.
    auto* turned = static_cast<TDXFITEM_LINE*>(items.GetItem(3));
    EXPECT_DOUBLE_EQ(turned->x1, 0);
    EXPECT_DOUBLE_EQ(turned->y1, 0);
    EXPECT_DOUBLE_EQ(turned->x2, 0);
    EXPECT_DOUBLE_EQ(turned->y2, 6);
  }
}

TEST_F(DxfRead, Cp932TextWithControlSequence) {
  ReadFile("cp932_text.dxf");
  EXPECT_EQ(r.error, 0);
  auto lines = All<TDXFITEM_LINE>();
  // 日 本 φ 1 0, height 2: bars at the pen positions.
  ASSERT_EQ(lines.size(), 5u);
  const double x[] = {0, 4, 8, 10, 11};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(lines[i]->x1, x[i], 0.01) << i;
}

TEST_F(DxfRead, ByteOrderMarksSelectUtf8AndUtf16) {
  const std::string body = Entities("0|TEXT|8|0|10|0|20|0|40|2|1|日本%%c10");
  const std::u16string wide = plat::utf8_to_utf16(body).value_or(u"");
  std::string le = "\xFF\xFE";
  for (char16_t c : wide) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
  }
  for (const std::string& bytes : {"\xEF\xBB\xBF" + body, le}) {
    ReadBytes(bytes);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(All<TDXFITEM_LINE>().size(), 5u);  // the same five glyphs as the CP932 file
  }
}

TEST_F(DxfRead, OutlineFontStrokesText) {
  r.useoutline = true;
  ReadBytes(Entities("0|TEXT|8|0|10|10|20|20|40|5|1|A日"));
  auto lines = All<TDXFITEM_LINE>();
  ASSERT_GT(lines.size(), 10u);
  for (auto* l : lines) {
    EXPECT_TRUE(l->IsTextStroke());
    EXPECT_GE(l->x1, 10 - 0.1);  // side bearings may reach a little left
    EXPECT_GE(l->y1, 20 - 1e-9);  // the outline's descent is above the base point
    EXPECT_LE(l->y1, 25 + 1e-9);
  }
}

TEST_F(DxfRead, TextJustification) {
  ReadFile("text_align.dxf");
  ASSERT_EQ(r.error, 0);
  // "H", height 10, strokes 6 wide with advance 8; at (40, 20 i) with the
  // second point (60, 20 i) for ALIGNED and FIT.
  const double h = 10, w = 493 / 821.0 * h, W = 657 / 821.0 * h, desc = 0.18 * h;
  struct Case {
    int h72, v73;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 1}, {1, 1},
               {2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}};
  auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 3u * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    double y = 20.0 * i;
    double left = cases[i].h72 == 1 ? 40 - W / 2 : cases[i].h72 == 2 ? 40 - W : 40;
    double bottom = cases[i].v73 == 1 ? y + desc : cases[i].v73 == 2 ? y - h / 2 : cases[i].v73 == 3 ? y - h : y;
    double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
    for (int k = 0; k < 3; ++k) {
      auto* l = lines[3 * i + k];
      lo_x = std::min({lo_x, l->x1, l->x2});
      hi_x = std::max({hi_x, l->x1, l->x2});
      lo_y = std::min({lo_y, l->y1, l->y2});
      hi_y = std::max({hi_y, l->y1, l->y2});
    }
    EXPECT_NEAR(lo_x, left, 1e-9);
    EXPECT_NEAR(hi_x, left + w, 1e-9);
    EXPECT_NEAR(lo_y, bottom, 1e-9);
    EXPECT_NEAR(hi_y, bottom + h, 1e-9);
  }
}

TEST_F(DxfRead, TextRotationMirrorFlagsAndSlant) {
  // "H" at (20, 30) height 5, rotated 90: its strokes stand left of the origin.
  ReadBytes(Entities("0|TEXT|8|0|10|20|20|30|40|5|1|H|50|90"));
  auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[0]->x1, 20, 1e-9);
  EXPECT_NEAR(lines[0]->y1, 30, 1e-9);
  EXPECT_NEAR(lines[0]->x2, 15, 1e-9);  // the bar from (0,0) to (0,5) turned to point along -x
  EXPECT_NEAR(lines[0]->y2, 30, 1e-9);

  // Generation flag 2 mirrors x within the strokes' own range.
  ReadBytes(Entities("0|TEXT|8|0|10|0|20|0|40|1|1|AH|71|2"));
  lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NEAR(lines[0]->x1, 1 + 493 / 821.0, 1e-9);  // 'A' bar moves to the far end

  // Oblique 45 degrees: the top of a bar moves right by one height.
  ReadBytes(Entities("0|TEXT|8|0|10|0|20|0|40|2|1|A|51|45"));
  lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->x2 - lines[0]->x1, 2, 1e-9);
}

TEST(DxfText, ControlSequences) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"%%c10", "φ10"},  {"%%d", ""},        {"50%%%", "50%"}, {"%%Otop%%U", "￣top＿"},
               {"%%p0.1", "±0.1"}, {"%%C", ""},        {"a%%", "a%%"},   {"a%", "a%"},
               {"%%日x", "x"},     {"100%", "100%"}};
  for (const auto& c : cases) EXPECT_EQ(TDXFREAD::RewriteText(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- faults

TEST_F(DxfRead, SelfAndCyclicInsertionsFailOnlyThemselves) {
  std::string blocks =
      "0|SECTION|2|BLOCKS|"
      "0|BLOCK|8|0|2|SELF|10|0|20|0|0|LINE|8|0|10|0|20|0|11|1|21|0|0|INSERT|8|0|2|SELF|10|5|20|0|0|ENDBLK|"
      "0|BLOCK|8|0|2|P|10|0|20|0|0|LINE|8|0|10|0|20|0|11|1|21|0|0|INSERT|8|0|2|Q|10|0|20|0|0|ENDBLK|"
      "0|BLOCK|8|0|2|Q|10|0|20|0|0|INSERT|8|0|2|P|10|0|20|0|0|ENDBLK|"
      "0|BLOCK|8|0|2|OK|10|0|20|0|0|LINE|8|0|10|0|20|0|11|2|21|0|0|INSERT|8|0|2|MISSING|10|0|20|0|0|ENDBLK|"
      "0|ENDSEC|";
  ReadBytes(Dxf(blocks +
                "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|SELF|10|0|20|0|0|INSERT|8|0|2|P|10|0|20|0|"
                "0|INSERT|8|0|2|OK|10|7|20|7|0|LINE|8|0|10|9|20|9|11|10|21|9|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  ASSERT_EQ(items.Count(), 2);  // OK's line (its missing nested block adds nothing) and the last line
  EXPECT_DOUBLE_EQ(static_cast<TDXFITEM_LINE*>(items.GetItem(0))->x2, 9);
  EXPECT_DOUBLE_EQ(static_cast<TDXFITEM_LINE*>(items.GetItem(1))->x1, 9);
}

TEST_F(DxfRead, DeepAndExplosiveInsertionsAreCapped) {
  // A chain of 40 blocks each inserting the next: deeper than the limit.
  std::string b = "0|SECTION|2|BLOCKS|";
  for (int i = 0; i < 40; ++i)
    b += "0|BLOCK|8|0|2|C" + std::to_string(i) + "|10|0|20|0|0|LINE|8|0|10|0|20|0|11|1|21|0|" +
         (i + 1 < 40 ? "0|INSERT|8|0|2|C" + std::to_string(i + 1) + "|10|0|20|0|" : "") + "0|ENDBLK|";
  // Eight levels of ten insertions each: 10^8 lines, far beyond the item cap.
  for (int i = 0; i < 8; ++i) {
    b += "0|BLOCK|8|0|2|X" + std::to_string(i) + "|10|0|20|0|";
    for (int k = 0; k < 10; ++k)
      b += i + 1 < 8 ? "0|INSERT|8|0|2|X" + std::to_string(i + 1) + "|10|0|20|0|" : "0|LINE|8|0|10|0|20|0|11|1|21|0|";
    b += "0|ENDBLK|";
  }
  b += "0|ENDSEC|";
  ReadBytes(Dxf(b + "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|C0|10|0|20|0|0|INSERT|8|0|2|X0|10|0|20|0|"
                    "0|INSERT|8|0|2|C10|10|0|20|0|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(items.Count(), 30);  // only C10..C39: within the depth limit
}

TEST_F(DxfRead, InsertionsThatAddNothingStillCountAgainstTheCap) {
  // Twelve levels of ten insertions each, ending in a block that inserts a
  // missing one: no item is ever added, but the walk visits 10^12 blocks.
  std::string b = "0|SECTION|2|BLOCKS|";
  for (int i = 0; i < 12; ++i) {
    b += "0|BLOCK|8|0|2|E" + std::to_string(i) + "|10|0|20|0|";
    std::string inner = "MISSING";
    if (i + 1 < 12) inner = 'E' + std::to_string(i + 1);
    for (int k = 0; k < 10; ++k) {
      b += "0|INSERT|8|0|2|";
      b += inner;
      b += "|10|0|20|0|";
    }
    b += "0|ENDBLK|";
  }
  b += "0|ENDSEC|";
  std::string ents;
  for (int k = 0; k < 50; ++k) ents += "0|INSERT|8|0|2|E0|10|0|20|0|";
  ReadBytes(Dxf(b + "0|SECTION|2|ENTITIES|" + ents + "0|LINE|8|0|10|0|20|0|11|1|21|0|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(items.Count(), 1);
}

TEST_F(DxfRead, OverlongTextIsDrawnOnlyUpToItsCap) {
  // Strokes grow far beyond the text's bytes: a megabyte of text in one
  // entity draws only its first kMaxTextBytes bytes ('H' is three strokes),
  // and never splits a character.
  ReadBytes(Entities("0|TEXT|8|0|10|0|20|0|40|1|1|" + std::string(1 << 20, 'H')));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(static_cast<std::size_t>(items.Count()), 3 * TDXFREAD::kMaxTextBytes);
  std::string kanji;  // 日 is three bytes of UTF-8: the cut falls inside one
  while (kanji.size() < TDXFREAD::kMaxTextBytes + 4) kanji += "日";
  items.Clear();
  ReadBytes("\xEF\xBB\xBF" + Entities("0|TEXT|8|0|10|0|20|0|40|1|1|" + kanji));
  EXPECT_EQ(static_cast<std::size_t>(items.Count()), TDXFREAD::kMaxTextBytes / 3);
}

TEST_F(DxfRead, AFailureInsideTheReaderEndsItWithTheErrorFlag) {
  // Stands in for any failure inside the worker (out of memory on a huge
  // drawing): nothing may escape the thread, and the finishing message that
  // frees the main window still comes.
  bool thrown = false;
  r.post = [&](std::uintptr_t w, std::intptr_t l) {
    posts.emplace_back(w, l);
    if (w == 1 && l == 0 && !thrown) {
      thrown = true;
      throw std::bad_alloc();
    }
  };
  EXPECT_NO_THROW(ReadBytes(Entities("0|LINE|8|0|10|0|20|0|11|1|21|0")));
  EXPECT_EQ(r.error, -1);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back(), Post(0, 0));
}

TEST_F(DxfRead, GeometryThatOverflowsIsLeftOut) {
  // Every number parses, but a huge text height or radius carries strokes
  // and bounds to infinity: such items are left out, the rest stays.
  for (int angle : {0, 1}) {
    r.angle = angle;
    r.reverse = angle == 1;
    ReadBytes(Entities("0|TEXT|8|0|10|0|20|0|40|1e308|50|45|1|HAB0|0|CIRCLE|8|0|10|1e308|20|0|40|1e308|"
                       "0|LINE|8|0|10|0|20|0|11|1|21|0"));
    EXPECT_EQ(r.error, 0);
    ASSERT_FALSE(All<TDXFITEM_LINE>().empty());
    for (auto* l : All<TDXFITEM_LINE>())
      EXPECT_TRUE(std::isfinite(l->x1) && std::isfinite(l->y1) && std::isfinite(l->x2) && std::isfinite(l->y2));
    EXPECT_TRUE(All<TDXFITEM_CIRCLE>().empty());
    EXPECT_TRUE(std::isfinite(r.minx) && std::isfinite(r.maxx) && std::isfinite(r.miny) && std::isfinite(r.maxy));
  }
}

TEST_F(DxfRead, FailedInsertBeforeEndsecKeepsReading) {
  // An empty block is dropped, so inserting it fails right before ENDSEC.
  ReadBytes(Dxf("0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|*Paper_Space|10|0|20|0|0|ENDBLK|0|ENDSEC|"
                "0|SECTION|2|ENTITIES|0|LINE|8|0|10|0|20|0|11|1|21|0|0|INSERT|8|0|2|*Paper_Space|10|0|20|0|0|ENDSEC|"
                "0|SECTION|2|ENTITIES|0|LINE|8|0|10|5|20|0|11|6|21|0|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(items.Count(), 2);
}

TEST_F(DxfRead, ColoursOutOfRangeCountAsByLayer) {
  ReadBytes(Entities("0|LINE|8|0|62|300|10|0|20|0|11|1|21|0|0|LINE|8|0|62|-5|10|0|20|0|11|1|21|0|"
                     "0|LINE|8|0|62|BYBLOCK|10|0|20|0|11|1|21|0|0|LINE|8|0|62|7|10|0|20|0|11|1|21|0"));
  ASSERT_EQ(items.Count(), 4);
  EXPECT_EQ(items.GetItem(0)->colour, 0);
  EXPECT_FALSE(items.GetItem(0)->IsTextStroke());
  EXPECT_EQ(items.GetItem(1)->colour, 0);
  EXPECT_EQ(items.GetItem(2)->colour, 0);
  EXPECT_EQ(items.GetItem(3)->colour, 7);

  r.ignorecolor = true;
  ReadBytes(Entities("0|LINE|8|0|62|7|10|0|20|0|11|1|21|0"));
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(items.GetItem(0)->colour, 0);
}

TEST_F(DxfRead, BlockDefinitionsAndUnselectedLayersLeaveBoundsAlone) {
  ReadBytes(Dxf("0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|FAR|10|0|20|0|"
                "0|LWPOLYLINE|8|0|70|0|10|1000|20|1000|10|2000|20|2000|0|ENDBLK|0|ENDSEC|"
                "0|SECTION|2|ENTITIES|0|POLYLINE|8|WALL|66|1|0|VERTEX|8|WALL|10|-500|20|-500|0|VERTEX|8|WALL|10|500|20|500|0|SEQEND|"
                "0|LINE|8|0|10|-1|20|-2|11|-3|21|-4|0|ENDSEC|0|EOF"));
  ASSERT_EQ(items.Count(), 1);
  EXPECT_DOUBLE_EQ(r.minx, -3);
  EXPECT_DOUBLE_EQ(r.maxx, -1);
  EXPECT_DOUBLE_EQ(r.miny, -4);
  EXPECT_DOUBLE_EQ(r.maxy, -2);
  EXPECT_DOUBLE_EQ(r.centrex, -2);  // negative drawings have negative centres
  EXPECT_DOUBLE_EQ(r.centrey, -3);
}

TEST_F(DxfRead, BoundsStartFromTheFirstItemWhereverTheDrawingLies) {
  // A drawing wholly beyond the old starting values of +-999,999,999 used to
  // keep them as its minimum or maximum.
  struct Case {
    const char* line;
    double minx, maxx, miny, maxy;
  };
  const Case cases[] = {
      {"10|2e9|20|3e9|11|2.5e9|21|4e9", 2e9, 2.5e9, 3e9, 4e9},
      {"10|-2e9|20|-3e9|11|-2.5e9|21|-4e9", -2.5e9, -2e9, -4e9, -3e9},
      {"10|5|20|6|11|5|21|6", 5, 5, 6, 6},
  };
  for (const Case& c : cases) {
    ReadBytes(Entities(std::string("0|LINE|8|0|") + c.line));
    ASSERT_EQ(items.Count(), 1) << c.line;
    EXPECT_DOUBLE_EQ(r.minx, c.minx) << c.line;
    EXPECT_DOUBLE_EQ(r.maxx, c.maxx) << c.line;
    EXPECT_DOUBLE_EQ(r.miny, c.miny) << c.line;
    EXPECT_DOUBLE_EQ(r.maxy, c.maxy) << c.line;
    EXPECT_DOUBLE_EQ(r.centrex, (c.minx + c.maxx) / 2) << c.line;
  }
  // Mirrored about its own centre, a far drawing stays where it was.
  r.reverse = true;
  ReadBytes(Entities("0|LINE|8|0|10|2e9|20|0|11|3e9|21|0"));
  auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(std::min(lines[0]->x1, lines[0]->x2), 2e9);
  EXPECT_DOUBLE_EQ(std::max(lines[0]->x1, lines[0]->x2), 3e9);
}

TEST_F(DxfRead, MirrorAndRotationNearTheLargestDoubleStayFinite) {
  // minx + maxx overflowed: the mirror and rotation sent every point and the
  // centre to infinity.
  for (int angle : {0, 1, 2, 3}) {
    r.angle = angle;
    r.reverse = angle == 0;
    ReadBytes(Entities("0|LINE|8|0|10|1.5e308|20|1.7e308|11|1e308|21|1.2e308|0|POINT|8|0|10|1.6e308|20|1.3e308"));
    ASSERT_EQ(items.Count(), 2);
    auto lines = All<TDXFITEM_LINE>();
    ASSERT_EQ(lines.size(), 1u);
    const auto* l = lines[0];
    EXPECT_TRUE(std::isfinite(l->x1) && std::isfinite(l->y1) && std::isfinite(l->x2) && std::isfinite(l->y2)) << angle;
    EXPECT_TRUE(std::isfinite(r.centrex) && std::isfinite(r.centrey)) << angle;
    const double tol = 1e-12 * 1.7e308;  // rounding of the reflection
    for (double x : {l->x1, l->x2}) EXPECT_TRUE(x >= r.minx - tol && x <= r.maxx + tol) << angle;
    for (double y : {l->y1, l->y2}) EXPECT_TRUE(y >= r.miny - tol && y <= r.maxy + tol) << angle;
  }
}

TEST_F(DxfRead, ClosedLwPolylineWithRepeatedEndGetsNoClosingLine) {
  ReadBytes(Entities("0|LWPOLYLINE|8|0|70|1|10|0|20|0|10|10|20|0|10|10|20|5|10|0.0005|20|0"));
  EXPECT_EQ(items.Count(), 3);
}

// A light-weight polyline without a vertex adds nothing, open or closed,
// and the drawing reads on.
TEST_F(DxfRead, LwPolylineWithoutAVertexAddsNothing) {
  for (const char* flags : {"70|0", "70|1"}) {
    ReadBytes(Entities(std::string("0|LWPOLYLINE|8|0|") + flags + "|0|LINE|8|0|10|0|20|0|11|1|21|0"));
    EXPECT_EQ(r.error, 0) << flags;
    EXPECT_EQ(items.Count(), 1) << flags;
  }
}

// ---------------------------------------------------------------- bulges

// The generated fixtures' polylines against ezdxf's own reading of the same
// files (bulge_expected.txt): every segment in file order, arcs within 1 µm
// in centre, radius and the points their angles give.
TEST_F(DxfRead, BulgedPolylinesAreTheArcsEzdxfReads) {
  std::string table;
  ASSERT_TRUE(plat::read_file(FixturePath("bulge_expected.txt"), table));
  plat::LineReader lines(table);
  std::string_view line;
  std::map<std::string, std::vector<std::vector<std::string>>> want;
  while (lines.next(line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> f;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t sp = std::min(line.find(' ', at), line.size());
      f.emplace_back(line.substr(at, sp - at));
      at = sp + 1;
    }
    want[f[0]].emplace_back(f.begin() + 1, f.end());
  }
  ASSERT_EQ(want.size(), 2u);
  constexpr double kTol = 0.001;
  auto num = [](const std::string& t) {
    double v = 0;
    EXPECT_TRUE(plat::parse_double(t, v)) << t;
    return v;
  };
  for (const auto& [file, rows] : want) {
    SCOPED_TRACE(file);
    ReadFile(file.c_str());
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(items.Count(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& w = rows[i];
      const TDXFITEM* it = items.GetItem(static_cast<int>(i));
      if (w[0] == "L") {
        ASSERT_EQ(it->kind, TDXFITEMKIND::Line);
        const auto* l = static_cast<const TDXFITEM_LINE*>(it);
        EXPECT_NEAR(l->x1, num(w[1]), kTol);
        EXPECT_NEAR(l->y1, num(w[2]), kTol);
        EXPECT_NEAR(l->x2, num(w[3]), kTol);
        EXPECT_NEAR(l->y2, num(w[4]), kTol);
        continue;
      }
      ASSERT_EQ(it->kind, TDXFITEMKIND::Arc);
      const auto* a = static_cast<const TDXFITEM_ARC*>(it);
      EXPECT_NEAR(a->cx, num(w[1]), kTol);
      EXPECT_NEAR(a->cy, num(w[2]), kTol);
      EXPECT_NEAR(a->r, num(w[3]), kTol);
      for (int k : {0, 1}) {
        const double got = (k == 0 ? a->start : a->end) * M_PI / 180, exp = num(w[4 + k]) * M_PI / 180;
        EXPECT_NEAR(std::hypot(std::cos(got) - std::cos(exp), std::sin(got) - std::sin(exp)) * a->r, 0, kTol)
            << (k == 0 ? "start " : "end ") << a->start << " " << a->end;
      }
    }
    // The plate with R5 corners: bounded by its outline, not by whole circles.
    EXPECT_NEAR(r.miny, -2.75 - 8.105746418436738, kTol);  // the 2.5 bulge dips below its chord
    EXPECT_NEAR(r.minx, 0, kTol);
  }
}

TEST_F(DxfRead, BulgesOfEveryKindOfPolyline) {
  // A bulge of 1 is a half circle; negative runs clockwise, so the arc item
  // (always counter-clockwise) runs from the second vertex to the first.
  struct Case {
    const char* name;
    std::string body;
    double cx, cy, r, start, end;
  } cases[] = {
      {"lw ccw", "0|LWPOLYLINE|8|0|10|0|20|0|42|1|10|10|20|0", 5, 0, 5, 180, 0},
      {"lw cw", "0|LWPOLYLINE|8|0|10|0|20|0|42|-1|10|10|20|0", 5, 0, 5, 0, 180},
      {"lw widths before the bulge", "0|LWPOLYLINE|8|0|10|0|20|0|40|0.2|41|0.2|42|1|10|10|20|0", 5, 0, 5, 180, 0},
      {"vertex", "0|POLYLINE|8|0|66|1|0|VERTEX|8|0|10|0|20|0|42|1|0|VERTEX|8|0|10|10|20|0|0|SEQEND", 5, 0, 5, 180, 0},
      {"vertex bulge on the last vertex only",
       "0|POLYLINE|8|0|66|1|0|VERTEX|8|0|10|0|20|0|0|VERTEX|8|0|10|10|20|0|42|1|0|SEQEND", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadBytes(Entities(c.body));
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(items.Count(), 1);
    if (c.r == 0) {
      EXPECT_EQ(items.GetItem(0)->kind, TDXFITEMKIND::Line);  // an open polyline's last bulge shapes nothing
      continue;
    }
    ASSERT_EQ(items.GetItem(0)->kind, TDXFITEMKIND::Arc);
    const auto* a = static_cast<const TDXFITEM_ARC*>(items.GetItem(0));
    EXPECT_NEAR(a->cx, c.cx, 1e-9);
    EXPECT_NEAR(a->cy, c.cy, 1e-9);
    EXPECT_NEAR(a->r, c.r, 1e-9);
    EXPECT_NEAR(a->start, c.start, 1e-9);
    EXPECT_NEAR(a->end, c.end, 1e-9);
  }
  // A closed POLYLINE of two vertices is a round slot: its way back is an arc too.
  ReadBytes(Entities("0|POLYLINE|8|0|66|1|70|1|0|VERTEX|8|0|10|0|20|0|42|1|0|VERTEX|8|0|10|10|20|0|42|1|0|SEQEND"));
  EXPECT_EQ(All<TDXFITEM_ARC>().size(), 2u);
  EXPECT_TRUE(All<TDXFITEM_LINE>().empty());
  // The closing segment of a closed LWPOLYLINE takes the last vertex's bulge.
  ReadBytes(Entities("0|LWPOLYLINE|8|0|70|1|10|0|20|0|10|10|20|0|10|10|20|10|42|-0.5"));
  ASSERT_EQ(All<TDXFITEM_ARC>().size(), 1u);
  EXPECT_EQ(All<TDXFITEM_LINE>().size(), 2u);
  // In a block the arc is moved with the insertion.
  ReadBytes(Dxf("0|SECTION|2|BLOCKS|0|BLOCK|2|B|10|0|20|0|0|LWPOLYLINE|8|0|10|0|20|0|42|1|10|10|20|0|0|ENDBLK|0|ENDSEC|"
                "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|B|10|100|20|50|0|ENDSEC|0|EOF"));
  ASSERT_EQ(All<TDXFITEM_ARC>().size(), 1u);
  EXPECT_NEAR(All<TDXFITEM_ARC>()[0]->cx, 105, 1e-9);
  EXPECT_NEAR(All<TDXFITEM_ARC>()[0]->cy, 50, 1e-9);
  EXPECT_NEAR(r.miny, 45, 1e-9);  // the half circle below the chord, not the whole circle
  EXPECT_NEAR(r.maxy, 50, 1e-9);
  // A bulge that is no number ends the parse as any bad number does.
  ReadBytes(Entities("0|LWPOLYLINE|8|0|10|0|20|0|42|x|10|10|20|0"));
  EXPECT_EQ(r.error, -1);
}

TEST(DxfBulge, NearlyStraightSegmentsStayLines) {
  TBULGEARC a{};
  // Sagitta |b| × chord / 2: 0.4 µm over 10 mm is a line, 0.6 µm an arc.
  EXPECT_FALSE(BulgeToArc(0, 0, 10, 0, 0.8e-4, a));
  ASSERT_TRUE(BulgeToArc(0, 0, 10, 0, 1.2e-4, a));
  EXPECT_NEAR(a.cx, 5, 1e-6);
  EXPECT_NEAR(std::hypot(a.cx, a.cy), a.r, 1e-6);  // passes through both ends
  EXPECT_NEAR(std::hypot(a.cx - 10, a.cy), a.r, 1e-6);
  EXPECT_FALSE(BulgeToArc(3, 3, 3, 3, 1, a));  // ends on one point
  EXPECT_FALSE(BulgeToArc(0, 0, 10, 0, 0, a));
}

// ---------------------------------------------------------------- world coordinates

struct Pt {
  double x, y;
};

// world_expected.txt, written by make_world_fixtures.py: ezdxf's reading of
// the generated fixtures in world coordinates, each file's rows in order.
struct WorldRow {
  std::string kind;
  std::vector<double> v;
  std::string name;  // E: the block left out
};

const std::map<std::string, std::vector<WorldRow>>& WorldTable() {
  static const auto table = [] {
    std::map<std::string, std::vector<WorldRow>> t;
    std::string text;
    EXPECT_TRUE(plat::read_file(FixturePath("world_expected.txt"), text));
    plat::LineReader lines(text);
    std::string_view line;
    while (lines.next(line)) {
      if (line.empty() || line.front() == '#') continue;
      std::vector<std::string> f;
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t sp = std::min(line.find(' ', at), line.size());
        f.emplace_back(line.substr(at, sp - at));
        at = sp + 1;
      }
      WorldRow row{f[1], {}, {}};
      if (row.kind == "E") {
        row.name = f[2];
      } else {
        for (std::size_t i = 2; i < f.size(); ++i) {
          double v = 0;
          EXPECT_TRUE(plat::parse_double(f[i], v)) << f[i];
          row.v.push_back(v);
        }
      }
      t[f[0]].push_back(std::move(row));
    }
    return t;
  }();
  return table;
}

// Lines within 1 µm; arcs in centre and radius, and in the points their two
// angles give, so 0 and 360 are one; text by where it begins and the way its
// strokes run. An E row adds nothing and names its block.
void DxfRead::ExpectWorld(const std::string& file) {
  SCOPED_TRACE(file);
  constexpr double kTol = 0.001;
  const auto it = WorldTable().find(file);
  ASSERT_NE(it, WorldTable().end());
  ReadFile(file.c_str());
  ASSERT_EQ(r.error, 0);
  std::vector<std::string> left_out;
  int at = 0;
  for (std::size_t row = 0; row < it->second.size(); ++row) {
    const WorldRow& w = it->second[row];
    SCOPED_TRACE("row " + std::to_string(row) + " " + w.kind + " item " + std::to_string(at));
    if (w.kind == "E") {
      left_out.push_back(w.name);
      continue;
    }
    ASSERT_LT(at, items.Count());
    const TDXFITEM* item = items.GetItem(at++);
    if (w.kind == "L") {
      ASSERT_EQ(item->kind, TDXFITEMKIND::Line);
      const auto* l = static_cast<const TDXFITEM_LINE*>(item);
      EXPECT_NEAR(l->x1, w.v[0], kTol);
      EXPECT_NEAR(l->y1, w.v[1], kTol);
      EXPECT_NEAR(l->x2, w.v[2], kTol);
      EXPECT_NEAR(l->y2, w.v[3], kTol);
    } else if (w.kind == "C") {
      ASSERT_EQ(item->kind, TDXFITEMKIND::Circle);
      const auto* c = static_cast<const TDXFITEM_CIRCLE*>(item);
      EXPECT_NEAR(c->cx, w.v[0], kTol);
      EXPECT_NEAR(c->cy, w.v[1], kTol);
      EXPECT_NEAR(c->r, w.v[2], kTol);
    } else if (w.kind == "A") {
      ASSERT_EQ(item->kind, TDXFITEMKIND::Arc);
      const auto* a = static_cast<const TDXFITEM_ARC*>(item);
      EXPECT_NEAR(a->cx, w.v[0], kTol);
      EXPECT_NEAR(a->cy, w.v[1], kTol);
      EXPECT_NEAR(a->r, w.v[2], kTol);
      for (int k : {0, 1}) {
        const double got = (k == 0 ? a->start : a->end) * M_PI / 180, exp = w.v[3 + k] * M_PI / 180;
        EXPECT_NEAR(std::hypot(std::cos(got) - std::cos(exp), std::sin(got) - std::sin(exp)) * a->r, 0, kTol)
            << (k == 0 ? "start " : "end ") << a->start << " " << a->end;
      }
    } else {
      ASSERT_EQ(w.kind, "T");
      // The test font's glyphs are single bars at their pen positions.
      ASSERT_EQ(item->kind, TDXFITEMKIND::Line);
      const auto* first = static_cast<const TDXFITEM_LINE*>(item);
      ASSERT_TRUE(first->IsTextStroke());
      EXPECT_NEAR(first->x1, w.v[0], kTol);
      EXPECT_GE(first->y1, w.v[1] - kTol);
      ASSERT_LT(at, items.Count());
      const auto* next = static_cast<const TDXFITEM_LINE*>(items.GetItem(at++));
      ASSERT_TRUE(next->IsTextStroke());
      EXPECT_GT((next->x1 - first->x1) * w.v[2] + (next->y1 - first->y1) * w.v[3], 1);
    }
  }
  EXPECT_EQ(at, items.Count());
  EXPECT_EQ(r.unevenblocks, left_out);
  EXPECT_FALSE(r.unevenmore);
}

TEST_F(DxfRead, ClosedPolylinesCloseAsEzdxfReadsThemHeavyOrLight) {
  // A closed POLYLINE of two vertices gets its way back as a closed
  // LWPOLYLINE does, bulged or straight: a "D" keeps its chord.
  for (const char* file : {"closing_r12.dxf", "closing_r2000.dxf"}) ExpectWorld(file);
}

TEST_F(DxfRead, EntitiesWithTheirNormalDownAreReadInWorldCoordinates) {
  // Arcs, circles, polylines with bulges and text, each drawn with the
  // normal up and then down; ezdxf's world reading of both.
  for (const char* file : {"extrusion_r12.dxf", "extrusion_r2000.dxf"}) ExpectWorld(file);

  // Only a normal straight down mirrors; any other is read as written, as
  // are the entities whose points are world points already.
  struct Case {
    const char* name;
    std::string body;
    double x;  // of the first item's first point or centre
  } cases[] = {
      {"down, not of unit length", "0|CIRCLE|8|0|10|5|20|1|40|1|210|0|220|0|230|-2", -5},
      {"tilted", "0|CIRCLE|8|0|10|5|20|1|40|1|210|0|220|0.6|230|-0.8", 5},
      {"sideways", "0|CIRCLE|8|0|10|5|20|1|40|1|210|1|220|0|230|0", 5},
      {"line", "0|LINE|8|0|10|5|20|1|11|6|21|1|210|0|220|0|230|-1", 5},
      {"point", "0|POINT|8|0|10|5|20|1|210|0|220|0|230|-1", 5},
      {"3D polyline", "0|POLYLINE|8|0|66|1|70|8|210|0|220|0|230|-1|0|VERTEX|8|0|10|5|20|1|70|32|"
                      "0|VERTEX|8|0|10|6|20|1|70|32|0|SEQEND", 5},
      {"2D polyline", "0|POLYLINE|8|0|66|1|210|0|220|0|230|-1|0|VERTEX|8|0|10|5|20|1|0|VERTEX|8|0|10|6|20|1|0|SEQEND", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadBytes(Entities(c.body));
    ASSERT_EQ(r.error, 0);
    ASSERT_GE(items.Count(), 1);
    const TDXFITEM* it = items.GetItem(0);
    const double x = it->kind == TDXFITEMKIND::Circle ? static_cast<const TDXFITEM_CIRCLE*>(it)->cx
                     : it->kind == TDXFITEMKIND::Point ? static_cast<const TDXFITEM_POINT*>(it)->x
                                                       : static_cast<const TDXFITEM_LINE*>(it)->x1;
    EXPECT_DOUBLE_EQ(x, c.x);
  }
  // A normal that is no number ends the parse as any bad number does.
  ReadBytes(Entities("0|CIRCLE|8|0|10|5|20|1|40|1|230|down"));
  EXPECT_EQ(r.error, -1);
}

TEST_F(DxfRead, InsertionsAreScaledTurnedAndNestedAsEzdxfReadsThem) {
  // A 20 x 10 part inserted plain, scaled 1.5 and turned 30 degrees,
  // mirrored either way, with its normal down, nested in a turned and
  // scaled block; stretched unevenly it is left out and named, a frame of
  // lines alone is stretched.
  for (const char* file : {"inserts_r12.dxf", "inserts_r2000.dxf"}) ExpectWorld(file);

  // Each block is named once, however often its insertions are left out; a
  // stretch within the radius tolerance keeps its circle.
  const std::string blocks =
      "0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|RING|10|0|20|0|0|CIRCLE|8|0|10|0|20|0|40|1|0|ENDBLK|"
      "0|BLOCK|8|0|2|BAR|10|0|20|0|0|LINE|8|0|10|0|20|0|11|1|21|0|0|ENDBLK|0|ENDSEC|";
  ReadBytes(Dxf(blocks +
                "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|RING|10|0|20|0|41|2|"
                "0|INSERT|8|0|2|RING|10|5|20|0|42|0.5|0|INSERT|8|0|2|BAR|10|9|20|0|41|2|42|3|"
                "0|INSERT|8|0|2|RING|10|9|20|9|41|-2|42|2|0|INSERT|8|0|2|RING|10|0|20|0|42|1.0004|"
                "0|INSERT|8|0|2|RING|10|0|20|0|42|1.0006|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.unevenblocks, std::vector<std::string>{"RING"});
  ASSERT_EQ(items.Count(), 3);  // the stretched bar, the mirrored ring, the ring stretched by 0.4 µm
  EXPECT_DOUBLE_EQ(static_cast<const TDXFITEM_LINE*>(items.GetItem(0))->x2, 11);
  EXPECT_DOUBLE_EQ(static_cast<const TDXFITEM_CIRCLE*>(items.GetItem(1))->r, 2);
  EXPECT_NEAR(static_cast<const TDXFITEM_CIRCLE*>(items.GetItem(2))->r, 1.0002, 1e-12);
  // A read names only the blocks of its own file.
  ReadBytes(Entities("0|LINE|8|0|10|0|20|0|11|1|21|0"));
  EXPECT_TRUE(r.unevenblocks.empty());
}

TEST_F(DxfRead, InsertionsInRowsAndColumnsAsEzdxfReadsThem) {
  // A hole with a mark in grids: plain, turned and scaled, mirrored, from a
  // base point, with its normal down, with a spacing of 0, nested in a grid,
  // and stretched (left out whole, its block named once).
  for (const char* file : {"arrays_r12.dxf", "arrays_r2000.dxf"}) ExpectWorld(file);

  // Counts and spacing as written: a count below 1 is one copy, a spacing
  // of 0 puts one copy that way, counts are truncated like every flag; each
  // copy is a figure of its own.
  const std::string bar =
      "0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|BAR|10|0|20|0|0|LINE|8|0|10|0|20|0|11|1|21|0|0|ENDBLK|0|ENDSEC|";
  struct Case {
    const char* name;
    const char* grid;
    std::vector<Pt> at;  // where each copy's line begins, in order
  } cases[] = {
      {"no grid", "", {{5, 7}}},
      {"three columns", "70|3|44|10", {{5, 7}, {15, 7}, {25, 7}}},
      {"two rows, two columns", "70|2|71|2|44|10|45|-4", {{5, 7}, {15, 7}, {5, 3}, {15, 3}}},
      {"counts below one", "70|0|71|-3|44|10|45|10", {{5, 7}}},
      {"column spacing 0", "70|3|71|2|44|0|45|4", {{5, 7}, {5, 11}}},
      {"both spacings 0", "70|4|71|4", {{5, 7}}},
      {"counts as real numbers", "70|2.9|71|1.0|44|10", {{5, 7}, {15, 7}}},
      {"turned", "70|2|71|2|44|10|45|4|50|90", {{5, 7}, {5, 17}, {1, 7}, {1, 17}}},
      {"scaled: the spacing is not", "70|2|44|10|41|3|42|3", {{5, 7}, {15, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string grid = c.grid;
    if (!grid.empty()) grid = "|" + grid;
    ReadBytes(Dxf(bar + "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|BAR|10|5|20|7" + grid + "|0|ENDSEC|0|EOF"));
    ASSERT_EQ(r.error, 0);
    const auto lines = All<TDXFITEM_LINE>();
    ASSERT_EQ(lines.size(), c.at.size());
    std::vector<int> groups;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i]->x1, c.at[i].x, 1e-9) << i;
      EXPECT_NEAR(lines[i]->y1, c.at[i].y, 1e-9) << i;
      groups.push_back(lines[i]->group);
    }
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(std::unique(groups.begin(), groups.end()), groups.end());
  }

  // The grid of the next insertion starts afresh, and a grid inside a block
  // is placed by the insertion of that block.
  ReadBytes(Dxf(bar +
                "0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|ROW|10|0|20|0|"
                "0|INSERT|8|0|2|BAR|10|0|20|0|70|2|44|3|0|ENDBLK|0|ENDSEC|"
                "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|BAR|10|0|20|0|70|5|44|1|0|INSERT|8|0|2|BAR|10|0|20|9|"
                "0|INSERT|8|0|2|ROW|10|100|20|0|41|2|42|2|0|ENDSEC|0|EOF"));
  ASSERT_EQ(r.error, 0);
  ASSERT_EQ(items.Count(), 5 + 1 + 2);
  EXPECT_DOUBLE_EQ(static_cast<const TDXFITEM_LINE*>(items.GetItem(5))->y1, 9);
  EXPECT_DOUBLE_EQ(static_cast<const TDXFITEM_LINE*>(items.GetItem(7))->x1, 106);

  // A hostile grid ends at the insertion cap: the insertion adds nothing,
  // the drawing goes on, and a spacing that is no number is a bad number.
  ReadBytes(Dxf(bar + "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|BAR|10|0|20|0|70|2147483647|71|99999999999|44|1|45|1|"
                      "0|LINE|8|0|10|0|20|0|11|1|21|0|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(items.Count(), 1);
  ReadBytes(Dxf(bar + "0|SECTION|2|ENTITIES|0|INSERT|8|0|2|BAR|10|0|20|0|70|2|44|ten|0|ENDSEC|0|EOF"));
  EXPECT_EQ(r.error, -1);
}

TEST_F(DxfRead, BadInputEndsTheParseWithTheErrorFlag) {
  struct {
    const char* name;
    std::string bytes;
    int kept;
  } cases[] = {
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0\x00\x01", 24), 0},
      {"truncated", Dxf("0|SECTION|2|ENTITIES|0|LINE|8|0|10|0|20|0|11|1|21|0|0|LINE|8|0|10|0"), 1},
      {"no EOF", Dxf("0|SECTION|2|ENTITIES|0|LINE|8|0|10|0|20|0|11|1|21|0|0|ENDSEC"), 1},
      {"bad number", Entities("0|LINE|8|0|10|0|20|0|11|1|21|0|0|LINE|8|0|10|1O.5|20|0|11|1|21|0"), 1},
      {"bad code", Entities("0|LINE|8|0|10|0|20|0|11|1|21|0|0|LINE|x8|0"), 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    ReadBytes(c.bytes);
    EXPECT_EQ(r.error, -1);
    EXPECT_EQ(items.Count(), c.kept);
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), Post(0, 0));  // the finishing message still comes
  }
  r.filename = "/nonexistent/drawing.dxf";
  r.Execute();
  EXPECT_EQ(r.error, -1);
}

// ---------------------------------------------------------------- transform

// Drawing: bounds x 0..100, y 0..50; a point at (100, 0); arcs at (50, 25).
const char* kTransformDrawing =
    "0|POINT|8|0|10|100|20|0|0|LINE|8|0|10|0|20|0|11|100|21|50|"
    "0|ARC|8|0|10|50|20|25|40|10|50|0|51|90|"
    "0|ARC|8|0|10|50|20|25|40|10|50|-90|51|0|"
    "0|ARC|8|0|10|50|20|25|40|10|50|350|51|10";

Pt OnArc(const TDXFITEM_ARC& a, double deg) {
  return {a.cx + a.r * std::cos(deg * M_PI / 180), a.cy + a.r * std::sin(deg * M_PI / 180)};
}

double Sweep(double s, double e) {
  double d = std::fmod(e - s, 360.0);
  return d <= 0 ? d + 360 : d;
}

TEST_F(DxfRead, MirrorAndRotationCombinations) {
  // The expected map of each combination, written out from the operator's
  // point of view: mirror is left-right, rotation clockwise.
  auto mx = [](Pt p, double lo, double hi) { return Pt{lo + hi - p.x, p.y}; };
  auto my = [](Pt p, double lo, double hi) { return Pt{p.x, lo + hi - p.y}; };
  auto rot = [](Pt p) { return Pt{p.y, 100 - p.x}; };  // x bounds 0..100
  for (int mirror = 0; mirror < 2; ++mirror) {
    for (int angle = 0; angle < 4; ++angle) {
      SCOPED_TRACE("mirror " + std::to_string(mirror) + " angle " + std::to_string(angle));
      auto T = [&](Pt p) {
        if (mirror) p = mx(p, 0, 100);
        if (angle == 1 || angle == 3) p = rot(p);
        if (angle == 2) p = my(mx(p, 0, 100), 0, 50);
        if (angle == 3) p = my(mx(p, 0, 50), 0, 100);
        return p;
      };
      r.reverse = mirror;
      r.angle = angle;
      // The source items, to compare with.
      TDXFITEMS src;
      {
        TDXFREAD plain;
        plain.items = &src;
        plain.ExecuteBytes(Entities(kTransformDrawing));
      }
      ReadBytes(Entities(kTransformDrawing));
      bool turned = angle == 1 || angle == 3;
      EXPECT_DOUBLE_EQ(r.minx, 0);
      EXPECT_DOUBLE_EQ(r.maxx, turned ? 50 : 100);
      EXPECT_DOUBLE_EQ(r.miny, 0);
      EXPECT_DOUBLE_EQ(r.maxy, turned ? 100 : 50);
      auto* p = static_cast<TDXFITEM_POINT*>(items.GetItem(0));
      Pt e = T({100, 0});
      EXPECT_NEAR(p->x, e.x, 1e-9);
      EXPECT_NEAR(p->y, e.y, 1e-9);
      for (int i = 2; i < 5; ++i) {
        auto* a = static_cast<TDXFITEM_ARC*>(items.GetItem(i));
        auto* s = static_cast<TDXFITEM_ARC*>(src.GetItem(i));
        if (mirror || angle) {  // transformed angles are normalised
          EXPECT_GE(a->start, 0);
          EXPECT_LT(a->start, 360);
          EXPECT_GE(a->end, 0);
          EXPECT_LT(a->end, 360);
        }
        // Same sweep, and the arc covers the mapped source arc: its middle and
        // its ends (swapped when the map turns the orientation over).
        EXPECT_NEAR(Sweep(a->start, a->end), Sweep(s->start, s->end), 1e-9);
        bool flips = mirror;  // the half turns are two reflections
        Pt mid = T(OnArc(*s, s->start + Sweep(s->start, s->end) / 2));
        Pt got = OnArc(*a, a->start + Sweep(a->start, a->end) / 2);
        EXPECT_NEAR(got.x, mid.x, 1e-9);
        EXPECT_NEAR(got.y, mid.y, 1e-9);
        Pt s0 = T(OnArc(*s, flips ? s->end : s->start));
        Pt a0 = OnArc(*a, a->start);
        EXPECT_NEAR(a0.x, s0.x, 1e-9);
        EXPECT_NEAR(a0.y, s0.y, 1e-9);
      }
    }
  }
}

// ---------------------------------------------------------------- messages

TEST_F(DxfRead, ProgressAndPhaseMessagesWithPausesOnTheClock) {
  r.angle = 1;
  std::uint64_t t0 = clock.tick_ms();
  ReadBytes(Entities("0|LINE|8|0|10|0|20|0|11|1|21|0|0|LINE|8|0|10|0|20|0|11|1|21|1"));
  // Phase 0 and parse percentages rising to 100, phase 1 (rotation) with one
  // percentage per item, phase 2 with thirds, then the finishing message.
  ASSERT_GE(posts.size(), 4u);
  EXPECT_EQ(posts[0], Post(2, 0));
  EXPECT_EQ(posts[1], Post(1, 0));
  auto phase = [&](int p) { return std::find(posts.begin(), posts.end(), Post(1, p)) - posts.begin(); };
  std::ptrdiff_t p1 = phase(1), p2 = phase(2);
  ASSERT_LT(p1, static_cast<std::ptrdiff_t>(posts.size()));
  ASSERT_LT(p2, static_cast<std::ptrdiff_t>(posts.size()));
  EXPECT_EQ(posts[p1 - 1], Post(2, 0));
  EXPECT_EQ(posts[p1 - 2], Post(2, 100));
  int last = -1;
  for (std::ptrdiff_t i = 2; i < p1 - 1; ++i) {
    EXPECT_EQ(posts[i].first, 2u);
    EXPECT_GT(posts[i].second, last);
    last = static_cast<int>(posts[i].second);
  }
  std::vector<Post> rotation(posts.begin() + p1 + 1, posts.begin() + p2 - 1);
  EXPECT_EQ(rotation, (std::vector<Post>{{2, 0}, {2, 50}, {2, 100}}));
  std::vector<Post> tail(posts.begin() + p2 + 1, posts.end());
  EXPECT_EQ(tail, (std::vector<Post>{{2, 33}, {2, 66}, {2, 100}, {0, 0}}));
  // Every post but the finishing one is followed by a 10 ms pause: in virtual time.
  // One pause per phase and one per percentage: one per post with wParam 2.
  auto pauses = std::count_if(posts.begin(), posts.end(), [](const Post& p) { return p.first == 2; });
  EXPECT_EQ(clock.tick_ms() - t0, 10u * static_cast<std::uint64_t>(pauses));
}

}  // namespace

namespace {

TEST(DxfReadThread, RunsOnceAfterResumeAndPostsToTheWindow) {
  plat::VirtualClock clock;
  plat::ScopedClock scoped(&clock);
  plat::RecordingWindow win;
  TDXFITEMS items;
  TDXFREAD r;
  r.items = &items;
  r.useoutline = true;
  r.window = win.handle();
  r.filename = FixturePath("r12_blocks.dxf");
  EXPECT_EQ(win.recorder().size(), 0u);  // created suspended
  ASSERT_TRUE(r.Resume());
  EXPECT_FALSE(r.Resume());
  ASSERT_TRUE(r.WaitFor(10000));
  auto msgs = win.recorder().take_all();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.front().message, WM_NOTIFY_READER);
  EXPECT_EQ(msgs.back().wparam, 0u);
  EXPECT_EQ(items.Count(), 4);
  EXPECT_EQ(r.error, 0);
}

}  // namespace
