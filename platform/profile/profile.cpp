/*
 * Keeps an INI file as a list of text lines, so an edit touches the lines it concerns and the rest
 * keep their order. Reads and unbatched writes load the file afresh under one process-wide mutex;
 * nothing is cached between calls. While a batch is open on the calling thread, writes to its file
 * are queued instead, reads replay the queue over a fresh copy, and commit replays it once and
 * saves. The document class takes no lock itself, so other code that edits a file through it must
 * hold the mutex from load to save.
 */
#include "platform/profile/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text/text.h"

namespace plat {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Text after the closing bracket is ignored, so "[A] x" opens section A, while "[A" is an ordinary
// line. The name is a view into line and lasts only as long as it does.
bool is_header(std::string_view line, std::string_view* name) {
  std::string_view t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  if (name) *name = trim(t.substr(1, close - 1));
  return true;
}

bool is_comment(std::string_view line) {
  std::string_view t = trim(line);
  return t.empty() || t.front() == ';';
}

// Splits "key=value"; false when the line has no '='.
bool split_key(std::string_view line, std::string_view* key, std::string_view* value) {
  // The first '=' splits, so "a=b=c" gives key a and value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return true;
}

std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

std::mutex& profile_file_mutex() {
  // The mutex is not recursive: code that holds it must not call GetPrivateProfileString or an
  // unbatched WritePrivateProfileString, which lock it themselves.
  static std::mutex m;
  return m;
}

namespace {

// The batches open on this thread, outermost first.
thread_local std::vector<ProfileWriteBatch*> t_batches;

// A missing key is tested first, so it erases the section whatever the value holds. Later ops see
// the effect of earlier ones, so callers must keep queue order.
void apply(ProfileDoc& doc, const ProfileWriteBatch::Op& op) {
  if (!op.key)
    doc.erase_section(op.section);
  else if (!op.value)
    doc.erase_key(op.section, *op.key);
  else
    doc.set(op.section, *op.key, *op.value);
}

}  // namespace

struct ProfileBatchAccess {
  static ProfileWriteBatch* open_for(const char* file) {
    // Paths are compared as text, case included: two spellings of one file count as two files.
    for (ProfileWriteBatch* b : t_batches)
      if (b->file_ == file) return b;
    return nullptr;
  }
  static std::vector<ProfileWriteBatch::Op>& ops(ProfileWriteBatch& b) { return b.ops_; }
};

ProfileWriteBatch::ProfileWriteBatch(std::string file) : file_(std::move(file)) {
  // Reads file_ because the parameter has been moved from. A joined batch is not registered, so
  // its writes land in the outer batch's queue and share that batch's fate.
  joined_ = ProfileBatchAccess::open_for(file_.c_str()) != nullptr;
  if (!joined_) t_batches.push_back(this);
}

ProfileWriteBatch::~ProfileWriteBatch() {
  if (joined_) return;
  // The list is per thread, so a batch must end on the thread that opened it.
  for (auto it = t_batches.begin(); it != t_batches.end(); ++it)
    if (*it == this) {
      t_batches.erase(it);
      break;
    }
}

bool ProfileWriteBatch::commit() {
  if (joined_) return true;
  // The queue is emptied before anything can fail, so a second commit does not retry a failed one.
  // The batch stays registered and later writes queue again.
  std::vector<Op> ops = std::move(ops_);
  ops_.clear();
  if (ops.empty()) return true;
  // Applied to the file as it is now, so a write another thread made since
  // the batch opened is kept, as it would be between single writes.
  std::lock_guard<std::mutex> lock(profile_file_mutex());
  ProfileDoc doc;
  if (!doc.load(file_)) return false;
  for (const Op& op : ops) apply(doc, op);
  return doc.save(file_);
}

bool ProfileDoc::load(const std::string& path, bool* existed) {
  lines_.clear();
  encoding_ = TextEncoding::Cp932;
  std::string bytes;
  // Looked at, not opened: a pipe's open would wait for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (existed) *existed = false;
    // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either; both
    // count as an empty document. Other errors, such as EACCES, return false.
    return errno == ENOENT || errno == ENOTDIR;
  }
  if (existed) *existed = true;
  if (!read_file(path, bytes, 16u << 20)) return false;
  parse(decode_text_file(bytes));
  encoding_ = text_file_encoding(bytes);
  return true;
}

void ProfileDoc::parse(std::string_view text) { lines_ = split_lines(text); }

// The first match wins; a later section of the same name is reached neither by lookups nor by
// edits.
std::size_t ProfileDoc::find_section(std::string_view section) const {
  std::string_view name;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (is_header(lines_[i], &name) && iequals(name, section)) return i;
  return npos;
}

std::size_t ProfileDoc::section_end(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !is_header(lines_[i], nullptr)) ++i;
  return i;
}

std::size_t ProfileDoc::find_key(std::size_t header, std::string_view key) const {
  std::size_t end = section_end(header);
  std::string_view k, v;
  for (std::size_t i = header + 1; i < end; ++i)
    if (!is_comment(lines_[i]) && split_key(lines_[i], &k, &v) && iequals(k, key)) return i;
  return npos;
}

std::optional<std::string> ProfileDoc::get(std::string_view section, std::string_view key) const {
  std::size_t h = find_section(section);
  if (h == npos) return std::nullopt;
  std::size_t i = find_key(h, key);
  if (i == npos) return std::nullopt;
  std::string_view k, v;
  split_key(lines_[i], &k, &v);
  return unquote(v);
}

bool ProfileDoc::has_section(std::string_view section) const { return find_section(section) != npos; }

std::vector<std::string> ProfileDoc::sections() const {
  std::vector<std::string> out;
  std::string_view name;
  for (const auto& l : lines_)
    if (is_header(l, &name)) out.emplace_back(name);
  return out;
}

std::vector<std::string> ProfileDoc::keys(std::string_view section) const {
  std::vector<std::string> out;
  std::size_t h = find_section(section);
  if (h == npos) return out;
  std::size_t end = section_end(h);
  std::string_view k, v;
  for (std::size_t i = h + 1; i < end; ++i)
    if (!is_comment(lines_[i]) && split_key(lines_[i], &k, &v)) out.emplace_back(k);
  return out;
}

void ProfileDoc::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  std::size_t h = find_section(section);
  if (h == npos) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::string.
    std::string header = "[";
    header.append(section).append("]");
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  std::size_t i = find_key(h, key);
  if (i != npos) {
    lines_[i] = std::move(line);
    return;
  }
  // After the section's last non-blank line, so a blank separator stays last.
  std::size_t end = section_end(h);
  // With [MAIN] at 1, a key at 2, a blank at 3 and [AXIS] at 4, this falls from 4 to 3 and the new
  // line goes between key and blank. The bound h + 1 keeps it below the header even if the section
  // is all blank.
  std::size_t at = end;
  while (at > h + 1 && trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void ProfileDoc::erase_key(std::string_view section, std::string_view key) {
  std::size_t h = find_section(section);
  if (h == npos) return;
  std::size_t i = find_key(h, key);
  if (i != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

void ProfileDoc::erase_section(std::string_view section) {
  std::size_t h = find_section(section);
  if (h == npos) return;
  // Comments and blank lines up to the next header go with the section.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h),
               lines_.begin() + static_cast<std::ptrdiff_t>(section_end(h)));
}

std::string ProfileDoc::text() const { return join_crlf(lines_); }

bool ProfileDoc::save(const std::string& path) const {
  return write_file_atomic(path, encode_text_file(text(), encoding_));
}

}  // namespace plat

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* buf, std::uint32_t size, const char* file) {
  if (!buf || size == 0) return 0;
  std::string value;
  {
    std::lock_guard<std::mutex> lock(plat::profile_file_mutex());
    plat::ProfileDoc doc;
    std::optional<std::string> v;
    if (section && key && file && doc.load(file)) {
      // The queued writes change only this local copy, so the thread reads its own held values
      // while the file stays as it was.
      if (plat::ProfileWriteBatch* b = plat::ProfileBatchAccess::open_for(file))
        for (const auto& op : plat::ProfileBatchAccess::ops(*b)) plat::apply(doc, op);
      v = doc.get(section, key);
    }
    if (v)
      value = *v;
    else if (def)
      value = std::string(plat::trim(def));
  }
  // One byte is kept for the terminator: size 8 copies at most 7, size 1 copies none. A zero size
  // has already returned, so size - 1 cannot wrap.
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (!section || !file) return false;
  // A queued write reports true before the file is touched; a failure to read or save shows at
  // commit.
  if (plat::ProfileWriteBatch* b = plat::ProfileBatchAccess::open_for(file)) {
    plat::ProfileBatchAccess::ops(*b).push_back(
        {section, key ? std::optional<std::string>(key) : std::nullopt,
         value ? std::optional<std::string>(value) : std::nullopt});
    return true;
  }
  std::lock_guard<std::mutex> lock(plat::profile_file_mutex());
  plat::ProfileDoc doc;
  if (!doc.load(file)) return false;
  if (!key)
    doc.erase_section(section);
  else if (!value)
    doc.erase_key(section, key);
  else
    doc.set(section, key, value);
  return doc.save(file);
}
