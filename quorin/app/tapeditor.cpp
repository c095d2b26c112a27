// tapeditor - the tap editor's table, selection and change rules.
#include "quorin/app/tapeditor.h"

#include "platform/framework/convert.h"
#include "quorin/app/plainnumber.h"

// Edits either a whole tap table or one working entry compared with that table, as table_mode_
// selects. Open comes first: it loads the table and, in table mode, a second copy in reference_
// for Changed to compare with. In entry mode, Edit and SelectRow change working_ and then call
// Match, which looks for an equal table entry and takes over its name. Table edits reach storage
// only through Save.
TTapEditor::TTapEditor(bool table_mode, int kind)
    : table_mode_(table_mode), table_(kind), reference_(kind) {}

void TTapEditor::Open(const TTapEntry& entry) {
  selected_ = 0;
  matched_ = -1;
  table_.Load();
  if (table_mode_) {
    reference_.Load();
  } else {
    working_ = entry;
    Match();
  }
}

const char* TTapEditor::Caption() const {
  return Kind() == TTAPCONFIG::kMaleThread ? "雄ネジ設定" : "タップ設定";
}
const char* TTapEditor::OuterLabel() const {
  return Kind() == TTAPCONFIG::kMaleThread ? "外径" : "谷の径";
}
const char* TTapEditor::RootLabel() const {
  return Kind() == TTAPCONFIG::kMaleThread ? "谷の径" : "内径";
}

const std::array<const char*, TTapEditor::kColumnCount>& TTapEditor::Headers() {
  static const std::array<const char*, kColumnCount> h = {"名称", "ピッチ", "外径", "谷径",
                                                          "速度", "ﾂｰﾙ幅", "ｽﾃｯﾌﾟ"};
  return h;
}

std::array<std::string, TTapEditor::kColumnCount> TTapEditor::RowTexts(int entry) const {
  TTapEntry e;
  // An index outside the table gives a row of empty texts.
  if (!table_.GetItem(entry, e)) return {};
  return {e.name,
          FloatToText(e.pitch, 3),
          FloatToText(e.outer, 3),
          FloatToText(e.root, 3),
          FloatToText(e.speed, 3),
          FloatToText(e.tool, 3),
          FloatToText(e.step, 3)};
}

int TTapEditor::GridRow() const {
  // Grid rows lie one above entry indexes, so entry 0 is row 1; 0 means no row is selected.
  if (table_mode_) return selected_ < table_.GetCount() ? selected_ + 1 : 0;
  return matched_ >= 0 ? matched_ + 1 : 0;
}

TTapEntry TTapEditor::Shown() const {
  if (!table_mode_) return working_;
  TTapEntry e;
  table_.GetItem(selected_, e);
  return e;
}

double& TTapEditor::FieldOf(TTapEntry& e, Field field) {
  switch (field) {
    case kPitch: return e.pitch;
    case kOuter: return e.outer;
    case kRoot: return e.root;
    case kTool: return e.tool;
    case kSpeed: return e.speed;
    case kStep: break;
  }
  return e.step;
}

std::string TTapEditor::FieldText(const TTapEntry& entry, Field field) {
  // FieldOf hands out a writable reference, so it works on a copy of the const entry.
  TTapEntry e = entry;
  return FloatToText(FieldOf(e, field), 3);
}

bool TTapEditor::Edit(Field field, std::string_view text) {
  double v = 0;
  if (!PlainNumber(text, v)) return false;
  if (table_mode_) {
    TTapEntry e;
    if (!table_.GetItem(selected_, e)) return false;
    FieldOf(e, field) = v;
    // The entry was changed in a local copy and has to be put back into the table.
    table_.SetItem(selected_, e);
    return true;
  }
  FieldOf(working_, field) = v;
  Match();
  return true;
}

void TTapEditor::Match() {
  matched_ = table_.FindExact(working_);
  if (matched_ >= 0) {
    TTapEntry e;
    table_.GetItem(matched_, e);
    working_.name = e.name;
  } else {
    // Values that equal no table entry must not keep the name of the one they came from.
    working_.name.clear();
  }
}

bool TTapEditor::SelectRow(int row) {
  TTapEntry e;
  // Row 0 stands for no entry, and a refused row leaves the selection and working_ as they were.
  if (row < 1 || !table_.GetItem(row - 1, e)) return false;
  if (table_mode_) {
    selected_ = row - 1;
  } else {
    // Clicking a row takes that table entry over; the match names it.
    working_ = e;
    Match();
  }
  return true;
}

// Compared with the loaded table instead of a flag, so a value changed and then restored counts as
// unchanged.
bool TTapEditor::Changed() const { return table_mode_ && !table_.Equals(reference_); }
bool TTapEditor::OkAccepts() const { return !table_mode_ || Changed(); }
bool TTapEditor::CancelAsks() const { return Changed(); }
void TTapEditor::Save() const { table_.Save(); }
