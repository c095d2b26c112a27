// backend - the back-end table, the choice of back end, and the hardware
// configuration records of the parallel port and the USB controller.
//
// The motion core drives the machine only through a table of 32 operation
// slots, filled by the parallel-port back end or the USB back end; an empty
// slot is a null pointer, which the motion core tests where a back end may
// leave a slot out (the pendant and controller-probing slots). The DRIVER key
// of the configuration file picks the table once at start; the back end is
// opened from engine start to exit, and started and stopped once per
// hardware run. Each back end has one active HardwareConfig (signal map,
// tick rate, spindle PWM), replaced only while its drive thread is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "morvik/core/axisconfig.h"

// The 32 slots, in their fixed order. Positions are motor counts. Slots 0
// to 3 answer 0 for success and -1 for failure; the others true/false.
struct BackendTable {
  int (*BackendOpen)(std::uint32_t word);                                  // 0
  void (*BackendClose)();                                                  // 1
  int (*BackendStart)(std::uint32_t mode);                                 // 2: 0 normal, 1 pendant
  int (*BackendStop)();                                                    // 3
  bool (*BackendOutput)(std::uint32_t bit, std::uint32_t value);           // 4
  bool (*BackendSuspend)();                                                // 5
  bool (*BackendResume)();                                                 // 6
  bool (*BackendSetEmergency)();                                           // 7
  bool (*BackendClearEmergency)(std::uint32_t keep_mask);                  // 8
  bool (*BackendGetPosition)(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);  // 9
  bool (*BackendSetPosition)(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a);      // 10
  bool (*BackendIsRunning)();                                              // 11: streaming flag
  bool (*BackendSetFastTiming)(bool fast);                                 // 12
  bool (*BackendSetAlarmMask)(std::uint32_t mask);                         // 13
  bool (*BackendSetInputInvert)(std::uint32_t mask);                       // 14
  bool (*BackendSetLimitInvert)(bool invert);                              // 15
  bool (*BackendSpindle)(bool enable, bool reverse, std::uint32_t rpm);    // 16
  bool (*BackendSetTouch)(std::uint32_t bits);                             // 17
  bool (*BackendGetTouch)(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z,
                          std::int32_t* a, std::int32_t* b, std::int32_t* c);  // 18
  bool (*BackendGetRawInputs)(std::uint32_t* bits);                        // 19
  bool (*BackendGetStreamInfo)(std::uint32_t* rate_hz, std::uint32_t* buffer_size,
                               std::uint32_t* buffer_free);                // 20
  bool (*BackendRemoteMove)(std::uint32_t word);                           // 21
  bool (*BackendRemoteStop)();                                             // 22
  bool (*BackendRemoteEnable)(std::uint32_t word);                         // 23
  bool (*BackendRemoteCheck)(std::uint32_t* word);                         // 24
  bool (*BackendRemoteGetKey)(std::uint32_t* keys);                        // 25
  bool (*BackendTouchMove)(int axis, int direction, bool slow, bool limit,
                           std::int32_t distance_cnt);                     // 26
  bool (*BackendTouchEnd)();                                               // 27
  bool (*BackendRemoteLed)(std::uint32_t led, std::uint32_t state);        // 28
  bool (*BackendRemoteDisplay)(std::uint32_t line, const char* text);      // 29
  bool (*BackendRemoteItem)(const char* text);                             // 30
  bool (*BackendGetLastDirection)(int axis, std::int32_t* direction);      // 31: -1, 0, +1
};
static_assert(sizeof(BackendTable) == 32 * sizeof(void*));
static_assert(offsetof(BackendTable, BackendGetPosition) == 9 * sizeof(void*));
static_assert(offsetof(BackendTable, BackendRemoteMove) == 21 * sizeof(void*));
static_assert(offsetof(BackendTable, BackendGetLastDirection) == 31 * sizeof(void*));

// Signal entry bits of SIGOUT/SIGIN.
constexpr std::uint32_t SIG_ENABLED = 0x80000000u;
constexpr std::uint32_t SIG_INVERTED = 0x40000000u;
constexpr std::uint32_t SIG_PIN_MASK = 0x1Fu;

// Tick rates a back end accepts, kHz.
constexpr std::uint32_t INTRFREQ_MIN = 1;
constexpr std::uint32_t INTRFREQ_MAX = 100;

// One back end's signal, tick-rate and spindle PWM settings: 72 words.
struct HardwareConfig {
  std::uint32_t SIGOUT[32];  // entry of logical output bit j
  std::uint32_t SIGIN[32];   // entry of logical input bit i
  std::uint32_t INTRFREQ;    // tick rate, kHz (clock base = INTRFREQ x 1000 ticks/s)
  std::uint8_t PWMENA;       // spindle PWM enabled
  std::uint8_t pad0[3];
  std::uint32_t PWMDIV;      // PWM period, ticks
  std::uint32_t PWMPORT;     // logical output bit carrying the PWM
  std::uint32_t PWMRPMMAX;   // rpm at PWMDUTYMAX
  std::uint32_t PWMRPMMIN;   // rpm at PWMDUTYMIN
  std::uint32_t PWMDUTYMAX;  // %
  std::uint32_t PWMDUTYMIN;  // %
};
static_assert(sizeof(HardwareConfig) == 72 * 4);
static_assert(offsetof(HardwareConfig, SIGIN) == 128);
static_assert(offsetof(HardwareConfig, INTRFREQ) == 256);
static_assert(offsetof(HardwareConfig, PWMENA) == 260);
static_assert(offsetof(HardwareConfig, PWMDUTYMIN) == 284);

HardwareConfig DefaultLptConfig();
HardwareConfig DefaultFtdiConfig();

// ---- choice of back end -----------------------------------------------------

// 1 when the DRIVER key of the engine configuration file reads exactly "USB",
// else 0 (also for a missing key or file).
int ReadDriverKey();
const BackendTable* SelectBackend();

// The parallel-port and USB tables. Their back ends fill them in.
const BackendTable* LptBackendTable();
const BackendTable* FtdiBackendTable();

// Opens the selected back end (slot 0) and hands its table to the motion core.
bool OpenBackend();
// Opens a given table; OpenBackend uses it with SelectBackend(), tests with
// a fake back end.
bool OpenBackendTable(const BackendTable* table);
bool CloseBackend();
// The open back end, or nullptr.
const BackendTable* CurrentBackend();

// Starts the motion core on the open back end (mode 0 normal, 1 pendant).
bool driver_start(std::uint32_t mode);
void driver_end();

// ---- hardware configuration -----------------------------------------------

bool LptConfigRead(const char* file, HardwareConfig& record);
bool FtdiConfigRead(const char* file, HardwareConfig& record);
bool LptConfigWrite(const char* file, const HardwareConfig& record);
bool FtdiConfigWrite(const char* file, const HardwareConfig& record);

// Make record the active configuration. Refused (false, nothing changed)
// while the back end's drive thread exists or when INTRFREQ lies outside
// 1..100. FtdiConfigApply succeeds without storing when DRIVER is not USB.
bool LptConfigApply(const HardwareConfig& record);
bool FtdiConfigApply(const HardwareConfig& record);
// The USB record becomes the active one although its drive thread runs:
// the USB back end sends it to the controller itself.
void FtdiConfigSetActive(const HardwareConfig& record);
// The drive mode becomes the mask of axes 0..3 with DRV2P set.
bool LptSetDriveMode(const StageAttribute& stage);

// The active records and drive mode, as the back ends read them at start.
HardwareConfig GetLptConfig();
HardwareConfig GetFtdiConfig();
std::uint32_t GetLptDriveMode();

// The back ends say when their drive thread exists.
void SetLptDriveThreadAlive(bool alive);
void SetFtdiDriveThreadAlive(bool alive);

// Appends the hardware block of the report. The report is a Windows text
// file in the system's code page (the operator program's part of the same
// file is CP932): ReportPrintf writes each "\n" as CR LF and the engine's
// UTF-8 names (the axis titles) as CP932.
void LptConfigReport(std::FILE* stream);
void FtdiConfigReport(std::FILE* stream);
void ReportPrintf(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
