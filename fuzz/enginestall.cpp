// The operator program's engine link against an engine that stalls: the
// input's replies are answered one per request, and when they run out the
// engine keeps the connection open and never answers again (a last piece
// without CR is sent as half a reply first).
//
// Invariant: no crash or hang: every operation returns once the reply
// time-out has passed; every request is one well-formed line; a link whose
// engine stalled fails its next exchange with a receive or a send error
// (the error of a lost engine), never with a value, unless replies sent
// ahead are still waiting in its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/engine_stub.h"
#include "fuzz/fuzz_util.h"
#include "platform/paths/paths.h"
#include "platform/threads/clock.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm_lpt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::StubEngine* engine = [] {
    setenv("MILL_DATA_DIR", fuzz::ScratchDir().c_str(), 1);
    TPGenSocket::SetReplyTimeoutForTests(5);  // the stall costs 5 ms, not 10 s
    return new fuzz::StubEngine(fuzz::WhenDone::kStall);  // lives to the end of the process
  }();
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  if (size < 2) return 0;
  const bool all_at_once = data[0] & 1;
  const unsigned first = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  engine->Serve(stream, all_at_once);
  bool last_ok = false;
  std::int32_t last_error = kGCommNoError;
  {
    TGComm_Lpt m;
    if (m.Open()) {
      fuzz::RunLinkOperations(m, first);
      double x, y, z, a;
      last_ok = m.GetPosition(x, y, z, a);
      last_error = m.ErrorCode;
    }
    m.Close();
  }
  // All at once, later replies sit in the link's buffer and still answer.
  if (engine->Wait() && !all_at_once) {
    FUZZ_CHECK(!last_ok);
    FUZZ_CHECK(last_error == kGCommRecvError || last_error == kGCommSendError);
  }
  std::remove(plat::map_windows_path("C:\\LPT.TXT").c_str());  // appended to by every run
  return 0;
}
