// support - the small services every part of the kernel stand-in leans on:
// bug checks, fault plans, the captured debug print, the timer-period count,
// status-to-error mapping and name and path conversion.
#include "platform/nt/internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace nt::detail {

// Flushes before aborting because abort need not flush stdio. It never returns, so a caller such
// as acquire_raw needs no path after it.
[[noreturn]] void bugcheck(const std::string& reason) {
  std::fprintf(stderr, "nt: stop: %s\n", reason.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// One slot per fault kind. A plan first lets `after` calls through, then fires `times` times.
// Every access holds g_fault_mu.
struct Plan {
  bool active = false;
  std::uint32_t after = 0;
  std::uint32_t times = 0;  // 0: for ever
  std::uint32_t code = 0;
  // Counts faults that fired, not calls let through.
  std::uint32_t hits = 0;
};

std::mutex g_fault_mu;
Plan g_plans[static_cast<int>(test::Fault::Count)];

std::mutex g_debug_mu;
std::string g_debug;
// 1 MiB, counted in bytes of captured text.
constexpr std::size_t kDebugCap = 1u << 20;

std::mutex g_period_mu;
// Maps a period to its number of open begins. An entry is erased when its count reaches zero.
std::map<UINT, int> g_periods;

}  // namespace

// Returns 0 when the caller should carry on, otherwise the code to fail with. With after 1 and
// times 1, the first call lowers after to 0 and passes, the second fires and ends the plan, and
// the third passes.
std::uint32_t take_fault(test::Fault fault, std::uint32_t default_code) {
  std::lock_guard lock(g_fault_mu);
  Plan& p = g_plans[static_cast<int>(fault)];
  if (!p.active) return 0;
  if (p.after > 0) {
    --p.after;
    return 0;
  }
  ++p.hits;
  // The last shot ends the plan instead of lowering times to 0, since 0 would make it fire for
  // ever.
  if (p.times == 1) p.active = false;
  else if (p.times > 1) --p.times;
  // A plan with code 0 leaves the choice of error to the step that asked.
  return p.code ? p.code : default_code;
}

std::wstring to_wide(std::string_view s) {
  std::wstring w;
  w.reserve(s.size());
  // Going through unsigned char keeps bytes above 0x7F positive, so 0xE9 becomes U+00E9 instead of
  // a sign-extended value.
  for (unsigned char c : s) w.push_back(static_cast<wchar_t>(c));
  return w;
}

std::string to_narrow(std::wstring_view s) {
  std::string n;
  n.reserve(s.size());
  // Undoes to_wide for 0 to 255; anything else becomes a question mark. The test against zero
  // matters where wchar_t is signed.
  for (wchar_t c : s) n.push_back(c >= 0 && c < 256 ? static_cast<char>(c) : '?');
  return n;
}

std::wstring from_unicode(PCUNICODE_STRING s) {
  if (!s || !s->Buffer) return {};
  // Length counts bytes, and the buffer need not end in a null, so the size is computed and not
  // searched for.
  return std::wstring(s->Buffer, s->Length / sizeof(WCHAR));
}

std::wstring name_key(std::wstring_view name) {
  std::wstring k(name);
  for (auto& c : k)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  for (std::wstring_view alias : {std::wstring_view(L"\\DOSDEVICES\\"), std::wstring_view(L"\\GLOBAL??\\")}) {
    if (k.starts_with(alias)) {
      k = L"\\??\\" + k.substr(alias.size());
      break;
    }
  }
  return k;
}

std::string host_path(std::string_view windows_path) {
  std::string p(windows_path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string windows_path(std::string_view host_path) {
  std::string p(host_path);
  for (auto& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Takes the three locks one after another and never holds two, so it adds no lock order.
// clear_debug_output locks g_debug_mu itself.
void reset_counters() {
  {
    std::lock_guard lock(g_fault_mu);
    for (auto& p : g_plans) p = Plan{};
  }
  test::clear_debug_output();
  std::lock_guard lock(g_period_mu);
  g_periods.clear();
}

}  // namespace nt::detail

using namespace nt::detail;

// Windows prints at most 512 bytes a call; so do we, which also bounds a
// runaway format.
extern "C" ULONG DbgPrint(PCSTR format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
  // vsnprintf returns the length the full text would have had. For 2000 characters n is 2000, but
  // buf holds 511 and a null, so len is 511.
  std::size_t len = static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
  std::lock_guard lock(g_debug_mu);
  // Drops the oldest half and len bytes more, so the text shrinks to about half the cap and the
  // costly shift is not repeated on every call.
  if (g_debug.size() + len > kDebugCap) g_debug.erase(0, g_debug.size() / 2 + len);
  g_debug.append(buf, len);
  return STATUS_SUCCESS;
}

// Copies nothing: dest points into source, which must outlive it. Length leaves out the
// terminator; a null source gives zero lengths and a null Buffer.
extern "C" void RtlInitUnicodeString(PUNICODE_STRING dest, PCWSTR source) {
  std::size_t n = 0;
  if (source)
    while (source[n]) ++n;
  std::size_t bytes = n * sizeof(WCHAR);
  if (bytes > 0xFFFC) bytes = 0xFFFC;  // the length field is 16 bits
  dest->Length = static_cast<USHORT>(bytes);
  dest->MaximumLength = static_cast<USHORT>(source ? bytes + sizeof(WCHAR) : 0);
  dest->Buffer = const_cast<PWSTR>(source);
}

extern "C" ULONG RtlNtStatusToDosError(NTSTATUS status) {
  const ULONG s = static_cast<ULONG>(status);
  // Checked before the table, so 0xC0070420 gives 0x420 directly.
  if ((s & 0xFFFF0000u) == 0xC0070000u) return s & 0xFFFFu;  // a Win32 error carried as a status
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_BUFFER_OVERFLOW: return ERROR_MORE_DATA;
    case STATUS_UNSUCCESSFUL: return ERROR_GEN_FAILURE;
    case STATUS_NOT_IMPLEMENTED: return ERROR_INVALID_FUNCTION;
    case STATUS_ACCESS_VIOLATION: return ERROR_NOACCESS;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_DEVICE_REQUEST: return ERROR_INVALID_FUNCTION;
    case STATUS_NO_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_COLLISION: return ERROR_ALREADY_EXISTS;
    case STATUS_OBJECT_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
    case STATUS_DELETE_PENDING: return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_IMAGE_FORMAT: return ERROR_BAD_EXE_FORMAT;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_READY: return ERROR_NOT_READY;
    case STATUS_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case STATUS_DEVICE_DOES_NOT_EXIST: return ERROR_DEV_NOT_EXIST;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_IO_DEVICE_ERROR: return ERROR_IO_DEVICE;
    // A status without an entry gives error 317, which tests rely on.
    default: return ERROR_MR_MID_NOT_FOUND;
  }
}

extern "C" MMRESULT timeBeginPeriod(UINT period_ms) {
  if (period_ms < 1 || period_ms > 1000000) return TIMERR_NOCANDO;
  std::lock_guard lock(g_period_mu);
  ++g_periods[period_ms];
  return TIMERR_NOERROR;
}

// Must be given the same period as the begin it ends; an unmatched end is refused and changes
// nothing.
extern "C" MMRESULT timeEndPeriod(UINT period_ms) {
  std::lock_guard lock(g_period_mu);
  auto it = g_periods.find(period_ms);
  if (it == g_periods.end() || it->second == 0) return TIMERR_NOCANDO;
  if (--it->second == 0) g_periods.erase(it);
  return TIMERR_NOERROR;
}

namespace nt::test {

void fail(Fault fault, std::uint32_t after, std::uint32_t times, std::uint32_t code) {
  std::lock_guard lock(g_fault_mu);
  auto& p = g_plans[static_cast<int>(fault)];
  std::uint32_t hits = p.hits;
  // Replaces any earlier plan for this fault but carries its hits over, so arming again does not
  // lose the count.
  p = Plan{true, after, times, code, hits};
}

void clear_faults() {
  std::lock_guard lock(g_fault_mu);
  // Also zeroes the hits, unlike arming a new plan.
  for (auto& p : g_plans) p = Plan{};
}

std::uint32_t fault_hits(Fault fault) {
  std::lock_guard lock(g_fault_mu);
  return g_plans[static_cast<int>(fault)].hits;
}

std::string debug_output() {
  std::lock_guard lock(g_debug_mu);
  return g_debug;
}

void clear_debug_output() {
  std::lock_guard lock(g_debug_mu);
  g_debug.clear();
}

int time_period_depth(UINT period_ms) {
  std::lock_guard lock(g_period_mu);
  auto it = g_periods.find(period_ms);
  return it == g_periods.end() ? 0 : it->second;
}

// Sums over all periods: two begins of 1 ms and one of 5 ms give 3.
int time_period_depth() {
  std::lock_guard lock(g_period_mu);
  int n = 0;
  for (auto& [p, c] : g_periods) n += c;
  return n;
}

}  // namespace nt::test
