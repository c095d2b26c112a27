// Rules of the machine-side prompts, as tables.
#include "quorin/app/promptrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/app/tests/commalocale.h"
#include "quorin/app/tests/scripted_asker.h"

namespace {

TEST(YesNoRules, ButtonRowIsCentredWithOnlyTheShownButtons) {
  // Each shown button takes its width plus 8, after a leading 8. All four make 8 + 83 + 83 + 108 +
  // 108 = 390, so the row starts at (300 - 390) / 2 = -45 and the first button at -37. A hidden
  // button gets -1, so a negative left alone does not mean hidden.
  const std::array<int, 4> w = {75, 75, 100, 100};
  struct Case {
    int flags;
    std::array<int, 4> left;
  } cases[] = {
      // yes + no: row 75+16 + 75+8 = 174 in 300 -> starts at 63 + 8
      {kAskYes | kAskNo, {71, 154, -1, -1}},
      // continue + cancel (12): row 8 + 108 + 108 = 224 -> 38 + 8
      {kAskContinue | kAskCancel, {-1, -1, 46, 154}},
      {kAskCancel, {-1, -1, -1, 100}},  // 8 + 108 = 116 -> 92 + 8
      {kAskYes | kAskNo | kAskContinue | kAskCancel, {-37, 46, 129, 237}},  // wider than the panel
  };
  for (const Case& c : cases) EXPECT_EQ(YesNoButtonLefts(c.flags, w, 300), c.left) << c.flags;
}

TEST(YesNoRules, HotKeysPressTheShownButtonsTheSecondDecides) {
  struct Case {
    // Id 1 accepts and id 0 declines. Flags 3 show yes and no, 12 continue and cancel, 15 all
    // four. A result of 0 means the key presses nothing, as id 1 does when only cancel (8) is
    // shown.
    int id, flags, result;
  } cases[] = {
      {1, 12, kResultOk},     {0, 12, kResultCancel},  // continue / cancel
      {1, 3, kResultYes},     {0, 3, kResultNo},
      {1, 15, kResultOk},     {0, 15, kResultCancel},  // both of a pair: the second
      {1, 8, 0},              {0, 8, kResultCancel},   // a notice with cancel only
      {3, 15, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(YesNoHotKeyResult(c.id, c.flags), c.result) << c.id << "/" << c.flags;
}

// Records the walk's calls in order. With refuse set, PressConfirm calls Restart while Advance is
// still running, so walk must be set before that.
struct WalkHost final : TZStepWalk::Host {
  TZStepWalk* walk = nullptr;
  bool refuse = false;
  std::vector<std::string> log;
  void ShowStepPrompt(int step) override { log.push_back("prompt " + std::to_string(step)); }
  void PressConfirm() override {
    log.push_back("confirm");
    if (refuse) walk->Restart(*this);
  }
};

TEST(ZStepWalk, AdvanceWalksRefZLimitZThenConfirmARefusalRestarts) {
  TZStepWalk w;
  WalkHost h;
  h.walk = &w;
  w.Advance(h);  // opening the dialog
  EXPECT_EQ(w.Step, 0);
  w.Advance(h);
  EXPECT_EQ(w.Step, 1);
  w.Advance(h);  // confirm accepted (the dialog closes)
  EXPECT_EQ(w.Step, 2);
  EXPECT_EQ(h.log, (std::vector<std::string>{"prompt 0", "prompt 1", "confirm"}));

  TZStepWalk w2;
  WalkHost r;
  r.walk = &w2;
  r.refuse = true;
  w2.Advance(r);
  w2.Advance(r);
  // Advance has to move Step on before it calls PressConfirm: a write after the call would
  // overwrite the 0 that Restart has just set.
  w2.Advance(r);  // refused: back to step 0 with its prompt
  EXPECT_EQ(w2.Step, 0);
  EXPECT_EQ(r.log, (std::vector<std::string>{"prompt 0", "prompt 1", "confirm", "prompt 0"}));
}

TEST(ZRules, BottomPosition) {
  // Z grows downward: the bottom is ref + depth = 12, and a bound equal to it still passes. The
  // limit counts only while check is true, so the 0 in the first rows is ignored.
  struct Case {
    double ref, depth, max_z;
    bool check;
    double limit;
    bool ok;
  } cases[] = {
      {10, 2, 50, false, 0, true},
      {10, 2, 11.9, false, 0, false},  // below the machine's range
      {10, 2, 12, false, 0, true},
      {10, 2, 50, true, 11.999, false},  // below the table
      {10, 2, 50, true, 12, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BottomAcceptable(BottomPosition(c.ref, c.depth), c.max_z, c.check, c.limit), c.ok)
        << c.ref << " " << c.max_z << " " << c.limit;
}

TEST(ZRules, QuestionSequencesOfStart) {
  using V = std::vector<std::string>;
  struct Case {
    // The values are work Z, move Z, table Z, whether the limit is checked and whether the work Z
    // is set. Move Z must be smaller than work Z: 5 against 10 passes, 5 against 5 stops.
    TZValues v;
    bool bottom_ok;
    bool answer;
    bool result;
    V asked;
  } cases[] = {
      {{10, 5, 0, false, true}, true, true, true, V{"CutStart"}},
      {{10, 5, 0, false, false}, true, true, true, V{"WorkZNotSet"}},
      {{10, 5, 0, false, false}, true, false, false, V{"WorkZNotSet"}},
      {{10, 5, 0, false, true}, false, false, false, V{"ZLimit"}},
      {{10, 5, 0, false, true}, false, true, true, V{"ZLimit", "CutStart"}},
      {{5, 5, 0, false, true}, true, true, false, V{"BelowWork"}},   // move Z not above the work
      {{10, 5, 4, true, true}, true, true, false, V{"BelowTable"}},
      {{10, 5, 4, false, true}, true, true, true, V{"CutStart"}},    // limit off: table not checked
  };
  for (const Case& c : cases) {
    ScriptedAsker a;
    a.answer = c.answer;
    // One answer serves every question, but the asker turns the two warnings into "no", so the
    // BelowWork and BelowTable rows end false although answer is true.
    EXPECT_EQ(CutExecConfirm(c.v, c.bottom_ok, a), c.result);
    EXPECT_EQ(a.asked, c.asked);
  }
}

TEST(ZRules, ToolChangeAsksTheLimitOnlyWithTheCheckOnAndStartForAPause) {
  ScriptedAsker a;
  // ref 10 + depth 3 = 13 below the limit 12: asked
  EXPECT_TRUE(ToolChangeConfirm({10, 5, 12, true, false}, 3, false, a));
  EXPECT_EQ(a.asked, (std::vector<std::string>{"ZLimit", "WorkZNotSet"}));
  ScriptedAsker b;
  // The same 13 against 12 raises no question with the check off, and a pause asks for the start
  // even though the work Z is not set.
  EXPECT_TRUE(ToolChangeConfirm({10, 5, 12, false, false}, 3, true, b));
  EXPECT_EQ(b.asked, (std::vector<std::string>{"CutStart"}));
}

TEST(ZRules, AnEmptyLimitEditKeepsTheStoredTableZ) {
  EXPECT_DOUBLE_EQ(LimitZFromEdit("", 42.5), 42.5);
  EXPECT_DOUBLE_EQ(LimitZFromEdit("40.25", 42.5), 40.25);
  EXPECT_DOUBLE_EQ(LimitZFromEdit("abc", 42.5), 0.0);  // typed text that is no number
}

TEST(PosConfRules, LowSpeedQuestion) {
  struct Case {
    const char* text;
    bool asks;
  } cases[] = {{"1999", true}, {"1999.9", true}, {"2000", false}, {"abc", true}, {"", true},
               {"99999999999", false}};
  // 1999.9 must not round up to 2000, and the last text, too big for 32 bits, must not count as a
  // low speed.
  for (const Case& c : cases) EXPECT_EQ(PosConfAsksLowSpeed(c.text), c.asks) << c.text;
}

TEST(ZSearchRules, MessagesToTheWindow) {
  EXPECT_EQ(ZSearchViewOf(0, 0).Text, "ドライバを開始できません");
  EXPECT_EQ(ZSearchViewOf(1, 0).Text, "移動エラー");
  EXPECT_TRUE(ZSearchViewOf(1, 0).CancelVisible);
  EXPECT_TRUE(ZSearchViewOf(2, 0).Pendant);
  EXPECT_EQ(ZSearchViewOf(3, 0).Text, "接触座標を調査中です");
  // The position comes in thousandths of a millimetre, so 12345 shows as 12.345.
  EXPECT_EQ(ZSearchViewOf(4, 12345).Text, "復帰中です(検出座標 = 12.345mm)");
  TZSearchView done = ZSearchViewOf(5, -2500);
  EXPECT_EQ(done.Text, "完了しました(検出座標 = -2.500mm)");
  EXPECT_FALSE(done.CancelVisible);
  EXPECT_TRUE(done.OkVisible);
  EXPECT_EQ(done.Ends, TZSearchView::EndOk);
  EXPECT_EQ(ZSearchViewOf(6, 0).Ends, TZSearchView::EndCancel);
}

TEST(ZSearchRules, TheUsersLocaleKeepsTheDecimalPoint) {
  CommaLocale comma;
  if (!comma.Set()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  // Formatting by the comma locale would give -2,500.
  EXPECT_EQ(ZSearchViewOf(5, -2500).Text, "完了しました(検出座標 = -2.500mm)");
}

}  // namespace
