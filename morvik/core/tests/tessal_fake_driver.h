// tessal_fake_driver - a stand-in for the stream driver that records what the
// engine sends, for the tests of the engine's driver access.
//
// It creates the device "\Device\TESSAL" with the link "\DosDevices\Tessal",
// as the driver does, and keeps every request it was sent. Tests load it in
// the test program (load()) and read its state directly; the same code is
// also built as a module file "Tessal.sys", which the service tests install,
// and which only answers VERSION with 1 and takes writes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/nt/kernel.h"

namespace tessal_fake {

struct Request {
  std::uint32_t code;
  std::vector<std::uint8_t> in;  // the input buffer as it reached the driver
  std::uint32_t out_bytes;
};

struct State {
  NTSTATUS create_status = STATUS_SUCCESS;  // answer to an open
  std::vector<Request> requests;
  // Completion status by code index (0..23); STATUS_SUCCESS unless set.
  NTSTATUS status[24] = {};
  // Output record by code index, copied into the reply (cut to the caller's
  // output length); the VERSION reply starts as the word 1.
  std::vector<std::uint8_t> reply[24];

  // Writes: each takes at most `room` bytes and lowers it by what it took;
  // a failing status refuses the write.
  std::uint32_t room = 0xFFFFFFFFu;
  NTSTATUS write_status = STATUS_SUCCESS;
  std::uint32_t write_calls = 0;
  std::vector<std::uint8_t> written;
};

// Back to a fresh driver's state.
void reset();
State& state();

// Loads the fake into the kernel stand-in as the driver "Tessal" (after
// reset()); null on failure.
PDRIVER_OBJECT load();

}  // namespace tessal_fake
