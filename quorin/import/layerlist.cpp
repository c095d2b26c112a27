// layerlist - DXF layer scan and PCB layer entries.
#include "quorin/import/layerlist.h"

#include <unordered_set>

#include "platform/framework/convert.h"
#include "platform/text/text.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/pcbread.h"

// Works as a state machine over the pairs: 0/SECTION arms the wait for a name, the next 2 pair
// decides inentities, and 8 pairs count only while that is set. The pairs 0/SECTION, 2/ENTITIES,
// 0/LINE, 8/A, 0/LINE, 8/0 add "A" and return true.
bool ScanDxfLayers(std::string_view text, const std::function<bool()>& stop,
                   const std::function<void(const std::string&)>& add) {
  plat::LineReader lines(text);
  std::unordered_set<std::string> seen;
  bool nameexpected = false, inentities = false, invertex = false, layer0 = false;
  std::string_view code, value;
  // An empty stop function is allowed, and the scan then runs to its end.
  while (!(stop && stop())) {
    if (!lines.next(code) || !lines.next(value)) break;  // a trailing odd line is ignored
    int c = 0;
    if (!DxfGroupCode(code, c)) break;
    if (c == 0) {
      const std::string_view name = DxfName(value);
      // Code 2 also carries other names inside a section, so only the first one after SECTION may
      // change inentities.
      if (name == "SECTION") nameexpected = true;
      if (name == "ENDSEC") inentities = false;  // as the reader leaves its section
      if (name == "EOF") break;
      // Set anew by each 0 pair, so the next entity of another kind ends the exclusion by itself.
      invertex = name == "VERTEX";
    } else if (c == 2 && nameexpected) {
      const std::string_view name = DxfName(value);
      inentities = name == "ENTITIES" || name == "BLOCKS";
      nameexpected = false;
    } else if (c == 8 && inentities && !invertex) {
      // Layer names are compared as they stand, as the reader's filter does.
      if (value == "0") {
        layer0 = true;
        continue;
      }
      std::string name(value);
      if (seen.insert(name).second) add(name);
    }
  }
  return layer0;
}

// With nothing listed or checked and layer0 set, the result is false during the scan and true once
// it is done.
bool DxfLayerOkEnabled(int listed, int checked, bool scandone, bool layer0) {
  return checked > 0 || (scandone && listed == 0 && layer0);
}

// Appends to entries without clearing them, so a caller that wants a fresh list must pass an empty
// vector.
bool PcbLayerEntries(std::string_view text, std::vector<std::string>& entries) {
  plat::LineReader lines(text);
  std::string_view line;
  bool insection = false;
  while (lines.next(line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Every head sets this anew: another section ends the list, and a second [LayerDef]
      // continues it.
      insection = PcbSectionIs(line, "[LayerDef]");
      continue;
    }
    if (!insection) continue;
    const std::size_t colon = line.find(':');
    // A line without ':' is listed as layer -1, which selects nothing; only a
    // number that does not parse ends the list.
    std::int32_t n = -1;
    if (colon != std::string_view::npos && !TryStrToInt(line.substr(0, colon), n)) return false;
    std::string name;
    // The name runs up to the comma after it: "3:NAME=Top,1" gives "3:Top", while a line with no
    // such comma keeps an empty name.
    if (const std::size_t at = line.find("NAME="); at != std::string_view::npos) {
      const std::size_t from = at + 5;
      if (const std::size_t comma = line.find(',', from); comma != std::string_view::npos)
        name = line.substr(from, comma - from);
    }
    entries.push_back(std::to_string(n) + ":" + name);
  }
  return true;
}

TDXFLAYERENUM::TDXFLAYERENUM(std::string filename) : filename_(std::move(filename)) {}

TDXFLAYERENUM::~TDXFLAYERENUM() { Stop(); }

void TDXFLAYERENUM::Stop() {
  // Must come before the wait, or the wait would last for the whole scan. Only ScanDxfLayers asks
  // for the flag, so a file read already under way finishes first.
  stop_.store(true);
  thread_.wait();
}

std::vector<std::string> TDXFLAYERENUM::TakeNames() {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<std::string> names;
  // Swapping empties the queue in one step and holds the lock briefly, so the scan is hardly
  // delayed.
  names.swap(queue_);
  return names;
}

void TDXFLAYERENUM::Execute() {
  std::string bytes;
  // An unreadable file lists nothing; the dialog stays usable.
  if (!plat::read_file(filename_, bytes, TDXFREAD::kMaxFileBytes)) return;
  const std::string text = plat::decode_text_file(bytes);
  bytes.clear();
  const bool layer0 = ScanDxfLayers(
      text, [this] { return stop_.load(); },
      [this](const std::string& name) {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(name);
      });
  // Stored only after the scan has returned, so UsesLayer0 stays false while names are still
  // arriving.
  layer0_.store(layer0);
}

int LayerEntryNumber(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  std::int32_t n = -1;
  if (colon == std::string_view::npos || !TryStrToInt(entry.substr(0, colon), n)) return -1;
  return n;
}

int FindLayerIndex(const std::vector<std::string>& entries, int n) {
  // Tested before the search because a layer line without ':' is listed as -1 too and would
  // otherwise be found.
  if (n == -1) return 0;
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (LayerEntryNumber(entries[i]) == n) return static_cast<int>(i);
  return -1;
}
