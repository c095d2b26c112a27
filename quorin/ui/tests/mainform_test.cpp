// The main window's life: creation, the start-up step, the settings file,
// closing; and its pictures.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "platform/text/text.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/version.h"
#include "quorin/ui/about.h"
#include "quorin/ui/posconf.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"
#include "ui_TForm_About.h"

namespace {

// Drives one main window through its life: made, started, closed. A test puts what the window will
// find on disk or behind the engine link in place first, then takes the form from the fixture,
// MakeForm giving it before its start-up step and StartedForm after it. Timer steps are called
// directly, so no test here waits for a clock. Message boxes are scripted: an answer is queued
// before the call that asks, and the boxes shown are checked afterwards.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and a form
// made next reads it whole. Binary mode keeps each \r\n as written; existing content is replaced.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Yes to the exit question, then the closing step's tick.
void CloseConfirmed(TForm_Main& f, plat::ui::ScriptedMessageBoxes& boxes) {
  // The answer must be queued first, because FormCloseQuery asks its question before it returns.
  boxes.answer(plat::ui::MsgResult::Yes);
  EXPECT_FALSE(f.FormCloseQuery());  // refused now, granted by the closing step
  f.Timer2Timer();
  EXPECT_TRUE(f.Session().CloseAllowed);
}

TEST_F(MainFormTest, CreatedWindowWaitsForItsStartUpStep) {
  TForm_Main& f = MakeForm();
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Kelvane"));
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("準備中..."));
  EXPECT_FALSE(f.Session().State.Ready);
  EXPECT_TRUE(f.Session().DrawingHidden && f.Session().JobHidden && f.Session().State.JobLocked);
  // Before the start-up step every command but the version is off.
  for (int a = 0; a < kMainActionCount; ++a)
    EXPECT_EQ(f.Action(static_cast<TMainAction>(a))->isEnabled(), a == Action_Version)
        << MainActionName(static_cast<TMainAction>(a));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/Template"));
  // No previewer beside the program: no preview button.
  EXPECT_FALSE(Parts(f).SpeedButton_Preview->isVisibleTo(&f));
  EXPECT_EQ(Parts(f).SpeedButton_OrdRebuild->text(), QString::fromUtf8("再"));
  EXPECT_EQ(Parts(f).ComboBox_Zoom->count(), 54);
  EXPECT_EQ(Parts(f).ComboBox_Zoom->currentText(), QString::fromUtf8("0.4000"));
}

TEST_F(MainFormTest, PreviewButtonOnlyWithThePreviewerBesideTheProgram) {
  // An empty file is enough: its presence alone brings the button up. It has to exist before the
  // form is made.
  WriteAll(dir_ + "/example.exe", "");
  TForm_Main& f = MakeForm();
  EXPECT_TRUE(Parts(f).SpeedButton_Preview->isVisibleTo(&f));
  EXPECT_EQ(Parts(f).SpeedButton_Preview->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(MainFormTest, StartUpReadsSettingsAndTheMachiningRange) {
  // Only one key is given, so homey below shows the default of a missing key, 300.
  WriteAll(SettingsPath(), "[COM]\r\nNUMBER=3\r\n");
  TForm_Main& f = StartedForm();
  EXPECT_TRUE(f.Session().State.Ready);
  EXPECT_EQ(f.Settings.comnumber, 3);
  EXPECT_EQ(f.Settings.homey, 300.0);
  EXPECT_EQ(f.MachineRange, link_.range);
  EXPECT_EQ(f.StatusText(0), QString());
  EXPECT_TRUE(f.Action(Action_Open)->isEnabled());
  EXPECT_FALSE(f.Action(Action_Conv)->isEnabled());  // nothing to convert
  // A second tick does nothing.
  f.Settings.comnumber = 7;
  // The file still holds 3, so a repeated start-up read would turn the 7 back into 3.
  f.Timer1Timer();
  EXPECT_EQ(f.Settings.comnumber, 7);
}

TEST_F(MainFormTest, NoEngineKeepsTheDefaultRangeAndSaysSo) {
  // Set before the form starts, since the start-up step is what asks the engine for the range.
  link_.opens = false;
  TForm_Main& f = StartedForm();
  EXPECT_TRUE(f.Session().State.Ready);
  EXPECT_EQ(f.MachineRange, (std::array<double, 8>{0, 100, 0, 100, 0, 0, 0, 0}));
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("加工範囲の取得に失敗しました"));
}

TEST_F(MainFormTest, ExitWritesAllKeysAndKeepsWhatItDoesNotOwn) {
  WriteAll(SettingsPath(),
           "; the operator's note\r\n[COM]\r\nNUMBER=3\r\nPORT=5000\r\nID=Machine2\r\n"
           "[POS]\r\nDISABLEHOME=true\r\nHOMEX=abc\r\n[USER]\r\nKEEP=1\r\n");
  TForm_Main& f = StartedForm();
  EXPECT_TRUE(f.Settings.disablehome);
  EXPECT_EQ(f.Settings.homex, 0.0);  // not a number: the default
  CloseConfirmed(f, boxes_);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("終了してもよろしいですか？"));

  // Read only after the confirmed close, which writes the file. Values come back in the program's
  // own form: true as TRUE, and the unreadable HOMEX=abc as 0.000.
  const std::string text = ReadAll(SettingsPath());
  for (const char* line :
       {"NUMBER=3\r\n", "PORT=5000\r\n", "ID=Machine2\r\n", "OFFSETX=0.000\r\n", "OFFSETY=0.000\r\n",
        "Template=\r\n", "DISABLEHOME=TRUE\r\n", "HOMEX=0.000\r\n", "HOMEY=300.000\r\n",
        "HOMEZ=0.000\r\n", "ZEROZ=90.000\r\n", "MOVEZ=0.000\r\n", "TABLEZ=0.000\r\n",
        "TOUCHXY=4.000\r\n", "AUTOEDGEZDIFF=2.000\r\n", "AUTOEDGEXYDEPTH=2.000\r\n",
        "TOUCHZ=25.000\r\n", "MOTORRPM=5000\r\n", "MOTORDELAY=5000\r\n", "[USER]\r\nKEEP=1\r\n",
        "; the operator's note\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The 19 settings keys plus KEEP make 20 equals signs. The searches above would miss a key
  // written twice or an extra one; this count does not.
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 20) << text;
}

TEST_F(MainFormTest, CloseIsRefusedWhileBusyAndAfterANo) {
  TForm_Main& f = StartedForm();
  f.Session().State.Busy = true;
  // No answer is queued here: the busy refusal has only an OK button and comes before any exit
  // question.
  EXPECT_FALSE(f.FormCloseQuery());
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("実行中のスレッドがあるので終了できません"));
  EXPECT_EQ(boxes_.shown()[0].buttons, plat::ui::MsgButtons::Ok);

  f.Session().State.Busy = false;
  boxes_.answer(plat::ui::MsgResult::No);
  EXPECT_FALSE(f.FormCloseQuery());
  // The busy message is still in the list, so the exit question is the last entry, not the first.
  EXPECT_EQ(boxes_.shown().back().buttons, plat::ui::MsgButtons::YesNo);
  EXPECT_FALSE(f.Session().CloseAllowed);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));  // nothing saved
}

TEST_F(MainFormTest, SettingsThatCannotBeWrittenAreReportedOnceAndTheProgramEnds) {
  std::filesystem::create_directory(SettingsPath());  // a folder where the file should be
  TForm_Main& f = StartedForm();
  // The window must be shown first, or the final check that it is not visible would pass without
  // any closing.
  f.show();
  CloseConfirmed(f, boxes_);
  // The exit question is the first box and the write error the second.
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[1].icon, plat::ui::MsgIcon::Error);
  EXPECT_FALSE(f.isVisible());  // closed all the same
}

TEST_F(MainFormTest, AboutBoxShowsTitleAndFileVersion) {
  TForm_About about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("バージョン情報"));
  EXPECT_EQ(about.ui->Label2->text(), QString::fromUtf8("Kelvane"));
  EXPECT_TRUE(about.ui->Label1->text().startsWith(QStringLiteral("Version ")));
  // "Version " is 8 characters long, so a longer text means that something follows it.
  EXPECT_GT(about.ui->Label1->text().size(), 8);
  EXPECT_EQ(GetVersionInfoString(0), "");  // Comments
  EXPECT_STREQ(VersionKeyName(11), "SpecialBuild");
  // -1 and 12 lie just outside the key indexes used above, 0 and 11; both give an empty string
  // instead of failing.
  EXPECT_EQ(GetVersionInfoString(-1), "");
  EXPECT_EQ(GetVersionInfoString(12), "");
  EXPECT_FALSE(plat::ui::save_form_png(&about, "TForm_About").isEmpty());
}

// The machine commands' dialogs: the position settings reach the window's
// settings only through OK, and the tool list shows the window's own job.
TEST_F(MainFormTest, MachineCommandsOpenTheirDialogsOnTheWindowsValues) {
  TForm_Main& f = StartedForm();
  TScriptedDialogs& d = Scripted(f);
  f.Settings.homex = 11, f.Settings.zeroz = 22, f.Settings.motorrpm = 3000;
  // Cancel goes first because it must leave 11, 22 and 3000 in place for the OK pass. After OK the
  // settings hold 44, 55 and 6000, and the script's opening checks would fail.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    d.posconf = [ok](TPosConfValues& v) {
      EXPECT_DOUBLE_EQ(v.HomeX, 11);
      EXPECT_DOUBLE_EQ(v.RefZ, 22);
      EXPECT_EQ(v.Rpm, 3000);
      v.HomeX = 44, v.RefZ = 55, v.Rpm = 6000;
      return ok;
    };
    f.Action_PosConfExecute();
    EXPECT_DOUBLE_EQ(f.Settings.homex, ok ? 44 : 11);
    EXPECT_DOUBLE_EQ(f.Settings.zeroz, ok ? 55 : 22);
    EXPECT_EQ(f.Settings.motorrpm, ok ? 6000 : 3000);
  }

  // Counts the calls, because the checks inside the script would pass unnoticed if the dialog were
  // not opened.
  int shown = 0;
  d.usetoollist = [&](const TPOLYITEMS& items, const TCUTORDER& order) {
    ++shown;
    // Addresses are compared, not contents: a copy of the job or of its order would fail.
    EXPECT_EQ(&items, &f.Job());
    EXPECT_EQ(&order, &f.CutOrder());
  };
  f.Action_UseToolListExecute();
  EXPECT_EQ(shown, 1);
}

TEST_F(MainFormTest, EmptyWindowPicture) {
  TForm_Main& f = StartedForm();
  f.resize(1024, 720);
  EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_empty").isEmpty());
}

}  // namespace
