// profile - Windows-style profile (INI) files.
//
// The engine keeps its configuration through the two private-profile calls;
// the operator program's INI class sits on ProfileDoc. The rules the callers
// rely on: a missing file, section or key gives the caller's default; a key
// present with an empty value gives the empty string; section and key names
// match without regard to case; writing a key changes that one line (or adds
// it at the end of its section) and keeps every other line and comment.
// Files are read as CP932 unless they carry a byte-order mark and are written
// back as they were stored (a new file as CP932), so a save changes no line it
// did not write; CR LF line ends, through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace plat {

class ProfileDoc {
 public:
  ProfileDoc() = default;

  // A missing file loads as an empty document (existed = false); false only
  // when the file exists but cannot be read.
  bool load(const std::string& path, bool* existed = nullptr);
  void parse(std::string_view utf8_text);

  // The value with surrounding blanks removed, and one pair of matching
  // double or single quotes around the whole value stripped.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  bool has_section(std::string_view section) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  void set(std::string_view section, std::string_view key, std::string_view value);
  void erase_key(std::string_view section, std::string_view key);
  void erase_section(std::string_view section);

  std::string text() const;  // UTF-8, CR LF line ends
  bool save(const std::string& path) const;

 private:
  // Index of the section header line, or npos.
  std::size_t find_section(std::string_view section) const;
  // Index of the key line inside the section starting at header, or npos.
  std::size_t find_key(std::size_t header, std::string_view key) const;
  std::size_t section_end(std::size_t header) const;

  std::vector<std::string> lines_;
  TextEncoding encoding_ = TextEncoding::Cp932;  // of the file loaded
};

// The process-wide lock around every read-modify-write of a profile file.
std::mutex& profile_file_mutex();

// Holds back this thread's private-profile writes to one file and puts them
// in place together on commit, with one rename: a reader of the file sees it
// as it was before all of them or after all of them, never half a record.
// This thread's own reads of the file see the held writes. The file comes
// out byte for byte as the same writes made one by one would leave it. A
// batch opened while one for the same file is open on this thread joins it,
// so only the outermost commit writes. Writes not committed are dropped.
class ProfileWriteBatch {
 public:
  explicit ProfileWriteBatch(std::string file);
  ~ProfileWriteBatch();
  ProfileWriteBatch(const ProfileWriteBatch&) = delete;
  ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

  // False when the file cannot be read or replaced; the held writes are
  // dropped either way. True with nothing held (the file is not touched)
  // and in a joined batch.
  bool commit();

  struct Op {
    std::string section;
    std::optional<std::string> key, value;  // as WritePrivateProfileString takes them
  };

 private:
  friend struct ProfileBatchAccess;
  std::string file_;
  std::vector<Op> ops_;
  bool joined_ = false;
};

}  // namespace plat

// The Windows private-profile calls the engine makes. Returns the number of
// characters copied into buf, excluding the terminating zero; a value longer
// than size - 1 is cut to size - 1 characters.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* buf, std::uint32_t size, const char* file);
// value == nullptr deletes the key, key == nullptr the whole section.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
