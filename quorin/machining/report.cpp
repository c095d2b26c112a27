// report - the settings report's lines.
#include "quorin/machining/report.h"

#include <memory>

#include "platform/framework/exceptions.h"
#include "platform/text/text.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/utils.h"

namespace {
// Builds the settings report as one UTF-8 string and writes it in a single step. Write takes the
// fixed settings lines from SettingsText, lets WriteTemplate append the per-colour block, and
// converts the whole text to CP932 only when it goes to the file. Both parts frame their headings
// with the same rule of 62 asterisks.
const std::string kRule(62, '*');
// Three decimals for each length and speed held as a double: 1.5 becomes "1.500".
std::string F(double v) { return plat::format_fixed(v, 3); }
}  // namespace

std::string TREPORT::SettingsText() const {
  std::string s;
  // Each line gets its CR LF here, so the calls below pass bare text.
  auto line = [&](const std::string& l) { s += l + "\r\n"; };
  line(kRule);
  line("QUORIN.exe CONFIGRATION");
  line(kRule);
  line("  DXFOFFSET = " + F(OffsetX) + "[mm]," + F(OffsetY) + "[mm]");
  line("  DXFTEMPLATE = " + TemplateName);
  line("  DISABLEHOME = " + BoolToText(DisableHome));
  line("  HOME = " + F(HomeX) + "[mm]," + F(HomeY) + "[mm]," + F(HomeZ) + "[mm]");
  line("  ZEROZ = " + F(ZeroZ) + "[mm]");
  line("  MOVEZ = " + F(MoveZ) + "[mm]");
  line("  TABLEZ = " + F(TableZ) + "[mm]");
  line("  TOUCHXY = " + F(TouchXY) + "[mm]");
  line("  EDGE_DIFF = " + F(EdgeZDiff) + "[mm]");
  line("  EDGE_DEPTH = " + F(EdgeXYDepth) + "[mm]");
  line("  TOUCHZ = " + F(TouchZ) + "[mm]");
  line("  SPINDLE SPEED = " + std::to_string(SpindleSpeed) + "[RPM]");
  line("  SPINDLE DELAY = " + std::to_string(SpindleDelay) + "[msec]");
  return s;
}

// The block is gathered in a local string and joined to text only at the end, so a false return
// leaves text as it was.
bool TREPORT::WriteTemplate(std::string& text, const std::string& name) const {
  if (name.empty()) return false;
  auto conditions = std::make_unique<TCUTCONDITIONS>();
  try {
    if (!LoadConvTemplate(*conditions, name)) return false;
  } catch (const Exception&) {
    return false;  // a malformed colour value: the template is not read whole
  }
  std::string s = kRule + "\r\nTEMPLETE " + name + "\r\n" + kRule + "\r\n";
  for (int i = 0; i < 256; ++i) {
    const TCUTCONDITION& c = (*conditions)[static_cast<std::size_t>(i)];
    // The array order is the order in the report. Cut types and slope shapes are printed as their
    // plain numbers, and the values are formatted anew for each colour.
    const std::pair<const char*, std::string> items[] = {
        {"ENABLE", BoolToText(c.convert)},
        {"SPINDLESPEED", std::to_string(c.spinspeed)},
        {"CUTTYPE", std::to_string(c.cuttype)},
        {"MOVE", F(c.fastzpos)},
        {"BEGIN", F(c.beginzpos)},
        {"END", F(c.depth)},
        {"STEP", F(c.zstep)},
        {"TOOLWIDTH", F(c.toolwidth)},
        {"ZSPEED", F(c.zspeed)},
        {"XYSPEED", F(c.xyspeed)},
        {"RSPEED", F(c.rspeed)},
        {"FINISH_CUT", BoolToText(c.finishing)},
        {"FINISH_WIDTH", F(c.lastwidth)},
        {"FINISH_XYSPEED", F(c.lastxyspeed)},
        {"FINISH_RSPEED", F(c.lastrspeed)},
        {"PLANEINNERIGNORE", BoolToText(c.ignoreinner)},
        {"SLOPE_CUTTYPE", std::to_string(c.slopeshape)},
        {"SLOPE_CUTFAST", BoolToText(c.slopelayered)},
        {"SLOPE_XYSTEP", F(c.slopexystep)},
        {"SLOPE_ZSTEP", F(c.slopezstep)},
        {"SLOPE_ARCDEPTH", BoolToText(c.slopearc)},
        {"SLOPE_ARCR", F(c.sloperadius)},
        {"SLOPE_ARCREFISZ", BoolToText(c.slopezbystep)},
        {"TAP_NAME", c.tapname},
        {"TAP_TOOLWIDTH", F(c.taptool)},
        {"TAP_SPEED", F(c.tapspeed)},
        {"TAP_D", F(c.tapouter)},
        {"TAP_D1", F(c.tappilot)},
        {"TAP_PITCH", F(c.tappitch)},
        {"TAP_AUTOCONVERT", BoolToText(c.tapauto)},
    };
    // The colour's index opens its line, and the 30 pairs follow on that same line, as in
    // "7:ENABLE = ..., SPINDLESPEED = ...".
    s += std::to_string(i) + ":";
    // Keeps the separator between pairs only, with none before the first or after the last.
    bool first = true;
    for (const auto& [key, value] : items) {
      if (!first) s += ", ";
      first = false;
      s += key;
      s += " = ";
      s += value;
    }
    s += "\r\n";
  }
  text += s;
  return true;
}

bool TREPORT::Write() {
  std::string text = SettingsText();
  // The result is not needed: when the template cannot be read, text still holds the settings
  // lines and the report goes out with those alone.
  WriteTemplate(text, TemplateName);
  if (!plat::write_file_atomic(FileName, plat::utf8_to_cp932_lossy(text)))
    throw EInOutError("Cannot write file " + FileName);
  // Failure to write leaves by the exception above, so a normal return is true.
  return true;
}
