// report - the engine's configuration report (see report.h).
//
// The block texts are fixed: other tools read the report line by line, so
// spacing, the "%10d" fields and the spelling of the titles stay as they are.
#include "morvik/core/report.h"

#include "morvik/core/backend.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"

namespace {

// Builds a plain-text report of the machine settings by filling fixed printf templates.
// WriteReportFile drives it: it opens the file, lets one of two back ends print its hardware
// block, then passes four axis records and the line and arc speed sets to the block writers on the
// same stream. The append and create entry points differ only in the flag they hand over. Axis
// titles come from AxisName, so LoadAxisNames has to run first or the axis headings read "error".
constexpr const char kAxisBlock[] =
    "*******************************************************************\n%s CONFIGRATION\n"
    "*******************************************************************\n"
    "  DRIVE MODE     = %s\n  AUTOZERO       = %s\n  REMOTE CONFIG\n    REVERSE      = %s\n"
    "    LIMIT ENABLE = %s\n    MIN          = %10d[um]\n    MAX          = %10d[um]\n"
    "  FREQUENCY CONFIG\n    START        = %10d[Hz]\n    ACCEL        = %10d[Hz/sec]\n"
    "    END          = %10d[Hz]\n    DEACCEL      = %10d[Hz/sec]\n    MAX          = %10d[Hz]\n"
    "    REMOTE       = %10d[Hz]\n    REMOTE SLOW  = %10d[Hz]\n    TOUCH        = %10d[Hz]\n"
    "    AUTOZERO     = %10d[Hz]\n  RESOLUTION\n    LENGTH       = %10d[um]\n"
    "    COUNT        = %10d[count]\n";

// One %s and then five %10d, which must match the arguments in ReportLinkedSpeed in number and
// order.
constexpr const char kSpeedBlock[] =
    "*******************************************************************\n%s CONFIGRATION\n"
    "*******************************************************************\n"
    "  START       = %10d[um/min]\n  ACCEL       = %10d[um/min/sec]\n  END         = %10d[um/min]\n"
    "  DEACCEL     = %10d[um/min/sec]\n  MAX         = %10d[um/min]\n";

// The templates print with %d, so unsigned settings are cast first; a value above 2147483647 comes
// out negative.
int i32(std::uint32_t v) { return static_cast<int>(v); }

}  // namespace

void ReportAxis(std::FILE* f, int axis, const AxisAttribute& r) {
  // An axis outside 0..5 or a null table entry gets the title "error" instead of a bad read.
  const char* title = (axis >= 0 && axis < SIG_AXIS_COUNT && AxisName[axis]) ? AxisName[axis] : "error";
  // Five strings, then thirteen integers, in template order; two swapped integers would still
  // print, but under the wrong labels.
  ReportPrintf(f, kAxisBlock, title, r.DRV2P ? "2P(CW/CCW)" : "1P(DIR/STEP)", r.AXISEN ? "ENABLE" : "DISABLE",
               r.MANREV ? "YES" : "NO", r.LMTENA ? "ENABLE" : "DISABLE", r.LMTMIN, r.LMTMAX, i32(r.FRQSTA),
               i32(r.FRQACC), i32(r.FRQSTP), i32(r.FRQDAC), i32(r.FRQTOP), i32(r.FRQREM), i32(r.FRQSLW),
               i32(r.FRQSEK), i32(r.FRQAUT), i32(r.physical), i32(r.logical));
}

void ReportLinkedSpeed(std::FILE* f, const char* title, const LinkedSpeedSet& s) {
  ReportPrintf(f, kSpeedBlock, title, i32(s.STA), i32(s.ACC), i32(s.END), i32(s.DEA), i32(s.MAX));
}

bool WriteReportFile(const char* path, bool append, const StageAttribute& stage,
                     const LinkedAxisAttribute& linked) {
  if (!path) return false;
  const int usb = ReadDriverKey();
  DebugPrint("%s report file (%s)\n", append ? "append" : "create", path);
  // Binary mode: ReportPrintf writes the CR LF itself.
  std::FILE* f = std::fopen(path, append ? "ab" : "wb");
  if (!f) {
    DebugPrint("WriteReportFile: can not open %s\n", path);
    return false;
  }
  // Only the value 1 selects the FTDI block; every other result takes the parallel-port block.
  if (usb == 1) FtdiConfigReport(f);
  else LptConfigReport(f);
  for (int n = 0; n < 4; ++n) ReportAxis(f, n, stage.axis[n]);
  ReportLinkedSpeed(f, "LINE SPEED", linked.LINE);
  ReportLinkedSpeed(f, "ARC SPEED", linked.ARC);
  std::fclose(f);
  return true;
}

bool ReportFileAppend(const char* path) {
  return WriteReportFile(path, true, GetStageAttribute(), GetLinkedAxisAttribute());
}

bool ReportFileCreate(const char* path) {
  return WriteReportFile(path, false, GetStageAttribute(), GetLinkedAxisAttribute());
}
