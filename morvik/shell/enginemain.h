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
