// debuglog - the engine's one log function.
//
// Every engine module reports through DebugPrint, printf-style, with lines
// that begin with the function's name and a colon. The MAIN/DEBUG word picks
// the destinations: bit 0 the file "c:\dbglog.txt" (emptied at each start),
// bit 1 the console (standard output). With the word at 0 a call returns
// before formatting, so logging costs nothing when it is off. Each call
// formats into its own buffer and writes one stamped line per destination,
// so several threads may log at once; a lock keeps a line whole and keeps
// CloseDebugLog from closing the file under a writer.
//
// The tick and every thread that holds the motion lock must never wait on a
// slow terminal or disk. A thread between DebugLogDeferEnter and
// DebugLogDeferLeave formats into a slot of a fixed queue instead, without
// allocating or locking; a logging thread writes the queue out. Any other
// line writes the queue out before itself, so the file keeps the order in
// which lines were logged. When the queue is full a line is dropped and
// counted, and the count is logged with the next lines written.
#pragma once

#include <cstdint>

// Bits of the MAIN/DEBUG word.
constexpr std::uint32_t DEBUGLOG_FILE = 0x1;
constexpr std::uint32_t DEBUGLOG_CONSOLE = 0x2;

// Stores the flags, opens the console (standard output, unbuffered) and the
// log file as the flags ask. A file that cannot be opened simply is not
// written.
void OpenDebugLog(std::uint32_t flags);
// Closes the file and sets the flags to 0; later messages are dropped.
void CloseDebugLog();

// Writes "MMDDhhmmss:<message>" to the enabled destinations. The message
// carries its own "\n"; the file gets it as CR LF.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As DebugPrint, but formats even when the flags are 0, and then shows the
// message in a blocking message box with the caption "error".
void DebugPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message box of DebugPrintError. The engine shell points this at its
// real message box; the default writes "caption: text" to standard error.
// nullptr restores the default.
using DebugErrorBoxFn = void (*)(const char* text, const char* caption);
void SetDebugErrorBox(DebugErrorBoxFn fn);

// Marks the calling thread as one that must not wait on the log (nestable).
// The motion lock does this for whoever holds it. Only one thread at a time
// may be marked: the queue has one producer, serialised by the motion lock.
void DebugLogDeferEnter();
void DebugLogDeferLeave();

// Queued lines; a longer line than a slot holds is cut and ends in "\n".
constexpr int DEBUGLOG_QUEUE_LINES = 1024;
constexpr int DEBUGLOG_QUEUE_LINE_BYTES = 256;

// Tests: while held, the logging thread writes nothing out, as a stalled
// terminal would.
void DebugLogHoldWriter(bool hold);
