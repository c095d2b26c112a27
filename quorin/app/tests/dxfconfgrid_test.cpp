// The conversion-template dialog's rules: the grid's texts, checks and
// edits, the template files, and every way out of conversion mode.
#include "quorin/app/dxfconfgrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/exceptions.h"
#include "quorin/app/tests/templatedir.h"
#include "quorin/machining/report.h"

namespace {

namespace fs = std::filesystem;

// ---- plain rules ------------------------------------------------------------------

TEST(DxfConfGrid, ZPositionsCheckEachOther) {
  // The rule is fast <= begin <= depth, with equal values allowed. Each column is checked against
  // the others, so one bad value can mark several cells: begin 2 over depth 1 fails columns 3 and
  // 4, and fast 2 over begin 0 and depth 1 fails all three.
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
    // Storing and checking are separate steps: the 0 is accepted as text and stored, and only
    // DxfConfCellValid refuses it.
    ASSERT_TRUE(DxfConfSetCellText(z, col, "0"));
    EXPECT_FALSE(DxfConfCellValid(z, col)) << col;
  }
  // Columns 12 and 13 differ from the ones above in allowing 0; just negative values are refused.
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
  // Typed text is turned into the column's own kind of value and shown again. Decimals are rounded
  // for display, 3.14159 to 3.142, whole-number columns drop the fraction, 12000.9 to 12000, and
  // column 14 cuts 6.7 to 6 and shows that cut type's name.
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
  // Unlike the spindle speed, a cut type is not pulled to the nearest limit: 9 and -2 lie just
  // outside -1..8 and are refused, leaving the old value in place.
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "9"));
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "-2"));
  EXPECT_FALSE(DxfConfSetCellText(c, 14, "99999999999"));
  EXPECT_EQ(c.cuttype, 3);
  // The cell shows a cut type by name, but its editor starts from the number, which is the form
  // DxfConfSetCellText reads.
  EXPECT_EQ(DxfConfEditText(c, 14), "3");
  c.convert = false;
  EXPECT_EQ(DxfConfCellText(c, 1, TTAPCONFIG(0), TTAPCONFIG(1)), "X");
}

TEST(DxfConfGrid, PropertySummary) {
  TTAPCONFIG tap(TTAPCONFIG::kTap), male(TTAPCONFIG::kMaleThread);
  tap.Append(TTapEntry{"M3", 1, 100, 3, 0.5, 2.5, 0.2});
  male.Append(TTapEntry{"M6", 2, 100, 6, 1, 5, 0.2});
  TCUTCONDITION c = DxfConfDefault(TCUTCONDITION{});
  // A thread is recognised by its numbers, not its stored name: "mine" with the numbers of M3
  // shows M3. Cut type 7 searches the tap table and 8 the male one, so the M3 numbers under type 8
  // find no match and show as custom. Flags that do not belong to the cut type, such as
  // ignoreinner under type 3, show nothing.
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
    // Each case works on a fresh copy, so properties set by one do not reach the next.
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
  // Just the slot width and display colour are expected to survive from base; the tool width of 99
  // must give way to the default 3.0.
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
  // The list holds names without their extension, so every reader must find UP.CT again from "UP".
  // On a case-sensitive file system, adding ".ct" to the name would miss it.
  EXPECT_EQ(m.templates, (std::vector<std::string>{"UP", "a:b"}));
  for (const std::string& name : m.templates) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(m.LoadTemplate(name));
    EXPECT_EQ(m.working[2].depth, 1.25);
    // The target starts zeroed, so a depth of 1.25 can only have come from the file.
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
  // Entry 255 is the highest one, so its name coming back shows that reading runs to the end.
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
  // Entries are written in numeric order; sorting the keys as text would put COLOR10 before
  // COLOR9.
  EXPECT_LT(text.find("COLOR9="), text.find("COLOR10="));
}

TEST_F(TemplateDir, MalformedOrShortTemplateFailsToLoad) {
  TDxfConfModel m;
  std::ofstream(TemplateFile("short.ct")) << "[CONF]\r\nCOLOR0=1,2,3\r\n";
  TCUTCONDITIONS conds = Defaults();
  WriteTemplate("bad.ct", conds);
  {
    std::string t = Read("bad.ct");
    // Replacing zero characters inserts an x directly after the equals sign, which spoils the
    // first number of entry 7 and leaves the rest of the file well formed.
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
  // Records what the model reports through its hooks. The hooks hold a plain pointer to this
  // object, so it must stay alive and in place for as long as the model may call them.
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
  // Row 12 comes before row 40, and its column 3 before column 4, which the same value also
  // spoils. The search stops at the first hit, so there is one message and one selection, given as
  // row and column.
  EXPECT_FALSE(m.ValidateAll());
  ASSERT_EQ(calls.errors.size(), 1u);
  EXPECT_EQ(calls.errors[0], "色番号 12 の 切削開始Z位置 の値がエラー");
  EXPECT_EQ(calls.selected.back(), (std::pair<int, int>{12, 3}));
  m.working[12].beginzpos = 0;
  m.working[0].xyspeed = -5;
  // Row 40 is still invalid, yet row 0 is reported because it comes first. The message calls that
  // row "def" instead of 0.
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
    // The convert hook belongs to conversion mode, so the mode must be set before any way out is
    // tried.
    m.settingsmode = false;
    m.name = "std";
    m.ListTemplates();
    m.PrepareLoad();
    m.working[3].depth = 4.25;  // an edit every way out must keep
    // All three ways save the grid before they finish, which is why the edited depth of 4.25 is
    // found in the file afterwards, even after cancel.
    bool closes = std::string(k.path) == "convert" ? m.ConvertClick()
                  : std::string(k.path) == "cancel" ? m.CancelClick()
                                                    : m.CloseQuery();
    EXPECT_TRUE(closes) << k.path;
    // Closing the window asks CloseQuery once more after a button has already finished the dialog.
    // The model has to remember that it is done, or the caller would be told twice.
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
  // An XY speed of 0 fails the check. Cancel and close are held back too, because they save the
  // grid as well.
  m.working[5].xyspeed = 0;
  EXPECT_FALSE(m.ConvertClick());
  EXPECT_FALSE(m.CancelClick());
  EXPECT_FALSE(m.CloseQuery());
  EXPECT_FALSE(m.SettingsCloseQuery());
  EXPECT_TRUE(calls.convert.empty());
  // One message for each of the four attempts, and no call to the conversion in between.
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
  // The conversion reads the template from its file, so going on after a failed save would use
  // values that differ from the grid.
  EXPECT_TRUE(calls.convert.empty());
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレートの保存に失敗しました"});
  // Giving up needs no file: it still ends, once.
  EXPECT_TRUE(m.CancelClick());
  EXPECT_EQ(calls.convert, std::vector<bool>{false});
}

TEST_F(TemplateDir, FreshInstallLoadsNothingAndSaysNothing) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.ListTemplates();
  // With no name set and nothing listed there is nothing to load, and that is not treated as an
  // error.
  m.PrepareLoad();
  EXPECT_TRUE(calls.errors.empty());
  EXPECT_TRUE(m.templates.empty());
  EXPECT_FALSE(m.ControlsEnabled());
  // The grid still holds the defaults, so a first template can be made from it.
  EXPECT_EQ(m.working[9].toolwidth, 3.0);
}

TEST_F(TemplateDir, ConvertingWithoutAnyTemplateSaysWhatToDo) {
  TDxfConfModel m;
  Calls calls;
  calls.Attach(m);
  m.settingsmode = false;
  m.ListTemplates();
  m.PrepareLoad();
  // The values have no file to go to, so converting is refused with a hint and the dialog stays
  // open.
  EXPECT_FALSE(m.ConvertClick());
  EXPECT_TRUE(calls.convert.empty());
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレートがありません。新規(N)...でテンプレートを作成してください"});
  // Giving up still ends.
  EXPECT_TRUE(m.CancelClick());
  EXPECT_EQ(calls.convert, std::vector<bool>{false});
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
  // A name that is set but has no file is reported, unlike the empty name of a fresh install.
  // Clearing it keeps later saves and loads from using a template that is not there.
  m.PrepareLoad();
  EXPECT_EQ(calls.errors, std::vector<std::string>{"テンプレート(gone)の読み込みに失敗しました"});
  EXPECT_TRUE(m.name.empty());
}

// A hand-edited cut type outside the selector's entries is a malformed value:
// the dialog's reader and the conversion's reader both refuse the template, so
// no conversion copies it into a job the job reader would then refuse.
TEST_F(TemplateDir, CutTypeOutsideTheSelectorIsMalformedForBothReaders) {
  for (const int cuttype : {-7, -2, -1, 0, 8, 9, 11, 42}) {
    // The selector's entries run from -1 to 8, so -2 and 9 test the values directly beyond each
    // end.
    const bool valid = cuttype >= -1 && cuttype <= 8;
    TCUTCONDITIONS conds = Defaults();
    conds[3].cuttype = cuttype;
    WriteTemplate("hand.ct", conds);
    // Makes sure that the writer passed the odd value through unchanged. Otherwise a refusal, or a
    // success, could come from something other than the cut type.
    ASSERT_NE(Read("hand.ct").find(",TRUE,10000," + std::to_string(cuttype) + ","), std::string::npos);

    TCUTCONDITIONS back{};
    bool read = false;
    // The conversion's reader may refuse by returning false or by throwing EConvertError; both
    // count as a refusal here.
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
    // The dialog's reader turns the same refusal into a message and an empty name, so no exception
    // is expected to leave PrepareLoad.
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
  // An absolute path elsewhere, a step up through ".." and a subfolder are all refused, so a new
  // file must lie directly in the template folder, where the list can find it.
  EXPECT_FALSE(m.NewTemplate((dir_ / "outside.ct").string()));
  EXPECT_FALSE(m.NewTemplate(TemplateFile("../x.ct")));
  EXPECT_FALSE(m.NewTemplate(TemplateFile("sub/x.ct")));
  EXPECT_FALSE(fs::exists(dir_ / "outside.ct"));
  // Creating a template writes the current grid, hence the depth of 0.75 below, and makes the new
  // file the listed and selected one.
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
  // No name was set, so PrepareLoad takes the first template in the list.
  EXPECT_EQ(m.name, "a");
  m.working[2].depth = 5;
  // The order matters: the grid with depth 5 goes to a before b is read over it. The other way
  // round, the edit would be lost or end up in the wrong file.
  ASSERT_TRUE(m.SelectTemplate(1));
  EXPECT_EQ(m.name, "b");
  EXPECT_EQ(m.working[2].depth, 3);
  TCUTCONDITIONS back{};
  ASSERT_TRUE(LoadConvTemplate(back, "a"));
  EXPECT_EQ(back[2].depth, 5);
  m.working[2].zspeed = 0;
  // A Z speed of 0 cannot be saved, so the change is refused. Name and index stay on b, which
  // keeps the selector in step with the values in the grid.
  EXPECT_FALSE(m.SelectTemplate(0));
  EXPECT_EQ(m.name, "b");
  EXPECT_EQ(m.listindex, 1);
}

}  // namespace
