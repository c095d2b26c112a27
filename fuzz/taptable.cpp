// Tap and male-thread tables ("TAP.CFG", "TAP_O.CFG").
//
// Invariant: no crash or hang; a bad table throws only the conversion error;
// a table that loads saves to a file that loads again equal to it after the
// first rounding (a second save writes the same bytes), names within 64 bytes
// of CP932, no number that was not zero saved as zero.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/framework/exceptions.h"
#include "platform/text/text.h"
#include "quorin/model/tap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("TAP.CFG", data, size);
  TTAPCONFIG table(TTAPCONFIG::kTap);
  try {
    table.LoadFromFile(path);
  } catch (const EConvertError&) {
    // The entries before the bad line stay; they must save as well.
  }
  const std::string saved = fuzz::ScratchFile("TAP_O.CFG");
  table.SaveToFile(saved);
  TTAPCONFIG back(TTAPCONFIG::kMaleThread);
  FUZZ_CHECK(back.LoadFromFile(saved));
  FUZZ_CHECK(back.GetCount() == table.GetCount());
  for (int i = 0; i < table.GetCount(); ++i) {
    TTapEntry a, b;
    FUZZ_CHECK(table.GetItem(i, a) && back.GetItem(i, b));
    FUZZ_CHECK(plat::utf8_to_cp932_lossy(b.name).size() <= 64);
    const double va[] = {a.pitch, a.outer, a.root, a.speed, a.tool, a.step};
    const double vb[] = {b.pitch, b.outer, b.root, b.speed, b.tool, b.step};
    for (int k = 0; k < 6; ++k) {
      FUZZ_CHECK(std::isfinite(vb[k]));
      FUZZ_CHECK((va[k] == 0) == (vb[k] == 0));
      FUZZ_CHECK(std::fabs(va[k] - vb[k]) <= 0.0005 + 1e-12 * std::fabs(va[k]));
    }
  }
  std::string first, second;
  FUZZ_CHECK(plat::read_file(saved, first));
  back.SaveToFile(saved);
  FUZZ_CHECK(plat::read_file(saved, second));
  FUZZ_CHECK(first == second);
  return 0;
}
