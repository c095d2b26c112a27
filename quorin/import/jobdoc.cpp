// jobdoc - reading and writing the job document.
#include "quorin/import/jobdoc.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/framework/exceptions.h"
#include "platform/text/text.h"
#include "quorin/model/utils.h"

namespace {

// ParseBody accepts item types 0 to 11, both ends included.
constexpr int kMaxCutType = 11;
constexpr int kPatternCutType = 10;

std::string Fixed3(double v) { return plat::format_fixed(v, 3); }

// The fields of a line one after the other, each up to the next ','.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}
  bool done() const { return done_; }
  // Once the last field is taken, further calls return an empty field, so a short line reads as if
  // its missing fields were empty. A trailing comma counts: "1,2," gives "1", "2" and an empty
  // third field before done() turns true.
  std::string_view next() {
    if (done_) return {};
    std::size_t comma = rest_.find(',');
    std::string_view field = rest_.substr(0, comma);
    if (comma == std::string_view::npos) {
      done_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(comma + 1);
    }
    return plat::trim(field);
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Parses in 64 bits first, so 3000000000 is refused by the range test instead of wrapping; value
// is left alone on failure.
bool ParseInt32(std::string_view text, std::int32_t& value) {
  long long v;
  if (!plat::parse_int(text, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Sets value when the field is not empty; false on a malformed number.
bool OptionalNumber(std::string_view field, double& value) {
  if (field.empty()) return true;
  return plat::parse_double(field, value);
}

// Reads one line of the PATSRC block. The kind decides how many integers must follow, three for a
// point and five for a line; fields after those are not looked at.
bool PatternLine(std::string_view line, std::vector<PCBITEMREC>& pattern) {
  Fields f(line);
  std::string_view kind = f.next();
  PCBITEMREC rec{};
  int count;
  if (kind == "AR" || kind == "AS") {
    rec.type = kind == "AR" ? TRAZEL_PCBPOINT : TRAZEL_PCBPOINTSQ;
    count = 3;
  } else if (kind == "NR" || kind == "NS") {
    rec.type = kind == "NR" ? TRAZEL_PCBLINE : TRAZEL_PCBLINESQ;
    count = 5;
  } else {
    return true;  // another kind is passed over
  }
  std::int32_t v[5];
  for (int i = 0; i < count; ++i)
    if (!ParseInt32(f.next(), v[i])) return false;
  if (count == 3) {
    rec.x = v[0], rec.y = v[1], rec.width = v[2];
  } else {
    rec.x = v[0], rec.y = v[1], rec.x2 = v[2], rec.y2 = v[3], rec.width = v[4];
  }
  pattern.push_back(rec);
  return true;
}

// True when some item's parent chain comes back to where it started.
bool HasParentLoop(const TPOLYITEMS& items) {
  const int n = items.Count();
  std::vector<char> state(static_cast<std::size_t>(n), 0);  // 0 new, 1 on the walk, 2 known free
  std::vector<int> walk;
  for (int start = 0; start < n; ++start) {
    walk.clear();
    int i = start;
    while (i >= 0 && i < n && state[static_cast<std::size_t>(i)] == 0) {
      state[static_cast<std::size_t>(i)] = 1;
      walk.push_back(i);
      i = items.GetItem(i)->parent;
    }
    if (i >= 0 && i < n && state[static_cast<std::size_t>(i)] == 1) return true;
    // The walk ended without a loop, so later walks may stop at any of these items; left at 1 they
    // would be taken for a loop.
    for (int w : walk) state[static_cast<std::size_t>(w)] = 2;
  }
  return false;
}

// The header values are not touched here, because the caller's settings serve as defaults for
// empty header fields. The rotation is reset, so its empty fields fall back to the reset values
// instead.
void ClearJob(TJOBDOCUMENT& doc) {
  doc.haspattern = false;
  doc.pattern.clear();
  doc.order.clear();
  doc.items.Clear();
  doc.items.rotation.Reset();
  doc.patternitem = -1;
}

// Fields in order: offset x and y, the five heights and home values, two reserved, the offset
// again, two flags, then rotation centre and angle. Only the first two are required.
// JobDocumentLines writes the same 16 fields, so both must change together.
bool ParseHeader(std::string_view line, TJOBDOCUMENT& doc) {
  Fields f(line);
  double x, y;
  if (!plat::parse_double(f.next(), x) || !plat::parse_double(f.next(), y)) return false;
  doc.offsetx = x, doc.offsety = y;
  for (double* v : {&doc.movez, &doc.zeroz, &doc.homex, &doc.homey, &doc.homez})
    if (!OptionalNumber(f.next(), *v)) return false;
  f.next(), f.next();  // reserved
  // When given, this second offset pair wins over the one at the start of the line.
  if (!OptionalNumber(f.next(), doc.offsetx) || !OptionalNumber(f.next(), doc.offsety)) return false;
  std::string_view flag = f.next();
  if (!flag.empty()) doc.disablehome = TextToBool(flag);
  flag = f.next();
  if (!flag.empty()) doc.mirror = TextToBool(flag);
  TROTATE& rot = doc.items.rotation;
  // All three numbers are parsed before any setter runs, so a malformed one leaves the rotation as
  // it was.
  double cx = rot.GetCentreX(), cy = rot.GetCentreY(), angle = rot.GetAngle();
  std::string_view fx = f.next(), fy = f.next(), fa = f.next();
  if (!OptionalNumber(fx, cx) || !OptionalNumber(fy, cy) || !OptionalNumber(fa, angle)) return false;
  if (!fx.empty()) rot.SetCentreX(cx);
  if (!fy.empty()) rot.SetCentreY(cy);
  if (!fa.empty()) rot.SetAngle(angle);
  return true;
}

// Takes the lines in fixed order: header, optional pattern block, cutting order, then one item per
// line to the end. The checks between items come last, when the whole list is known. On failure
// doc is left partly filled; ParseJobDocument clears it.
bool ParseBody(std::string_view text, TJOBDOCUMENT& doc) {
  std::vector<std::string> lines = plat::split_lines(text);
  if (lines.empty() || !ParseHeader(lines[0], doc)) return false;
  std::size_t next = 1;
  // Without a pattern block the second line is the order; with one, the order is the line after
  // the closing brace.
  bool has_order = lines.size() >= 2;
  if (lines.size() >= 2 && lines[1].compare(0, 7, "PATSRC{") == 0) {
    doc.haspattern = true;
    next = 2;
    has_order = false;
    while (next < lines.size()) {
      const std::string& l = lines[next++];
      if (!l.empty() && l[0] == '}') {
        has_order = true;
        break;
      }
      if (!PatternLine(l, doc.pattern)) return false;
    }
  }
  if (has_order && next < lines.size()) {
    Fields f(lines[next++]);
    while (!f.done()) {
      std::string_view field = f.next();
      // An empty order line yields a single empty field, which means no order rather than an
      // error.
      if (field.empty()) continue;
      std::int32_t index;
      if (!ParseInt32(field, index)) return false;
      doc.order.push_back(index);
    }
  }
  for (; next < lines.size(); ++next) {
    std::unique_ptr<TPOLYITEM> item = TPOLYITEM::CreateFromText(lines[next]);  // throws when malformed
    if (item->type < 0 || item->type > kMaxCutType) return false;
    // Taken before Add, so the count is the index this item is about to get. If several items have
    // this type, the last one is kept.
    if (item->type == kPatternCutType) doc.patternitem = doc.items.Count();
    doc.items.Add(std::move(item));
  }
  const int count = doc.items.Count();
  // Each item is cut once: a repeated index would cut it twice.
  std::vector<char> ordered(static_cast<std::size_t>(count), 0);
  // The order line precedes the items, so its indexes can only be checked now. An item absent from
  // the order is accepted.
  for (int index : doc.order) {
    if (index < 0 || index >= count || ordered[static_cast<std::size_t>(index)]) return false;
    ordered[static_cast<std::size_t>(index)] = 1;
  }
  // Looks at the parents as read, before FixParentIndexes changes any.
  for (int i = 0; i < count; ++i)
    if (doc.items.GetItem(i)->parent == i) return false;
  doc.items.FixParentIndexes();  // parents beyond the list become top level, as ever
  return !HasParentLoop(doc.items);
}

// Together with the process id, gives each save in this process its own temporary name, even when
// threads save at once.
std::atomic<unsigned> g_temp_serial{0};

}  // namespace

std::string FormatGeneralFloat(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";
  // 15 significant digits in scientific form, then trimmed and laid out.
  char buf[64];
  // 14 digits after the point plus the one before it make 15. The exponent is read after rounding,
  // so 999999999999999.9 becomes 1.00000000000000e+15 and is written "1E15".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  std::size_t e = s.find('e');
  int exponent = std::stoi(s.substr(e + 1));
  std::string mantissa = s.substr(0, e);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // The digits are now bare, with the point implied after the first: 12.5 is "125" with exponent
  // 1.
  if (exponent >= 15 || std::fabs(value) < 0.00001) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.00012 has digits "12" and exponent -4: three zeros, then the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // Digits before the point. 12.5 has two, giving "12" and "5"; 100 has digits "1" and three
    // places, so two zeros are added back.
    std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return out;
}

std::vector<std::string> JobDocumentLines(const TJOBDOCUMENT& doc) { return JobDocumentLines(doc, doc.items); }

std::vector<std::string> JobDocumentLines(const TJOBDOCUMENT& doc, const TPOLYITEMS& items) {
  std::vector<std::string> lines;
  // The four extra lines are the header, the two pattern braces and the order.
  lines.reserve(static_cast<std::size_t>(items.Count()) + doc.pattern.size() + 4);
  const TROTATE& rot = items.rotation;
  std::string h = Fixed3(doc.offsetx) + "," + Fixed3(doc.offsety) + "," + Fixed3(doc.movez) + "," +
                  Fixed3(doc.zeroz) + "," + Fixed3(doc.homex) + "," + Fixed3(doc.homey) + "," +
                  Fixed3(doc.homez) + ",0.000,0.000," + Fixed3(doc.offsetx) + "," + Fixed3(doc.offsety) +
                  "," + BoolToText(doc.disablehome) + "," + BoolToText(doc.mirror) + "," +
                  FormatGeneralFloat(rot.GetCentreX()) + "," + FormatGeneralFloat(rot.GetCentreY()) + "," +
                  FormatGeneralFloat(rot.GetAngle());
  lines.push_back(std::move(h));
  // Written even when the pattern is empty, so that haspattern survives a save and load.
  if (doc.haspattern) {
    lines.emplace_back("PATSRC{");
    for (const PCBITEMREC& p : doc.pattern) {
      auto n = [](std::int32_t v) { return std::to_string(v); };
      switch (p.type) {
        case TRAZEL_PCBPOINT:
        case TRAZEL_PCBPOINTSQ:
          lines.push_back(std::string(p.type == TRAZEL_PCBPOINT ? "AR," : "AS,") + n(p.x) + "," + n(p.y) + "," +
                          n(p.width));
          break;
        case TRAZEL_PCBLINE:
        case TRAZEL_PCBLINESQ:
          lines.push_back(std::string(p.type == TRAZEL_PCBLINE ? "NR," : "NS,") + n(p.x) + "," + n(p.y) + "," +
                          n(p.x2) + "," + n(p.y2) + "," + n(p.width));
          break;
        default:
          break;  // a kind the document has no word for
      }
    }
    lines.emplace_back("}");
  }
  std::string order;
  for (std::size_t i = 0; i < doc.order.size(); ++i) {
    if (i) order += ',';
    order += std::to_string(doc.order[i]);
  }
  // Pushed even when empty: the reader takes the line in this place as the order, and would
  // otherwise use up the first item.
  lines.push_back(std::move(order));
  for (const TPOLYITEM* item : items) lines.push_back(item->ToText());
  return lines;
}

TJobSaveResult SaveJobDocument(const std::string& path, const TJOBDOCUMENT& doc) {
  return SaveJobDocument(path, doc, doc.items);
}

TJobSaveResult SaveJobDocument(const std::string& path, const TJOBDOCUMENT& doc, const TPOLYITEMS& items) {
  // The rename below would put the file in place of a device or a pipe (a
  // folder refuses it: a failed write, as before).
  std::error_code ec;
  if (!plat::plain_file_target(path) && !std::filesystem::is_directory(path, ec))
    return TJobSaveResult::CreateFailed;
  // The whole text is built before the temporary file is created, so an exception while formatting
  // leaves no stray file behind.
  std::string bytes = plat::utf8_to_cp932_lossy(plat::join_crlf(JobDocumentLines(doc, items)));
  // Placed beside the target, because rename cannot move a file across file systems.
  std::string temp = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(g_temp_serial++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return TJobSaveResult::CreateFailed;
  bool ok = true;
  std::size_t done = 0;
  // write may take only part of the data, so the loop goes on from what was accepted.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The data is flushed before the rename, so the new name does not come to stand for contents not
  // yet on disk.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after an earlier
  // failure; its own error also fails the save.
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return TJobSaveResult::WriteFailed;
  }
  return TJobSaveResult::Ok;
}

// Clears the job before parsing, so nothing of an earlier job mixes in, and again after a failure,
// since ParseBody may stop halfway. A malformed item's exception and lack of memory both become a
// false return.
bool ParseJobDocument(std::string_view text, TJOBDOCUMENT& doc) {
  ClearJob(doc);
  bool ok;
  try {
    ok = ParseBody(text, doc);
  } catch (const Exception&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) ClearJob(doc);
  return ok;
}

bool LoadJobDocument(const std::string& path, TJOBDOCUMENT& doc) {
  std::string bytes;
  if (!plat::read_file(path, bytes, kJobDocumentMaxBytes)) {
    // Clears here as well, so an unreadable file leaves the same empty job as a malformed one.
    ClearJob(doc);
    return false;
  }
  return ParseJobDocument(plat::decode_text_file(bytes), doc);
}
