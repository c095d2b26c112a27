// dxfconfgrid - cell texts, checks and edits of the template grid, the
// template files, and the dialog's ways out.
#include "quorin/app/dxfconfgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/framework/convert.h"
#include "platform/framework/exceptions.h"
#include "platform/paths/paths.h"
#include "quorin/model/utils.h"

// Fields not assigned here keep the value from base. The values pass DxfConfCellValid: -1 <= 0 <=
// 1 for the Z positions, and steps and speeds above 0.
TCUTCONDITION DxfConfDefault(const TCUTCONDITION& base) {
  TCUTCONDITION c = base;
  c.fastzpos = -1.0;
  c.beginzpos = 0;
  c.depth = 1.0;
  c.zstep = 0.1;
  c.toolname = "dummy";
  c.toolwidth = 3.0;
  c.toollength = 10.0;
  c.toolflag = 0;
  c.zspeed = 30.0;
  c.xyspeed = 120.0;
  c.rspeed = 60.0;
  c.lastwidth = 0.1;
  c.lastxyspeed = 60.0;
  c.lastrspeed = 30.0;
  c.spinspeed = 10000;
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
  c.taptool = 3.0;
  c.tapspeed = 30.0;
  c.tapouter = 0;
  c.tappitch = 0;
  c.tappilot = 0;
  c.tapstep = 0.2;
  c.tapauto = true;
  return c;
}

void SetDxfConfDefaults(TCUTCONDITIONS& conditions) {
  for (auto& c : conditions) c = DxfConfDefault(c);
}

namespace {

constexpr std::array<const char*, kDxfConfColumns> kHeaders = {
    "",           "表示色",     "高速降下Z位置", "切削開始Z位置", "切削深さ", "切削ｽﾃｯﾌﾟ",
    "Z速度",      "XY速度",     "R速度",         "ツール幅",      "仕上XY速度", "仕上R速度",
    "仕上げ幅",   "ｽﾋﾟﾝﾄﾞﾙ速度", "切削ﾀｲﾌﾟ",      "切削ﾌﾟﾛﾊﾟﾃｨ"};

// Shifted by one against the cut type, since the types start at -1: type -1 is entry 0 and type 7
// is entry 8, "タップ".
constexpr std::array<const char*, kCutTypeEntries> kCutTypes = {
    "標準", "無し", "中心", "内側", "外側", "面横", "面縦", "斜面", "タップ", "雄ねじ"};

// The real field a value column edits; nullptr for the others.
double* RealField(TCUTCONDITION& c, int column) {
  switch (column) {
    case 2: return &c.fastzpos;
    case 3: return &c.beginzpos;
    case 4: return &c.depth;
    case 5: return &c.zstep;
    case 6: return &c.zspeed;
    case 7: return &c.xyspeed;
    case 8: return &c.rspeed;
    case 9: return &c.toolwidth;
    case 10: return &c.lastxyspeed;
    case 11: return &c.lastrspeed;
    case 12: return &c.lastwidth;
    default: return nullptr;
  }
}

double RealValue(const TCUTCONDITION& c, int column) {
  // The cast only serves to share RealField; nothing is written. The column has to be 2..12, as
  // others would dereference nullptr.
  return *RealField(const_cast<TCUTCONDITION&>(c), column);
}

std::string SlopeSummary(const TCUTCONDITION& c) {
  std::string s;
  switch (c.slopeshape) {
    case -2: s = "▲"; break;
    case -1: s = "▼"; break;
    case 0: s = "0°"; break;
    case 1: s = "90°"; break;
    case 2: s = "180°"; break;
    case 3: s = "270°"; break;
    default: break;
  }
  // The arc mark goes in front of the direction, so shape 1 with an arc gives "R90°". An unlisted
  // shape leaves the direction empty.
  return c.slopearc ? "R" + s : s;
}

}  // namespace

std::string DxfConfHeader(int column) {
  if (column < 1 || column >= kDxfConfColumns) return "";
  return kHeaders[static_cast<std::size_t>(column)];
}

std::string DxfConfRowLabel(int colour) { return colour == 0 ? "def" : std::to_string(colour); }

std::string CutTypeName(int cuttype) {
  if (cuttype < -1 || cuttype > 8) return "";
  return kCutTypes[static_cast<std::size_t>(cuttype + 1)];
}

std::string PropertySummary(const TCUTCONDITION& c, const TTAPCONFIG& tap, const TTAPCONFIG& male) {
  switch (c.cuttype) {
    case 7:
    case 8: {
      // Automatic choice wins over the table, so the stored tap values are not looked up.
      if (c.tapauto) return "(自動)";
      const TTAPCONFIG& table = c.cuttype == 7 ? tap : male;
      TTapEntry found;
      // The entry is rebuilt from the condition's own values and searched for in the table of its
      // cut type. If that yields no item, the values count as custom.
      if (table.GetItem(table.FindExact(c.GetTapEntry()), found)) return found.name;
      return "(ｶｽﾀﾑ)";
    }
    case 4:
    case 5: return c.ignoreinner ? "内部無視" : "";
    case 6: return SlopeSummary(c);
    default: return "";
  }
}

std::string DxfConfCellText(const TCUTCONDITION& c, int column, const TTAPCONFIG& tap,
                            const TTAPCONFIG& male) {
  switch (column) {
    case 1: return c.convert ? "" : "X";
    case 2:
    case 3:
    case 4: return FormatSignedValue(RealValue(c, column));
    case 13: return std::to_string(c.spinspeed);
    case 14: return CutTypeName(c.cuttype);
    case 15: return PropertySummary(c, tap, male);
    default:
      if (column >= 5 && column <= 12) return FloatToText(RealValue(c, column), 3);
      return "";
  }
}

std::string DxfConfEditText(const TCUTCONDITION& c, int column) {
  // The editor gets the number, not the name shown in the cell, because DxfConfSetCellText reads a
  // number back.
  if (column == 14) return std::to_string(c.cuttype);
  if (column == 1 || column == 15) return "";
  // Only fills the parameters: column 15, the one that consults the tables, has already returned.
  static const TTAPCONFIG none(TTAPCONFIG::kTap);
  return DxfConfCellText(c, column, none, none);
}

bool DxfConfTextEditable(int column) { return column >= 2 && column <= 13; }

bool DxfConfCellValid(const TCUTCONDITION& c, int column) {
  switch (column) {
    // The three Z columns share the rule fast <= begin <= depth, and each tests the pairs it
    // belongs to. With fast -1, begin 2 and depth 1, column 2 passes while 3 and 4 fail, so the
    // blame falls on the cells that conflict.
    case 2: return c.fastzpos <= c.beginzpos && c.fastzpos <= c.depth;
    case 3: return c.fastzpos <= c.beginzpos && c.beginzpos <= c.depth;
    case 4: return c.beginzpos <= c.depth && c.fastzpos <= c.depth;
    case 12: return c.lastwidth >= 0;
    case 13: return c.spinspeed >= 0;
    default:
      // These must be above 0, whereas the finishing width and spindle speed may be 0.
      if (column >= 5 && column <= 11) return RealValue(c, column) > 0;
      return true;
  }
}

bool DxfConfSetCellText(TCUTCONDITION& c, int column, std::string_view text) {
  const double v = StrToFloatChecked(text);
  // Stored without a range check; DxfConfCellValid judges the value afterwards.
  if (double* field = RealField(c, column)) {
    *field = v;
    return true;
  }
  if (column == 13) {
    c.spinspeed = TruncToInt32(v);
    return true;
  }
  if (column == 14) {
    const double t = std::trunc(v);
    // Tested on the truncated value, so 1.9 counts as 1. The negated form also refuses NaN, and
    // the cast below only sees values within the bounds.
    if (!(t >= kTemplateCutTypeMin && t <= kTemplateCutTypeMax)) return false;
    c.cuttype = static_cast<std::int32_t>(t);
    return true;
  }
  return false;
}

// The same types for which PropertySummary can have something to show: 4 and 5 inner shapes, 6
// slope, 7 and 8 threads.
bool PropertyButtonEnabled(int cuttype) { return cuttype >= 4 && cuttype <= 8; }

// ---- the dialog -------------------------------------------------------------

TDxfConfModel::TDxfConfModel() {
  SetDxfConfDefaults(working);
  stored = working;
}

void TDxfConfModel::Error(const std::string& text) {
  if (hooks.error) hooks.error(text);
}

void TDxfConfModel::LoadTapTables() {
  // Each table has its own try, so one that fails to load is emptied without keeping the other
  // from loading.
  for (TTAPCONFIG* t : {&tap, &male}) {
    try {
      t->Load();
    } catch (const Exception&) {
      t->Clear();
    }
  }
}

void TDxfConfModel::ListTemplates() {
  templates = ListTemplateNames(GetTemplateDir());
  // Keeps the current name if it is still listed, otherwise takes the first one. With an empty
  // list the name stays and only listindex becomes -1.
  auto it = std::find(templates.begin(), templates.end(), name);
  if (it != templates.end()) {
    listindex = static_cast<int>(it - templates.begin());
  } else if (!templates.empty()) {
    name = templates.front();
    listindex = 0;
  } else {
    listindex = -1;
  }
}

bool TDxfConfModel::LoadTemplate(const std::string& template_name) {
  if (!IsTemplateName(template_name)) return false;
  // Reads into a copy, so a failed read leaves both stored and working as they were.
  TCUTCONDITIONS read = stored;
  if (!ReadTemplateFile(TemplateFileOf(GetTemplateDir(), template_name), read)) return false;
  stored = read;
  working = stored;
  return true;
}

bool TDxfConfModel::SaveTemplate(const std::string& path) {
  if (!WriteTemplateFile(path, working)) return false;
  stored = working;
  return true;
}

bool TDxfConfModel::SaveCurrent() {
  // Without a name there is nothing to write, and that counts as success; Finish relies on it when
  // the operator gives up with no template chosen.
  if (name.empty()) return true;
  // Always the lower-case extension: it is the file the conversion reads.
  if (SaveTemplate(plat::join_path(GetTemplateDir(), name + ".ct"))) return true;
  Error("テンプレートの保存に失敗しました");
  return false;
}

bool TDxfConfModel::ValidateCell(int row, int column) const {
  // Grid row 1 is colour 0. The header row has no values and passes.
  if (row < 1 || row >= kDxfConfRows) return true;
  return DxfConfCellValid(working[static_cast<std::size_t>(row - 1)], column);
}

bool TDxfConfModel::ValidateAll() {
  for (int colour = 0; colour < 256; ++colour) {
    for (int column = 1; column < kDxfConfColumns; ++column) {
      if (DxfConfCellValid(working[static_cast<std::size_t>(colour)], column)) continue;
      // The cell is selected before the message, so the operator is already at the faulty value.
      // The walk goes colour by colour and stops at the first failure.
      if (hooks.select) hooks.select(colour, column);
      Error("色番号 " + DxfConfRowLabel(colour) + " の " + DxfConfHeader(column) + " の値がエラー");
      return false;
    }
  }
  return true;
}

void TDxfConfModel::PrepareLoad() {
  SetDxfConfDefaults(working);
  // Having no template at all is a normal start, not an error: the defaults become the stored set.
  if (name.empty() && templates.empty()) {
    stored = working;
    return;
  }
  if (!LoadTemplate(name)) {
    SetDxfConfDefaults(working);
    Error("テンプレート(" + name + ")の読み込みに失敗しました");
    // Cleared after the message has used it. An empty name keeps SaveCurrent from writing the
    // defaults over the template that could not be read.
    name.clear();
  }
}

bool TDxfConfModel::SelectTemplate(int index) {
  if (index < 0 || index >= static_cast<int>(templates.size())) return false;
  if (!ValidateAll()) return false;
  // Has to run before name changes, or the edits would be written into the newly chosen template.
  SaveCurrent();
  listindex = index;
  name = templates[static_cast<std::size_t>(index)];
  if (!LoadTemplate(name)) {
    Error("テンプレート(" + name + ")の読み込みに失敗しました");
    // The grid still holds the previous template's values here; without a name they cannot be
    // saved over the one that failed to load.
    name.clear();
  }
  return true;
}

bool TDxfConfModel::NewTemplate(const std::string& path) {
  const std::filesystem::path p(path);
  std::error_code ec;
  // Both folders are brought to canonical form, so a relative path or one with ".." still compares
  // equal to the template folder.
  const auto folder = std::filesystem::weakly_canonical(GetTemplateDir(), ec);
  const auto parent = std::filesystem::weakly_canonical(p.parent_path(), ec);
  const std::string stem = p.stem().string();
  if (ec || parent != folder || !HasTemplateExtension(p) || !IsTemplateName(stem)) {
    Error("テンプレートの保存に失敗しました");
    return false;
  }
  // The new file takes the values now in the grid. The extension given in path is only checked;
  // the file name is always the stem plus ".ct".
  if (!SaveTemplate(plat::join_path(GetTemplateDir(), stem + ".ct"))) {
    Error("テンプレートの保存に失敗しました");
    return false;
  }
  // Set before listing, so that ListTemplates finds the new name and points listindex at it.
  name = stem;
  ListTemplates();
  return true;
}

bool TDxfConfModel::Finish(bool convert) {
  // Giving up is checked too, because it also saves the edits to the current template.
  if (!ValidateAll()) return false;
  if (convert && name.empty()) {
    Error(templates.empty() ? "テンプレートがありません。新規(N)...でテンプレートを作成してください"
                            : "テンプレートを選んでください");
    return false;
  }
  // Converting after a failed save would use the file as it was before the
  // edits, so the dialog stays open; giving up needs no file and still ends.
  if (!SaveCurrent() && convert) return false;
  // Set before the hook runs, so a CloseQuery raised from inside it answers true instead of
  // finishing a second time.
  converted = true;
  if (hooks.convert) hooks.convert(convert);
  return true;
}

bool TDxfConfModel::ConvertClick() { return Finish(true); }
bool TDxfConfModel::CancelClick() { return Finish(false); }

bool TDxfConfModel::CloseQuery() {
  if (converted) return true;
  // Closing without either button counts as giving up: the edits are saved, and an invalid cell
  // keeps the dialog open.
  return Finish(false);
}
