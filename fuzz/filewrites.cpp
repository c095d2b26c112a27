// The PCB attribute file and a conversion template written over an existing
// file that the input damaged: stray bytes, broken sections, keys twice,
// lines without "=", other line ends.
//
// Invariant: no crash, hang or escaping exception; what was written reads
// back exactly (every condition's colour value, every aperture), whatever the
// old file held.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/progdir.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/convtemplate.h"

namespace {

// Values with at most three decimals, as the files keep them.
TCUTCONDITION Condition(std::uint32_t h, int n) {
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  c.depth = ((h >> (n % 16)) % 5000) / 1000.0;
  c.toolwidth = 0.1 + (n % 7) / 10.0;
  c.xyspeed = 100 + n;
  c.cuttype = n % 12;
  c.convert = (h >> (n % 31)) & 1;
  c.SetReaderToolRecord();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SetProgramDir(fuzz::ScratchDir().string());
    return true;
  }();
  (void)ready;
  if (size > (1u << 14)) return 0;  // larger files only cost time
  std::uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = h * 31 + data[i];

  // pcbattr.ini
  fuzz::WriteScratch("pcbattr.ini", data, size);
  TPCBATTR attr;
  for (int n = 0; n < 5; ++n) attr.condition[static_cast<size_t>(n)] = Condition(h, n);
  for (int n = 0; n < 256; ++n) {
    attr.aperture[static_cast<size_t>(n)].apmode = (n + static_cast<int>(h)) % 3;
    attr.aperture[static_cast<size_t>(n)].apsize = ((h + static_cast<std::uint32_t>(n) * 7) % 3000) / 1000.0;
  }
  try {
    SavePcbAttr(attr);
  } catch (const Exception&) {
    FUZZ_CHECK(false);  // the folder is writable: a save must not fail
  }
  TPCBATTR back;
  FUZZ_CHECK(LoadPcbAttr(back));
  for (int n = 0; n < 5; ++n)
    FUZZ_CHECK(ConditionToColourValue(back.condition[static_cast<size_t>(n)]) ==
               ConditionToColourValue(attr.condition[static_cast<size_t>(n)]));
  for (int n = 0; n < 256; ++n) {
    FUZZ_CHECK(back.aperture[static_cast<size_t>(n)].apmode == attr.aperture[static_cast<size_t>(n)].apmode);
    FUZZ_CHECK(back.aperture[static_cast<size_t>(n)].apsize == attr.aperture[static_cast<size_t>(n)].apsize);
  }

  // A template.
  const std::string ct = fuzz::WriteScratch("damaged.ct", data, size);
  TCUTCONDITIONS conds;
  for (int n = 0; n < 256; ++n) {
    TCUTCONDITION& c = conds[static_cast<size_t>(n)] = Condition(h, n);
    // Only the cut types a template may hold.
    c.cuttype = kTemplateCutTypeMin + n % (kTemplateCutTypeMax - kTemplateCutTypeMin + 1);
  }
  FUZZ_CHECK(WriteTemplateFile(ct, conds));
  TCUTCONDITIONS read;
  FUZZ_CHECK(ReadTemplateFile(ct, read));
  for (int n = 0; n < 256; ++n)
    FUZZ_CHECK(ConditionToColourValue(read[static_cast<size_t>(n)]) ==
               ConditionToColourValue(conds[static_cast<size_t>(n)]));
  return 0;
}
