// user - the calls the engine makes on the stream driver, as a program sees them.
//
// Opening "\\.\Name" follows the kernel's symbolic links to a device and sends
// it a create request; device control and write turn into requests the way the
// I/O manager builds them (one zeroed system buffer for buffered codes, the
// caller's own address for a device that asks for neither buffering), and a
// failed status becomes the Win32 error GetLastError returns. The service
// control manager keeps services in memory: starting a kernel driver's service
// loads its module file (an ELF shared object) and calls its DriverEntry.
//
// Paths: the system's code builds paths with backslashes, so file names given
// here and returned by GetModuleFileName and GetCurrentDirectory are host paths
// with every '/' written as '\'.
#pragma once

#include "platform/nt/status.h"

// ---- Files and devices --------------------------------------------------------

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD MAX_PATH = 260;

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {
DWORD GetLastError(void);
void SetLastError(DWORD error);

// Sharing modes are not enforced on files; a device created exclusive opens once.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL CloseHandle(HANDLE handle);
// Synchronous only: an OVERLAPPED is refused with ERROR_INVALID_PARAMETER.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_bytes, LPVOID out,
                     DWORD out_bytes, LPDWORD bytes_returned, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytes_written,
               LPOVERLAPPED overlapped);

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);  // module must be null
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
}

inline HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE template_file) {
  return CreateFileA(name, access, share, security, disposition, flags, template_file);
}
inline DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  return GetModuleFileNameA(module, buffer, size);
}
inline DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) { return GetCurrentDirectoryA(size, buffer); }

// ---- Service control manager -------------------------------------------------

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

extern "C" {
// The local machine's manager only: another machine or database name fails.
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
// Kernel drivers only. 1073 when the name exists, 1072 when it is marked for delete.
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                         DWORD service_type, DWORD start_type, DWORD error_control,
                         LPCSTR binary_path, LPCSTR load_order_group, LPDWORD tag_id,
                         LPCSTR dependencies, LPCSTR start_name, LPCSTR password);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);  // 1060 when missing
// Loads the module file and calls its DriverEntry: 1056 when running, 2 when
// the file is missing, 193 when it is not a driver module, the mapped status
// when DriverEntry fails.
BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
// STOP calls the driver's unload routine; while handles to its devices are
// open the unload waits for the last close and the state is STOP_PENDING.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// Marks the service; it goes when it is stopped and its last handle is closed.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);
}

inline SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access) {
  return OpenSCManagerA(machine, database, access);
}
inline SC_HANDLE CreateService(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                               DWORD service_type, DWORD start_type, DWORD error_control,
                               LPCSTR binary_path, LPCSTR load_order_group, LPDWORD tag_id,
                               LPCSTR dependencies, LPCSTR start_name, LPCSTR password) {
  return CreateServiceA(manager, name, display_name, access, service_type, start_type, error_control,
                        binary_path, load_order_group, tag_id, dependencies, start_name, password);
}
inline SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
  return OpenServiceA(manager, name, access);
}
inline BOOL StartService(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
  return StartServiceA(service, argc, argv);
}

// ---- System timer resolution ------------------------------------------------

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

extern "C" {
// A balanced count per period (1 to 1000000 ms); an end without its begin fails.
MMRESULT timeBeginPeriod(UINT period_ms);
MMRESULT timeEndPeriod(UINT period_ms);
}
