// Job item lines ("40 fields * contour") and contour text, as a job document
// holds them.
//
// Invariant: no crash or hang; a bad line throws only the conversion error;
// a line that loads saves to a line that loads again and saves to the same
// text (a save reads back equal after the first rounding); the same for a
// contour on its own; every number read is finite.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/framework/exceptions.h"
#include "quorin/model/figure.h"
#include "quorin/model/polyitem.h"

namespace {

void CheckFinite(const TFIGURE& f) {
  for (int i = 0; i < f.Count(); ++i) {
    const TPOLYPOINT* p = f.GetItem(i);
    FUZZ_CHECK(std::isfinite(p->x1) && std::isfinite(p->y1) && std::isfinite(p->x2) && std::isfinite(p->y2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  std::unique_ptr<TPOLYITEM> item;
  try {
    item = TPOLYITEM::CreateFromText(line);
  } catch (const EConvertError&) {
  }
  if (item) {
    CheckFinite(item->source);
    const std::string once = item->ToText();
    std::unique_ptr<TPOLYITEM> back;
    try {
      back = TPOLYITEM::CreateFromText(once);
    } catch (const EConvertError& e) {
      std::fprintf(stderr, "saved line does not load: %s\n%s\n", e.what(), once.c_str());
      FUZZ_CHECK(false);
    }
    FUZZ_CHECK(back->ToText() == once);
  }

  TFIGURE figure;
  bool loaded = true;
  try {
    figure.FromText(line);
  } catch (const EConvertError&) {
    loaded = false;
  }
  if (loaded) {
    CheckFinite(figure);
    const std::string once = figure.ToText();
    TFIGURE back;
    back.FromText(once);  // throws (and so fails) when the saved text does not load
    FUZZ_CHECK(back.Count() == figure.Count());
    FUZZ_CHECK(back.ToText() == once);
  }
  return 0;
}
