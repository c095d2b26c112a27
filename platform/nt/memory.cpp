// memory - tagged pool and memory descriptors.
//
// Pool is ordinary heap memory with its tag and size on record, so a test can
// ask what a driver left allocated and a wrong tag or a double free stops the
// process as it would stop the machine. The pool is bounded (128 MiB, about
// what a 32-bit system had as non-paged pool): a driver asking for a huge
// ring gets null, not the host's memory.
//
// A memory descriptor here describes memory of this very process, so locking
// pins nothing and mapping returns the caller's own address; what is kept is
// the order of the steps and their failures: allocate, probe and lock (which
// raises), map, unlock, free.
#include "platform/nt/internal.h"

#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

using namespace nt::detail;
using nt::test::Fault;

namespace {

constexpr std::size_t kPoolLimit = std::size_t{128} << 20;
constexpr UCHAR kPoolFill = 0xA5;

struct Block {
  std::size_t bytes;
  ULONG tag;
};

std::mutex g_pool_mu;
std::unordered_map<void*, Block> g_blocks;
std::size_t g_pool_total = 0;

std::mutex g_mdl_mu;
std::unordered_set<PMDL> g_mdls;

unsigned char g_empty_page[1];  // what a descriptor of no bytes at address 0 maps to

void* mdl_va(PMDL m) { return static_cast<char*>(m->StartVa) + m->ByteOffset; }

void check_mdl(PMDL m, const char* who) {
  std::lock_guard lock(g_mdl_mu);
  if (!m || !g_mdls.count(m)) bugcheck(std::string(who) + ": not a memory descriptor");
}

}  // namespace

extern "C" PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
  if (take_fault(Fault::Pool, 1)) return nullptr;
  std::lock_guard lock(g_pool_mu);
  if (bytes > kPoolLimit - g_pool_total) return nullptr;
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  std::memset(p, kPoolFill, bytes);
  g_blocks.emplace(p, Block{bytes, tag});
  g_pool_total += bytes;
  return p;
}

extern "C" PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) {
  return ExAllocatePoolWithTag(type, bytes, 0x656E6F4E);  // "None", the system's tag for untagged pool
}

extern "C" void ExFreePoolWithTag(PVOID p, ULONG tag) {
  std::lock_guard lock(g_pool_mu);
  auto it = g_blocks.find(p);
  if (it == g_blocks.end()) bugcheck("ExFreePool: block not allocated from pool (or freed twice)");
  if (tag != 0 && tag != it->second.tag) bugcheck("ExFreePoolWithTag: tag does not match the block's");
  g_pool_total -= it->second.bytes;
  g_blocks.erase(it);
  std::free(p);
}

extern "C" void ExFreePool(PVOID p) { ExFreePoolWithTag(p, 0); }

void ExRaiseStatus(NTSTATUS status) { throw NT_RAISED_STATUS{status}; }

extern "C" PMDL IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN, PIRP irp) {
  if (take_fault(Fault::AllocateMdl, 1)) return nullptr;
  if (length >= 0x80000000u) return nullptr;
  auto* m = new MDL{};
  auto addr = reinterpret_cast<ULONG_PTR>(va);
  m->StartVa = reinterpret_cast<PVOID>(addr & ~ULONG_PTR{0xFFF});
  m->ByteOffset = static_cast<ULONG>(addr & 0xFFF);
  m->ByteCount = length;
  m->Size = sizeof(MDL);
  {
    std::lock_guard lock(g_mdl_mu);
    g_mdls.insert(m);
  }
  if (irp) {
    if (!secondary || !irp->MdlAddress) {
      irp->MdlAddress = m;
    } else {
      PMDL last = irp->MdlAddress;
      while (last->Next) last = last->Next;
      last->Next = m;
    }
  }
  return m;
}

extern "C" void IoFreeMdl(PMDL mdl) {
  check_mdl(mdl, "IoFreeMdl");
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) bugcheck("IoFreeMdl: the descriptor's pages are still locked");
  {
    std::lock_guard lock(g_mdl_mu);
    g_mdls.erase(mdl);
  }
  delete mdl;
}

extern "C" void MmBuildMdlForNonPagedPool(PMDL mdl) {
  check_mdl(mdl, "MmBuildMdlForNonPagedPool");
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
  mdl->MappedSystemVa = mdl_va(mdl);
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION) {
  check_mdl(mdl, "MmProbeAndLockPages");
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) bugcheck("MmProbeAndLockPages: pages locked twice");
  if (auto code = take_fault(Fault::ProbeAndLock, static_cast<std::uint32_t>(STATUS_ACCESS_VIOLATION)))
    ExRaiseStatus(static_cast<NTSTATUS>(code));
  auto start = reinterpret_cast<ULONG_PTR>(mdl_va(mdl));
  if (mdl->ByteCount > 0 && (start == 0 || start + mdl->ByteCount < start)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

extern "C" void MmUnlockPages(PMDL mdl) {
  check_mdl(mdl, "MmUnlockPages");
  if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) bugcheck("MmUnlockPages: pages not locked");
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
  if (!(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL)) mdl->MappedSystemVa = nullptr;
}

extern "C" PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE, MEMORY_CACHING_TYPE, PVOID,
                                              ULONG, MM_PAGE_PRIORITY) {
  check_mdl(mdl, "MmMapLockedPagesSpecifyCache");
  if (!(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)))
    bugcheck("MmMapLockedPagesSpecifyCache: pages not locked");
  if (take_fault(Fault::MapMdl, 1)) return nullptr;
  void* va = mdl_va(mdl);
  mdl->MappedSystemVa = va ? va : g_empty_page;
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

extern "C" void MmUnmapLockedPages(PVOID, PMDL mdl) {
  check_mdl(mdl, "MmUnmapLockedPages");
  mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
  mdl->MappedSystemVa = nullptr;
}

extern "C" PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority) {
  check_mdl(mdl, "MmGetSystemAddressForMdlSafe");
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

namespace nt::test {

std::size_t pool_blocks(ULONG tag) {
  std::lock_guard lock(g_pool_mu);
  std::size_t n = 0;
  for (auto& [p, b] : g_blocks) n += b.tag == tag;
  return n;
}

std::size_t pool_bytes(ULONG tag) {
  std::lock_guard lock(g_pool_mu);
  std::size_t n = 0;
  for (auto& [p, b] : g_blocks)
    if (b.tag == tag) n += b.bytes;
  return n;
}

std::size_t pool_blocks() {
  std::lock_guard lock(g_pool_mu);
  return g_blocks.size();
}

std::size_t mdls_outstanding() {
  std::lock_guard lock(g_mdl_mu);
  return g_mdls.size();
}

}  // namespace nt::test

namespace nt::detail {

PMDL make_locked_mdl(void* va, ULONG length) {
  auto* m = new MDL{};
  auto addr = reinterpret_cast<ULONG_PTR>(va);
  m->StartVa = reinterpret_cast<PVOID>(addr & ~ULONG_PTR{0xFFF});
  m->ByteOffset = static_cast<ULONG>(addr & 0xFFF);
  m->ByteCount = length;
  m->Size = sizeof(MDL);
  m->MdlFlags = MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA;
  m->MappedSystemVa = va;
  std::lock_guard lock(g_mdl_mu);
  g_mdls.insert(m);
  return m;
}

void free_locked_mdl(PMDL mdl) {
  {
    std::lock_guard lock(g_mdl_mu);
    g_mdls.erase(mdl);
  }
  delete mdl;
}

}  // namespace nt::detail
