// The launcher: what it starts in each situation, the splash's place and
// life, and starting programs relative to its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loader/launcher.h"
#include "loader/splash.h"
#include "platform/ui/testing/formshot.h"

namespace {

namespace fs = std::filesystem;

struct Recorder {
  std::set<std::string> running;
  std::vector<std::string> started, shown;
  TLauncherActions Actions() {
    return {[this](const char* c) { return running.count(c) > 0; },
            [this](const char* c) { shown.push_back(c); },
            [this](const char* c) { started.push_back(c); }};
  }
};

TEST(Launcher, WhatStartsInEachSituation) {
  struct Case {
    std::set<std::string> running;
    std::vector<std::string> started, shown;
    bool splash;
  } cases[] = {
      {{}, {"./bin/morvik", "./bin/quorin"}, {}, true},
      {{"morvik_belmora"}, {"./bin/quorin"}, {}, true},
      {{"morvik_belmora", "TForm_Main"}, {}, {"TForm_Main"}, false},
      {{"TForm_Main"}, {"./bin/morvik"}, {"TForm_Main"}, false},
      // The match is exact: a class that merely begins with the name is another.
      {{"TForm_Main2", "morvik_belmora_x"}, {"./bin/morvik", "./bin/quorin"}, {}, true},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.running = c.running;
    EXPECT_EQ(LaunchPrograms(r.Actions()), c.splash);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.shown, c.shown);
  }
}

TEST(Launcher, SplashPlacement) {
  struct Case {
    int sw, sh, pw, ph;
    TSplashRect r;
  } cases[] = {
      {1280, 1024, 320, 160, {480, 432, 320, 160}},
      {1279, 1023, 320, 161, {479, 431, 320, 161}},  // cut toward zero
      {1280, 1024, 0, 0, {590, 462, 100, 100}},      // no picture: 100 x 100
  };
  for (const Case& c : cases) {
    const TSplashRect r = SplashPlacement(c.sw, c.sh, c.pw, c.ph);
    EXPECT_EQ(r.x, c.r.x);
    EXPECT_EQ(r.y, c.r.y);
    EXPECT_EQ(r.width, c.r.width);
    EXPECT_EQ(r.height, c.r.height);
  }
}

TEST(Launcher, SplashLivesTenTicksAndCannotBeClosedBefore) {
  TSplash splash(SplashPicture());
  splash.show();
  QSignalSpy finished(&splash, &TSplash::finished);
  EXPECT_EQ(splash.windowFlags() & Qt::WindowStaysOnTopHint, Qt::WindowStaysOnTopHint);
  EXPECT_EQ(splash.size(), QSize(320, 160));
  EXPECT_FALSE(plat::ui::save_form_png(&splash, "TSplash").isEmpty());
  for (int i = 0; i < 9; ++i) splash.TimerTick();
  EXPECT_FALSE(splash.close());  // the user's close is ignored
  EXPECT_TRUE(splash.isVisible());
  EXPECT_EQ(finished.count(), 0);
  splash.TimerTick();  // the tenth
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(splash.isVisible());
}

// Programs are started relative to the current folder, with no shell.
class StartPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ldrXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/bin");
    old_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A stub that leaves a file behind when it runs.
  void Stub(const std::string& name) {
    const std::string path = dir_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\ntouch \"" << dir_ << "/" << name << ".ran\"\n";
    ::chmod(path.c_str(), 0755);
  }
  // The stub runs detached: wait for its mark, with a generous bound.
  bool Ran(const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir_ + "/" + name + ".ran")) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  std::string dir_;
  fs::path old_;
};

TEST_F(StartPrograms, FromItsOwnFolderOnly) {
  Stub("morvik");
  Stub("quorin");
  fs::current_path(dir_);
  EXPECT_TRUE(StartProgram(ENGINE_COMMAND));
  EXPECT_TRUE(StartProgram(OPERATOR_COMMAND));
  EXPECT_TRUE(Ran("morvik"));
  EXPECT_TRUE(Ran("quorin"));

  // Started elsewhere: nothing is found, nothing starts, nothing fails loudly.
  fs::current_path(dir_ + "/bin");
  EXPECT_FALSE(StartProgram(ENGINE_COMMAND));
  EXPECT_FALSE(StartProgram("./bin/missing"));
}

}  // namespace
