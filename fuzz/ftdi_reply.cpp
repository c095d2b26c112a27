// The USB back end's receive side: controller bytes through the reply
// framing and the reply decoder.
//
// Invariant: no crash or hang; a frame never holds more bytes than its
// code's reply length, starts with a code byte and holds payload bytes
// only after it; every completed frame decodes to at most 10 values.
#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "morvik/core/ftdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FtdiFramer f;
  ftdi_framer_reset(f);
  for (size_t i = 0; i < size; ++i) {
    if (!ftdi_framer_feed(f, data[i])) {
      FUZZ_CHECK(f.count >= 0 && f.count <= static_cast<int>(sizeof f.bytes));
      continue;
    }
    FUZZ_CHECK(f.count >= 1 && f.bytes[0] >= 0xC0);
    const int want = ftdi_reply_length(f.bytes[0]);
    FUZZ_CHECK(f.count == (want > 1 ? want : 1));
    for (int j = 1; j < f.count; ++j) FUZZ_CHECK(f.bytes[j] < 0x80);
    std::uint32_t r[10];
    const int n = ftdi_decode_reply(f.bytes, f.count, r);
    FUZZ_CHECK(n >= 0 && n <= 10);
  }
  return 0;
}
