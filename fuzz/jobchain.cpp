// The chain a user runs: a conversion template (the input's first part) is
// read, a drawing made of the rest is converted with it, the job is saved
// (CP932), loaded, saved again and loaded again.
//
// Invariant: no crash or hang; a conversion that ends gives a job that saves;
// the saved job loads with the converted items and cutting order; the two
// loads agree (their document lines are equal).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/framework/progdir.h"
#include "platform/threads/clock.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/convtemplate.h"

namespace {

// Seven bytes per item on a 2.5 mm grid, so lines meet and chain; at most 40.
void MakeDrawing(const uint8_t* p, size_t n, TDXFITEMS& drawing) {
  for (size_t at = 0; at + 7 <= n && drawing.Count() < 40; at += 7) {
    const int colour = p[at + 1] % 8;
    const double a = (p[at + 2] % 32) * 2.5, b = (p[at + 3] % 32) * 2.5;
    const double c = (p[at + 4] % 32) * 2.5, d = (p[at + 5] % 32) * 2.5;
    const int group = static_cast<int8_t>(p[at + 6]) % 4;
    switch (p[at] % 4) {
      case 0: drawing.Emplace<TDXFITEM_LINE>(colour, a, b, c, d, DXF_NO_DEPTH, 1, group); break;
      case 1: drawing.Emplace<TDXFITEM_CIRCLE>(colour, a, b, 1 + c / 10, DXF_NO_DEPTH, 1, group); break;
      case 2:
        drawing.Emplace<TDXFITEM_ARC>(colour, a, b, 1 + c / 10, (p[at + 5] % 8) * 45.0,
                                      (p[at + 6] % 8) * 45.0, DXF_NO_DEPTH, 1, group);
        break;
      default: {
        const double s = 2.5 + c;  // a closed square
        drawing.Emplace<TDXFITEM_LINE>(colour, a, b, a + s, b, DXF_NO_DEPTH, 1, group);
        drawing.Emplace<TDXFITEM_LINE>(colour, a + s, b, a + s, b + s, DXF_NO_DEPTH, 1, group);
        drawing.Emplace<TDXFITEM_LINE>(colour, a + s, b + s, a, b + s, DXF_NO_DEPTH, 1, group);
        drawing.Emplace<TDXFITEM_LINE>(colour, a, b + s, a, b, DXF_NO_DEPTH, 1, group);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetProgramDir(fuzz::ScratchDir().string());
    return true;
  }();
  (void)ready;
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  if (size < 2 || size > (1u << 16)) return 0;
  const size_t tlen = std::min<size_t>((data[0] | (data[1] << 8)), size - 2);
  const std::string tpath = fuzz::WriteScratch("chain.ct", data + 2, tlen);

  TDXFCONV conv;
  if (!ReadTemplateFile(tpath, conv.conditions)) return 0;
  TDXFITEMS drawing;
  MakeDrawing(data + 2 + tlen, size - 2 - tlen, drawing);
  TPOLYITEMS items;
  TCUTORDER order;
  conv.drawing = &drawing;
  conv.items = &items;
  conv.order = &order;
  conv.post = [](std::uintptr_t, std::intptr_t) {};
  conv.Execute();
  if (conv.failed) return 0;

  TJOBDOCUMENT doc;
  doc.order = order.Values();
  const std::string job1 = fuzz::ScratchFile("chain1.cut"), job2 = fuzz::ScratchFile("chain2.cut");
  FUZZ_CHECK(SaveJobDocument(job1, doc, items) == TJobSaveResult::Ok);
  TJOBDOCUMENT first;
  FUZZ_CHECK(LoadJobDocument(job1, first));
  FUZZ_CHECK(first.items.Count() == items.Count());
  FUZZ_CHECK(first.order == doc.order);
  FUZZ_CHECK(SaveJobDocument(job2, first) == TJobSaveResult::Ok);
  TJOBDOCUMENT second;
  FUZZ_CHECK(LoadJobDocument(job2, second));
  FUZZ_CHECK(JobDocumentLines(first) == JobDocumentLines(second));
  return 0;
}
