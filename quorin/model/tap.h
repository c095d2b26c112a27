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
