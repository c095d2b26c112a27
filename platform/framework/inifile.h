// inifile - the framework's INI file class on the profile stand-in.
//
// The operator program reads its settings, templates, online-data settings and
// PCB attributes through this class. The file is read once when the object is
// made; writes change the document in memory and UpdateFile writes it through
// a temporary file and a rename, so a failed write never loses the old file.
// Section and key names match without case, values are trimmed, a missing key
// gives the caller's default and writing a key keeps every other line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile.h"

class TIniFile {
 public:
  // A missing file is an empty document; an unreadable one throws EInOutError.
  explicit TIniFile(std::string path);

  const std::string& FileName() const noexcept { return path_; }
  bool Existed() const noexcept { return existed_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // A value that is not a number gives the default, as the framework does.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  // "0" is false, any other integer true; text that is no integer gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteFloat(std::string_view section, std::string_view key, double value);  // "0.000"
  void WriteBool(std::string_view section, std::string_view key, bool value);     // "1"/"0"
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  // Writes the document; throws EInOutError when the file cannot be written.
  void UpdateFile() const;

 private:
  std::string path_;
  plat::ProfileDoc doc_;
  bool existed_ = false;
};
