// The main window's cutting commands and the machining thread's messages,
// with scripted answers in place of the dialogs and a thread object that is
// never started (its flag operations and outputs are all the handlers use).
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/polyline.h"
#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/UseToolList.h"
#include "quorin/ui/cutprompts.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"

namespace {

struct PromptLog {
  std::vector<std::string> asked, errors, panels;
  int cutexec = 0, toolchange = 0, cutcontinue = 0;
  bool start = false, toolok = true, restart = true;
  double newrefz = 0;
  TToolChangeValues lasttool;
};

class ScriptedPrompts final : public TScriptedDialogs {
 public:
  ScriptedPrompts(TForm_Main& f, PromptLog& log) : TScriptedDialogs(f), log_(log) {}
  bool AskContinue(const std::string& t, const std::string& text, const std::string& p) override {
    log_.asked.push_back(t + "|" + text);
    log_.panels.push_back(p);
    return false;
  }
  void ShowError(const std::string& t, const std::string& text, const std::string& p) override {
    log_.errors.push_back(t + "|" + text);
    log_.panels.push_back(p);
  }
  bool CutExec(TCutExecValues&) override {
    ++log_.cutexec;
    return log_.start;
  }
  bool ToolChange(TToolChangeValues& v) override {
    ++log_.toolchange;
    log_.lasttool = v;
    v.RefZ = log_.newrefz;
    return log_.toolok;
  }
  bool AskCutContinue() override {
    ++log_.cutcontinue;
    return log_.restart;
  }

 private:
  PromptLog& log_;
};

class MainCut : public MainFormTest {
 protected:
  TForm_Main& CutForm() {
    TForm_Main& f = StartedForm();
    f.SetDialogs(std::make_unique<ScriptedPrompts>(f, log_));
    auto item = std::make_unique<TPOLYITEM>();
    item->type = 3;
    item->condition = TCUTCONDITION::Defaults();  // settings the checks accept
    item->condition.toolwidth = 2.0;
    item->condition.depth = 1.0;
    item->toolpath.Add(std::make_unique<TPOLYLINE>(0, 10.0, 10.0, 20.0, 10.0));
    f.Job().Add(std::move(item));
    f.CutOrder().Add(0);
    f.Session().State.JobConverted = true;  // as a finished conversion leaves it: shown and unlocked
    f.Session().JobHidden = false;
    f.Session().State.JobLocked = false;
    f.UpdateActionStates();
    return f;
  }
  // A machining thread as the start leaves it, but never started.
  void Running(TForm_Main& f) {
    f.GCode = std::make_unique<TGCODE>();
    f.Session().State.Busy = f.Session().State.JobLocked = true;
    f.UpdateActionStates();
  }
  bool Enabled(TForm_Main& f, TMainAction a) { return f.Action(a)->isEnabled(); }
  QString Text(QLabel* l) { return l->text(); }

  PromptLog log_;
};

std::uintptr_t W(std::intptr_t v) { return static_cast<std::uintptr_t>(v); }

}  // namespace

TEST_F(MainCut, TheWindowOwnsTheCutKeysForItsLife) {
  TForm_ShortCutMng mng;
  {
    TForm_Main& f = MakeForm();
    EXPECT_EQ(mng.Stack().StackIndex(), 1);
    EXPECT_EQ(mng.Stack().TopMask(), kCutHotKeyMask);
    EXPECT_NE(dynamic_cast<THotKeyOwner*>(&f), nullptr);
    form_.reset();
  }
  EXPECT_EQ(mng.Stack().StackIndex(), 0);
}

TEST_F(MainCut, StartKeyIsRefusedWhileAWorkerOwnsTheJobOrACutRuns) {
  TForm_Main& f = CutForm();
  f.Session().DxfConv = std::make_unique<TDXFCONV>();  // a conversion owns the job
  f.UpdateActionStates();
  f.HotKeyHandler(kCutCommandStart, 0);
  EXPECT_EQ(log_.cutexec, 0);
  f.Session().DxfConv.reset();
  f.UpdateActionStates();
  // Allowed now: the start runs up to the cut-start dialog, which is cancelled.
  f.HotKeyHandler(kCutCommandStart, 0);
  EXPECT_EQ(log_.cutexec, 1);
  EXPECT_EQ(f.GCode, nullptr);
  EXPECT_EQ(f.StatusText(0), QString());
  Running(f);
  f.HotKeyHandler(kCutCommandStart, 0);  // Ctrl+F23 while the cut runs
  EXPECT_EQ(log_.cutexec, 1);
}

// The start from the window asks about the same findings the figure list
// shows, and stops there when the operator does not go on.
TEST_F(MainCut, StartWarnsAboutAnItemTheChecksFind) {
  const struct {
    const char* what;
    std::function<void(TForm_Main&, TCUTCONDITION&)> spoil;
  } cases[] = {
      {"valid", [](TForm_Main&, TCUTCONDITION&) {}},
      {"XY speed 0", [](TForm_Main&, TCUTCONDITION& c) { c.xyspeed = 0; }},
      {"tool width 0", [](TForm_Main&, TCUTCONDITION& c) { c.toolwidth = 0; }},
      {"start below the depth", [](TForm_Main&, TCUTCONDITION& c) { c.beginzpos = 2.0; }},
      {"depth below the table",
       [](TForm_Main& f, TCUTCONDITION&) {
         f.Session().LimitZ = true;
         f.Settings.zeroz = 10.0;
         f.Settings.tablez = 10.5;
       }},
  };
  TForm_Main& f = CutForm();
  const TCUTCONDITION good = f.Job().GetItem(0)->condition;
  const TMainSettings settings = f.Settings;
  for (const auto& c : cases) {
    log_ = PromptLog{};
    f.Settings = settings;
    f.Session().LimitZ = false;
    TCUTCONDITION& cond = f.Job().GetItem(0)->condition;
    cond = good;
    c.spoil(f, cond);
    const bool valid = std::string(c.what) == "valid";
    f.RefreshFigureList();
    auto* list = Parts(f).StringGrid_FigureList->model();
    const QString shown = list->data(list->index(0, 9)).toString();
    ASSERT_EQ(shown.contains(QString::fromUtf8("設定.")), !valid) << c.what;  // what the list says
    f.Action_CutExecute();
    if (valid) {
      EXPECT_TRUE(log_.asked.empty()) << c.what;
      EXPECT_EQ(log_.cutexec, 1) << c.what;
    } else {
      ASSERT_EQ(log_.asked.size(), 1u) << c.what;
      EXPECT_EQ(log_.asked[0], "警告|切削データ(切削番号:1)に無効な指定があります。\n続行しますか？") << c.what;
      EXPECT_EQ(log_.panels[0], "Figure1 warning!");
      EXPECT_EQ(log_.cutexec, 0) << c.what;  // declined: no estimate, no dialog
    }
    EXPECT_EQ(f.GCode, nullptr);
  }
}

TEST_F(MainCut, PauseKeyTwiceBeforeTheThreadAnswersPausesOnce) {
  TForm_Main& f = CutForm();
  Running(f);
  ASSERT_TRUE(Enabled(f, Action_CutWait));
  f.HotKeyHandler(kCutCommandPause, 0);
  EXPECT_TRUE(f.GCode->IsPaused());
  EXPECT_FALSE(Enabled(f, Action_CutWait));
  f.HotKeyHandler(kCutCommandPause, 0);  // would resume at once
  EXPECT_TRUE(f.GCode->IsPaused());
  f.WMNotifyGcodeState(0, -6);  // a state update keeps it off
  EXPECT_FALSE(Enabled(f, Action_CutWait));
  f.WMNotifyGcodeEnd(kGCodePaused, 0);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("待機中..."));
  EXPECT_TRUE(Enabled(f, Action_CutWait));
  f.HotKeyHandler(kCutCommandPause, 0);
  EXPECT_FALSE(f.GCode->IsPaused());
  f.WMNotifyGcodeEnd(kGCodeResumed, 0);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("再開中..."));
  EXPECT_NE(f.GCode, nullptr);  // pause and resume are no ends
}

TEST_F(MainCut, CancelKeyDisablesCancelAndPauseUntilTheThreadAsks) {
  TForm_Main& f = CutForm();
  Running(f);
  f.HotKeyHandler(kCutCommandCancel, 0);
  EXPECT_FALSE(Enabled(f, Action_CutCancel));
  EXPECT_FALSE(Enabled(f, Action_CutWait));
  f.HotKeyHandler(kCutCommandPause, 0);
  EXPECT_FALSE(f.GCode->IsPaused());
  f.WMNotifyGcodeState(W(-1), kStateEnding);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("切削中... 中断処理中"));
  f.WMNotifyGcodeState(W(-1), kStateHomeXY);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("中断中... ホーム移動中"));
  log_.restart = true;
  f.WMNotifyGcodeState(W(-1), kStateAskRestart);
  EXPECT_EQ(log_.cutcontinue, 1);
  EXPECT_TRUE(Enabled(f, Action_CutCancel));
  EXPECT_TRUE(Enabled(f, Action_CutWait));
  // Restarted, the cut is no longer being cancelled.
  f.WMNotifyGcodeState(1, -6);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("切削中... 図形2 - 切削中"));
}

TEST_F(MainCut, EndCodesEndTheCutWithTheirTexts) {
  const struct {
    int code;
    const char* status;
    const char* panel;
  } cases[] = {
      {0, "完了", nullptr},
      {11, "図形2を切削中に「キャンセルされました」が発生しました", "Canceled"},
      {99, "図形2を切削中に「切削エラー(コード:99)」が発生しました", "errcode =99"},
  };
  TForm_Main& f = CutForm();
  for (const auto& c : cases) {
    log_ = PromptLog{};
    Running(f);
    f.GCode->errortext = "detail";
    f.WMNotifyGcodeState(1, -6);
    EXPECT_EQ(f.Session().State.CurrentRow, 1);
    f.WMNotifyGcodeEnd(W(c.code), 0);
    EXPECT_EQ(f.GCode, nullptr) << c.code;
    EXPECT_FALSE(f.Session().State.Busy);
    EXPECT_FALSE(f.Session().State.JobLocked);
    EXPECT_EQ(f.Session().State.CurrentRow, -1);
    EXPECT_EQ(f.CurrentLine, -1);
    EXPECT_TRUE(Enabled(f, Action_Cut));
    EXPECT_EQ(f.StatusText(0).toStdString(), c.status);
    if (c.panel) {
      ASSERT_EQ(log_.errors.size(), 1u) << c.code;
      EXPECT_EQ(log_.errors[0], std::string("エラー|") + c.status + "\ndetail");
      EXPECT_EQ(log_.panels[0], c.panel);
    } else {
      EXPECT_TRUE(log_.errors.empty());
      EXPECT_EQ(Text(Parts(f).Label_GCodeTimeRemain), "---");
    }
  }
  f.WMNotifyGcodeEnd(0, 0);  // a second end has no thread to free
  EXPECT_FALSE(f.Session().State.Busy);
}

// The thread ends a cancelled run with 0 like a finished one; the window
// still says the job was cancelled unless the operator restarted it.
TEST_F(MainCut, ACancelledCutEndsCancelledNotDone) {
  const struct {
    const char* what;
    std::function<void(TForm_Main&, PromptLog&)> stop;
    const char* status;
  } cases[] = {
      {"cancel, then quit",
       [](TForm_Main& f, PromptLog& log) {
         log.restart = false;
         f.HotKeyHandler(kCutCommandCancel, 0);
         f.WMNotifyGcodeState(W(-1), kStateAskRestart);
       },
       "キャンセルされました"},
      {"cancel, then restart",
       [](TForm_Main& f, PromptLog& log) {
         log.restart = true;
         f.HotKeyHandler(kCutCommandCancel, 0);
         f.WMNotifyGcodeState(W(-1), kStateAskRestart);
       },
       "完了"},
      {"cancel while paused",
       [](TForm_Main& f, PromptLog&) {
         f.HotKeyHandler(kCutCommandPause, 0);
         f.WMNotifyGcodeEnd(kGCodePaused, 0);
         f.HotKeyHandler(kCutCommandCancel, 0);
       },
       "キャンセルされました"},
      {"programmed pause cancelled, then quit",
       [](TForm_Main& f, PromptLog& log) {
         log.toolok = false;
         log.restart = false;
         f.WMNotifyGcodePause(0, 0);
         f.WMNotifyGcodeState(W(-1), kStateAskRestart);
       },
       "キャンセルされました"},
      {"tool change cancelled",
       [](TForm_Main& f, PromptLog& log) {
         log.toolok = false;
         f.WMNotifyGcodeToolChange(0, 0);
       },
       "キャンセルされました"},
      {"not cancelled", [](TForm_Main&, PromptLog&) {}, "完了"},
  };
  TForm_Main& f = CutForm();
  for (const auto& c : cases) {
    log_ = PromptLog{};
    Running(f);
    f.WMNotifyGcodeState(0, -6);
    c.stop(f, log_);
    ASSERT_NE(f.GCode, nullptr) << c.what;
    f.WMNotifyGcodeEnd(0, 0);
    EXPECT_EQ(f.GCode, nullptr) << c.what;
    EXPECT_EQ(f.StatusText(0).toStdString(), c.status) << c.what;
    EXPECT_TRUE(log_.errors.empty()) << c.what;  // asked for: no error box
    EXPECT_EQ(Text(Parts(f).Label_GCodeTimeRemain), "---") << c.what;
    EXPECT_TRUE(Enabled(f, Action_Cut)) << c.what;
  }
}

TEST_F(MainCut, StatesShowTheFigureAndTheLine) {
  TForm_Main& f = CutForm();
  Running(f);
  f.WMNotifyGcodeState(0, 4);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("切削中... 図形1 - 線5実行中"));
  EXPECT_EQ(f.StepText, "図形1, 線番号 5を切削中");
  EXPECT_EQ(f.Session().State.CurrentRow, 0);
  EXPECT_EQ(f.CurrentLine, 4);
  f.WMNotifyGcodeState(W(-1), kStateSpindleStop);
  EXPECT_EQ(f.StepText, "スピンドル停止中");
  EXPECT_EQ(f.Session().State.CurrentRow, -1);
}

TEST_F(MainCut, PositionInTheMirroredFrameAndTimeClamped) {
  TForm_Main& f = CutForm();
  f.Settings.offsetx = 100;
  f.Settings.offsety = 50;
  f.Settings.zeroz = 5;
  Running(f);
  f.GCode->mirrorx = true;
  f.WMNotifyGcodeXY(W(MmToPostedUm(12.5)), MmToPostedUm(-3.25));
  f.WMNotifyGcodeZ(W(MmToPostedUm(6.0)), 0);
  EXPECT_EQ(Text(Parts(f).Label_PosAbsX), "12.500");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsY), "-3.250");
  EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "6.000");
  EXPECT_EQ(Text(Parts(f).Label_PosRelX), "87.500");
  EXPECT_EQ(Text(Parts(f).Label_PosRelY), "46.750");
  EXPECT_EQ(Text(Parts(f).Label_PosRelZ), "1.000");
  f.EstimatedTime = 200.7;
  f.WMNotifyGcodeTime(0, 50);
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeTotal), QString::fromUtf8("0時間3分20秒"));
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeRemain), QString::fromUtf8("0時間2分30秒"));
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeProgress), "24.9");
  f.WMNotifyGcodeTime(0, 320);
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeRemain), QString::fromUtf8("0時間0分0秒"));
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeProgress), "100.0");
  f.EstimatedTime = 0;
  f.WMNotifyGcodeTime(0, 3);
  EXPECT_EQ(Text(Parts(f).Label_GCodeTimeProgress), "---");
}

TEST_F(MainCut, ToolChangeAndPauseAnswersReachTheThread) {
  TForm_Main& f = CutForm();
  f.Settings.zeroz = 5;
  f.Settings.movez = 2;
  Running(f);
  log_.newrefz = 7.5;
  f.WMNotifyGcodeToolChange(0, 0);
  EXPECT_EQ(log_.toolchange, 1);
  EXPECT_FALSE(log_.lasttool.Pause);
  EXPECT_DOUBLE_EQ(log_.lasttool.RefZ, 5);
  EXPECT_DOUBLE_EQ(f.Settings.zeroz, 7.5);
  EXPECT_DOUBLE_EQ(f.GCode->refz, 7.5);
  EXPECT_DOUBLE_EQ(f.GCode->movez, 2);
  log_.newrefz = 9;
  log_.toolok = false;  // cancelled: nothing taken back
  f.WMNotifyGcodePause(0, 0);
  EXPECT_TRUE(log_.lasttool.Pause);
  EXPECT_DOUBLE_EQ(f.Settings.zeroz, 7.5);
  EXPECT_DOUBLE_EQ(f.GCode->refz, 7.5);
}

TEST_F(MainCut, UsedToolListShowsOneLinePerRun) {
  TForm_Main& f = CutForm();
  auto drill = std::make_unique<TPOLYITEM>();
  drill->type = 1;
  drill->condition.toolwidth = 3.0;
  drill->condition.depth = 2.5;
  drill->toolpath.Add(std::make_unique<TPOLYPOINT>(0, 5.0, 5.0));
  f.Job().Add(std::move(drill));
  f.CutOrder().Add(1);
  TForm_UseToolList form(&f);
  form.CutOrder = &f.CutOrder();
  form.Items = &f.Job();
  form.FillList();
  ASSERT_EQ(form.ListBox_UseTool->count(), 2);
  EXPECT_EQ(form.ListBox_UseTool->item(0)->text(), QString::fromUtf8("2.000mm : 1図形 - 最大深さ 1.000mm"));
  EXPECT_EQ(form.ListBox_UseTool->item(1)->text(), QString::fromUtf8("3.000mm(DRILL) : 1図形 - 最大深さ 2.500mm"));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("使用ツールリスト"));
  EXPECT_EQ(form.size(), QSize(365, 306));
  EXPECT_EQ(form.Button1->geometry(), QRect(279, 16, 75, 25));
  EXPECT_FALSE(plat::ui::save_form_png(&form, "TForm_UseToolList").isEmpty());
  // Escape closes it like its button, with the cancel result.
  plat::ui::answer_next(&form, [&form] { QTest::keyClick(&form, Qt::Key_Escape); });
  EXPECT_FALSE(form.Execute());
}

// The readout showed the targets the thread sent. A run that stopped short
// of them (an error, a cancel) shows where the machine stands, read once
// more; where nothing can be read, that the position is not known, never a
// target the machine may not have reached.
TEST_F(MainCut, AStoppedRunShowsWhereTheMachineStandsOrThatItIsNotKnown) {
  const struct {
    const char* what;
    int code;
    bool cancelled, opens;
    const char *x, *y, *z;
  } cases[] = {
      {"limit error", 6, false, true, "12.000", "34.500", "88.250"},
      {"cancelled", 0, true, true, "12.000", "34.500", "88.250"},
      {"the engine gone", 3, false, false, "---", "---", "---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm_Main& f = CutForm();
    f.Settings.zeroz = 80;
    Running(f);
    // The lift of the error end was sent, not made.
    f.WMNotifyGcodeXY(W(MmToPostedUm(12)), MmToPostedUm(34.5));
    f.WMNotifyGcodeZ(W(MmToPostedUm(0)), 0);
    ASSERT_EQ(Text(Parts(f).Label_PosAbsZ), "0.000");
    link_.position = std::array<double, 3>{12, 34.5, 88.25};
    link_.opens = c.opens;
    if (c.cancelled) f.HotKeyHandler(kCutCommandCancel, 0);
    f.WMNotifyGcodeEnd(W(c.code), 0);
    EXPECT_EQ(Text(Parts(f).Label_PosAbsX), c.x);
    EXPECT_EQ(Text(Parts(f).Label_PosAbsY), c.y);
    EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), c.z);
    EXPECT_EQ(Text(Parts(f).Label_PosRelZ), c.opens ? QString("8.250") : QString("---"));
    if (!c.opens) {
      EXPECT_EQ(Text(Parts(f).Label_PosRelX), "---");
      EXPECT_EQ(Text(Parts(f).Label_PosRelY), "---");
      // The next position the machine reports shows again.
      f.WMNotifyGcodeZ(W(MmToPostedUm(5)), 0);
      EXPECT_EQ(Text(Parts(f).Label_PosAbsZ), "5.000");
    }
    link_ = TestLink::Script{};
    form_.reset();
  }
}

QTimer* ClosingTimer(TForm_Main& f) { return f.findChild<QTimer*>(QStringLiteral("Timer2")); }

// A session's end (the start command's Ctrl+C) during a cut: the cut is
// ended as a cancel ends it, without the restart question, and the program
// ends after the cut's end, unasked, settings saved. The user's own close
// during a cut is still refused.
TEST_F(MainCut, ASessionEndDuringACutEndsTheCutFirstThenTheProgram) {
  for (const int code : {0, 2}) {  // ended in order, or with an error on the way
    SCOPED_TRACE(code);
    log_ = PromptLog{};
    const std::size_t boxes = boxes_.shown().size();
    TForm_Main& f = CutForm();
    f.show();
    Running(f);
    f.close();  // the user's close: refused, and said so
    ASSERT_EQ(boxes_.shown().size(), boxes + 1);
    EXPECT_EQ(boxes_.shown().back().text, QString::fromUtf8("実行中のスレッドがあるので終了できません"));
    EXPECT_TRUE(f.isVisible());

    f.EndSession();
    EXPECT_EQ(boxes_.shown().size(), boxes + 1);  // nothing asked, nothing refused
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(ClosingTimer(f)->isActive());  // the cut ends first
    EXPECT_FALSE(f.Action(Action_CutCancel)->isEnabled());
    EXPECT_FALSE(f.Action(Action_CutWait)->isEnabled());
    f.EndSession();  // a second signal meanwhile changes nothing
    EXPECT_FALSE(ClosingTimer(f)->isActive());

    f.WMNotifyGcodeEnd(W(code), 0);
    EXPECT_EQ(f.GCode, nullptr);
    EXPECT_TRUE(log_.errors.empty());  // nobody is there to answer a box
    EXPECT_EQ(log_.cutcontinue, 0);
    ASSERT_TRUE(ClosingTimer(f)->isActive());
    f.Timer2Timer();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
    EXPECT_EQ(boxes_.shown().size(), boxes + 1);
    form_.reset();
    std::filesystem::remove(SettingsPath());
  }
}
