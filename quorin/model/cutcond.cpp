// cutcond - cutting conditions and the files that hold them.
#include "quorin/model/cutcond.h"

#include "platform/framework/convert.h"
#include "platform/framework/inifile.h"
#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "quorin/model/utils.h"

// Holds the default cutting condition and converts conditions to and from the text kept in ini
// files. A colour value is read field by field over a full set of defaults, and the writer puts
// out the same fields in the same order, so the two sequences define the format together and must
// change together. Templates go through a stricter entry point that also checks the cut type,
// while the PCB attribute file uses the plain conversion. Online-data settings are read by key
// instead and bring defaults of their own.
TCUTCONDITION TCUTCONDITION::Defaults() {
  TCUTCONDITION c;
  c.fastzpos = -1.0;
  c.beginzpos = 0.0;
  c.depth = 1.0;
  c.zstep = 0.1;
  c.toolwidth = 2.0;
  c.zspeed = 10.0;
  c.xyspeed = 10.0;
  c.rspeed = 10.0;
  c.lastwidth = 0.1;
  c.lastxyspeed = 10.0;
  c.lastrspeed = 10.0;
  c.spinspeed = 5000;
  // -1 lies within the template range, so a template value without a cut type field passes the
  // check in TemplateValueToCondition.
  c.cuttype = -1;
  c.finishing = false;
  c.convert = true;
  c.ignoreinner = false;
  c.slopeshape = -1;
  c.slopelayered = false;
  c.slopexystep = 0.1;
  c.slopezstep = 0.1;
  c.slopearc = false;
  c.sloperadius = 1.0;
  c.slopezbystep = true;
  c.tapname.clear();
  c.taptool = 2.0;
  c.tapspeed = 60.0;
  c.tapouter = 0.0;
  c.tappitch = 0.5;
  c.tappilot = 2.8;
  c.tapstep = 0.2;
  c.tapauto = true;
  c.slotstep = 0.1;
  c.slotwidth = 1.0;
  c.slotextra = 0.0;
  c.SetReaderToolRecord();
  return c;
}

// A colour value has no fields for these four members, so they are set to fixed values here and
// not parsed.
void TCUTCONDITION::SetReaderToolRecord() {
  toolname = "dummy";
  toollength = 10.0;
  toolflag = 0;
  reserved = false;
}

void TCUTCONDITION::SetTapName(std::string_view name) { tapname = CleanTapName(name); }

// The entry's root is the condition's tappilot, and GetTapEntry maps it back, so a new tap member
// belongs in both. tapauto is no part of an entry and keeps its value.
void TCUTCONDITION::SetTapEntry(const TTapEntry& entry) {
  SetTapName(entry.name);
  taptool = entry.tool;
  tapspeed = entry.speed;
  tapouter = entry.outer;
  tappitch = entry.pitch;
  tappilot = entry.root;
  tapstep = entry.step;
}

TTapEntry TCUTCONDITION::GetTapEntry() const {
  TTapEntry e;
  e.name = tapname;
  e.tool = taptool;
  e.speed = tapspeed;
  e.outer = tapouter;
  e.pitch = tappitch;
  e.root = tappilot;
  e.step = tapstep;
  return e;
}

// Sizes rise by 50 up to n = 17 and by 100 from n = 18, and the two formulas meet without a jump:
// 16 gives 900, 17 gives 950, 18 gives 1000, 19 gives 1100.
std::int32_t ApertureSize(int n) { return n > 17 ? n * 100 - 800 : n * 50 + 100; }

TPCBATTR::TPCBATTR() {
  condition.fill(TCUTCONDITION::Defaults());
  for (int n = 0; n < 256; ++n) {
    aperture[static_cast<std::size_t>(n)].apmode = 1;
    // Micrometres to millimetres; the floating divisor matters, since an integer division would
    // turn 950 into 0 instead of 0.95.
    aperture[static_cast<std::size_t>(n)].apsize = ApertureSize(n) / 1000.0;
  }
}

// ---- colour values ------------------------------------------------------------

namespace {

// Takes the fields of a colour value in turn; an empty or missing field keeps
// the value the field already holds (the default).
class ColourValueReader {
 public:
  explicit ColourValueReader(std::string_view value) : rest_(value) {}

  void Real(double& v) {
    if (Next()) v = StrToFloat(field_);
  }
  void Integer(std::int32_t& v) {
    if (Next()) v = StrToInt(field_);
  }
  // Only the exact text "TRUE" is true.
  void Byte(bool& v) {
    if (Next()) v = field_ == "TRUE";
  }
  void Text(std::string& v) {
    if (Next()) v = field_;
  }

 private:
  // Takes the next field off rest_ and tells whether it has text. Callers must ask for the fields
  // in file order, because a skipped call would shift the later ones by one place.
  bool Next() {
    NextField(rest_, "", field_);
    return !field_.empty();
  }
  std::string rest_;
  std::string field_;
};

class ColourValueWriter {
 public:
  void Real(double v) { Add(FloatToText(v, 3)); }
  void Integer(long long v) { Add(std::to_string(v)); }
  void Byte(bool v) { Add(BoolToText(v)); }
  void Text(std::string_view v) { Add(v); }
  const std::string& Value() const { return text_; }

 private:
  void Add(std::string_view field) {
    // A flag marks the first field because an empty text field must still get its comma; an unset
    // tap name is written as ",," and the slot values after it keep their places.
    if (!first_) text_ += ',';
    first_ = false;
    text_ += field;
  }
  std::string text_;
  bool first_ = true;
};

}  // namespace

void ColourValueToCondition(std::string_view value, TCUTCONDITION& c) {
  // Defaults first, so a field missing from a short value gets its default.
  std::int32_t displaycolour = c.displaycolour;
  // This replaces the whole record, displaycolour included, and the colour value has no field to
  // restore it from, hence the copy taken before and put back after.
  c = TCUTCONDITION::Defaults();
  c.displaycolour = displaycolour;

  // Fields are known by position only. "2.0,,3" sets fastzpos to 2 and depth to 3, leaves
  // beginzpos at its default 0, and the remaining fields find nothing to read and keep theirs too.
  // A number that does not parse throws from here, with the defaults and the earlier fields
  // already in c.
  ColourValueReader in(value);
  in.Real(c.fastzpos);
  in.Real(c.beginzpos);
  in.Real(c.depth);
  in.Real(c.zstep);
  in.Real(c.toolwidth);
  in.Real(c.zspeed);
  in.Real(c.xyspeed);
  in.Real(c.rspeed);
  in.Real(c.lastwidth);
  in.Real(c.lastxyspeed);
  in.Real(c.lastrspeed);
  in.Byte(c.convert);
  in.Integer(c.spinspeed);
  in.Integer(c.cuttype);
  in.Byte(c.ignoreinner);
  in.Byte(c.finishing);
  in.Integer(c.slopeshape);
  in.Byte(c.slopelayered);
  in.Real(c.slopexystep);
  // The sequence follows the file and not the struct: convert comes before spinspeed, and tapauto
  // before tapstep.
  in.Real(c.slopezstep);
  in.Byte(c.slopearc);
  in.Real(c.sloperadius);
  in.Byte(c.slopezbystep);
  in.Real(c.taptool);
  in.Real(c.tapspeed);
  in.Real(c.tapouter);
  in.Real(c.tappitch);
  in.Real(c.tappilot);
  in.Byte(c.tapauto);
  in.Real(c.tapstep);
  // Read into a local so that the name passes through SetTapName; an empty field leaves it empty,
  // which is the default as well.
  std::string name;
  in.Text(name);
  c.SetTapName(name);
  in.Real(c.slotstep);
  in.Real(c.slotwidth);
  in.Real(c.slotextra);
  c.SetReaderToolRecord();
}

void TemplateValueToCondition(std::string_view value, TCUTCONDITION& c) {
  ColourValueToCondition(value, c);
  // The check comes after the whole value is parsed, so on a throw c already holds the new fields
  // and must not be used. A cut type of 9 is accepted by ColourValueToCondition but rejected here,
  // and ReadTemplateFile reports that as false.
  if (c.cuttype < kTemplateCutTypeMin || c.cuttype > kTemplateCutTypeMax) {
    std::string text = "'";
    text += std::to_string(c.cuttype);
    text += "' is not a valid cut type";
    throw EConvertError(text);
  }
}

std::string ConditionToColourValue(const TCUTCONDITION& c) {
  ColourValueWriter out;
  out.Real(c.fastzpos);
  out.Real(c.beginzpos);
  out.Real(c.depth);
  out.Real(c.zstep);
  out.Real(c.toolwidth);
  out.Real(c.zspeed);
  out.Real(c.xyspeed);
  out.Real(c.rspeed);
  out.Real(c.lastwidth);
  out.Real(c.lastxyspeed);
  out.Real(c.lastrspeed);
  out.Byte(c.convert);
  out.Integer(c.spinspeed);
  out.Integer(c.cuttype);
  out.Byte(c.ignoreinner);
  out.Byte(c.finishing);
  out.Integer(c.slopeshape);
  out.Byte(c.slopelayered);
  out.Real(c.slopexystep);
  out.Real(c.slopezstep);
  out.Byte(c.slopearc);
  out.Real(c.sloperadius);
  out.Byte(c.slopezbystep);
  out.Real(c.taptool);
  out.Real(c.tapspeed);
  out.Real(c.tapouter);
  out.Real(c.tappitch);
  out.Real(c.tappilot);
  out.Byte(c.tapauto);
  out.Real(c.tapstep);
  // Cleaned again on the way out because tapname is a public member that can be set directly; a
  // comma in it would push the slot fields out of place.
  out.Text(CleanTapName(c.tapname));
  out.Real(c.slotstep);
  out.Real(c.slotwidth);
  out.Real(c.slotextra);
  return out.Value();
}

// ---- files ----------------------------------------------------------------------

std::string PcbAttrPath() { return ProgramFile("pcbattr.ini"); }
std::string OcdConfPath(std::string_view name) {
  return plat::join_path(GetOcdConfDir(), std::string(name) + ".ini");
}

namespace {

// A name picks a file inside its folder, never a path elsewhere. A name can
// come from a drawing (the online data's board name, "%00" included), and a
// NUL would cut the path short.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

// A refused name leaves c and displayname as they were. Otherwise only the members assigned here
// change, so the cut type, slope, tap and slot settings stay as the caller had them. A malformed
// number throws with part of the record already stored.
bool LoadOcdConf(TCUTCONDITION& c, std::string_view name, std::string& displayname) {
  if (!IsPlainName(name)) return false;
  TIniFile ini(OcdConfPath(name));
  const char* kSection = "config";
  // xyspeed doubles as the sign that the settings exist: "****" can only come back as the default,
  // since it is no number a file would hold. With no such file the result is false, yet the
  // defaults below are still stored.
  bool found = ini.ReadString(kSection, "xyspeed", "****") != "****";
  auto real = [&](const char* key, const char* def) {
    return StrToFloat(ini.ReadString(kSection, key, def));
  };
  displayname = ini.ReadString(kSection, "name", "****");
  c.fastzpos = real("fastzpos", "-1.0");
  c.beginzpos = real("beginzpos", "0.0");
  c.depth = real("depth", "1.0");
  c.zstep = real("zstep", "0.1");
  c.toolwidth = real("toolwidth", "2.0");
  c.toolname = "dummy";
  c.toollength = 10.0;
  c.toolflag = 0;
  c.zspeed = real("zspeed", "10.0");
  // The feed defaults differ from those of Defaults(): 120 here against 10 there, and 60 for the
  // finishing feeds.
  c.xyspeed = real("xyspeed", "120.0");
  c.rspeed = real("rspeed", "120.0");
  c.lastwidth = real("lastwidth", "0.1");
  c.lastxyspeed = real("lastxyspeed", "60.0");
  c.lastrspeed = real("lastrspeed", "60.0");
  c.spinspeed = StrToInt(ini.ReadString(kSection, "spinspeed", "5000"));
  c.reserved = false;
  return found;
}

// A missing key reads as an empty text, which the conversion turns into plain defaults, so an
// absent file is no failure. Malformed numbers leave as exceptions, and the result is therefore
// true whenever the function returns.
bool LoadPcbAttr(TPCBATTR& block) {
  TIniFile ini(PcbAttrPath());
  for (int n = 0; n < 5; ++n) {
    std::string value = ini.ReadString("CONF", "COLOR" + std::to_string(n), "");
    ColourValueToCondition(value, block.condition[static_cast<std::size_t>(n)]);
  }
  for (int n = 0; n < 256; ++n) {
    std::string rest = ini.ReadString("CONF", "AP" + std::to_string(n), "");
    std::string field;
    TAPERTURE& ap = block.aperture[static_cast<std::size_t>(n)];
    // Mode and size default separately. "2,1.5" gives mode 2 and 1.5 mm, "2" alone keeps mode 2
    // with the nominal size, and a missing AP20 gives mode 1 and 1.2 mm.
    NextField(rest, "1", field);
    ap.apmode = StrToInt(field);
    NextField(rest, FloatToText(ApertureSize(n) / 1000.0, 3), field);
    ap.apsize = StrToFloat(field);
  }
  return true;
}

void SavePcbAttr(const TPCBATTR& block) {
  TIniFile ini(PcbAttrPath());
  for (int n = 0; n < 5; ++n)
    ini.WriteString("CONF", "COLOR" + std::to_string(n),
                    ConditionToColourValue(block.condition[static_cast<std::size_t>(n)]));
  for (int n = 0; n < 256; ++n) {
    const TAPERTURE& ap = block.aperture[static_cast<std::size_t>(n)];
    // Mode first, then size, as LoadPcbAttr takes them apart.
    ini.WriteString("CONF", "AP" + std::to_string(n),
                    std::to_string(ap.apmode) + "," + FloatToText(ap.apsize, 3));
  }
  // Nothing is caught here, unlike in WriteTemplateFile, so a failed write reaches the caller as
  // an exception.
  ini.UpdateFile();
}
