/*
 * Carries the settings structure to and from the ini file through a load and a save that spell out
 * the same sections and keys, so a key added to one side must be added to the other. Loading
 * passes the values as text through Reader, which converts the numeric ones and notes the keys it
 * had to refuse. It fills the caller's structure in place: a missing key takes the default text
 * given at the read, while a refused number leaves whatever the caller's field already held.
 * Saving queues its writes on one ini object and ends with UpdateFile.
 */
#include "quorin/app/mainsettings.h"

#include <limits>

#include <memory>
#include "platform/framework/inifile.h"
#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "quorin/model/utils.h"

namespace {

// The reads go through the text and a conversion of ours: the framework's
// readers would take "1e999" or "12abc" differently from the way the values
// are written back.
struct Reader {
  const TIniFile& ini;
  // Null when the caller does not want the list; a refused value is then passed over silently.
  // Keys are noted without their section.
  std::vector<std::string>* bad;

  std::string Text(const char* section, const char* key, const char* def) const {
    return ini.ReadString(section, key, def);
  }
  // Parses into 64 bits and checks the range before narrowing, so an oversized number is refused
  // instead of wrapping: "3000000000" parses, exceeds 2147483647, leaves out alone and reports the
  // key.
  void Int(const char* section, const char* key, const char* def, std::int32_t& out) const {
    long long v = 0;
    if (plat::parse_int(Text(section, key, def), v) &&
        v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max()) {
      out = static_cast<std::int32_t>(v);
    } else if (bad) {
      bad->push_back(key);
    }
  }
  void Number(const char* section, const char* key, const char* def, double& out) const {
    double v = 0;
    if (plat::parse_double(Text(section, key, def), v))
      out = v;
    else if (bad)
      bad->push_back(key);
  }
};

}  // namespace

std::string MainSettingsPath() {
  return plat::replace_extension(ProgramFile(plat::exe_name()), "ini");
}

bool LoadMainSettings(const std::string& path, TMainSettings& s, std::vector<std::string>* bad) {
  std::unique_ptr<TIniFile> ini;
  try {
    // Opening comes before the first assignment to s, so a false return leaves the caller's
    // structure untouched.
    ini = std::make_unique<TIniFile>(path);
  } catch (const std::exception&) {
    return false;
  }
  const Reader r{*ini, bad};
  r.Int("COM", "NUMBER", "1", s.comnumber);
  r.Int("COM", "PORT", "1234", s.comport);
  s.comid = r.Text("COM", "ID", "Default");
  r.Number("DXF", "OFFSETX", "0.0", s.offsetx);
  r.Number("DXF", "OFFSETY", "0.0", s.offsety);
  s.templatename = r.Text("DXF", "Template", "");
  s.disablehome = TextToBool(r.Text("POS", "DISABLEHOME", "FALSE"));
  r.Number("POS", "HOMEX", "0.0", s.homex);
  r.Number("POS", "HOMEY", "300.0", s.homey);
  r.Number("POS", "HOMEZ", "0.0", s.homez);
  r.Number("POS", "ZEROZ", "90.0", s.zeroz);
  r.Number("POS", "MOVEZ", "0.0", s.movez);
  r.Number("POS", "TABLEZ", "0.0", s.tablez);
  r.Number("POS", "TOUCHXY", "4.0", s.touchxy);
  r.Number("POS", "AUTOEDGEZDIFF", "2", s.autoedgezdiff);
  r.Number("POS", "AUTOEDGEXYDEPTH", "2", s.autoedgexydepth);
  r.Number("POS", "TOUCHZ", "25.0", s.touchz);
  r.Int("POS", "MOTORRPM", "5000", s.motorrpm);
  r.Int("POS", "MOTORDELAY", "5000", s.motordelay);
  return true;
}

bool SaveMainSettings(const std::string& path, const TMainSettings& s) {
  try {
    TIniFile ini(path);
    ini.WriteInteger("COM", "NUMBER", s.comnumber);
    ini.WriteInteger("COM", "PORT", s.comport);
    ini.WriteString("COM", "ID", s.comid);
    ini.WriteFloat("DXF", "OFFSETX", s.offsetx);
    ini.WriteFloat("DXF", "OFFSETY", s.offsety);
    ini.WriteString("DXF", "Template", s.templatename);
    ini.WriteString("POS", "DISABLEHOME", BoolToText(s.disablehome));
    ini.WriteFloat("POS", "HOMEX", s.homex);
    ini.WriteFloat("POS", "HOMEY", s.homey);
    ini.WriteFloat("POS", "HOMEZ", s.homez);
    ini.WriteFloat("POS", "ZEROZ", s.zeroz);
    ini.WriteFloat("POS", "MOVEZ", s.movez);
    ini.WriteFloat("POS", "TABLEZ", s.tablez);
    ini.WriteFloat("POS", "TOUCHXY", s.touchxy);
    ini.WriteFloat("POS", "AUTOEDGEZDIFF", s.autoedgezdiff);
    ini.WriteFloat("POS", "AUTOEDGEXYDEPTH", s.autoedgexydepth);
    ini.WriteFloat("POS", "TOUCHZ", s.touchz);
    ini.WriteInteger("POS", "MOTORRPM", s.motorrpm);
    ini.WriteInteger("POS", "MOTORDELAY", s.motordelay);
    // Kept inside the try so that an exception from this last step also becomes a false return.
    ini.UpdateFile();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}
