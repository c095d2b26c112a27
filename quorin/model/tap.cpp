// tap - the tap table and the male-thread table.
#include "quorin/model/tap.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/framework/convert.h"
#include "platform/framework/progdir.h"
#include "platform/text/text.h"
#include "quorin/model/polypoint.h"
#include "quorin/model/utils.h"

namespace {

// Keeps a thread table in memory, reads and writes it as comma-separated lines, and searches it by
// diameter, name or numbers. Load and Save pick the file from the kind and hand over to
// LoadFromFile and SaveToFile. Entries come in through Append and SetItem, which both clean the
// name, so the searches see cleaned names. Positions are plain indexes into entries_ and do not
// outlive a load, which clears the list first. The constant caps a file at 16 MiB.
constexpr std::size_t kMaxTableBytes = 16u << 20;

TTapEntry Cleaned(const TTapEntry& e) {
  TTapEntry c = e;
  c.name = CleanTapName(e.name);
  return c;
}

}  // namespace

// An unknown kind becomes the tap table, so kind_ holds one of the two values FileName tells
// apart.
TTAPCONFIG::TTAPCONFIG(int kind) : kind_(kind == kMaleThread ? kMaleThread : kTap) {}

std::string TTAPCONFIG::FileName() const {
  return ProgramFile(kind_ == kMaleThread ? "TAP_O.CFG" : "TAP.CFG");
}

bool TTAPCONFIG::Load() { return LoadFromFile(FileName()); }
bool TTAPCONFIG::Save() const { return SaveToFile(FileName()); }

bool TTAPCONFIG::LoadFromFile(const std::string& path) {
  Clear();
  std::string bytes;
  if (!plat::read_file(path, bytes, kMaxTableBytes)) {
    // A fresh install has no table yet: that is an empty table, not an error.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    // The second open is there to obtain an errno: a missing file or folder counts as an empty
    // table, while a file that opens here but could not be read still throws.
    if (!probe && (errno == ENOENT || errno == ENOTDIR)) return true;
    if (probe) std::fclose(probe);
    throw EInOutError("Cannot read file " + path);
  }
  const std::string text = plat::decode_text_file(bytes);
  plat::LineReader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // n commas give n + 1 fields; past the seventh nothing is read.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 7) {
      std::size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // A name and five numbers are the least an entry needs; shorter lines, blank ones included,
    // are skipped without an error.
    if (fields.size() < 6) continue;
    TTapEntry e;
    try {
      // The file's field order differs from the member order of TTapEntry, so each member is set
      // by name; SaveToFile has to write the same order.
      e.name = std::string(fields[0]);
      e.pitch = StrToFloat(fields[1]);
      e.outer = StrToFloat(fields[2]);
      e.root = StrToFloat(fields[3]);
      e.speed = StrToFloat(fields[4]);
      e.tool = StrToFloat(fields[5]);
      // A missing seventh field means step 0, but an empty one after a trailing comma goes to
      // StrToFloat and is an error.
      e.step = fields.size() > 6 ? StrToFloat(fields[6]) : 0.0;
    } catch (const EConvertError& err) {
      throw EConvertError(path + " (" + std::to_string(lines.line_number()) +
                          "): " + err.Message());
    }
    Append(e);
  }
  return true;
}

bool TTAPCONFIG::SaveToFile(const std::string& path) const {
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const TTapEntry& e : entries_) {
    lines.push_back(CleanTapName(e.name) + "," + NonZeroToText(e.pitch) + "," + NonZeroToText(e.outer) + "," +
                    NonZeroToText(e.root) + "," + NonZeroToText(e.speed) + "," + NonZeroToText(e.tool) + "," +
                    NonZeroToText(e.step));
  }
  std::string text = plat::utf8_to_cp932_lossy(plat::join_crlf(lines));
  if (!plat::write_file_atomic(path, text)) throw EInOutError("Cannot write file " + path);
  return true;
}

bool TTAPCONFIG::GetItem(int index, TTapEntry& entry) const {
  if (index < 0 || index >= GetCount()) return false;
  entry = entries_[static_cast<std::size_t>(index)];
  return true;
}

bool TTAPCONFIG::SetItem(int index, const TTapEntry& entry) {
  if (index < 0 || index >= GetCount()) return false;
  entries_[static_cast<std::size_t>(index)] = Cleaned(entry);
  return true;
}

void TTAPCONFIG::Append(const TTapEntry& entry) { entries_.push_back(Cleaned(entry)); }

int TTAPCONFIG::FindNearestByDiameter(double diameter) const {
  // With a NaN both comparisons below would be false for each entry, and the last one would be
  // returned as the nearest.
  if (!std::isfinite(diameter)) return -1;
  double best = 1e18;
  int result = -1;
  for (int i = 0; i < GetCount(); ++i) {
    double d = std::fabs(entries_[static_cast<std::size_t>(i)].outer - diameter);
    // An equal distance passes this test: outer diameters 3 and 5 against 4 both give 1, and the 5
    // replaces the 3.
    if (d > best) continue;
    best = d;
    result = i;
    if (d < kEqualCoordMm) return i;
  }
  return result;
}

int TTAPCONFIG::FindByName(std::string_view name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (entries_[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

int TTAPCONFIG::FindExact(const TTapEntry& e) const {
  auto eq = [](double a, double b) { return std::fabs(a - b) < kEqualCoordMm; };
  for (int i = 0; i < GetCount(); ++i) {
    const TTapEntry& t = entries_[static_cast<std::size_t>(i)];
    if (eq(t.tool, e.tool) && eq(t.speed, e.speed) && eq(t.outer, e.outer) &&
        eq(t.pitch, e.pitch) && eq(t.root, e.root) && eq(t.step, e.step))
      return i;
  }
  return -1;
}

bool TTAPCONFIG::Equals(const TTAPCONFIG& other) const {
  // Has to come first, because the loop uses one index for both lists.
  if (GetCount() != other.GetCount()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const TTapEntry& a = entries_[i];
    const TTapEntry& b = other.entries_[i];
    // Exact comparison by position: the same entries in another order are unequal, and so is a
    // difference small enough for FindExact to accept.
    if (a.name != b.name || a.tool != b.tool || a.speed != b.speed || a.outer != b.outer ||
        a.pitch != b.pitch || a.root != b.root || a.step != b.step)
      return false;
  }
  return true;
}
