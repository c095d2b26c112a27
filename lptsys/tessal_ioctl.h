// tessal_ioctl - the contract between the motion engine and the stream driver
// Tessal: names, the 24 device-control codes and the records they carry.
//
// Both sides include this one header and nothing else of each other: the
// engine never links the driver. Every record crosses the border as raw bytes
// in a buffered request, so each is a packed struct of 32-bit little-endian
// words whose size and offsets are pinned by static_asserts; a field moved by
// accident breaks the build rather than the machine.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Names -----------------------------------------------------------------

inline constexpr char kTessalDevicePath[] = "\\\\.\\Tessal";         // opened by the engine
inline constexpr wchar_t kTessalDeviceName[] = L"\\Device\\TESSAL";  // created by the driver
inline constexpr wchar_t kTessalLinkName[] = L"\\DosDevices\\Tessal";
inline constexpr char kTessalServiceName[] = "Tessal";  // also its display name
inline constexpr char kTessalDriverFile[] = "Tessal.sys";

// The interface version the driver answers to VERSION and the engine requires.
inline constexpr std::uint32_t kTessalInterfaceVersion = 1;

// ---- Control codes -----------------------------------------------------------
// Code n is device type 0x9C40, function 0x910 + n, buffered, any access:
// 0x9C402440 + 4n.

inline constexpr std::uint32_t IOCTL_TESSAL_BASE = 0x9C402440u;
inline constexpr std::uint32_t kTessalIoctlCount = 24;

inline constexpr std::uint32_t IOCTL_TESSAL_VERSION = 0x9C402440u;            // out word
inline constexpr std::uint32_t IOCTL_TESSAL_STATUS = 0x9C402444u;             // out StreamStatus
inline constexpr std::uint32_t IOCTL_TESSAL_START = 0x9C402448u;              // in StreamStartParams, may be absent
inline constexpr std::uint32_t IOCTL_TESSAL_STOP = 0x9C40244Cu;
inline constexpr std::uint32_t IOCTL_TESSAL_PAUSE = 0x9C402450u;
inline constexpr std::uint32_t IOCTL_TESSAL_RESUME = 0x9C402454u;
inline constexpr std::uint32_t IOCTL_TESSAL_GETALARMCONF = 0x9C402458u;       // out AlarmConf
inline constexpr std::uint32_t IOCTL_TESSAL_SETALARMCONF = 0x9C40245Cu;       // in AlarmConf
inline constexpr std::uint32_t IOCTL_TESSAL_GETPORTCONF = 0x9C402460u;        // out PortConf
inline constexpr std::uint32_t IOCTL_TESSAL_SETPORTCONF = 0x9C402464u;        // in PortConf
inline constexpr std::uint32_t IOCTL_TESSAL_GETPOSITION = 0x9C402468u;        // out AxisPositions
inline constexpr std::uint32_t IOCTL_TESSAL_SETPOSITION = 0x9C40246Cu;        // in AxisPositions
inline constexpr std::uint32_t IOCTL_TESSAL_CLEAR = 0x9C402470u;
inline constexpr std::uint32_t IOCTL_TESSAL_ALARMCLEAR = 0x9C402474u;         // in word: mask
inline constexpr std::uint32_t IOCTL_TESSAL_SETPWMCONF = 0x9C402478u;         // in PwmConf
inline constexpr std::uint32_t IOCTL_TESSAL_SETPWMDUTY = 0x9C40247Cu;         // in word: ticks
inline constexpr std::uint32_t IOCTL_TESSAL_ENABLEHOME = 0x9C402480u;         // in word: axis mask
inline constexpr std::uint32_t IOCTL_TESSAL_SETINPUTINVERT = 0x9C402484u;     // in word: input mask
inline constexpr std::uint32_t IOCTL_TESSAL_ALARMSET = 0x9C402488u;
inline constexpr std::uint32_t IOCTL_TESSAL_SETLIMITDIRINVERT = 0x9C40248Cu;  // in byte: flag
inline constexpr std::uint32_t IOCTL_TESSAL_SHARELIMITSENSOR = 0x9C402490u;   // in word, ignored
inline constexpr std::uint32_t IOCTL_TESSAL_SETTOUCH = 0x9C402494u;           // in word: dwBits
inline constexpr std::uint32_t IOCTL_TESSAL_GETTOUCH = 0x9C402498u;           // out TouchLatch
inline constexpr std::uint32_t IOCTL_TESSAL_GETLASTDIR = 0x9C40249Cu;         // in/out LastDirQuery

static_assert(IOCTL_TESSAL_GETLASTDIR == IOCTL_TESSAL_BASE + 4 * (kTessalIoctlCount - 1));
static_assert(IOCTL_TESSAL_BASE == ((0x9C40u << 16) | (0x910u << 2)));

// The code's name after "IOCTL_TESSAL_" ("START"), or null for a code outside
// the 24. Both sides log it.
inline const char* tessal_ioctl_name(std::uint32_t code) {
  static constexpr const char* kNames[kTessalIoctlCount] = {
      "VERSION",      "STATUS",         "START",          "STOP",
      "PAUSE",        "RESUME",         "GETALARMCONF",   "SETALARMCONF",
      "GETPORTCONF",  "SETPORTCONF",    "GETPOSITION",    "SETPOSITION",
      "CLEAR",        "ALARMCLEAR",     "SETPWMCONF",     "SETPWMDUTY",
      "ENABLEHOME",   "SETINPUTINVERT", "ALARMSET",       "SETLIMITDIRINVERT",
      "SHARELIMITSENSOR", "SETTOUCH",   "GETTOUCH",       "GETLASTDIR"};
  const std::uint32_t d = code - IOCTL_TESSAL_BASE;  // wraps for codes below the base
  if (d % 4 != 0 || d / 4 >= kTessalIoctlCount) return nullptr;
  return kNames[d / 4];
}

// ---- Records -----------------------------------------------------------------
// Sizes in bytes. A signal entry (PortConf words 0..63): bit 31 enabled, bit 30
// inverted, bits 0-4 the pin; the values are the SIGIN/SIGOUT values of the
// engine's configuration file.

inline constexpr std::uint32_t kTessalSignalEnabled = 0x80000000u;
inline constexpr std::uint32_t kTessalSignalInverted = 0x40000000u;
inline constexpr std::uint32_t kTessalSignalPinMask = 0x1Fu;

// Defaults and limits of START.
inline constexpr std::uint32_t kTessalDefaultDivision = 10;         // kHz
inline constexpr std::uint32_t kTessalMaxDivision = 100;            // kHz
inline constexpr std::uint32_t kTessalDefaultBufferSize = 50000;    // bytes
inline constexpr std::uint32_t kTessalBufferSizeLimit = 0x40000000u;  // bytes, exclusive

// The latched emergency-stop input bit (ALARMSET sets it).
inline constexpr std::uint32_t kTessalEmergencyBit = 0x40000000u;

#pragma pack(push, 1)

struct StreamStartParams {
  std::uint32_t Division;    // tick rate, kHz; 0 means 10; above 100 refused
  std::uint32_t BufferSize;  // ring, bytes; 0 means 50000; a multiple of 4 below 0x40000000
};

struct StreamStatus {
  std::uint32_t BufferSize;    // ring size, bytes (0 without a ring)
  std::uint32_t BufferFree;    // ring size minus queued bytes
  std::uint32_t TimerMode;     // 2 when the local APIC was enabled at driver load, else 0
  std::uint32_t InputBits;     // logical inputs read now (and latched by the read)
  std::uint32_t LatchedFlags;  // inputs latched since the last ALARMCLEAR
  std::uint32_t AlarmBits;     // latched flags AND the alarm mask
  std::uint32_t TickRate;      // Hz, 1193180 / divisor of the last hooked start; 0 before
  std::uint32_t TickCount;     // ticks taken while streaming since load, wraps
  std::uint32_t RawStatus;     // status register bits 3-7 shifted to bits 0-4
};

struct AxisPositions {
  std::int32_t x, y, z, a, b, c;  // steps
};

struct TouchLatch {
  std::uint32_t dwTrigger;    // latched flags AND dwTouchBits when it fired; 0 while not
  std::uint32_t dwTouchBits;  // the mask armed by SETTOUCH
  std::int32_t x, y, z, a, b, c;  // steps at that tick
};

struct PortConf {
  std::uint32_t InputEntry[32];   // signal entry of logical input bit i
  std::uint32_t OutputEntry[32];  // signal entry of logical output bit j
  std::uint32_t DriveMode;        // bit n: axis n is a two-pulse (CW/CCW) axis
};

struct AlarmConf {
  std::uint32_t AlarmMask;    // latched inputs that raise the alarm
  std::uint32_t AlarmOutput;  // pulse word written in place of every word while it holds
};

struct PwmConf {
  std::uint32_t Period;     // ticks; 0 switches PWM off
  std::uint32_t OutputBit;  // logical output bit, modulo 32; 0xFFFFFFFF switches PWM off
};

struct LastDirQuery {
  std::uint32_t Axis;      // in: 0..3
  std::int32_t Direction;  // out: -1 minus, +1 plus, 0 no step yet; unchanged for other axes
};

#pragma pack(pop)

static_assert(sizeof(StreamStartParams) == 8);
static_assert(offsetof(StreamStartParams, Division) == 0);
static_assert(offsetof(StreamStartParams, BufferSize) == 4);

static_assert(sizeof(StreamStatus) == 36);
static_assert(offsetof(StreamStatus, BufferSize) == 0);
static_assert(offsetof(StreamStatus, BufferFree) == 4);
static_assert(offsetof(StreamStatus, TimerMode) == 8);
static_assert(offsetof(StreamStatus, InputBits) == 12);
static_assert(offsetof(StreamStatus, LatchedFlags) == 16);
static_assert(offsetof(StreamStatus, AlarmBits) == 20);
static_assert(offsetof(StreamStatus, TickRate) == 24);
static_assert(offsetof(StreamStatus, TickCount) == 28);
static_assert(offsetof(StreamStatus, RawStatus) == 32);

static_assert(sizeof(AxisPositions) == 24);
static_assert(offsetof(AxisPositions, x) == 0);
static_assert(offsetof(AxisPositions, a) == 12);
static_assert(offsetof(AxisPositions, c) == 20);

static_assert(sizeof(TouchLatch) == 32);
static_assert(offsetof(TouchLatch, dwTrigger) == 0);
static_assert(offsetof(TouchLatch, dwTouchBits) == 4);
static_assert(offsetof(TouchLatch, x) == 8);
static_assert(offsetof(TouchLatch, c) == 28);

static_assert(sizeof(PortConf) == 260);
static_assert(offsetof(PortConf, InputEntry) == 0);
static_assert(offsetof(PortConf, OutputEntry) == 128);
static_assert(offsetof(PortConf, DriveMode) == 256);

static_assert(sizeof(AlarmConf) == 8);
static_assert(offsetof(AlarmConf, AlarmMask) == 0);
static_assert(offsetof(AlarmConf, AlarmOutput) == 4);

static_assert(sizeof(PwmConf) == 8);
static_assert(offsetof(PwmConf, Period) == 0);
static_assert(offsetof(PwmConf, OutputBit) == 4);

static_assert(sizeof(LastDirQuery) == 8);
static_assert(offsetof(LastDirQuery, Axis) == 0);
static_assert(offsetof(LastDirQuery, Direction) == 4);
