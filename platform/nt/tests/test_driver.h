// test_driver - the control codes and records of the small driver module the
// kernel stand-in's tests load through the service manager.
#pragma once

#include "platform/nt/kernel.h"

namespace ntt {

constexpr ULONG code(ULONG fn, ULONG method = METHOD_BUFFERED) { return CTL_CODE(0x9C41, fn, method, FILE_ANY_ACCESS); }

// Completes with `status` and `information`; before that it replaces every
// byte of the system buffer by its complement, so the caller's output shows
// what the driver found there.
constexpr ULONG kEcho = code(0x900);
struct EchoHeader {
  NTSTATUS status;
  ULONG information;
};
constexpr ULONG kLoads = code(0x901);       // out word: how often this copy's DriverEntry ran
constexpr ULONG kAlloc = code(0x902);       // in word: bytes of pool to hold (tag kTag)
constexpr ULONG kReadBack = code(0x903);    // out: the bytes written so far (16 at most); empties the store
constexpr ULONG kForget = code(0x904);      // returns success without completing the request
constexpr ULONG kConnect = code(0x905);     // in byte: 1 leaves the interrupt connected at unload
constexpr ULONG kTicks = code(0x906);       // out word: service-routine runs
constexpr ULONG kDisconnect = code(0x907);
constexpr ULONG kEchoNeither = code(0x908, METHOD_OUT_DIRECT);  // reports what it got, see the test

constexpr ULONG kTag = 0x54534554;  // "TEST"
constexpr ULONG kStoreBytes = 16;   // what writes can fill before a read-back

}  // namespace ntt
