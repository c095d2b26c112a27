// The cut-start and tool-change dialogs: the pendant walk, the values taken
// from the machine, the bottom position, and what is copied back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/tests/scripted_asker.h"
#include "quorin/machining/tests/link_fixture.h"
#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/ToolChange.h"
#include "quorin/ui/cutexec.h"
#include "quorin/ui/yesno.h"
#include "ui_TForm_CutExec.h"
#include "ui_TForm_ToolChange.h"
#include "ui_TForm_YesNo.h"

namespace {

using plat::ui::MOD_CONTROL;

// Takes the innermost modal widget as the active form, so hot keys find the dialog now waiting in
// exec() without any real window activation.
struct ModalActive final : TActiveFormSource {
  QWidget* ActiveForm() override { return QApplication::activeModalWidget(); }
};

// Two uppercase digits per byte, high half first: "se" gives "7365". The loop variable is unsigned
// so that a byte from 0x80 up cannot become a negative index.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

class ZDialogs : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    mng_.SetActiveFormSource(&active_);
  }
  // Z grows downwards here: the work at 40 plus the depth 2.5 puts the bottom at 42.5, above the
  // limit 45 and the machine's 80, and MoveZ 10 clears the work. A test changes just the value it
  // is about.
  static TCutExecValues CutValues() {
    TCutExecValues v;
    v.EstimatedTime = 3725.9;
    v.GreatestDepth = 2.5;
    v.Tool.kind = 1;
    v.Tool.diameter = 2.0;
    v.RefZ = 40;
    v.MoveZ = 10;
    v.LimitZ = 45;
    v.LimitCheck = false;
    v.MachineMaxZ = 80;
    v.ZSearchOffset = 25;
    return v;
  }
  // Keeps the display commands in the order they were sent; other traffic, such as position reads,
  // is left out so that the prompts can be compared as one list.
  std::vector<std::string> DisplayLines() {
    std::vector<std::string> out;
    for (auto& l : engine_->Lines())
      if (l.rfind("*RD:", 0) == 0) out.push_back(l);
    return out;
  }
  // The codes are Windows virtual keys: 0x84 is F21, 0x86 is F23 and 0x87 is F24.
  static void Press(std::uint32_t vk) { plat::ui::PressHotKey(MOD_CONTROL, vk); }
  TForm_ShortCutMng mng_;
  ModalActive active_;
};

// Runs with the real question box, since no Asker is set, so a second modal loop opens inside the
// first. The keys therefore come from a timer, which goes on firing in the nested loop, and the
// state number keeps each key from being sent twice.
TEST_F(ZDialogs, CtrlF23WalksThePendantPromptsARefusedConfirmationRestarts) {
  TForm_CutExec form;
  TCutExecValues v = CutValues();
  // The operator at the pendant: each key once the window it is meant for is up.
  int state = 0;
  QTimer operator_;
  QObject::connect(&operator_, &QTimer::timeout, [&] {
    QWidget* top = QApplication::activeModalWidget();
    if (state == 0 && top == &form) {
      plat::ui::save_form_png(&form, "TForm_CutExec");
      Press(0x86);  // step 1: the table Z
      state = 1;
    } else if (state == 1 && form.Walk.Step == 1) {
      Press(0x86);  // the confirmation: "work Z not set" is asked on the pendant
      state = 2;
    } else if (state == 2 && qobject_cast<TForm_YesNo*>(top)) {
      Press(0x87);  // ... and refused there: the walk restarts at step 0
      state = 3;
    } else if (state == 3 && top == &form && form.Walk.Step == 0) {
      Press(0x87);  // cancel the dialog
      state = 4;
    }
  });
  operator_.start(5);
  EXPECT_FALSE(form.Execute(v));
  const std::string work = "*RD:05:" + Hex("set workZ/TOOL:" + FormatToolShortLabel(v.Tool));
  const std::string table = "*RD:05:" + Hex("set tableZ/TOOL:" + FormatToolShortLabel(v.Tool));
  // The order tells the story: the work prompt on opening, the table prompt after the first key,
  // the question under code 2, the cleared display (code 0 with no text) as the box closes, then
  // the work prompt again because the walk restarted.
  EXPECT_EQ(DisplayLines(), (std::vector<std::string>{work, table, "*RD:02:" + Hex("work Z not set!"),
                                                      "*RD:00:", work}));
  // Neither the question box nor the dialog may leave a hot-key owner behind.
  EXPECT_EQ(mng_.Stack().StackIndex(), 0);
}

// Positions come as hex micrometres: 9C40 is 40000, so 40.0 mm, and BB80 is 48000, so 48.0 mm. The
// third field is Z.
TEST_F(ZDialogs, CtrlF21TakesTheMachineZForTheStepAndAdvances) {
  // Each read starts a run of its own (which reads once) and reads again.
  engine_->Script("GP", {"#GP:OK:00000000:00000000:00009C40:00000000",    // 40.0 for step 0
                         "#GP:OK:00000000:00000000:00009C40:00000000",
                         "#GP:OK:00000000:00000000:0000BB80:00000000",    // 48.0 for step 1
                         "#GP:OK:00000000:00000000:0000BB80:00000000"});
  TForm_CutExec form;
  ScriptedAsker ask;
  form.Asker = &ask;
  TCutExecValues v = CutValues();
  // Differs from the scripted 40.0, so the reference Z seen later can only have come from the
  // machine.
  v.RefZ = 30;
  QString ref, limit;
  plat::ui::answer_next(&form, [&] {
    Press(0x84);
    Press(0x84);  // takes the limit Z and confirms
  });
  // Records the edits as the dialog ends, so the texts are checked apart from the values that
  // Execute copies back.
  QObject::connect(&form, &QDialog::finished, [&] {
    ref = form.ui()->Edit_RefZ->text();
    limit = form.ui()->Edit_LimitZ->text();
  });
  EXPECT_TRUE(form.Execute(v));
  EXPECT_EQ(ref, "40.000");
  EXPECT_EQ(limit, "48.000");
  EXPECT_EQ(form.Walk.Step, 2);
  EXPECT_EQ(ask.asked, (std::vector<std::string>{"CutStart"}));  // the reference Z was set here
  EXPECT_DOUBLE_EQ(v.RefZ, 40.0);
  EXPECT_DOUBLE_EQ(v.LimitZ, 48.0);
  // It started false; the limit edit now holds a value, and that is what switches the check on.
  EXPECT_TRUE(v.LimitCheck);
  std::vector<std::string> reads;
  for (const std::string& l : engine_->Lines())
    if (l == "*ES" || l == "*GP" || l == "*EE") reads.push_back(l);
  // Two keys make two separate runs, each opened by *ES and closed by *EE with both position reads
  // in between.
  EXPECT_EQ(reads, (std::vector<std::string>{"*ES", "*GP", "*GP", "*EE", "*ES", "*GP", "*GP", "*EE"}));
}

// Between runs the engine cannot say where the machine is: the step keeps
// its value and stays where it is.
TEST_F(ZDialogs, CtrlF21WithoutAReadablePositionTakesNothing) {
  // One key press uses up both replies, as a read asks for the position twice.
  engine_->Script("GP", {"#GP:CMDERROR", "#GP:CMDERROR"});
  TForm_CutExec form;
  ScriptedAsker ask;
  form.Asker = &ask;
  TCutExecValues v = CutValues();
  v.RefZ = 30;
  QString ref;
  // Starts at -1 so that a callback that never ran cannot pass for step 0.
  int step = -1;
  plat::ui::answer_next(&form, [&] {
    Press(0x84);
    ref = form.ui()->Edit_RefZ->text();
    step = form.Walk.Step;
    // Nothing was confirmed, so the dialog is still open and has to be ended here.
    form.reject();
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_EQ(ref, "30.000");
  EXPECT_EQ(step, 0);
}

// The callback first looks at the bottom with the limit on, then clears the limit and looks again,
// and last edits two more fields to see what Cancel stores.
TEST_F(ZDialogs, BottomPositionAndTheLimitCheckFollowTheEdits) {
  TForm_CutExec form;
  ScriptedAsker ask;
  form.Asker = &ask;
  TCutExecValues v = CutValues();
  v.LimitCheck = true;
  v.LimitZ = 41;  // 40 + 2.5 lies below the table
  bool red = false, ok_after_clear = false;
  QString bottom;
  plat::ui::answer_next(&form, [&] {
    red = !form.BottomIsAcceptable() && form.ui()->Label_BottomPos->styleSheet().contains("red");
    bottom = form.ui()->Label_BottomPos->text();
    plat::ui::save_form_png(&form, "TForm_CutExec_bottom");
    form.ui()->Edit_LimitZ->clear();  // limit check off
    // The bottom is still 42.5 and the limit passed in is still 41; it is accepted because an
    // empty edit means no limit.
    ok_after_clear = form.BottomIsAcceptable();
    form.ui()->Edit_MoveZ->setText("12.5");
    form.ui()->CheckBox_Reverse->setChecked(true);
    form.reject();
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_TRUE(red);
  EXPECT_EQ(bottom, "42.500mm");
  EXPECT_TRUE(ok_after_clear);
  // Cancel still stores the edits; the empty limit edit keeps the table Z.
  EXPECT_DOUBLE_EQ(v.MoveZ, 12.5);
  EXPECT_TRUE(v.Mirror);
  EXPECT_FALSE(v.LimitCheck);
  EXPECT_DOUBLE_EQ(v.LimitZ, 41.0);
}

// MoveZ 50 lies deeper than the work at 40, so the confirm button raises a question, and the
// scripted answer refuses it. The refusal leaves the dialog open at step 0 and stops the later
// questions, so BelowWork is the single entry.
TEST_F(ZDialogs, StartQuestionsComeFromTheRules) {
  TForm_CutExec form;
  ScriptedAsker ask;
  ask.answer = false;
  form.Asker = &ask;
  TCutExecValues v = CutValues();
  v.MoveZ = 50;  // below the work
  plat::ui::answer_next(&form, [&] {
    QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Walk.Step, 0);
    form.reject();
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_EQ(ask.asked, (std::vector<std::string>{"BelowWork"}));
}

// The same values run once as a tool change and once as a pause. The reference Z is not edited in
// either, yet only the tool change asks about it; the pause asks whether to start.
TEST_F(ZDialogs, ToolChangeShowsTheToolOrThePauseAndReadsBackOnlyOnOk) {
  struct Case {
    bool pause;
    const char* shot;
  } cases[] = {{false, "TForm_ToolChange"}, {true, "TForm_ToolChange_pause"}};
  for (const Case& c : cases) {
    TForm_ToolChange form;
    ScriptedAsker ask;
    form.Asker = &ask;
    TToolChangeValues v;
    v.Pause = c.pause;
    v.Tool.kind = 1;
    v.Tool.diameter = 3.0;
    v.RefZ = 40;
    v.MoveZ = 10;
    v.LimitZ = 45;
    v.GreatestDepth = 1;
    bool tool_shown = false, pause_shown = false;
    plat::ui::answer_next(&form, [&] {
      // isVisible() is true only while the dialog itself is on screen, so the labels are looked at
      // inside the callback and compared after Execute.
      tool_shown = form.ui()->Label_ToolType->isVisible() && form.ui()->Label_ToolChangeTitle->isVisible();
      pause_shown = form.ui()->Label_PauseTitle->isVisible();
      plat::ui::save_form_png(&form, c.shot);
      // 11 is still above the work at 40, so the edit raises no question of its own.
      form.ui()->Edit_MoveZ->setText("11");
      QTest::mouseClick(form.ui()->Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(form.Execute(v));
    EXPECT_EQ(tool_shown, !c.pause);
    EXPECT_EQ(pause_shown, c.pause);
    EXPECT_EQ(ask.asked, (std::vector<std::string>{c.pause ? "CutStart" : "WorkZNotSet"}));
    EXPECT_DOUBLE_EQ(v.MoveZ, 11.0);
    EXPECT_DOUBLE_EQ(v.LimitZ, 45.0);  // empty limit edit: kept
  }
}

// Escape and the cancel button lead to the same question, hence two equal entries in the list. The
// first answer, to continue, keeps the dialog open; the second, false, lets it close.
TEST_F(ZDialogs, ToolChangeCancelAsksWhetherToContinue) {
  TForm_ToolChange form;
  ScriptedAsker ask;
  form.Asker = &ask;
  TToolChangeValues v;
  v.RefZ = 40;
  v.MoveZ = 10;
  bool open_after_continue = false;
  plat::ui::answer_next(&form, [&] {
    QTest::keyClick(&form, Qt::Key_Escape);  // "continue": stays
    open_after_continue = form.isVisible();
    ask.answer = false;
    // Changed just before cancelling, so that a read-back would show in the values.
    form.ui()->Edit_ZeroZ->setText("1");
    QTest::mouseClick(form.ui()->Button2, Qt::LeftButton);
  });
  EXPECT_FALSE(form.Execute(v));
  EXPECT_TRUE(open_after_continue);
  EXPECT_DOUBLE_EQ(v.RefZ, 40.0);  // nothing read back on Cancel
  EXPECT_EQ(ask.asked, (std::vector<std::string>{"CutContinue", "CutContinue"}));
}

}  // namespace
