// Seeded mutations of the PCB text, SXF and online-data fixtures through
// their readers (run under the sanitizers with the rest of the suite): no
// crash, no hang, no NaN or infinity in items or bounds, and item counts
// bounded by the input's size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/text.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/tests/fixture_path.h"
#include "quorin/import/tests/stk_builder.h"

namespace {

// EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns a string. An unreadable fixture marks the test as failed, and the run goes
// on.
std::string Fixture(const char* name) {
  std::string bytes;
  EXPECT_TRUE(plat::read_file(FixturePath(name), bytes));
  return bytes;
}

// Bytes that mean something to one of the three formats.
constexpr char kTokens[] = ",:;=&%#()'\\[]\r\n-+.e0123456789\x95\x83\x5C\x81 ";

// Applies one to four edits in a row to its own copy, each working on the result of the last, so
// the seeds stay intact. All choices come from the caller's generator; one more or one fewer draw
// changes every later input.
std::string Mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> op(0, 5), count(1, 4);
  // The upper end is included: size() is a valid place to insert, but picking an existing byte
  // needs size() - 1, which wraps on an empty string, hence the empty checks.
  auto pos = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
  for (int k = count(rng); k > 0; --k) {
    switch (op(rng)) {
      case 0:  // flip a byte
        if (!s.empty()) s[pos(s.size() - 1)] ^= static_cast<char>(1 << (rng() % 8));
        break;
      case 1:  // insert a token
        // The - 1 leaves out the literal's terminating zero.
        s.insert(pos(s.size()), 1, kTokens[rng() % (sizeof kTokens - 1)]);
        break;
      case 2: {  // delete a range
        if (s.empty()) break;
        const std::size_t at = pos(s.size() - 1);
        // Clipped at the end: with 10 bytes and at = 8, at most 2 are erased.
        s.erase(at, std::min<std::size_t>(rng() % 16 + 1, s.size() - at));
        break;
      }
      case 3: {  // duplicate a range
        if (s.empty()) break;
        const std::size_t at = pos(s.size() - 1);
        s.insert(pos(s.size()), s.substr(at, rng() % 64 + 1));
        break;
      }
      case 4:  // a huge or odd number
        // Twenty nines exceed 64 bits; 1e308 still fits a double, but ten times that is infinite.
        s.insert(pos(s.size()), (rng() % 2) ? "99999999999999999999" : "1e308");
        break;
      default:  // replace a byte by a token
        if (!s.empty()) s[pos(s.size() - 1)] = kTokens[rng() % (sizeof kTokens - 1)];
        break;
    }
  }
  return s;
}

// A failed ASSERT leaves only this helper, so callers must ask HasFatalFailure() to stop their
// loop.
void ExpectSound(const TDXFITEMS& items, std::size_t inputbytes, std::initializer_list<double> bounds) {
  for (double b : bounds) ASSERT_FALSE(std::isnan(b));
  // The constant part covers tiny inputs: 0 bytes allow 64 items, 100 bytes 6464.
  ASSERT_LE(static_cast<std::size_t>(items.Count()), 64 * inputbytes + 64);
  for (const TDXFITEM* it : items) {
    std::vector<double> v;
    switch (it->kind) {
      case TDXFITEMKIND::Point: { auto* p = static_cast<const TDXFITEM_POINT*>(it); v = {p->x, p->y}; break; }
      case TDXFITEMKIND::Line: { auto* p = static_cast<const TDXFITEM_LINE*>(it); v = {p->x1, p->y1, p->x2, p->y2}; break; }
      case TDXFITEMKIND::Circle: { auto* p = static_cast<const TDXFITEM_CIRCLE*>(it); v = {p->cx, p->cy, p->r}; break; }
      case TDXFITEMKIND::Arc: { auto* p = static_cast<const TDXFITEM_ARC*>(it); v = {p->cx, p->cy, p->r, p->start, p->end}; break; }
    }
    // Depth is checked for every kind, so the DXF_NO_DEPTH mark must be a finite number too.
    v.push_back(it->depth);
    for (double d : v) ASSERT_TRUE(std::isfinite(d));
  }
}

constexpr int kRounds = 3000;

TEST(ReaderMutation, PcbText) {
  const std::vector<std::string> seeds = {
      Fixture("board.pcb"),
      "[DrawItems]\r\nLINE:XS=1.5,YS=0,XE=11.5,YE=0,AP=10,SQ=20,LE=8\r\nFLSH:X=0,Y=0,AP=2,LE=8\r\n"};
  std::mt19937 rng(2126);
  for (int round = 0; round < kRounds; ++round) {
    const std::string input = Mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], rng);
    SCOPED_TRACE(round);
    TDXFITEMS items;
    TTRAZELSRC src;
    TPCBREAD2 r;
    r.items = &items;
    r.source = &src;
    r.patternlayer = 1;
    r.holelayer = 8;
    r.outlinelayer = 7;
    r.mirror = round % 2 == 0;
    r.ExecuteBytes(input);
    ExpectSound(items, input.size(), {r.minx, r.maxx, r.miny, r.maxy});
    // A pattern item needs a record of several bytes, so the count cannot exceed the byte count.
    ASSERT_LE(static_cast<std::size_t>(src.GetCount()), input.size());
    if (HasFatalFailure()) return;
  }
}

TEST(ReaderMutation, Sxf) {
  testfont::StkBuilder b;
  // The last two codes end in byte 0x5C, the backslash that also serves as the escape sign in SXF
  // strings.
  for (std::uint32_t c : {0x41u, 0x42u, 0x31u, 0x955Cu, 0x835Cu})
    b.Glyph(c, 821, {{0, 179, 0, 1000, stk::kStraight, 0}, {0, 179, 600, 600, 300, 900}});
  // The process id keeps test processes running side by side from sharing a font file.
  const std::string font = ::testing::TempDir() + "mutation_font_" + std::to_string(::getpid()) + ".stk";
  // The temporary stream closes at the end of this statement, so the font is complete before the
  // first read.
  std::ofstream(font, std::ios::binary) << b.Bytes();
  const std::vector<std::string> seeds = {Fixture("drawing.sfc")};
  std::mt19937 rng(2123);
  for (int round = 0; round < kRounds; ++round) {
    const std::string input = Mutate(seeds[0], rng);
    SCOPED_TRACE(round);
    TDXFITEMS items;
    TSFCREAD r;
    r.items = &items;
    r.fontfile = font;
    r.layers = {"外形", "穴", "文字\\表"};
    // The periods 3, 4 and 7 share no factor, so all option combinations occur within 84 rounds.
    r.reverse = round % 3 == 0;
    r.angle = round % 4;
    r.listing = round % 7 == 0;
    r.ExecuteBytes(input);
    ExpectSound(items, input.size(), {r.minx, r.maxx, r.miny, r.maxy});
    // Leaves the loop instead of returning, so the font file is still removed.
    if (HasFatalFailure()) break;
  }
  std::filesystem::remove(font);
}

TEST(ReaderMutation, OnlineData) {
  const std::vector<std::string> seeds = {
      Fixture("board.ocd"),
      "cnt=1&brd=A%20B&dat=X:10000:5000:1:1:500:3000:2000:1000:500,2:5000:2500:45000:1500:2000:500:800"};
  std::mt19937 rng(2124);
  for (int round = 0; round < kRounds; ++round) {
    const std::string input = Mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], rng);
    SCOPED_TRACE(round);
    TDXFITEMS items;
    TOCDREAD r;
    r.items = &items;
    r.reverse = round % 3 == 0;
    r.angle = round % 4;
    r.ExecuteBytes(input);
    // The centre is passed along with the bounds, so a NaN there fails as well.
    ExpectSound(items, input.size(), {r.minx, r.maxx, r.miny, r.maxy, r.centrex, r.centrey});
    if (HasFatalFailure()) return;
  }
}

}  // namespace
