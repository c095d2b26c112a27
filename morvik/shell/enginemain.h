// enginemain - the engine program: start-up, the event loop, shut-down.
//
// One engine per user. Start-up reads and applies every configuration
// section in a fixed order, brings up the simulated machine, opens the back
// end that DRIVER names and starts the command server; then the status
// window and the Qt event loop run (a second start only asks this one to
// show itself) until the user picks the exit item or the session ends:
// SIGTERM, SIGHUP or SIGINT. Shut-down saves MAIN and
// takes the core down in the reverse order, so no command runs against a
// closed back end and no driver tick outlives the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/shell/engconfig.h"

// The window class the engine is known by.
constexpr char ENGINE_WINDOW_CLASS[] = "morvik_belmora";

// Returns 0 in every case, as the program's exit code.
int EngineMain(int argc, char** argv);

// The live configuration records, owned by the user-interface thread for the
// life of the process; dialogs edit copies and write them back.
struct EngineRecords {
  MAINWINDOWCONFIG main;
  RemoteKeyConfig remote;
  StageAttribute stage;
  LinkedAxisAttribute linked;
  HardwareConfig lpt;
  HardwareConfig ftdi;
};
EngineRecords& EngineLiveRecords();

// Start-up's reading of REMOTE, AXIS, LINKEDAXIS, LPTHARDWARE and
// FTDIHARDWARE into the live records, each applied to the core. A failure
// is logged and the next section is read all the same.
void ApplyConfigurationFile(const char* cfg);

// A session's end must reach the shut-down even when the window thread is
// stuck (a dialog blocked in a read): a thread of its own watches the signal
// pipe, asks the event loop to end and gives the window thread a bounded
// time to start the shut-down. When it has not started by then, the watcher
// runs the shut-down itself and ends the process; when it started and does
// not finish in the same time, the watcher ends the process.
class SessionEndWatcher {
 public:
  struct Actions {
    std::function<void(int sig)> ask_loop;  // from the watcher's thread
    std::function<void()> shut_down;        // the orderly shut-down
    std::function<void()> end_process;      // does not return in the program
  };
  SessionEndWatcher(int signal_fd, Actions actions, std::chrono::milliseconds grace);
  ~SessionEndWatcher();
  SessionEndWatcher(const SessionEndWatcher&) = delete;
  SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

  // The window thread, once its loop has ended: true when it is to shut down
  // (and then calls ShutDownDone); false when the watcher did or does.
  bool ClaimShutDown();
  void ShutDownDone();
  // Until the watcher's own shut-down has finished (tests; the program ends
  // in it).
  void WaitForWatcher();

 private:
  void Run();

  int signal_fd_;
  int wake_[2] = {-1, -1};
  Actions actions_;
  std::chrono::milliseconds grace_;
  std::mutex m_;
  std::condition_variable cv_;
  enum class Owner { None, Window, Watcher } owner_ = Owner::None;
  bool done_ = false;
  std::thread thread_;
};
