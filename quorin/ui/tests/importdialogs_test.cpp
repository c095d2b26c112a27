// The import option dialogs and their rules: the DXF layer scan, the PCB
// layer list and presets, the reader choice and the fitted view.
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
#include "quorin/import/dxfread.h"
#include "quorin/ui/PatCutLoad.h"
#include "quorin/ui/importrules.h"
#include "quorin/ui/layerlist.h"
#include "quorin/ui/ocdsel.h"
#include "quorin/ui/sellayer.h"
#include "quorin/ui/sellayersfc.h"
#include "quorin/ui/viewgeom.h"

namespace {

// A DXF text from (code, value) pairs.
std::string Dxf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::string s;
  for (const auto& [c, v] : pairs) s += std::string(c) + "\r\n" + v + "\r\n";
  return s;
}

std::vector<std::string> Scan(const std::string& text) {
  std::vector<std::string> names;
  ScanDxfLayers(text, {}, [&](const std::string& n) { names.push_back(n); });
  return names;
}

TEST(DxfLayerScan, ListsTheLayersEntitiesUseOnceInOrderOfFirstUse) {
  const std::string text = Dxf({{"0", "SECTION"}, {"2", "TABLES"},
                                {"0", "LAYER"},   {"8", "Unused"},     // defined only
                                {"0", "ENDSEC"},  {"0", "SECTION"},    {"2", "BLOCKS"},
                                {"0", "LINE"},    {"8", "B"},          {"0", "ENDSEC"},
                                {"0", "SECTION"}, {"2", "ENTITIES"},   {"0", "LINE"},
                                {"8", "0"},       {"0", "LINE"},       {"8", "A"},
                                {"0", "POLYLINE"}, {"8", "P"},         {"0", "VERTEX"},
                                {"8", "V"},       {"0", "SEQEND"},     {"8", "P"},
                                {"0", "CIRCLE"},  {"8", "B"},          {"0", "TEXT"},
                                {"8", "a"},       {"0", "ENDSEC"},     {"0", "EOF"}});
  EXPECT_EQ(Scan(text), (std::vector<std::string>{"B", "A", "P", "a"}));
}

TEST(DxfLayerScan, EndsQuietlyOnABadCodeAndIgnoresAnOddLastLine) {
  const std::string head = Dxf({{"0", "SECTION"}, {"  2", "ENTITIES"}, {"0", "LINE"}, {"8", "A"}});
  EXPECT_EQ(Scan(head + "x8\r\nB\r\n0\r\nLINE\r\n8\r\nC\r\n"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(Scan(head + "8"), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(Scan("").empty());
  bool asked = false;
  std::vector<std::string> names;
  ScanDxfLayers(head, [&] { return std::exchange(asked, true); },
                [&](const std::string& n) { names.push_back(n); });
  EXPECT_TRUE(names.empty());  // stopped before the first entity's layer
}

TEST(DxfLayerScan, OkNeedsACheckedLayerOrADrawingOnLayer0Alone) {
  struct Case {
    int listed, checked;
    bool done, layer0, ok;
  };
  const Case cases[] = {
      {2, 1, false, false, true},  {2, 0, true, true, false},  // other layers: one must be checked
      {0, 0, true, true, true},                                // layer "0" is all there is
      {0, 0, false, true, false},                              // the scan may still list more
      {0, 0, true, false, false},                              // nothing to read at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(DxfLayerOkEnabled(c.listed, c.checked, c.done, c.layer0), c.ok)
        << c.listed << " " << c.checked << " " << c.done << " " << c.layer0;
  EXPECT_TRUE(ScanDxfLayers(Dxf({{"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "LINE"}, {"8", "0"}}), {},
                            [](const std::string&) {}));
  EXPECT_FALSE(ScanDxfLayers(Dxf({{"0", "SECTION"}, {"2", "TABLES"}, {"0", "LAYER"}, {"8", "0"}}), {},
                             [](const std::string&) {}));
}

TEST(PcbLayerList, ReadsTheLayerDefSectionOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"[LayerDef]\r\n1:NAME=Solder,1\r\n8:NAME=Drill,\r\n[Other]\r\n2:NAME=X,\r\n", true,
       {"1:Solder", "8:Drill"}},
      {"[LayerDef]\n3:NAME=Silk\n", true, {"3:"}},
      {"[LayerDef]\n4:COLOR=1\n\n5:NAME=Top,C=2\n", true, {"4:", "5:Top"}},
      {"[LayerDef ]\n1:NAME=A,\n[layerdef]\n2:NAME=B,\n", true, {}},
      {"[Header]\nVERSION=2\n", true, {}},
      {"[LayerDef]\n1:NAME=A,\nx:NAME=B,\n2:NAME=C,\n", false, {"1:A"}},
      {"[LayerDef]\n1:NAME=A,\nNAME=B,\n", false, {"1:A"}},  // no ':' names no layer
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries;
    EXPECT_EQ(PcbLayerEntries(c.text, entries), c.ok) << c.text;
    EXPECT_EQ(entries, c.entries) << c.text;
  }
}

TEST(PcbLayerList, EntryNumbersAndTheIndexOfALayer) {
  const std::vector<std::string> list{"なし", "1:Solder", "7:Outline", "8:Drill", "7:Again"};
  EXPECT_EQ(LayerEntryNumber("なし"), -1);
  EXPECT_EQ(LayerEntryNumber("12:x:y"), 12);
  EXPECT_EQ(FindLayerIndex(list, -1), 0);
  EXPECT_EQ(FindLayerIndex(list, 7), 2);
  EXPECT_EQ(FindLayerIndex(list, 8), 3);
  EXPECT_EQ(FindLayerIndex(list, 2), -1);
}

TEST(ImportRules, TheReaderFollowsTheExtensionInUpperCase) {
  EXPECT_EQ(ImportKindOf("/a/b.dxf"), TImportKind::Dxf);
  EXPECT_EQ(ImportKindOf("B.SFC"), TImportKind::Sfc);
  EXPECT_EQ(ImportKindOf("x.Pcb"), TImportKind::Pcb);
  EXPECT_EQ(ImportKindOf("job.ocd"), TImportKind::Ocd);
  EXPECT_EQ(ImportKindOf("notes.TXT"), TImportKind::None);
  EXPECT_EQ(ImportKindOf("/dir.dxf/file"), TImportKind::None);
}

TEST(ImportRules, ADrawingIsFittedAndCentred) {
  // 380 × 100 mm in 800 × 600 pixels needs 0.475 mm per pixel: step 0.5.
  const TFitView v = FitDrawing(10, 390, 0, 100, 200, 50, 800, 600);
  EXPECT_EQ(v.zoomindex, 31);
  EXPECT_DOUBLE_EQ(ZoomStep(31), 0.5);
  EXPECT_DOUBLE_EQ(v.originx, 200 - 400 * 0.5);
  EXPECT_DOUBLE_EQ(v.originy, 50 - 300 * 0.5);
  EXPECT_EQ(FitDrawing(0, 1e12, 0, 1, 0, 0, 800, 600).zoomindex, kZoomCount - 1);
  EXPECT_EQ(FitDrawing(0, 0, 0, 0, 0, 0, 800, 600).zoomindex, 0);
}

TEST(ImportRules, ProgressTexts) {
  EXPECT_STREQ(ReaderPhaseText(1), "図面を回転中");
  EXPECT_EQ(ReaderPhaseText(3), nullptr);
  EXPECT_STREQ(ConvertPhaseText(6), "孔の切削順序を再構成中");
  EXPECT_EQ(ConvertPhaseText(-1), nullptr);
  EXPECT_EQ(ProgressText("ファイルを読み込み中", 42), "ファイルを読み込み中(42%)");
}

// ---- the layer scan against the reader ------------------------------------------------

// The same files through the dialog's scan thread and the reader: the listed
// layers are exactly those the reader takes more from, and with them all
// chosen it reads what it reads with every layer the file names.
TEST(DxfLayerScan, ListsWhatTheReaderTakesWhateverTheBlanks) {
  auto entity = [](const char* kind, const char* layer, double y) {
    return std::string("0\r\n") + kind + "\r\n8\r\n" + layer + "\r\n10\r\n0\r\n20\r\n" + std::to_string(y) +
           "\r\n11\r\n5\r\n21\r\n" + std::to_string(y) + "\r\n";
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> everylayer;  // every layer name the file uses
  };
  const std::string lines = entity("LINE", "A", 0) + entity("LINE", "B", 1) + entity("LINE", "0", 2);
  const std::vector<Case> cases = {
      {"plain", "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + lines + "0\r\nENDSEC\r\n0\r\nEOF\r\n", {"A", "B"}},
      {"blanks after names", "0\r\nSECTION \r\n2\r\nENTITIES \r\n" + lines + "0\r\nENDSEC \r\n0\r\nEOF \r\n",
       {"A", "B"}},
      {"tabs and padded codes",
       "  0\r\n\tSECTION\r\n  2\r\nENTITIES\t\r\n" + lines + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n", {"A", "B"}},
      {"padded entity names",
       "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOLYLINE \r\n8\r\nP\r\n0\r\nVERTEX \r\n8\r\nV\r\n10\r\n0\r\n20\r\n0\r\n"
       "0\r\nVERTEX \r\n8\r\nV\r\n10\r\n1\r\n20\r\n0\r\n0\r\nSEQEND \r\n8\r\nP\r\n" +
           entity("LINE ", "A", 3) + "0\r\nENDSEC\r\n0\r\nEOF\r\n",
       {"P", "V", "A"}},
      {"blocks with blanks",
       "0\r\nSECTION\r\n2\r\nBLOCKS \r\n0\r\nBLOCK\r\n8\r\n0\r\n2\r\nK\r\n10\r\n0\r\n20\r\n0\r\n" + entity("LINE", "0", 0) +
           "0\r\nENDBLK\r\n8\r\n0\r\n0\r\nENDSEC\r\n0\r\nSECTION\r\n2\r\nENTITIES \r\n0\r\nINSERT\r\n8\r\n0\r\n2\r\nK\r\n"
           "10\r\n50\r\n20\r\n0\r\n" + entity("LINE", "C", 4) + "0\r\nENDSEC\r\n0\r\nEOF\r\n",
       {"C"}},
      {"entities outside any section",
       "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + entity("LINE", "A", 0) + "0\r\nENDSEC\r\n" + entity("LINE", "X", 1) +
           "0\r\nEOF\r\n",
       {"A", "X"}},
  };
  char tmpl[] = "/tmp/qlayscanXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/d.dxf";
    std::ofstream(path, std::ios::binary) << c.text;
    TDXFLAYERENUM scan(path);
    scan.Start();
    scan.WaitFor();
    const std::vector<std::string> listed = scan.TakeNames();
    auto read = [&](const std::vector<std::string>& layers) {
      TDXFITEMS items;
      TDXFREAD r;
      r.filename = path;
      r.items = &items;
      r.layers = layers;
      r.Execute();
      EXPECT_EQ(r.error, 0);
      return items.Count();
    };
    const int base = read({});
    EXPECT_EQ(read(listed), read(c.everylayer)) << "a layer the reader takes is missing from the list";
    for (const std::string& l : listed) EXPECT_GT(read({l}), base) << "listed but never read: " << l;
    EXPECT_EQ(scan.UsesLayer0(), base > 0);
  }
  std::filesystem::remove_all(dir);
}

// ---- the forms ----------------------------------------------------------------------

class ImportDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qimpdlgXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Runs f once the form's modal loop runs.
  static void InLoop(QObject* owner, std::function<void()> f) { plat::ui::answer_next(owner, std::move(f)); }

  std::string dir_;
  plat::ui::ScriptedMessageBoxes boxes_;
};

QString Texts(const QListWidget* list) {
  QStringList t;
  for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
  return t.join(',');
}

TEST_F(ImportDialogs, DxfLayersArriveAndCheckingOneEnablesOk) {
  TForm_SelectLayer f;
  f.FileName = Write("d.dxf", plat::utf8_to_cp932_lossy(Dxf(
                                  {{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "0"},
                                   {"0", "LINE"}, {"8", "外形"}, {"0", "LINE"}, {"8", "Holes"},
                                   {"0", "LINE"}, {"8", "外形"}, {"0", "ENDSEC"}})));
  f.Angle = 2;
  f.Reverse = true;
  InLoop(&f, [&] {
    f.Enumerator()->WaitFor();
    f.PullLayers();
    EXPECT_EQ(Texts(f.CheckListBox1), QString::fromUtf8("外形,Holes"));
    EXPECT_EQ(f.ComboBox_Angle->currentText(), "180");
    EXPECT_FALSE(f.Button1->isEnabled());
    f.CheckListBox1->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(f.Button1->isEnabled());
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
    f.CheckBox_OrgAdjust->setChecked(false);
    f.Button2->click();
  });
  EXPECT_FALSE(f.Execute());
  EXPECT_TRUE(f.OrgAdjust);
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"Holes"}));
}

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
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    InLoop(&f, [&] {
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

TEST_F(ImportDialogs, ADoubleClickChoosesItsEntryWithTheCheckedOnes) {
  TForm_SelectLayer f;
  f.FileName = Write("d.dxf", Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"}, {"8", "A"},
                                   {"0", "LINE"}, {"8", "B"}, {"0", "LINE"}, {"8", "C"}}));
  InLoop(&f, [&] {
    f.Enumerator()->WaitFor();
    f.PullLayers();
    ASSERT_EQ(f.CheckListBox1->count(), 3);
    f.CheckListBox1->item(2)->setCheckState(Qt::Checked);
    f.CheckListBox1->setCurrentRow(1);
    emit f.CheckListBox1->itemDoubleClicked(f.CheckListBox1->item(1));
  });
  ASSERT_TRUE(f.Execute());
  EXPECT_EQ(f.LayerNames, (std::vector<std::string>{"B", "C"}));
}

TEST_F(ImportDialogs, ClosingWhileALargeFileIsScannedEndsTheScan) {
  std::string big = Dxf({{"0", "SECTION"}, {"2", "ENTITIES"}});
  for (int i = 0; i < 200000; ++i) big += "0\r\nLINE\r\n8\r\nL" + std::to_string(i % 50) + "\r\n";
  TForm_SelectLayer f;
  f.FileName = Write("big.dxf", big);
  InLoop(&f, [&] { f.Button2->click(); });
  EXPECT_FALSE(f.Execute());
  EXPECT_EQ(f.Enumerator(), nullptr);
}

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
  EXPECT_TRUE(f.LayerNames.empty());
}

TEST_F(ImportDialogs, OcdOptionsAreStoredOnOkOnly) {
  TForm_OcdSelect f;
  f.Angle = 1;
  f.AutoOrigin = true;
  InLoop(&f, [&] {
    EXPECT_EQ(f.ComboBox1->currentText(), QString::fromUtf8("90°"));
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
  f.LayerPattern = 1, f.LayerHole = 8, f.LayerOuter = 7, f.LayerOther = -1, f.HReverse = true;
  InLoop(&f, [&] {
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("1:ハンダ面"));
    EXPECT_EQ(f.ComboBox_LayerHole->currentIndex(), -1);  // layer 8 is not defined
    EXPECT_EQ(f.ComboBox_LayerOuter->currentText(), QString::fromUtf8("7:外形"));
    EXPECT_EQ(f.ComboBox_LayerOther->currentText(), QString::fromUtf8("なし"));
    EXPECT_EQ(f.ComboBox_LayerOther->count(), 4);
    EXPECT_TRUE(f.CheckBox_HReverse->isChecked());
    f.Button_Pat2->click();
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("2:部品面"));
    EXPECT_FALSE(f.CheckBox_HReverse->isChecked());
    f.Button_Pat1->click();
    EXPECT_EQ(f.ComboBox_LayerPattern->currentText(), QString::fromUtf8("1:ハンダ面"));
    EXPECT_TRUE(f.CheckBox_HReverse->isChecked());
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

TEST_F(ImportDialogs, APcbFileWithoutLayersCannotBeImported) {
  TForm_PatCutLoad f;
  for (const std::string& file : {dir_ + "/missing.pcb", Write("bad.pcb", "[LayerDef]\r\nA:NAME=x,\r\n")}) {
    f.FileName = file;
    boxes_.answer(plat::ui::MsgResult::Ok);
    EXPECT_FALSE(f.Execute());
  }
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("レイヤーの取得に失敗しました"));
}

}  // namespace
