// The conversion-template dialog's window: texts that fit the grid with the
// program's font, the new-edit-convert walk, the settings mode's close, the
// property dialogs and the selector; and the templates a fresh install holds.
#include "quorin/ui/dxfconf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <filesystem>

#include "platform/framework/progdir.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/tests/templatedir.h"
#include "quorin/model/utils.h"
#include "ui_TForm_DxfConf.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::MsgResult;

// The grid's 48 px columns with the program's font: a number that does not
// fit loses its end, never its start.
TEST(DxfConfGrid, NumbersTooWideForTheirCellKeepTheirStart) {
  const QFontMetrics fm(QApplication::font());
  const int width = 48 - 4;  // the cell less its margins
  for (const char* text : {"120.000", "+0.000", "2147483647", "-2147483648", "12000.000", "標準"}) {
    const QString shown = DxfConfFittedText(QString::fromUtf8(text), fm, width);
    EXPECT_LE(fm.horizontalAdvance(shown), width) << text;
    // A text that came back unchanged has only the width to satisfy. A shortened one must be the
    // beginning of the original plus a single ellipsis character, so "2147…" with its last
    // character chopped has to be a prefix of "2147483647".
    if (shown != QString::fromUtf8(text)) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << text;
      EXPECT_TRUE(QString::fromUtf8(text).startsWith(shown.chopped(1))) << text;
    }
  }
  // The checks on shortening sit behind a condition and would be skipped if each text fitted. This
  // line makes sure that at least one of them really was cut.
  EXPECT_NE(DxfConfFittedText("2147483647", fm, width), "2147483647");  // really too wide
}

// A save that fails must lose nothing: the window stays open, one message appears and the edited
// depth is still in the model. The same button then succeeds once the path is writable.
TEST_F(TemplateDir, SettingsModeKeepsTheEditsOpenWhenTheSaveFails) {
  WriteTemplate("s.ct", Defaults());
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetTemplateName("s");
  form.SetDetails(true);
  // The script has to be handed over before ExecuteModal, which does not return until the window
  // closes, so these steps run while the dialog is open.
  plat::ui::answer_next(&form, [&] {
    // 4.25 has an exact binary form, so the plain equality checks, here and after reloading, need
    // no tolerance.
    form.Model().working[9].depth = 4.25;
    // The regular file must go first, because a directory cannot be created at a path that a file
    // still occupies.
    fs::remove(TemplateFile("s.ct"));
    fs::create_directories(TemplateFile("s.ct"));  // a folder in its place: the write fails
    QTest::mouseClick(form.ui()->Button2, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "テンプレートの保存に失敗しました");
    EXPECT_EQ(form.Model().working[9].depth, 4.25);
    // Once the file can be written again the same close saves and ends.
    fs::remove(TemplateFile("s.ct"));
    // Removing also works on an empty directory, so the path is free again and this second click
    // can write the file.
    QTest::mouseClick(form.ui()->Button2, Qt::LeftButton);
  });
  // Button2 ends this modal run with true, while in a modeless run with details shown the same
  // button reports false to the callback.
  EXPECT_TRUE(form.ExecuteModal());
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "s"));
  EXPECT_EQ(back[9].depth, 4.25);
  // Still the one message from the failed attempt: the successful save adds none.
  EXPECT_EQ(boxes.shown().size(), 1u);
}

// The files a fresh install puts beside the program.
constexpr const char* kDefaultTemplateName = "標準";

// Compares the installed template with the defaults set in code, so a change to either one alone
// makes this test fail.
TEST(DefaultData, TemplateHoldsTheDialogsDefaults) {
  SetProgramDir(QUORIN_DEFAULT_DATA_DIR);
  TCUTCONDITIONS read{};
  const bool loaded = LoadConvTemplate(read, kDefaultTemplateName);
  // The program directory is shared by the whole process. It is reset before the result is
  // asserted, because a failing ASSERT leaves the test at once and later tests would go on reading
  // from the default data.
  SetProgramDir("");
  ASSERT_TRUE(loaded);
  TCUTCONDITIONS expected{};
  SetDxfConfDefaults(expected);
  // Colours 0 to 255 are compared through their converted value, not field by field, so a
  // difference shows up here only if ConditionToColourValue carries it.
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(ConditionToColourValue(read[n]), ConditionToColourValue(expected[n])) << n;
  // The whole list is compared, so an extra template in the folder fails the test just as a
  // missing one does.
  EXPECT_EQ(ListTemplateNames(std::string(QUORIN_DEFAULT_DATA_DIR) + "/Template"),
            std::vector<std::string>{kDefaultTemplateName});
}

// Both kinds of table must hold these nine sizes in this order, since entries are matched by
// position. The drill column is used for the tap table only; the male thread's root is calculated
// from the pitch.
TEST(DefaultData, TapTablesHoldTheCoarseMetricSizes) {
  // name, pitch, tap drill
  const struct {
    const char* name;
    double pitch, drill;
  } sizes[] = {{"M2", 0.4, 1.6},   {"M2.5", 0.45, 2.05}, {"M3", 0.5, 2.5},  {"M4", 0.7, 3.3},  {"M5", 0.8, 4.2},
               {"M6", 1.0, 5.0},   {"M8", 1.25, 6.8},    {"M10", 1.5, 8.5}, {"M12", 1.75, 10.2}};
  for (int kind : {TTAPCONFIG::kTap, TTAPCONFIG::kMaleThread}) {
    TTAPCONFIG t(kind);
    // The directory matters just while the file name is built. The finished path is kept in a
    // string, so the reset can come before the file is opened.
    SetProgramDir(QUORIN_DEFAULT_DATA_DIR);
    const std::string file = t.FileName();
    SetProgramDir("");
    ASSERT_TRUE(fs::exists(file)) << file;
    ASSERT_TRUE(t.LoadFromFile(file));
    // This must stop the test on a mismatch: the loop below runs to GetCount and uses the same
    // index into sizes, so a longer table would read past the end of the array.
    ASSERT_EQ(t.GetCount(), static_cast<int>(std::size(sizes))) << kind;
    for (int i = 0; i < t.GetCount(); ++i) {
      TTapEntry e;
      ASSERT_TRUE(t.GetItem(i, e));
      EXPECT_EQ(e.name, sizes[i].name);
      EXPECT_DOUBLE_EQ(e.pitch, sizes[i].pitch) << e.name;
      // The nominal diameter is taken from the name without its first letter: "M2.5" gives "2.5"
      // and so 2.5 mm.
      EXPECT_DOUBLE_EQ(e.outer, std::stod(e.name.substr(1))) << e.name;
      if (kind == TTAPCONFIG::kTap) {
        EXPECT_DOUBLE_EQ(e.root, sizes[i].drill) << e.name;
        EXPECT_LT(e.tool, e.root) << e.name;  // the cutter enters the drilled hole
      } else {
        // For M8 with pitch 1.25 this is 8 - 1.22687 * 1.25 = 6.4664. The tolerance of 0.001
        // leaves room for a table rounded to three decimals, such as 6.466.
        EXPECT_NEAR(e.root, e.outer - 1.22687 * e.pitch, 0.001) << e.name;  // external minor diameter
      }
      EXPECT_GT(e.speed, 0) << e.name;
      EXPECT_GT(e.tool, 0) << e.name;
      EXPECT_GT(e.step, 0) << e.name;
    }
  }
}

// ---- the window ------------------------------------------------------------------------

TEST_F(TemplateDir, NewEditConvertInTheWindow) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetDetails(false);
  // Takes the place of asking the user for a file. The path returned here, less its folder and
  // extension, becomes the template name "job1".
  form.AskNewTemplatePath = [&](const std::string& folder) {
    EXPECT_EQ(folder, GetTemplateDir());
    return TemplateFile("job1.ct");
  };
  std::vector<bool> calls;
  // Collects what the window reports when it ends. The list must stay empty through the refused
  // closes and hold exactly one value after the conversion.
  form.ShowModeless([&](bool b) { calls.push_back(b); });
  EXPECT_TRUE(boxes.shown().empty());  // a fresh install says nothing
  EXPECT_TRUE(form.ui()->Button4->isVisible());
  EXPECT_FALSE(form.ui()->StringGrid_Color->isEnabled());
  plat::ui::save_form_png(&form, "TForm_DxfConf_Compact");
  QTest::mouseClick(form.ui()->Button4, Qt::LeftButton);
  EXPECT_EQ(form.TemplateName(), "job1");
  EXPECT_EQ(form.ui()->ComboBox1->currentText(), "job1");
  QTest::mouseClick(form.ui()->Button3, Qt::LeftButton);
  ASSERT_TRUE(form.ui()->StringGrid_Color->isVisible());
  ASSERT_TRUE(form.ui()->StringGrid_Color->isEnabled());

  // Colour 1, "切削深さ": type through the grid's model as the editor does.
  QAbstractItemModel* grid = form.ui()->StringGrid_Color->model();
  // Rows are colour numbers and columns count from 0. The typed "2.5" is shown with a sign and
  // three decimals, and reads back from the file as 2.5.
  ASSERT_TRUE(grid->setData(grid->index(1, 3), "2.5"));
  EXPECT_EQ(grid->data(grid->index(1, 3)).toString(), "+2.500");
  // The floating selector follows the current row.
  form.ui()->StringGrid_Color->setCurrentIndex(grid->index(7, 2));
  // The selector's position is not the stored number: entry 7 is kept as cut type 6. Code that
  // relates the two has to allow for the shift.
  form.ui()->ComboBox_CutType->setCurrentIndex(7);  // 斜面
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // has to send it itself.
  emit form.ui()->ComboBox_CutType->activated(7);
  EXPECT_EQ(form.Model().working[7].cuttype, 6);
  EXPECT_EQ(grid->data(grid->index(7, 13)).toString(), "斜面");
  EXPECT_TRUE(form.ui()->Button_Prop->isEnabled());
  EXPECT_EQ(form.ui()->ComboBox_CutType->geometry().top(),
            form.ui()->StringGrid_Color->visualRect(grid->index(7, 13)).top());
  // On another row the selector shows that row's own cut type, and the property button goes off
  // again because this type has nothing to set.
  form.ui()->StringGrid_Color->setCurrentIndex(grid->index(2, 2));
  EXPECT_EQ(form.ui()->ComboBox_CutType->currentIndex(), 0);
  EXPECT_FALSE(form.ui()->Button_Prop->isEnabled());
  // Column 14 hands the focus to the selector; Left and Right hand it back.
  form.activateWindow();
  form.ui()->StringGrid_Color->setCurrentIndex(grid->index(2, 13));
  // A widget has the focus only while its window is active, which is why the form is activated
  // first. Index 13 is the fourteenth column, counted from 0.
  EXPECT_TRUE(form.ui()->ComboBox_CutType->hasFocus());
  QTest::keyClick(form.ui()->ComboBox_CutType, Qt::Key_Right);
  EXPECT_EQ(form.ui()->StringGrid_Color->currentIndex(), grid->index(2, 14));
  EXPECT_TRUE(form.ui()->StringGrid_Color->hasFocus());
  form.ui()->StringGrid_Color->setCurrentIndex(grid->index(2, 13));
  QTest::keyClick(form.ui()->ComboBox_CutType, Qt::Key_Left);
  EXPECT_EQ(form.ui()->StringGrid_Color->currentIndex(), grid->index(2, 12));

  // An invalid cell refuses to close, whichever way.
  ASSERT_TRUE(grid->setData(grid->index(4, 5), "0"));  // Z速度 of colour 4
  // The model accepts the bad value and marks the cell red; the refusal comes later, when the
  // window is asked to close.
  EXPECT_EQ(grid->data(grid->index(4, 5), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  form.close();
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.ui()->StringGrid_Color->currentIndex(), grid->index(4, 5));
  // Two refusals, one from close() and one from Button1, each with its own message. The second
  // refusal also leaves the grid on the offending cell.
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[1].text, "色番号 4 の Z速度 の値がエラー");
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(grid->setData(grid->index(4, 5), "30"));

  plat::ui::save_form_png(&form, "TForm_DxfConf");
  QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(calls, std::vector<bool>{true});
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "job1"));
  EXPECT_EQ(back[1].depth, 2.5);
  EXPECT_EQ(back[7].cuttype, 6);
}

// The normal course of the settings mode: a double click in the first column switches the
// conversion of colour 9 off, and closing writes that to the template without a message.
TEST_F(TemplateDir, SettingsModeSavesOnClose) {
  WriteTemplate("s.ct", Defaults());
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetTemplateName("s");
  form.SetDetails(true);
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.windowTitle(), "変換設定");
    EXPECT_FALSE(form.ui()->Button1->isVisible());
    EXPECT_EQ(form.ui()->Button2->text(), "閉じる");
    EXPECT_FALSE(form.ui()->Button3->isEnabled());
    QAbstractItemModel* grid = form.ui()->StringGrid_Color->model();
    // The view takes a double click only on the cell the press was on.
    const QPoint cell = form.ui()->StringGrid_Color->visualRect(grid->index(9, 0)).center();
    QTest::mousePress(form.ui()->StringGrid_Color->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(form.ui()->StringGrid_Color->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_FALSE(form.Model().working[9].convert);
    EXPECT_EQ(grid->data(grid->index(9, 0)).toString(), "X");
    plat::ui::save_form_png(&form, "TForm_DxfConf_Settings");
    QTest::mouseClick(form.ui()->Button2, Qt::LeftButton);
  });
  EXPECT_TRUE(form.ExecuteModal());
  EXPECT_EQ(form.TemplateName(), "s");
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "s"));
  EXPECT_FALSE(back[9].convert);
  EXPECT_TRUE(boxes.shown().empty());
}

// Colours 3, 4 and 5 get cut types 8, 5 and 6, which lead to the tap, plane and slope dialogs.
// Callbacks replace the dialogs, so the test sees which one ran and what was taken back from it.
TEST_F(TemplateDir, PropertyButtonRunsTheDialogOfTheCutType) {
  TCUTCONDITIONS conds = Defaults();
  conds[3].cuttype = 8;
  conds[4].cuttype = 5;
  conds[5].cuttype = 6;
  WriteTemplate("p.ct", conds);
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  // No template name is set, yet the edits are later expected in "p", the one template this test
  // writes: the form has to pick it by itself.
  form.SetDetails(true);
  std::vector<std::string> ran;
  // The entry and the flag go in and out by reference. The flag arrives true; handing back false
  // clears tapauto and makes the grid show the custom text, and the pitch 1.25 lands in tappitch.
  form.PropertyDialogs.tap = [&](int kind, TTapEntry& e, bool& a) {
    ran.push_back("tap" + std::to_string(kind));
    EXPECT_TRUE(a);
    e = TTapEntry{"M8", 2, 50, 8, 1.25, 6.6, 0.3};
    a = false;
    return true;
  };
  form.PropertyDialogs.plane = [&](bool& ignore) {
    ran.push_back("plane");
    // Changed on purpose before returning false: ignoreinner must still be false afterwards, which
    // shows that a cancelled dialog's change is dropped.
    ignore = true;
    return false;  // cancelled: nothing taken back
  };
  form.PropertyDialogs.slope = [&](TCUTCONDITION& c) {
    ran.push_back("slope");
    c.slopeshape = 3;
    return true;
  };
  std::vector<bool> calls;
  form.ShowModeless([&](bool b) { calls.push_back(b); });
  QAbstractItemModel* grid = form.ui()->StringGrid_Color->model();
  for (int colour : {3, 4, 5}) {
    // The property button works on the current row, so the row has to be chosen before the click.
    form.ui()->StringGrid_Color->setCurrentIndex(grid->index(colour, 1));
    QTest::mouseClick(form.ui()->Button_Prop, Qt::LeftButton);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"tap1", "plane", "slope"}));
  EXPECT_EQ(form.Model().working[3].tappitch, 1.25);
  EXPECT_FALSE(form.Model().working[3].tapauto);
  EXPECT_EQ(grid->data(grid->index(3, 14)).toString(), "(ｶｽﾀﾑ)");
  EXPECT_FALSE(form.Model().working[4].ignoreinner);
  EXPECT_EQ(grid->data(grid->index(5, 14)).toString(), "270°");
  QTest::mouseClick(form.ui()->Button2, Qt::LeftButton);
  EXPECT_EQ(calls, std::vector<bool>{false});
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "p"));
  EXPECT_EQ(back[5].slopeshape, 3);  // Cancel still writes the edits
}

// The two templates differ in the depth of colour 6, 3 in "b" and 1 in "a", so the grid's text
// tells which one is loaded.
TEST_F(TemplateDir, SelectorSwitchesTemplatesAndRefusesWhileACellIsInvalid) {
  TCUTCONDITIONS a = Defaults(), b = Defaults();
  b[6].depth = 3;
  WriteTemplate("a.ct", a);
  WriteTemplate("b.ct", b);
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetTemplateName("b");
  form.SetDetails(true);
  form.ShowModeless([](bool) {});
  ASSERT_EQ(form.ui()->ComboBox1->count(), 2);
  EXPECT_EQ(form.ui()->ComboBox1->currentText(), "b");
  QAbstractItemModel* grid = form.ui()->StringGrid_Color->model();
  EXPECT_EQ(grid->data(grid->index(6, 3)).toString(), "+3.000");
  grid->setData(grid->index(6, 7), "-1");  // R速度
  // This already changes the text shown in the box, so finding "b" there afterwards proves that
  // the refusal put the old choice back.
  form.ui()->ComboBox1->setCurrentIndex(0);
  emit form.ui()->ComboBox1->activated(0);
  EXPECT_EQ(form.ui()->ComboBox1->currentText(), "b");  // put back
  EXPECT_EQ(form.TemplateName(), "b");
  grid->setData(grid->index(6, 7), "60");
  form.ui()->ComboBox1->setCurrentIndex(0);
  emit form.ui()->ComboBox1->activated(0);
  EXPECT_EQ(form.TemplateName(), "a");
  // The depth has gone from +3.000 to +1.000, so the grid was refilled from "a" and not just the
  // name changed.
  EXPECT_EQ(grid->data(grid->index(6, 3)).toString(), "+1.000");
  form.close();
}

}  // namespace

namespace {

// The grid's headings with the program's font: "def" and "255" beside the
// rows, each column heading on its lines, all whole.
TEST_F(TemplateDir, HeadingsShowWholeWithTheProgramFont) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetDetails(true);
  form.ShowModeless([](bool) {});
  // The sizes measured below depend on the layout, so the window has to be really on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QHeaderView* side = form.ui()->StringGrid_Color->verticalHeader();
  QHeaderView* top = form.ui()->StringGrid_Color->horizontalHeader();
  const int margin = side->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, side);
  for (int row : {0, 188, 255}) {
    const QString label = QString::fromStdString(DxfConfRowLabel(row));
    // The margin is taken off twice, once for each side of the label.
    EXPECT_GE(side->width() - 2 * margin, side->fontMetrics().horizontalAdvance(label)) << label.toStdString();
  }
  const QFontMetrics fm = top->fontMetrics();
  // Headings are numbered from 1 and grid columns from 0, so heading c belongs to column c - 1 and
  // the last heading is kDxfConfColumns - 1.
  for (int c = 1; c < kDxfConfColumns; ++c) {
    const int width = form.ui()->StringGrid_Color->columnWidth(c - 1) - 2;
    const QString text = DxfConfHeadingText(QString::fromStdString(DxfConfHeader(c)), fm, width);
    const QStringList lines = text.split('\n');
    // With a line spacing of 15 pixels, for example, a heading broken into two lines needs 30 and
    // the header must be at least 32 high.
    EXPECT_LE(static_cast<int>(lines.size()) * fm.lineSpacing(), top->height() - 2) << text.toStdString();
    for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), width) << l.toStdString();
  }
  // Every column still fits beside them.
  int columns = side->width();
  for (int c = 0; c < kDxfConfColumns - 1; ++c) columns += form.ui()->StringGrid_Color->columnWidth(c);
  // The row header's width is on both sides and cancels out: what is tested is that the columns
  // together are no wider than the viewport, so none needs scrolling to.
  EXPECT_LE(columns, form.ui()->StringGrid_Color->viewport()->width() + side->width());
  form.close();
}

}  // namespace
