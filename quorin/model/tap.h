// tap - the tap table and the male-thread table.
//
// A table is a small text file beside the program, one entry per line:
// name, pitch, outer diameter, root diameter, speed, tool diameter, step. A
// missing file is an empty table (a fresh install has none); only a malformed
// line is an error. Names are at most 64 bytes of CP932 and never hold the
// characters that separate fields in the files a name is copied into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry; the same fields in the same order as the tap block of a cutting
// condition, which takes an entry over in one piece.
struct TTapEntry {
  std::string name;   // at most 64 bytes of CP932
  double tool = 0;    // tool diameter (mm)
  double speed = 0;   // feed while cutting the thread
  double outer = 0;   // outer diameter (mm)
  double pitch = 0;   // pitch (mm); negative cuts from the bottom upward
  double root = 0;    // pilot-hole or root diameter (mm)
  double step = 0;    // depth cut in one pass (mm)
};

class TTAPCONFIG {
 public:
  static constexpr int kTap = 0;         // "TAP.CFG"
  static constexpr int kMaleThread = 1;  // "TAP_O.CFG"

  explicit TTAPCONFIG(int kind);

  int Kind() const noexcept { return kind_; }
  // The table's file beside the program.
  std::string FileName() const;

  // Clear, then read the file. A missing file is an empty table. Throws
  // EInOutError when the file cannot be read and EConvertError on a number
  // field that is empty or not a number (the entries before stay).
  bool Load();
  bool LoadFromFile(const std::string& path);
  // Writes through a temporary file and a rename; throws EInOutError when
  // the file cannot be written (the old file stays).
  bool Save() const;
  bool SaveToFile(const std::string& path) const;

  int GetCount() const noexcept { return static_cast<int>(entries_.size()); }
  // Outside 0..count-1 nothing is copied or changed and the result is false.
  bool GetItem(int index, TTapEntry& entry) const;
  bool SetItem(int index, const TTapEntry& entry);
  void Clear() noexcept { entries_.clear(); }
  void Append(const TTapEntry& entry);

  // The entry whose outer diameter is nearest; ties go to the later entry,
  // the first entry within 0.001 wins at once; -1 for an empty table.
  int FindNearestByDiameter(double diameter) const;
  // First entry of exactly this name (case-sensitive), or -1.
  int FindByName(std::string_view name) const;
  // First entry whose six numbers all equal the given ones within 0.001
  // (names not compared), or -1.
  int FindExact(const TTapEntry& entry) const;
  // Same count, names and numbers (exactly).
  bool Equals(const TTAPCONFIG& other) const;

 private:
  int kind_;
  std::vector<TTapEntry> entries_;
};
