// tapeditor - what the tap and thread editor decides, without its window.
//
// Table mode edits a whole table file: the edits change the selected entry
// in place, and OK saves only a table that differs from the file as it was
// read. Single-entry mode edits one entry of a cutting condition: the table
// is shown for picking, and the edited numbers are matched against it so the
// entry carries a table name only while it equals that table entry.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quorin/model/tap.h"

class TTapEditor {
 public:
  // The six number edits, in the order they are shown.
  enum Field { kPitch, kOuter, kRoot, kTool, kSpeed, kStep };
  static constexpr int kFieldCount = 6;
  static constexpr int kColumnCount = 7;

  TTapEditor(bool table_mode, int kind);

  // Reads the table (a missing file is an empty table). Single-entry mode
  // takes entry over as the working entry and matches it. Throws as
  // TTAPCONFIG::Load on a malformed file.
  void Open(const TTapEntry& entry = {});

  bool TableMode() const { return table_mode_; }
  int Kind() const { return table_.Kind(); }
  const TTAPCONFIG& Table() const { return table_; }

  const char* Caption() const;     // "タップ設定" / "雄ネジ設定"
  const char* OuterLabel() const;  // "谷の径" / "外径"
  const char* RootLabel() const;   // "内径" / "谷の径"
  static const std::array<const char*, kColumnCount>& Headers();

  // Grid rows: a header row, then one per entry.
  int RowCount() const { return table_.GetCount() + 1; }
  std::array<std::string, kColumnCount> RowTexts(int entry) const;
  // The grid row to select: the selected entry's (table mode) or the
  // matching entry's (single-entry mode); 0 for none.
  int GridRow() const;

  // The entry whose numbers the edits show.
  TTapEntry Shown() const;
  static std::string FieldText(const TTapEntry& entry, Field field);
  static double& FieldOf(TTapEntry& entry, Field field);

  // A change of an edit's text. True when the text was a number (empty is
  // 0) and was stored; text that is no number (yet) changes nothing.
  bool Edit(Field field, std::string_view text);
  // A click on grid row r: true when entry r - 1 exists; it is then shown
  // (and, in single-entry mode, taken over as the working entry).
  bool SelectRow(int row);

  const TTapEntry& Working() const { return working_; }

  bool ShowAuto = false;    // the automatic-search check box is offered
  bool AutoSearch = false;  // in and out: pick the entry by the circle's diameter
  bool AutoChecked() const { return ShowAuto && AutoSearch; }

  // Table mode: the table differs from the file as read.
  bool Changed() const;
  // "Ok": whether the dialog closes with OK (else it closes with Cancel).
  bool OkAccepts() const;
  // "Cancel": whether to ask before the changes are dropped.
  bool CancelAsks() const;
  // Table mode: writes the table; throws EInOutError when it cannot.
  void Save() const;

 private:
  void Match();
  bool table_mode_;
  TTAPCONFIG table_;      // the one being edited
  TTAPCONFIG reference_;  // as read, for the change test
  int selected_ = 0;      // table mode: the entry the edits change
  int matched_ = -1;      // single-entry mode: the entry equal to the working one
  TTapEntry working_;     // single-entry mode
};
