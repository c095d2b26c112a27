// Conversion templates ("<name>.ct"), read and written by the template dialog.
//
// Invariant: no crash, hang or escaping exception; a template that reads
// writes a file that reads again, and from then on a write and a read change
// nothing (the first write rounds to three decimals).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "quorin/model/convtemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("in.ct", data, size);
  TCUTCONDITIONS first{};
  if (!ReadTemplateFile(path, first)) return 0;
  const std::string once = fuzz::ScratchFile("once.ct");
  FUZZ_CHECK(WriteTemplateFile(once, first));
  TCUTCONDITIONS second{};
  FUZZ_CHECK(ReadTemplateFile(once, second));
  const std::string twice = fuzz::ScratchFile("twice.ct");
  FUZZ_CHECK(WriteTemplateFile(twice, second));
  TCUTCONDITIONS third{};
  FUZZ_CHECK(ReadTemplateFile(twice, third));
  for (std::size_t n = 0; n < second.size(); ++n)
    FUZZ_CHECK(ConditionToColourValue(second[n]) == ConditionToColourValue(third[n]));
  return 0;
}
