// Conversion thread end to end on in-memory drawings: chaining, nesting and
// types, tap lookup, PCB pads, the message sequence and the failure path;
// chaining through the end-point grid checked against the plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "quorin/geometry/contain.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/jobdoc.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/tests/testdir.h"

namespace {

using Post = std::pair<std::uintptr_t, std::intptr_t>;

class DxfConv : public ProgramDirFixture {
 protected:
  void SetUp() override {
    // This override hides the base version, so the base has to be called by hand or its set-up
    // never happens.
    ProgramDirFixture::SetUp();
    conv.drawing = &drawing;
    conv.items = &items;
    conv.order = &order;
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    // Messages arrive as pairs: (2, percent), (1, phase) and a closing (0, result), where the
    // result is 0 on success and 1 on failure.
    conv.post = [this](std::uintptr_t w, std::intptr_t l) { posts.emplace_back(w, l); };
  }
  void Line(int colour, double x1, double y1, double x2, double y2, int group = -1) {
    drawing.Emplace<TDXFITEM_LINE>(colour, x1, y1, x2, y2, DXF_NO_DEPTH, 1, group);
  }
  void Square(int colour, double x, double y, double s) {
    // Each side starts at exactly the coordinates where the one before ended, and the last returns
    // to (x, y), so the four lines chain into one closed contour.
    Line(colour, x, y, x + s, y);
    Line(colour, x + s, y, x + s, y + s);
    Line(colour, x + s, y + s, x, y + s);
    Line(colour, x, y + s, x, y);
  }
  void Circle(int colour, double cx, double cy, double r) {
    drawing.Emplace<TDXFITEM_CIRCLE>(colour, cx, cy, r, DXF_NO_DEPTH, 1, -1);
  }
  void Run() { conv.Execute(); }
  std::vector<int> Order() const { return {order.begin(), order.end()}; }
  std::vector<int> Phases() const {
    std::vector<int> p;
    for (const auto& m : posts)
      if (m.first == 1) p.push_back(static_cast<int>(m.second));
    return p;
  }

  // The clock is declared before the scope that points at it, and the lists before conv, because
  // members are destroyed in reverse order.
  plat::VirtualClock clock;
  plat::ScopedClock scoped{&clock};
  TDXFITEMS drawing;
  TPOLYITEMS items;
  TCUTORDER order;
  TDXFCONV conv;
  std::vector<Post> posts;
};

// The first two lines run from (0, 0) to (10, 5) and stay open, so they become a centre cut. The
// square is drawn counter-clockwise, yet its contour must come out clockwise.
TEST_F(DxfConv, OpenChainAndClosedRectangle) {
  Line(1, 0, 0, 10, 0);
  Line(1, 10, 0, 10, 5);
  Square(2, 20, 0, 10);  // counter-clockwise as drawn
  Run();
  ASSERT_FALSE(conv.failed) << conv.errormessage;
  ASSERT_EQ(items.Count(), 2);
  const TPOLYITEM* open = items.GetItem(0);
  EXPECT_EQ(open->source.Count(), 2);
  EXPECT_FALSE(open->closed);
  EXPECT_EQ(open->type, kCutCentre);
  const TPOLYITEM* rect = items.GetItem(1);
  EXPECT_EQ(rect->source.Count(), 4);
  EXPECT_TRUE(rect->closed);
  EXPECT_TRUE(rect->wasclosed);
  EXPECT_TRUE(IsFigureClockwise(rect->source));
  EXPECT_EQ(rect->type, kCutOutside);
  EXPECT_EQ(rect->source.GetItem(0)->colour, 2);
  EXPECT_EQ(posts.back(), Post(0, 0));
}

// The small square spans 10 to 30 inside 0 to 100. Item numbers follow the drawing, but the order
// is {1, 0}: the inner cut must come before the part around it is cut free.
TEST_F(DxfConv, SquareInSquareNestsAndOrdersInnerFirst) {
  Square(1, 0, 0, 100);
  Square(1, 10, 10, 20);
  Run();
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetItem(0)->type, kCutOutside);
  EXPECT_EQ(items.GetItem(0)->parent, -1);
  EXPECT_EQ(items.GetItem(1)->type, kCutInside);
  EXPECT_EQ(items.GetItem(1)->parent, 0);
  EXPECT_EQ(Order(), (std::vector<int>{1, 0}));
}

// Cut sides alternate with nesting: A outside, B inside, C outside again. The circle spans x 250
// to 350 and holds the last square, but since it has its own depth that square counts as an
// outside cut, not an inside one.
TEST_F(DxfConv, IslandsAreOutsideAndChildrenOfAnOwnDepthItemToo) {
  Square(1, 0, 0, 100);   // A
  Square(1, 10, 10, 50);  // B in A
  Square(1, 20, 20, 10);  // C in B
  drawing.Emplace<TDXFITEM_CIRCLE>(2, 300, 0, 50, 0.5, 1, 0);  // own depth
  Square(1, 290, -10, 20);                                      // in the circle
  Run();
  ASSERT_EQ(items.Count(), 5);
  EXPECT_EQ(items.GetItem(0)->type, kCutOutside);
  EXPECT_EQ(items.GetItem(1)->type, kCutInside);
  EXPECT_EQ(items.GetItem(2)->type, kCutOutside);
  EXPECT_EQ(items.GetItem(3)->type, kCutFaceHorizontal);
  EXPECT_EQ(items.GetItem(4)->parent, 3);
  EXPECT_EQ(items.GetItem(4)->type, kCutOutside);
  std::vector<int> o = Order();
  // Only child before parent is required; the order of unrelated figures is left free.
  auto pos = [&](int i) { return std::find(o.begin(), o.end(), i) - o.begin(); };
  EXPECT_LT(pos(2), pos(1));
  EXPECT_LT(pos(1), pos(0));
  EXPECT_LT(pos(4), pos(3));
}

TEST_F(DxfConv, CollinearLinesMergeButABendOfOneDegreeStays) {
  Line(1, 0, 0, 10, 0);
  Line(1, 10, 0, 20, 0);
  const double a = 1.0 * kPi / 180;
  Line(3, 0, 10, 10, 10);
  // One degree puts the end at about (19.9985, 10.1745), far beyond the 0.001 degree within which
  // ReferenceContours below merges two lines.
  Line(3, 10, 10, 10 + 10 * std::cos(a), 10 + 10 * std::sin(a));
  Run();
  ASSERT_EQ(items.Count(), 2);
  ASSERT_EQ(items.GetItem(0)->source.Count(), 1);
  const TPOLYPOINT* merged = items.GetItem(0)->source.GetItem(0);  // either direction
  EXPECT_DOUBLE_EQ(std::min(merged->x1, merged->x2), 0);
  EXPECT_DOUBLE_EQ(std::max(merged->x1, merged->x2), 20);
  EXPECT_EQ(items.GetItem(1)->source.Count(), 2);
}

TEST_F(DxfConv, ContourGrowsOnlyAtItsEnd) {
  // A-B-C drawn as B, A, C: B starts the contour and takes C; A stays alone.
  Line(1, 10, 0, 20, 0);   // B
  // A ends at (10, 0), where B starts. B's open end is (20, 0), so A does not match it, and once C
  // is added the end has moved on to (20, 10).
  Line(1, 0, 0, 10, 0.0);  // A
  Line(1, 20, 0, 20, 10);  // C
  Run();
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetItem(0)->source.Count(), 2);
  EXPECT_EQ(items.GetItem(1)->source.Count(), 1);
}

// The lines touch end to end, so only colour and group can separate them. Items 0 and 1 are the
// colour 5 lines without a group and with group 7; item 2 is the group 8 pair.
TEST_F(DxfConv, ColoursAndGroupsNeverChain) {
  Line(5, 0, 0, 10, 0);
  Line(6, 10, 0, 20, 0);
  Line(5, 20, 0, 30, 0, 7);
  Line(5, 30, 0, 40, 0, 8);
  Line(5, 40, 0, 50, 0, 8);  // same colour and group as the one before: joins it
  conv.conditions[6].convert = false;
  Run();
  ASSERT_EQ(items.Count(), 3);  // colour 6 is not converted
  EXPECT_EQ(items.GetItem(2)->source.Count(), 1);  // collinear pair merged into one line
  const TPOLYPOINT* merged = items.GetItem(2)->source.GetItem(0);
  EXPECT_DOUBLE_EQ(std::min(merged->x1, merged->x2), 30);
  EXPECT_DOUBLE_EQ(std::max(merged->x1, merged->x2), 50);
  // The colour 6 line gives no item but is still marked as taken.
  EXPECT_EQ(drawing.GetItem(1)->taken, 1);
}

TEST_F(DxfConv, TextStrokesAreCentreLines) {
  // The top bit marks a text stroke and the rest is the colour, so 0x80000004 is text in colour 4.
  // The converted element carries the plain 4, with the mark moved to fromtext.
  drawing.Emplace<TDXFITEM_LINE>(static_cast<std::int32_t>(0x80000004u), 0, 0, 1, 1, DXF_NO_DEPTH, 1, 1);
  Run();
  ASSERT_EQ(items.Count(), 1);
  EXPECT_TRUE(items.GetItem(0)->fromtext);
  EXPECT_EQ(items.GetItem(0)->type, kCutCentre);
  EXPECT_EQ(items.GetItem(0)->source.GetItem(0)->colour, 4);
}

// Whatever cut type a colour carries, the converted job saves and opens again:
// a conversion never makes an item the job reader refuses. Types outside
// what a job holds (which no template reader lets through) keep the type
// the nesting gave.
TEST_F(DxfConv, EveryCutTypeOnEveryKindOfFigureSavesAndOpensAgain) {
  for (int cuttype = -8; cuttype <= 42; ++cuttype) {
    // Tries -8 to 12 and then 42, so values on both sides of the range a job holds are covered.
    if (cuttype > 12 && cuttype != 42) continue;
    drawing.Clear();
    items.Clear();
    order.Clear();
    for (auto& c : conv.conditions) c.cuttype = cuttype;
    Line(1, 0, 0, 10, 0);  // an open chain
    Line(1, 10, 0, 10, 5);
    Square(1, 20, 0, 10);   // closed, and around
    Square(1, 22, 2, 3);    // an island in it
    Circle(1, 50, 5, 1.25);
    drawing.Emplace<TDXFITEM_ARC>(1, 60, 5, 3, 0, 90, DXF_NO_DEPTH, 1, -1);
    drawing.Emplace<TDXFITEM_POINT>(1, 70, 5, DXF_NO_DEPTH, 1, -1);
    drawing.Emplace<TDXFITEM_CIRCLE>(1, 80, 5, 4, 0.5, 1, -1);  // own depth
    drawing.Emplace<TDXFITEM_LINE>(static_cast<std::int32_t>(0x80000001u), 90, 0, 91, 1, DXF_NO_DEPTH, 1, 1);
    Run();
    ASSERT_FALSE(conv.failed) << cuttype << ": " << conv.errormessage;
    // Fifteen drawing items give eight: the chain, two squares, circle, arc, point, own-depth
    // circle and text stroke.
    ASSERT_EQ(items.Count(), 8) << cuttype;

    TJOBDOCUMENT doc;
    doc.order.assign(order.begin(), order.end());
    const std::string path = (dir_ / "job.cut").string();
    ASSERT_EQ(SaveJobDocument(path, doc, items), TJobSaveResult::Ok) << cuttype;
    TJOBDOCUMENT back;
    ASSERT_TRUE(LoadJobDocument(path, back)) << "cut type " << cuttype << " gives a job that cannot be opened";
    ASSERT_EQ(back.items.Count(), items.Count()) << cuttype;
    for (int i = 0; i < items.Count(); ++i) {
      const int type = items.GetItem(i)->type;
      EXPECT_EQ(back.items.GetItem(i)->type, type) << cuttype << " item " << i;
      EXPECT_GE(type, kCutNone) << cuttype << " item " << i;
      EXPECT_LE(type, kCutPatternPath) << cuttype << " item " << i;
      // Tap, male thread, open figures and text strokes are left out of the exact match; for them
      // only the valid range and the round trip through the file are checked.
      if (cuttype >= kCutNone && cuttype <= kCutPatternPath && cuttype != kCutTap && cuttype != kCutMaleThread &&
          items.GetItem(i)->closed && !items.GetItem(i)->fromtext) {
        EXPECT_EQ(type, cuttype) << " item " << i;  // a type a job holds is taken as given
      }
    }
  }
}

TEST_F(DxfConv, CirclesTakeTheirTapOrThreadByDiameter) {
  WriteFile("TAP.CFG", "M3,0.5,3,2.5,100,1,0.2\r\nM5,0.8,5,4.2,80,2,0.3\r\n");
  WriteFile("TAP_O.CFG", "W3,0.6,3.1,2.4,90,1,0.2\r\nW5,0.9,5.1,4.1,70,2,0.3\r\n");
  // 3.1 stands exactly in the W3 row of TAP_O.CFG, yet M3 is expected: the cut type picks the
  // table before the diameter picks the row.
  Circle(7, 0, 0, 1.55);   // diameter 3.1
  Circle(8, 20, 0, 2.45);  // diameter 4.9
  Circle(9, 40, 0, 1.5);
  Circle(10, 60, 0, 1.5);
  conv.conditions[7].cuttype = kCutTap;
  conv.conditions[8].cuttype = kCutMaleThread;
  conv.conditions[10].cuttype = kCutTap;
  // With tapauto off the name given in the condition must survive, although the diameter of 3
  // would find an entry.
  conv.conditions[10].tapauto = false;
  conv.conditions[10].tapname = "manual";
  Run();
  ASSERT_FALSE(conv.failed) << conv.errormessage;
  ASSERT_EQ(items.Count(), 4);
  EXPECT_EQ(items.GetItem(0)->type, kCutTap);
  EXPECT_EQ(items.GetItem(0)->condition.tapname, "M3");  // a tap never gets thread geometry
  EXPECT_EQ(items.GetItem(1)->type, kCutMaleThread);
  EXPECT_EQ(items.GetItem(1)->condition.tapname, "W5");
  EXPECT_EQ(items.GetItem(2)->condition.tapname, "W3");  // other types: the thread table's entry stays
  EXPECT_EQ(items.GetItem(3)->condition.tapname, "manual");
}

// The circles differ only in depth. A depth of 0.0 is a real override, not a missing value, so the
// first becomes a face cut at 0 while the second keeps the condition's depth of 1.
TEST_F(DxfConv, DepthOverrideMakesAnAreaFill) {
  drawing.Emplace<TDXFITEM_CIRCLE>(1, 0, 0, 5, 0.0, 1, 0);
  drawing.Emplace<TDXFITEM_CIRCLE>(1, 20, 0, 5, DXF_NO_DEPTH, 1, 0);
  Run();
  ASSERT_EQ(items.Count(), 2);
  EXPECT_TRUE(items.GetItem(0)->owndepth);
  EXPECT_DOUBLE_EQ(items.GetItem(0)->condition.depth, 0.0);
  EXPECT_EQ(items.GetItem(0)->type, kCutFaceHorizontal);
  EXPECT_FALSE(items.GetItem(1)->owndepth);
  EXPECT_DOUBLE_EQ(items.GetItem(1)->condition.depth, 1.0);
}

TEST_F(DxfConv, PcbPadsByApertureMode) {
  conv.pcb = true;
  // Mode 1 turns a pad into a drill point of colour 3. This 0.8 is there to show that the
  // aperture's own 0.6 wins over the width of colour 3.
  conv.conditions[3].toolwidth = 0.8;
  // Dividing by 2000 makes the circle's diameter ApertureSize / 1000, which is how a pad is
  // matched to its aperture.
  const double r0 = ApertureSize(0) / 2000.0, r1 = ApertureSize(1) / 2000.0, r2 = ApertureSize(2) / 2000.0;
  conv.pcbattr.aperture[0].apmode = 0;
  conv.pcbattr.aperture[1].apmode = 1;
  conv.pcbattr.aperture[1].apsize = 0.6;
  conv.pcbattr.aperture[2].apmode = 2;
  conv.pcbattr.aperture[2].apsize = 1.2;
  Circle(1, 0, 0, r0);
  Circle(1, 10, 0, r1);
  Circle(1, 20, 0, r2);
  Run();
  ASSERT_FALSE(conv.failed) << conv.errormessage;
  ASSERT_EQ(items.Count(), 2);  // mode 0 drops the pad
  const TPOLYITEM* drill = items.GetItem(0);
  ASSERT_EQ(drill->source.Count(), 1);
  EXPECT_EQ(drill->source.GetItem(0)->kind, TPolyKind::Point);
  EXPECT_EQ(drill->source.GetItem(0)->colour, 3);
  // The drill point sits at the centre of the pad it replaces.
  EXPECT_DOUBLE_EQ(drill->source.GetItem(0)->x1, 10);
  EXPECT_DOUBLE_EQ(drill->condition.toolwidth, 0.6);
  EXPECT_FALSE(drill->closed);
  EXPECT_DOUBLE_EQ(items.GetItem(1)->condition.toolwidth, 1.2);
  EXPECT_EQ(items.GetItem(1)->source.GetItem(0)->kind, TPolyKind::Arc);
}

TEST_F(DxfConv, EmptyDrawingAndMessageSequence) {
  Run();
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(order.Count(), 0);
  // Phase 1 is not posted in a conversion; the others come even when there is nothing to convert.
  EXPECT_EQ(Phases(), (std::vector<int>{0, 2, 3, 4, 5, 6}));
  EXPECT_EQ(posts.back(), Post(0, 0));
  // Every phase is announced by (2, 0) then (1, phase).
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (posts[i].first == 1) {
      EXPECT_EQ(posts[i - 1], Post(2, 0));
    }
  }
}

TEST_F(DxfConv, PercentagesAreRateLimitedOnTheClock) {
  for (int i = 0; i < 200; ++i) Square(1, 20.0 * i, 0, 10);
  // Let time pass with every drawing item looked at, so percentages come.
  std::vector<std::uint64_t> when;
  // Replaces the fixture's recorder, so it must fill posts itself. Both lists grow together from
  // empty, which makes when[i] the time of posts[i].
  conv.post = [&](std::uintptr_t w, std::intptr_t l) {
    posts.emplace_back(w, l);
    when.push_back(clock.tick_ms());
  };
  // Virtual time moves 250 ms per debug line, more than the 100 ms limit, so percentages become
  // due during the run.
  conv.debugout = [&](std::string_view) { clock.advance_ms(250); };
  Run();
  ASSERT_EQ(items.Count(), 200);
  // A percentage (not the 0 that opens a phase) comes at most every 100 ms.
  std::uint64_t last = 0;
  int seen = 0;
  for (std::size_t i = 0; i + 1 < posts.size(); ++i) {
    // A (2, 0) directly before a phase message opens that phase and is exempt from the limit,
    // hence the look ahead to i + 1.
    if (posts[i].first != 2 || posts[i + 1].first == 1) continue;
    if (seen++) {
      EXPECT_GE(when[i] - last, 100u) << i;
    }
    last = when[i];
  }
  // Two percentages are needed for the spacing check above to have compared anything.
  EXPECT_GE(seen, 2);
}

TEST_F(DxfConv, OrderOnlyRebuildsTheOrderAndLeavesItems) {
  Square(1, 0, 0, 100);
  Square(1, 10, 10, 20);
  Run();
  ASSERT_EQ(items.Count(), 2);
  const std::string before = items.GetItem(0)->ToText();
  order.Clear();
  posts.clear();
  // With the drawing emptied, a run that rebuilt the items would lose them, and the cleared order
  // can only be filled by this run.
  drawing.Clear();
  conv.orderonly = true;
  Run();
  EXPECT_EQ(Phases(), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetItem(0)->ToText(), before);
  EXPECT_EQ(Order(), (std::vector<int>{1, 0}));
}

TEST_F(DxfConv, FailureLeavesEmptyListsAndPostsItsMessage) {
  Square(1, 0, 0, 10);
  // The x in a number field makes reading the table fail, even though no figure here is a tap.
  WriteFile("TAP.CFG", "M3,0.5,x,2.5,100,1,0.2\r\n");
  // A leftover entry, so that the empty order afterwards shows the failure path clearing it.
  order.Add(5);
  Run();
  EXPECT_TRUE(conv.failed);
  EXPECT_FALSE(conv.errormessage.empty());
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(order.Count(), 0);
  EXPECT_EQ(posts.back(), Post(0, 1));

  // A foreign exception (not the framework's) is caught all the same.
  WriteFile("TAP.CFG", "");
  posts.clear();
  bool thrown = false;
  conv.post = [&](std::uintptr_t w, std::intptr_t l) {
    posts.emplace_back(w, l);
    // Throws once, in the middle of the run; the flag lets later posts through, so the failure
    // message can still be recorded.
    if (w == 1 && l == 3 && !thrown) {
      thrown = true;
      throw std::logic_error("boom");
    }
  };
  Run();
  EXPECT_TRUE(conv.failed);
  EXPECT_EQ(conv.errormessage, "boom");
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(posts.back(), Post(0, 1));
}

TEST_F(DxfConv, RunsAsAThreadAndPostsToTheWindow) {
  plat::RecordingWindow win;
  conv.post = nullptr;
  conv.window = win.handle();
  Square(1, 0, 0, 10);
  ASSERT_TRUE(conv.Resume());
  // The worker writes to items, so the list may only be read once this wait has succeeded.
  ASSERT_TRUE(conv.WaitFor(10000));
  auto msgs = win.recorder().take_all();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().message, WM_NOTIFY_CONVERT);
  EXPECT_EQ(msgs.back().wparam, 0u);
  EXPECT_EQ(msgs.back().lparam, 0);
  EXPECT_EQ(items.Count(), 1);
}

// The chaining, clean-up and direction steps written out plainly: rescans
// from the first drawing item after every append and from the first element
// after every deletion. The converter must give exactly the same contours.
std::vector<std::string> ReferenceContours(TDXFITEMS& d) {
  // Degrees to radians with a shortened pi: 90 degrees gives 1.570795, whose cosine is about
  // 1.3e-6 instead of 0. Arc ends therefore miss grid points slightly and have to be joined by
  // SamePoint, not by equality.
  const double k = 3.14159 * 2 / 360;
  struct E {
    double sx, sy, ex, ey;
  };
  // Whatever is not a line is cast to an arc, so the drawing passed in may hold only lines and
  // arcs.
  auto ends = [&](const TDXFITEM* it) {
    if (it->kind == TDXFITEMKIND::Line) {
      auto* l = static_cast<const TDXFITEM_LINE*>(it);
      return E{l->x1, l->y1, l->x2, l->y2};
    }
    auto* a = static_cast<const TDXFITEM_ARC*>(it);
    return E{a->cx + a->r * std::cos(a->start * k), a->cy + a->r * std::sin(a->start * k),
             a->cx + a->r * std::cos(a->end * k), a->cy + a->r * std::sin(a->end * k)};
  };
  auto element = [&](const TDXFITEM* it, bool rev) -> std::unique_ptr<TPOLYPOINT> {
    E e = ends(it);
    int c = it->ColourIndex();
    if (it->kind == TDXFITEMKIND::Line)
      return rev ? std::make_unique<TPOLYLINE>(c, e.ex, e.ey, e.sx, e.sy) : std::make_unique<TPOLYLINE>(c, e.sx, e.sy, e.ex, e.ey);
    auto* a = static_cast<const TDXFITEM_ARC*>(it);
    // The centre is stored relative to the element's start, so reversing changes the offset too. A
    // quarter arc about (1, 1) with radius 1 from 0 to 90 degrees has offset (-1, 0) forwards,
    // from (2, 1), and (0, -1) reversed, from (1, 2).
    return rev ? std::make_unique<TPOLYARC>(true, c, e.ex, e.ey, e.sx, e.sy, a->cx - e.ex, a->cy - e.ey)
               : std::make_unique<TPOLYARC>(false, c, e.sx, e.sy, e.ex, e.ey, a->cx - e.sx, a->cy - e.sy);
  };
  std::vector<char> taken(static_cast<std::size_t>(d.Count()), 0);
  std::vector<std::string> out;
  for (int i = 0; i < d.Count(); ++i) {
    if (taken[i]) continue;
    taken[i] = 1;
    TFIGURE f;
    f.Add(element(d.GetItem(i), false));
    double x = f.GetItem(0)->x2, y = f.GetItem(0)->y2;
    for (int j = 0; j < d.Count(); ++j) {
      const TDXFITEM* c = d.GetItem(j);
      if (taken[j] || c->ColourIndex() != d.GetItem(i)->ColourIndex() || c->group != d.GetItem(i)->group) continue;
      E e = ends(c);
      // The start is tested first, so an item with both ends on the point, such as a zero-length
      // line, is added forwards.
      bool fwd = SamePoint(e.sx, e.sy, x, y);
      if (!fwd && !SamePoint(e.ex, e.ey, x, y)) continue;
      taken[j] = 1;
      f.Add(element(c, !fwd));
      x = f.Last()->x2;
      y = f.Last()->y2;
      // The loop's increment makes this 0, so the lowest-numbered match is always taken next. It
      // ends because every restart has used up one item.
      j = -1;
    }
    // The Count() > 1 test keeps a last element, so a contour made of one zero-length line stays
    // as it is.
    for (int m = 0; f.Count() > 1 && m < f.Count();) {
      TPOLYPOINT* e = f.GetItem(m);
      if (e->kind == TPolyKind::Line && SamePoint(e->x1, e->y1, e->x2, e->y2)) {
        f.DeleteItem(m);
        m = 0;
        continue;
      }
      // The last element is paired with the first, so a closed contour is also merged across its
      // seam; on an open one the SamePoint test below rejects the pair.
      int n = m + 1 < f.Count() ? m + 1 : 0;
      TPOLYPOINT* nx = f.GetItem(n);
      if (n != m && e->kind == TPolyKind::Line && nx->kind == TPolyKind::Line && SamePoint(e->x2, e->y2, nx->x1, nx->y1) &&
          std::fabs(VectorAngle(e->x1, e->y1, e->x2, e->y2) - VectorAngle(nx->x1, nx->y1, nx->x2, nx->y2)) <=
              1.7453292519943296e-5) {
        // The next line takes over this one's start before this one goes: (0,0)-(10,0) and
        // (10,0)-(20,0) leave (0,0)-(20,0).
        nx->x1 = e->x1;
        nx->y1 = e->y1;
        f.DeleteItem(m);
        m = 0;
        continue;
      }
      ++m;
    }
    out.push_back(IsFigureClockwise(f) ? f.ToText() : ReverseFigure(f)->ToText());
  }
  return out;
}

TEST_F(DxfConv, GridChainingMatchesThePlainScan) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // The standard fixes the output of mt19937 for a given seed, and a plain remainder keeps the
    // drawings the same with any library.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    drawing.Clear();
    for (int i = 0; i < 150; ++i) {
      // Few colours, groups and grid points for 150 items, so many ends meet and the choice
      // between candidates matters.
      int colour = 1 + pick(2), group = pick(3) == 0 ? 1 : -1;
      if (pick(5) == 0) {
        // Quarter arcs whose ends lie on the grid (within the same-point distance).
        int cx = pick(5), cy = pick(5), q = pick(4);
        drawing.Emplace<TDXFITEM_ARC>(colour, cx, cy, 1.0, 90.0 * q, 90.0 * q + 90, DXF_NO_DEPTH, 1, group);
      } else {
        int x1 = pick(5), y1 = pick(5), dir = pick(4);
        // Just one comparison is true, giving a step of one unit: dir 3 leaves x alone and lowers
        // y by 1.
        int x2 = x1 + (dir == 0) - (dir == 1), y2 = y1 + (dir == 2) - (dir == 3);
        if (pick(10) == 0) x2 = x1, y2 = y1;  // zero length now and then
        Line(colour, x1, y1, x2, y2, group);
      }
    }
    // The reference keeps its own taken flags and only reads the drawing, so Run then starts from
    // the same items.
    const std::vector<std::string> want = ReferenceContours(drawing);
    posts.clear();
    Run();
    ASSERT_FALSE(conv.failed) << conv.errormessage;
    ASSERT_EQ(items.Count(), static_cast<int>(want.size()));
    for (int i = 0; i < items.Count(); ++i) EXPECT_EQ(items.GetItem(i)->source.ToText(), want[i]) << i;
  }
}

}  // namespace
