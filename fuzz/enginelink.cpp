// The operator program's engine link: every machine operation of TGComm_Lpt
// against a stand-in engine whose replies are the input, cut at each CR (or
// sent all at once after the first request when the first byte is odd).
//
// Invariant: no crash or hang (a reply stream that ends or never says "done"
// ends the operation); every request is one well-formed line ("*" and at
// most 1023 printable characters, CR); every value an operation reports as
// read is finite.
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
    return new fuzz::StubEngine(fuzz::WhenDone::kClose);  // lives to the end of the process
  }();
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  if (size < 2) return 0;
  const bool all_at_once = data[0] & 1;
  const unsigned first = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The reply helpers on every piece of the stream.
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t cr = stream.find('\r', at);
    if (cr == std::string_view::npos) cr = stream.size();
    const std::string_view reply = stream.substr(at, cr - at);
    const int n = TPGenSocket::FieldCount(reply);
    FUZZ_CHECK(n >= 1);
    for (int i = 0; i <= n; ++i) (void)TPGenSocket::HexToInt(TPGenSocket::GetField(reply, i));
    at = cr + 1;
  }

  engine->Serve(stream, all_at_once);
  {
    TGComm_Lpt m;
    if (m.Open()) fuzz::RunLinkOperations(m, first);
    m.Close();
  }
  engine->Wait();
  std::remove(plat::map_windows_path("C:\\LPT.TXT").c_str());  // appended to by every run
  return 0;
}
