// The preview export: its exact lines, the exclusive temporary file and the
// previewer command.
#include "quorin/machining/preview.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/machining/tests/preview_fixture.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

namespace {

TEST(PreviewText, OneDrilledHole) {
  TPOLYITEMS items;
  TCUTORDER order;
  TPOLYITEM* hole = AddItem(items, order, kCutCentre, 1.0, 1.5);
  hole->source.Add(std::make_unique<TPOLYPOINT>(1, 10, 20));
  hole->toolpath.Add(std::make_unique<TPOLYPOINT>(1, 10, 20));
  EXPECT_EQ(PreviewText(items, order),
            "W,1.500,-0.500,9.500,21.000,21.000\r\n"
            "C,1.000,1.500,10.000,20.000,0.000\r\n");
}

TEST(PreviewText, ArcsLinesCirclesAndStoredCircles) {
  TFIGURE f;
  // The last coordinate pair is the centre's offset from the start: (10, 0) plus (-10, 0) puts the
  // centre at (0, 0), radius 10. The arc runs from angle 0 to pi/2, and being clockwise it is
  // written with pi/2 first.
  f.Add(std::make_unique<TPOLYARC>(true, 1, 10, 0, 0, 10, -10, 0));    // clockwise, swapped
  f.Add(std::make_unique<TPOLYARC>(false, 1, 10, 0, 0, 10, -10, 0));   // counter-clockwise
  // Start and end coincide at (5, 0), so the angles would be equal; a C line with centre (3, 0)
  // and radius 2 is written instead.
  f.Add(std::make_unique<TPOLYARC>(true, 1, 5, 0, 5, 0, -2, 0));       // closed: a circle
  f.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 3, -4));
  f.Add(std::make_unique<TPOLYARCR>(1, 7, 0, 7, 0, 7));                // not cut: nothing
  std::string out;
  WritePreviewFigure(out, f, 2, 0.25);
  EXPECT_EQ(out,
            "A,2.000,0.250,0.000,0.000,10.000,1.5707963,0.0000000\r\n"
            "A,2.000,0.250,0.000,0.000,10.000,0.0000000,1.5707963\r\n"
            "C,2.000,0.250,3.000,0.000,2.000\r\n"
            "L,2.000,0.250,0.000,0.000,3.000,-4.000\r\n");
}

TEST(PreviewText, TapTwiceWithoutWideningAndAreaFillCutsOnly) {
  TPOLYITEMS items;
  TCUTORDER order;
  TPOLYITEM* tap = AddItem(items, order, kCutTap, 3.0, 5.0);
  tap->source.Add(std::make_unique<TPOLYPOINT>(1, 0, 0));
  // Half a circle about (100, 100), far from the other item, so that it would visibly stretch the
  // W line if it counted towards the bounds.
  tap->toolpath.Add(std::make_unique<TPOLYARC>(false, 1, 101, 100, 99, 100, -1, 0));
  TPOLYITEM* area = AddItem(items, order, kCutFaceHorizontal, 2.0, 1.0);
  area->source.Add(std::make_unique<TPOLYPOINT>(1, 0, 0));
  area->toolpath.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 10, 0));
  area->fill.Add({1, 1, 9, 1, 0});
  area->fill.Add({9, 1, 9, 2, 1});  // a move between chains: not written
  area->fill.Add({9, 2, 1, 2, 0});
  TPOLYITEM* off = AddItem(items, order, kCutCentre, 1.0, 9.0);
  off->source.Add(std::make_unique<TPOLYPOINT>(1, 0, 0));
  off->toolpath.Add(std::make_unique<TPOLYPOINT>(1, 500, 500));
  off->enabled = false;  // not active: neither bounds, depth nor lines
  const std::string tapline = "A,3.000,5.000,100.000,100.000,1.000,0.0000000,3.1415927\r\n";
  // The tap's line comes both before and after W. Its depth 5 is the largest among the enabled
  // items and goes into W, but the bounds come from the area item alone: X from -1 to 11 and Y
  // from -1 to 1 with its tool width of 2, then 10 on each side, giving 32 by 22.
  EXPECT_EQ(PreviewText(items, order),
            tapline + "W,5.000,-11.000,-11.000,32.000,22.000\r\n" + tapline +
                "L,2.000,1.000,0.000,0.000,10.000,0.000\r\n"
                "L,2.000,1.000,1.000,1.000,9.000,1.000\r\n"
                "L,2.000,1.000,9.000,2.000,1.000,2.000\r\n");
}

TEST(PreviewFile, CreatedExclusivelyPrivateAndNeverThroughALink) {
  // Must exist before the first name is made, because it points TMPDIR at the folder where the
  // link is planted.
  TempDir tmp;
  plat::VirtualClock clock;
  plat::ScopedClock scoped(&clock);
  // With the clock standing still the next name is the one after this one.
  const std::string probe = MakeTempFileName();
  // The name ends in four hex digits and ".TMP", eight characters in all, so the digits start
  // eight from the end.
  const unsigned n = static_cast<unsigned>(std::stoul(probe.substr(probe.size() - 8, 4), nullptr, 16));
  char next[16];
  // The mask wraps the counter within four digits: FFFF is followed by 0000.
  std::snprintf(next, sizeof next, "quo%04X.TMP", (n + 1) & 0xFFFFu);
  const std::string victim = tmp.path() + "/victim";
  std::ofstream(victim) << "keep";
  // The name expected next is now taken by a link to the victim. Opening it without exclusive
  // creation would follow the link and overwrite "keep".
  ASSERT_EQ(::symlink(victim.c_str(), (tmp.path() + "/" + next).c_str()), 0);

  std::string path;
  ASSERT_TRUE(CreatePreviewFile("W,0.000\r\n", path));
  // A taken name is passed over for another one, and the export still succeeds.
  EXPECT_NE(path, tmp.path() + "/" + next);
  std::string bytes;
  ASSERT_TRUE(plat::read_file(victim, bytes));
  EXPECT_EQ(bytes, "keep");
  ASSERT_TRUE(plat::read_file(path, bytes));
  EXPECT_EQ(bytes, "W,0.000\r\n");
  struct stat st{};
  // lstat examines the path itself, where stat would follow a link and report its target as a
  // regular file.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PreviewerCommand, ReadFromTheSettingsFile) {
  TempDir tmp;
  const std::string ini = tmp.path() + "/q.ini";
  std::ofstream(ini) << "[PREVIEW]\r\nARG0=/usr/bin/viewer\r\nARG1=--fit\r\nARG3=lost\r\n";
  // Reading stops at the first gap: ARG2 is absent, so ARG3 is not taken up.
  EXPECT_EQ(ReadPreviewerCommand(ini), (std::vector<std::string>{"/usr/bin/viewer", "--fit"}));
  EXPECT_TRUE(ReadPreviewerCommand(tmp.path() + "/none.ini").empty());
}

}  // namespace
