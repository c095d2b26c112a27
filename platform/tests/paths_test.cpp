/*
 * Checks the path helpers against fixed strings, the running test program, and a temporary folder
 * set as the data folder.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace plat;

// A dot counts as an extension only inside the last component and not at its start, so mill.v2 and
// .hidden stay whole.
TEST(Paths, ExtensionOfTheLastComponentOnly) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"/opt/mill/bin/morvik", "/opt/mill/bin/morvik.cfg"},
      {"/opt/mill.v2/bin/morvik", "/opt/mill.v2/bin/morvik.cfg"},
      {"/opt/mill/bin/morvik.exe", "/opt/mill/bin/morvik.cfg"},
      {"C:\\a.b\\quorin", "C:\\a.b\\quorin.cfg"},
      {"morvik", "morvik.cfg"},
      {"/x/.hidden", "/x/.hidden.cfg"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_extension(c.in, "cfg"), c.out) << c.in;
}

TEST(Paths, ExecutableIsKnown) {
  EXPECT_EQ(exe_name(), "platform_tests");
  EXPECT_EQ(join_path(exe_dir(), exe_name()), exe_path());
}

TEST(Paths, FixedWindowsPathsLandInTheDataFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("paths_test_" + std::to_string(::getpid()));
  ::setenv("MILL_DATA_DIR", dir.c_str(), 1);
  EXPECT_EQ(map_windows_path("c:\\dbglog.txt"), (dir / "dbglog.txt").string());
  EXPECT_EQ(map_windows_path("C:\\LPT.TXT"), (dir / "LPT.TXT").string());
  // Mapping a path with a subfolder also creates that folder on disk, as the directory check
  // shows.
  EXPECT_EQ(map_windows_path("C:\\sub\\x.txt"), (dir / "sub" / "x.txt").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  std::filesystem::remove_all(dir);
}
