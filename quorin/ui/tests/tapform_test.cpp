// The tap and thread editor's form on a table file in a temporary program
// folder: automatic search, row clicks, the change question, saving, the
// number edits.
#include "quorin/app/tests/ruletables.h"
#include "quorin/ui/tapform.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/framework/exceptions.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"

namespace {

using plat::ui::MsgResult;

// Drives the tap and thread editor through its two entry points: ExecuteEntry, which hands back
// one chosen row, and ExecuteTable, which edits a whole table file. Both block until the dialog
// closes, so each test queues an answer_next callback first; it runs while the dialog is up,
// checks the widgets and closes the form. The tests then compare the return value, the reference
// arguments and the bytes on disk. Message boxes go to a ScriptedMessageBoxes, which must be in
// place before the dialog opens and whose shown() list keeps growing through a test.
class TapForm : public TapTableFixture {};

TEST_F(TapForm, AutoSearchDisablesTheGridAndTheEdits) {
  TForm_Tap form;
  TTapEntry e = M4();
  bool autosearch = true;
  plat::ui::answer_next(&form, [&] {
    EXPECT_TRUE(form.CheckBox_Auto->isVisible());
    EXPECT_TRUE(form.CheckBox_Auto->isChecked());
    EXPECT_FALSE(form.StringGrid_CfgList->isEnabled());
    EXPECT_FALSE(form.Edit_Pitch->isEnabled());
    EXPECT_FALSE(form.Edit_D_Step->isEnabled());
    // Unticking the box frees the grid and the edits at once, and OK then carries the unticked
    // state out through the autosearch reference.
    QTest::mouseClick(form.CheckBox_Auto, Qt::LeftButton);
    EXPECT_TRUE(form.StringGrid_CfgList->isEnabled());
    EXPECT_TRUE(form.Edit_Speed->isEnabled());
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.ExecuteEntry(TTAPCONFIG::kTap, e, true, autosearch));
  EXPECT_FALSE(autosearch);
  EXPECT_EQ(e.name, "M4");

  // Without the show-auto flag the box is hidden and nothing is disabled.
  autosearch = true;
  plat::ui::answer_next(&form, [&] {
    EXPECT_FALSE(form.CheckBox_Auto->isVisible());
    EXPECT_TRUE(form.StringGrid_CfgList->isEnabled());
    form.reject();
  });
  EXPECT_FALSE(form.ExecuteEntry(TTAPCONFIG::kTap, e, false, autosearch));
  // Cancel leaves the caller's flag as it was, even though the hidden box gave no way to change
  // it.
  EXPECT_TRUE(autosearch);
}

TEST_F(TapForm, ClickingARowLoadsTheEditsAndTypedNumbersSelectTheirRow) {
  TForm_Tap form;
  TTapEntry e;  // matches nothing
  // The table's pitches are 0.5, 0.7 and 0.8, so 9 selects no row, yet the edit still shows the
  // caller's own value.
  e.pitch = 9;
  bool autosearch = false;
  plat::ui::answer_next(&form, [&] {
    EXPECT_TRUE(form.StringGrid_CfgList->selectedItems().empty());
    EXPECT_EQ(form.Edit_Pitch->text(), "9.000");
    QTableWidget* g = form.StringGrid_CfgList;
    const QRect cell = g->visualItemRect(g->item(2, 3));
    // visualItemRect gives viewport coordinates, so the click must go to the viewport and not to
    // the table widget itself.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(form.Edit_Pitch->text(), "0.800");
    EXPECT_EQ(form.Edit_Speed->text(), "120.000");
    EXPECT_EQ(form.Editor()->Working().name, "M5");
    // Typing M3's numbers selects M3's row.
    const char* m3[] = {"0.5", "3", "2.5", "1", "100", "0.2"};
    // Pairs up with m3 by index. Tool width comes before speed here, while a line of the file has
    // speed first: 100 and then 1 for M3.
    QLineEdit* edits[] = {form.Edit_Pitch, form.Edit_D_Width, form.Edit_D1_Width,
                          form.Edit_Tool_Width, form.Edit_Speed, form.Edit_D_Step};
    for (int i = 0; i < 6; ++i) {
      edits[i]->clear();
      QTest::keyClicks(edits[i], m3[i]);
    }
    // Checked only after the sixth field, since M3's row agrees with all the numbers only then. Qt
    // tracks the current row and the selection separately, hence both checks.
    EXPECT_EQ(g->currentRow(), 0);
    EXPECT_TRUE(g->item(0, 0)->isSelected());
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.ExecuteEntry(TTAPCONFIG::kTap, e, false, autosearch));
  // No name was typed; it comes from the row that the numbers selected.
  EXPECT_EQ(e.name, "M3");
  EXPECT_EQ(e.tool, 1.0);
  EXPECT_EQ(e.step, 0.2);
}

TEST_F(TapForm, CancelWithChangesAsksAndOkSavesWhatReloadsEqual) {
  plat::ui::ScriptedMessageBoxes script;
  script.answer(MsgResult::No);
  TForm_Tap form;
  bool stayed = false;
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.windowTitle(), "タップ設定");
    EXPECT_EQ(form.StringGrid_CfgList->rowCount(), 3);
    EXPECT_EQ(form.StringGrid_CfgList->horizontalHeaderItem(5)->text(), "ﾂｰﾙ幅");
    form.Edit_D_Step->clear();
    QTest::keyClicks(form.Edit_D_Step, "0.15");
    // In table mode typing changes the row instead of searching for one. Nothing was clicked, so
    // the edit lands in row 0, where column 6 is the step.
    EXPECT_EQ(form.StringGrid_CfgList->item(0, 6)->text(), "0.150");
    QTest::mouseClick(form.Button_Cancel, Qt::LeftButton);  // answered No: stays
    stayed = form.isVisible();
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.ExecuteTable(TTAPCONFIG::kTap));
  EXPECT_TRUE(stayed);
  // One box in total: Cancel asked, and the OK after it saved without a question.
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].text, "設定が変更されていますが、変更を破棄しますか？");
  EXPECT_EQ(script.shown()[0].buttons, plat::ui::MsgButtons::YesNo);
  // A save rewrites every row with three decimals and CRLF ends; only M3's step differs in value,
  // 0.2 before and 0.150 now.
  EXPECT_EQ(ReadFile("TAP.CFG"),
            "M3,0.500,3.000,2.500,100.000,1.000,0.150\r\n"
            "M4,0.700,4.000,3.300,100.000,1.500,0.200\r\n"
            "M5,0.800,5.000,4.200,120.000,2.000,0.250\r\n");

  // Escape with changes asks too; Yes drops them.
  script.answer(MsgResult::Yes);
  plat::ui::answer_next(&form, [&] {
    form.Edit_Speed->setText("50");
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(form.ExecuteTable(TTAPCONFIG::kTap));
  EXPECT_EQ(script.shown().size(), 2u);
  // The 0.150 was written by the first half's save and must outlive the cancelled edit.
  EXPECT_NE(ReadFile("TAP.CFG").find("0.150"), std::string::npos);
}

TEST_F(TapForm, FailedSaveKeepsTheDialogOpenWithTheEdit) {
  plat::ui::ScriptedMessageBoxes script;
  TForm_Tap form;
  plat::ui::answer_next(&form, [&] {
    // Done inside the callback because the table has to load normally first; a folder there any
    // earlier would make the load fail and no dialog would open.
    std::filesystem::remove(dir_ / "TAP.CFG");
    std::filesystem::create_directories(dir_ / "TAP.CFG");  // a folder in its place: the write fails
    form.Edit_D_Step->clear();
    QTest::keyClicks(form.Edit_D_Step, "0.15");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].text, "テーブルを保存できませんでした");
    EXPECT_EQ(form.StringGrid_CfgList->item(0, 6)->text(), "0.150");
    // With the empty folder gone the same OK can write the file, using the edit the form still
    // holds.
    std::filesystem::remove(dir_ / "TAP.CFG");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.ExecuteTable(TTAPCONFIG::kTap));
  EXPECT_EQ(script.shown().size(), 1u);
  EXPECT_NE(ReadFile("TAP.CFG").find("0.150"), std::string::npos);
}

TEST_F(TapForm, OkWithoutChangesSavesNothing) {
  WriteFile("TAP.CFG", "M3,0.5,3,2.5,100,1,0.2\r\n");  // not in the written number format
  TForm_Tap form;
  plat::ui::answer_next(&form, [&] { QTest::mouseClick(form.Button_Ok, Qt::LeftButton); });
  // False although OK was pressed: true is returned only when something was saved. A rewrite would
  // also have turned 0.5 into 0.500.
  EXPECT_FALSE(form.ExecuteTable(TTAPCONFIG::kTap));
  EXPECT_EQ(ReadFile("TAP.CFG"), "M3,0.5,3,2.5,100,1,0.2\r\n");
}

TEST_F(TapForm, ASignBeingTypedRaisesNoMessage) {
  plat::ui::ScriptedMessageBoxes script;
  TForm_Tap form;
  plat::ui::answer_next(&form, [&] {
    form.Edit_Pitch->setFocus();
    form.Edit_Pitch->clear();  // empty is 0
    QTest::keyClicks(form.Edit_Pitch, "-");
    QTest::keyClicks(form.Edit_Pitch, "1");
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(form.StringGrid_CfgList->item(0, 1)->text(), "-1.000");
    // A lone sign left behind is reported once; the field keeps -1.
    form.Edit_Pitch->setText("-");
    // setText does not emit editingFinished, so the signal is raised by hand in place of Enter or
    // leaving the field.
    emit form.Edit_Pitch->editingFinished();
    EXPECT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(form.Edit_Pitch->text(), "-1.000");
    QTest::mouseClick(form.Button_Ok, Qt::LeftButton);
  });
  ASSERT_TRUE(form.ExecuteTable(TTAPCONFIG::kTap));
  // Reads the table back through a fresh object, so the -1 is proved to come from the file and not
  // from the form.
  TTAPCONFIG t(TTAPCONFIG::kTap);
  t.Load();
  TTapEntry e;
  t.GetItem(0, e);
  EXPECT_EQ(e.pitch, -1);
}

TEST_F(TapForm, AMissingTableOpensEmptyAndAMalformedOneIsReported) {
  plat::ui::ScriptedMessageBoxes script;
  TForm_Tap form;
  bool opened = false;
  // ExecuteTable returns false both for a cancel and for a failed load, so this flag tells whether
  // the dialog really appeared.
  plat::ui::answer_next(&form, [&] {
    opened = true;
    EXPECT_EQ(form.windowTitle(), "雄ネジ設定");
    EXPECT_EQ(form.Label_D_Width->text(), "外径");
    EXPECT_EQ(form.StringGrid_CfgList->rowCount(), 0);
    form.reject();
  });
  EXPECT_FALSE(form.ExecuteTable(TTAPCONFIG::kMaleThread));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(script.shown().empty());

  // The diameter is empty and the seventh field, the step, is absent.
  WriteFile("TAP.CFG", "M3,0.5,,2.5,100,1\r\n");
  opened = false;
  plat::ui::answer_next(&form, [&] {
    opened = form.isVisible();
    form.reject();
  });
  EXPECT_FALSE(form.ExecuteTable(TTAPCONFIG::kTap));
  EXPECT_FALSE(opened);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].text, "テーブル(TAP.CFG)の読み込みに失敗しました");

  // One that cannot be read at all says the same, in the program's language.
  std::filesystem::remove(dir_ / "TAP_O.CFG");
  // A folder under the table's name exists but cannot be read, unlike the missing file above,
  // which simply opens as an empty table.
  std::filesystem::create_directories(dir_ / "TAP_O.CFG");
  plat::ui::answer_next(&form, [&] {
    opened = form.isVisible();
    form.reject();
  });
  EXPECT_FALSE(form.ExecuteTable(TTAPCONFIG::kMaleThread));
  EXPECT_FALSE(opened);
  ASSERT_EQ(script.shown().size(), 2u);
  EXPECT_EQ(script.shown()[1].text, "テーブル(TAP_O.CFG)の読み込みに失敗しました");
  // The unused answer would fire at a later dialog.
  plat::ui::drop_pending_answers();
}

TEST_F(TapForm, Pictures) {
  TForm_Tap form;
  plat::ui::answer_next(&form, [&] {
    EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_Tap").isEmpty());
    form.reject();
  });
  form.ExecuteTable(TTAPCONFIG::kTap);
  TTapEntry e = M4();
  bool autosearch = false;
  plat::ui::answer_next(&form, [&] {
    EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_Tap_Entry").isEmpty());
    form.reject();
  });
  // Takes the second picture in entry mode with the automatic search box shown; the result is
  // ignored because the callback cancels.
  form.ExecuteEntry(TTAPCONFIG::kTap, e, true, autosearch);
}

}  // namespace
