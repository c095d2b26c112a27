// PCB text reader: records to library items and drawing items by layer role,
// number reading, mirroring, refusals; then a whole board read, isolated by
// the real library, merged into contours and timed by the machining thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "quorin/import/pcbread.h"
#include "quorin/import/tests/fixture_path.h"

namespace {

class PcbRead : public ::testing::Test {
 protected:
  void SetUp() override {
    r.items = &items;
    r.source = &src;
    r.patternlayer = 1;
    r.holelayer = 8;
    r.outlinelayer = 7;
    r.otherlayer = 3;
    r.post = [this](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  }
  void Read(const std::string& drawitems) { r.ExecuteBytes("[DrawItems]\r\n" + drawitems); }
  std::vector<PCBITEMREC> Pattern() const {
    std::vector<PCBITEMREC> out(static_cast<std::size_t>(src.GetCount()));
    for (int i = 0; i < src.GetCount(); ++i) src.GetItem(i, out[static_cast<std::size_t>(i)]);
    return out;
  }
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    for (int i = 0; i < items.Count(); ++i)
      if (items.GetItem(i)->kind == T::Kind) out.push_back(static_cast<T*>(items.GetItem(i)));
    return out;
  }

  TDXFITEMS items;
  TTRAZELSRC src;
  TPCBREAD2 r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
};

TEST(PcbNumbers, MillimetresTruncateExactlyToMicrometres) {
  const std::vector<std::pair<const char*, long long>> ok = {
      {"1.001", 1001}, {"12.5", 12500}, {"0.05", 50}, {"1.2345", 1234}, {"-1.5", -1500}, {"-0.25", -250},
      {"7", 7000},     {".5", 500},     {"3.", 3000}, {" 2.0 ", 2000}, {"+4.1", 4100}, {"1000000", 1000000000}};
  for (const auto& [text, um] : ok) {
    auto v = TPCBREAD2::ParseMicrometres(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, um) << text;
  }
  for (const char* bad : {"", "-", ".", "1e3", "1,5", "abc", "1.2.3", "1000000.001", "-99999999999999999999", "0x10"})
    EXPECT_FALSE(TPCBREAD2::ParseMicrometres(bad).has_value()) << bad;
}

TEST_F(PcbRead, PatternRecordsBecomeLibraryItems) {
  Read("LINE:XS=1.5,YS=0,XE=11.5,YE=0,AP=10,LE=1\r\n"
       "LINE:XS=1.5,YS=0,XE=11.5,YE=0,AP=10,SQ=20,LE=1\r\n"
       "LINE:XS=0,YS=1.001,XE=2,YE=1.001,LE=1\r\n"
       "LAND:X=1,Y=1,LE=1\r\n"
       "FLSH:X=-1.5,Y=2,AP=20,LE=1\r\n"
       "LAND:XSX=5,X=2,Y=3,AP=3,LE=1\r\n");
  EXPECT_EQ(r.error, 0);
  const auto p = Pattern();
  ASSERT_EQ(p.size(), 6u);
  auto same = [](const PCBITEMREC& a, std::vector<int> want) {
    return std::vector<int>{a.type, a.x, a.y, a.x2, a.y2, a.width} == want;
  };
  EXPECT_TRUE(same(p[0], {TRAZEL_PCBLINE, 1500, 0, 11500, 0, 600}));
  EXPECT_TRUE(same(p[1], {TRAZEL_PCBLINESQ, 1500, 0, 11500, 0, 1200}));  // SQ wins over AP
  EXPECT_TRUE(same(p[2], {TRAZEL_PCBLINE, 0, 1001, 2000, 1001, 50}));     // no AP: aperture -1
  EXPECT_EQ(p[3].type, TRAZEL_PCBPOINT);
  EXPECT_EQ(p[3].width, 100);  // no AP: aperture 0
  EXPECT_EQ(p[4].type, TRAZEL_PCBPOINTSQ);
  EXPECT_EQ(p[4].x, -1500);
  EXPECT_EQ(p[4].width, 1200);
  EXPECT_EQ(p[5].x, 2000);  // "XSX" is no "X"
  EXPECT_EQ(items.Count(), 0);
  EXPECT_DOUBLE_EQ(r.minx, -1.5);
  EXPECT_DOUBLE_EQ(r.maxx, 11.5);
  EXPECT_DOUBLE_EQ(r.miny, 0);
  EXPECT_DOUBLE_EQ(r.maxy, 3);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], std::make_pair(std::uintptr_t{0}, std::intptr_t{0}));
}

TEST_F(PcbRead, RolesAndRecordsWithoutALayer) {
  r.otherlayer = -1;
  Read("LAND:X=50,Y=50,AP=3\r\n"           // no LE: no role matches
       "LAND:X=60,Y=60,AP=3,LE=-1\r\n"     // LE=-1 matches the role "none" of other
       "LAND:X=70,Y=70,AP=3,LE=4\r\n"      // a layer without a role
       "LAND:X=1,Y=2,AP=3,LE=1\r\n");
  EXPECT_EQ(src.GetCount(), 1);
  EXPECT_EQ(items.Count(), 0);
  EXPECT_DOUBLE_EQ(r.maxx, 1);  // the skipped records did not widen the bounds
  EXPECT_DOUBLE_EQ(r.maxy, 2);
}

TEST_F(PcbRead, HoleOutlineAndOtherLayersBecomeDrawingItems) {
  r.otherlayer = 7;  // a layer with two roles is handled for both
  Read("FLSH:X=0,Y=0,AP=2,LE=8\r\n"
       "LAND:X=5,Y=5,AP=10,LE=8\r\n"
       "LINE:XS=0,YS=0,XE=10,YE=0,AP=10,LE=8\r\n"
       "LINE:XS=0,YS=0,XE=0,YE=10,LE=7\r\n");
  EXPECT_EQ(src.GetCount(), 0);
  const auto lines = All<TDXFITEM_LINE>();
  const auto circles = All<TDXFITEM_CIRCLE>();
  const auto arcs = All<TDXFITEM_ARC>();
  ASSERT_EQ(lines.size(), 4u + 2u + 2u);
  ASSERT_EQ(circles.size(), 1u);
  ASSERT_EQ(arcs.size(), 2u);
  for (const TDXFITEM* it : items) {
    EXPECT_EQ(it->group, 0);
    EXPECT_EQ(it->depth, DXF_NO_DEPTH);
  }
  // The flash: a 0.2 mm square, counter-clockwise from the lower left.
  const std::vector<std::vector<double>> square = {
      {-0.1, -0.1, 0.1, -0.1}, {0.1, -0.1, 0.1, 0.1}, {0.1, 0.1, -0.1, 0.1}, {-0.1, 0.1, -0.1, -0.1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lines[static_cast<std::size_t>(k)]->colour, 1);
    EXPECT_EQ((std::vector<double>{lines[k]->x1, lines[k]->y1, lines[k]->x2, lines[k]->y2}), square[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(circles[0]->colour, 1);
  EXPECT_DOUBLE_EQ(circles[0]->r, 0.3);
  // The milled slot: sides 0.3 mm off the centre line, round ends.
  EXPECT_NEAR(lines[4]->y1, 0.3, 1e-5);
  EXPECT_NEAR(lines[4]->x2, 10.0, 1e-5);
  EXPECT_NEAR(lines[5]->y1, -0.3, 1e-5);
  EXPECT_NEAR(lines[5]->x1, 10.0, 1e-5);
  EXPECT_NEAR(arcs[0]->start, 90, 1e-3);
  EXPECT_NEAR(arcs[0]->end, 270, 1e-3);
  EXPECT_DOUBLE_EQ(arcs[0]->cx, 0);
  EXPECT_NEAR(arcs[1]->start, 270, 1e-3);
  EXPECT_NEAR(arcs[1]->end, 90, 1e-3);
  EXPECT_DOUBLE_EQ(arcs[1]->cx, 10);
  EXPECT_DOUBLE_EQ(arcs[1]->r, 0.3);
  // The outline line twice: colour 5 and colour 7.
  EXPECT_EQ(lines[6]->colour, 5);
  EXPECT_EQ(lines[7]->colour, 7);
  EXPECT_EQ(lines[7]->y2, 10);
}

TEST_F(PcbRead, SquareEndedSlotCorners) {
  Read("LINE:XS=0,YS=0,XE=0,YE=10,SQ=10,LE=8\r\n");  // upwards, 0.6 mm square aperture
  const auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);
  // Left side from behind the start to beyond the end, then the end side,
  // the right side back and the start side.
  const std::vector<std::vector<double>> want = {
      {-0.3, -0.3, -0.3, 10.3}, {-0.3, 10.3, 0.3, 10.3}, {0.3, 10.3, 0.3, -0.3}, {0.3, -0.3, -0.3, -0.3}};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::vector<double> got = {lines[k]->x1, lines[k]->y1, lines[k]->x2, lines[k]->y2};
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[k][c], 1e-5) << k;
  }
}

// The widest square aperture a board may name (33.3304 m): its corners'
// reach is figured without overflow.
TEST_F(PcbRead, WidestSquareApertureKeepsItsHalfWidth) {
  Read("LINE:XS=0,YS=0,XE=0,YE=10,SQ=333312,LE=8\r\n");
  const auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NEAR(lines[0]->x1, -16665.2, 0.1);
  EXPECT_NEAR(lines[2]->x1, 16665.2, 0.1);
}

TEST_F(PcbRead, MirrorWithinThePatternBounds) {
  r.mirror = true;
  Read("LINE:XS=0,YS=0,XE=100,YE=0,AP=10,LE=1\r\n"
       "LAND:X=10,Y=4,AP=10,LE=1\r\n"
       "LAND:X=10,Y=4,AP=10,LE=8\r\n");
  const auto p = Pattern();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].x, 100000);
  EXPECT_EQ(p[0].x2, 0);
  EXPECT_EQ(p[1].x, 90000);
  EXPECT_EQ(p[1].y, 4000);
  ASSERT_EQ(All<TDXFITEM_CIRCLE>().size(), 1u);
  EXPECT_DOUBLE_EQ(All<TDXFITEM_CIRCLE>()[0]->cx, 90);
  EXPECT_DOUBLE_EQ(r.minx, 0);
  EXPECT_DOUBLE_EQ(r.maxx, 100);
}

TEST_F(PcbRead, TheExtentHoldsPadsAndTracksWithTheirWidths) {
  // The bounds are centres and centre lines; a board of one pad had no size,
  // and the view fitted to it zoomed in on a point.
  struct Case {
    const char* record;
    double minx, maxx, miny, maxy;
  };
  const Case cases[] = {
      {"LAND:X=5,Y=5,AP=20,LE=1", 4.4, 5.6, 4.4, 5.6},              // a pad of 1.2 mm on the pattern layer
      {"LAND:X=5,Y=5,AP=20,LE=8", 4.4, 5.6, 4.4, 5.6},              // a drilled pad: its circle
      {"FLSH:X=5,Y=5,AP=20,LE=8", 4.4, 5.6, 4.4, 5.6},              // a square pad
      {"LINE:XS=0,YS=0,XE=10,YE=0,AP=10,LE=1", -0.3, 10.3, -0.3, 0.3},  // a track 0.6 mm wide
      {"LINE:XS=0,YS=0,XE=10,YE=0,AP=10,LE=8", -0.3, 10.3, -0.3, 0.3},  // a slot: its two arcs
      {"LINE:XS=0,YS=0,XE=10,YE=0,SQ=10,LE=1", -0.425, 10.425, -0.425, 0.425},  // square ends, half a diagonal
      {"LINE:XS=0,YS=0,XE=10,YE=0,AP=10,LE=7", 0, 10, 0, 0},          // the outline has no width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    for (bool mirror : {false, true}) {
      r.mirror = mirror;
      Read(std::string(c.record) + "\r\n");
      ASSERT_EQ(r.error, 0);
      EXPECT_NEAR(r.extminx, c.minx, 1e-9);
      EXPECT_NEAR(r.extmaxx, c.maxx, 1e-9);
      EXPECT_NEAR(r.extminy, c.miny, 1e-9);
      EXPECT_NEAR(r.extmaxy, c.maxy, 1e-9);
      // The bounds stay the centres the mirror works within.
      EXPECT_LE(r.extminx, r.minx);
      EXPECT_GE(r.extmaxx, r.maxx);
      // Every drawing item lies within the extent.
      for (auto* l : All<TDXFITEM_LINE>())
        for (auto [x, y] : {std::pair{l->x1, l->y1}, std::pair{l->x2, l->y2}}) {
          EXPECT_TRUE(x >= r.extminx - 1e-9 && x <= r.extmaxx + 1e-9) << x;
          EXPECT_TRUE(y >= r.extminy - 1e-9 && y <= r.extmaxy + 1e-9) << y;
        }
      std::vector<std::array<double, 3>> round;
      for (auto* a : All<TDXFITEM_CIRCLE>()) round.push_back({a->cx, a->cy, a->r});
      for (auto* a : All<TDXFITEM_ARC>()) round.push_back({a->cx, a->cy, a->r});
      for (const auto& [cx, cy, rad] : round) {
        EXPECT_GE(cx - rad, r.extminx - 1e-9);
        EXPECT_LE(cx + rad, r.extmaxx + 1e-9);
        EXPECT_GE(cy - rad, r.extminy - 1e-9);
        EXPECT_LE(cy + rad, r.extmaxy + 1e-9);
      }
    }
  }
}

TEST_F(PcbRead, RecordsTheLibraryCannotHoldEndTheReadWithTheErrorFlag) {
  const std::vector<std::string> bad = {
      "LAND:X=1000001,Y=0,AP=1,LE=1",     // beyond the coordinate limit
      "LAND:X=0,Y=-1000000.5,AP=1,LE=1",
      "LAND:X=0,Y=0,AP=99999999,LE=1",    // aperture size overflows
      "LAND:X=0,Y=0,AP=-5,LE=8",          // negative size
      "LINE:XS=0,YS=0,XE=1,YE=0,SQ=2147483647,LE=1",
      "LAND:X=abc,Y=0,AP=1,LE=1",
      "LAND:X=1,Y=0,AP=1.5,LE=1",
      "LAND:X=1,Y=0,AP=1,LE=1x",
  };
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    posts.clear();
    Read("LAND:X=2,Y=2,AP=1,LE=1\r\n" + b + "\r\nLAND:X=3,Y=3,AP=1,LE=1\r\n");
    EXPECT_EQ(r.error, -1);
    EXPECT_EQ(src.GetCount(), 1);  // what came before stays
    EXPECT_EQ(posts.size(), 1u);
  }
  // The same numbers on a layer without a role are never read.
  Read("LAND:X=abc,Y=0,AP=99999999,LE=5\r\nLAND:X=3,Y=3,AP=1,LE=1\r\n");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(src.GetCount(), 1);
}

TEST_F(PcbRead, OnlyTheDrawItemsSectionAndAMissingFile) {
  r.ExecuteBytes("[Other]\r\nLAND:X=1,Y=1,AP=1,LE=1\r\n[DrawItems]\r\nGROUP:\r\nLAND:X=2,Y=2,AP=1,LE=1\r\nENDGR\r\n[End]\r\nLAND:X=3,Y=3,AP=1,LE=1");
  EXPECT_EQ(src.GetCount(), 1);
  EXPECT_EQ(r.groups, 1);
  r.filename = ::testing::TempDir() + "no_such_board.pcb";
  posts.clear();
  r.Execute();
  EXPECT_EQ(r.error, -1);
  EXPECT_EQ(src.GetCount(), 0);
  EXPECT_EQ(posts.size(), 1u);
}

TEST(PcbReadThread, RunsOnceAfterResumeAndPostsToTheWindow) {
  plat::RecordingWindow window;
  TDXFITEMS items;
  TTRAZELSRC src;
  TPCBREAD2 r;
  r.filename = FixturePath("board.pcb");
  r.items = &items;
  r.source = &src;
  r.patternlayer = 1;
  r.window = window.handle();
  ASSERT_TRUE(r.Resume());
  EXPECT_FALSE(r.Resume());
  ASSERT_TRUE(r.WaitFor());
  auto m = window.recorder().next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message, WM_NOTIFY_READER);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(src.GetCount(), 6);  // the record after "[End]" is outside the section
}

}  // namespace
