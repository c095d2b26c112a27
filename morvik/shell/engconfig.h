// engconfig - the engine shell's own configuration: the file's name, the
// MAIN section (status window and debug switches), the REMOTE section (the
// jog keys) and the table of key names the remote-key dialog offers.
//
// Every value is "%08X" text read back with the core's hex parse, in the
// one configuration file that also holds the core's sections. A reader goes
// key by key; a key present but empty stops it with false and the keys after
// it keep what the record held. The shell starts its live records from
// their defaults, so a file that fails half-way still leaves sane values
// (an opacity of 0 or a zero colour key would hide the window for good).
// Plain code without Qt, so the rules are tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvik/core/signals.h"

constexpr std::int32_t MAINWINDOW_POS_UNSET = static_cast<std::int32_t>(0x80000000u);
constexpr std::uint32_t MAINWINDOW_NO_COLORKEY = 0xFFFFFFFFu;
constexpr std::uint32_t MAINWINDOW_SYSTEM_BACKCOLOR = 0xFFFFFFFFu;

// Section MAIN.
struct MAINWINDOWCONFIG {
  std::int32_t POSX;  // screen x of the window's top-left corner, px; MAINWINDOW_POS_UNSET
  std::int32_t POSY;  // screen y, px; MAINWINDOW_POS_UNSET
  std::uint8_t SHOW;  // the window is shown at start
  std::uint8_t pad0[3];
  std::uint32_t ALPHA;      // low byte: opacity of the window, 0..255
  std::uint32_t COLORKEY;   // COLORREF drawn transparent; MAINWINDOW_NO_COLORKEY
  std::uint32_t TEXTCOLOR;  // COLORREF of texts and frames
  std::uint32_t BACKCOLOR;  // COLORREF of the background; MAINWINDOW_SYSTEM_BACKCOLOR
  std::uint32_t DEBUG;      // debug-log switches (DEBUGLOG_FILE, DEBUGLOG_CONSOLE)
  std::uint8_t REQSETUP;    // run the setup wizard once soon after start
  std::uint8_t pad1[3];
};
static_assert(sizeof(MAINWINDOWCONFIG) == 36);
static_assert(offsetof(MAINWINDOWCONFIG, SHOW) == 8);
static_assert(offsetof(MAINWINDOWCONFIG, ALPHA) == 12);
static_assert(offsetof(MAINWINDOWCONFIG, DEBUG) == 28);
static_assert(offsetof(MAINWINDOWCONFIG, REQSETUP) == 32);

// Section REMOTE: Windows virtual-key codes of the jog keys, M = minus and
// P = plus direction of the axis.
struct RemoteKeyConfig {
  std::uint32_t XMKEY, XPKEY, YMKEY, YPKEY, ZMKEY, ZPKEY, AMKEY, APKEY;
};
static_assert(sizeof(RemoteKeyConfig) == 32);
static_assert(offsetof(RemoteKeyConfig, APKEY) == 28);

// A record holding the default of every key (MAIN: nothing placed, hidden,
// opaque, no colour key, black text, system background, no log, wizard
// requested; REMOTE: keypad 4/6/2/8, Page Up/Down, Insert, Delete).
MAINWINDOWCONFIG DefaultMainWindowConfig();
RemoteKeyConfig DefaultRemoteKeyConfig();

bool MainWindowConfigRead(const char* file, MAINWINDOWCONFIG& record);
// Writes POSX, POSY, SHOW and REQSETUP; the other keys are set by hand only.
bool MainWindowConfigWrite(const char* file, const MAINWINDOWCONFIG& record);

// After all eight keys were read, a zero code takes its key's default; a
// failed read applies no defaults.
bool RemoteKeyConfigRead(const char* file, RemoteKeyConfig& record);
bool RemoteKeyConfigWrite(const char* file, const RemoteKeyConfig& record);
// The record's codes become the jog dialog's keys. Always true.
bool RemoteKeyConfigApply(const RemoteKeyConfig& record);

// ---- key names -----------------------------------------------------------------

constexpr int KEY_NAME_COUNT = 100;

// The name of entry index (UTF-8), nullptr at or past the end or below 0.
const char* KeyNameAt(int index);
// The code of entry index, 0 at or past the end or below 0.
std::uint32_t KeyCodeAt(int index);
// The index of the first entry with code, -1 when none has it.
int KeyIndexOf(std::uint32_t code);

// ---- the configuration file and the language -----------------------------------

// The configuration file of a program at module_path: the path with the
// extension of its last component replaced by "cfg" (added when it has
// none); a dot in a folder name is no extension.
std::string EngineConfigFileName(std::string_view module_path);
// Makes EngineConfigFileName(own path) the engine's configuration file.
void MakeConfigFileNames();

// The language of the user interface from the locale variables, as the
// resource loader picks it: the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty decides; Japanese for "ja...", else neutral.
EngineLanguage EngineLanguageFromLocale(const char* lc_all, const char* lc_messages,
                                        const char* lang);
