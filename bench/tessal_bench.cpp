// Stream driver: nanoseconds per tick with every map loaded.
//
// The tick's budget is the timer period at the top rate, 10 us at 100 kHz,
// and it runs with interrupts off; the goal is under 100 ns. Two figures:
// the driver's own tick (lock, ring, PWM, inputs, limits, home, alarm,
// two-pulse, pin maps, counting, touch; port I/O through the PC model), and
// one whole timer interrupt as the PC model delivers it through the hooked
// gate, including its share of the system clock chaining.
#include "lptsys/tessal.h"
#include "platform/nt/control.h"
#include "platform/pc/pc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr ULONG kRingBytes = 1u << 20;

// Every entry enabled, some inverted, two-pulse X, PWM, home and touch armed,
// an alarm mask that does not fire: each branch of the tick has work to do.
void LoadEverything(HANDLE h) {
  PortConf c{};
  for (ULONG i = 0; i < 32; ++i) {
    c.InputEntry[i] = kTessalSignalEnabled | (i % 5) | (i % 3 == 0 ? kTessalSignalInverted : 0);
    c.OutputEntry[i] = kTessalSignalEnabled | (i % 12) | (i % 4 == 0 ? kTessalSignalInverted : 0);
  }
  c.InputEntry[1] = c.InputEntry[0];  // X limits share a switch
  c.DriveMode = 0x1;
  DWORD got = 0;
  DeviceIoControl(h, IOCTL_TESSAL_SETPORTCONF, &c, sizeof c, nullptr, 0, &got, nullptr);
  PwmConf pwm{10, 12};
  DeviceIoControl(h, IOCTL_TESSAL_SETPWMCONF, &pwm, sizeof pwm, nullptr, 0, &got, nullptr);
  ULONG duty = 3;
  DeviceIoControl(h, IOCTL_TESSAL_SETPWMDUTY, &duty, 4, nullptr, 0, &got, nullptr);
  AlarmConf alarm{1u << 31, 0};
  DeviceIoControl(h, IOCTL_TESSAL_SETALARMCONF, &alarm, sizeof alarm, nullptr, 0, &got, nullptr);
  StreamStartParams p{100, kRingBytes};
  DeviceIoControl(h, IOCTL_TESSAL_START, &p, sizeof p, nullptr, 0, &got, nullptr);
  ULONG home = 0x3F;
  DeviceIoControl(h, IOCTL_TESSAL_ENABLEHOME, &home, 4, nullptr, 0, &got, nullptr);
  ULONG touch = 1u << 29;
  DeviceIoControl(h, IOCTL_TESSAL_SETTOUCH, &touch, 4, nullptr, 0, &got, nullptr);
}

// Steps on all six axes, alternating direction, every other word.
void Refill(HANDLE h, const std::vector<std::uint32_t>& words) {
  DWORD written = 0;
  WriteFile(h, words.data(), static_cast<DWORD>(words.size() * 4), &written, nullptr);
}

struct Driver {
  HANDLE h;
  PDRIVER_OBJECT driver;
  std::vector<std::uint32_t> words;
  Driver() {
    pc::reset();
    nt::test::reset();
    NTSTATUS status = 0;
    driver = nt::load_driver(tessal::DriverEntry, "Tessal", &status);
    h = CreateFile(kTessalDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                   FILE_ATTRIBUTE_NORMAL, nullptr);
    LoadEverything(h);
    words.resize(kRingBytes / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
      words[i] = (i & 1) ? 0 : (0x555u | ((i & 2) ? 0xAAAu : 0u) | (i % 16 == 0 ? 1u << 24 : 0u));
    Refill(h, words);
  }
  ~Driver() {
    CloseHandle(h);
    nt::test::reset();
    pc::reset();
  }
};

void BM_TickAllMapsLoaded(benchmark::State& state) {
  Driver d;
  std::size_t left = d.words.size();
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      Refill(d.h, d.words);
      left = d.words.size();
      state.ResumeTiming();
    }
    KeAcquireSpinLockAtDpcLevel(&tessal::g_lock);
    tessal::StreamStep();
    KeReleaseSpinLockFromDpcLevel(&tessal::g_lock);
    --left;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickAllMapsLoaded);

void BM_TimerInterruptThroughHookedGate(benchmark::State& state) {
  Driver d;
  std::size_t left = d.words.size();
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      Refill(d.h, d.words);
      left = d.words.size();
      state.ResumeTiming();
    }
    pc::run_timer_edges(1);
    --left;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimerInterruptThroughHookedGate);

}  // namespace

BENCHMARK_MAIN();
