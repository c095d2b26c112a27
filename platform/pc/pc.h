// pc - the PC hardware the stream driver programs, as one process-wide model.
//
// Modelled: channel 0 of the 8254 interval timer (1193180 Hz input clock,
// command port 0x43, count port 0x40), the 8259 pair (0x20/0x21, 0xA0/0xA1;
// IRQ0 on vector 0x30; an IRQ is not delivered again before its EOI), the
// local APIC base register (MSR 0x1B), the interrupt descriptor table of
// each processor (256 eight-byte gates, processor 0 is the one that takes
// interrupts), software interrupts, the interrupt flag (cli/sti) and the
// legacy parallel port at 0x378-0x37A. Any other port or register is a fault:
// tests abort on it, so a driver that strays is caught at once.
//
// Gates hold 32-bit code offsets, which a 64-bit process cannot put its
// functions into; code that wants to stand behind a gate registers an entry
// (function plus context) and puts the 32-bit address it gets into the gate.
// Delivering a vector reads the gate as the processor would and calls the
// entry it names.
//
// Two interrupt paths exist, chosen by the APIC setting of reset():
//   legacy (APIC disabled): 8254 edge -> 8259 IRR bit 0 -> (IMR, ISR, IF) ->
//     vector 0x30 -> gate 0x30 of processor 0 -> entry. Gate 0x30 holds the
//     system clock handler at reset; it counts system ticks and sends its EOI.
//   APIC enabled: 8254 edge -> I/O APIC -> isa_irq_vector(0) -> the handler
//     connected there with connect_vector() (the kernel's interrupt objects
//     sit on this); the local APIC is acknowledged after it returns. The
//     system clock then ticks at 1 ms from its own source.
//
// Time runs in one of two modes. Virtual (the default after reset): nothing
// happens until a test advances the clock; every event due runs on the
// advancing thread, in time order, bit-exact. Real: a tick thread sleeps to
// each millisecond boundary of CLOCK_MONOTONIC and runs every event due,
// at most a capped number per wake; events that run more than 1 ms after
// they were due are counted as late. Either way the timer phase follows the
// due times, not the moment a tick happened to run, so the average rate is
// exact.
//
// Interrupt delivery and cli exclude each other through one lock: a thread
// that has disabled interrupts holds it, and a tick waits for it. Inside a
// delivered interrupt the flag is already clear and cli/sti change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// ---- constants -----------------------------------------------------------

inline constexpr std::uint32_t kPitInputHz = 1193180;
inline constexpr std::uint8_t kClockVector = 0x30;       // IRQ0 under the 8259s
inline constexpr std::uint8_t kSlaveVectorBase = 0x38;   // IRQ8..15
inline constexpr std::uint32_t kMsrApicBase = 0x1B;
inline constexpr std::uint64_t kApicBaseEnable = 0x800;  // bit 11 of MSR 0x1B
inline constexpr std::uint16_t kLptData = 0x378;
inline constexpr std::uint16_t kLptStatus = 0x379;
inline constexpr std::uint16_t kLptControl = 0x37A;
inline constexpr std::uint16_t kGatePresent = 0x8000;
inline constexpr std::uint16_t kInterruptGate32 = 0x8E00;  // present, DPL 0, 32-bit interrupt gate
inline constexpr std::uint16_t kSystemClockRateDivisor = 1193;  // the system's 1 ms programming

// ---- machine set-up ------------------------------------------------------

struct Config {
  bool apic_enabled = false;     // bit 11 of MSR 0x1B
  unsigned processors = 1;       // 1 or 2; with 2, a thread not pinned to
                                 // processor 0 sees processor 1's table
  std::uint16_t initial_divisor = kSystemClockRateDivisor;  // channel 0 at reset
  unsigned real_time_cap = 4096;  // events run at most per wake of the tick thread
};

// Back to power-on state with this configuration: timer, controllers, gate
// tables (gate 0x30 = system clock handler, every other gate not present),
// ports, counters, virtual time 0. Stops the tick thread. Registered code
// entries survive (they model code in memory, not hardware). The attached
// parallel-port device is kept.
void reset(const Config& config = Config{});
const Config& config();

// ---- faults --------------------------------------------------------------

// Called with a message for every access outside the model (unknown port,
// MSR, vector without a present gate, unregistered gate address, unsupported
// timer mode). Default: print the message to stderr and abort. A handler
// that returns lets the access complete harmlessly (reads give 0xFF). It may
// run with the model's lock held: it must not call back into pc.
using FaultHandler = std::function<void(const std::string& message)>;
void set_fault_handler(FaultHandler handler);  // empty restores the default

// ---- port I/O ------------------------------------------------------------
// The HAL's READ_PORT_UCHAR / WRITE_PORT_UCHAR (platform/nt) forward here.

std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

// What a test can watch and act on: every port access, cli, sti and gate
// write, reported after it took effect and outside every lock, so the hook
// may advance virtual time (for example to let a tick fall between two driver
// operations; with interrupts disabled the tick stays pending until sti).
enum class Access : std::uint8_t { PortRead, PortWrite, Cli, Sti, GateWrite };
struct AccessEvent {
  Access kind;
  std::uint16_t port;   // port, or vector for GateWrite
  std::uint8_t value;   // byte read or written
};
using AccessHook = std::function<void(const AccessEvent&)>;
void set_access_hook(AccessHook hook);  // empty removes it

// ---- the parallel port ---------------------------------------------------

// What hangs on the port's connector. output() sees the data and control
// latches after every write to either; status() gives bits 3 to 7 of the
// status register as the lines stand (other bits are ignored). Both run
// with the model's lock held and must not call back into pc.
class LptDevice {
 public:
  virtual ~LptDevice() = default;
  virtual void output(std::uint8_t data, std::uint8_t control, std::uint64_t time_ns) = 0;
  virtual std::uint8_t status(std::uint64_t time_ns) = 0;
};
void attach_lpt(LptDevice* device);  // nullptr detaches; status then reads 0
std::uint8_t lpt_data_latch();
std::uint8_t lpt_control_latch();

// ---- processor registers -------------------------------------------------

std::uint64_t read_msr(std::uint32_t index);  // only 0x1B is modelled

std::uint16_t read_cs();  // selectors as the driver stores them in its stub
std::uint16_t read_ds();
std::uint16_t read_es();
std::uint16_t read_fs();

// cli / sti of the calling thread. Not counted: a second cli does nothing,
// one sti enables. With interrupts disabled no tick is delivered anywhere;
// in virtual time a tick that fell due meanwhile is delivered by sti.
void cli();
void sti();
bool interrupts_enabled();  // the calling thread's flag
bool in_interrupt();        // the calling thread runs a delivered interrupt

// The processors the calling thread may run on (bit n = processor n); 0 at
// thread start means "any". nt's KeSetSystemAffinityThread forwards here.
void set_thread_affinity(std::uint32_t mask);
std::uint32_t thread_affinity();

// ---- interrupt descriptor table -----------------------------------------

#pragma pack(push, 1)
struct IdtGate {
  std::uint16_t offset_low;   // offset bits 0-15
  std::uint16_t selector;
  std::uint16_t attribute;    // 0x8E00: present, DPL 0, 32-bit interrupt gate
  std::uint16_t offset_high;  // offset bits 16-31
};
// What sidt stores: limit, then the table's linear address. The address is
// this process's own pointer to the gates, so code may copy gates to and
// from base + vector * 8 as it would on the processor.
struct IdtRegister {
  std::uint16_t limit;
  std::uint64_t base;
};
#pragma pack(pop)
static_assert(sizeof(IdtGate) == 8);
static_assert(sizeof(IdtRegister) == 10);

inline std::uint32_t gate_offset(const IdtGate& g) {
  return std::uint32_t{g.offset_low} | (std::uint32_t{g.offset_high} << 16);
}

// The table of the processor the calling thread runs on (processor 0 unless
// there are two and the thread is not pinned to processor 0).
void sidt(IdtRegister* out);
// Processor 0's table, for tests and tools.
IdtGate read_gate(std::uint8_t vector);
void write_gate(std::uint8_t vector, const IdtGate& gate);

// Code entries: register a function and get the 32-bit address to put into a
// gate. The address stays valid until unregistered (across reset()).
using EntryFn = void (*)(void* context);
std::uint32_t register_entry(EntryFn fn, void* context);
void unregister_entry(std::uint32_t address);
std::uint32_t system_clock_entry();  // the address preset in gate 0x30

// int n: run vector n's gate on the calling thread now.
void software_interrupt(std::uint8_t vector);

// ---- vectors for interrupt objects (APIC mode) --------------------------

// The vector the I/O APIC routes ISA interrupt irq to (the answer of the
// HAL's HalGetInterruptVector for the ISA bus); under the legacy controllers
// it is the 8259's vector (0x30 + irq for the master).
std::uint8_t isa_irq_vector(unsigned irq);

// The handler runs with interrupts disabled on the delivering thread and
// returns whether it claimed the interrupt. One handler per vector; false
// when the vector is taken. A vector with a handler connected is delivered
// to it and not through its gate.
using VectorHandler = bool (*)(void* context);
bool connect_vector(std::uint8_t vector, VectorHandler handler, void* context);
bool disconnect_vector(std::uint8_t vector);

// ---- time ----------------------------------------------------------------

std::uint64_t now_ns();      // virtual or real (since reset / start_real_time)
std::uint64_t now_clocks();  // the same in 8254 input clocks

// Virtual time: run every event due up to the new time on this thread.
void advance_ns(std::uint64_t ns);
void advance_clocks(std::uint64_t clocks);
// Advance until n more channel-0 output edges have happened (none when the
// timer is stopped: then time does not move).
void run_timer_edges(std::uint64_t n);
// An extra IRQ0 edge now, outside the timer's schedule.
void raise_irq0();

// Real time: the tick thread runs events as CLOCK_MONOTONIC passes; virtual
// advances are faults meanwhile. stop returns to virtual time at the time
// reached.
void start_real_time();
void stop_real_time();
bool real_time();

// QueryPerformanceCounter: nanoseconds of CLOCK_MONOTONIC in real time, of
// the model's clock in virtual time.
std::uint64_t performance_counter();
inline constexpr std::uint64_t kPerformanceFrequency = 1000000000ull;

// ---- counters and state for tests ---------------------------------------

struct Stats {
  std::uint64_t timer_edges;    // channel-0 output edges
  std::uint64_t irq0_delivered; // to a gate or a connected handler
  std::uint64_t irq0_lost;      // edges that found IRR already set
  std::uint64_t irq0_unclaimed; // APIC mode: no handler, or it declined
  std::uint64_t system_ticks;   // runs of the system clock handler
  std::uint64_t late_events;    // real time: run more than 1 ms after due
  std::uint64_t skipped_events; // real time: dropped after a stall of over 1 s
};
Stats stats();

struct Pit {
  std::uint8_t mode;        // last mode of channel 0 (2 or 3 when running)
  std::uint32_t divisor;    // count in use, 1..65536
  std::uint64_t writes;     // bytes written to 0x40
  bool running;
};
Pit pit();

struct Pic {
  std::uint8_t irr, isr, imr;  // master; the slave's are below
  std::uint8_t slave_irr, slave_isr, slave_imr;
  std::uint8_t vector_base, slave_vector_base;
  std::uint64_t eoi_master, eoi_slave;  // EOI commands received
};
Pic pic();

}  // namespace pc
