// engstatus - the engine's status snapshot and its messages to the window.
//
// The core never touches the user interface. The drive thread of the active
// back end fills a working copy of the status field group by field group and
// publishes it about every 100 ms; the status window copies the published
// snapshot on its timer. Both copies sit behind one lock, so a reader never
// sees a snapshot half replaced (say, the free space of one ring with the
// size of another).
//
// Engine state changes and errors are posted to the engine's main window
// through the message bridge; a post never blocks, and with no window it is
// dropped with a log line (the last enabled and online states are kept). The pendant start and end requests of the
// commands RS and RE post a request record and wait for the window's answer;
// the record is owned jointly by the waiting thread and the posted message,
// and freed by whichever lets go last, so an answer that comes after the
// wait gave up touches nothing freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/post/post.h"
#include "platform/threads/sync.h"

// The snapshot: 13 words.
struct EngineStatus {
  std::uint32_t streaming;    // 1 while the back end streams pulse words
  std::uint32_t buffer_size;  // stream buffer, bytes
  std::uint32_t buffer_free;  // free stream buffer, bytes
  std::int32_t position[4];   // X, Y, Z, A, um
  std::uint32_t spindle[2];   // 0x80000000; rpm (signed) while on, else 0x80000000
  std::uint32_t interrupt_hz; // measured tick rate (0 from USB)
  std::uint32_t timer_mode;   // driver timer mode (2: local APIC; 0 from USB)
  std::uint32_t inputs;       // current input bits
  std::uint32_t latched;      // latched input bits
};
static_assert(sizeof(EngineStatus) == 13 * 4);
static_assert(offsetof(EngineStatus, position) == 12);
static_assert(offsetof(EngineStatus, spindle) == 28);
static_assert(offsetof(EngineStatus, latched) == 48);

constexpr std::uint32_t SPINDLE_WORD_NONE = 0x80000000u;

void SetStatusStream(std::uint8_t streaming, std::uint32_t buffer_size, std::uint32_t buffer_free);
void SetStatusPosition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a);
void SetStatusSpindle(std::uint32_t first, std::uint32_t second);
void SetStatusInterrupt(std::uint32_t rate_hz, std::uint32_t timer_mode);
void SetStatusInputs(std::uint32_t input_bits, std::uint32_t latched_bits);
void PublishEngineStatus();
void GetEngineStatus(EngineStatus* out);  // zeros before the first publication
void ResetEngineStatus();                 // both copies back to zeros, as at start

// ---- messages to the engine's main window --------------------------------------

constexpr std::uint32_t WM_NOTIFY_ENGINE = plat::WM_APP + 15;      // 0x800F
constexpr std::uint32_t WM_NOTIFY_REMOTE = plat::WM_APP + 21;      // 0x8015
constexpr std::uint32_t WM_NOTIFY_REMOTE_END = plat::WM_APP + 22;  // 0x8016

// wParam of WM_NOTIFY_ENGINE.
constexpr std::uintptr_t NOTIFY_ENGINE_ENABLE = 0;
constexpr std::uintptr_t NOTIFY_ENGINE_ONLINE = 1;
constexpr std::uintptr_t NOTIFY_ENGINE_ERROR = 2;
// lParam of NOTIFY_ENGINE_ERROR.
constexpr std::intptr_t ENGINE_ERROR_BACKEND = 1;  // the back end failed to open or initialise
constexpr std::intptr_t ENGINE_ERROR_VERSION = 2;  // the stream driver's version differs

// The main window publishes its handle when it is created and clears it
// (0) before it goes away.
void SetEngineMainWindow(plat::WindowHandle window);
plat::WindowHandle GetEngineMainWindow();

// False when there is no window to take the post (logged, dropped).
bool NotifyEngine(std::uintptr_t kind, std::intptr_t value);
void NotifyEngineEnable(bool on);
void NotifyEngineOnline(bool on);
void NotifyEngineError(std::intptr_t code);
// The enabled and online states last notified (false before any), kept
// whether or not a window took the post, so a window created later, or
// created again, starts from the engine's state instead of its own guess.
bool LastEngineEnable();
bool LastEngineOnline();

// The record whose address travels in lParam of WM_NOTIFY_REMOTE and
// WM_NOTIFY_REMOTE_END. The window reads it and must answer every one it
// receives with AnswerRemoteRequest, exactly once.
struct RemoteStartRequest {
  const char16_t* prompt;      // zero-terminated UTF-16, or nullptr
  std::uint32_t mode_value;    // mode in bits 0-7, value in bits 8-15
  std::uint8_t result;         // written by AnswerRemoteRequest; non-zero accepts
  plat::Event* event;          // auto-reset, set after the result is written
};
static_assert(offsetof(RemoteStartRequest, mode_value) == sizeof(void*));
static_assert(offsetof(RemoteStartRequest, result) == sizeof(void*) + 4);
static_assert(offsetof(RemoteStartRequest, event) == 2 * sizeof(void*));

// The request behind an lParam of WM_NOTIFY_REMOTE / WM_NOTIFY_REMOTE_END.
const RemoteStartRequest* RemoteRequestOf(std::intptr_t lparam);
// Writes the result, wakes the waiting thread (if it still waits) and lets
// go of the window's share of the record.
void AnswerRemoteRequest(std::intptr_t lparam, std::uint8_t result);

constexpr std::uint32_t REMOTE_REQUEST_TIMEOUT_MS = 10000;

// Post the request and wait for the answer; a refusal, no window, or no
// answer within timeout_ms gives 0. text may be nullptr; it is copied.
std::uint8_t RequestRemoteStart(std::uint8_t mode, std::uint8_t value, const char16_t* text,
                                std::uint32_t timeout_ms = REMOTE_REQUEST_TIMEOUT_MS);
std::uint8_t RequestRemoteEnd(std::uint32_t timeout_ms = REMOTE_REQUEST_TIMEOUT_MS);
