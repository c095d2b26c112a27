// The conversion-template dialog: the grid's texts, checks and edits, the
// template files, and every way out of conversion mode.
#include "quorin/ui/dxfconf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/framework/exceptions.h"
#include "platform/framework/progdir.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/model/utils.h"
#include "quorin/machining/report.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::MsgResult;

// Points the program folder at a fresh temporary folder.
class TemplateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("quorin_dxfconf_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Template");
    SetProgramDir(dir_.string());
  }
  void TearDown() override {
    SetProgramDir("");
    fs::remove_all(dir_);
  }
  std::string TemplateFile(const std::string& file) const { return (dir_ / "Template" / file).string(); }
  void WriteTemplate(const std::string& file, const TCUTCONDITIONS& conds) {
    ASSERT_TRUE(WriteTemplateFile(TemplateFile(file), conds));
  }
  static TCUTCONDITIONS Defaults() {
    TCUTCONDITIONS c{};
    SetDxfConfDefaults(c);
    return c;
  }
  std::string Read(const std::string& file) const {
    std::ifstream f(TemplateFile(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

// ---- plain rules ------------------------------------------------------------------

TEST(DxfConfGrid, ZPositionsCheckEachOther) {
  struct Case {
    double fast, begin, depth;
    bool col2, col3, col4;
  } cases[] = {
      {-1, 0, 1, true, true, true},
      {-1, 2, 1, true, false, false},
      {2, 0, 1, false, false, false},
      {0, 0, 0, true, true, true},
  };
  for (const Case& k : cases) {
    TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
    c.fastzpos = k.fast;
    c.beginzpos = k.begin;
    c.depth = k.depth;
    EXPECT_EQ(DxfConfCellValid(c, 2), k.col2) << k.fast << " " << k.begin << " " << k.depth;
    EXPECT_EQ(DxfConfCellValid(c, 3), k.col3) << k.fast << " " << k.begin << " " << k.depth;
    EXPECT_EQ(DxfConfCellValid(c, 4), k.col4) << k.fast << " " << k.begin << " " << k.depth;
  }
}

TEST(DxfConfGrid, PositiveAndNonNegativeColumns) {
  TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
  for (int col = 5; col <= 11; ++col) {
    TCUTCONDITION z = c;
    ASSERT_TRUE(DxfConfSetCellText(z, col, "0"));
    EXPECT_FALSE(DxfConfCellValid(z, col)) << col;
  }
  TCUTCONDITION z = c;
  DxfConfSetCellText(z, 12, "0");
  EXPECT_TRUE(DxfConfCellValid(z, 12));
  DxfConfSetCellText(z, 12, "-0.1");
  EXPECT_FALSE(DxfConfCellValid(z, 12));
  DxfConfSetCellText(z, 13, "0");
  EXPECT_TRUE(DxfConfCellValid(z, 13));
  DxfConfSetCellText(z, 13, "-1");
  EXPECT_FALSE(DxfConfCellValid(z, 13));
}

TEST(DxfConfGrid, TypedTextsAndTheirDisplay) {
  struct Case {
    int column;
    const char* typed;
    const char* shown;
  } cases[] = {
      {2, "-1.5", "-1.500"},
      {3, "2", "+2.000"},
      {4, "abc", "+0.000"},   // not a number counts as 0
      {5, "", "0.000"},       // empty text is 0
      {9, "3.14159", "3.142"},
      {13, "12000.9", "12000"},
      {13, "99999999999999", "2147483647"},  // saturates
      {13, "-99999999999999", "-2147483648"},
      {14, "6.7", "斜面"},
      {14, "-1", "標準"},
  };
  for (const Case& k : cases) {
    TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
    EXPECT_TRUE(DxfConfSetCellText(c, k.column, k.typed)) << k.typed;
    EXPECT_EQ(DxfConfCellText(c, k.column, TTAPCONFIG(0), TTAPCONFIG(1)), k.shown) << k.typed;
  }
  TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
  c.cuttype = 3;
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "9"));
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "-2"));
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "99999999999"));
  EXPECT_EQ(c.cuttype, 3);
  EXPECT_EQ(DxfConfEditText(c, 14), "3");
  c.convert = false;
  EXPECT_EQ(DxfConfCellText(c, 1, TTAPCONFIG(0), TTAPCONFIG(1)), "X");
}

// The grid's 48 px columns with the program's font: a number that does not
// fit loses its end, never its start.
TEST(DxfConfGrid, NumbersTooWideForTheirCellKeepTheirStart) {
  const QFontMetrics fm(QApplication::font());
  const int width = 48 - 4;  // the cell less its margins
  for (const char* text : {"120.000", "+0.000", "2147483647", "-2147483648", "12000.000", "標準"}) {
    const QString shown = DxfConfFittedText(QString::fromUtf8(text), fm, width);
    EXPECT_LE(fm.horizontalAdvance(shown), width) << text;
    if (shown != QString::fromUtf8(text)) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << text;
      EXPECT_TRUE(QString::fromUtf8(text).startsWith(shown.chopped(1))) << text;
    }
  }
  EXPECT_NE(DxfConfFittedText("2147483647", fm, width), "2147483647");  // really too wide
}

TEST(DxfConfGrid, PropertySummary) {
  TTAPCONFIG tap(TTAPCONFIG::kTap), male(TTAPCONFIG::kMaleThread);
  tap.Append(TTapEntry{"M3", 1, 100, 3, 0.5, 2.5, 0.2});
  male.Append(TTapEntry{"M6", 2, 100, 6, 1, 5, 0.2});
  TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
  struct Case {
    int cuttype;
    std::function<void(TCUTCONDITION&)> set;
    const char* shown;
  } cases[] = {
      {7, [](TCUTCONDITION& x) { x.tapauto = true; }, "(自動)"},
      {7, [](TCUTCONDITION& x) { x.tapauto = false; x.SetTapEntry({"mine", 1, 100, 3, 0.5, 2.5, 0.2}); }, "M3"},
      {8, [](TCUTCONDITION& x) { x.tapauto = false; x.SetTapEntry({"M3", 1, 100, 3, 0.5, 2.5, 0.2}); }, "(ｶｽﾀﾑ)"},
      {8, [](TCUTCONDITION& x) { x.tapauto = false; x.SetTapEntry({"", 2, 100, 6, 1, 5, 0.2}); }, "M6"},
      {4, [](TCUTCONDITION& x) { x.ignoreinner = true; }, "内部無視"},
      {5, [](TCUTCONDITION& x) { x.ignoreinner = false; }, ""},
      {6, [](TCUTCONDITION& x) { x.slopeshape = -2; }, "▲"},
      {6, [](TCUTCONDITION& x) { x.slopeshape = 2; x.slopearc = true; }, "R180°"},
      {3, [](TCUTCONDITION& x) { x.ignoreinner = true; }, ""},
  };
  for (const Case& k : cases) {
    TCUTCONDITION x = c;
    x.cuttype = k.cuttype;
    k.set(x);
    EXPECT_EQ(PropertySummary(x, tap, male), k.shown) << k.cuttype;
  }
  EXPECT_FALSE(PropertyButtonEnabled(3));
  EXPECT_TRUE(PropertyButtonEnabled(4));
  EXPECT_TRUE(PropertyButtonEnabled(8));
}

TEST(DxfConfGrid, DefaultsKeepSlotAndDisplayColour) {
  TCUTCONDITION base;
  base.slotwidth = 7;
  base.displaycolour = 0x123456;
  base.toolwidth = 99;
  TCUTCONDITION c = DxfConfDefault(base);
  EXPECT_EQ(c.slotwidth, 7);
  EXPECT_EQ(c.displaycolour, 0x123456);
  EXPECT_EQ(c.toolwidth, 3.0);
  EXPECT_EQ(c.spinspeed, 10000);
  EXPECT_EQ(c.toolname, "dummy");
}

// ---- files ------------------------------------------------------------------------

// The dialog, the conversion and the report read the same templates: one
// written with its extension in capitals, and one with ':' in its name.
TEST_F(TemplateDir, ATemplateLoadsInTheDialogTheConversionAndTheReport) {
  TCUTCONDITIONS conds = Defaults();
  conds[2].depth = 1.25;
  for (const char* file : {"UP.CT", "a:b.ct"}) WriteTemplate(file, conds);
  TDxfConfModel m;
  m.ListTemplates();
  EXPECT_EQ(m.templates, (std::vector<std::string>{"UP", "a:b"}));
  for (const std::string& name : m.templates) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(m.LoadTemplate(name));
    EXPECT_EQ(m.working[2].depth, 1.25);
    TCUTCONDITIONS back{};
    EXPECT_TRUE(LoadConvTemplate(back, name));
    EXPECT_EQ(back[2].depth, 1.25);
    std::string report;
    EXPECT_TRUE(TREPORT().WriteTemplate(report, name));
  }
}

TEST_F(TemplateDir, WrittenTemplateReadsBackThroughTheConverter) {
  TCUTCONDITIONS conds = Defaults();
  conds[1].depth = 2.5;
  conds[1].cuttype = 6;
  conds[255].tapname = "M3";
  WriteTemplate("t.ct", conds);
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "t"));
  EXPECT_EQ(back[1].depth, 2.5);
  EXPECT_EQ(back[1].cuttype, 6);
  EXPECT_EQ(back[255].tapname, "M3");
  EXPECT_EQ(back[0].xyspeed, 120.0);
  const std::string text = Read("t.ct");
  EXPECT_NE(text.find("COLOR0="), std::string::npos);
  EXPECT_NE(text.find("COLOR255="), std::string::npos);
  EXPECT_LT(text.find("COLOR9="), text.find("COLOR10="));
}

TEST_F(TemplateDir, MalformedOrShortTemplateFailsToLoad) {
  TDxfConfModel m;
  std::ofstream(TemplateFile("short.ct")) << "[CONF]\r\nCOLOR0=1,2,3\r\n";
  TCUTCONDITIONS conds = Defaults();
  WriteTemplate("bad.ct", conds);
  {
    std::string t = Read("bad.ct");
    t.replace(t.find("COLOR7=") + 7, 0, "x");
    std::ofstream(TemplateFile("bad.ct"), std::ios::binary) << t;
  }
  EXPECT_FALSE(m.LoadTemplate("short"));
  EXPECT_FALSE(m.LoadTemplate("bad"));  // a malformed number counts as a failed load
  EXPECT_FALSE(m.LoadTemplate("none"));
  EXPECT_FALSE(m.LoadTemplate("../Template/bad"));
  EXPECT_EQ(m.working[7].fastzpos, -1.0);  // nothing half-read reaches the grid
}

// ---- the dialog's ways out ------------------------------------------------------------

struct Calls {
  std::vector<bool> convert;
  std::vector<std::string> errors;
  std::vector<std::pair<int, int>> selected;
  void Attach(TDxfConfModel& m) {
    m.hooks.convert = [this](bool b) { convert.push_back(b); };
    m.hooks.error = [this](const std::string& s) { errors.push_back(s); };
    m.hooks.select = [this](int r, int c) { selected.emplace_back(r, c); };
  }
};

TEST_F(TemplateDir, ValidateAllNamesTheFirstInvalidCell) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.working[12].beginzpos = 2;  // above depth 1
  m.working[40].zstep = 0;
  EXPECT_FALSE(m.ValidateAll());
  ASSERT_EQ(calls.errors.size(), 1u);
  EXPECT_EQ(calls.errors[0], "色番号 12 の 切削開始Z位置 の値がエラー");
  EXPECT_EQ(calls.selected.back(), (std::pair<int, int>{12, 3}));
  m.working[12].beginzpos = 0;
  m.working[0].xyspeed = -5;
  EXPECT_FALSE(m.ValidateAll());
  EXPECT_EQ(calls.errors.back(), "色番号 def の XY速度 の値がエラー");
}

TEST_F(TemplateDir, EachConversionPathCallsBackExactlyOnce) {
  WriteTemplate("std.ct", Defaults());
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {{"convert", true}, {"cancel", false}, {"close", false}};
  for (const Case& k : cases) {
    TDxfConfModel m;
    Calls calls;
    calls.Attach(m);
    m.settingsmode = false;
    m.name = "std";
    m.ListTemplates();
    m.PrepareLoad();
    m.working[3].depth = 4.25;  // an edit every way out must keep
    bool closes = std::string(k.path) == "convert" ? m.ConvertClick()
                  : std::string(k.path) == "cancel" ? m.CancelClick()
                                                    : m.CloseQuery();
    EXPECT_TRUE(closes) << k.path;
    EXPECT_TRUE(m.CloseQuery()) << k.path;  // the close that follows calls nothing more
    EXPECT_EQ(calls.convert, std::vector<bool>{k.expected}) << k.path;
    TCUTCONDITIONS back{};
    ASSERT_TRUE(LoadConvTemplate(back, "std"));
    EXPECT_EQ(back[3].depth, 4.25) << k.path;
  }
}

TEST_F(TemplateDir, InvalidCellKeepsTheDialogOpenOnEveryPath) {
  WriteTemplate("std.ct", Defaults());
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.settingsmode = false;
  m.ListTemplates();
  m.PrepareLoad();
  m.working[5].xyspeed = 0;
  EXPECT_FALSE(m.ConvertClick());
  EXPECT_FALSE(m.CancelClick());
  EXPECT_FALSE(m.CloseQuery());
  EXPECT_FALSE(m.SettingsCloseQuery());
  EXPECT_TRUE(calls.convert.empty());
  EXPECT_EQ(calls.errors.size(), 4u);
}

TEST_F(TemplateDir, FailedSaveKeepsTheDialogOpenInsteadOfConvertingAStaleFile) {
  WriteTemplate("std.ct", Defaults());
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.settingsmode = false;
  m.ListTemplates();
  m.PrepareLoad();
  // A folder where the file should be makes every write fail.
  fs::remove(TemplateFile("std.ct"));
  fs::create_directories(TemplateFile("std.ct"));
  EXPECT_FALSE(m.ConvertClick());
  EXPECT_TRUE(calls.convert.empty());
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレートの保存に失敗しました"});
  // Giving up needs no file: it still ends, once.
  EXPECT_TRUE(m.CancelClick());
  EXPECT_EQ(calls.convert, std::vector<bool>{false});
}

TEST_F(TemplateDir, SettingsModeKeepsTheEditsOpenWhenTheSaveFails) {
  WriteTemplate("s.ct", Defaults());
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetTemplateName("s");
  form.SetDetails(true);
  plat::ui::answer_next(&form, [&] {
    form.Model().working[9].depth = 4.25;
    fs::remove(TemplateFile("s.ct"));
    fs::create_directories(TemplateFile("s.ct"));  // a folder in its place: the write fails
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "テンプレートの保存に失敗しました");
    EXPECT_EQ(form.Model().working[9].depth, 4.25);
    // Once the file can be written again the same close saves and ends.
    fs::remove(TemplateFile("s.ct"));
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  });
  EXPECT_TRUE(form.ExecuteModal());
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "s"));
  EXPECT_EQ(back[9].depth, 4.25);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(TemplateDir, FreshInstallLoadsNothingAndSaysNothing) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.ListTemplates();
  m.PrepareLoad();
  EXPECT_TRUE(calls.errors.empty());
  EXPECT_TRUE(m.templates.empty());
  EXPECT_FALSE(m.ControlsEnabled());
  EXPECT_EQ(m.working[9].toolwidth, 3.0);
}

TEST_F(TemplateDir, ConvertingWithoutAnyTemplateSaysWhatToDo) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.settingsmode = false;
  m.ListTemplates();
  m.PrepareLoad();
  EXPECT_FALSE(m.ConvertClick());
  EXPECT_TRUE(calls.convert.empty());
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレートがありません。新規(N)...でテンプレートを作成してください"});
  // Giving up still ends.
  EXPECT_TRUE(m.CancelClick());
  EXPECT_EQ(calls.convert, std::vector<bool>{false});
}

// The files a fresh install puts beside the program.
constexpr const char* kDefaultTemplateName = "標準";

TEST(DefaultData, TemplateHoldsTheDialogsDefaults) {
  SetProgramDir(QUORIN_DEFAULT_DATA_DIR);
  TCUTCONDITIONS read{};
  const bool loaded = LoadConvTemplate(read, kDefaultTemplateName);
  SetProgramDir("");
  ASSERT_TRUE(loaded);
  TCUTCONDITIONS expected{};
  SetDxfConfDefaults(expected);
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(ConditionToColourValue(read[n]), ConditionToColourValue(expected[n])) << n;
  EXPECT_EQ(ListTemplateNames(std::string(QUORIN_DEFAULT_DATA_DIR) + "/Template"),
            std::vector<std::string>{kDefaultTemplateName});
}

TEST(DefaultData, TapTablesHoldTheCoarseMetricSizes) {
  // name, pitch, tap drill
  const struct {
    const char* name;
    double pitch, drill;
  } sizes[] = {{"M2", 0.4, 1.6},   {"M2.5", 0.45, 2.05}, {"M3", 0.5, 2.5},  {"M4", 0.7, 3.3},  {"M5", 0.8, 4.2},
               {"M6", 1.0, 5.0},   {"M8", 1.25, 6.8},    {"M10", 1.5, 8.5}, {"M12", 1.75, 10.2}};
  for (int kind : {TTAPCONFIG::kTap, TTAPCONFIG::kMaleThread}) {
    TTAPCONFIG t(kind);
    SetProgramDir(QUORIN_DEFAULT_DATA_DIR);
    const std::string file = t.FileName();
    SetProgramDir("");
    ASSERT_TRUE(fs::exists(file)) << file;
    ASSERT_TRUE(t.LoadFromFile(file));
    ASSERT_EQ(t.GetCount(), static_cast<int>(std::size(sizes))) << kind;
    for (int i = 0; i < t.GetCount(); ++i) {
      TTapEntry e;
      ASSERT_TRUE(t.GetItem(i, e));
      EXPECT_EQ(e.name, sizes[i].name);
      EXPECT_DOUBLE_EQ(e.pitch, sizes[i].pitch) << e.name;
      EXPECT_DOUBLE_EQ(e.outer, std::stod(e.name.substr(1))) << e.name;
      if (kind == TTAPCONFIG::kTap) {
        EXPECT_DOUBLE_EQ(e.root, sizes[i].drill) << e.name;
        EXPECT_LT(e.tool, e.root) << e.name;  // the cutter enters the drilled hole
      } else {
        EXPECT_NEAR(e.root, e.outer - 1.22687 * e.pitch, 0.001) << e.name;  // external minor diameter
      }
      EXPECT_GT(e.speed, 0) << e.name;
      EXPECT_GT(e.tool, 0) << e.name;
      EXPECT_GT(e.step, 0) << e.name;
    }
  }
}

TEST_F(TemplateDir, UnknownNameFailsAndIsCleared) {
  WriteTemplate("a.ct", Defaults());
  fs::remove(TemplateFile("a.ct"));
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.name = "gone";
  m.ListTemplates();  // nothing listed: the name stays
  EXPECT_EQ(m.name, "gone");
  m.PrepareLoad();
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレート(gone)の読み込みに失敗しました"});
  EXPECT_TRUE(m.name.empty());
}

// A hand-edited cut type outside the selector's entries is a malformed value:
// the dialog's reader and the conversion's reader both refuse the template, so
// no conversion copies it into a job the job reader would then refuse.
TEST_F(TemplateDir, CutTypeOutsideTheSelectorIsMalformedForBothReaders) {
  for (const int cuttype : {-7, -2, -1, 0, 8, 9, 11, 42}) {
    const bool valid = cuttype >= -1 && cuttype <= 8;
    TCUTCONDITIONS conds = Defaults();
    conds[3].cuttype = cuttype;
    WriteTemplate("hand.ct", conds);
    ASSERT_NE(Read("hand.ct").find(",TRUE,10000," + std::to_string(cuttype) + ","), std::string::npos);

    TCUTCONDITIONS back{};
    bool read = false;
    try {
      read = LoadConvTemplate(back, "hand");
    } catch (const EConvertError&) {
      read = false;
    }
    EXPECT_EQ(read, valid) << "conversion's reader, cut type " << cuttype;

    TDxfConfModel m;
    Calls calls;
    calls.Attach(m);
    m.ListTemplates();
    m.name = "hand";
    m.PrepareLoad();
    if (valid) {
      EXPECT_TRUE(calls.errors.empty()) << cuttype;
      EXPECT_EQ(m.name, "hand");
      EXPECT_EQ(m.working[3].cuttype, cuttype);
    } else {
      EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレート(hand)の読み込みに失敗しました"}) << cuttype;
      EXPECT_TRUE(m.name.empty()) << cuttype;
      EXPECT_EQ(m.working[3].cuttype, -1) << cuttype;  // the defaults, nothing half-read
    }
  }
}

TEST_F(TemplateDir, NewTemplateOnlyInsideTheTemplateFolder) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.working[1].depth = 0.75;
  EXPECT_FALSE(m.NewTemplate((dir_ / "outside.ct").string()));
  EXPECT_FALSE(m.NewTemplate(TemplateFile("../x.ct")));
  EXPECT_FALSE(m.NewTemplate(TemplateFile("sub/x.ct")));
  EXPECT_FALSE(fs::exists(dir_ / "outside.ct"));
  EXPECT_TRUE(m.NewTemplate(TemplateFile("mine.ct")));
  EXPECT_EQ(m.name, "mine");
  EXPECT_EQ(m.templates, std::vector<std::string>{"mine"});
  EXPECT_EQ(m.listindex, 0);
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "mine"));
  EXPECT_EQ(back[1].depth, 0.75);
}

TEST_F(TemplateDir, SelectorChangeSavesTheOldTemplateFirst) {
  TCUTCONDITIONS a = Defaults(), b = Defaults();
  b[2].depth = 3;
  WriteTemplate("a.ct", a);
  WriteTemplate("b.ct", b);
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.ListTemplates();
  m.PrepareLoad();
  EXPECT_EQ(m.name, "a");
  m.working[2].depth = 5;
  ASSERT_TRUE(m.SelectTemplate(1));
  EXPECT_EQ(m.name, "b");
  EXPECT_EQ(m.working[2].depth, 3);
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "a"));
  EXPECT_EQ(back[2].depth, 5);
  m.working[2].zspeed = 0;
  EXPECT_FALSE(m.SelectTemplate(0));
  EXPECT_EQ(m.name, "b");
  EXPECT_EQ(m.listindex, 1);
}

// ---- the window ------------------------------------------------------------------------

TEST_F(TemplateDir, NewEditConvertInTheWindow) {
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetDetails(false);
  form.AskNewTemplatePath = [&](const std::string& folder) {
    EXPECT_EQ(folder, GetTemplateDir());
    return TemplateFile("job1.ct");
  };
  std::vector<bool> calls;
  form.ShowModeless([&](bool b) { calls.push_back(b); });
  EXPECT_TRUE(boxes.shown().empty());  // a fresh install says nothing
  EXPECT_TRUE(form.Button4->isVisible());
  EXPECT_FALSE(form.StringGrid_Color->isEnabled());
  plat::ui::save_form_png(&form, "TForm_DxfConf_Compact");
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  EXPECT_EQ(form.TemplateName(), "job1");
  EXPECT_EQ(form.ComboBox1->currentText(), "job1");
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  ASSERT_TRUE(form.StringGrid_Color->isVisible());
  ASSERT_TRUE(form.StringGrid_Color->isEnabled());

  // Colour 1, "切削深さ": type through the grid's model as the editor does.
  QAbstractItemModel* grid = form.StringGrid_Color->model();
  ASSERT_TRUE(grid->setData(grid->index(1, 3), "2.5"));
  EXPECT_EQ(grid->data(grid->index(1, 3)).toString(), "+2.500");
  // The floating selector follows the current row.
  form.StringGrid_Color->setCurrentIndex(grid->index(7, 2));
  form.ComboBox_CutType->setCurrentIndex(7);  // 斜面
  emit form.ComboBox_CutType->activated(7);
  EXPECT_EQ(form.Model().working[7].cuttype, 6);
  EXPECT_EQ(grid->data(grid->index(7, 13)).toString(), "斜面");
  EXPECT_TRUE(form.Button_Prop->isEnabled());
  EXPECT_EQ(form.ComboBox_CutType->geometry().top(),
            form.StringGrid_Color->visualRect(grid->index(7, 13)).top());
  form.StringGrid_Color->setCurrentIndex(grid->index(2, 2));
  EXPECT_EQ(form.ComboBox_CutType->currentIndex(), 0);
  EXPECT_FALSE(form.Button_Prop->isEnabled());
  // Column 14 hands the focus to the selector; Left and Right hand it back.
  form.activateWindow();
  form.StringGrid_Color->setCurrentIndex(grid->index(2, 13));
  EXPECT_TRUE(form.ComboBox_CutType->hasFocus());
  QTest::keyClick(form.ComboBox_CutType, Qt::Key_Right);
  EXPECT_EQ(form.StringGrid_Color->currentIndex(), grid->index(2, 14));
  EXPECT_TRUE(form.StringGrid_Color->hasFocus());
  form.StringGrid_Color->setCurrentIndex(grid->index(2, 13));
  QTest::keyClick(form.ComboBox_CutType, Qt::Key_Left);
  EXPECT_EQ(form.StringGrid_Color->currentIndex(), grid->index(2, 12));

  // An invalid cell refuses to close, whichever way.
  ASSERT_TRUE(grid->setData(grid->index(4, 5), "0"));  // Z速度 of colour 4
  EXPECT_EQ(grid->data(grid->index(4, 5), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  form.close();
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.StringGrid_Color->currentIndex(), grid->index(4, 5));
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[1].text, "色番号 4 の Z速度 の値がエラー");
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(grid->setData(grid->index(4, 5), "30"));

  plat::ui::save_form_png(&form, "TForm_DxfConf");
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(calls, std::vector<bool>{true});
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "job1"));
  EXPECT_EQ(back[1].depth, 2.5);
  EXPECT_EQ(back[7].cuttype, 6);
}

TEST_F(TemplateDir, SettingsModeSavesOnClose) {
  WriteTemplate("s.ct", Defaults());
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetTemplateName("s");
  form.SetDetails(true);
  plat::ui::answer_next(&form, [&] {
    EXPECT_EQ(form.windowTitle(), "変換設定");
    EXPECT_FALSE(form.Button1->isVisible());
    EXPECT_EQ(form.Button2->text(), "閉じる");
    EXPECT_FALSE(form.Button3->isEnabled());
    QAbstractItemModel* grid = form.StringGrid_Color->model();
    // The view takes a double click only on the cell the press was on.
    const QPoint cell = form.StringGrid_Color->visualRect(grid->index(9, 0)).center();
    QTest::mousePress(form.StringGrid_Color->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(form.StringGrid_Color->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_FALSE(form.Model().working[9].convert);
    EXPECT_EQ(grid->data(grid->index(9, 0)).toString(), "X");
    plat::ui::save_form_png(&form, "TForm_DxfConf_Settings");
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  });
  EXPECT_TRUE(form.ExecuteModal());
  EXPECT_EQ(form.TemplateName(), "s");
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "s"));
  EXPECT_FALSE(back[9].convert);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(TemplateDir, PropertyButtonRunsTheDialogOfTheCutType) {
  TCUTCONDITIONS conds = Defaults();
  conds[3].cuttype = 8;
  conds[4].cuttype = 5;
  conds[5].cuttype = 6;
  WriteTemplate("p.ct", conds);
  plat::ui::ScriptedMessageBoxes boxes;
  TForm_DxfConf form;
  form.SetDetails(true);
  std::vector<std::string> ran;
  form.PropertyDialogs.tap = [&](int kind, TTapEntry& e, bool& a) {
    ran.push_back("tap" + std::to_string(kind));
    EXPECT_TRUE(a);
    e = TTapEntry{"M8", 2, 50, 8, 1.25, 6.6, 0.3};
    a = false;
    return true;
  };
  form.PropertyDialogs.plane = [&](bool& ignore) {
    ran.push_back("plane");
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
  QAbstractItemModel* grid = form.StringGrid_Color->model();
  for (int colour : {3, 4, 5}) {
    form.StringGrid_Color->setCurrentIndex(grid->index(colour, 1));
    QTest::mouseClick(form.Button_Prop, Qt::LeftButton);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"tap1", "plane", "slope"}));
  EXPECT_EQ(form.Model().working[3].tappitch, 1.25);
  EXPECT_FALSE(form.Model().working[3].tapauto);
  EXPECT_EQ(grid->data(grid->index(3, 14)).toString(), "(ｶｽﾀﾑ)");
  EXPECT_FALSE(form.Model().working[4].ignoreinner);
  EXPECT_EQ(grid->data(grid->index(5, 14)).toString(), "270°");
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  EXPECT_EQ(calls, std::vector<bool>{false});
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "p"));
  EXPECT_EQ(back[5].slopeshape, 3);  // Cancel still writes the edits
}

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
  ASSERT_EQ(form.ComboBox1->count(), 2);
  EXPECT_EQ(form.ComboBox1->currentText(), "b");
  QAbstractItemModel* grid = form.StringGrid_Color->model();
  EXPECT_EQ(grid->data(grid->index(6, 3)).toString(), "+3.000");
  grid->setData(grid->index(6, 7), "-1");  // R速度
  form.ComboBox1->setCurrentIndex(0);
  emit form.ComboBox1->activated(0);
  EXPECT_EQ(form.ComboBox1->currentText(), "b");  // put back
  EXPECT_EQ(form.TemplateName(), "b");
  grid->setData(grid->index(6, 7), "60");
  form.ComboBox1->setCurrentIndex(0);
  emit form.ComboBox1->activated(0);
  EXPECT_EQ(form.TemplateName(), "a");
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QHeaderView* side = form.StringGrid_Color->verticalHeader();
  QHeaderView* top = form.StringGrid_Color->horizontalHeader();
  const int margin = side->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, side);
  for (int row : {0, 188, 255}) {
    const QString label = QString::fromStdString(DxfConfRowLabel(row));
    EXPECT_GE(side->width() - 2 * margin, side->fontMetrics().horizontalAdvance(label)) << label.toStdString();
  }
  const QFontMetrics fm = top->fontMetrics();
  for (int c = 1; c < kDxfConfColumns; ++c) {
    const int width = form.StringGrid_Color->columnWidth(c - 1) - 2;
    const QString text = DxfConfHeadingText(QString::fromStdString(DxfConfHeader(c)), fm, width);
    const QStringList lines = text.split('\n');
    EXPECT_LE(static_cast<int>(lines.size()) * fm.lineSpacing(), top->height() - 2) << text.toStdString();
    for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), width) << l.toStdString();
  }
  // Every column still fits beside them.
  int columns = side->width();
  for (int c = 0; c < kDxfConfColumns - 1; ++c) columns += form.StringGrid_Color->columnWidth(c);
  EXPECT_LE(columns, form.StringGrid_Color->viewport()->width() + side->width());
  form.close();
}

}  // namespace
