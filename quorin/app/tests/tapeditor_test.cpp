// The tap and thread editor's table and single-entry rules on a table file
// in a temporary program folder.
#include "quorin/app/tapeditor.h"

#include <gtest/gtest.h>

#include "platform/framework/exceptions.h"
#include "quorin/app/tests/ruletables.h"

namespace {

class TapEditor : public TapTableFixture {};

TEST_F(TapEditor, TableModeEditsTheSelectedEntryAndSavesOnlyAChange) {
  TTapEditor ed(true, TTAPCONFIG::kTap);
  ed.Open();
  EXPECT_EQ(ed.RowCount(), 4);
  EXPECT_EQ(ed.GridRow(), 1);
  EXPECT_FALSE(ed.OkAccepts());  // nothing changed: Ok closes as Cancel
  EXPECT_FALSE(ed.CancelAsks());

  ASSERT_TRUE(ed.SelectRow(2));
  EXPECT_EQ(ed.Shown().name, "M4");
  EXPECT_FALSE(ed.Edit(TTapEditor::kPitch, "-"));  // no number yet: nothing changes
  EXPECT_FALSE(ed.Changed());
  EXPECT_TRUE(ed.Edit(TTapEditor::kPitch, "-0.75"));
  EXPECT_EQ(ed.RowTexts(1)[1], "-0.750");
  EXPECT_TRUE(ed.OkAccepts());
  EXPECT_TRUE(ed.CancelAsks());
  ed.Save();

  TTAPCONFIG again(TTAPCONFIG::kTap);
  again.Load();
  EXPECT_TRUE(again.Equals(ed.Table()));
  TTapEntry e;
  again.GetItem(1, e);
  EXPECT_EQ(e.pitch, -0.75);

  EXPECT_FALSE(ed.SelectRow(0));  // the header row
  EXPECT_FALSE(ed.SelectRow(4));  // past the last entry
  EXPECT_EQ(ed.GridRow(), 2);
}

TEST_F(TapEditor, SingleEntryModeMatchesTheTableByItsNumbers) {
  TTapEditor ed(false, TTAPCONFIG::kTap);
  ed.Open(M4());
  EXPECT_EQ(ed.GridRow(), 2);
  EXPECT_EQ(ed.Working().name, "M4");  // the match names the entry

  EXPECT_TRUE(ed.Edit(TTapEditor::kStep, "0.2009"));  // still within 0.001
  EXPECT_EQ(ed.GridRow(), 2);
  EXPECT_TRUE(ed.Edit(TTapEditor::kStep, "0.3"));
  EXPECT_EQ(ed.GridRow(), 0);
  EXPECT_EQ(ed.Working().name, "");
  EXPECT_EQ(ed.Working().step, 0.3);

  ASSERT_TRUE(ed.SelectRow(3));  // a click takes the entry over
  EXPECT_EQ(ed.Working().name, "M5");
  EXPECT_EQ(ed.Working().tool, 2.0);
  EXPECT_EQ(ed.GridRow(), 3);
  EXPECT_TRUE(ed.OkAccepts());
  EXPECT_FALSE(ed.CancelAsks());
}

TEST_F(TapEditor, MissingFileIsAnEmptyTableAndAMalformedOneThrows) {
  TTapEditor male(true, TTAPCONFIG::kMaleThread);
  male.Open();  // no TAP_O.CFG
  EXPECT_EQ(male.RowCount(), 1);
  EXPECT_EQ(male.GridRow(), 0);
  EXPECT_FALSE(male.Edit(TTapEditor::kPitch, "1"));  // no entry to change
  EXPECT_FALSE(male.OkAccepts());

  WriteFile("TAP.CFG", "M3,0.5,3,2.5,100,1\r\nM4,x,4,3.3,100,1.5\r\n");
  TTapEditor bad(true, TTAPCONFIG::kTap);
  EXPECT_THROW(bad.Open(), EConvertError);
}

TEST_F(TapEditor, TextsByKind) {
  TTapEditor tap(true, TTAPCONFIG::kTap), male(false, TTAPCONFIG::kMaleThread);
  EXPECT_STREQ(tap.Caption(), "タップ設定");
  EXPECT_STREQ(tap.OuterLabel(), "谷の径");
  EXPECT_STREQ(tap.RootLabel(), "内径");
  EXPECT_STREQ(male.Caption(), "雄ネジ設定");
  EXPECT_STREQ(male.OuterLabel(), "外径");
  EXPECT_STREQ(male.RootLabel(), "谷の径");
}

}  // namespace
