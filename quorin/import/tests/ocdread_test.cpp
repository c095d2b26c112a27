// Online machining data reader: the form-body byte machine, the board header
// with bands and outline, the four shapes (each checked against its outline
// computed here, at 0 and 90 degrees and at negative positions), shapes that
// cannot be formed, the transform rules and the settings file the board name
// selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/framework/exceptions.h"
#include "platform/framework/progdir.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/tests/fixture_path.h"
#include "quorin/model/cutcond.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class OcdRead : public ::testing::Test {
 protected:
  void SetUp() override {
    r.items = &items;
    r.post = [this](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  }
  void Read(const std::string& body) { r.ExecuteBytes(body); }
  template <class T>
  std::vector<T*> All(int group = -2) {
    std::vector<T*> out;
    for (int i = 0; i < items.Count(); ++i) {
      TDXFITEM* it = items.GetItem(i);
      if (it->kind == T::Kind && (group == -2 || it->group == group)) out.push_back(static_cast<T*>(it));
    }
    return out;
  }
  void ExpectNoNaN() {
    for (const TDXFITEM* it : items) {
      if (it->kind == TDXFITEMKIND::Line) {
        auto* l = static_cast<const TDXFITEM_LINE*>(it);
        for (double v : {l->x1, l->y1, l->x2, l->y2}) EXPECT_TRUE(std::isfinite(v));
      } else if (it->kind == TDXFITEMKIND::Arc) {
        auto* a = static_cast<const TDXFITEM_ARC*>(it);
        for (double v : {a->cx, a->cy, a->r, a->start, a->end}) EXPECT_TRUE(std::isfinite(v));
      }
    }
    for (double v : {r.minx, r.maxx, r.miny, r.maxy, r.centrex, r.centrey}) EXPECT_TRUE(std::isfinite(v));
  }

  TDXFITEMS items;
  TOCDREAD r;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts;
};

const std::string kHeader = "cnt=1&brd=A%20B&dat=X:10000:5000:1:0:0:0:0:0:0";

TEST_F(OcdRead, BoardNameAndOutline) {
  Read(kHeader);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.boardname, "A B");
  EXPECT_EQ(r.count, 1);
  const auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::vector<double>> want = {{0, 0, 0, 5}, {0, 5, 10, 5}, {10, 5, 10, 0}, {10, 0, 0, 0}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ((std::vector<double>{lines[k]->x1, lines[k]->y1, lines[k]->x2, lines[k]->y2}), want[k]);
    EXPECT_EQ(lines[k]->depth, DXF_NO_DEPTH);
    EXPECT_EQ(lines[k]->group, 0);
    EXPECT_EQ(lines[k]->colour, 0);
  }
  EXPECT_EQ(r.centrex, 5);
  EXPECT_EQ(r.centrey, 2.5);
  ASSERT_EQ(posts.size(), 1u);
}

TEST_F(OcdRead, RectangleRecordAndFormBodyDetails) {
  const std::vector<std::string> bodies = {
      kHeader + ",0:5000:2500:0:1500:4000:2000:0",
      kHeader + ",0:50\r\n00:2500:0:1500:4000:2000:0&",   // CR LF inside a number, a trailing '&'
      "dat=X:10000:5000:1:0:0:0:0:0:0,0:5000:2500:0:1500:4000:2000:0&brd=A%20B&cnt=1",
  };
  for (const std::string& b : bodies) {
    SCOPED_TRACE(b);
    Read(b);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.boardname, "A B");
    const auto lines = All<TDXFITEM_LINE>(1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(All<TDXFITEM_ARC>().empty());
    double lox = 1e9, hix = -1e9, loy = 1e9, hiy = -1e9;
    for (const auto* l : lines) {
      EXPECT_EQ(l->depth, 1.5);
      lox = std::min({lox, l->x1, l->x2});
      hix = std::max({hix, l->x1, l->x2});
      loy = std::min({loy, l->y1, l->y2});
      hiy = std::max({hiy, l->y1, l->y2});
    }
    EXPECT_EQ(lox, 3);
    EXPECT_EQ(hix, 7);
    EXPECT_EQ(loy, 1.5);
    EXPECT_EQ(hiy, 3.5);
  }
}

TEST_F(OcdRead, EscapedSeparatorsStayInTheBoardName) {
  r.filename = FixturePath("board.ocd");
  r.Execute();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.boardname, "A B,C&D");
  EXPECT_EQ(r.count, 4);
  for (int g = 1; g <= 4; ++g) EXPECT_FALSE(All<TDXFITEM_LINE>(g).empty() && All<TDXFITEM_ARC>(g).empty()) << g;
  // A non-hex digit counts as 0; the two bytes after '%' are digits whatever
  // they are; an escape cut short by the end of the file is dropped.
  Read("brd=%41%zz%4");
  EXPECT_EQ(r.boardname, std::string("A\0", 2));
  Read("brd=B%4&dat=X:1000:1000:1:0:0:0:0:0:0");
  EXPECT_EQ(r.boardname, "");  // "%4&" took the '&': no pair ended before "dat"
  EXPECT_EQ(items.Count(), 0);
}

TEST_F(OcdRead, Bands) {
  Read("dat=X:100000:80000:0:1:500:3000:0:0:0");
  auto lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 4u);  // only the left band; no outline
  EXPECT_EQ(lines[0]->x1, -0.5);
  EXPECT_EQ(lines[0]->y1, -0.5);
  EXPECT_EQ(lines[0]->y2, 80.5);
  EXPECT_EQ(lines[1]->x2, 3);
  EXPECT_EQ(lines[0]->depth, 0.5);
  Read("dat=X:100000:80000:1:1:500:3000:2000:4000:1000");
  lines = All<TDXFITEM_LINE>();
  ASSERT_EQ(lines.size(), 20u);
  // The bottom band runs between the side bands: from x 3 - 0.5 to 98 + 0.5.
  EXPECT_EQ(lines[8]->x1, 2.5);
  EXPECT_EQ(lines[9]->y2, 1);
  EXPECT_EQ(lines[9]->x2, 98.5);
  EXPECT_EQ(lines[12]->y2, 76);  // the top band reaches down by 4
  EXPECT_EQ(lines[16]->depth, DXF_NO_DEPTH);
}

// ---- the shapes against their outlines ------------------------------------------

struct Element {
  bool arc;
  double x1, y1, x2, y2;     // ends
  double cx, cy, r, s, e;    // arcs
  std::vector<std::pair<double, double>> Samples() const {
    std::vector<std::pair<double, double>> out;
    if (!arc) {
      for (int k = 0; k <= 10; ++k) out.push_back({x1 + (x2 - x1) * k / 10, y1 + (y2 - y1) * k / 10});
      return out;
    }
    double sweep = std::fmod(e - s, 360.0);
    if (sweep <= 0) sweep += 360;
    for (int k = 0; k <= 36; ++k) {
      const double a = (s + sweep * k / 36) * kDeg;
      out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
  }
};

std::vector<Element> Elements(TDXFITEMS& items, int group) {
  std::vector<Element> out;
  for (const TDXFITEM* it : items) {
    if (it->group != group) continue;
    if (it->kind == TDXFITEMKIND::Line) {
      auto* l = static_cast<const TDXFITEM_LINE*>(it);
      out.push_back({false, l->x1, l->y1, l->x2, l->y2, 0, 0, 0, 0, 0});
    } else if (it->kind == TDXFITEMKIND::Arc) {
      auto* a = static_cast<const TDXFITEM_ARC*>(it);
      out.push_back({true, a->cx + a->r * std::cos(a->start * kDeg), a->cy + a->r * std::sin(a->start * kDeg),
                     a->cx + a->r * std::cos(a->end * kDeg), a->cy + a->r * std::sin(a->end * kDeg), a->cx, a->cy,
                     a->r, a->start, a->end});
    }
  }
  return out;
}

// Signed distance of a local point to each shape's outline (0 on it).
double Box(double x, double y, double hx, double hy) {
  const double qx = std::fabs(x) - hx, qy = std::fabs(y) - hy;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

struct ShapeCase {
  const char* name;
  std::string fields;  // after x, y, angle, depth (micrometres)
  std::function<double(double, double)> outline;  // local mm
  std::size_t elements;
};

TEST_F(OcdRead, ShapesLieOnTheirOutlinesAndClose) {
  const std::vector<ShapeCase> shapes = {
      {"rounded rectangle", "0:[P]:6000:4000:1000",
       [](double x, double y) { return Box(x, y, 2, 1) - 1; }, 8},
      {"rectangle", "0:[P]:6000:4000:0", [](double x, double y) { return Box(x, y, 3, 2); }, 4},
      {"hole with both flats", "2:[P]:3000:2000:1000",
       [](double x, double y) { return std::max({std::hypot(x, y) - 3, y - 2, -1 - y}); }, 4},
      {"hole with the upper flat", "2:[P]:3000:2000:3000",
       [](double x, double y) { return std::max(std::hypot(x, y) - 3, y - 2); }, 2},
      {"hole with the lower flat", "2:[P]:3000:4000:1000",
       [](double x, double y) { return std::max(std::hypot(x, y) - 3, -1 - y); }, 2},
      {"hole without flats", "2:[P]:3000:3000:5000", [](double x, double y) { return std::hypot(x, y) - 3; }, 1},
      {"keyhole", "3:[P]:2000:2000:6000",
       [](double x, double y) { return std::min(std::hypot(x, y) - 2, Box(x, y - 3, 1, 3)); }, 4},
  };
  for (const ShapeCase& sc : shapes)
    for (double angle : {0.0, 90.0, 33.0})
      for (double px : {20.0, -40.0}) {
        SCOPED_TRACE(std::string(sc.name) + " at " + std::to_string(angle) + " deg, x " + std::to_string(px));
        std::string f = sc.fields;
        f.replace(f.find("[P]"), 3,
                  std::to_string(static_cast<long>(px * 1000)) + ":-15000:" + std::to_string(static_cast<long>(angle * 1000)) + ":700");
        Read("dat=X:1000:1000:0:0:0:0:0:0:0," + f);
        ASSERT_EQ(r.error, 0);
        const auto el = Elements(items, 1);
        ASSERT_EQ(el.size(), sc.elements);
        const double c = std::cos(angle * kDeg), s = std::sin(angle * kDeg);
        for (const Element& e : el)
          for (auto [x, y] : e.Samples()) {
            const double u = (x - px) * c + (y + 15) * s, v = -(x - px) * s + (y + 15) * c;
            EXPECT_NEAR(sc.outline(u, v), 0, 1e-9) << u << "," << v;
          }
        // Every end meets another element's end (or its own, for a full circle).
        for (std::size_t i = 0; i < el.size(); ++i) {
          for (bool start : {true, false}) {
            const double x = start ? el[i].x1 : el[i].x2, y = start ? el[i].y1 : el[i].y2;
            bool met = false;
            for (std::size_t j = 0; j < el.size(); ++j) {
              const double ox = start ? el[j].x2 : el[j].x1, oy = start ? el[j].y2 : el[j].y1;
              if ((j != i || el.size() == 1) && std::hypot(x - ox, y - oy) < 1e-9) met = true;
            }
            EXPECT_TRUE(met) << i << (start ? " start" : " end");
          }
        }
        EXPECT_LT(r.maxx, 0.0 + (px > 0 ? 1e9 : 0));
        if (px < 0) {
          EXPECT_LT(r.maxx, 0);  // a board entirely at negative positions
          EXPECT_LT(r.maxy, 0);
        }
      }
}

TEST_F(OcdRead, TrapezoidSidesAndFillets) {
  // Top width 6, bottom 10, height 5, corner radius 1.
  for (double angle : {0.0, 90.0}) {
    SCOPED_TRACE(angle);
    Read("dat=X:1000:1000:0:0:0:0:0:0:0,1:30000:60000:" + std::to_string(static_cast<long>(angle * 1000)) +
         ":1000:6000:10000:5000:1000");
    ASSERT_EQ(r.error, 0);
    const auto el = Elements(items, 1);
    ASSERT_EQ(el.size(), 8u);
    const double c = std::cos(angle * kDeg), s = std::sin(angle * kDeg);
    auto local = [&](double x, double y, double& u, double& v) {
      u = (x - 30) * c + (y - 60) * s;
      v = -(x - 30) * s + (y - 60) * c;
    };
    // The sharp trapezoid's edges as lines a u + b v = d (unit normals).
    const double px[4] = {3, -3, -5, 5}, py[4] = {2.5, 2.5, -2.5, -2.5};
    auto edgedist = [&](int k, double u, double v) {
      const int n = (k + 1) % 4;
      const double ex = px[n] - px[k], ey = py[n] - py[k], l = std::hypot(ex, ey);
      return ((u - px[k]) * ey - (v - py[k]) * ex) / l;  // positive outside for a counter-clockwise polygon
    };
    for (int k = 0; k < 4; ++k) {  // sides k lie on edge k
      double u1, v1, u2, v2;
      local(el[static_cast<std::size_t>(k)].x1, el[static_cast<std::size_t>(k)].y1, u1, v1);
      local(el[static_cast<std::size_t>(k)].x2, el[static_cast<std::size_t>(k)].y2, u2, v2);
      EXPECT_NEAR(edgedist(k, u1, v1), 0, 1e-9);
      EXPECT_NEAR(edgedist(k, u2, v2), 0, 1e-9);
    }
    for (int k = 0; k < 4; ++k) {  // fillet k touches edges k - 1 and k from inside
      const Element& a = el[static_cast<std::size_t>(4 + k)];
      EXPECT_TRUE(a.arc);
      EXPECT_EQ(a.r, 1);
      double u, v;
      local(a.cx, a.cy, u, v);
      EXPECT_NEAR(edgedist(k, u, v), -1, 1e-9);
      EXPECT_NEAR(edgedist((k + 3) % 4, u, v), -1, 1e-9);
      // Its ends are the ends of the sides beside it.
      EXPECT_NEAR(std::hypot(a.x1 - el[static_cast<std::size_t>((k + 3) % 4)].x2, a.y1 - el[static_cast<std::size_t>((k + 3) % 4)].y2), 0, 1e-9);
      EXPECT_NEAR(std::hypot(a.x2 - el[static_cast<std::size_t>(k)].x1, a.y2 - el[static_cast<std::size_t>(k)].y1), 0, 1e-9);
    }
  }
}

TEST_F(OcdRead, ShapesThatCannotBeFormedAddNothing) {
  const std::vector<const char*> bad = {
      "2:0:0:0:1000:0:100:100",            // no radius
      "2:0:0:0:1000:-2000:100:100",
      "2:0:0:0:1000:2000:-1500:1000",      // the flats cross
      "2:0:0:0:1000:2000:-3000:-3000",
      "3:0:0:0:1000:2000:4001:5000",       // slot wider than the hole
      "3:0:0:0:1000:0:0:5000",
      "1:0:0:0:1000:6000:10000:5000:4000", // fillets longer than the sides
      "1:0:0:0:1000:0:10000:5000:500",     // a fillet at a pointed top
      "1:0:0:0:1000:6000:10000:0:0",       // no height
      "1:0:0:0:1000:0:0:5000:0",
      "0:1e306:0:0:1000:1000:1000:0",      // beyond any machine
      "0:0:0:0:1000:4000:2000:-500",       // negative corner radius: open sides past the corners
      "0:0:0:0:1000:4000:2000:1001",       // radius above half the height: the sides cross
      "0:0:0:0:1000:1000:4000:501",        // radius above half the width
      "0:0:0:0:1000:0:2000:0",             // no width
      "0:0:0:0:1000:4000:-2000:0",         // negative height
      "3:0:0:0:1000:2000:2000:1000",       // slot shorter than the hole's edge (R sin a = 1.732)
      "3:0:0:0:1000:2000:-2000:5000",      // negative slot width
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    r.reverse = true;
    r.angle = 3;
    Read(kHeader + "," + b + ",0:5000:2500:0:1500:4000:2000:0");
    EXPECT_EQ(r.error, -1);
    EXPECT_TRUE(All<TDXFITEM_LINE>(1).empty() && All<TDXFITEM_ARC>(1).empty());
    EXPECT_EQ(All<TDXFITEM_LINE>(2).size(), 4u);  // the next record is still read
    ExpectNoNaN();
  }
}

TEST_F(OcdRead, ShapesAtTheirLimitsStillForm) {
  for (const char* b : {"0:0:0:0:1000:4000:2000:1000",   // corner radius half the height
                        "0:0:0:0:1000:2000:2000:1000",   // a circle of four arcs
                        "3:0:0:0:1000:2000:2000:1733",   // slot just past the hole's edge
                        "3:0:0:0:1000:2000:4000:0"}) {   // slot as wide as the hole
    SCOPED_TRACE(b);
    Read(kHeader + "," + b);
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(All<TDXFITEM_LINE>(1).empty() && All<TDXFITEM_ARC>(1).empty());
  }
}

// The bounds are the drawing's own even where no sentinel value could tell
// them: a board without outline whose one shape lies far out.
TEST_F(OcdRead, BoundsAreTheShapesOwnFarOut) {
  for (const char* x : {"999999999600", "-999999999600"}) {
    SCOPED_TRACE(x);
    Read(std::string("dat=X:10000:5000:0:0:0:0:0:0:0,0:") + x + ":2500:0:1500:100:2000:0");
    ASSERT_EQ(r.error, 0);
    const auto lines = All<TDXFITEM_LINE>(1);
    ASSERT_EQ(lines.size(), 4u);
    double lox = lines[0]->x1, hix = lox;
    for (const auto* l : lines) {
      lox = std::min({lox, l->x1, l->x2});
      hix = std::max({hix, l->x1, l->x2});
    }
    EXPECT_EQ(r.minx, lox);
    EXPECT_EQ(r.maxx, hix);
    EXPECT_EQ(r.miny, 1.5);
    EXPECT_EQ(r.maxy, 3.5);
  }
}

TEST_F(OcdRead, AFieldThatIsNoNumberEndsTheReading) {
  for (const char* b : {",0:5000:x:0:1500:4000:2000:0", ",0:5000:2500", ",z:1:2"}) {
    SCOPED_TRACE(b);
    Read(kHeader + ",0:5000:2500:0:1500:4000:2000:0" + b + ",0:5000:2500:0:1500:4000:2000:0");
    EXPECT_EQ(r.error, -1);
    EXPECT_EQ(All<TDXFITEM_LINE>(1).size(), 4u);
    EXPECT_TRUE(All<TDXFITEM_LINE>(3).empty());
    EXPECT_EQ(posts.back(), std::make_pair(std::uintptr_t{0}, std::intptr_t{0}));
  }
  Read("cnt=x&" + kHeader);
  EXPECT_EQ(r.error, -1);
  Read(kHeader + ",9:1:2:3,0:5000:2500:0:1500:4000:2000:0");  // an unknown type adds nothing but takes a group
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(All<TDXFITEM_LINE>(2).size(), 4u);
  r.filename = ::testing::TempDir() + "no_such_board.ocd";
  r.Execute();
  EXPECT_EQ(r.error, -1);
}

TEST_F(OcdRead, TurnKeepsEachArcsSweep) {
  // A rounded rectangle turned 90 degrees: its lower right fillet runs from
  // 360 to 450 degrees; a quarter turn of the drawing keeps that sweep.
  r.angle = 1;
  Read("dat=X:1000:1000:0:0:0:0:0:0:0,0:0:0:90000:1000:4000:2000:500");
  const auto arcs = All<TDXFITEM_ARC>(1);
  ASSERT_EQ(arcs.size(), 4u);
  EXPECT_DOUBLE_EQ(arcs[3]->start, 270);
  EXPECT_DOUBLE_EQ(arcs[3]->end, 360);
  EXPECT_DOUBLE_EQ(arcs[0]->start, 0);  // 90 + 270, reduced
  EXPECT_DOUBLE_EQ(arcs[0]->end, 90);
  // The mirror reflects angles about 90 degrees and exchanges the ends.
  r.angle = 0;
  r.reverse = true;
  Read("dat=X:1000:1000:0:0:0:0:0:0:0,0:0:0:0:1000:4000:2000:500");
  const auto m = All<TDXFITEM_ARC>(1);
  EXPECT_DOUBLE_EQ(m[0]->start, 90);  // the upper right fillet, 0 to 90, becomes 90 to 180
  EXPECT_DOUBLE_EQ(m[0]->end, 180);
  EXPECT_DOUBLE_EQ(m[3]->start, 180);  // 270 to 360 becomes 180 to 270
  EXPECT_DOUBLE_EQ(m[3]->end, 270);
}

// The board name picks "ocdconf/<name>.ini" beside the program.
class OcdSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("ocdconf_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "ocdconf");
    SetProgramDir(dir_.string());
  }
  void TearDown() override {
    SetProgramDir("");
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(OcdSettings, BoardNamesThatLeaveTheFolderAreUnreadable) {
  Write("ocdconf/A B.ini", "[config]\r\nname=Board\r\nxyspeed=200\r\n");
  Write("secret.ini", "[config]\r\nxyspeed=1\r\n");
  Write("ocdconf/X.ini", "[config]\r\nxyspeed=1\r\n");
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  std::string display;
  TDXFITEMS items;
  TOCDREAD r;
  r.items = &items;
  r.ExecuteBytes("brd=A%20B&dat=X:1000:1000:0:0:0:0:0:0:0");
  ASSERT_TRUE(LoadOcdConf(c, r.boardname, display));
  EXPECT_EQ(display, "Board");
  EXPECT_EQ(c.xyspeed, 200);
  for (const char* brd : {"..%2Fsecret", "../secret", "%2E%2E", "X%00", "X%00/../../secret"}) {
    SCOPED_TRACE(brd);
    r.ExecuteBytes(std::string("brd=") + brd + "&dat=X:1000:1000:0:0:0:0:0:0:0");
    EXPECT_FALSE(LoadOcdConf(c, r.boardname, display));
  }
}

TEST_F(OcdSettings, MalformedNumbersAreRefused) {
  Write("ocdconf/B.ini", "[config]\r\nxyspeed=fast\r\n");
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  std::string display;
  EXPECT_THROW(LoadOcdConf(c, "B", display), EConvertError);
}

}  // namespace
