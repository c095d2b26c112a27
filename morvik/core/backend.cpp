// backend - back-end tables, the DRIVER choice, opening and starting the
// back end, and the LPTHARDWARE / FTDIHARDWARE sections with their report.
//
// The two hardware sections share one key table; only the defaults differ
// (the USB defaults are written lower-case and without leading zeros in the
// original files, which matters to nobody but is kept for the default text).
// A tick rate outside 1..100 kHz is refused on read and on apply: 0 would
// make the motion core's clock base 0 and the driver refuses more than 100.
#include "morvik/core/backend.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/func.h"
#include "morvik/core/lpt.h"
#include "morvik/core/signals.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

// The table that is open now, or null. Being atomic, it can be read by driver_start and
// CurrentBackend without g_config_mutex.
std::atomic<const BackendTable*> g_open{nullptr};

std::mutex g_config_mutex;  // guards the records, drive mode and thread flags
// The default builders rely only on constexpr tables and function-local statics, so they can run
// during static initialisation.
HardwareConfig g_lpt_config = DefaultLptConfig();
HardwareConfig g_ftdi_config = DefaultFtdiConfig();
std::uint32_t g_lpt_drive_mode = 0;
// While this is true, LptConfigApply and LptSetDriveMode refuse, so record and mode stay fixed
// under a running drive thread.
bool g_lpt_thread_alive = false;
bool g_ftdi_thread_alive = false;

// Default texts of one section, as written in the original files.
struct SectionDefaults {
  // Twelve characters leave room for the eight hex digits of a 32-bit value and the terminator.
  char sigout[32][12];
  char sigin[32][12];
  const char* intrfreq;
  const char* pwmena;
  const char* pwmdiv;
  const char* pwmport;
  const char* pwmrpmmax;
  const char* pwmrpmmin;
  const char* pwmdutymax;
  const char* pwmdutymin;
};

// Signals 0 to 0x10 are enabled on the pin of the same number. Signals 0x11 to 0x1C carry their
// own number but stay disabled, and the last three share 0x1D, also disabled.
std::uint32_t ftdi_default_sigout(int i) {
  if (i <= 0x10) return SIG_ENABLED | static_cast<std::uint32_t>(i);
  if (i <= 0x1C) return static_cast<std::uint32_t>(i);
  return 0x1D;
}

std::uint32_t ftdi_default_sigin(int i) {
  if (i <= 0x07) return SIG_ENABLED | static_cast<std::uint32_t>(i);
  if (i <= 0x11) return static_cast<std::uint32_t>(i);
  if (i == 0x12) return 0x8000001C;  // touch on pin 28
  // Signal 0x12 steps out of the sequence to pin 28, so the ones after it move down by one: 0x13
  // gets 0x12 and 0x1B gets 0x1A. What remains (0x1C, 0x1D and 0x1F) falls through to 0x1B,
  // disabled.
  if (i <= 0x1B) return static_cast<std::uint32_t>(i - 1);
  if (i == 0x1E) return 0x8000001D;  // emergency stop on pin 29
  return 0x1B;
}

// The scalar keys' defaults, the same in both sections.
void scalar_defaults(SectionDefaults& s) {
  // In decimal: a 10 kHz tick, a PWM divisor of 256, output signal 12, 0 to 40000 RPM and 0 to 100
  // percent duty. The struct stores only pointers, which stay valid because string literals live
  // as long as the program.
  s.intrfreq = "0000000A";
  s.pwmena = "0";
  s.pwmdiv = "00000100";
  s.pwmport = "0000000C";
  s.pwmrpmmax = "00009C40";
  s.pwmrpmmin = "00000000";
  s.pwmdutymax = "00000064";
  s.pwmdutymin = "00000000";
}

// Built once, on first use, so the returned reference stays valid for good. Every signal defaults
// to 0, which has the enable bit clear and so means disabled.
const SectionDefaults& lpt_defaults() {
  static const SectionDefaults d = [] {
    SectionDefaults s{};
    for (int i = 0; i < 32; ++i) {
      std::strcpy(s.sigout[i], "00000000");
      std::strcpy(s.sigin[i], "00000000");
    }
    scalar_defaults(s);
    return s;
  }();
  return d;
}

// The signal texts are generated from the two rule functions and later parsed back by
// ParseHexField, so the reader handles them just like text from a file.
const SectionDefaults& ftdi_defaults() {
  static const SectionDefaults d = [] {
    SectionDefaults s{};
    for (int i = 0; i < 32; ++i) {
      std::snprintf(s.sigout[i], sizeof s.sigout[i], "%x", ftdi_default_sigout(i));
      std::snprintf(s.sigin[i], sizeof s.sigin[i], "%x", ftdi_default_sigin(i));
    }
    scalar_defaults(s);
    return s;
  }();
  return d;
}

// Pointers to members let one loop pick both the default text and the record field. PWMENA has no
// field pointer because it is stored as a truth value, not a 32-bit number; each loop over the
// table must handle that null case.
struct ScalarKey {
  const char* name;
  const char* SectionDefaults::*def;
  std::uint32_t HardwareConfig::*field;  // nullptr for PWMENA
};

constexpr ScalarKey kScalarKeys[] = {
    {"INTRFREQ", &SectionDefaults::intrfreq, &HardwareConfig::INTRFREQ},
    {"PWMENA", &SectionDefaults::pwmena, nullptr},
    {"PWMDIV", &SectionDefaults::pwmdiv, &HardwareConfig::PWMDIV},
    {"PWMPORT", &SectionDefaults::pwmport, &HardwareConfig::PWMPORT},
    {"PWMRPMMAX", &SectionDefaults::pwmrpmmax, &HardwareConfig::PWMRPMMAX},
    {"PWMRPMMIN", &SectionDefaults::pwmrpmmin, &HardwareConfig::PWMRPMMIN},
    {"PWMDUTYMAX", &SectionDefaults::pwmdutymax, &HardwareConfig::PWMDUTYMAX},
    {"PWMDUTYMIN", &SectionDefaults::pwmdutymin, &HardwareConfig::PWMDUTYMIN},
};

bool intrfreq_ok(std::uint32_t khz) { return khz >= INTRFREQ_MIN && khz <= INTRFREQ_MAX; }

// Parses the same texts the reader falls back on, so the built-in record equals what a section
// without keys would give.
HardwareConfig defaults_record(const SectionDefaults& d) {
  HardwareConfig r{};
  for (int i = 0; i < 32; ++i) {
    r.SIGOUT[i] = ParseHexField(d.sigout[i]);
    r.SIGIN[i] = ParseHexField(d.sigin[i]);
  }
  for (const ScalarKey& k : kScalarKeys) {
    std::uint32_t v = ParseHexField(d.*k.def);
    if (k.field) r.*k.field = v;
    else r.PWMENA = v != 0;
  }
  return r;
}

bool read_section(const char* fn, const char* file, const char* section, const SectionDefaults& d,
                  HardwareConfig& r) {
  char key[16];
  // The first pass covers SIGOUT00 to SIGOUT1F, the second SIGIN00 to SIGIN1F; the index in the
  // key is hex.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 32; ++i) {
      std::snprintf(key, sizeof key, "%s%02X", pass == 0 ? "SIGOUT" : "SIGIN", i);
      // The value is read directly into the caller's record, so after a failure the entries before
      // the bad key already hold new values.
      std::uint32_t& field = pass == 0 ? r.SIGOUT[i] : r.SIGIN[i];
      if (!ReadConfigHex(file, section, key, pass == 0 ? d.sigout[i] : d.sigin[i], field)) {
        DebugPrint("%s: %s empty\n", fn, key);
        return false;
      }
    }
  }
  for (const ScalarKey& k : kScalarKeys) {
    std::uint32_t v = 0;
    if (!ReadConfigHex(file, section, k.name, d.*k.def, v)) {
      DebugPrint("%s: %s empty\n", fn, k.name);
      return false;
    }
    // Comparing the member pointer singles out the tick rate. The check comes before the store, so
    // a value such as 101 leaves the old rate in the record.
    if (k.field == &HardwareConfig::INTRFREQ && !intrfreq_ok(v)) {
      DebugPrint("%s: INTRFREQ = %u[kHz] out of range\n", fn, v);
      return false;
    }
    if (k.field) r.*k.field = v;
    else r.PWMENA = v != 0;
  }
  return true;
}

bool write_section(const char* fn, const char* file, const char* section, const HardwareConfig& r) {
  // The batch spans both loops, so the section goes out with a single commit() at the end. A
  // failed key returns before that.
  plat::ProfileWriteBatch batch(file ? file : "");
  char key[16];
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 32; ++i) {
      std::snprintf(key, sizeof key, "%s%02X", pass == 0 ? "SIGOUT" : "SIGIN", i);
      if (!WriteConfigHex(file, section, key, pass == 0 ? r.SIGOUT[i] : r.SIGIN[i])) {
        DebugPrint("%s: %s write error\n", fn, key);
        return false;
      }
    }
  }
  for (const ScalarKey& k : kScalarKeys) {
    // PWMENA is written as 1 or 0, whatever nonzero number the file held before.
    std::uint32_t v = k.field ? r.*k.field : (r.PWMENA ? 1u : 0u);
    if (!WriteConfigHex(file, section, k.name, v)) {
      DebugPrint("%s: %s write error\n", fn, k.name);
      return false;
    }
  }
  // Nothing reached the file: the first key is the first failed write.
  if (!batch.commit()) {
    DebugPrint("%s: SIGOUT00 write error\n", fn);
    return false;
  }
  return true;
}

// Pin and port numbers come from the configuration, so they are checked against the table size
// before being used as an index.
const char* name_or_error(const char* const* table, std::uint32_t count, std::uint32_t index) {
  return index < count ? table[index] : NAME_LOAD_ERROR;
}

void report_signals(std::FILE* f, const std::uint32_t* entries, const char* const* signal_names,
                    const char* const* pin_names, std::uint32_t pin_count) {
  for (int i = 0; i < 32; ++i) {
    std::uint32_t e = entries[i];
    bool enabled = (e & SIG_ENABLED) != 0;
    // A disabled signal gets a blank pin name even if its entry holds a pin number; the raw value
    // at the end of the line still shows it.
    const char* pin = enabled ? name_or_error(pin_names, pin_count, e & SIG_PIN_MASK) : "";
    ReportPrintf(f, "  %02d:%-20s %s %s %-20s (%08x)\n", i, signal_names[i], enabled ? "ENABLE " : "DISABLE",
                 (e & SIG_INVERTED) ? "INVERT" : "      ", pin, e);
  }
}

void report_block(std::FILE* f, const char* title, const HardwareConfig& r, const char* const* out_pins,
                  std::uint32_t out_pin_count, const char* const* in_pins, std::uint32_t in_pin_count) {
  static const char kStars[] = "*******************************************************************";
  static_assert(sizeof kStars == 68);
  ReportPrintf(f, "%s\n%s\n%s\n", kStars, title, kStars);
  // INTRFREQ is kHz; the line has always said Hz, so it prints Hz.
  ReportPrintf(f, "INTERRUPT = %d[Hz]\n", static_cast<int>(r.INTRFREQ * 1000u));
  // PWMPORT is looked up among the output signal names, so it is a signal index and not a pin
  // number. An index past 31 prints the error text.
  ReportPrintf(f,
               "PWM %s\n  PORT = %s(%d)\n  MAX SPEED = %d[RPM]\n  MIN SPEED = %d[RPM]\n  MAX DUTY = %d[%%]\n"
               "  MIN DUTY = %d[%%]\n",
               r.PWMENA ? "ENABLE" : "DISABLE", name_or_error(SignalOutName, 32, r.PWMPORT),
               static_cast<int>(r.PWMPORT), static_cast<int>(r.PWMRPMMAX), static_cast<int>(r.PWMRPMMIN),
               static_cast<int>(r.PWMDUTYMAX), static_cast<int>(r.PWMDUTYMIN));
  ReportPrintf(f, "OUTPUT PORT\n");
  report_signals(f, r.SIGOUT, SignalOutName, out_pins, out_pin_count);
  ReportPrintf(f, "INPUT PORT\n");
  report_signals(f, r.SIGIN, SignalInName, in_pins, in_pin_count);
}

}  // namespace

HardwareConfig DefaultLptConfig() { return defaults_record(lpt_defaults()); }
HardwareConfig DefaultFtdiConfig() { return defaults_record(ftdi_defaults()); }

// Only the exact text USB selects the USB back end; usb in lower case, or any other value, means
// LPT. The file is read on every call, so an edited key takes effect at the next one.
int ReadDriverKey() {
  char buf[32];
  GetPrivateProfileString("DRIVER", "DRIVER", "LPT", buf, sizeof buf, EngineConfigPath());
  return std::strcmp(buf, "USB") == 0 ? 1 : 0;
}

const BackendTable* LptBackendTable() { return &lpt_backend_table(); }
const BackendTable* FtdiBackendTable() { return &ftdi_backend_table(); }

const BackendTable* SelectBackend() { return ReadDriverKey() == 1 ? FtdiBackendTable() : LptBackendTable(); }

bool OpenBackend() { return OpenBackendTable(SelectBackend()); }

// Opens first and publishes afterwards, so a failed open leaves the motion core's driver and
// g_open as they were. One back end can be open at a time; switching needs CloseBackend first.
bool OpenBackendTable(const BackendTable* table) {
  if (g_open.load()) {
    DebugPrint("OpenBackend: already open\n");
    return false;
  }
  if (!table || !table->BackendOpen) {
    DebugPrint("OpenBackend: no open operation\n");
    return false;
  }
  int rc = table->BackendOpen(0);
  if (rc != 0) {
    DebugPrint("OpenBackend: open failed(%d)\n", rc);
    return false;
  }
  ctrl_set_driver(table);
  // Stored last, so whoever finds a table in g_open can count on ctrl_set_driver having been
  // called with it.
  g_open.store(table);
  return true;
}

bool CloseBackend() {
  // The exchange takes the pointer out in one step, so of two simultaneous callers only one runs
  // BackendClose and the other gets false.
  const BackendTable* table = g_open.exchange(nullptr);
  if (!table) {
    DebugPrint("current_drv == NULL\n");
    return false;
  }
  if (table->BackendClose) table->BackendClose();
  return true;
}

const BackendTable* CurrentBackend() { return g_open.load(); }

// Needs a successful OpenBackend first. ctrl_init has to succeed before func_init is called; if it
// fails, nothing further is started and the back end stays open for the caller to close.
bool driver_start(std::uint32_t mode) {
  if (!g_open.load()) {
    DebugPrint("current_drv == NULL\n");
    return false;
  }
  DebugPrint("driver_start: ctrl_init call\n");
  if (ctrl_init(mode) != 0) {
    DebugPrint("driver_start: can not initialize pulse hardware\n");
    return false;
  }
  DebugPrint("driver_start: func_init call\n");
  func_init();
  DebugPrint("driver_start: complete\n");
  return true;
}

// Shuts down in the reverse order of driver_start. The back end itself stays open until
// CloseBackend.
void driver_end() {
  func_term();
  ctrl_term();
}

// Fills only the caller's record; the live one changes through LptConfigApply.
bool LptConfigRead(const char* file, HardwareConfig& record) {
  return read_section("LptConfigRead", file, "LPTHARDWARE", lpt_defaults(), record);
}

bool FtdiConfigRead(const char* file, HardwareConfig& record) {
  return read_section("FtdiConfigRead", file, "FTDIHARDWARE", ftdi_defaults(), record);
}

bool LptConfigWrite(const char* file, const HardwareConfig& record) {
  return write_section("LptConfigWrite", file, "LPTHARDWARE", record);
}

bool FtdiConfigWrite(const char* file, const HardwareConfig& record) {
  return write_section("FtdiConfigWrite", file, "FTDIHARDWARE", record);
}

bool LptConfigApply(const HardwareConfig& record) {
  if (!intrfreq_ok(record.INTRFREQ)) {
    DebugPrint("LptConfigApply: INTRFREQ = %u[kHz] out of range\n", record.INTRFREQ);
    return false;
  }
  // The flag test and the store share one lock, so SetLptDriveThreadAlive(true) cannot slip in
  // between them.
  std::lock_guard<std::mutex> lock(g_config_mutex);
  if (g_lpt_thread_alive) {
    DebugPrint("LptConfigApply: drive thread running\n");
    return false;
  }
  g_lpt_config = record;
  return true;
}

bool FtdiConfigApply(const HardwareConfig& record) {
  if (!intrfreq_ok(record.INTRFREQ)) {
    DebugPrint("FtdiConfigApply: INTRFREQ = %u[kHz] out of range\n", record.INTRFREQ);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_config_mutex);
  if (g_ftdi_thread_alive) {
    DebugPrint("FtdiConfigApply: drive thread running\n");
    return false;
  }
  // With LPT selected the call still returns true, but the record is not stored. The range and
  // thread checks come first, so their failures are reported whichever driver is chosen.
  if (ReadDriverKey() != 1) return true;
  g_ftdi_config = record;
  return true;
}

// Packs the two-pulse flags into one bit per axis, bit 0 for the first: two-pulse drives on axes 0
// and 2 give mode 5.
bool LptSetDriveMode(const StageAttribute& stage) {
  std::uint32_t mode = 0;
  for (int i = 0; i < 4; ++i) {
    if (stage.axis[i].DRV2P) mode |= 1u << i;
  }
  std::lock_guard<std::mutex> lock(g_config_mutex);
  if (g_lpt_thread_alive) {
    DebugPrint("LptSetDriveMode: drive thread running\n");
    return false;
  }
  g_lpt_drive_mode = mode;
  return true;
}

// Stores the record whatever the DRIVER key says and without the range or thread checks of
// FtdiConfigApply, so the caller must bring a valid tick rate and choose the moment.
void FtdiConfigSetActive(const HardwareConfig& record) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_ftdi_config = record;
}

// Returns a copy, so the caller can go on using it while another thread applies a new record.
HardwareConfig GetLptConfig() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_lpt_config;
}

HardwareConfig GetFtdiConfig() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_ftdi_config;
}

std::uint32_t GetLptDriveMode() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_lpt_drive_mode;
}

// Takes the same mutex as the apply functions, so an apply already under way finishes before the
// flag changes.
void SetLptDriveThreadAlive(bool alive) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_lpt_thread_alive = alive;
}

void SetFtdiDriveThreadAlive(bool alive) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_ftdi_thread_alive = alive;
}

// Reports the live record, not the file. The record is copied first, so the lock is not held
// during the output.
void LptConfigReport(std::FILE* stream) {
  report_block(stream, "LPT HARDWARE CONFIGRATION", GetLptConfig(), LptOutPinName, LPT_OUT_PIN_COUNT,
               LptInPinName, LPT_IN_PIN_COUNT);
}

void FtdiConfigReport(std::FILE* stream) {
  report_block(stream, "USB HARDWARE CONFIGRATION", GetFtdiConfig(), UsbOutPinName, USB_PIN_COUNT,
               UsbInPinName, USB_PIN_COUNT);
}

// Formats into a stack buffer, falls back to the heap for long text, then converts line ends and
// encoding before writing. A null stream or a formatting error writes nothing.
void ReportPrintf(std::FILE* stream, const char* format, ...) {
  if (!stream) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass over the same arguments needs its own copy,
  // released on every path out.
  va_copy(again, args);
  int len = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (len < 0) {
    va_end(again);
    return;
  }
  std::unique_ptr<char[]> big;
  const char* text = small;
  // The returned length leaves out the terminator, so a text of exactly 512 characters no longer
  // fits in the 512-byte buffer.
  if (static_cast<std::size_t>(len) >= sizeof small) {
    // If memory runs out, this piece of the report is dropped instead of an exception leaving the
    // function.
    big.reset(new (std::nothrow) char[static_cast<std::size_t>(len) + 1]);
    if (!big) {
      va_end(again);
      return;
    }
    std::vsnprintf(big.get(), static_cast<std::size_t>(len) + 1, format, again);
    text = big.get();
  }
  va_end(again);
  std::string out;
  out.reserve(static_cast<std::size_t>(len) + 64);
  for (const char* p = text; *p; ++p) {
    // Line ends are expanded here, so the stream should be opened in binary mode; a Windows text
    // stream would add a second carriage return.
    if (*p == '\n') out += '\r';
    out += *p;
  }
  // Converted after the loop above, which can work byte by byte because no multi-byte UTF-8
  // character contains a newline byte.
  out = plat::utf8_to_cp932_lossy(out);
  std::fwrite(out.data(), 1, out.size(), stream);
}
