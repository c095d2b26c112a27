// jobdoc - the job document (".cut"): the job's settings, the PCB pattern
// source, the cutting order and one line per job item.
//
// CP932 text with CR LF line ends (a byte-order mark selects another
// encoding when reading). The reader trusts nothing: a malformed number, an
// order index outside the item list or given twice, a parent that is the
// item itself or closes a loop, or a cut type outside the known ones fails
// the whole load, so the job is never half-read. The writer goes through a temporary file, so
// a failed save leaves the old document as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorin/model/polyitem.h"
#include "trazel/trazel.h"

struct TJOBDOCUMENT {
  // Header. Fields a file leaves empty keep the values the caller put here.
  double offsetx = 0, offsety = 0;  // drawing offset (mm)
  double movez = 0, zeroz = 0;      // MOVEZ, ZEROZ
  double homex = 0, homey = 0, homez = 0;
  bool disablehome = false;
  bool mirror = false;
  // The work rotation lives in items.rotation (centre in mm, angle in radians).

  bool haspattern = false;
  std::vector<PCBITEMREC> pattern;  // the library's item list, micrometres
  std::vector<int> order;           // job-item index of each cut-order position
  TPOLYITEMS items;
  int patternitem = -1;             // the item of cut type 10, -1 when none
};

// General decimal form with up to 15 significant digits: "0", "12.5",
// "-0.25", "1.5E-6", "1E15". Fixed form from 0.00001 up to 15 integer digits.
std::string FormatGeneralFloat(double value);

// The document's lines (UTF-8), without line ends.
std::vector<std::string> JobDocumentLines(const TJOBDOCUMENT& doc);
// The same with the items (and the work rotation) of a job held elsewhere;
// doc.items is not read.
std::vector<std::string> JobDocumentLines(const TJOBDOCUMENT& doc, const TPOLYITEMS& items);

enum class TJobSaveResult { Ok, CreateFailed, WriteFailed };
TJobSaveResult SaveJobDocument(const std::string& path, const TJOBDOCUMENT& doc);
TJobSaveResult SaveJobDocument(const std::string& path, const TJOBDOCUMENT& doc, const TPOLYITEMS& items);

// Reads decoded text (UTF-8). False on any failure; the job (pattern, order,
// items, rotation) is then empty, the header values may be partly set.
bool ParseJobDocument(std::string_view text, TJOBDOCUMENT& doc);
bool LoadJobDocument(const std::string& path, TJOBDOCUMENT& doc);

// Largest document read (a 10,000-item job is a few megabytes).
inline constexpr std::size_t kJobDocumentMaxBytes = 512u << 20;
