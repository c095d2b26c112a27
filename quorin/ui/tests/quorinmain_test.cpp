// One operator program per user: a second start shows the first and ends.
// A session's end closes the window through its closing path, unasked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/beacon.h"
#include "quorin/ui/quorinmain.h"
#include "quorin/ui/tests/mainform_fixture.h"

namespace {

// The application has a name but no display name of its own, which the
// platform would append to every dialog's caption.
TEST(ApplicationName, DialogCaptionsGetNothingAppended) {
  const QString before = QCoreApplication::applicationName();
  NameApplication();
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Kelvane"));
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
  QCoreApplication::setApplicationName(before);
}

class SecondStart : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // Short: a socket path is limited to about a hundred bytes.
    char tmpl[] = "/tmp/qrtXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    runtime_ = tmpl;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old, had_ = true;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
    MainFormTest::TearDown();
  }
  std::string runtime_, saved_;
  bool had_ = false;
};

TEST_F(SecondStart, ShowsTheFirstAndEnds) {
  // The first program: owns the class, its window hidden (minimised, say).
  plat::ui::Beacon first(QString::fromLatin1(MAIN_WINDOW_CLASS));
  ASSERT_EQ(FindMainWindow(first), MainInstance::First);
  TForm_Main& f = MakeForm();
  ShowOnRequest(first, f);
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(plat::ui::beacon_exists(QString::fromLatin1("TForm_Main")));

  // The second start.
  QSignalSpy asked(&first, &plat::ui::Beacon::showRequested);
  plat::ui::Beacon second(QString::fromLatin1(MAIN_WINDOW_CLASS));
  EXPECT_EQ(FindMainWindow(second), MainInstance::Second);
  EXPECT_FALSE(second.claimed());
  ASSERT_TRUE(asked.count() > 0 || asked.wait(10000));
  EXPECT_TRUE(f.isVisible());

  // Once the first has gone, a start owns the class again.
  first.release();
  plat::ui::Beacon third(QString::fromLatin1(MAIN_WINDOW_CLASS));
  EXPECT_EQ(FindMainWindow(third), MainInstance::First);
}

using SessionEndClose = MainFormTest;

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

QTimer* ClosingStep(TForm_Main& f) { return f.findChild<QTimer*>(QStringLiteral("Timer2")); }

TEST_F(SessionEndClose, SavesTheSettingsAndClosesWithoutAsking) {
  TForm_Main& f = StartedForm();
  f.show();
  f.EndSession();
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("終了処理中..."));
  ASSERT_TRUE(ClosingStep(f)->isActive());
  f.EndSession();  // a second signal while ending changes nothing
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  f.Timer2Timer();
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
  EXPECT_FALSE(f.isVisible());
}

TEST_F(SessionEndClose, BeforeTheStartUpStepTheSettingsAreLoadedFirst) {
  // Saving what was never loaded would put the defaults over the user's settings.
  WriteAll(SettingsPath(), "[POS]\r\nHOMEY=123.000\r\n[USER]\r\nKEEP=1\r\n");
  TForm_Main& f = MakeForm();
  f.show();
  f.EndSession();
  EXPECT_TRUE(f.Session().State.Ready);
  f.Timer2Timer();
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(boxes_.shown().empty());
  const std::string text = ReadAll(SettingsPath());
  for (const char* line : {"HOMEY=123.000\r\n", "[USER]\r\nKEEP=1\r\n", "HOMEX=0.000\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Nobody answers a box at a session's end: settings that cannot be written
// are logged and the program ends; a close by the user still says so.
TEST_F(SessionEndClose, UnwritableSettingsEndTheSessionWithoutABox) {
  TForm_Main& f = StartedForm();
  std::filesystem::create_directories(SettingsPath() + "/blocked");  // no file can go there
  f.show();
  f.EndSession();
  f.Timer2Timer();
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(f.Session().CloseAllowed);

  TForm_Main& g = StartedForm();
  g.show();
  boxes_.answer(plat::ui::MsgResult::Yes);
  g.close();
  g.Timer2Timer();
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_TRUE(boxes_.shown()[1].text.startsWith(QString::fromUtf8("設定ファイルに書き込めませんでした")));
  EXPECT_FALSE(g.isVisible());
}

TEST_F(SessionEndClose, ARunningThreadKeepsTheWindowOpenAndSaysSo) {
  TForm_Main& f = StartedForm();
  f.show();
  f.Session().State.Busy = true;
  f.EndSession();
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, QString::fromUtf8("実行中のスレッドがあるので終了できません"));
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(ClosingStep(f)->isActive());
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  // Once the thread is done the next request ends the program.
  f.Session().State.Busy = false;
  f.EndSession();
  f.Timer2Timer();
  EXPECT_EQ(boxes_.shown().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
  EXPECT_FALSE(f.isVisible());
}

}  // namespace
