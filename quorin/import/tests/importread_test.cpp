// The readers seen through their shared base, as the window holds them: one
// thread started once, the finished message to the window last, and a reader
// destroyed while it runs waits for its body first.
#include "quorin/import/importread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/trazelwrap.h"
#include "quorin/import/tests/fixture_path.h"

namespace {

// One reader under test. make returns it with the settings its fixture needs but with no file
// name, item list or window, which each test sets itself. The TTRAZELSRC argument is there for the
// PCB reader; the other makers ignore it.
struct Case {
  const char* name;
  const char* fixture;
  std::function<std::unique_ptr<TIMPORTREAD>(TTRAZELSRC&)> make;
};

const std::vector<Case>& Readers() {
  static const std::vector<Case> cases = {
      {"DXF", "r12_entities.dxf",
       [](TTRAZELSRC&) {
         auto r = std::make_unique<TDXFREAD>();
         r->useoutline = true;
         return std::unique_ptr<TIMPORTREAD>(std::move(r));
       }},
      {"SXF", "drawing.sfc",
       [](TTRAZELSRC&) {
         auto r = std::make_unique<TSFCREAD>();
         r->layers = {"外形"};
         return std::unique_ptr<TIMPORTREAD>(std::move(r));
       }},
      {"online data", "board.ocd",
       [](TTRAZELSRC&) { return std::unique_ptr<TIMPORTREAD>(std::make_unique<TOCDREAD>()); }},
      {"PCB", "board.pcb",
       [](TTRAZELSRC& src) {
         auto r = std::make_unique<TPCBREAD2>();
         // The reader keeps a plain pointer to the caller's source. Both tests declare src before
         // the reader, so the reader is destroyed first and the pointer stays good while its
         // thread runs.
         r->source = &src;
         r->patternlayer = 1;
         r->outlinelayer = 7;
         return std::unique_ptr<TIMPORTREAD>(std::move(r));
       }},
  };
  return cases;
}

class ImportRead : public ::testing::Test {
 protected:
  plat::VirtualClock clock;  // the DXF reader pauses after its progress posts
  // Takes the address of clock, so it must stay declared after it: members are built in this order
  // and torn down in reverse.
  plat::ScopedClock scoped{&clock};
};

TEST_F(ImportRead, EveryReaderRunsOnceAndPostsItsFinishToTheWindowLast) {
  for (const Case& c : Readers()) {
    SCOPED_TRACE(c.name);
    for (const bool readable : {true, false}) {
      SCOPED_TRACE(readable ? "a good file" : "a missing file");
      plat::RecordingWindow window;
      TDXFITEMS items;
      TTRAZELSRC src;
      std::unique_ptr<TIMPORTREAD> r = c.make(src);
      r->filename = readable ? FixturePath(c.fixture) : ::testing::TempDir() + "no_such_drawing_here";
      r->items = &items;
      r->window = window.handle();
      EXPECT_EQ(window.recorder().size(), 0u);  // created suspended
      ASSERT_TRUE(r->Resume());
      // A second Resume is refused rather than starting another thread; the count of finish
      // messages below would show a second run.
      EXPECT_FALSE(r->Resume());
      ASSERT_TRUE(r->WaitFor(60000));
      const auto msgs = window.recorder().take_all();
      ASSERT_FALSE(msgs.empty());
      EXPECT_EQ(msgs.back().message, WM_NOTIFY_READER);
      EXPECT_EQ(msgs.back().wparam, 0u);
      // wparam 0 marks the finish. With the check on back(), a count of one means that every
      // earlier message carries a nonzero wparam.
      EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(), [](const auto& m) { return m.wparam == 0; }), 1);
      if (readable) {
        EXPECT_EQ(r->error, 0);
        EXPECT_GT(items.Count(), 0);
        EXPECT_LE(r->minx, r->maxx);
        EXPECT_LE(r->miny, r->maxy);
        EXPECT_NEAR(r->centrex, (r->minx + r->maxx) / 2, 1e-9);
        EXPECT_NEAR(r->centrey, (r->miny + r->maxy) / 2, 1e-9);
      } else {
        // A file that can't be opened still gives the finish message checked above; the failure
        // shows only in error, and nothing is added to items.
        EXPECT_EQ(r->error, -1);
        EXPECT_EQ(items.Count(), 0);
      }
    }
  }
}

TEST_F(ImportRead, DestroyingAStartedReaderWaitsForItsBody) {
  for (const Case& c : Readers()) {
    SCOPED_TRACE(c.name);
    TDXFITEMS items;
    TTRAZELSRC src;
    std::vector<std::uintptr_t> posts;  // outlives the reader: the hook writes here
    std::unique_ptr<TIMPORTREAD> r = c.make(src);
    r->filename = FixturePath(c.fixture);
    r->items = &items;
    r->post = [&posts](std::uintptr_t w, std::intptr_t) { posts.push_back(w); };
    ASSERT_TRUE(r->Resume());
    // No WaitFor comes before this, so the destructor itself has to wait for the body. Only after
    // it returns may posts be read, as the vector has no lock; a final 0 shows the body ran to its
    // end.
    r.reset();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), 0u);
  }
}

}  // namespace
