// The C interface as the operator program uses it, through libtrazel.so:
// records in and out byte for byte, handles, failures, and a conversion
// polled from another thread.
#include "trazel/trazel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Drives the library through its C handles and checks what comes back in plain records. Data takes
// one path: records are added to a source list, a converter turns that list into figures in a
// destination list, and the figures are read back by index. Rec builds the input records, and
// Lists owns one handle of each kind for the length of a test, so tests share no state. Where a
// call must leave memory alone, the caller's record is filled or copied beforehand and compared
// afterwards.
PCBITEMREC Rec(int32_t type, int32_t x, int32_t y, int32_t x2, int32_t y2, int32_t width) {
  return PCBITEMREC{type, x, y, x2, y2, width};
}

struct Lists {
  TRAZELSRC src = Trazel_CreateSrc();
  TRAZELDST dst = Trazel_CreateDst();
  TRAZELCONV conv = Trazel_ConvertCreate(1000);
  ~Lists() {
    Trazel_ConvertDelete(conv);
    Trazel_DeleteSrc(src);
    Trazel_DeleteDst(dst);
  }
};

TEST(TrazelAbi, ExportsExactlyTheEighteenFunctions) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so the symbols
  // looked up belong to the copy this test is linked against.
  void* lib = dlopen("libtrazel.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  for (const char* name :
       {"Trazel_Convert", "Trazel_ConvertCancel", "Trazel_ConvertCreate", "Trazel_ConvertDelete",
        "Trazel_ConvertProgress", "Trazel_ConvertRunning", "Trazel_CreateDst", "Trazel_CreateSrc",
        "Trazel_CreateSrcFromPCBE", "Trazel_DeleteDst", "Trazel_DeleteSrc", "Trazel_DstClear", "Trazel_DstGetCount",
        "Trazel_DstGetItem", "Trazel_SrcAddItem", "Trazel_SrcClear", "Trazel_SrcGetCount", "Trazel_SrcGetItem"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // The classes behind the handles stay inside.
  EXPECT_EQ(dlsym(lib, "_ZN6trazel11CONVERTDATA12ConvertTilesERNS_10FIGUREDATAERKNS_7PCBDATAEi"), nullptr);
  // A successful dlopen adds a reference even with RTLD_NOLOAD; this gives it back.
  dlclose(lib);
}

TEST(TrazelAbi, ItemsRoundTripWithWidthTwiceTheRadius) {
  Lists l;
  PCBITEMREC pad = Rec(TRAZEL_PCBPOINT, 10, 20, 0, 0, 201);
  PCBITEMREC track = Rec(TRAZEL_PCBLINESQ, -5, 6, 70, 80, 200);
  ASSERT_TRUE(Trazel_SrcAddItem(l.src, &pad));
  ASSERT_TRUE(Trazel_SrcAddItem(l.src, &track));
  EXPECT_EQ(Trazel_SrcGetCount(l.src), 2);

  PCBITEMREC out;
  // A known fill makes unwritten fields recognisable: four bytes of 0x5a read as 0x5a5a5a5a.
  std::memset(&out, 0x5a, sizeof out);
  ASSERT_TRUE(Trazel_SrcGetItem(l.src, 0, &out));
  EXPECT_EQ(out.type, TRAZEL_PCBPOINT);
  EXPECT_EQ(out.x, 10);
  EXPECT_EQ(out.y, 20);
  EXPECT_EQ(out.width, 200);  // 201 / 2 kept, doubled back
  EXPECT_EQ(out.x2, 0x5a5a5a5a);  // a pad leaves x2, y2 alone
  EXPECT_EQ(out.y2, 0x5a5a5a5a);
  ASSERT_TRUE(Trazel_SrcGetItem(l.src, 1, &out));
  // Width 200 is even, so halving and doubling lose nothing and the whole record can be compared,
  // unlike the pad's 201.
  EXPECT_EQ(std::memcmp(&out, &track, sizeof out), 0);

  const PCBITEMREC before = out;
  EXPECT_FALSE(Trazel_SrcGetItem(l.src, 2, &out));
  EXPECT_FALSE(Trazel_SrcGetItem(l.src, -1, &out));
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST(TrazelAbi, BadRecordsAreRefusedAndChangeNothing) {
  Lists l;
  // Each record breaks one rule and keeps the others, so an accepted one points at the check that
  // failed. Width -2 stays negative when halved, whereas -1 / 2 would truncate to 0.
  const PCBITEMREC bad[] = {
      Rec(4, 0, 0, 0, 0, 100),                                  // unknown type
      Rec(-1, 0, 0, 0, 0, 100),
      Rec(TRAZEL_PCBPOINT, INT32_MIN, 0, 0, 0, 100),            // a missing-coordinate marker
      Rec(TRAZEL_PCBLINE, 0, 0, 0, TRAZEL_COORD_LIMIT + 1, 100),
      Rec(TRAZEL_PCBPOINTSQ, 0, 0, 0, 0, -2),                   // negative width
      Rec(TRAZEL_PCBPOINT, 0, 0, 0, 0, TRAZEL_WIDTH_LIMIT + 1),
  };
  for (const auto& r : bad) EXPECT_FALSE(Trazel_SrcAddItem(l.src, &r));
  EXPECT_EQ(Trazel_SrcGetCount(l.src), 0);
  // A pad's unread x2, y2 may hold anything.
  PCBITEMREC ok = Rec(TRAZEL_PCBPOINT, 0, 0, INT32_MIN, INT32_MIN, 100);
  EXPECT_TRUE(Trazel_SrcAddItem(l.src, &ok));
  EXPECT_EQ(Trazel_SrcGetCount(l.src), 1);
}

TEST(TrazelAbi, ConvertALonePadAndReadTheCircle) {
  Lists l;
  const PCBITEMREC pad = Rec(TRAZEL_PCBPOINT, 0, 0, 0, 0, 200);
  ASSERT_TRUE(Trazel_SrcAddItem(l.src, &pad));
  EXPECT_FALSE(Trazel_ConvertRunning(l.conv));
  // The call returns only when the work is over, so progress and running can be checked straight
  // after it.
  ASSERT_TRUE(Trazel_Convert(l.conv, l.dst, l.src, 200));
  EXPECT_EQ(Trazel_ConvertProgress(l.conv), 100);
  EXPECT_FALSE(Trazel_ConvertRunning(l.conv));
  ASSERT_EQ(Trazel_DstGetCount(l.dst), 1);
  FIGUREITEMREC f;
  ASSERT_TRUE(Trazel_DstGetItem(l.dst, 0, &f));
  EXPECT_EQ(f.type, TRAZEL_FIGUREITEMARC);
  EXPECT_EQ(f.cx, 0);
  EXPECT_EQ(f.cy, 0);
  // Half the width is 100 and the conversion grows it by another 100, giving R = 200.
  EXPECT_EQ(f.r, 199);  // R - 1
  // Equal end points mean that one arc closes on itself as the full circle.
  EXPECT_EQ(f.x1, f.x2);
  EXPECT_EQ(f.y1, f.y2);
  EXPECT_GE(f.start_angle, 0.0);
  EXPECT_LT(f.end_angle, 6.2831853);

  const FIGUREITEMREC before = f;
  EXPECT_FALSE(Trazel_DstGetItem(l.dst, 1, &f));
  EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0);

  Trazel_DstClear(l.dst);
  EXPECT_EQ(Trazel_DstGetCount(l.dst), 0);
  Trazel_SrcClear(l.src);
  EXPECT_EQ(Trazel_SrcGetCount(l.src), 0);
}

TEST(TrazelAbi, ALineLeavesTheArcBytesOfTheCallersRecord) {
  Lists l;
  const PCBITEMREC sq = Rec(TRAZEL_PCBPOINTSQ, 0, 0, 0, 0, 200);
  ASSERT_TRUE(Trazel_SrcAddItem(l.src, &sq));
  ASSERT_TRUE(Trazel_Convert(l.conv, l.dst, l.src, 200));
  ASSERT_EQ(Trazel_DstGetCount(l.dst), 4);
  unsigned char raw[48];
  std::memset(raw, 0xa5, sizeof raw);
  FIGUREITEMREC f;
  std::memcpy(&f, raw, sizeof f);
  ASSERT_TRUE(Trazel_DstGetItem(l.dst, 0, &f));
  EXPECT_EQ(f.type, TRAZEL_FIGUREITEMLINE);
  EXPECT_EQ(f.x1, -200);
  EXPECT_EQ(f.y1, -200);
  EXPECT_EQ(f.x2, 200);
  EXPECT_EQ(f.y2, -200);
  // The five leading 4-byte fields end at byte 20; the other 28 of the 48 bytes must still hold
  // the fill.
  EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(&f) + 20, raw + 20, 28), 0);
}

TEST(TrazelAbi, NullHandlesAreHarmless) {
  Trazel_DeleteSrc(nullptr);
  Trazel_DeleteDst(nullptr);
  Trazel_ConvertDelete(nullptr);
  EXPECT_FALSE(Trazel_Convert(nullptr, nullptr, nullptr, 200));
  EXPECT_EQ(Trazel_SrcGetCount(nullptr), 0);
  EXPECT_EQ(Trazel_DstGetCount(nullptr), 0);
  // An unreadable file gives an empty list, not NULL.
  TRAZELSRC s = Trazel_CreateSrcFromPCBE("/nonexistent/board.pcb", 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Trazel_SrcGetCount(s), 0);
  Trazel_DeleteSrc(s);
}

// The operator program's way: convert on a worker, poll progress and running,
// read figures while they arrive, cancel and wait.
TEST(TrazelAbi, ProgressRunningAndCancelFromAnotherThread) {
  Lists l;
  for (int i = 0; i < 400; ++i) {
    // A grid of 20 by 20 with a pitch of 1500, odd items pads and even ones lines. Item 21 is a
    // pad at (1500, 1500).
    const PCBITEMREC pad = Rec(i % 2 ? TRAZEL_PCBPOINT : TRAZEL_PCBLINE, (i % 20) * 1500, (i / 20) * 1500,
                               (i % 20) * 1500 + 700, (i / 20) * 1500 + 300, 600);
    ASSERT_TRUE(Trazel_SrcAddItem(l.src, &pad));
  }
  std::atomic<bool> done{false};
  bool result = false;
  std::thread worker([&] {
    // result is a plain bool: the worker writes it before setting done, and the test reads it only
    // after the join.
    result = Trazel_Convert(l.conv, l.dst, l.src, 200);
    done = true;
  });
  int last = 0;
  FIGUREITEMREC f;
  while (!done) {
    const int p = Trazel_ConvertProgress(l.conv);
    EXPECT_GE(p, last);
    last = p;
    const int n = Trazel_DstGetCount(l.dst);
    if (n > 0) {
      ASSERT_TRUE(Trazel_DstGetItem(l.dst, n - 1, &f));
      EXPECT_TRUE(f.type == TRAZEL_FIGUREITEMLINE || f.type == TRAZEL_FIGUREITEMARC);
    }
    // Repeated on later polls until the worker finishes, so cancelling more than once must be
    // accepted.
    if (p >= 30) Trazel_ConvertCancel(l.conv);
    std::this_thread::yield();
  }
  // The join must come before l goes out of scope, because its destructor deletes the handles the
  // worker is using.
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_FALSE(Trazel_ConvertRunning(l.conv));
  // Only an upper bound, since a cancel may stop the run early or come too late to matter.
  EXPECT_LE(Trazel_ConvertProgress(l.conv), 100);
}

}  // namespace
