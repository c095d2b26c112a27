// Job documents (".cut"): the header, the pattern block, the order line and
// the item lines, as the window's Open reads them.
//
// Invariant: no crash or hang; a document that loads has every order index
// inside the item list and none twice, parents that end at the top without a
// loop, a pattern item of cut type 10 when one is named, and cut types 0 to
// 11; its colours are looked up without leaving the colour tables; its tool
// paths rebuild in cutting order; saving it and loading that again gives the
// same document text. A document that fails leaves an empty job.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/text/text.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TJOBDOCUMENT doc;
  if (!ParseJobDocument(plat::decode_text_file(bytes), doc)) {
    FUZZ_CHECK(doc.items.Count() == 0 && doc.order.empty() && doc.pattern.empty() && !doc.haspattern);
    return 0;
  }
  const int n = doc.items.Count();
  std::vector<char> ordered(static_cast<std::size_t>(n), 0);
  for (int index : doc.order) {
    FUZZ_CHECK(index >= 0 && index < n && !ordered[static_cast<std::size_t>(index)]);
    ordered[static_cast<std::size_t>(index)] = 1;
  }
  for (int i = 0; i < n; ++i) {
    const TPOLYITEM& item = *doc.items.GetItem(i);
    FUZZ_CHECK(item.type >= 0 && item.type <= 11);
    // The parent chain reaches the top within n steps.
    int p = item.parent, steps = 0;
    while (p >= 0 && steps <= n) {
      FUZZ_CHECK(p < n);
      p = doc.items.GetItem(p)->parent;
      ++steps;
    }
    FUZZ_CHECK(steps <= n);
    (void)IsColourPickable(ItemColour(item));
    (void)IsItemActive(item);
  }
  if (doc.patternitem >= 0) FUZZ_CHECK(doc.items.GetItem(doc.patternitem)->type == 10);

  // The window rebuilds the working contours and the paths after a load.
  if (n <= 64) {
    for (TPOLYITEM* item : doc.items) {
      item->working.Clear();
      for (const TPOLYPOINT* e : item->source) item->working.Add(e->RotatedCopy(doc.items.rotation));
    }
    for (int index : doc.order) {
      TPOLYITEM& item = *doc.items.GetItem(index);
      BuildItemToolPath(doc.items, index, item.type, item.keepdirection, item.condition.finishing);
    }
  }

  const std::vector<std::string> once = JobDocumentLines(doc);
  TJOBDOCUMENT back;
  FUZZ_CHECK(ParseJobDocument(plat::join_crlf(once), back));
  FUZZ_CHECK(JobDocumentLines(back) == once);
  return 0;
}
