// engstatus - the status snapshot behind one lock, the engine's posts to its
// main window, and the jointly owned pendant request record.
#include "morvik/core/engstatus.h"

#include <atomic>
#include <mutex>
#include <string>

#include "morvik/core/debuglog.h"

namespace {

// Setters fill g_working one group at a time, PublishEngineStatus copies it whole to g_published,
// and GetEngineStatus reads only that copy, so a new value stays unseen until the next publish.
// The window handle and the last notified states are atomics outside the status lock. A remote
// request posts the address of a SharedRequest as lParam and blocks on the event inside it;
// AnswerRemoteRequest, given the same lParam, stores the result and sets that event.
std::mutex g_status_mutex;  // guards both copies
EngineStatus g_working{};
EngineStatus g_published{};

std::atomic<plat::WindowHandle> g_main_window{0};
std::atomic<bool> g_last_enable{false};
std::atomic<bool> g_last_online{false};

// The request record with what keeps it alive: one share for the waiting
// thread, one for the posted message.
struct SharedRequest {
  RemoteStartRequest rec{};  // first, so the lParam also points at the record
  plat::Event event{false, false};
  std::u16string prompt;
  // Starts at two before the post, because the window may answer before post_message has even
  // returned.
  std::atomic<int> shares{2};
  std::atomic<bool> answered{false};
};

// fetch_sub returns the count before the decrement: the first caller sees 2 and leaves the record,
// the second sees 1 and deletes it. A caller must not touch r afterwards.
void let_go(SharedRequest* r) {
  if (r->shares.fetch_sub(1) == 1) delete r;
}

std::uint8_t request_remote(const char* fn, std::uint32_t message, std::uint32_t mode_value,
                            const char16_t* text, std::uint32_t timeout_ms) {
  auto* r = new SharedRequest;
  if (text) {
    // Copied into the record because the waiting thread can time out and return, ending the life
    // of text, while the window still has the prompt to read.
    r->prompt = text;
    r->rec.prompt = r->prompt.c_str();
  }
  r->rec.mode_value = mode_value;
  r->rec.result = 0;
  r->rec.event = &r->event;
  // The record must be complete by here; once posted, the window's thread may read it at any
  // moment.
  if (!plat::post_message(g_main_window.load(), message, 0, reinterpret_cast<std::intptr_t>(r))) {
    DebugPrint("%s: no window, request dropped\n", fn);
    // A failed post means no answer will come to drop the second share, so both go here or the
    // record leaks.
    let_go(r);  // the message's share
    let_go(r);
    return 0;
  }
  std::uint8_t result = 0;
  // The result is read only after the event was set. On a timeout it stays 0, even if an
  // acceptance arrives just afterwards.
  if (r->event.wait(timeout_ms)) {
    result = r->rec.result;
  } else {
    DebugPrint("%s: no answer in %u ms\n", fn, timeout_ms);
  }
  let_go(r);
  return result;
}

}  // namespace

void SetStatusStream(std::uint8_t streaming, std::uint32_t buffer_size, std::uint32_t buffer_free) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working.streaming = streaming;
  g_working.buffer_size = buffer_size;
  g_working.buffer_free = buffer_free;
}

void SetStatusPosition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working.position[0] = x;
  g_working.position[1] = y;
  g_working.position[2] = z;
  g_working.position[3] = a;
}

void SetStatusSpindle(std::uint32_t first, std::uint32_t second) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working.spindle[0] = first;
  g_working.spindle[1] = second;
}

void SetStatusInterrupt(std::uint32_t rate_hz, std::uint32_t timer_mode) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working.interrupt_hz = rate_hz;
  g_working.timer_mode = timer_mode;
}

void SetStatusInputs(std::uint32_t input_bits, std::uint32_t latched_bits) {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working.inputs = input_bits;
  g_working.latched = latched_bits;
}

void PublishEngineStatus() {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_published = g_working;
}

void GetEngineStatus(EngineStatus* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(g_status_mutex);
  *out = g_published;
}

void ResetEngineStatus() {
  std::lock_guard<std::mutex> lock(g_status_mutex);
  g_working = EngineStatus{};
  g_published = EngineStatus{};
}

void SetEngineMainWindow(plat::WindowHandle window) { g_main_window.store(window); }
plat::WindowHandle GetEngineMainWindow() { return g_main_window.load(); }

bool NotifyEngine(std::uintptr_t kind, std::intptr_t value) {
  if (plat::post_message(g_main_window.load(), WM_NOTIFY_ENGINE, kind, value)) return true;
  DebugPrint("NotifyEngine: no window, kind %u value %d dropped\n", static_cast<unsigned>(kind),
             static_cast<int>(value));
  return false;
}

void NotifyEngineEnable(bool on) {
  // Stored before the post, so a window that handles the message and asks LastEngineEnable does
  // not get the previous state.
  g_last_enable.store(on);
  DebugPrint("NotifyEngineEnable: %s\n", on ? "TRUE" : "FALSE");
  NotifyEngine(NOTIFY_ENGINE_ENABLE, on ? 1 : 0);
}

void NotifyEngineOnline(bool on) {
  g_last_online.store(on);
  DebugPrint("NotifyEngineOnline: %s\n", on ? "TRUE" : "FALSE");
  NotifyEngine(NOTIFY_ENGINE_ONLINE, on ? 1 : 0);
}

void NotifyEngineError(std::intptr_t code) { NotifyEngine(NOTIFY_ENGINE_ERROR, code); }

bool LastEngineEnable() { return g_last_enable.load(); }
bool LastEngineOnline() { return g_last_online.load(); }

const RemoteStartRequest* RemoteRequestOf(std::intptr_t lparam) {
  // The pointer is good only until the request is answered, since the answer gives up the share
  // that keeps the record alive for the window.
  return lparam ? &reinterpret_cast<SharedRequest*>(lparam)->rec : nullptr;
}

void AnswerRemoteRequest(std::intptr_t lparam, std::uint8_t result) {
  if (!lparam) return;
  auto* r = reinterpret_cast<SharedRequest*>(lparam);
  if (r->answered.exchange(true)) {
    DebugPrint("AnswerRemoteRequest: answered twice\n");
    return;
  }
  // Written before the event is set, as the waiter reads it as soon as it wakes.
  r->rec.result = result;
  r->event.set();
  // Comes last because the event lives inside the record, which the waiter may already have let go
  // of.
  let_go(r);
}

std::uint8_t RequestRemoteStart(std::uint8_t mode, std::uint8_t value, const char16_t* text,
                                std::uint32_t timeout_ms) {
  // Mode 1 with value 5 packs to 0x0501.
  std::uint32_t mode_value = std::uint32_t{mode} | (std::uint32_t{value} << 8);
  return request_remote("RequestRemoteStart", WM_NOTIFY_REMOTE, mode_value, text, timeout_ms);
}

std::uint8_t RequestRemoteEnd(std::uint32_t timeout_ms) {
  return request_remote("RequestRemoteEnd", WM_NOTIFY_REMOTE_END, 0, nullptr, timeout_ms);
}
