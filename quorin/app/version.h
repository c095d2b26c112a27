// version - the program's version information: twelve strings compiled into
// the program, read by index as the about box asks for them.
#pragma once

#include <string>

inline constexpr int kVersionKeyCount = 12;

// The key names in alphabetical order: 0 "Comments", 1 "CompanyName",
// 2 "FileDescription", 3 "FileVersion", ... 11 "SpecialBuild".
const char* VersionKeyName(int index);

// The value of key `index`; an index outside 0..11 gives the empty text.
std::string GetVersionInfoString(int index);
