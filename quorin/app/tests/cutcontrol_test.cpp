// The rules of cutting from the main window: texts of the thread's reports,
// the time and position labels, the checks and the start sequence, the hot
// keys, and the used-tool list.
#include "quorin/app/cutcontrol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorin/app/tests/commalocale.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/machining/gcode.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/polyline.h"
#include "quorin/model/polypoint.h"
#include "quorin/model/rotate.h"
#include "quorin/model/utils.h"

namespace {

// A line item from (x1, y1) to (x2, y2) of the given cut type and tool.
TPOLYITEM* AddLine(TPOLYITEMS& job, TCUTORDER& order, int type, double width, double x1, double y1,
                   double x2, double y2, double depth = 1.0) {
  // Builds one item with a single line as its toolpath and appends it to both the job and the
  // cutting order. The order holds job indices, so the tests can tell a place in the order from an
  // item's index.
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->condition.toolwidth = width;
  item->condition.depth = depth;
  item->toolpath.Add(std::make_unique<TPOLYLINE>(0, x1, y1, x2, y2));
  // The plain pointer is taken before the move because the job owns the item afterwards. Callers
  // use it to switch an item off right after adding it.
  TPOLYITEM* p = item.get();
  // Count() is the index the item is about to get, so this must run before job.Add; after it the
  // entry would point one past the item.
  order.Add(job.Count());
  job.Add(std::move(item));
  return p;
}

// Same steps as AddLine, but with type 1 and a single point as toolpath, which the used-tool list
// labels as a drill.
TPOLYITEM* AddDrill(TPOLYITEMS& job, TCUTORDER& order, double width, double depth) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = 1;
  item->condition.toolwidth = width;
  item->condition.depth = depth;
  item->toolpath.Add(std::make_unique<TPOLYPOINT>(0, 5.0, 5.0));
  TPOLYITEM* p = item.get();
  order.Add(job.Count());
  job.Add(std::move(item));
  return p;
}

// Colour 0 (the items' colour) is visible during each test.
class CutRules : public ::testing::Test {
 protected:
  // Colour visibility is kept outside the fixture, so a change would leak into later tests. The
  // old value is saved here and put back in TearDown, which runs even when a test's assertions
  // fail.
  void SetUp() override {
    saved_ = IsColourVisible(0);
    SetColourVisible(0, true);
  }
  void TearDown() override { SetColourVisible(0, saved_); }
  bool saved_ = true;
  TPOLYITEMS job_;
  TCUTORDER order_;
};

}  // namespace

TEST(CutEndCodes, TextsOfTheMainWindowAndThePanel) {
  // Several codes share a text, 8 with 11 and 9 with 14. A code without a text of its own, such as
  // 99 or -1, still yields both texts and carries its number, so an unknown end can be told from a
  // known one. Success leaves the panel text empty.
  const struct {
    int code;
    const char* text;
    const char* panel;
  } cases[] = {
      {0, "完了", ""},
      {1, "COMPORT OPEN error", "OPEN ERROR"},
      {2, "送信エラー", "SEND error"},
      {3, "受信エラー", "RECV error"},
      {4, "初期化エラー", "Initialize error"},
      {5, "タイムアウト", "Timeout error"},
      {6, "境界エラー", "Limit error"},
      {7, "パラメータエラー", "Param error"},
      {8, "キャンセルされました", "Canceled"},
      {11, "キャンセルされました", "Canceled"},
      {9, "非常停止エラー", "EMG error"},
      {14, "非常停止エラー", "EMG error"},
      {10, "アラームエラー", "Alarm error"},
      {15, "コマンド実行エラー", "Command error"},
      {99, "切削エラー(コード:99)", "errcode =99"},
      {-1, "切削エラー(コード:-1)", "errcode =-1"},
  };
  for (const auto& c : cases) {
    const TGcodeEndText t = GcodeEndText(c.code);
    EXPECT_EQ(t.text, c.text) << c.code;
    EXPECT_EQ(t.panel, c.panel) << c.code;
  }
}

TEST(CutStates, PanelAndStepTexts) {
  const struct {
    std::intptr_t position, state;
    const char* panel;
    const char* step;
  } cases[] = {
      {-1, kStateHomeXY, "切削中... ホーム移動中", "ホーム移動中"},
      {-1, kStateHomeZ, "切削中... Z軸ホーム移動中", "Z軸ホーム移動中"},
      {-1, kStateLift, "切削中... XY移動位置へZ軸を移動中", "XY移動位置へZ軸を移動中"},
      {-1, kStateSpindleStop, "切削中... スピンドル停止中", "スピンドル停止中"},
      {-1, kStateSpindleStart, "切削中... スピンドル開始中", "スピンドル開始中"},
      {0, -6, "切削中... 図形1 - 切削中", "図形1を切削中"},
      {2, -5, "切削中... 図形3 - Z軸を切削深さまで移動中", "図形3 Z軸を切削深さまで移動中"},
      {2, -4, "切削中... 図形3 - タップ切削中", "図形3をタップ切削中"},
      {2, -3, "切削中... 図形3 - 内境界", "図形3を内境界切削中"},
      {2, -2, "切削中... 図形3 - 面切削中", "図形3を面切削中"},
      {2, -1, "切削中... 図形3 - 移動中", "図形3へ移動中"},
      {4, 0, "切削中... 図形5 - 線1実行中", "図形5, 線番号 1を切削中"},
      {4, 11, "切削中... 図形5 - 線12実行中", "図形5, 線番号 12を切削中"},
  };
  for (const auto& c : cases) {
    const TGcodeStateText t = GcodeStateText("切削中", c.position, c.state);
    EXPECT_TRUE(t.known) << c.position << "/" << c.state;
    EXPECT_EQ(t.panel, c.panel);
    EXPECT_EQ(t.step, c.step);
    // Ordinary progress must raise neither flag, since they mark the two special reports checked
    // below.
    EXPECT_FALSE(t.aborting || t.askrestart);
  }
  // The first argument is only the prefix of the panel text; the aborting flag comes from the
  // state, whatever the prefix says.
  const TGcodeStateText ending = GcodeStateText("切削中", -1, kStateEnding);
  EXPECT_EQ(ending.panel, "切削中... 中断処理中");
  EXPECT_TRUE(ending.aborting);
  EXPECT_TRUE(GcodeStateText("中断中", -1, kStateAskRestart).askrestart);
  // What the thread never sends changes nothing.
  for (auto [p, s] : {std::pair<std::intptr_t, std::intptr_t>{-1, 0}, {-1, 8}, {3, -7}, {-2, 1}})
    EXPECT_FALSE(GcodeStateText("切削中", p, s).known) << p << "/" << s;
}

TEST(CutTimes, RemainingNeverNegativeAndProgressCapped) {
  // Fractions of a second are dropped: 3725.9 is 3600 + 120 + 5, so 1 hour, 2 minutes, 5 seconds.
  // With 50 of 200 seconds gone, 150 remain and progress is 50 / 200 = 25.0. A negative elapsed
  // time counts as 0, and a total of 0 or less shows dashes for progress.
  const struct {
    double total;
    std::int64_t elapsed;
    const char* totaltext;
    const char* remain;
    const char* progress;
  } cases[] = {
      {3725.9, 0, "1時間2分5秒", "1時間2分5秒", "0.0"},
      {200.0, 50, "0時間3分20秒", "0時間2分30秒", "25.0"},
      {200.0, 200, "0時間3分20秒", "0時間0分0秒", "100.0"},
      {200.0, 260, "0時間3分20秒", "0時間0分0秒", "100.0"},  // the run outlasts the estimate
      {3.0, 1, "0時間0分3秒", "0時間0分2秒", "33.3"},
      {0.0, 12, "0時間0分0秒", "0時間0分0秒", "---"},  // no estimate: no division by it
      {-5.0, 12, "0時間0分0秒", "0時間0分0秒", "---"},
      {100.0, -3, "0時間1分40秒", "0時間1分40秒", "0.0"},
  };
  for (const auto& c : cases) {
    const TGcodeTimeTexts t = GcodeTimeTexts(c.total, c.elapsed);
    EXPECT_EQ(t.total, c.totaltext) << c.total << "/" << c.elapsed;
    EXPECT_EQ(t.remain, c.remain) << c.total << "/" << c.elapsed;
    EXPECT_EQ(t.progress, c.progress) << c.total << "/" << c.elapsed;
  }
}

TEST(CutPosition, TakenBackThroughTheThreadsFrame) {
  // Offset (100, 50), work surface at Z 5: machine (10, 20, 7.5).
  TRelPos r = RelativePosition(10, 20, 7.5, 100, 50, false, 5.0, nullptr);
  // Without mirroring the offset is added, 100 + 10 and 50 + 20, and Z is measured from the work
  // surface, 7.5 - 5.
  EXPECT_DOUBLE_EQ(r.x, 110);
  EXPECT_DOUBLE_EQ(r.y, 70);
  EXPECT_DOUBLE_EQ(r.z, 2.5);
  // Mirrored, machine X grows the other way from the offset.
  r = RelativePosition(10, 20, 7.5, 100, 50, true, 5.0, nullptr);
  // Only X is mirrored, 100 - 10 = 90; Y stays 50 + 20.
  EXPECT_DOUBLE_EQ(r.x, 90);
  EXPECT_DOUBLE_EQ(r.y, 70);
  // The work rotation is turned back after the frame.
  TROTATE rot;
  // A quarter turn makes the direction visible: turning (10, 0) back by 90 degrees gives (0, -10),
  // while applying the rotation forwards would give (0, 10).
  rot.SetRotation(0, 0, 3.14159265358979323846 / 2);
  rot.identity = false;
  r = RelativePosition(10, 0, 0, 0, 0, false, 0, &rot);
  EXPECT_NEAR(r.x, 0, 1e-9);
  EXPECT_NEAR(r.y, -10, 1e-9);
  // A value that rounds to zero must lose its sign, or the position label would show "-0.000".
  EXPECT_EQ(FormatPos(-0.0001), "0.000");
  EXPECT_EQ(FormatPos(-1.25), "-1.250");
}

TEST(CutPosition, TheUsersLocaleKeepsTheDecimalPoint) {
  CommaLocale comma;
  // Without the locale the C library keeps its old decimal point, and the checks below would pass
  // without testing anything, so the test is skipped instead.
  if (!comma.Set()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  // printf-style formatting follows the C locale and would give "-1,250" here.
  EXPECT_EQ(FormatPos(-1.25), "-1.250");
  EXPECT_EQ(GcodeTimeTexts(3.0, 1).progress, "33.3");
}

TEST_F(CutRules, RangeCheckUsesTheMirroredFrame) {
  // Both axes allow 0 to 100. The check goes from drawing to machine, the reverse of
  // RelativePosition: X minus offset unmirrored, offset minus X mirrored.
  const std::array<double, 8> range{0, 100, 0, 100, 0, 0, 0, 0};
  // Drawing X 20..40 with offset 50: machine X -30..-10 unmirrored (out),
  // 10..30 mirrored (in).
  AddLine(job_, order_, 3, 1.0, 20, 10, 40, 10);
  // The result is a place in the cutting order, with -1 for no item outside.
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 50, 0, false), 0);
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 50, 0, true), -1);
  // Drawing X 60..80: inside unmirrored, outside mirrored.
  job_.GetItem(0)->toolpath.Clear();
  job_.GetItem(0)->toolpath.Add(std::make_unique<TPOLYLINE>(0, 60.0, 10.0, 80.0, 10.0));
  // The same sums for the new line: 60 - 50 to 80 - 50 is 10..30, inside; mirrored, 50 - 80 to 50
  // - 60 is -30..-10, outside.
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 50, 0, false), -1);
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 50, 0, true), 0);
}

TEST_F(CutRules, RangeCheckFindsTheFirstActiveCuttingItem) {
  const std::array<double, 8> range{0, 100, 0, 100, 0, 0, 0, 0};
  AddLine(job_, order_, 3, 1.0, 10, 10, 20, 10);
  AddLine(job_, order_, 0, 1.0, -5, 10, 20, 10);                   // no cut: not checked
  AddLine(job_, order_, 3, 1.0, -5, 10, 20, 10)->enabled = false;  // inactive
  AddLine(job_, order_, 3, 1.0, 10, 10, 101, 10);                  // 1 mm outside
  AddLine(job_, order_, 3, 1.0, -1, 10, 20, 10);
  // Places 1 and 2 also leave the range but are passed over, as one does not cut and the other is
  // switched off. Place 3 ends at X 101, and the search stops there, before place 4.
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 0, 0, false), 3);
  // With an empty predicate only the items' own incomplete flag counts.
  EXPECT_EQ(FindInvalidItem(job_, order_, {}), -1);
  job_.GetItem(4)->incomplete = true;
  job_.GetItem(2)->incomplete = true;  // inactive: not counted
  EXPECT_EQ(FindInvalidItem(job_, order_, {}), 4);
  // The predicate returns true for an invalid item. This one is true for every item here, so the
  // first active one, at place 0, is reported.
  EXPECT_EQ(FindInvalidItem(job_, order_, [](const TPOLYITEM& i) { return i.condition.toolwidth > 0; }), 0);
  // Order entries that name no item are passed over.
  order_.Insert(0, 42);
  // Entry 42 names no item but still takes up place 0, so item 3 is now found at place 4. The
  // result is therefore a place in the order and must not be used as a job index.
  EXPECT_EQ(FindItemOutsideRange(job_, order_, range, 0, 0, false), 4);
  EXPECT_TRUE(AnyActiveEntry(job_, order_));
}

TEST_F(CutRules, NoActiveEntryWithoutAnItemThatCuts) {
  // An empty job is the first case; the items added next show that entries alone are not enough,
  // since one has type 0 and the other is disabled.
  EXPECT_FALSE(AnyActiveEntry(job_, order_));
  AddLine(job_, order_, 0, 1.0, 0, 0, 1, 1);
  AddLine(job_, order_, 3, 1.0, 0, 0, 1, 1)->enabled = false;
  EXPECT_FALSE(AnyActiveEntry(job_, order_));
}

namespace {

// A start sequence host that records what it was asked and answers from a script.
class ScriptedStart final : public TCutStartHost {
 public:
  // The defaults describe an undisturbed start: no cut running, something to cut, and -1 for
  // nothing found by either check. Each sequence below changes just what it tests.
  bool running = false, active = true;
  int outside = -1, invalid = -1;
  std::vector<bool> continues;  // answers of the warnings, in turn
  bool estimateok = true;
  bool start = true;
  std::vector<std::string> log;

  // This query and the next leave no log entry, so an empty log means that the start ended before
  // the first check.
  bool CutRunning() override { return running; }
  bool AnyActiveEntry() override { return active; }
  int FindItemOutsideRange() override {
    log.push_back("range");
    return outside;
  }
  int FindInvalidItem() override {
    log.push_back("valid");
    return invalid;
  }
  void SelectFigure(int p) override { log.push_back("select " + std::to_string(p)); }
  bool AskContinue(const std::string& title, const std::string& text,
                   const std::string& panel) override {
    log.push_back("ask " + title + "|" + text + "|" + panel);
    // Answers are used up from the front. Once they run out the answer is no, so a warning a
    // sequence did not plan for stops the start instead of slipping through.
    const bool a = continues.empty() ? false : continues.front();
    if (!continues.empty()) continues.erase(continues.begin());
    return a;
  }
  void ShowError(const std::string& title, const std::string& text,
                 const std::string& panel) override {
    log.push_back("error " + title + "|" + text + "|" + panel);
  }
  bool EstimateCutTime(double& total, double& depth) override {
    log.push_back("estimate");
    // Distinct values let the log show that the estimate's results travel on unchanged: both to
    // RunCutExec, and the total again to BeginCut.
    total = 123.5;
    depth = 2.25;
    return estimateok;
  }
  void SetStatus(const std::string& text) override { log.push_back("status " + text); }
  bool RunCutExec(double total, double depth) override {
    log.push_back("cutexec " + std::to_string(total) + " " + std::to_string(depth));
    return start;
  }
  void StartCancelled() override { log.push_back("cancelled"); }
  void BeginCut(double total) override { log.push_back("begin " + std::to_string(total)); }
};

using Log = std::vector<std::string>;

}  // namespace

TEST(CutStart, Sequences) {
  {
    ScriptedStart h;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Started);
    // Comparing the whole log pins the order as well as the steps: both checks, the estimate, the
    // status text, the settings dialog, and the cut last.
    EXPECT_EQ(h.log, (Log{"range", "valid", "estimate", "status 切削属性を設定してください",
                          "cutexec 123.500000 2.250000", "begin 123.500000"}));
  }
  {
    ScriptedStart h;  // a cut runs (Ctrl+F23 twice)
    h.running = true;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Ignored);
    EXPECT_TRUE(h.log.empty());
  }
  {
    ScriptedStart h;
    h.active = false;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Ignored);
    EXPECT_TRUE(h.log.empty());
  }
  {
    ScriptedStart h;  // 1 mm outside: asked before the estimate, cancel stops
    h.outside = 0;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Declined);
    // The figure is selected before the question, so the user sees which one is meant. The place 0
    // is shown as cutting number 1, and nothing after the refusal runs, not even the second check.
    EXPECT_EQ(h.log, (Log{"range", "select 0",
                          "ask 警告|切削データ(切削番号:1)が加工範囲外に存在します。\n続行しますか？|Figure1 warning!"}));
  }
  {
    ScriptedStart h;  // both warnings answered with continue
    h.outside = 2;
    h.invalid = 4;
    h.continues = {true, true};
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Started);
    // The first three entries are the range check, its selection and its question, so index 3 is
    // where the second check must begin. Accepting the first warning does not skip the second.
    EXPECT_EQ(h.log[3], "valid");
    EXPECT_EQ(h.log[4], "select 4");
    EXPECT_EQ(h.log[5], "ask 警告|切削データ(切削番号:5)に無効な指定があります。\n続行しますか？|Figure5 warning!");
  }
  {
    ScriptedStart h;
    h.estimateok = false;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::EstimateFailed);
    // With the error as the last entry, neither the settings dialog nor the cut was reached.
    EXPECT_EQ(h.log.back(), "error エラー|切削時間の取得に失敗しました|GetTimeError!");
  }
  {
    ScriptedStart h;
    h.start = false;
    EXPECT_EQ(RunCutStart(h), TCutStartResult::Cancelled);
    // StartCancelled comes last and BeginCut is not called, so a host can undo there what it
    // prepared for the start.
    EXPECT_EQ(h.log.back(), "cancelled");
  }
}

TEST(CutHotKeys, FollowTheActionsTheyStandFor) {
  TMainActionStates st;
  // In a fresh state the actions are disabled, so no hot key may act.
  for (int c : {0, 1, 2}) EXPECT_FALSE(CutHotKeyAllowed(st, c)) << c;
  st.enabled[Action_Cut] = true;
  EXPECT_TRUE(CutHotKeyAllowed(st, kCutCommandStart));
  EXPECT_FALSE(CutHotKeyAllowed(st, kCutCommandPause));
  // Pause and cancel have actions of their own; enabling the start action above did not release
  // the pause key.
  st.enabled[Action_CutWait] = st.enabled[Action_CutCancel] = true;
  EXPECT_TRUE(CutHotKeyAllowed(st, kCutCommandPause));
  EXPECT_TRUE(CutHotKeyAllowed(st, kCutCommandCancel));
  // Numbers that stand for no command are refused even while all three actions are enabled.
  for (int c : {-1, 3, 4}) EXPECT_FALSE(CutHotKeyAllowed(st, c)) << c;
}

TEST_F(CutRules, UsedToolsGroupRunsOfEqualLabels) {
  EXPECT_TRUE(UseToolLines(order_, job_).empty());
  AddLine(job_, order_, 3, 2.0, 0, 0, 1, 0, 1.5);
  AddLine(job_, order_, 3, 2.0, 0, 0, 1, 0, 2.25);
  AddLine(job_, order_, 0, 3.0, 0, 0, 1, 0, 9.0);                   // no cut
  AddLine(job_, order_, 10, 3.0, 0, 0, 1, 0, 9.0);                  // pattern
  AddLine(job_, order_, 3, 3.0, 0, 0, 1, 0, 9.0)->enabled = false;  // inactive
  AddDrill(job_, order_, 3.0, 4.0);
  AddLine(job_, order_, 2, 2.0, 0, 0, 1, 0, -1.0);  // the first tool again
  AddLine(job_, order_, 2, 2.0, 0, 0, 1, 0, 0.0);
  // Equal tools are grouped only while they follow each other, so the 2 mm tool gets a second line
  // after the drill. The depth is the largest within a run: 1.5 and 2.25 give 2.250, and -1.0 and
  // 0.0 give 0.000. Had a skipped 3 mm item been counted, a depth of 9.000 would show up.
  EXPECT_EQ(UseToolLines(order_, job_),
            (std::vector<std::string>{"2.000mm : 2図形 - 最大深さ 2.250mm",
                                      "3.000mm(DRILL) : 1図形 - 最大深さ 4.000mm",
                                      "2.000mm : 2図形 - 最大深さ 0.000mm"}));
}

TEST_F(CutRules, UsedToolsOfAJobWithNothingToCutIsEmpty) {
  AddLine(job_, order_, 0, 2.0, 0, 0, 1, 0);
  AddLine(job_, order_, 10, 2.0, 0, 0, 1, 0);
  AddLine(job_, order_, 3, 2.0, 0, 0, 1, 0)->enabled = false;
  // Type 0, type 10 and a disabled item leave no line at all, not a line with a count of 0.
  EXPECT_TRUE(UseToolLines(order_, job_).empty());
}
