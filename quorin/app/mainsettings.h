// mainsettings - the operator program's settings file: the main window's
// values that outlive a run.
//
// The file is the program's own path with the extension "ini". It is read
// once by the start-up step and written once by the closing step; a missing
// file or key gives the defaults below, and the first save creates the file.
// Writing keeps every line this program does not own, and goes through a
// temporary file and a rename, so a failed write never loses the old file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TMainSettings {
  std::int32_t comnumber = 1;       // [COM] NUMBER: serial port, handed on, unused by the engine link
  std::int32_t comport = 1234;      // [COM] PORT: kept as read
  std::string comid = "Default";    // [COM] ID: kept as read
  double offsetx = 0.0;             // [DXF] OFFSETX: machine origin on the drawing (mm)
  double offsety = 0.0;             // [DXF] OFFSETY
  std::string templatename;         // [DXF] Template: last conversion template
  bool disablehome = false;         // [POS] DISABLEHOME: no XY home at the end of a cut
  double homex = 0.0;               // [POS] HOMEX (mm)
  double homey = 300.0;             // [POS] HOMEY
  double homez = 0.0;               // [POS] HOMEZ
  double zeroz = 90.0;              // [POS] ZEROZ: Z of the work surface
  double movez = 0.0;               // [POS] MOVEZ: Z of XY moves
  double tablez = 0.0;              // [POS] TABLEZ: Z of the table, the deepest Z with the limit on
  double touchxy = 4.0;             // [POS] TOUCHXY: touch sensor XY size
  double autoedgezdiff = 2.0;       // [POS] AUTOEDGEZDIFF: edge Z threshold
  double autoedgexydepth = 2.0;     // [POS] AUTOEDGEXYDEPTH: edge XY depth
  double touchz = 25.0;             // [POS] TOUCHZ: touch sensor height
  std::int32_t motorrpm = 5000;     // [POS] MOTORRPM (1/min)
  std::int32_t motordelay = 5000;   // [POS] MOTORDELAY (ms)
};

// The settings file beside the program (ProgramDir, so tests can move it).
std::string MainSettingsPath();

// Reads every key; a missing file or key gives its default. A value that is
// not a number keeps the default and its key is added to bad (when given).
// False only when the file exists but cannot be read (the defaults are kept).
bool LoadMainSettings(const std::string& path, TMainSettings& settings,
                      std::vector<std::string>* bad = nullptr);

// Writes the 19 keys in their order, numbers as "0.000", DISABLEHOME as
// "TRUE"/"FALSE"; every other line of the file stays. False when the file
// cannot be written (the old file stays as it was).
bool SaveMainSettings(const std::string& path, const TMainSettings& settings);
