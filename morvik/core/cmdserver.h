// cmdserver - the engine's command server: one text protocol over TCP,
// one client at a time, 40 two-letter commands each answered by exactly
// one reply line.
//
// Request "*XX:field:field..." CR, reply "#XX:WORD[:field...]" CR; numbers
// are hex text. The server listens on the loopback address only: it moves
// the machine and writes files wherever a client names them, and its one
// client runs on the same machine. All handlers run on the server thread,
// one command at a time; their state (the started flag, the speed cap, the
// point list) lives until engine end and survives a client's disconnect.
//
// The field parsers are shared with the engine's dialogs.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint16_t ENGINE_COMMAND_PORT = 12345;
// lParam of the engine-error notice when the server cannot listen.
constexpr std::intptr_t ENGINE_ERROR_COMMAND_SERVER = 3;

// Binds and listens on the port, then starts the server thread. False
// (logged, engine error posted to the status window) when the port cannot
// be had or the thread cannot be started.
bool StartCommandServer();
// Sets the stop flag and waits for the server thread; it wakes at once, so
// this returns within one running command.
void StopCommandServer();

// The same on another port; 0 takes an ephemeral one (tests).
bool StartCommandServerOn(std::uint16_t port);
// Why the last start failed, for the message the user sees: "port 12345 is
// in use (<error text>)" when another program holds the port, "can not
// create thread" when the thread would not start; empty after a start that
// worked.
std::string CommandServerStartError();
// The port the server listens on, 0 when it does not.
std::uint16_t CommandServerPort();

// Serves one connection until the client leaves or the server stops.
void ServeClient(int sock);
// Splits and runs one command line (without "*" and CR) and sends its reply.
void DispatchCommand(int sock, char* line);
// Splits line in place at ":"; the vector holds count + 1 pointers, element
// 0 the command word. Ends the line at the first control byte or byte of
// 0x80 and above; tabs become blanks. argv is owned by the caller (delete[]).
// False when the vector cannot be allocated.
bool SplitFields(char* line, int* argc, char*** argv);
// 0 when all of text was sent (also for ""), -1 when the peer is gone.
int SendReply(int sock, const char* text);

// Returns every handler's state to that of a fresh engine: not started,
// speed cap 360000 um/min, empty point list (engine start and tests).
void ResetCommandState();

// ---- field parsers ---------------------------------------------------------

// Decimal millimetres to um: "-1.5" gives -1500; digits after the third
// fraction place are ignored.
std::int32_t ParseMillimetres(const char* text);
// Up to 4 (2) hex digits; a non-hex character shifts in a zero digit.
std::uint32_t ParseHex4(const char* text);
std::uint32_t ParseHex2(const char* text);
// length/4 UTF-16 units (length/2 bytes) from hex text, zero-terminated, in
// a new array the caller frees with delete[]; nullptr when out of memory.
char16_t* DecodeHexUtf16(const char* text);
char* DecodeHexBytes(const char* text);

// The jog dialog's result word (command RC) comes from the engine shell,
// which registers its reader at start; without one, RC reads 0. nullptr
// unregisters.
using RemoteDialogResultFn = std::uint32_t (*)();
void SetRemoteDialogResultSource(RemoteDialogResultFn read);
