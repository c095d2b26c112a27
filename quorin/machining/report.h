// report - the operator program's part of the settings report.
//
// A plain text file for a service technician: the cutting settings and, when
// the current conversion template can be read whole, its 256 per-colour
// conditions. The engine then appends its own part to the same file (the
// main window sends it the command after TREPORT has closed the file).
// Written in CP932 with CR LF; numbers without the locale.
#pragma once

#include <cstdint>
#include <string>

class TREPORT {
 public:
  std::string FileName;
  double OffsetX = 0, OffsetY = 0;  // DXF offset (mm)
  std::string TemplateName;
  bool DisableHome = false;
  double HomeX = 0, HomeY = 0, HomeZ = 0;  // mm
  double ZeroZ = 0, MoveZ = 0, TableZ = 0, TouchXY = 0, TouchZ = 0;  // mm
  std::int32_t SpindleSpeed = 0;  // rpm
  std::int32_t SpindleDelay = 0;  // ms
  double EdgeZDiff = 0;    // mm
  double EdgeXYDepth = 0;  // mm

  // Creates (replaces) the file with lines 1 to 16 and the template block
  // when the template can be read. Throws EInOutError when the file cannot be
  // written; the old file then stays as it was.
  bool Write();
  // Appends the template block to text; false (and nothing appended) when
  // the template cannot be read completely.
  bool WriteTemplate(std::string& text, const std::string& name) const;
  // Lines 1 to 16, each ended by CR LF (UTF-8).
  std::string SettingsText() const;
};
