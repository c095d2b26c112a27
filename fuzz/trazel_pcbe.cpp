// PCBE text file -> source list of layer 1 -> conversion.
//
// Invariant: no crash or hang; every item the reader takes lies inside the
// library's coordinate and width limits; a small board converts to finite
// figures within one turn and within the tool's reach of its items.
#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "fuzz/trazel_check.h"
#include "trazel/trazel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("board.pcb", data, size);
  TRAZELSRC src = Trazel_CreateSrcFromPCBE(path.c_str(), 1);
  FUZZ_CHECK(src != nullptr);
  // The tool follows the input, so tools of width -1 to 1 (outlines of
  // radius 0 or below) come up as often as real ones.
  static const int32_t kTools[] = {200, -1, 0, 1, 350};
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];
  fuzz::ConvertAndCheck(src, kTools[h % 5], 0, 12, 256);
  Trazel_DeleteSrc(src);
  return 0;
}
