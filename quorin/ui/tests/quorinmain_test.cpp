// One operator program per user: a second start shows the first and ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "platform/ui/beacon.h"
#include "quorin/ui/quorinmain.h"
#include "quorin/ui/tests/mainform_fixture.h"

namespace {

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

}  // namespace
