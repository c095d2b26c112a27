// The import option dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"

namespace {

// A DXF text from (code, value) pairs.
std::string Dxf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  // Each pair becomes two CRLF-ended lines, the group code and then its value: {"0", "LINE"} gives
  // "0\r\nLINE\r\n". Nothing is added at the end, so a text has an ENDSEC or EOF only if the
  // caller lists it.
  std::string s;
  for (const auto& [c, v] : pairs) s += std::string(c) + "\r\n" + v + "\r\n";
  return s;
}

// ---- the forms ----------------------------------------------------------------------

class ImportDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qimpdlgXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal in ec instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the CRLFs and the CP932 bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before a form opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Runs f once the form's modal loop runs.
  static void InLoop(QObject* owner, std::function<void()> f) { plat::ui::answer_next(owner, std::move(f)); }

  std::string dir_;
  // Holds the results queued with answer() and records each box in shown(), so a test can also
  // check that no box came up.
  plat::ui::ScriptedMessageBoxes boxes_;
};

// The row texts in list order, joined by commas, so that one comparison covers content, order and
// duplicates.
QString Texts(const QListWidget* list) {
  QStringList t;
  for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
  return t.join(',');
}

// The four lines lie on "0", 外形, Holes and 外形 again. The list shows 外形,Holes: layer "0" is left
// out, a repeated name appears once, and the order is that of first appearance.
TEST_F(ImportDialogs, DxfLayersArriveAndCheckingOneEnablesOk) {
  TForm_SelectLayer f;
  f.FileName = Write("d.dxf", plat::utf8_to_cp932_lossy(Dxf(
                                  {{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "0"},
                                   {"0", "LINE"}, {"8", "外形"}, {"0", "LINE"}, {"8", "Holes"},
                                   {"0", "LINE"}, {"8", "外形"}, {"0", "ENDSEC"}})));
  f.Angle = 2;
  f.Reverse = true;
  // The steps are handed over before Execute(), which blocks in the modal loop until one of them
  // closes the form. What they capture by reference outlives them for that reason.
  InLoop(&f, [&] {
    // WaitFor() lets the scan thread finish and PullLayers() then brings its names into the list,
    // so the checks below don't depend on timing.
    f.Enumerator()->WaitFor();
    f.PullLayers();
    EXPECT_EQ(Texts(f.CheckListBox1), QString::fromUtf8("外形,Holes"));
    EXPECT_EQ(f.ComboBox_Angle->currentText(), "180");
    EXPECT_FALSE(f.Button1->isEnabled());
    f.CheckListBox1->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(f.Button1->isEnabled());
    // OK follows the present check marks: taking the only one away disables it again.
    f.CheckListBox1->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(f.Button1->isEnabled());
    f.CheckListBox1->item(1)->setCheckState(Qt::Checked);
    f.CheckBox_OrgAdjust->setChecked(true);
    plat::ui::save_form_png(&f, "TForm_SelectLayer");
    f.Button1->click();
  });
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"Holes"}));
  EXPECT_TRUE(f.OrgAdjust);
  EXPECT_EQ(f.Angle, 2);
  EXPECT_EQ(f.Enumerator(), nullptr);  // joined and gone with its queue

  // Cancel keeps the options and the names of the run before.
  InLoop(&f, [&] {
    // The box is cleared on screen only. OrgAdjust must still be true afterwards, as the first run
    // stored it.
    f.CheckBox_OrgAdjust->setChecked(false);
    f.Button2->click();
  });
  EXPECT_FALSE(f.Execute());
  EXPECT_TRUE(f.OrgAdjust);
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"Holes"}));
}

// Layer "0" gets no row, so a drawing that has nothing else leaves the list empty. OK must then
// work without a check mark, and the empty LayerNames is a valid answer.
TEST_F(ImportDialogs, ADrawingOnLayer0AloneCanBeRead) {
  const std::vector<std::string> files = {
      Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "0"}, {"0", "ENDSEC"}, {"0", "EOF"}}),
      // only inside a block inserted on layer "0"
      Dxf({{"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "BLOCK"}, {"8", "0"}, {"2", "K"}, {"0", "LINE"}, {"8", "0"},
           {"0", "ENDBLK"}, {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "INSERT"}, {"8", "0"},
           {"2", "K"}, {"0", "ENDSEC"}, {"0", "EOF"}}),
  };
  for (const std::string& text : files) {
    TForm_SelectLayer f;
    f.FileName = Write("zero.dxf", text);
    // A stale name from an earlier choice: OK has to replace it with the empty list, not leave it
    // standing.
    f.LayerNames = {"old"};
    InLoop(&f, [&] {
      EXPECT_FALSE(f.Button1->isEnabled());  // not before the scan has ended
      f.Enumerator()->WaitFor();
      f.PullLayers();
      EXPECT_EQ(f.CheckListBox1->count(), 0);
      EXPECT_TRUE(f.Button1->isEnabled());
      f.Button1->click();
    });
    ASSERT_TRUE(f.Execute());
    EXPECT_TRUE(f.LayerNames.empty());
  }
  // Beside another layer, layer "0" still needs nothing: a layer is checked.
  TForm_SelectLayer f;
  f.FileName = Write("two.dxf", Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "0"},
                                     {"0", "LINE"}, {"8", "A"}, {"0", "ENDSEC"}, {"0", "EOF"}}));
  InLoop(&f, [&] {
    f.Enumerator()->WaitFor();
    f.PullLayers();
    EXPECT_FALSE(f.Button1->isEnabled());
    f.Button2->click();
  });
  EXPECT_FALSE(f.Execute());
}

TEST_F(ImportDialogs, SpaceTicksTheFirstLayerOnceTheRowsArrive) {
  // The list has the keyboard from the start, and its first rows, which come
  // after it took the focus, bring a current row for Space to tick. The
  // second run opens after one that ended with the focus on another box.
  TForm_SelectLayer f;
  f.FileName = Write("keys.dxf", Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "A"},
                                      {"0", "LINE"}, {"8", "B"}, {"0", "ENDSEC"}, {"0", "EOF"}}));
  // Both runs use the same form. Space toggles, so a check mark left over from run 0 would be
  // removed in run 1, and rows left over would make the count 4 instead of 2.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    InLoop(&f, [&] {
      // Qt has no focus widget until one of the program's windows is active, so the focus can only
      // be checked after this wait.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
      EXPECT_EQ(QApplication::focusWidget(), f.CheckListBox1);
      f.Enumerator()->WaitFor();
      f.PullLayers();
      EXPECT_EQ(f.CheckListBox1->count(), 2);
      if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Space);
      EXPECT_EQ(f.CheckListBox1->item(0)->checkState(), Qt::Checked);
      EXPECT_EQ(f.CheckListBox1->item(1)->checkState(), Qt::Unchecked);
      EXPECT_TRUE(f.Button1->isEnabled());
      f.ComboBox_Angle->setFocus();
      f.accept();
    });
    ASSERT_TRUE(f.Execute());
    EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"A"}));
  }
}

// B is double-clicked without being checked and C is checked. The result is B,C in list order, and
// no OK click is needed: the double click itself accepts the form.
TEST_F(ImportDialogs, ADoubleClickChoosesItsEntryWithTheCheckedOnes) {
  TForm_SelectLayer f;
  f.FileName = Write("d.dxf", Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "A"},
                                   {"0", "LINE"}, {"8", "B"}, {"0", "LINE"}, {"8", "C"}}));
  InLoop(&f, [&] {
    f.Enumerator()->WaitFor();
    f.PullLayers();
    ASSERT_EQ(f.CheckListBox1->count(), 3);
    f.CheckListBox1->item(2)->setCheckState(Qt::Checked);
    // Emitting the signal by hand does not move the current row as a real double click would, so
    // it is set first.
    f.CheckListBox1->setCurrentRow(1);
    emit f.CheckListBox1->itemDoubleClicked(f.CheckListBox1->item(1));
  });
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"B", "C"}));
}

TEST_F(ImportDialogs, ClosingWhileALargeFileIsScannedEndsTheScan) {
  std::string big = Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}});
  // 200000 entities over just 50 names, L0 to L49: a long scan with a short list.
  for (int i = 0; i < 200000; ++i) big += "0\r\nLINE\r\n8\r\nL" + std::to_string(i % 50) + "\r\n";
  TForm_SelectLayer f;
  f.FileName = Write("big.dxf", big);
  // No WaitFor() here: Cancel comes while the scan may still be running, and Execute() itself has
  // to end the thread before it returns.
  InLoop(&f, [&] { f.Button2->click(); });
  EXPECT_FALSE(f.Execute());
  EXPECT_EQ(f.Enumerator(), nullptr);
}

// Unlike the DXF list, this one keeps both "A" entries, has its rows without waiting for a scan,
// and offers OK with nothing checked.
TEST_F(ImportDialogs, SfcLayersAreListedAsDefinedAndCancelEmptiesTheChoice) {
  TForm_SelectLayerSFC f;
  f.FileName = Write("d.sfc", plat::utf8_to_cp932_lossy(
                                  "DATA;\r\n/*SXF\r\n#1=layer_feature('A')#2=layer_feature('図枠')"
                                  "#3=layer_feature('A')\r\nSXF*/\r\n"));
  InLoop(&f, [&] {
    EXPECT_EQ(Texts(f.CheckListBox1), QString::fromUtf8("A,図枠,A"));
    EXPECT_TRUE(f.Button1->isEnabled());
    f.CheckListBox1->item(2)->setCheckState(Qt::Checked);
    f.CheckBox_IgnoreColor->setChecked(true);
    plat::ui::save_form_png(&f, "TForm_SelectLayerSFC");
    f.Button1->click();
  });
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"A"}));
  EXPECT_TRUE(f.IgnoreColor);

  InLoop(&f, [&] {
    f.CheckBox_IgnoreColor->setChecked(false);
    f.Button2->click();
  });
  EXPECT_FALSE(f.Execute());
  EXPECT_TRUE(f.IgnoreColor);
  // Cancel clears LayerNames but leaves IgnoreColor alone, whereas the DXF form keeps both its
  // names and its options.
  EXPECT_TRUE(f.LayerNames.empty());
}

TEST_F(ImportDialogs, OcdOptionsAreStoredOnOkOnly) {
  TForm_OcdSelect f;
  f.Angle = 1;
  f.AutoOrigin = true;
  InLoop(&f, [&] {
    EXPECT_EQ(f.ComboBox1->currentText(), QString::fromUtf8("90°"));
    // Angle is the index in this box, 1 being 90°. Index 3 is chosen in both runs, but Angle stays
    // 1 after Cancel and becomes 3 after OK.
    f.ComboBox1->setCurrentIndex(3);
    f.CheckBox2->setChecked(true);
    plat::ui::save_form_png(&f, "TForm_OcdSelect");
    f.Button2->click();
  });
  EXPECT_FALSE(f.Execute());
  EXPECT_EQ(f.Angle, 1);
  EXPECT_FALSE(f.Reverse);
  InLoop(&f, [&] {
    f.ComboBox1->setCurrentIndex(3);
    f.CheckBox1->setChecked(false);
    f.Button1->click();
  });
  EXPECT_TRUE(f.Execute());
  EXPECT_EQ(f.Angle, 3);
  EXPECT_FALSE(f.AutoOrigin);
}

TEST_F(ImportDialogs, PcbLayersPresetsAndTheStoredChoice) {
  TForm_PatCutLoad f;
  f.FileName = Write("b.pcb", plat::utf8_to_cp932_lossy(
                                  "[Header]\r\n[LayerDef]\r\n1:NAME=ハンダ面,COLOR=1\r\n"
                                  "2:NAME=部品面,COLOR=3\r\n7:NAME=外形,COLOR=5\r\n[DrawItems]\r\n"));
  // These are layer numbers as in the file, not list positions; -1 stands for なし (none).
  f.LayerPattern = 1, f.LayerHole = 8, f.LayerOuter = 7, f.LayerOther = -1, f.HReverse = true;
  InLoop(&f, [&] {
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("1:ハンダ面"));
    EXPECT_EQ(f.ComboBox_LayerHole->currentIndex(), -1);  // layer 8 is not defined
    EXPECT_EQ(f.ComboBox_LayerOuter->currentText(), QString::fromUtf8("7:外形"));
    EXPECT_EQ(f.ComboBox_LayerOther->currentText(), QString::fromUtf8("なし"));
    // The three defined layers and なし.
    EXPECT_EQ(f.ComboBox_LayerOther->count(), 4);
    EXPECT_TRUE(f.CheckBox_HReverse->isChecked());
    // The two preset buttons set the pattern layer and the mirror box together: Pat2 takes layer 2
    // unmirrored, Pat1 layer 1 mirrored.
    f.Button_Pat2->click();
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("2:部品面"));
    EXPECT_FALSE(f.CheckBox_HReverse->isChecked());
    f.Button_Pat1->click();
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("1:ハンダ面"));
    EXPECT_TRUE(f.CheckBox_HReverse->isChecked());
    // Index 2 comes back as layer 2, not 7, because one entry stands before the three layers.
    f.ComboBox_LayerHole->setCurrentIndex(2);
    plat::ui::save_form_png(&f, "TForm_PatCutLoad");
    f.Button1_Ok->click();
  });
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.LayerPattern, 1);
  EXPECT_EQ(f.LayerHole, 2);
  EXPECT_EQ(f.LayerOuter, 7);
  EXPECT_EQ(f.LayerOther, -1);
  EXPECT_TRUE(f.HReverse);
  EXPECT_TRUE(boxes_.shown().empty());
}

// One file does not exist and the other has "A" where a layer number belongs. Both end in a
// message box and a false Execute() without the form's loop being needed, so no InLoop step is set
// up.
TEST_F(ImportDialogs, APcbFileWithoutLayersCannotBeImported) {
  TForm_PatCutLoad f;
  for (const std::string& file : {dir_ + "/missing.pcb", Write("bad.pcb", "[LayerDef]\r\nA:NAME=x,\r\n")}) {
    f.FileName = file;
    // Queued beforehand, because the box comes up inside Execute().
    boxes_.answer(plat::ui::MsgResult::Ok);
    EXPECT_FALSE(f.Execute());
  }
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("レイヤーの取得に失敗しました"));
}

}  // namespace
