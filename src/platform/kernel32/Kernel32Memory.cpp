// Virtual memory over mmap. Every region VirtualAlloc hands out is recorded, so that VirtualQuery
// and VirtualFree can answer for it as the platform does; pages of a region are reserved or
// committed as a whole region at a time.
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "PlatformKernel32.h"

namespace {

struct Region {
    size_t size;       // whole pages
    DWORD protect;     // protection asked for at allocation
    bool committed;
};

constexpr size_t kGranularity = 65536;

std::mutex g_regionMutex;
std::map<uintptr_t, Region> g_regions;  // by base address

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

int ToProt(DWORD protect)
{
    switch (protect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
    }
}

// The region holding the address, or end(). Call with g_regionMutex held.
std::map<uintptr_t, Region>::iterator FindRegion(uintptr_t address)
{
    auto it = g_regions.upper_bound(address);
    if (it == g_regions.begin()) return g_regions.end();
    --it;
    return address < it->first + it->second.size ? it : g_regions.end();
}

} // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    const int prot = ToProt(protect);
    const DWORD kinds = allocationType & (MEM_COMMIT | MEM_RESERVE);
    if (prot < 0 || kinds == 0 || (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t page = PageSize();
    if (size > SIZE_MAX - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t rounded = (size + page - 1) & ~(page - 1);
    std::lock_guard<std::mutex> lock(g_regionMutex);

    if (address != nullptr) {
        // Committing pages of a region reserved before.
        auto it = FindRegion(reinterpret_cast<uintptr_t>(address));
        if (it == g_regions.end() || !(allocationType & MEM_COMMIT) ||
            reinterpret_cast<uintptr_t>(address) + size > it->first + it->second.size) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (first == it->first && last - first == it->second.size) it->second.committed = true;
        return reinterpret_cast<void*>(first);
    }

    // Regions start on the platform's allocation granularity (64 KiB): map more and trim.
    const bool commit = (allocationType & MEM_COMMIT) != 0;
    if (rounded > SIZE_MAX - kGranularity) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t mapped = rounded + kGranularity;
    void* block = mmap(nullptr, mapped, commit ? prot : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t base = (start + kGranularity - 1) & ~uintptr_t(kGranularity - 1);
    if (base > start) munmap(block, base - start);
    if (start + mapped > base + rounded) munmap(reinterpret_cast<void*>(base + rounded), start + mapped - (base + rounded));
    g_regions[base] = Region{rounded, protect, commit};
    return reinterpret_cast<void*>(base);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    std::lock_guard<std::mutex> lock(g_regionMutex);
    auto it = FindRegion(reinterpret_cast<uintptr_t>(address));
    if (address == nullptr || it == g_regions.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (freeType == MEM_RELEASE) {
        // The whole region, named by its base, with size 0.
        if (size != 0 || reinterpret_cast<uintptr_t>(address) != it->first) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, it->second.size);
        g_regions.erase(it);
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        const size_t page = PageSize();
        const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        const uintptr_t end = size == 0 ? it->first + it->second.size
                                        : (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        if (end > it->first + it->second.size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Fresh zero pages with no access, as decommitted memory reads on the platform.
        mmap(reinterpret_cast<void*>(first), end - first, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        if (first == it->first && end == it->first + it->second.size) it->second.committed = false;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length)
{
    if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const uintptr_t page = PageSize();
    const uintptr_t base = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    std::lock_guard<std::mutex> lock(g_regionMutex);
    auto it = FindRegion(reinterpret_cast<uintptr_t>(address));
    std::memset(buffer, 0, sizeof *buffer);
    buffer->BaseAddress = reinterpret_cast<void*>(base);
    if (it == g_regions.end()) {
        // Memory this layer did not hand out: described as free, up to the next region of ours.
        auto next = g_regions.upper_bound(base);
        buffer->State = MEM_FREE;
        buffer->Protect = PAGE_NOACCESS;
        buffer->RegionSize = next == g_regions.end() ? page : next->first - base;
        return sizeof *buffer;
    }
    buffer->AllocationBase = reinterpret_cast<void*>(it->first);
    buffer->AllocationProtect = it->second.protect;
    buffer->RegionSize = it->first + it->second.size - base;
    buffer->State = it->second.committed ? MEM_COMMIT : MEM_RESERVE;
    buffer->Protect = it->second.committed ? it->second.protect : 0;
    buffer->Type = MEM_PRIVATE;
    return sizeof *buffer;
}

namespace {

// Physical memory in bytes: total and available (MemAvailable of the kernel when it reports one).
void PhysicalMemory(ULONGLONG& total, ULONGLONG& available)
{
    struct sysinfo info {};
    sysinfo(&info);
    total = ULONGLONG(info.totalram) * info.mem_unit;
    available = ULONGLONG(info.freeram + info.bufferram) * info.mem_unit;
    if (FILE* file = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                available = ULONGLONG(kib) * 1024;
                break;
            }
        std::fclose(file);
    }
}

} // namespace

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG total, available;
    PhysicalMemory(total, available);
    struct sysinfo info {};
    sysinfo(&info);
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    status->dwMemoryLoad = total == 0 ? 0 : DWORD((total - available) * 100 / total);
    status->ullTotalPageFile = total + ULONGLONG(info.totalswap) * info.mem_unit;
    status->ullAvailPageFile = available + ULONGLONG(info.freeswap) * info.mem_unit;
    status->ullTotalVirtual = 0x7FFFFFFF0000ull;  // user address space of a 64-bit process
    status->ullAvailVirtual = status->ullTotalVirtual;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status)
{
    if (status == nullptr) return;
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof ex;
    GlobalMemoryStatusEx(&ex);
    status->dwLength = sizeof *status;
    status->dwMemoryLoad = ex.dwMemoryLoad;
    status->dwTotalPhys = ex.ullTotalPhys;
    status->dwAvailPhys = ex.ullAvailPhys;
    status->dwTotalPageFile = ex.ullTotalPageFile;
    status->dwAvailPageFile = ex.ullAvailPageFile;
    status->dwTotalVirtual = ex.ullTotalVirtual;
    status->dwAvailVirtual = ex.ullAvailVirtual;
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) processors = 1;
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = static_cast<DWORD>(PageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(0x7FFFFFFEFFFFull);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors);
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
    info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
    info->dwAllocationGranularity = kGranularity;
    info->wProcessorLevel = 6;
}

// Over the kernel's expedited membarrier (each CPU running one of this process's threads executes a
// full barrier before the call returns); where that cannot be registered, the system-wide barrier;
// where neither exists, a change of protection of a page every thread has touched, whose shootdown
// interrupts every CPU that runs this address space.
void FlushProcessWriteBuffers()
{
    enum Method { kExpedited, kGlobal, kShootdown };
    static const Method method = [] {
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0) return kExpedited;
        const long supported = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (supported > 0 && (supported & MEMBARRIER_CMD_GLOBAL) != 0) return kGlobal;
        return kShootdown;
    }();
    if (method == kExpedited && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
    if (method == kGlobal && syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0) return;
    static std::mutex shootdownMutex;
    static void* const page =
        mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::lock_guard<std::mutex> lock(shootdownMutex);
    if (page == MAP_FAILED) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        return;
    }
    mprotect(page, PageSize(), PROT_READ | PROT_WRITE);
    __atomic_add_fetch(static_cast<int*>(page), 1, __ATOMIC_SEQ_CST);  // the page is present in the TLBs
    mprotect(page, PageSize(), PROT_NONE);
}
