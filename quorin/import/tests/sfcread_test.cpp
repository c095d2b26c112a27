// SXF reader: the feature scanner (quotes, escapes, CP932 text, split and
// upper-case features), layer selection and listing, each feature kind, text
// stretched to its width and placed by its base point, rotation and the
// conversion of the result into a closed contour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/text.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/tests/fixture_path.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

// Every glyph one vertical stroke of one text height at its pen position.
std::string TestFont() {
  testfont::StkBuilder b;
  auto bar = [&](std::uint32_t code, std::int32_t adv) { b.Glyph(code, adv, {{0, 179, 0, 1000, stk::kStraight, 0}}); };
  bar('A', 821);
  bar('B', 821);
  bar('\'', 411);
  bar(0x955C, 1642);  // 表: trail byte 0x5C
  bar(0x835C, 821);   // ソ: trail byte 0x5C
  return b.Bytes();
}

class SfcRead : public ::testing::Test {
 protected:
  void SetUp() override {
    fontpath_ = ::testing::TempDir() + "sfcread_font_" + std::to_string(::getpid()) + ".stk";
    std::ofstream(fontpath_, std::ios::binary) << TestFont();
    r.items = &items;
    r.fontfile = fontpath_;
    r.post = [this](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  }
  void TearDown() override { std::filesystem::remove(fontpath_); }
  void ReadFixture(std::vector<std::string> layers) {
    r.layers = std::move(layers);
    r.filename = FixturePath("drawing.sfc");
    r.Execute();
  }
  // Features as a data section in CP932 (the test's strings are UTF-8).
  void ReadText(const std::string& features, std::vector<std::string> layers) {
    r.layers = std::move(layers);
    r.ExecuteBytes(plat::utf8_to_cp932_lossy("DATA;\r\n/*SXF\r\n" + features + "\r\nSXF*/\r\n"));
  }
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    for (int i = 0; i < items.Count(); ++i)
      if (items.GetItem(i)->kind == T::Kind) out.push_back(static_cast<T*>(items.GetItem(i)));
    return out;
  }

  std::string fontpath_;
  TDXFITEMS items;
  TSFCREAD r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
};

TEST(SfcScanner, QuotesEscapesAndParameters) {
  const auto f = TSFCREAD::ParseFeatures(
      "junk 'with # inside' #1 = Layer_FEATURE('a b','c\\'d','e\\\\') #2=x('1',\n'2'\r\n)"
      "#3 = many('1','2','3','4','5','6','7','8','9','10','11','12','13','14','15','16','17','18')"
      "#4 = lost('1' #5 = kept('z')");
  auto params = [&](std::size_t i) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < f[i].ParamCount(); ++k) out.emplace_back(f[i].Param(k));
    return out;
  };
  ASSERT_EQ(f.Count(), 4u);
  EXPECT_EQ(f[0].Name(), "layer_feature");
  EXPECT_EQ(params(0), (std::vector<std::string>{"a b", "c'd", "e\\"}));
  EXPECT_EQ(params(1), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(f[2].ParamCount(), 16u);
  EXPECT_EQ(f[2].Param(15), "16");
  EXPECT_EQ(f[2].Param(16), "");
  EXPECT_EQ(f[3].Name(), "kept");  // '#' restarts an unfinished feature
  EXPECT_EQ(params(3), (std::vector<std::string>{"z"}));
  EXPECT_FALSE(f.CutOff());
  const auto cut = TSFCREAD::ParseFeatures("#1=cut('a','b'");
  EXPECT_EQ(cut.Count(), 0u);  // no ')' before the end
  EXPECT_TRUE(cut.CutOff());
}

TEST(SfcScanner, ColourTable) {
  const std::vector<std::pair<long long, int>> cases = {{0, 0}, {1, 8}, {2, 1}, {3, 3}, {4, 5}, {5, 2},
                                                        {6, 6}, {7, 4}, {8, 7}, {9, 9}, {300, 255}, {-4, 0}};
  for (auto [c, want] : cases) EXPECT_EQ(TSFCREAD::MapColour(c), want) << c;
}

TEST_F(SfcRead, ListingModeGivesTheLayerNamesOnly) {
  r.listing = true;
  ReadFixture({});
  EXPECT_EQ(r.layernames, (std::vector<std::string>{"外形", "穴", "文字\\表"}));
  EXPECT_EQ(items.Count(), 0);
  EXPECT_TRUE(posts.empty());
}

TEST_F(SfcRead, LinesAndPolylinesOfTheSelectedLayer) {
  ReadFixture({"外形"});
  EXPECT_EQ(r.error, 0);
  const auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(items.Count(), 4);
  auto is = [](const TDXFITEM_LINE* l, double x1, double y1, double x2, double y2) {
    return l->x1 == x1 && l->y1 == y1 && l->x2 == x2 && l->y2 == y2;
  };
  EXPECT_TRUE(is(lines[0], 0, 0, 10, 5));
  EXPECT_EQ(lines[0]->colour, 1);
  EXPECT_TRUE(is(lines[1], 0, 0, 10, 0));
  EXPECT_TRUE(is(lines[2], 10, 0, 10, 5));
  EXPECT_EQ(lines[1]->colour, 4);  // SXF colour 7
  EXPECT_TRUE(is(lines[3], 0, 0, 0, 10));  // split over two lines, upper-case name
  EXPECT_EQ(lines[3]->colour, 255);        // 300 clipped
  for (const TDXFITEM_LINE* l : lines) {
    EXPECT_EQ(l->group, -1);
    EXPECT_EQ(l->linetype, 0);
    EXPECT_EQ(l->depth, DXF_NO_DEPTH);
  }
  EXPECT_EQ(r.minx, 0);
  EXPECT_EQ(r.maxx, 10);
  EXPECT_EQ(r.maxy, 10);
  EXPECT_EQ(r.centrey, 5);
  EXPECT_EQ(posts.size(), 1u);
}

TEST_F(SfcRead, CirclesAndArcs) {
  r.ignorecolor = true;
  ReadFixture({"穴"});
  ASSERT_EQ(All<TDXFITEM_CIRCLE>().size(), 1u);
  ASSERT_EQ(All<TDXFITEM_ARC>().size(), 1u);
  const TDXFITEM_ARC* a = All<TDXFITEM_ARC>()[0];
  EXPECT_EQ(a->start, 90);  // direction 1 exchanges start and end
  EXPECT_EQ(a->end, 0);
  EXPECT_EQ(a->colour, 0);
  EXPECT_EQ(All<TDXFITEM_CIRCLE>()[0]->r, 2);
  EXPECT_EQ(r.minx, 3);   // circle at (5, 5) r 2
  EXPECT_EQ(r.maxx, 25);  // arc at (20, 0) r 5
  EXPECT_EQ(r.miny, -5);
}

TEST_F(SfcRead, TextWithTrailByte5CIsStretchedToItsWidth) {
  ReadFixture({"文字\\表"});
  const auto lines = All<TDXFITEM_LINE>();
  // "表ソ" (advances 2 and 1 heights) at width 20, base point 1: bars at x 0
  // and 20 * 2 / 3; then "A'B" at width 10, base point 5, centred on (0, 30).
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_DOUBLE_EQ(lines[0]->x1, 0);
  EXPECT_NEAR(lines[1]->x1, 20.0 * 2 / 3, 1e-9);
  EXPECT_NEAR(lines[0]->y1, 20, 1e-9);
  EXPECT_NEAR(lines[0]->y2, 25, 1e-9);
  for (const auto* l : lines) EXPECT_EQ(l->colour, 8);
  // A, ' and B advance 821, 411 and 821 font units; stretched to 10.
  const double unit = 10.0 / (821 + 411 + 821);
  EXPECT_NEAR(lines[2]->x1, -5, 1e-9);
  EXPECT_NEAR(lines[3]->x1, -5 + 821 * unit, 1e-9);
  EXPECT_NEAR(lines[4]->x1, -5 + (821 + 411) * unit, 1e-9);
  EXPECT_NEAR(lines[2]->y1, 27.5, 1e-9);
}

TEST_F(SfcRead, TextBasePoints) {
  // "AB" of width 20 and height 4 at (100, 50): the first bar's foot.
  const std::vector<std::pair<double, double>> shift = {{0, 0},   {-10, 0}, {-20, 0}, {0, -2}, {-10, -2},
                                                        {-20, -2}, {0, -4},  {-10, -4}, {-20, -4}};
  for (int b = 1; b <= 9; ++b) {
    SCOPED_TRACE(b);
    ReadText("#1=layer_feature('T')#2=text_string_feature('1','1','1','AB','100','50','4','20','0','0','0','" +
                 std::to_string(b) + "')",
             {"T"});
    const auto lines = All<TDXFITEM_LINE>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0]->x1, 100 + shift[static_cast<std::size_t>(b - 1)].first, 1e-9);
    EXPECT_NEAR(lines[0]->y1, 50 + shift[static_cast<std::size_t>(b - 1)].second, 1e-9);
    EXPECT_NEAR(lines[1]->x1 - lines[0]->x1, 10, 1e-9);
  }
}

TEST_F(SfcRead, TextWithoutAdvanceDrawsNothing) {
  for (const char* t : {"", "xyz"}) {  // no glyphs in the test font for x, y, z
    ReadText(std::string("#1=layer_feature('T')#2=text_string_feature('1','1','1','") + t +
                 "','0','0','4','20','0','0','0','1')#3=line_feature('1','1','1','1','0','0','1','1')",
             {"T"});
    EXPECT_EQ(items.Count(), 1);
    for (double v : {r.minx, r.maxx, r.miny, r.maxy}) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST_F(SfcRead, LayerNumbersAndDefinitions) {
  const std::string body =
      "#1=layer_feature('A')#2=layer_feature('B')#3=layer_feature('A')"
      "#4=line_feature('0','1','1','1','0','0','1','0')"    // below 1: layer 1
      "#5=line_feature('2','1','1','1','0','0','2','0')"
      "#6=line_feature('3','1','1','1','0','0','3','0')"    // the second 'A'
      "#7=line_feature('9','1','1','1','0','0','4','0')";   // past the last: layer 3
  ReadText(body, {"A"});
  std::vector<double> ends;
  for (const auto* l : All<TDXFITEM_LINE>()) ends.push_back(l->x2);
  EXPECT_EQ(ends, (std::vector<double>{1, 3, 4}));
  ReadText(body, {"B"});
  EXPECT_EQ(items.Count(), 1);
  ReadText("#4=line_feature('1','1','1','1','0','0','1','0')", {"A"});  // no layer at all
  EXPECT_EQ(items.Count(), 0);
}

TEST_F(SfcRead, PolylinesUseOnlyThePointsGiven) {
  ReadText("#1=layer_feature('L')"
           "#2=polyline_feature('1','1','1','1','9','(0,1,2)','(0,0,0,0,0)')"
           "#3=polyline_feature('1','1','1','1','999999999999','(5,6)','(5,6)')"
           "#4=polyline_feature('1','1','1','1','2','(7,8,9)','(7,8,9)')",
           {"L"});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(All<TDXFITEM_LINE>().size(), 2u + 1u + 1u);
}

TEST_F(SfcRead, ABadNumberEndsTheReadingKeepingWhatCameBefore) {
  ReadText("#1=layer_feature('L')"
           "#2=line_feature('1','1','1','1','0','0','1','0')"
           "#3=circle_feature('1','1','1','1','5','x5','1')"
           "#4=line_feature('1','1','1','1','0','0','2','0')",
           {"L"});
  EXPECT_EQ(r.error, -1);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(posts.back(), std::make_pair(std::uintptr_t{0}, std::intptr_t{0}));
  ReadText("#1=layer_feature('L')#2=line_feature('1','1','1','1','0','0','1e300','1e300')", {"L"});
  EXPECT_EQ(items.Count(), 0);  // beyond any machine: left out
}

TEST_F(SfcRead, AFileCutOffInsideAFeatureFailsKeepingTheFeaturesBeforeIt) {
  // A 10 x 10 square of four lines whose copy was interrupted in its last
  // line: three lines would pass for an open cut.
  const std::string square =
      "DATA;\r\n/*SXF\r\n#1=layer_feature('L')\r\n"
      "#2=line_feature('1','1','1','1','0','0','10','0')\r\n"
      "#3=line_feature('1','1','1','1','10','0','10','10')\r\n"
      "#4=line_feature('1','1','1','1','10','10','0','10')\r\n";
  const std::string last = "#5=line_feature('1','1','1','1','0','10','0','0')";
  struct Case {
    const char* name;
    std::string bytes;
    int error, lines;
  } cases[] = {
      {"whole", square + last + "\r\nSXF*/\r\n", 0, 4},
      {"whole, nothing after the last ')'", square + last, 0, 4},
      {"in a parameter", square + last.substr(0, last.size() - 4), -1, 3},
      {"in a quote", square + "#5=line_feature('1','1','1','1','0','10','0','0", -1, 3},
      {"before the last ')'", square + last.substr(0, last.size() - 1), -1, 3},
      {"in the name", square + "#5=line_fea", -1, 3},
      {"right after '#'", square + "#", -1, 3},
  };
  r.layers = {"L"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    r.ExecuteBytes(c.bytes);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(static_cast<int>(All<TDXFITEM_LINE>().size()), c.lines);
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), std::make_pair(std::uintptr_t{0}, std::intptr_t{0}));
  }
  // Listing the layers of a cut-off file keeps the names and says so too.
  r.listing = true;
  r.ExecuteBytes("#1=layer_feature('A')#2=layer_feature('B')#3=layer_feat");
  EXPECT_EQ(r.layernames, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.error, -1);
}

TEST_F(SfcRead, TheFirstPointSetsBothEndsOfTheBounds) {
  ReadText("#1=layer_feature('L')#2=line_feature('1','1','1','1','999999999.5','2','999999999.75','3')", {"L"});
  EXPECT_EQ(r.minx, 999999999.5);
  EXPECT_EQ(r.maxx, 999999999.75);
  EXPECT_EQ(r.miny, 2);
  ReadText("#1=layer_feature('L')", {"L"});  // nothing read: empty bounds, max below min
  EXPECT_LT(r.maxx, r.minx);
}

TEST_F(SfcRead, RotationThenConversionIntoAClosedContour) {
  r.angle = 1;
  // A square drawn as one polyline of five points, 10 x 5 mm.
  ReadText("#1=layer_feature('L')#2=layer_feature('M')"
           "#3=polyline_feature('1','2','1','1','5','(0,10,10,0,0)','(0,0,5,5,0)')"
           "#4=circle_feature('2','2','1','1','100','100','1')",
           {"L"});
  ASSERT_EQ(items.Count(), 4);
  // Turned clockwise within its bounds: x, y become y, (0 + 10) - x.
  const auto lines = All<TDXFITEM_LINE>();
  EXPECT_EQ(lines[0]->x1, 0);
  EXPECT_EQ(lines[0]->y1, 10);
  EXPECT_EQ(lines[0]->x2, 0);
  EXPECT_EQ(lines[0]->y2, 0);
  EXPECT_EQ(r.maxx, 5);
  EXPECT_EQ(r.maxy, 10);

  TPOLYITEMS job;
  TCUTORDER order;
  TDXFCONV conv;
  conv.drawing = &items;
  conv.items = &job;
  conv.order = &order;
  for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
  conv.Execute();
  ASSERT_FALSE(conv.failed) << conv.errormessage;
  ASSERT_EQ(job.Count(), 1);
  EXPECT_TRUE(job.GetItem(0)->closed);
  EXPECT_EQ(job.GetItem(0)->source.Count(), 4);
}

TEST(SfcReadThread, MissingFilePostsToTheWindow) {
  plat::RecordingWindow window;
  TDXFITEMS items;
  TSFCREAD r;
  r.filename = ::testing::TempDir() + "no_such_drawing.sfc";
  r.items = &items;
  r.window = window.handle();
  ASSERT_TRUE(r.Resume());
  ASSERT_TRUE(r.WaitFor());
  EXPECT_EQ(r.error, -1);
  auto m = window.recorder().next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message, WM_NOTIFY_READER);
}

}  // namespace
