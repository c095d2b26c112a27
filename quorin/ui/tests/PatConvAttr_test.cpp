// The board cutting parameters dialog and the origin window: edits,
// refusals, Cancel, and what reaches the attribute file.
#include "quorin/ui/PatConvAttr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/framework/progdir.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/ui/dxfofs.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own and makes it the program directory, so pcbattr.ini starts
// out absent and no test sees another's file.
class PcbAttrDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running at the same time apart, and the suite and test
    // names keep the tests of one process apart.
    dir_ = fs::temp_directory_path() /
           ("quorin_pcbattr_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // A run that died before TearDown may have left a directory under the same process id, so it
    // is emptied first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetProgramDir(dir_.string());
  }
  void TearDown() override {
    SetProgramDir("");
    fs::remove_all(dir_);
  }
  // Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
  // empty string, not an error.
  std::string FileBytes() const {
    std::ifstream f(dir_ / "pcbattr.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

TEST_F(PcbAttrDir, OkWritesThePatternWidthThatReadsBackEqual) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_PatConvAttr form;
  // The directory is still empty here, so this also checks that a missing pcbattr.ini counts as a
  // successful load.
  ASSERT_TRUE(LoadPcbAttr(form.StoredAttr()));
  // Armed before Execute, which does not return until the dialog closes; the lambda works the open
  // form and has to end by closing it.
  plat::ui::answer_next(&form, [&] {
    QAbstractItemModel* cond = form.StringGrid1->model();
    EXPECT_EQ(cond->headerData(0, Qt::Horizontal).toString(), "パターン");
    EXPECT_EQ(cond->headerData(8, Qt::Vertical).toString(), "スピンドル速度");
    EXPECT_EQ(cond->flags(cond->index(0, 1)), Qt::NoItemFlags);  // drill, tool width
    EXPECT_EQ(cond->data(cond->index(0, 1)).toString(), "");
    // The column picks the condition and the row its field, so (0, 0) is condition[0].toolwidth.
    // The cell shows the value again with three decimals: "0.2" becomes "0.200".
    EXPECT_TRUE(cond->setData(cond->index(0, 0), "0.2"));
    EXPECT_EQ(cond->data(cond->index(0, 0)).toString(), "0.200");
    EXPECT_FALSE(cond->setData(cond->index(0, 2), "-1"));  // refused with a message
    QAbstractItemModel* ap = form.StringGrid2->model();
    EXPECT_EQ(ap->data(ap->index(18, 0)).toString(), "1.00");
    // Choosing "endmill" for aperture 5 through the floating list.
    form.StringGrid2->setCurrentIndex(ap->index(5, 1));
    EXPECT_TRUE(form.ComboBox1->isVisible());
    EXPECT_EQ(form.ComboBox1->geometry().top(), form.StringGrid2->visualRect(ap->index(5, 1)).top());
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the test emits it itself.
    form.ComboBox1->setCurrentIndex(2);
    emit form.ComboBox1->activated(2);
    EXPECT_EQ(ap->data(ap->index(5, 1)).toString(), "endmill");
    plat::ui::save_form_png(&form, "TForm_PatConvAttr");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute());
  // The one box comes from the refused "-1"; the valid edits and OK added none.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "ツール幅の値がエラー");
  SavePcbAttr(form.StoredAttr());
  TPCBATTR back;
  ASSERT_TRUE(LoadPcbAttr(back));
  EXPECT_EQ(back.condition[0].toolwidth, 0.2);
  EXPECT_EQ(back.aperture[5].apmode, 2);
  // The refused edit was in column 2, so condition[2] must still have its default width.
  EXPECT_EQ(back.condition[2].toolwidth, TPCBATTR().condition[2].toolwidth);
}

TEST_F(PcbAttrDir, FailedWriteKeepsTheDialogOpenWithTheEdits) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_PatConvAttr form;
  ASSERT_TRUE(LoadPcbAttr(form.StoredAttr()));
  // Made only after the load, so that the load meets a missing file and not a folder.
  fs::create_directories(dir_ / "pcbattr.ini");  // a folder in its place: the write fails
  plat::ui::answer_next(&form, [&] {
    QAbstractItemModel* cond = form.StringGrid1->model();
    ASSERT_TRUE(cond->setData(cond->index(0, 0), "0.2"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    // The count also shows that the valid edit raised no message; the only box is the failed save.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "基板パラメータを保存できませんでした");
    EXPECT_EQ(cond->data(cond->index(0, 0)).toString(), "0.200");
    // The folder is empty, so fs::remove can delete it, and the same click on OK can now succeed.
    fs::remove(dir_ / "pcbattr.ini");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  ASSERT_TRUE(form.Execute());
  // The test never calls SavePcbAttr here, so the 0.2 read back was written by the second OK
  // click.
  TPCBATTR back;
  ASSERT_TRUE(LoadPcbAttr(back));
  EXPECT_EQ(back.condition[0].toolwidth, 0.2);
}

TEST_F(PcbAttrDir, CancelLeavesTheStoredBlockAndTheFileUnchanged) {
  // Puts a real file in place first; without it, FileBytes would be empty before and after, and
  // the comparison would prove nothing.
  SavePcbAttr(TPCBATTR());
  const std::string before = FileBytes();
  TForm_PatConvAttr form;
  ASSERT_TRUE(LoadPcbAttr(form.StoredAttr()));
  plat::ui::answer_next(&form, [&] {
    QAbstractItemModel* cond = form.StringGrid1->model();
    cond->setData(cond->index(1, 3), "7");
    QAbstractItemModel* ap = form.StringGrid2->model();
    ap->setData(ap->index(10, 2), "3.3");
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute());
  // The main window writes only after OK; the block is as it was.
  EXPECT_EQ(ConditionToColourValue(form.StoredAttr().condition[3]), ConditionToColourValue(TPCBATTR().condition[3]));
  EXPECT_EQ(form.StoredAttr().aperture[9].apsize, TPCBATTR().aperture[9].apsize);
  EXPECT_EQ(FileBytes(), before);
  // The next run starts from the stored block again.
  plat::ui::answer_next(&form, [&] {
    // The same form is run a second time: the "7" typed into this cell before Cancel must be gone
    // and the stored 1.000 shown again.
    EXPECT_EQ(form.StringGrid1->model()->data(form.StringGrid1->model()->index(1, 3)).toString(), "1.000");
    form.reject();
  });
  EXPECT_FALSE(form.Execute());
}

// ---- the origin window ------------------------------------------------------------------

TEST(DxfOffset, TypingFollowsOkSetsTheOriginAndEveryCloseLeavesPicking) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfOffset form;
  int changes = 0, closes = 0;
  std::vector<std::pair<double, double>> origins;
  form.OnChange = [&] { ++changes; };
  form.OnOk = [&](double x, double y) { origins.emplace_back(x, y); };
  form.OnClose = [&] { ++closes; };
  // Setting the origin from code fills both edits with three decimals but must not call OnChange,
  // which is why changes is still 0 below.
  form.SetOffset(12.5, -3);
  EXPECT_EQ(form.Edit_X->text(), "12.500");
  EXPECT_EQ(form.Edit_Y->text(), "-3.000");
  EXPECT_EQ(changes, 0);
  form.show();
  plat::ui::save_form_png(&form, "TForm_DxfOffset");
  EXPECT_EQ(form.windowTitle(), "加工機原点の設定");

  // Clearing and each accepted key may report a change of their own, so the test below asks only
  // for more than zero.
  form.Edit_X->clear();
  QTest::keyClicks(form.Edit_X, "7a.5");  // the letter is filtered out
  EXPECT_EQ(form.Edit_X->text(), "7.5");
  EXPECT_EQ(form.OffsetX(), 7.5);
  EXPECT_GT(changes, 0);

  form.Edit_Y->setText("-");  // half typed: follows as 0, OK refuses it
  EXPECT_EQ(form.OffsetY(), 0.0);
  // A refused OK must leave everything as it was: the window open, one message naming the bad
  // text, and neither OnOk nor OnClose called.
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "'-' は正しい数値ではありません");
  EXPECT_TRUE(origins.empty());
  EXPECT_EQ(closes, 0);

  form.Edit_Y->setText("-2");
  // With both edits valid, OK passes (7.5, -2) to OnOk once, hides the window and calls OnClose
  // once.
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(origins, (std::vector<std::pair<double, double>>{{7.5, -2.0}}));
  EXPECT_EQ(closes, 1);

  // The window is reused after closing. Button2 and close() each add one OnClose call, taking
  // closes from 1 to 3, while origins keeps its single entry because neither is an OK.
  form.show();
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  EXPECT_EQ(closes, 2);
  form.show();
  form.close();
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(origins.size(), 1u);
}

}  // namespace
