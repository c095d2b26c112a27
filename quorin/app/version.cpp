/*
 * Looks up version names and values by index in one constant table, whose row order both functions
 * share.
 */
#include "quorin/app/version.h"

#ifndef QUORIN_FILE_VERSION
// Used only when the build defines none; must be a string literal.
#define QUORIN_FILE_VERSION "1.0.0.0"
#endif

namespace {

struct Entry {
  const char* key;
  const char* value;
};

// Too few rows would still compile, leaving null pointers that std::string must not be built from.
constexpr Entry kTable[kVersionKeyCount] = {
    {"Comments", ""},
    {"CompanyName", ""},
    {"FileDescription", "Kelvane"},
    {"FileVersion", QUORIN_FILE_VERSION},
    {"InternalName", "quorin"},
    {"LegalCopyright", ""},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "quorin"},
    {"PrivateBuild", ""},
    {"ProductName", "Kelvane"},
    {"ProductVersion", QUORIN_FILE_VERSION},
    {"SpecialBuild", ""},
};

}  // namespace

const char* VersionKeyName(int index) {
  return index >= 0 && index < kVersionKeyCount ? kTable[index].key : "";
}

std::string GetVersionInfoString(int index) {
  return index >= 0 && index < kVersionKeyCount ? kTable[index].value : std::string();
}
