// The simulated USB controller's host parser: any bytes from the host,
// commands and stream words mixed, with time passing between chunks.
//
// Invariant: no crash or hang; the word buffer never holds more than its
// size, words received are played, dropped as overruns, cleared or still
// buffered; every reply the host can read starts with a code byte.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/ftd2xx/simcontroller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machine::Machine m;
  std::uint64_t now = 0;
  ftd2xx::SimOptions o;
  o.buffer_words = 256;
  o.now_ns = [&] { return now; };
  ftd2xx::SimController sim(m, ftd2xx::usb_default_pin_map(), o);
  size_t at = 0;
  while (at < size) {
    // The first byte of a chunk says how long it is and how much time passes.
    const size_t len = data[at] % 64;
    now += std::uint64_t(data[at] >> 6) * 1000000;
    ++at;
    const size_t n = len < size - at ? len : size - at;
    FUZZ_CHECK(sim.host_write(data + at, n) == n);
    at += n;
    FUZZ_CHECK(sim.buffered() <= o.buffer_words);
    std::vector<std::uint8_t> out(sim.host_readable());
    FUZZ_CHECK(sim.host_read(out.data(), out.size()) == out.size());
    if (!out.empty()) {
      FUZZ_CHECK(out[0] >= 0xC0);
    }
  }
  const ftd2xx::SimStats st = sim.stats();
  FUZZ_CHECK(st.words_played + st.overruns + sim.buffered() <= st.words_received);
  return 0;
}
