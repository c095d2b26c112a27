// The import dialogs' layer lists against the readers they feed: a DXF text
// through the dialog's layer scan and the reader, and a PCB text through its
// [LayerDef] entries and the reader with the roles the list offers.
//
// Invariant: no crash or hang; the DXF reader takes nothing from a layer the
// scan does not list (reading with every name the text holds after code 8
// gives the same drawing as reading with the scanned list); the PCB roles
// are independent: reading with four listed layers in four roles gives the
// items of the four single-role reads together (when none stops early).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/layerlist.h"

namespace {

int ReadDxf(std::string_view text, const std::vector<std::string>& layers) {
  TDXFITEMS items;
  TDXFREAD r;
  r.items = &items;
  r.useoutline = true;  // no font: texts stay out of both reads alike
  r.layers = layers;
  r.ExecuteBytes(std::string(text));
  return items.Count();
}

// Every value that follows a line reading 8, split into lines as the reader
// splits them: a superset of the layers the reader can meet.
std::vector<std::string> EveryLayerName(std::string_view text) {
  std::set<std::string> names;
  plat::LineReader reader(text);
  std::string_view line;
  bool after8 = false;
  while (reader.next(line)) {
    if (after8) names.insert(std::string(line));
    after8 = plat::trim(line) == "8";
  }
  return {names.begin(), names.end()};
}

struct PcbRead {
  int items = 0, source = 0, error = 0;
};

PcbRead ReadPcb(std::string_view text, int pattern, int hole, int outline, int other) {
  TDXFITEMS items;
  TTRAZELSRC src;
  TPCBREAD2 r;
  r.items = &items;
  r.source = &src;
  r.patternlayer = pattern;
  r.holelayer = hole;
  r.outlinelayer = outline;
  r.otherlayer = other;
  r.ExecuteBytes(text);
  return {items.Count(), src.GetCount(), r.error};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  if (size > (1u << 15)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The dialog scans the decoded text; the reader decodes what is not ASCII.
  const std::string decoded = plat::decode_text_file(bytes);
  const std::string_view text = decoded;

  std::vector<std::string> scanned;
  ScanDxfLayers(text, {}, [&](const std::string& name) { scanned.push_back(name); });
  const int listed = ReadDxf(bytes, scanned);
  const std::vector<std::string> every = EveryLayerName(text);
  if (every.size() <= 64) FUZZ_CHECK(ReadDxf(bytes, every) == listed);

  std::vector<std::string> entries{"なし"};
  PcbLayerEntries(text, entries);
  // The PCB reader reads the file's bytes.
  std::vector<int> numbers;
  for (std::size_t i = 1; i < entries.size() && numbers.size() < 4; ++i) {
    const int n = LayerEntryNumber(entries[i]);
    bool seen = false;
    for (int m : numbers) seen = seen || m == n;
    if (!seen && n >= 0) numbers.push_back(n);
  }
  if (numbers.size() == 4) {
    const PcbRead all = ReadPcb(bytes, numbers[0], numbers[1], numbers[2], numbers[3]);
    const PcbRead p = ReadPcb(bytes, numbers[0], -1, -1, -1);
    const PcbRead h = ReadPcb(bytes, -1, numbers[1], -1, -1);
    const PcbRead o = ReadPcb(bytes, -1, -1, numbers[2], -1);
    const PcbRead x = ReadPcb(bytes, -1, -1, -1, numbers[3]);
    // A read that stops at a bad record stops where its roles took it.
    if (all.error || p.error || h.error || o.error || x.error) return 0;
    FUZZ_CHECK(all.source == p.source + h.source + o.source + x.source);
    FUZZ_CHECK(all.items == p.items + h.items + o.items + x.items);
  }
  return 0;
}
