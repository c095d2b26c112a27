// The switches a person operates: the command words on the machine, and the
// socket that carries them.
#include "platform/machine/inputs.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(InputCommands, PressAndReleaseEachKindOfSwitch) {
  machine::Machine m;
  std::uint32_t keys_seen = 0;
  machine::InputTargets t{&m, [&](std::uint32_t k) { keys_seen = k; }, 0};
  struct Case {
    const char* line;
    const char* reply;  // its beginning
    std::uint32_t inputs;
  };
  const Case cases[] = {
      {"touch on", "OK touch on", machine::kInTouch},
      {"LIMIT X+ ON", "OK limit x+ on", machine::kInTouch | machine::in_plus_limit(0)},
      {"touch off", "OK", machine::in_plus_limit(0)},
      {"limit z- on", "OK", machine::in_plus_limit(0) | machine::in_minus_limit(2)},
      {"home y on", "OK", machine::in_plus_limit(0) | machine::in_minus_limit(2) | machine::in_home(1)},
      {"estop on", "OK estop on",
       machine::in_plus_limit(0) | machine::in_minus_limit(2) | machine::in_home(1) | machine::kInEmergency},
      {"release", "OK released", 0},
      {"limit q+ on", "ERROR", 0},
      {"limit x on", "ERROR", 0},
      {"touch maybe", "ERROR", 0},
      {"", "ERROR", 0},
      {"fly away on", "ERROR", 0},
  };
  for (const auto& c : cases) {
    const std::string reply = machine::apply_input(t, c.line);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.line << ": " << reply;
    EXPECT_EQ(m.inputs(), c.inputs) << c.line;
  }
  // The keys are the USB controller's: the parallel port has no pendant, and
  // a person on the default install is told where the key went.
  EXPECT_EQ(machine::apply_input(t, "key 19 on"), "OK key 19 on (the USB controller's pendant)");
  EXPECT_NE(std::string(machine::input_usage()).find("the USB controller's pendant key N"), std::string::npos);
  EXPECT_EQ(machine::apply_input(t, "key 1 on").rfind("OK", 0), 0u);
  EXPECT_EQ(keys_seen, (1u << 19) | 2u);
  EXPECT_EQ(machine::apply_input(t, "key 19 off").rfind("OK", 0), 0u);
  EXPECT_EQ(keys_seen, 2u);
  EXPECT_EQ(machine::apply_input(t, "key 32 on").rfind("ERROR", 0), 0u);
  EXPECT_EQ(machine::apply_input(t, "release").rfind("OK", 0), 0u);
  EXPECT_EQ(keys_seen, 0u);
  EXPECT_NE(machine::apply_input(t, "status").find("at 0.000 0.000 0.000 0.000 mm"), std::string::npos);
}

// What the machine hands out: its spindle, the steps it lost against a hard
// stop, and the path it moved, written where the person asked.
TEST(InputCommands, StatusAndPathTellWhatTheMachineDid) {
  machine::Machine m;
  machine::InputTargets t{&m, nullptr, 0};
  EXPECT_NE(machine::apply_input(t, "status").find("; spindle off; lost 0 0 0 0"), std::string::npos);
  std::uint64_t now = 0;
  auto steps = [&](int axis, int n, bool minus) {
    const std::uint32_t dir = minus ? 1u << (2 * axis + 1) : 0;
    for (int i = 0; i < n; ++i) {
      m.drive(dir | machine::kOutSpindleEnable, now += 1000);
      m.drive(dir | (1u << (2 * axis)) | machine::kOutSpindleEnable, now += 1000);
    }
  };
  steps(1, 150, false);  // Y to 1.5 mm
  steps(0, 400, true);   // X into its hard stop 3 mm below zero: 100 steps lost
  const std::string status = machine::apply_input(t, "status");
  EXPECT_NE(status.find("at -3.000 1.500 0.000 0.000 mm"), std::string::npos) << status;
  EXPECT_NE(status.find("; spindle on; lost 100 0 0 0"), std::string::npos) << status;

  char tmpl[] = "/tmp/msiPathXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string file = (dir / "Path.CSV").string();  // its case kept
  EXPECT_EQ(machine::apply_input(t, "PATH  " + file + " ").rfind("OK path 451 samples", 0), 0u);
  std::string text;
  ASSERT_TRUE(plat::read_file(file, text));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(text.rfind("time_s,x_mm,y_mm,z_mm,a_mm\n0.000000000,0.000,0.000,0.000,0.000\n", 0), 0u);
  EXPECT_NE(text.find(",-3.000,1.500,0.000,0.000\n"), std::string::npos);
  for (const char* bad : {"path", "path relative.csv", "path /no/such/folder/p.csv"})
    EXPECT_EQ(machine::apply_input(t, bad).rfind("ERROR", 0), 0u) << bad;
}

// The path goes through a temporary file renamed over FILE: a FILE that is
// there and is no regular file (a link, a FIFO, a device) is left as it is
// and the reply says why.
TEST(InputCommands, PathLeavesWhatIsNoRegularFileAlone) {
  machine::Machine m;
  machine::InputTargets t{&m, nullptr, 0};
  char tmpl[] = "/tmp/msiKeepXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string target = (dir / "target.txt").string();
  ASSERT_TRUE(plat::write_file_atomic(target, "kept\n"));
  std::filesystem::create_symlink(target, dir / "link.csv");
  std::filesystem::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  std::vector<std::string> names = {"link.csv", "dangling.csv", "fifo.csv"};
  if (::mknod((dir / "null.csv").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) names.push_back("null.csv");
  for (const std::string& name : names) {
    const std::filesystem::path file = dir / name;
    const auto type = std::filesystem::symlink_status(file).type();
    const std::string reply = machine::apply_input(t, "path " + file.string());
    EXPECT_EQ(reply, "ERROR: " + file.string() + " exists and is not a regular file") << name;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), type) << name;
  }
  std::string text;
  EXPECT_TRUE(plat::read_file(target, text));
  EXPECT_EQ(text, "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.csv"));
  // A regular file is replaced, as before.
  EXPECT_EQ(machine::apply_input(t, "path " + target).rfind("OK path", 0), 0u);
  EXPECT_TRUE(plat::read_file(target, text));
  EXPECT_EQ(text.rfind("time_s,", 0), 0u);
  std::filesystem::remove_all(dir);
}

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/msiXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "millsim.sock").string();
  }
  void TearDown() override {
    server_.stop();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string path_;
  machine::InputServer server_;
};

TEST_F(Channel, CarriesALineToTheMachineAndItsReplyBack) {
  machine::Machine m;
  machine::InputTargets t{&m, nullptr, 0};
  std::string error;
  ASSERT_TRUE(server_.start(path_, [&](std::string_view line) { return machine::apply_input(t, line); }, &error))
      << error;
  EXPECT_EQ(machine::send_input(path_, "limit y- on", &error), "OK limit y- on") << error;
  EXPECT_EQ(m.inputs(), machine::in_minus_limit(1));
  EXPECT_EQ(machine::send_input(path_, "key 3 on", &error).rfind("ERROR: no pendant", 0), 0u);
  server_.stop();
  EXPECT_FALSE(std::filesystem::exists(path_));  // no socket left behind
  EXPECT_EQ(machine::send_input(path_, "touch on", &error), "");
  EXPECT_NE(error.find("is the engine running?"), std::string::npos) << error;
}

// A peer that sends more than a line's worth gets a refusal, not a handler
// call, and the server serves the next one.
TEST_F(Channel, RefusesAnOverlongLine) {
  int calls = 0;
  ASSERT_TRUE(server_.start(path_, [&](std::string_view) {
    ++calls;
    return std::string("OK");
  }));
  std::string error;
  EXPECT_EQ(machine::send_input(path_, std::string(300, 'x'), &error).rfind("ERROR", 0), 0u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(machine::send_input(path_, "status", &error), "OK");
  EXPECT_EQ(calls, 1);
}

}  // namespace
