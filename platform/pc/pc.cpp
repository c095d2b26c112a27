// pc - the PC hardware model: 8254 channel 0, the 8259 pair, MSR 0x1B, the
// gate tables, the interrupt flag, the parallel port and the two time modes.
//
// One state lock guards the hardware registers; it is held only for register
// work and never while code behind a gate, a connected handler or a hook
// runs. The interrupt lock (irq_mutex) is the interrupt flag: a thread that
// ran cli holds it, and every delivery holds it around the handler. Lock
// order is always interrupt lock, then state lock.
//
// Time is counted in 8254 input clocks. Events (timer output edges, and in
// APIC mode the 1 ms system clock) are processed strictly in order of their
// due clock; a handler that reprograms the timer does so at the due clock of
// the tick it runs in, so the timer's phase never depends on when a tick
// actually ran.
#include "platform/pc/pc.h"

#include <time.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pc {
namespace {

constexpr std::uint64_t kNsPerSecond = 1000000000ull;
constexpr std::uint64_t kClocksPerMs = kPitInputHz / 1000;  // lateness threshold
constexpr std::uint8_t kApicIrqVectorBase = 0x50;
constexpr std::uint32_t kSystemClockAddress = 0x80541C30;
constexpr std::uint32_t kFirstEntryAddress = 0xF8A10000;

using u128 = unsigned __int128;

std::uint64_t ns_to_clocks(std::uint64_t ns) {
  return static_cast<std::uint64_t>(u128{ns} * kPitInputHz / kNsPerSecond);
}
std::uint64_t clocks_to_ns(std::uint64_t clocks) {
  return static_cast<std::uint64_t>(u128{clocks} * kNsPerSecond / kPitInputHz);
}
// The due clock of system tick k of the 1 ms APIC clock: the last input
// clock at or before k milliseconds.
std::uint64_t system_tick_clock(std::uint64_t k) {
  return static_cast<std::uint64_t>(u128{k} * kPitInputHz / 1000);
}

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * kNsPerSecond + std::uint64_t(ts.tv_nsec);
}

struct Pic8259 {
  std::uint8_t irr = 0, isr = 0, imr = 0, base = 0;
  int icw_step = 0;  // 0 operating; 1..3 expecting ICW2..ICW4 at the data port
  bool icw4 = false;
  bool read_isr = false;
  std::uint64_t eois = 0;
};

struct State {
  Config cfg;

  std::uint64_t clocks = 0;    // virtual time reached, input clocks
  std::uint64_t ns_total = 0;  // virtual nanoseconds asked for

  // 8254 channel 0
  std::uint8_t pit_mode = 2;
  std::uint8_t pit_access = 3;  // 1 low only, 2 high only, 3 low then high
  bool pit_low_next = true;
  std::uint8_t pit_low = 0;
  bool pit_running = false;
  std::uint32_t pit_divisor = 0;
  std::uint32_t pit_pending = 0;  // count written while running, loaded at the next edge
  std::uint64_t pit_next_edge = 0;
  bool pit_latched = false;
  std::uint16_t pit_latch = 0;
  bool pit_read_low_next = true;
  std::uint64_t pit_writes = 0;

  Pic8259 master, slave;

  bool apic_pending = false;          // IRQ0 waiting in the local APIC
  std::uint64_t system_tick_index = 0;

  std::uint8_t lpt_data = 0, lpt_control = 0;
  LptDevice* lpt = nullptr;

  std::array<VectorHandler, 256> handlers{};
  std::array<void*, 256> handler_ctx{};

  Stats stats{};

  // real time
  bool real = false;
  std::uint64_t origin_mono_ns = 0;
  std::uint64_t origin_clocks = 0;
};

State st;
std::mutex state_mutex;
std::mutex irq_mutex;

alignas(8) IdtGate idt[2][256];

struct Entry {
  EntryFn fn;
  void* ctx;
};
std::mutex entry_mutex;
std::map<std::uint32_t, Entry> entries;
std::uint32_t next_entry_address = kFirstEntryAddress;

std::mutex hook_mutex;
std::shared_ptr<const AccessHook> access_hook;
std::atomic<bool> have_hook{false};
std::shared_ptr<const FaultHandler> fault_handler;

std::thread tick_thread;
std::atomic<bool> tick_stop{false};

thread_local bool tl_cli = false;        // this thread holds irq_mutex through cli
thread_local int tl_depth = 0;           // nesting of delivered interrupts
thread_local std::uint64_t tl_event_clocks = 0;  // due clock of the running tick
thread_local std::uint32_t tl_affinity = 0;

void fault(const std::string& message) {
  std::shared_ptr<const FaultHandler> h;
  {
    std::lock_guard<std::mutex> g(hook_mutex);
    h = fault_handler;
  }
  if (h && *h) {
    (*h)(message);
    return;
  }
  std::fprintf(stderr, "pc: %s\n", message.c_str());
  std::abort();
}

std::string hex(unsigned v, int width = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
  return buf;
}

void notify(Access kind, std::uint16_t port, std::uint8_t value) {
  if (!have_hook.load(std::memory_order_relaxed)) return;
  std::shared_ptr<const AccessHook> h;
  {
    std::lock_guard<std::mutex> g(hook_mutex);
    h = access_hook;
  }
  if (h && *h) (*h)(AccessEvent{kind, port, value});
}

// The clock "now" for register work, state lock held.
std::uint64_t now_locked() {
  if (tl_depth > 0) return tl_event_clocks;
  if (!st.real) return st.clocks;
  std::uint64_t mono = monotonic_ns();
  std::uint64_t c = st.origin_clocks + ns_to_clocks(mono - st.origin_mono_ns);
  return c > st.clocks ? c : st.clocks;
}

// ---- 8254 ----

void pit_command(std::uint8_t v) {
  unsigned channel = v >> 6;
  unsigned access = (v >> 4) & 3;
  unsigned mode = (v >> 1) & 7;
  if (channel != 0) {
    fault("8254 command " + hex(v) + " for a channel other than 0 is not modelled");
    return;
  }
  if (access == 0) {  // counter latch
    if (!st.pit_latched) {
      std::uint64_t now = now_locked();
      std::uint32_t count = st.pit_running ? std::uint32_t(st.pit_next_edge - now) : st.pit_divisor;
      st.pit_latch = std::uint16_t(count);  // 65536 reads as 0
      st.pit_latched = true;
      st.pit_read_low_next = true;
    }
    return;
  }
  if (mode >= 6) mode -= 4;
  if ((mode != 2 && mode != 3) || (v & 1)) {
    fault("8254 command " + hex(v) + ": only modes 2 and 3, binary counting, are modelled");
    return;
  }
  st.pit_mode = std::uint8_t(mode);
  st.pit_access = std::uint8_t(access);
  st.pit_low_next = true;
  st.pit_running = false;  // a control word stops the count until a new one arrives
  st.pit_pending = 0;
  st.pit_latched = false;
}

void pit_load(std::uint32_t count) {
  if (count == 0) count = 65536;
  if (!st.pit_running) {
    st.pit_divisor = count;
    st.pit_next_edge = now_locked() + count;
    st.pit_running = true;
  } else {
    st.pit_pending = count;
  }
}

void pit_write(std::uint8_t v) {
  ++st.pit_writes;
  switch (st.pit_access) {
    case 1: pit_load(v); break;
    case 2: pit_load(std::uint32_t(v) << 8); break;
    default:
      if (st.pit_low_next) {
        st.pit_low = v;
        st.pit_low_next = false;
      } else {
        st.pit_low_next = true;
        pit_load(st.pit_low | (std::uint32_t(v) << 8));
      }
  }
}

std::uint8_t pit_read() {
  std::uint16_t value;
  if (st.pit_latched) {
    value = st.pit_latch;
  } else {
    std::uint64_t now = now_locked();
    value = std::uint16_t(st.pit_running ? st.pit_next_edge - now : st.pit_divisor);
  }
  std::uint8_t out;
  if (st.pit_access == 2 || (st.pit_access == 3 && !st.pit_read_low_next)) {
    out = std::uint8_t(value >> 8);
    st.pit_read_low_next = true;
    st.pit_latched = false;
  } else {
    out = std::uint8_t(value);
    if (st.pit_access == 3) {
      st.pit_read_low_next = false;
    } else {
      st.pit_latched = false;
    }
  }
  return out;
}

// ---- 8259 ----

int lowest_bit(std::uint8_t v) {
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) return i;
  return 8;
}

void pic_command(Pic8259& p, std::uint8_t v, const char* name) {
  if (v & 0x10) {  // ICW1
    p.icw_step = 1;
    p.icw4 = v & 1;
    p.imr = 0;
    p.isr = 0;
    p.read_isr = false;
    return;
  }
  if (v & 0x08) {  // OCW3
    if (v & 0x02) p.read_isr = v & 1;
    return;
  }
  switch (v >> 5) {
    case 1:  // non-specific EOI
    case 5:  // rotate on non-specific EOI: the rotation itself is not modelled
      ++p.eois;
      if (p.isr) p.isr &= std::uint8_t(~(1u << lowest_bit(p.isr)));
      return;
    case 3:  // specific EOI
      ++p.eois;
      p.isr &= std::uint8_t(~(1u << (v & 7)));
      return;
    default:
      fault(std::string("8259 ") + name + " command " + hex(v) + " is not modelled");
  }
}

void pic_data(Pic8259& p, std::uint8_t v) {
  switch (p.icw_step) {
    case 1: p.base = v & 0xF8; p.icw_step = 2; return;
    case 2: p.icw_step = p.icw4 ? 3 : 0; return;
    case 3: p.icw_step = 0; return;
    default: p.imr = v;
  }
}

// The master IRQ the 8259 would deliver now, or -1. State lock held.
int legacy_deliverable() {
  std::uint8_t req = st.master.irr & std::uint8_t(~st.master.imr);
  if (!req) return -1;
  int irq = lowest_bit(req);
  if (irq >= lowest_bit(st.master.isr)) return -1;
  return irq;
}

// ---- lpt ----

void lpt_output_locked() {
  if (st.lpt) st.lpt->output(st.lpt_data, st.lpt_control, clocks_to_ns(now_locked()));
}

// ---- delivery ----

// Holds the interrupt lock for one delivery when this thread may take
// interrupts; a thread that ran cli, or runs an interrupt, may not.
class DeliveryScope {
 public:
  DeliveryScope() : may_(!tl_cli && tl_depth == 0) {
    if (may_) irq_mutex.lock();
  }
  ~DeliveryScope() {
    if (may_) irq_mutex.unlock();
  }
  bool may_deliver() const { return may_; }

 private:
  bool may_;
};

void run_gate(std::uint8_t vector, unsigned processor) {
  IdtGate g;
  std::memcpy(&g, &idt[processor][vector], sizeof g);
  unsigned type = (g.attribute >> 8) & 0x1F;
  if (!(g.attribute & kGatePresent) || (type != 0x0E && type != 0x0F)) {
    fault("vector " + hex(vector) + " has no present interrupt gate (attribute " + hex(g.attribute, 4) + ")");
    return;
  }
  std::uint32_t address = gate_offset(g);
  Entry e{};
  bool found;
  {
    std::lock_guard<std::mutex> lk(entry_mutex);
    auto it = entries.find(address);
    found = it != entries.end();
    if (found) e = it->second;
  }
  if (!found) {
    fault("vector " + hex(vector) + " leads to " + hex(address, 8) + ", where no code is registered");
    return;
  }
  e.fn(e.ctx);
}

// Runs one interrupt on this thread at the due clock, interrupt lock held.
template <class F>
void as_interrupt(std::uint64_t due, F&& body) {
  std::uint64_t saved = tl_event_clocks;
  tl_event_clocks = due;
  ++tl_depth;
  body();
  --tl_depth;
  tl_event_clocks = saved;
}

enum class Pending { None, Legacy, Apic };

// Takes the interrupt that may be delivered now off the controllers, state
// lock held. Returns the vector and, for connected vectors, the handler.
Pending take_pending(std::uint8_t* vector, VectorHandler* handler, void** ctx) {
  if (st.cfg.apic_enabled) {
    if (!st.apic_pending) return Pending::None;
    st.apic_pending = false;
    *vector = kApicIrqVectorBase;  // IRQ0
    *handler = st.handlers[*vector];
    *ctx = st.handler_ctx[*vector];
    return Pending::Apic;
  }
  int irq = legacy_deliverable();
  if (irq < 0) return Pending::None;
  st.master.irr &= std::uint8_t(~(1u << irq));
  st.master.isr |= std::uint8_t(1u << irq);
  *vector = std::uint8_t(st.master.base + irq);
  *handler = st.handlers[*vector];
  *ctx = st.handler_ctx[*vector];
  if (irq == 0) ++st.stats.irq0_delivered;
  return Pending::Legacy;
}

void deliver(Pending kind, std::uint8_t vector, VectorHandler handler, void* ctx, std::uint64_t due) {
  as_interrupt(due, [&] {
    if (kind == Pending::Apic) {
      bool claimed = handler && handler(ctx);
      std::lock_guard<std::mutex> g(state_mutex);
      if (handler) ++st.stats.irq0_delivered;
      if (!claimed) ++st.stats.irq0_unclaimed;
      return;  // the local APIC is acknowledged by the kernel's dispatcher
    }
    if (handler) {
      handler(ctx);
      std::lock_guard<std::mutex> g(state_mutex);
      pic_command(st.master, 0x20, "master");  // the kernel's dispatcher acknowledges
      return;
    }
    run_gate(vector, 0);
  });
}

// Delivers whatever is pending and deliverable, on this thread.
void deliver_pending_here() {
  for (;;) {
    DeliveryScope scope;
    if (!scope.may_deliver()) return;
    std::uint8_t vector = 0;
    VectorHandler handler = nullptr;
    void* ctx = nullptr;
    Pending kind;
    std::uint64_t due;
    {
      std::lock_guard<std::mutex> g(state_mutex);
      kind = take_pending(&vector, &handler, &ctx);
      due = now_locked();
    }
    if (kind == Pending::None) return;
    deliver(kind, vector, handler, ctx, due);
  }
}

void irq0_edge() {  // state lock held
  if (st.cfg.apic_enabled) {
    if (st.apic_pending) ++st.stats.irq0_lost;
    st.apic_pending = true;
    return;
  }
  if (st.master.irr & 1) ++st.stats.irq0_lost;
  st.master.irr |= 1;
}

// Runs every event due up to target, in order. max_events bounds the work
// (0: none); late_before counts events due before that clock as late.
// Returns false when it stopped at the bound.
bool run_until(std::uint64_t target, std::uint64_t max_events, std::uint64_t late_before) {
  std::uint64_t done = 0;
  for (;;) {
    DeliveryScope scope;
    std::uint8_t vector = 0;
    VectorHandler handler = nullptr;
    void* ctx = nullptr;
    Pending kind = Pending::None;
    std::uint64_t due = 0;
    {
      std::lock_guard<std::mutex> g(state_mutex);
      if (scope.may_deliver()) kind = take_pending(&vector, &handler, &ctx);
      if (kind == Pending::None) {
        if (max_events && done >= max_events) return false;
        std::uint64_t next = UINT64_MAX;
        bool is_pit = false;
        if (st.pit_running) {
          next = st.pit_next_edge;
          is_pit = true;
        }
        std::uint64_t sys = system_tick_clock(st.system_tick_index + 1);
        if (st.cfg.apic_enabled && sys < next) {
          next = sys;
          is_pit = false;
        }
        if (next > target) {
          if (target > st.clocks) st.clocks = target;
          return true;
        }
        if (next > st.clocks) st.clocks = next;
        ++done;
        if (next < late_before) ++st.stats.late_events;
        if (is_pit) {
          ++st.stats.timer_edges;
          if (st.pit_pending) {
            st.pit_divisor = st.pit_pending;
            st.pit_pending = 0;
          }
          st.pit_next_edge = next + st.pit_divisor;
          irq0_edge();
        } else {
          ++st.system_tick_index;
          ++st.stats.system_ticks;
        }
        if (!scope.may_deliver()) continue;
        kind = take_pending(&vector, &handler, &ctx);
        if (kind == Pending::None) continue;
      }
      due = st.clocks;
    }
    deliver(kind, vector, handler, ctx, due);
  }
}

void system_clock_handler(void*) {
  {
    std::lock_guard<std::mutex> g(state_mutex);
    ++st.stats.system_ticks;
  }
  outb(0x20, 0x20);
}

std::uint32_t system_clock_address() {
  static const bool registered = [] {
    std::lock_guard<std::mutex> lk(entry_mutex);
    entries[kSystemClockAddress] = Entry{system_clock_handler, nullptr};
    return true;
  }();
  (void)registered;
  return kSystemClockAddress;
}

void reset_tables() {
  std::memset(idt, 0, sizeof idt);
  std::uint32_t a = system_clock_address();
  for (auto& table : idt) {
    table[kClockVector] = IdtGate{std::uint16_t(a & 0xFFFF), 0x0008, kInterruptGate32, std::uint16_t(a >> 16)};
  }
}

bool virtual_only(const char* what) {
  bool real;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    real = st.real;
  }
  if (real) fault(std::string(what) + " is a virtual-time call, and the real-time clock runs");
  return !real;
}

void tick_thread_main() {
  std::uint64_t wake;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    wake = st.origin_mono_ns;
  }
  while (!tick_stop.load()) {
    wake += 1000000;
    timespec ts{time_t(wake / kNsPerSecond), long(wake % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    std::uint64_t mono = monotonic_ns();
    if (mono > wake + 1000000000ull) wake = mono;  // stalled (debugger, suspend): no burst of sleeps
    std::uint64_t target, cap;
    {
      std::lock_guard<std::mutex> g(state_mutex);
      target = st.origin_clocks + ns_to_clocks(mono - st.origin_mono_ns);
      cap = st.cfg.real_time_cap;
      // Over a second behind: the backlog is dropped, keeping the timer's phase.
      if (target > st.clocks + kPitInputHz) {
        std::uint64_t resume_at = target - kPitInputHz / 10;
        if (st.pit_running && st.pit_next_edge < resume_at) {
          std::uint64_t n = (resume_at - st.pit_next_edge) / st.pit_divisor;
          st.pit_next_edge += n * st.pit_divisor;
          st.stats.skipped_events += n;
        }
        st.clocks = resume_at;
        std::uint64_t k = st.system_tick_index;
        while (system_tick_clock(k + 1) < resume_at) ++k;
        st.system_tick_index = k;
      }
    }
    std::uint64_t late_before = target > kClocksPerMs ? target - kClocksPerMs : 0;
    run_until(target, cap, late_before);
  }
}

}  // namespace

// ---- set-up ----

void reset(const Config& config) {
  stop_real_time();
  {
    std::lock_guard<std::mutex> g(state_mutex);
    LptDevice* lpt = st.lpt;
    st = State{};
    st.cfg = config;
    if (st.cfg.processors < 1) st.cfg.processors = 1;
    if (st.cfg.processors > 2) st.cfg.processors = 2;
    st.lpt = lpt;
    st.master.base = kClockVector;
    st.slave.base = kSlaveVectorBase;
    st.slave.imr = 0xFF;
    st.master.imr = 0xFA;  // IRQ0 (timer) and IRQ2 (cascade) open; nothing else is wired
    if (config.initial_divisor) {
      st.pit_mode = 2;
      st.pit_divisor = config.initial_divisor;
      st.pit_next_edge = config.initial_divisor;
      st.pit_running = true;
    }
    reset_tables();
  }
}

const Config& config() {
  std::lock_guard<std::mutex> g(state_mutex);
  return st.cfg;
}

void set_fault_handler(FaultHandler handler) {
  std::lock_guard<std::mutex> g(hook_mutex);
  fault_handler = handler ? std::make_shared<const FaultHandler>(std::move(handler)) : nullptr;
}

void set_access_hook(AccessHook hook) {
  std::lock_guard<std::mutex> g(hook_mutex);
  access_hook = hook ? std::make_shared<const AccessHook>(std::move(hook)) : nullptr;
  have_hook.store(access_hook != nullptr);
}

// ---- ports ----

std::uint8_t inb(std::uint16_t port) {
  std::uint8_t v = 0xFF;
  bool known = true;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    switch (port) {
      case 0x40: v = pit_read(); break;
      case 0x20: v = st.master.read_isr ? st.master.isr : st.master.irr; break;
      case 0x21: v = st.master.imr; break;
      case 0xA0: v = st.slave.read_isr ? st.slave.isr : st.slave.irr; break;
      case 0xA1: v = st.slave.imr; break;
      case kLptData: v = st.lpt_data; break;
      case kLptStatus: v = st.lpt ? std::uint8_t(st.lpt->status(clocks_to_ns(now_locked())) & 0xF8) : 0; break;
      case kLptControl: v = st.lpt_control; break;
      default: known = false;
    }
  }
  if (!known) {
    fault("read of port " + hex(port, 4) + ", which is not modelled");
    return 0xFF;
  }
  notify(Access::PortRead, port, v);
  return v;
}

void outb(std::uint16_t port, std::uint8_t value) {
  bool known = true;
  bool pic = false;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    switch (port) {
      case 0x43: pit_command(value); break;
      case 0x40: pit_write(value); break;
      case 0x20: pic_command(st.master, value, "master"); pic = true; break;
      case 0x21: pic_data(st.master, value); pic = true; break;
      case 0xA0: pic_command(st.slave, value, "slave"); break;
      case 0xA1: pic_data(st.slave, value); break;
      case kLptData: st.lpt_data = value; lpt_output_locked(); break;
      case kLptControl: st.lpt_control = value; lpt_output_locked(); break;
      default: known = false;
    }
  }
  if (!known) {
    fault("write of " + hex(value) + " to port " + hex(port, 4) + ", which is not modelled");
    return;
  }
  notify(Access::PortWrite, port, value);
  // An EOI or an opened mask may release a waiting IRQ at once.
  if (pic && !real_time()) deliver_pending_here();
}

void attach_lpt(LptDevice* device) {
  std::lock_guard<std::mutex> g(state_mutex);
  st.lpt = device;
}
std::uint8_t lpt_data_latch() {
  std::lock_guard<std::mutex> g(state_mutex);
  return st.lpt_data;
}
std::uint8_t lpt_control_latch() {
  std::lock_guard<std::mutex> g(state_mutex);
  return st.lpt_control;
}

// ---- registers ----

std::uint64_t read_msr(std::uint32_t index) {
  if (index != kMsrApicBase) {
    fault("rdmsr " + hex(index, 8) + " is not modelled");
    return 0;
  }
  std::lock_guard<std::mutex> g(state_mutex);
  // Base 0xFEE00000, bootstrap processor (bit 8), enable bit 11 as configured.
  return 0xFEE00100ull | (st.cfg.apic_enabled ? kApicBaseEnable : 0);
}

std::uint16_t read_cs() { return 0x0008; }
std::uint16_t read_ds() { return 0x0023; }
std::uint16_t read_es() { return 0x0023; }
std::uint16_t read_fs() { return 0x0030; }

void cli() {
  if (tl_depth == 0 && !tl_cli) {
    irq_mutex.lock();
    tl_cli = true;
  }
  notify(Access::Cli, 0, 0);
}

void sti() {
  bool released = false;
  if (tl_depth == 0 && tl_cli) {
    tl_cli = false;
    irq_mutex.unlock();
    released = true;
  }
  notify(Access::Sti, 0, 0);
  if (released && !real_time()) deliver_pending_here();
}

bool interrupts_enabled() { return tl_depth == 0 && !tl_cli; }
bool in_interrupt() { return tl_depth > 0; }

void set_thread_affinity(std::uint32_t mask) { tl_affinity = mask; }
std::uint32_t thread_affinity() { return tl_affinity; }

// ---- gates ----

// The processor a thread outside an interrupt runs on: 0 when pinned there
// or when there is only one.
static unsigned current_processor() {
  std::lock_guard<std::mutex> g(state_mutex);
  return (st.cfg.processors >= 2 && tl_affinity != 1 && tl_depth == 0) ? 1 : 0;
}

void sidt(IdtRegister* out) {
  unsigned cpu = current_processor();
  out->limit = sizeof idt[0] - 1;
  out->base = reinterpret_cast<std::uintptr_t>(&idt[cpu][0]);
}

IdtGate read_gate(std::uint8_t vector) {
  IdtGate g;
  std::memcpy(&g, &idt[0][vector], sizeof g);
  return g;
}

void write_gate(std::uint8_t vector, const IdtGate& gate) {
  std::memcpy(&idt[0][vector], &gate, sizeof gate);
  notify(Access::GateWrite, vector, 0);
}

std::uint32_t register_entry(EntryFn fn, void* context) {
  system_clock_address();
  std::lock_guard<std::mutex> lk(entry_mutex);
  std::uint32_t a = next_entry_address;
  next_entry_address += 0x40;
  entries[a] = Entry{fn, context};
  return a;
}

void unregister_entry(std::uint32_t address) {
  if (address == kSystemClockAddress) return;
  std::lock_guard<std::mutex> lk(entry_mutex);
  entries.erase(address);
}

std::uint32_t system_clock_entry() { return system_clock_address(); }

void software_interrupt(std::uint8_t vector) {
  unsigned cpu = current_processor();
  DeliveryScope scope;  // an interrupt gate clears the flag for the handler
  std::uint64_t due;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    due = now_locked();
  }
  as_interrupt(due, [&] { run_gate(vector, cpu); });
}

// ---- connected vectors ----

std::uint8_t isa_irq_vector(unsigned irq) {
  irq &= 15;
  std::lock_guard<std::mutex> g(state_mutex);
  if (st.cfg.apic_enabled) return std::uint8_t(kApicIrqVectorBase + irq);
  return std::uint8_t(irq < 8 ? kClockVector + irq : kSlaveVectorBase + irq - 8);
}

bool connect_vector(std::uint8_t vector, VectorHandler handler, void* context) {
  std::lock_guard<std::mutex> g(state_mutex);
  if (!handler || st.handlers[vector]) return false;
  st.handlers[vector] = handler;
  st.handler_ctx[vector] = context;
  return true;
}

bool disconnect_vector(std::uint8_t vector) {
  // Waits for a delivery in progress, as the kernel does before it frees the object.
  std::unique_lock<std::mutex> irq(irq_mutex, std::defer_lock);
  if (!tl_cli && tl_depth == 0) irq.lock();
  std::lock_guard<std::mutex> g(state_mutex);
  if (!st.handlers[vector]) return false;
  st.handlers[vector] = nullptr;
  st.handler_ctx[vector] = nullptr;
  return true;
}

// ---- time ----

std::uint64_t now_clocks() {
  std::lock_guard<std::mutex> g(state_mutex);
  return now_locked();
}

std::uint64_t now_ns() {
  std::lock_guard<std::mutex> g(state_mutex);
  if (tl_depth > 0) return clocks_to_ns(tl_event_clocks);
  if (st.real) return clocks_to_ns(now_locked());
  std::uint64_t c = clocks_to_ns(st.clocks);
  return st.ns_total > c ? st.ns_total : c;
}

void advance_ns(std::uint64_t ns) {
  if (!virtual_only("advance_ns")) return;
  std::uint64_t target;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    std::uint64_t base = st.ns_total > clocks_to_ns(st.clocks) ? st.ns_total : clocks_to_ns(st.clocks);
    st.ns_total = base + ns;
    target = ns_to_clocks(st.ns_total);
    if (target < st.clocks) target = st.clocks;
  }
  run_until(target, 0, 0);
}

void advance_clocks(std::uint64_t clocks) {
  if (!virtual_only("advance_clocks")) return;
  std::uint64_t target;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    target = st.clocks + clocks;
  }
  run_until(target, 0, 0);
}

void run_timer_edges(std::uint64_t n) {
  if (!virtual_only("run_timer_edges")) return;
  std::uint64_t goal;
  {
    std::lock_guard<std::mutex> g(state_mutex);
    goal = st.stats.timer_edges + n;
  }
  for (;;) {
    std::uint64_t target;
    {
      std::lock_guard<std::mutex> g(state_mutex);
      if (st.stats.timer_edges >= goal || !st.pit_running) return;
      target = st.pit_next_edge;
    }
    run_until(target, 0, 0);
  }
}

void raise_irq0() {
  {
    std::lock_guard<std::mutex> g(state_mutex);
    irq0_edge();
  }
  if (!real_time()) deliver_pending_here();
}

void start_real_time() {
  std::lock_guard<std::mutex> g(state_mutex);
  if (st.real) return;
  st.real = true;
  st.origin_mono_ns = monotonic_ns();
  st.origin_clocks = st.clocks;
  tick_stop.store(false);
  tick_thread = std::thread(tick_thread_main);
}

void stop_real_time() {
  {
    std::lock_guard<std::mutex> g(state_mutex);
    if (!st.real) return;
  }
  tick_stop.store(true);
  if (tick_thread.joinable()) tick_thread.join();
  std::lock_guard<std::mutex> g(state_mutex);
  st.real = false;
  st.ns_total = clocks_to_ns(st.clocks);
}

bool real_time() {
  std::lock_guard<std::mutex> g(state_mutex);
  return st.real;
}

std::uint64_t performance_counter() {
  if (real_time()) return monotonic_ns();
  return now_ns();
}

// ---- observation ----

Stats stats() {
  std::lock_guard<std::mutex> g(state_mutex);
  return st.stats;
}

Pit pit() {
  std::lock_guard<std::mutex> g(state_mutex);
  return Pit{st.pit_mode, st.pit_divisor, st.pit_writes, st.pit_running};
}

Pic pic() {
  std::lock_guard<std::mutex> g(state_mutex);
  return Pic{st.master.irr, st.master.isr, st.master.imr, st.slave.irr, st.slave.isr,
             st.slave.imr, st.master.base, st.slave.base, st.master.eois, st.slave.eois};
}

// Power-on state before anybody calls reset().
namespace {
const bool powered_on = (reset(), true);
}

}  // namespace pc
