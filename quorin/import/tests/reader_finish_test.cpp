// The four drawing readers end alike: whatever stopped them, the error flag
// is final when the finished message goes out, since the window reads it as
// soon as the message arrives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/import/tests/fixture_path.h"
#include "quorin/import/trazelwrap.h"

namespace {

// Runs one reader on each file in turn and returns the error flags it
// showed at its finished messages (wParam 0); 1 where no such message came.
template <class R>
std::vector<int> ErrorsAtFinish(R& r, const std::vector<std::string>& files) {
  std::vector<int> out;
  for (const std::string& file : files) {
    int seen = 1;
    r.filename = file;
    r.post = [&](std::uintptr_t w, std::intptr_t) {
      if (w == 0) seen = r.error;
    };
    r.Execute();
    EXPECT_EQ(r.error, seen) << "the flag changed after the message";
    out.push_back(seen);
  }
  return out;
}

TEST(ReaderFinish, AnUnreadableFileIsAnErrorBeforeTheFinishedMessage) {
  const std::string missing = ::testing::TempDir() + "no_such_drawing_here";
  struct Case {
    const char* name;
    std::function<std::vector<int>(const std::vector<std::string>&)> run;
    const char* readable;
  };
  const std::vector<Case> cases = {
      {"DXF",
       [](const std::vector<std::string>& f) {
         TDXFITEMS items;
         TDXFREAD r;
         r.items = &items;
         return ErrorsAtFinish(r, f);
       },
       "r12_entities.dxf"},
      {"SXF",
       [](const std::vector<std::string>& f) {
         TDXFITEMS items;
         TSFCREAD r;
         r.items = &items;
         return ErrorsAtFinish(r, f);
       },
       "drawing.sfc"},
      {"online data",
       [](const std::vector<std::string>& f) {
         TDXFITEMS items;
         TOCDREAD r;
         r.items = &items;
         return ErrorsAtFinish(r, f);
       },
       "board.ocd"},
      {"PCB",
       [](const std::vector<std::string>& f) {
         TDXFITEMS items;
         TTRAZELSRC src;
         TPCBREAD2 r;
         r.items = &items;
         r.source = &src;
         r.patternlayer = 1;
         return ErrorsAtFinish(r, f);
       },
       "board.pcb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same reader then reads a good file clean.
    EXPECT_EQ(c.run({missing, FixturePath(c.readable)}), (std::vector<int>{-1, 0}));
  }
}

}  // namespace
