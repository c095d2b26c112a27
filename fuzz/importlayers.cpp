// The layer lists of the import dialogs: a DXF text through the layer scan
// and a PCB text through its [LayerDef] entries.
//
// Invariant: no crash or hang; the scan names each layer once and never
// "0"; every PCB entry has a ':' after a number that reads back, and
// FindLayerIndex finds an entry with that number for each of them.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "quorin/import/layerlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::set<std::string> seen;
  ScanDxfLayers(text, {}, [&](const std::string& name) {
    FUZZ_CHECK(name != "0");
    FUZZ_CHECK(seen.insert(name).second);
  });

  std::vector<std::string> entries{"なし"};
  PcbLayerEntries(text, entries);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    FUZZ_CHECK(entries[i].find(':') != std::string::npos);
    const int n = LayerEntryNumber(entries[i]);
    const int at = FindLayerIndex(entries, n);
    FUZZ_CHECK(at >= 0 && LayerEntryNumber(entries[static_cast<std::size_t>(at)]) == n);
  }
  return 0;
}
