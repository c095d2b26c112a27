// shellstrings - the texts of the engine's windows: the shell's part of the
// engine string table, Japanese and neutral, picked as the resource loader
// picks them (the preferred language, else the other one).
#pragma once

#include <string>

// Ids of the shell's texts.
constexpr unsigned IDS_ERROR_TITLE = 23002;      // balloon title of an engine error
constexpr unsigned IDS_DRIVER_FAILED = 23005;    // the back end could not start
constexpr unsigned IDS_APP_CAPTION = 23006;      // caption of the engine's message boxes
constexpr unsigned IDS_POSITION_RESET = 23007;   // jog dialog: reset the positions?
constexpr unsigned IDS_AUTO_ZERO = 23008;        // jog dialog: run the zero search?
constexpr unsigned IDS_QUIT = 23009;             // exit question
constexpr unsigned IDS_DRIVER_VERSION = 23013;   // the stream driver's version differs
constexpr unsigned IDS_DRIVER_COMM = 23015;      // balloon text: the back end went away
constexpr unsigned IDS_DRIVER_UNUSABLE = 23017;  // balloon title: the back end went away
constexpr unsigned IDS_REPORT_FAILED = 23020;    // the report could not be written there

// UTF-8 text of id, nullptr when neither language has it.
const char* ShellStringText(unsigned id);
// The text of id, or "String resource %d load error" when it has none.
std::string ShellResourceText(unsigned id);
