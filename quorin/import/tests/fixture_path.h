// Where the readers' test drawings live in the source tree.
#pragma once

#include <string>

inline std::string FixturePath(const char* name) {
  return std::string(MILL_SOURCE_DIR) + "/quorin/import/tests/fixtures/" + name;
}
