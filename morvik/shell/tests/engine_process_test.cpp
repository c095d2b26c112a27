// The engine program as a process: a copy of it with its libraries, the
// driver module and a configuration file of the test's own in a folder of
// its own, its log and runtime folders pointed there too. The test talks to
// it over TCP as the operator program does, and ends it as a session end
// does, with a signal.
//
// The tick rate is kept at 2 kHz and the move short, because the PC model's
// real-time tick thread shares the machine with the rest of the test suite.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr std::uint16_t kPort = 12345;

std::string read_text(const fs::path& p) {
  std::string b;
  plat::read_file(p.string(), b);
  return b;
}

// The log's lines without their time stamps.
std::vector<std::string> log_lines(const fs::path& p) {
  std::vector<std::string> out;
  for (const std::string& line : plat::split_lines(read_text(p)))
    out.push_back(line.substr(line.find(':') + 1));
  return out;
}

// The configuration of the test: the log on (file, and the unbuffered
// console, which shows at once how far the engine got), the simulated machine
// wired as the installed configuration wires it, a modest tick rate.
std::string engine_cfg(const std::string& extra, const std::string& main_extra = "") {
  std::string s = "[MAIN]\r\nDEBUG=00000003\r\nREQSETUP=00000000\r\n" + main_extra + "[LPTHARDWARE]\r\n";
  char line[40];
  for (int j = 0; j < 8; ++j) {
    std::snprintf(line, sizeof line, "SIGOUT%02X=%08X\r\n", j, 0x80000000u | unsigned(j));
    s += line;
  }
  s += "SIGOUT0E=80000008\r\n";
  s += "SIGIN00=80000000\r\nSIGIN01=80000000\r\nSIGIN02=80000001\r\nSIGIN03=80000001\r\n";
  s += "SIGIN04=80000002\r\nSIGIN05=80000002\r\nSIGIN12=80000003\r\nSIGIN1E=80000004\r\n";
  s += "INTRFREQ=00000002\r\n";
  return s + extra;
}

class Client {
 public:
  ~Client() { close(); }
  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    close();
    return false;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // One command line out, its reply line (without CR) back; "" on failure.
  std::string ask(const std::string& command) {
    const std::string line = "*" + command + "\r";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      return "";
    std::string reply;
    const auto end = steady_clock::now() + std::chrono::seconds(30);
    char c = 0;
    while (steady_clock::now() < end) {
      timeval tv{0, 100000};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(fd_, &c, 1, 0);
      if (n == 0) return "";
      if (n < 0) continue;
      if (c == '\r') return reply;
      reply += c;
    }
    return "";
  }

 private:
  int fd_ = -1;
};

// True when another program listens on the engine's port right now. A bind
// of our own, with SO_REUSEADDR so that connections of earlier tests in
// TIME_WAIT do not count, and released at once.
bool port_held_elsewhere() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool held = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(s);
  return held;
}

class EngineProcess : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TESSAL_MODULE_FILE
    GTEST_SKIP() << "the driver module is not part of this build";
#else
    if (port_held_elsewhere())
      GTEST_SKIP() << "port " << kPort << " is held by another program on this machine; "
                   << "the engine's process tests need it free";
    // Short: the runtime folder holds a socket, whose path is limited.
    char tmpl[] = "/tmp/mvkXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"bin", "data", "run"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    exe_ = dir_ / "bin" / "morvik";
    fs::copy_file(MORVIK_EXE, exe_);
    fs::copy_file(TESSAL_MODULE_FILE, dir_ / "bin" / "Tessal.sys");
    for (const auto& e : fs::directory_iterator(MORVIK_BIN_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
        fs::copy_file(e.path(), dir_ / "bin" / name);
    }
    cfg_ = dir_ / "bin" / "morvik.cfg";
    log_ = dir_ / "data" / "dbglog.txt";
#endif
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      if (!reaped(pid)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    if (!dir_.empty()) {
      if (HasFailure()) {
        std::fprintf(stderr, "--- engine log\n%s--- engine stderr\n%s\n", read_text(log_).c_str(),
                     read_text(dir_ / "stderr.txt").c_str());
      }
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  void write_cfg(const std::string& text) {
    ASSERT_TRUE(plat::write_file_atomic(cfg_.string(), text));
  }

  pid_t start() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (key != "MILL_DATA_DIR" && key != "XDG_RUNTIME_DIR" && key != "QT_QPA_PLATFORM")
        env.push_back(kv);
    }
    env.push_back("MILL_DATA_DIR=" + (dir_ / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string path = exe_.string();
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    pids_.push_back(pid);
    return pid;
  }

  // Asks GS while the motion runs (linked or single axes); its last answer.
  // The bound only keeps a hung engine from hanging the suite.
  static std::string wait_still(Client& c, std::chrono::seconds limit) {
    const auto end = steady_clock::now() + limit;
    std::string gs;
    while (((gs = c.ask("GS")) == "#GS:OK:01" || gs == "#GS:OK:02") && steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return gs;
  }

  // Asks to open the engine's jog dialog until the status window that owns
  // it exists (a request before is refused); the last answer.
  static std::string open_jog_dialog(Client& c, const char* request) {
    std::string rs;
    for (int i = 0; i < 200 && (rs = c.ask(request)) == "#RS:BUSY"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return rs;
  }

  // The exit status once the process ended within the time, else nothing.
  std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped_.push_back(pid);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  bool reaped(pid_t pid) const {
    for (pid_t p : reaped_)
      if (p == pid) return true;
    return false;
  }

  // Starts the engine and connects once its own log says it listens, so the
  // client never talks to some other program on the port. Another test
  // program outside this run may hold the port for a moment: an engine that
  // could not have it is started again, a few times. -1 when it never served.
  pid_t start_serving(Client& client) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const pid_t pid = start();
      if (pid <= 0) return -1;
      const auto end = steady_clock::now() + std::chrono::seconds(60);
      bool ended = false;
      while (!ended && steady_clock::now() < end) {
        if (read_text(dir_ / "stdout.txt").find("StartCommandServer: listening") !=
            std::string::npos) {
          if (client.connect()) return pid;
          ADD_FAILURE() << "the engine listens, but no connection";
          return -1;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          reaped_.push_back(pid);
          ended = true;
          if (read_text(dir_ / "stdout.txt").find("port 12345 is in use") == std::string::npos) {
            ADD_FAILURE() << "the engine ended at start, status " << status;
            return -1;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ended) return -1;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ADD_FAILURE() << "the port stayed taken";
    return -1;
  }

  static void expect_clean_exit(const std::optional<int>& status) {
    ASSERT_TRUE(status.has_value()) << "the engine did not end in time";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  // Each wanted line appears in this order among the log's lines.
  static void expect_in_order(const std::vector<std::string>& lines,
                              const std::vector<std::string>& wanted) {
    std::size_t at = 0;
    for (const std::string& w : wanted) {
      while (at < lines.size() && lines[at].rfind(w, 0) != 0) ++at;
      ASSERT_LT(at, lines.size()) << "missing, or out of order: \"" << w << "\"";
      ++at;
    }
  }

  fs::path dir_, exe_, cfg_, log_;
  std::vector<pid_t> pids_, reaped_;
};

TEST_F(EngineProcess, MovesOverTcpAndEndsInOrderOnSigterm) {
  write_cfg(engine_cfg(""));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);

  EXPECT_EQ(c.ask("GS"), "#GS:BUSY");  // not started yet
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  ASSERT_EQ(c.ask("SS:00007530"), "#SS:OK");  // 30 mm/min: 500 steps/s, under a 2 kHz tick
  ASSERT_EQ(c.ask("ML:000001F4:0000012C:00000000:00000000"), "#ML:OK");  // X 0.5 mm, Y 0.3 mm
  ASSERT_EQ(wait_still(c, std::chrono::seconds(60)), "#GS:OK:00");
  EXPECT_EQ(c.ask("GP"), "#GP:OK:000001F4:0000012C:00000000:00000000");
  EXPECT_EQ(c.ask("EE"), "#EE:OK");
  c.close();

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));

  expect_in_order(log_lines(log_),
                  {"morvik build [", "SimMachineStart: ", "connect", "engine start",
                   "line to 500,300,0,0", "engine end", "EngineMain: SIGTERM, ending"});
  const std::string cfg = read_text(cfg_);
  for (const char* line :
       {"[MAIN]\r\n", "POSX=80000000\r\n", "POSY=80000000\r\n", "SHOW=00000000\r\n",
        "REQSETUP=00000000\r\n", "DEBUG=00000003\r\n", "SIGOUT0E=80000008\r\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line;
}

// The pendant road of the operator program: RS opens the engine's jog
// dialog (which holds the hardware run), RC reads it open, RE ends it.
TEST_F(EngineProcess, RemoteSessionOpensAndEndsTheJogDialog) {
  write_cfg(engine_cfg(""));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(c.ask("RC"), "#RC:OK:00000000");  // no dialog yet
  // The status window comes up just after the server listens; until it
  // exists a request is refused.
  ASSERT_EQ(open_jog_dialog(c, "RS:00000004:00000001"), "#RS:OK");
  EXPECT_EQ(c.ask("RC"), "#RC:OK:80000000");
  EXPECT_EQ(c.ask("RS:00000004:00000001"), "#RS:BUSY");  // one at a time
  ASSERT_EQ(c.ask("RE"), "#RE:OK");
  EXPECT_EQ(c.ask("RC"), "#RC:OK:00000000");
  c.close();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
  expect_in_order(log_lines(log_), {"WM_NOTIFY_REMOTE: execute..", "set slow",
                                    "WM_NOTIFY_REMOTE: remote terminate request..",
                                    "EngineMain: SIGTERM, ending"});
}

// The jog dialog of a pendant session ends the hardware run when the session
// ends. A position asked for then is refused, never the zeros of a back end
// that cannot read; asked for inside a run of its own, it is where the
// machine stopped.
TEST_F(EngineProcess, PositionAfterAPendantSessionIsReadInARunOfItsOwn) {
  write_cfg(engine_cfg(""));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  ASSERT_EQ(c.ask("SS:00007530"), "#SS:OK");
  ASSERT_EQ(c.ask("ML:000001F4:0000012C:00000000:00000000"), "#ML:OK");  // X 0.5 mm, Y 0.3 mm
  ASSERT_EQ(wait_still(c, std::chrono::seconds(60)), "#GS:OK:00");
  ASSERT_EQ(c.ask("EE"), "#EE:OK");

  ASSERT_EQ(open_jog_dialog(c, "RS:00000005:00000001"), "#RS:OK");
  EXPECT_EQ(c.ask("ES"), "#ES:BUSY");  // the jog dialog holds the run
  EXPECT_EQ(c.ask("GP"), "#GP:OK:000001F4:0000012C:00000000:00000000");
  ASSERT_EQ(c.ask("RE"), "#RE:OK");
  EXPECT_EQ(c.ask("GP"), "#GP:CMDERROR");
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  EXPECT_EQ(c.ask("GP"), "#GP:OK:000001F4:0000012C:00000000:00000000");
  EXPECT_EQ(c.ask("EE"), "#EE:OK");
  c.close();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
}

// The machine is built from machine.ini beside the engine: geared as the
// engine believes and started 0.2 mm short of its X plus switch, it stops
// there, and the engine sees the switch.
TEST_F(EngineProcess, MachineIniBesideTheEngineSetsTheSimulatedMachine) {
  write_cfg(engine_cfg(""));
  ASSERT_TRUE(plat::write_file_atomic((dir_ / "bin" / "machine.ini").string(),
                                      "[X]\r\nRESCNT=1000\r\nMAX=300000\r\nSTART=299800\r\n"));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  ASSERT_EQ(c.ask("SS:00007530"), "#SS:OK");
  ASSERT_EQ(c.ask("ML:000001F4:00000000:00000000:00000000"), "#ML:OK");
  wait_still(c, std::chrono::seconds(60));
  EXPECT_EQ(c.ask("GE"), "#GE:OK:00000001");  // X plus limit
  const std::string gp = c.ask("GP");
  ASSERT_EQ(gp.rfind("#GP:OK:", 0), 0u) << gp;
  const long x_um = std::strtol(gp.substr(7, 8).c_str(), nullptr, 16);
  EXPECT_GE(x_um, 200) << gp;  // no further than the switch allows
  EXPECT_LE(x_um, 210) << gp;
  EXPECT_EQ(c.ask("EE"), "#EE:OK");
  c.close();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
}

// A session that ends while a client holds the hardware run, mid-move:
// the server stops first, then the run, then the driver.
TEST_F(EngineProcess, SessionEndDuringAMoveStillEndsInOrder) {
  write_cfg(engine_cfg(""));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  ASSERT_EQ(c.ask("SS:00007530"), "#SS:OK");
  ASSERT_EQ(c.ask("ML:00002710:00000000:00000000:00000000"), "#ML:OK");  // 20 s at this speed
  EXPECT_EQ(c.ask("GS"), "#GS:OK:01");

  ASSERT_EQ(::kill(pid, SIGHUP), 0);  // the client stays connected
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
  expect_in_order(log_lines(log_),
                  {"engine start", "line to 10000,0,0,0", "EngineMain: SIGHUP, ending",
                   "exit lpt drive thread", "TessalStop()", "TessalCloseDevice()"});
  EXPECT_NE(read_text(cfg_).find("POSX=80000000\r\n"), std::string::npos);
}

// What start-system sends each time the operator program closes: the
// window the user keeps shown is shown again at the next start.
TEST_F(EngineProcess, SessionEndStoresTheWindowAsItStands) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove(dir_ / "stdout.txt");  // the next start's "listening" is awaited there
    write_cfg(engine_cfg("", "SHOW=00000001\r\n"));
    Client c;
    const pid_t pid = start_serving(c);
    ASSERT_GT(pid, 0);
    c.close();
    ASSERT_EQ(::kill(pid, sig), 0);
    expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
    const std::string cfg = read_text(cfg_);
    EXPECT_NE(cfg.find("SHOW=00000001\r\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("SHOW=00000000"), std::string::npos);
  }
}

TEST_F(EngineProcess, SecondStartEndsAtOnceTouchingNothing) {
  write_cfg(engine_cfg(""));
  Client c;  // held open: the first logs nothing meanwhile
  const pid_t first = start_serving(c);
  ASSERT_GT(first, 0);
  const std::string cfg_before = read_text(cfg_), log_before = read_text(log_);
  const auto cfg_time = fs::last_write_time(cfg_);
  const auto log_time = fs::last_write_time(log_);

  const pid_t second = start();
  ASSERT_GT(second, 0);
  expect_clean_exit(wait_exit(second, std::chrono::seconds(30)));
  EXPECT_EQ(read_text(cfg_), cfg_before);
  EXPECT_EQ(read_text(log_), log_before);
  EXPECT_EQ(fs::last_write_time(cfg_), cfg_time);
  EXPECT_EQ(fs::last_write_time(log_), log_time);

  EXPECT_EQ(c.ask("RC"), "#RC:OK:00000000");  // the first one serves on
  c.close();
  ASSERT_EQ(::kill(first, SIGINT), 0);
  expect_clean_exit(wait_exit(first, std::chrono::seconds(30)));
  expect_in_order(log_lines(log_), {"morvik build [", "connect", "EngineMain: SIGINT, ending"});
}

TEST_F(EngineProcess, PortInUseEndsTheStartWithTheErrorAndSavesNothing) {
  write_cfg(engine_cfg(""));
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  const int on = 1;  // a connection of an earlier test may linger in TIME_WAIT
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const auto status = wait_exit(pid, std::chrono::seconds(60));
  ::close(holder);
  expect_clean_exit(status);
  expect_in_order(log_lines(log_),
                  {"morvik build [", "SimMachineStart: ", "port 12345 is in use ("});
  EXPECT_NE(read_text(dir_ / "stderr.txt").find("port 12345 is in use (Address already in use)"),
            std::string::npos);
  EXPECT_EQ(read_text(cfg_).find("[MAIN]\r\nDEBUG=00000003\r\nREQSETUP=00000000\r\n[LPTHARDWARE]"),
            0u);  // MAIN not written
}

}  // namespace

namespace {

// The same engine with DRIVER=USB: the USB back end finds the simulated
// controller among the attached devices, streams the move to it, and the
// controller steps the machine.
TEST_F(EngineProcess, MovesOverUsbOnTheSimulatedController) {
  write_cfg(engine_cfg("[DRIVER]\r\nDRIVER=USB\r\n"));
  ASSERT_TRUE(plat::write_file_atomic((dir_ / "bin" / "machine.ini").string(),
                                      "[X]\r\nSTART=0\r\n[Y]\r\nSTART=0\r\n[Z]\r\nSTART=0\r\n"));
  Client c;
  const pid_t pid = start_serving(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(c.ask("ES"), "#ES:OK");
  ASSERT_EQ(c.ask("SS:0003A980"), "#SS:OK");  // 240 mm/min
  ASSERT_EQ(c.ask("ML:00002710:00004E20:00000000:00000000"), "#ML:OK");  // X 10 mm, Y 20 mm
  ASSERT_EQ(wait_still(c, std::chrono::seconds(120)), "#GS:OK:00");
  EXPECT_EQ(c.ask("GP"), "#GP:OK:00002710:00004E20:00000000:00000000");
  EXPECT_EQ(c.ask("EE"), "#EE:OK");
  c.close();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
  expect_in_order(log_lines(log_),
                  {"SimMachineStart: ", "ftdi_open: motor controller found", "ftdi_open_loop: open complete",
                   "ftdi_run_loop: run loop start", "line to 10000,20000,0,0", "engine end",
                   "exit ftdi drive thread"});
}

}  // namespace

namespace {

// The installed system as a fresh install has it: the shipped engine
// configuration (its setup wizard left for later) and the shipped machine.
class DefaultInstall : public EngineProcess {
 protected:
  void install(const std::string& machine_ini_extra = "") {
    std::string cfg = read_text(fs::path(MORVIK_CONFIG_DIR) / "morvik.cfg");
    const std::size_t main = cfg.find("[MAIN]\r\n");
    ASSERT_NE(main, std::string::npos);
    cfg.insert(main + 8, "REQSETUP=00000000\r\n");
    write_cfg(cfg);
    std::string ini = read_text(fs::path(MORVIK_CONFIG_DIR) / "machine.ini");
    ASSERT_FALSE(ini.empty());
    // Later sections of the same name are not read: the extra lines go first.
    ASSERT_TRUE(plat::write_file_atomic((dir_ / "bin" / "machine.ini").string(), machine_ini_extra + ini));
  }
  // Waits for the motion and the automatic function to end; GF's last word.
  std::string wait_done(Client& c, std::chrono::seconds limit = std::chrono::seconds(180)) {
    const auto end = steady_clock::now() + limit;
    std::string gf;
    while ((gf = c.ask("GF")) == "#GF:OK:00000001" && steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return gf;
  }
  bool move(Client& c, std::int32_t x, std::int32_t y, std::int32_t z) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "MV:%08X:%08X:%08X:00000000", unsigned(x), unsigned(y), unsigned(z));
    if (c.ask(cmd) != "#MV:OK") return false;
    return wait_idle(c) && wait_done(c) == "#GF:OK:00000000";
  }
  // The motion and its words still in the driver's buffer have ended (a
  // cancelled one reads as state -1).
  bool wait_idle(Client& c) {
    const std::string gs = wait_still(c, std::chrono::seconds(180));
    return gs.rfind("#GS:OK:", 0) == 0 && gs != "#GS:OK:01" && gs != "#GS:OK:02";
  }
  // A touch probe as the operator program's links send it; the contact in
  // micrometres of the axis, or nothing.
  std::optional<std::int32_t> probe(Client& c, int axis, int dir) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "FT:%08X:%08X:00000000:00000000:00000000", unsigned(axis), dir > 0 ? 1u : 0u);
    if (c.ask(cmd) != "#FT:OK") return std::nullopt;
    if (wait_done(c) != "#GF:OK:00000000") return std::nullopt;
    const std::string fp = c.ask("FP");
    if (fp.rfind("#FP:OK:", 0) != 0 || fp.size() < 7 + 9 * 4 - 1) return std::nullopt;
    return std::int32_t(std::strtoul(fp.substr(7 + 9 * std::size_t(axis), 8).c_str(), nullptr, 16));
  }
  pid_t serve(Client& c) {
    const pid_t pid = start_serving(c);
    if (pid > 0 && c.ask("ES") != "#ES:OK") ADD_FAILURE() << "ES refused";
    return pid;
  }
  void end(Client& c, pid_t pid) {
    EXPECT_EQ(c.ask("EE"), "#EE:OK");
    c.close();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    expect_clean_exit(wait_exit(pid, std::chrono::seconds(30)));
  }
};

// The machine logs itself once, wired as machine.ini says.
TEST_F(DefaultInstall, LogsTheMachineAsBuiltOnce) {
  install();
  Client c;
  const pid_t pid = serve(c);
  ASSERT_GT(pid, 0);
  end(c, pid);
  const auto lines = log_lines(log_);
  expect_in_order(lines, {"SimMachineStart: machine X: 100 counts per 1000 um", "SimMachineStart: machine work: ",
                          "SimMachineStart: machine LPT: XSTEP=0 XDIR=1", "SimMachineStart: machine USB: ",
                          "SimMachineStart: switches by hand: millsim-input"});
  int x_lines = 0;
  for (const auto& l : lines) x_lines += l.rfind("SimMachineStart: machine X:", 0) == 0;
  EXPECT_EQ(x_lines, 1);
}

// Larger Z is deeper: the Z origin search's probe goes down onto the touch
// plate (25 mm on the 90 mm deep work top), and the hole and corner probes
// of the measuring wizard find the work's 10 mm hole at (150, 150) and its
// corner at (250, 250) to a count.
TEST_F(DefaultInstall, ProbesFindThePlateTheHoleAndTheCorner) {
  install();
  Client c;
  const pid_t pid = serve(c);
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(move(c, 80000, 80000, 60000));  // over the plate
  auto z = probe(c, 2, +1);
  ASSERT_TRUE(z.has_value());
  EXPECT_NEAR(*z, 65000, 10);

  // The hole: the sensor lowered into it off centre, chords as the wizard
  // measures them.
  ASSERT_TRUE(move(c, 80000, 80000, 0));
  ASSERT_TRUE(move(c, 151000, 149000, 0));
  ASSERT_TRUE(move(c, 151000, 149000, 95000));
  auto xr = probe(c, 0, +1);
  ASSERT_TRUE(move(c, 151000, 149000, 95000));
  auto xl = probe(c, 0, -1);
  ASSERT_TRUE(xr && xl);
  const std::int32_t cx = (*xr + *xl) / 2;
  ASSERT_TRUE(move(c, cx, 149000, 95000));
  auto yu = probe(c, 1, +1);
  ASSERT_TRUE(move(c, cx, 149000, 95000));
  auto yd = probe(c, 1, -1);
  ASSERT_TRUE(yu && yd);
  const std::int32_t cy = (*yu + *yd) / 2;
  ASSERT_TRUE(move(c, cx, cy, 95000));
  xr = probe(c, 0, +1);
  ASSERT_TRUE(move(c, cx, cy, 95000));
  xl = probe(c, 0, -1);
  ASSERT_TRUE(xr && xl);
  EXPECT_NEAR((*xr + *xl) / 2, 150000, 10);
  EXPECT_NEAR(cy, 150000, 10);

  // The corner: probed toward the work from outside, just under its top.
  ASSERT_TRUE(move(c, cx, cy, 0));
  ASSERT_TRUE(move(c, 245000, 253000, 0));
  ASSERT_TRUE(move(c, 245000, 253000, 92000));
  auto ye = probe(c, 1, -1);
  ASSERT_TRUE(move(c, 245000, 253000, 0));
  ASSERT_TRUE(move(c, 253000, 245000, 0));
  ASSERT_TRUE(move(c, 253000, 245000, 92000));
  auto xe = probe(c, 0, -1);
  ASSERT_TRUE(xe && ye);
  EXPECT_NEAR(*xe, 250000, 10);
  EXPECT_NEAR(*ye, 250000, 10);
  end(c, pid);
}

// A cancelled cut moves home to the operator program's default home (0, 300,
// 0 mm): inside the travel, so it ends without a limit.
TEST_F(DefaultInstall, CancelledMoveThenHomeEndsWithoutALimit) {
  install();
  Client c;
  const pid_t pid = serve(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(c.ask("SS:0003A980"), "#SS:OK");  // 240 mm/min
  ASSERT_EQ(c.ask("ML:000186A0:0001D4C0:00000000:00000000"), "#ML:OK");  // 100 mm, 120 mm
  ASSERT_EQ(c.ask("MC"), "#MC:OK");
  ASSERT_TRUE(wait_idle(c));
  ASSERT_TRUE(move(c, 0, 0, 0));
  ASSERT_TRUE(move(c, 0, 300000, 0));
  EXPECT_EQ(c.ask("GE"), "#GE:OK:00000000");
  EXPECT_EQ(c.ask("GP"), "#GP:OK:00000000:000493E0:00000000:00000000");
  end(c, pid);
}

// X's two switches normally closed in series on one line, the engine's entry
// inverted to match: auto zero sees the opened minus switch and stops there,
// rather than driving into the hard stop.
TEST_F(DefaultInstall, AutoZeroStopsOnANormallyClosedLimit) {
  install("[X]\r\nSTART=20000\r\n[Y]\r\nSTART=10000\r\n[Z]\r\nSTART=5000\r\n"
          "[LPT]\r\nXPLUS=0 NC\r\nXMINUS=0 NC\r\n");
  std::string cfg = read_text(cfg_);
  for (const char* key : {"SIGIN00=80000000", "SIGIN01=80000000"}) {
    const std::size_t at = cfg.find(key);
    ASSERT_NE(at, std::string::npos);
    cfg[at + 8] = 'C';
  }
  write_cfg(cfg);
  Client c;
  const pid_t pid = serve(c);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(c.ask("GE"), "#GE:OK:00000000");  // the closed chain reads as no limit
  ASSERT_EQ(c.ask("FA"), "#FA:OK");
  const std::string gf = wait_done(c, std::chrono::seconds(120));
  if (gf == "#GF:OK:00000001") c.ask("MC");
  EXPECT_EQ(gf, "#GF:OK:00000000");
  EXPECT_EQ(c.ask("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
  // Zero is where the switch released: the whole travel lies ahead.
  EXPECT_TRUE(move(c, 300000, 0, 0));
  EXPECT_EQ(c.ask("GE"), "#GE:OK:00000000");
  end(c, pid);
}

}  // namespace
