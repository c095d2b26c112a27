// Beacons in one process: two Beacon objects stand for two programs, since
// the lock belongs to the object, not to the process.
#include "platform/ui/beacon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "platform_ui_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return *a;
}

// Runs the event loop until pred holds; the bound only keeps a lost
// message from hanging the suite.
template <typename Pred>
bool pump_until(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

class BeaconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // Short, because a socket path is limited to about a hundred bytes.
    char tmpl[] = "/tmp/bcnXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old, had_ = true;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_, saved_;
  bool had_ = false;
};

TEST_F(BeaconTest, OneOwnerAtATimeAndTheClassIsFreeAfterRelease) {
  plat::ui::Beacon first("morvik_belmora"), second("morvik_belmora"), other("TForm_Main");
  EXPECT_FALSE(plat::ui::beacon_exists("morvik_belmora"));
  EXPECT_EQ(first.claim(), plat::ui::ClaimResult::Claimed);
  EXPECT_TRUE(plat::ui::beacon_exists("morvik_belmora"));
  // Looking does not take the lock: the owner keeps it, the second still fails.
  EXPECT_EQ(second.claim(), plat::ui::ClaimResult::HeldByOther);
  EXPECT_FALSE(second.claimed());
  EXPECT_EQ(other.claim(), plat::ui::ClaimResult::Claimed);  // another class is another beacon

  first.release();
  EXPECT_FALSE(plat::ui::beacon_exists("morvik_belmora"));
  EXPECT_EQ(second.claim(), plat::ui::ClaimResult::Claimed);
  EXPECT_TRUE(plat::ui::beacon_exists("morvik_belmora"));
}

TEST_F(BeaconTest, ShowRequestReachesTheOwner) {
  plat::ui::Beacon owner("morvik_belmora");
  int shown = 0;
  QObject::connect(&owner, &plat::ui::Beacon::showRequested, [&] { ++shown; });
  ASSERT_EQ(owner.claim(), plat::ui::ClaimResult::Claimed);

  EXPECT_TRUE(plat::ui::beacon_show("morvik_belmora"));
  EXPECT_TRUE(pump_until([&] { return shown == 1; }));
  EXPECT_TRUE(plat::ui::beacon_show("morvik_belmora"));
  EXPECT_TRUE(pump_until([&] { return shown == 2; }));
}

TEST_F(BeaconTest, NoOwnerMeansNoShowEvenWithFilesLeftBehind) {
  // What a crashed owner leaves: the lock file (unlocked) and a dead socket file.
  std::ofstream(dir_ + "/morvik_belmora.lock") << "";
  std::ofstream(dir_ + "/morvik_belmora.sock") << "";
  EXPECT_FALSE(plat::ui::beacon_exists("morvik_belmora"));
  EXPECT_FALSE(plat::ui::beacon_show("morvik_belmora", 100));

  plat::ui::Beacon owner("morvik_belmora");
  int shown = 0;
  QObject::connect(&owner, &plat::ui::Beacon::showRequested, [&] { ++shown; });
  ASSERT_EQ(owner.claim(), plat::ui::ClaimResult::Claimed);
  EXPECT_TRUE(plat::ui::beacon_show("morvik_belmora"));
  EXPECT_TRUE(pump_until([&] { return shown == 1; }));
}

TEST_F(BeaconTest, RuntimeFolderFallsBackToAPrivateFolderInTmp) {
  const std::string fallback = "/tmp/millsys-" + std::to_string(::getuid());
  for (const char* xdg : {"", "/nonexistent/runtime"}) {
    SCOPED_TRACE(xdg);
    ::setenv("XDG_RUNTIME_DIR", xdg, 1);
    EXPECT_EQ(plat::ui::runtime_dir(), fallback);
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  ::setenv("XDG_RUNTIME_DIR", (dir_ + "/").c_str(), 1);
  EXPECT_EQ(plat::ui::runtime_dir(), dir_);
}

}  // namespace
