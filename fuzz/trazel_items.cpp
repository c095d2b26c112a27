// Conversion-library calls: items added through Trazel_SrcAddItem, read back,
// converted.
//
// Invariant: no crash or hang; an item is taken exactly when its type, width
// and coordinates are within the documented limits, and reads back as given
// (width rounded down to even); out-of-range indexes leave the record alone; a
// small board converts to finite figures within the tool's reach.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "fuzz/trazel_check.h"
#include "trazel/trazel.h"

namespace {

bool InRange(int32_t v) { return v >= -TRAZEL_COORD_LIMIT && v <= TRAZEL_COORD_LIMIT; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Small boards convert; wide values test the limits.
  const bool small = in.ConsumeBool();
  const int32_t tile = in.ConsumeIntegralInRange<int32_t>(-1, 20000);
  const int32_t tool = in.ConsumeIntegralInRange<int32_t>(-3, small ? 3000 : INT32_MAX);
  TRAZELSRC src = Trazel_CreateSrc();
  FUZZ_CHECK(src != nullptr);
  while (in.remaining_bytes() > 0 && Trazel_SrcGetCount(src) < 64) {
    PCBITEMREC rec{};
    if (small) {
      rec.type = in.ConsumeIntegralInRange<int32_t>(-1, 4);
      rec.x = in.ConsumeIntegralInRange<int32_t>(-30000, 30000);
      rec.y = in.ConsumeIntegralInRange<int32_t>(-30000, 30000);
      rec.x2 = in.ConsumeIntegralInRange<int32_t>(-30000, 30000);
      rec.y2 = in.ConsumeIntegralInRange<int32_t>(-30000, 30000);
      rec.width = in.ConsumeIntegralInRange<int32_t>(-2, 4000);
    } else {
      rec.type = in.ConsumeIntegral<int32_t>();
      rec.x = in.ConsumeIntegral<int32_t>();
      rec.y = in.ConsumeIntegral<int32_t>();
      rec.x2 = in.ConsumeIntegral<int32_t>();
      rec.y2 = in.ConsumeIntegral<int32_t>();
      rec.width = in.ConsumeIntegral<int32_t>();
    }
    const bool track = rec.type == TRAZEL_PCBLINE || rec.type == TRAZEL_PCBLINESQ;
    const bool valid = rec.type >= TRAZEL_PCBPOINT && rec.type <= TRAZEL_PCBLINESQ && rec.width >= 0 &&
                       rec.width <= TRAZEL_WIDTH_LIMIT && InRange(rec.x) && InRange(rec.y) &&
                       (!track || (InRange(rec.x2) && InRange(rec.y2)));
    const int32_t before = Trazel_SrcGetCount(src);
    FUZZ_CHECK(Trazel_SrcAddItem(src, &rec) == valid);
    FUZZ_CHECK(Trazel_SrcGetCount(src) == before + (valid ? 1 : 0));
    if (!valid) continue;
    PCBITEMREC back{};
    back.x2 = 12345, back.y2 = 54321;
    FUZZ_CHECK(Trazel_SrcGetItem(src, before, &back));
    FUZZ_CHECK(back.type == rec.type && back.x == rec.x && back.y == rec.y && back.width == rec.width / 2 * 2);
    if (track)
      FUZZ_CHECK(back.x2 == rec.x2 && back.y2 == rec.y2);
    else
      FUZZ_CHECK(back.x2 == 12345 && back.y2 == 54321);
  }
  PCBITEMREC untouched{};
  untouched.width = 99;
  FUZZ_CHECK(!Trazel_SrcGetItem(src, Trazel_SrcGetCount(src), &untouched) && untouched.width == 99);
  FUZZ_CHECK(!Trazel_SrcGetItem(src, -1, &untouched) && untouched.width == 99);
  fuzz::ConvertAndCheck(src, tool, tile, 12, 64);
  Trazel_SrcClear(src);
  FUZZ_CHECK(Trazel_SrcGetCount(src) == 0);
  Trazel_DeleteSrc(src);
  return 0;
}
