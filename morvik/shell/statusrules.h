// statusrules - what the status window shows and allows, without Qt: the
// painted texts, the buffer bar, the tray icon of a state, where a saved
// position puts the window, the balloons, and which commands the window
// refuses while the engine runs or a modal dialog is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "%+5d.%03d[mm]" of the micrometres, with the sign also between -999 and
// -1 um: -500 -> "   -0.500[mm]", 0 -> "   +0.000[mm]".
std::string StatusPositionText(std::int32_t um);
// "%6d[RPM]" of a spindle word, or the text for "no value" (0x80000000).
std::string StatusSpindleText(std::uint32_t word, const char* none_text);
constexpr const char STATUS_SPINDLE_OFF[] = "   OFF     ";
constexpr const char STATUS_SPINDLE_NA[] = "    NA     ";
// "%6d[Hz]".
std::string StatusInterruptText(std::uint32_t rate_hz);

constexpr int STATUS_BAR_WIDTH = 90;  // px
// Used width of the buffer bar, 0..STATUS_BAR_WIDTH; 0 for an empty buffer,
// and a free count beyond the size (a status from another ring) reads as
// all free instead of a negative width.
int StatusBufferBarWidth(std::uint32_t size, std::uint32_t free_bytes);

enum class TrayIcon { Disable, Standby, Run, StandbyAlarm, RunAlarm };
constexpr int TRAY_ICON_COUNT = 5;
TrayIcon TrayIconFor(bool enabled, bool online, std::uint32_t alarm_bits);
// Resource name of each icon ("IDI_SMALL_DISABLE", ...).
const char* TrayIconName(TrayIcon icon);

// Where a saved coordinate puts the window: nothing when unset (the system
// chooses); beyond the screen's far edge flush with it; x so far left that
// the window's right edge lies within the frame width, or y at or above the
// top, at 0.
std::optional<int> StatusWindowX(std::int32_t posx, int width, int screen_width, int frame_width);
std::optional<int> StatusWindowY(std::int32_t posy, int height, int screen_height);

// What POSX and POSY store, from where the window's frame really is at the
// moment of storing (known: false when nobody can tell, e.g. it was never
// shown; then MAIN keeps what it holds). Where MAIN holds no place and the
// window still sits where the system put it, nothing is stored: that place
// is the system's, not the user's.
struct StatusWindowPos {
  std::int32_t posx, posy;
};
StatusWindowPos StatusWindowStoredPos(StatusWindowPos held, bool known, int frame_x, int frame_y,
                                      bool at_system_place);

struct Balloon {
  std::string title, text;
  bool error_icon = false;
};
// Cut to the tray's limits: title 63 characters, text 255 (never inside a
// character).
Balloon CutBalloon(Balloon b);
// The balloon of an engine error code.
Balloon EngineErrorBalloon(std::intptr_t code);
// The balloon when the back end turns unusable.
Balloon EngineDisabledBalloon();

// The tray menu's configuration items (hardware, axis, linked speed, jog,
// wizard, report, remote keys, backlash) are greyed while a hardware run is
// online or the jog dialog is open.
bool TrayConfigItemsEnabled(bool online, bool jog_open);

// The commands the window takes while a modal dialog (or the wizard) runs:
// none that opens another window or ends the program.
enum class ShellCommand { Exit, ConfigDialog, RemoteRequest };
bool ShellCommandAllowed(ShellCommand c, bool modal_open);

// Whether the report may be written to path: an existing regular file, or a
// new name in an existing folder, neither on a kernel file system (/proc,
// /sys and the like), whose files only look regular. Devices, pipes and
// sockets would hang the window thread on their first read or write.
bool ReportTargetUsable(const std::string& path);
