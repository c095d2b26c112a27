// USB back end: nanoseconds per streamed word of the drive thread's inner
// step (word source, stream-word packing, the write through the D2XX
// calls), with a trivial word source and a device that takes every byte, and
// the same with the simulated controller playing the words at 100 kHz. At
// 100 kHz a word must cost well under 10 us; the goal is under 20 ns for
// the drive thread's own part, so a stream costs under 0.2% of a core.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "morvik/core/ftdi.h"
#include "platform/ftd2xx/ftd2xx.h"
#include "platform/ftd2xx/simcontroller.h"

namespace {

class Null final : public ftd2xx::Device {
 public:
  std::size_t host_write(const std::uint8_t*, std::size_t n) override { return n; }
  std::size_t host_readable() override { return 0; }
  std::size_t host_read(std::uint8_t*, std::size_t) override { return 0; }
  void purge(bool, bool) override {}
};

std::uint32_t pattern(std::uint32_t, std::uint32_t) {
  static std::uint32_t n = 0;
  ++n;
  return (n & 1) | ((n >> 12) & 2) | ((n & 2) << 1);
}

void open_on(ftd2xx::Device* device) {
  ftd2xx::clear();
  ftd2xx::plug(device, 1, "B", "Velmiro bench");
  ftdi_load_library();
  ftdi_open_device();
  ftdi_set_word_source(&pattern);
}

void close_all() {
  ftdi_close_device();
  ftdi_free_library();
  ftd2xx::clear();
  ftdi_set_word_source(nullptr);
}

void BM_StreamWords(benchmark::State& state) {
  Null device;
  open_on(&device);
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ftdi_stream_words(n, 0, 0));
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_word"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
  close_all();
}
BENCHMARK(BM_StreamWords)->Arg(1000)->Arg(16384)->Unit(benchmark::kMicrosecond);

// With the simulated controller taking the words and playing them: the cost
// of a streamed word on the whole path, machine included.
void BM_StreamWordsToSimulatedController(benchmark::State& state) {
  machine::Machine m;
  std::uint64_t now = 0;
  ftd2xx::SimOptions o;
  o.buffer_words = 16384;
  o.now_ns = [&] { return now; };
  ftd2xx::SimController sim(m, ftd2xx::usb_default_pin_map(), o);
  open_on(&sim);
  const std::uint8_t setup[] = {0xE2, 0, 0, 0, 0, 100, 0xC1};  // 100 kHz, start
  ftdi_write(setup, sizeof setup);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ftdi_stream_words(1000, 0, 0));
    now += 10000000;  // the 1000 words play in 10 ms
    sim.run();
  }
  state.counters["ns_per_word"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  close_all();
}
BENCHMARK(BM_StreamWordsToSimulatedController)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
