// The start command end to end under Xvfb: an installed tree of the built
// programs in a folder of the test's own, started through start-system as
// scripts/run start does. The launcher brings up the engine and the operator
// program; when the operator program closes (or Ctrl+C reaches the start
// command) the session ends in order, the operator program having saved its
// settings, and nothing is left running.
//
// Every wait is for an event (Xvfb reporting its display, a beacon taken, a
// process ended), bounded generously for a loaded machine. The test process
// makes itself a child subreaper for the test's length, so a program left
// behind would be adopted by it, where the test sees it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/beacon.h"
#include "platform/ui/testing/xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The children of parent by process name (zombies included).
std::map<pid_t, std::string> children_of(pid_t parent) {
  std::map<pid_t, std::string> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(e.path() / "stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if ((rest >> state >> ppid) && ppid == parent)
      out[static_cast<pid_t>(std::stol(name))] = stat.substr(open + 1, close - open - 1);
  }
  return out;
}

template <typename Pred>
bool wait_until(Pred pred, std::chrono::seconds limit) {
  const auto end = steady_clock::now() + limit;
  while (!pred()) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool port_held_elsewhere() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(12345);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool held = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(s);
  return held;
}

class StartSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (port_held_elsewhere())
      GTEST_SKIP() << "port 12345 is held by another program on this machine; the engine needs it free";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    subreaper_ = true;
    char tmpl[] = "/tmp/stsXXXXXX";  // short: the runtime folder holds sockets
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"bin", "data", "run", "home"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    install();
    start_xvfb();
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    saved_runtime_ = rt ? std::optional<std::string>(rt) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);  // where the test looks for beacons
  }

  void TearDown() override {
    // Whatever is still ours ends now: the session's programs, then Xvfb.
    for (const auto& [pid, name] : children_of(::getpid()))
      if (pid != xvfb_.Pid()) ::kill(pid, SIGKILL);
    while (true) {
      const pid_t p = ::waitpid(-1, nullptr, WNOHANG);
      if (p <= 0) break;
    }
    xvfb_.Stop();
    for (const auto& [pid, name] : children_of(::getpid())) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (saved_runtime_) ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    if (subreaper_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (!dir_.empty()) {
      if (HasFailure()) std::fprintf(stderr, "--- start-system output\n%s\n", read_text(dir_ / "out.txt").c_str());
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  // The installed layout: the launcher on top, the programs, libraries and
  // files beside the engine in bin/ (linked where the file system allows).
  void install() {
    const fs::path built = MILL_BIN_DIR;
    const auto place = [](const fs::path& from, const fs::path& to) {
      std::error_code ec;
      fs::create_hard_link(from, to, ec);
      if (ec) fs::copy_file(from, to);
    };
    place(built / "loader", dir_ / "loader");
    for (const auto& e : fs::directory_iterator(built)) {
      const std::string name = e.path().filename().string();
      if (name == "loader" || !e.is_regular_file()) continue;
      if (name == "morvik" || name == "quorin" || name == "start-system" || name == "Tessal.sys" ||
          name.rfind(".stk") != std::string::npos ||
          (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos))
        place(e.path(), dir_ / "bin" / name);
    }
    fs::copy_file(MORVIK_CONFIG_DIR "/machine.ini", dir_ / "bin" / "machine.ini");
    // The installed wiring at a modest tick rate (the machine is shared), the
    // log into its file only, no setup wizard.
    std::string cfg = read_text(MORVIK_CONFIG_DIR "/morvik.cfg");
    const std::size_t debug = cfg.find("DEBUG=00000003");
    ASSERT_NE(debug, std::string::npos);
    cfg.replace(debug, 14, "DEBUG=00000001\r\nREQSETUP=00000000");
    const std::size_t freq = cfg.find("INTRFREQ=0000000A");
    ASSERT_NE(freq, std::string::npos);
    cfg.replace(freq, 17, "INTRFREQ=00000002");
    std::ofstream(dir_ / "bin" / "morvik.cfg", std::ios::binary) << cfg;
  }

  void start_xvfb() {
    switch (xvfb_.Run("1280x1024x24", (dir_ / "xvfb.txt").string())) {
      case plat::ui::testing::TestXvfb::Start::CannotStart:
        GTEST_SKIP() << "Xvfb cannot be started";
      case plat::ui::testing::TestXvfb::Start::NoAnswer:
        FAIL() << read_text(dir_ / "xvfb.txt");
      case plat::ui::testing::TestXvfb::Start::Serving:
        break;
    }
    display_ = xvfb_.Display();
  }

  pid_t start_system() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (key != "MILL_DATA_DIR" && key != "XDG_RUNTIME_DIR" && key != "QT_QPA_PLATFORM" && key != "DISPLAY" &&
          key != "HOME" && key != "WAYLAND_DISPLAY" && key != "LSAN_OPTIONS")
        env.push_back(kv);
    }
    env.push_back("MILL_DATA_DIR=" + (dir_ / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    env.push_back("HOME=" + (dir_ / "home").string());
    env.push_back("DISPLAY=" + display_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    // On a real display Qt reaches the session bus, whose library keeps a
    // buffer to the end: not the system's leak.
    const fs::path supp = dir_ / "lsan.supp";
    std::ofstream(supp) << "leak:libdbus-1.so\n";
    env.push_back("LSAN_OPTIONS=suppressions=" + supp.string());
    std::vector<char*> envp;
    for (std::string& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string path = (dir_ / "bin" / "start-system").string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = (dir_ / "out.txt").string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }

  std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    int status = 0;
    if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return std::nullopt;
    return status;
  }

  // Brings the system up and returns the pids of the engine and the operator
  // program, both children of start-system by then.
  void bring_up(pid_t keeper, pid_t& engine, pid_t& op) {
    engine = op = -1;
    const bool up = wait_until(
        [&] {
          if (!plat::ui::beacon_exists(QStringLiteral("morvik_belmora")) ||
              !plat::ui::beacon_exists(QStringLiteral("TForm_Main")))
            return false;
          for (const auto& [pid, name] : children_of(keeper)) {
            if (name == "morvik") engine = pid;
            if (name == "quorin") op = pid;
          }
          return engine > 0 && op > 0;
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(up) << "engine " << engine << ", operator program " << op;
  }

  // The session's end as start-system reports it: the operator program
  // first, then the engine, which ends on its own terms.
  void expect_ended_in_order() {
    const std::string out = read_text(dir_ / "out.txt");
    const std::size_t op = out.find("start-system: the operator program ended");
    const std::size_t ending = out.find("start-system: ending the engine");
    const std::size_t engine = out.find("start-system: the engine ended (exit 0)");
    ASSERT_NE(op, std::string::npos) << out;
    ASSERT_NE(ending, std::string::npos) << out;
    ASSERT_NE(engine, std::string::npos) << out;
    EXPECT_LT(op, ending);
    EXPECT_LT(ending, engine);
    EXPECT_FALSE(plat::ui::beacon_exists(QStringLiteral("morvik_belmora")));
    EXPECT_FALSE(plat::ui::beacon_exists(QStringLiteral("TForm_Main")));
    // Nothing was left behind: the only child of the test is Xvfb.
    std::map<pid_t, std::string> left = children_of(::getpid());
    left.erase(xvfb_.Pid());
    EXPECT_TRUE(left.empty()) << left.size() << " programs left, first " << left.begin()->second;
  }

  // The operator program's settings beside it, as a user left them: one
  // value of its own changed, one section it does not own.
  void write_operator_settings() {
    std::ofstream(dir_ / "bin" / "quorin.ini", std::ios::binary)
        << "[POS]\r\nHOMEY=123.000\r\n[USER]\r\nKEEP=1\r\n";
  }
  // Saved on the way out: every key written, the user's value and section kept.
  void expect_operator_settings_saved() {
    const std::string text = read_text(dir_ / "bin" / "quorin.ini");
    for (const char* line : {"HOMEY=123.000\r\n", "[USER]\r\nKEEP=1\r\n", "HOMEX=0.000\r\n", "MOTORRPM=5000\r\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  fs::path dir_;
  plat::ui::testing::TestXvfb xvfb_;
  std::string display_;
  bool subreaper_ = false;
  std::optional<std::string> saved_runtime_;
};

TEST_F(StartSystem, ClosingTheOperatorProgramEndsTheEngine) {
  write_operator_settings();
  const pid_t keeper = start_system();
  ASSERT_GT(keeper, 0);
  pid_t engine = -1, op = -1;
  ASSERT_NO_FATAL_FAILURE(bring_up(keeper, engine, op));
  ASSERT_EQ(::kill(op, SIGTERM), 0);
  const std::optional<int> status = wait_exit(keeper, std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  expect_ended_in_order();
  expect_operator_settings_saved();
}

TEST_F(StartSystem, CtrlCEndsTheOperatorProgramThenTheEngine) {
  write_operator_settings();
  const pid_t keeper = start_system();
  ASSERT_GT(keeper, 0);
  pid_t engine = -1, op = -1;
  ASSERT_NO_FATAL_FAILURE(bring_up(keeper, engine, op));
  ASSERT_EQ(::kill(keeper, SIGINT), 0);
  const std::optional<int> status = wait_exit(keeper, std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  expect_ended_in_order();
  expect_operator_settings_saved();
}

// The top-level windows of the display, top first, as
// "id name" lines (xwininfo lists the root's children top first: QueryTree's
// bottom-to-top order, reversed).
std::vector<std::string> stacking(const std::string& display) {
  std::vector<std::string> out;
  const std::string cmd = "xwininfo -display " + display + " -root -children 2>/dev/null";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) out.emplace_back(line);
  ::pclose(f);
  return out;
}

// Position of the first window whose line holds name, top first; -1 when
// there is none.
int stack_index(const std::vector<std::string>& lines, const std::string& name) {
  int i = 0;
  for (const std::string& l : lines) {
    if (l.find(" \"") == std::string::npos || l.find("Qt Selection Owner") != std::string::npos) continue;
    if (l.find("\"" + name + "\"") != std::string::npos) return i;
    ++i;
  }
  return -1;
}

// Without a window manager the stay-on-top hint does nothing: the engine's
// status window must put itself over the operator program's main window.
TEST_F(StartSystem, StatusWindowStaysOverTheOperatorProgramWithoutAWindowManager) {
  const pid_t keeper = start_system();
  ASSERT_GT(keeper, 0);
  pid_t engine = -1, op = -1;
  ASSERT_NO_FATAL_FAILURE(bring_up(keeper, engine, op));
  std::vector<std::string> lines;
  const bool above = wait_until(
      [&] {
        lines = stacking(display_);
        const int status = stack_index(lines, "morvik"), main = stack_index(lines, "Kelvane");
        return status >= 0 && main >= 0 && status < main;
      },
      std::chrono::seconds(60));
  std::string all;
  for (const std::string& l : lines) all += l;
  EXPECT_TRUE(above) << all;
  ASSERT_EQ(::kill(op, SIGTERM), 0);
  ASSERT_TRUE(wait_exit(keeper, std::chrono::seconds(120)).has_value());
}

// A second start while the system runs only shows it, and says so.
TEST_F(StartSystem, ASecondStartSaysTheSystemAlreadyRuns) {
  const pid_t keeper = start_system();
  ASSERT_GT(keeper, 0);
  pid_t engine = -1, op = -1;
  ASSERT_NO_FATAL_FAILURE(bring_up(keeper, engine, op));
  const pid_t second = start_system();
  ASSERT_GT(second, 0);
  const std::optional<int> again = wait_exit(second, std::chrono::seconds(120));
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(WIFEXITED(*again) && WEXITSTATUS(*again) == 0);
  EXPECT_NE(read_text(dir_ / "out.txt").find("start-system: the system already runs; its window was brought to the front\n"),
            std::string::npos)
      << read_text(dir_ / "out.txt");
  EXPECT_EQ(::kill(engine, 0), 0);  // the first session is untouched
  EXPECT_EQ(::kill(op, 0), 0);
  ASSERT_EQ(::kill(op, SIGTERM), 0);
  ASSERT_TRUE(wait_exit(keeper, std::chrono::seconds(120)).has_value());
}

}  // namespace
