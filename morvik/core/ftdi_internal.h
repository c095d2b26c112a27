// ftdi_internal - the USB back end's process-wide state, shared by its
// protocol, drive-thread and operation files. Not for use outside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "morvik/core/backend.h"
#include "morvik/core/ftdi.h"
#include "platform/threads/sync.h"

// Request flag states.
constexpr int FTDI_IDLE = 0;
constexpr int FTDI_REQUESTED = 1;  // raised by another thread
constexpr int FTDI_SENT = 2;       // written, waiting for the reply
constexpr int FTDI_ABORTED = 3;    // the device went away first: a failure

struct FtdiRequestSlot {
  int flag = FTDI_IDLE;
  bool locked = false;
  FtdiFrame frame{};
  std::uint32_t results[10] = {};
};

struct FtdiState {
  ~FtdiState();

  std::atomic<void*> handle{nullptr};
  FtdiFramer framer;  // drive thread only

  std::unique_ptr<plat::Thread> thread;
  std::atomic<bool> alive{false};
  std::atomic<std::thread::id> drive_id{};
  std::atomic<bool> exit{false};
  plat::Event wake{false, false};
  plat::Event started{true, false};
  plat::Semaphore sem{1, 1};

  // Under sem: the requests, and the start and stop requests.
  FtdiRequestSlot req[FTDI_REQUEST_COUNT];
  bool start_req = false;
  std::uint32_t start_mode = 0;
  bool start_result = false;
  bool stop_req = false;
  bool stop_result = false;

  std::atomic<bool> run_mode{false};
  std::atomic<std::uint32_t> controller_mode{0};
  std::atomic<bool> device_driven{false};
  std::mutex run_mutex;  // running and suspend change together
  std::atomic<bool> running{false};
  std::atomic<bool> suspend_req{false};
  std::atomic<bool> streaming{false};
  std::atomic<bool> fast_timing{false};
  std::atomic<std::uint32_t> buffer_words{0};

  // What other threads read during a run instead of asking: the positions
  // of the last status reply (counts) and the direction of each axis' last
  // streamed step (-1, 0, +1).
  std::atomic<std::int32_t> run_pos[4] = {};
  std::atomic<std::int32_t> run_dir[4] = {};
  // Drive thread only: the controller's latched inputs of the last status
  // reply, less what this thread cleared since.
  std::uint32_t latched = 0;

  std::atomic<std::uint32_t> key_bits{0};
  std::atomic<std::uint32_t> touch_bits{0};
  std::atomic<bool> spindle_on{false};
  std::atomic<std::int32_t> spindle_rpm{0};

  std::atomic<FtdiWordSource> word_source{nullptr};
  std::atomic<std::uint32_t> start_wait_ms{60000};
  std::atomic<std::uint32_t> stop_wait_ms{10000};
};

FtdiState& ftdi_state();

// Runs under the request semaphore: stores a complete reply frame's values
// and completes its request.
void ftdi_dispatch_reply(const std::uint8_t* frame, int length);
// Every requested or sent request becomes aborted (the device went away).
void ftdi_abort_requests();
// Sends every requested request in their order (drive thread).
void ftdi_send_requests();
// The active USB record, as the drive thread uses it.
HardwareConfig ftdi_active_config();
