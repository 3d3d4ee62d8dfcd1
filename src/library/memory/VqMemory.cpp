// Tracked allocator over two TLSF heaps: requests of at most 65,536 bytes come from the small
// heap, larger ones from the large heap. One recursive lock serialises every call but the three
// plain readers of the totals.
#include "memory/VqMemory.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "handle/VqThread.h"
#include "memory/VqHeap.h"
#include "memory/VqHelpers.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

constexpr size_t kSmallHeapLimit = 65536;
constexpr size_t kSmallHeapGrowth = 4 * 1024 * 1024;
constexpr size_t kLargeHeapGrowth = 32 * 1024 * 1024;

struct MEMORY_STATE {
    // The totals are written under the lock and read without it, so they are atomics. The sum of
    // the user sizes is kept in 64 bits: live blocks may add up to more than an int holds here.
    std::atomic<int64_t> TotalSize;
    std::atomic<int> BlockCount;
    int TraceAll;  // debug switches, all off
    int PrintTotals;
    int Check;
    int TraceSize;
    int Initialized;
    MEMORY_HEAP SmallHeap;
    MEMORY_HEAP LargeHeap;
    int LockCreated;
    TRACED_LOCK Lock;
    int64_t PeakSize;  // the most TotalSize reached since the last Memory_ResetAllocPeakSize
};

MEMORY_STATE g_memory;

// The allocator's lock, created on first use.
TRACED_LOCK* AllocatorLock()
{
    static TRACED_LOCK* const lock = [] {
        Thread_InitLock(&g_memory.Lock);
        g_memory.LockCreated = 1;
        return &g_memory.Lock;
    }();
    return lock;
}

// The platform's part of the allocator's start, clock and end: this platform needs none.
int PlatformInitialize() { return 0; }
int PlatformUpdateTime() { return 0; }
int PlatformTerminate() { return 0; }

bool Traced(size_t size)
{
    return g_memory.TraceSize < 0 || static_cast<size_t>(g_memory.TraceSize) == size || g_memory.TraceAll;
}

void Trace(const char16_t* label, const void* block)
{
    Log_WriteTextUtf16(label);
    Heap_LogTag(block, 0);
}

// Adds a change of the live blocks' sizes to the total; the caller holds the lock.
void AddToTotal(int64_t change)
{
    const int64_t total = g_memory.TotalSize.load(std::memory_order_relaxed) + change;
    g_memory.TotalSize.store(total, std::memory_order_relaxed);
    if (total > g_memory.PeakSize) g_memory.PeakSize = total;
}

void AddToCount(int change)
{
    g_memory.BlockCount.store(g_memory.BlockCount.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

}  // namespace

void* Memory_Alloc(size_t size, const char* file, int line) { return Memory_AllocAligned(size, 0, file, line); }

void* Memory_AllocAligned(size_t size, int alignment, const char* file, int line)
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (!g_memory.Initialized) Memory_Initialize();
    MEMORY_HEAP* heap = size <= kSmallHeapLimit ? &g_memory.SmallHeap : &g_memory.LargeHeap;
    void* block = Heap_Allocate(heap, size, alignment, 0, file, line);
    if (block == nullptr) {
        // Not while a heap fault is being reported: the heaps are damaged and the process ends.
        if (!Heap_IsInFault()) {
            Memory_DumpAll();
            Memory_CheckHeaps();
        }
        VQ_UNLOCK(lock);
        return nullptr;
    }
    if (Traced(size)) Trace(u"mem alloc  ", block);
    AddToTotal(GetAllocSize(block, 0));
    AddToCount(1);
    if (g_memory.PrintTotals) Memory_PrintTotals();
    if (g_memory.Check) Memory_CheckHeaps();
    VQ_UNLOCK(lock);
    return block;
}

void* Memory_AllocZeroed(size_t size, const char* file, int line)
{
    void* block = Memory_Alloc(size, file, line);
    if (block != nullptr) Memory_Fill(block, 0, static_cast<uint32_t>(size));
    return block;
}

// The block's size comes from the free itself, which checks the block first: a pointer that is no
// live block is reported with the free's own messages (the magic, a damaged guard, a second free).
void Memory_Free(void* pointer)
{
    if (pointer == nullptr) return;
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (g_memory.Check) Memory_CheckHeaps();
    uint32_t size = 0;
    if (g_memory.TraceAll || g_memory.TraceSize != 0) {
        // Read without checks: a block that is not live is reported by FreeMemory itself.
        size = Heap_PeekUserSize(pointer);
        if (size != 0 && Traced(size)) Trace(u"mem free  ", pointer);
        FreeMemory(pointer, 0);
    } else {
        Heap_FreeBlock(pointer, 0, &size);
    }
    AddToTotal(-static_cast<int64_t>(size));
    AddToCount(-1);
    if (g_memory.PrintTotals) Memory_PrintTotals();
    VQ_UNLOCK(lock);
}

void* Memory_Realloc(void* pointer, size_t size, const char* file, int line)
{
    return Memory_ReallocAligned(pointer, size, 0, file, line);
}

// The old size comes from GetAllocSize, which checks the pointer first: a freed or foreign
// pointer ends in its "GetAllocSize Error" messages before the reallocation looks at it (also
// when the new size is 0, which the reallocation refuses before its own checks).
void* Memory_ReallocAligned(void* pointer, size_t size, int alignment, const char* file, int line)
{
    if (pointer == nullptr) return Memory_AllocAligned(size, alignment, file, line);
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const uint32_t oldSize = GetAllocSize(pointer, 0);
    void* block = ReallocMemory(pointer, 0, size, alignment, file, line);
    if (block == nullptr) {
        if (!Heap_IsInFault()) Memory_DumpAll();
        VQ_UNLOCK(lock);
        return nullptr;
    }
    AddToTotal(static_cast<int64_t>(GetAllocSize(block, 0)) - oldSize);
    if (Traced(size)) Trace(u"mem realloc  ", block);
    if (g_memory.PrintTotals) Memory_PrintTotals();
    if (g_memory.Check) Memory_CheckHeaps();
    VQ_UNLOCK(lock);
    return block;
}

void Memory_DumpAll()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    Log_WriteTextUtf16(u"\n");
    Log_WriteTextUtf16(u"Alloc memory dump\n");
    if (g_memory.Initialized) {
        Heap_LogUsedTags(&g_memory.SmallHeap);
        Heap_LogUsedTags(&g_memory.LargeHeap);
    }
    Memory_PrintTotals();
    Log_WriteTextUtf16(u"\n");
    VQ_UNLOCK(lock);
}

int Memory_CheckHeaps()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    // Heaps that do not exist yet have nothing to check (and no lock to take).
    if (g_memory.Initialized) {
        HeapErrorCheck(&g_memory.SmallHeap);
        HeapErrorCheck(&g_memory.LargeHeap);
    }
    VQ_UNLOCK(lock);
    return 0;
}

int Memory_GetAllocCount() { return g_memory.BlockCount.load(std::memory_order_relaxed); }

int Memory_GetAllocTotalSize()
{
    const int64_t total = g_memory.TotalSize.load(std::memory_order_relaxed);
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int64_t Memory_GetAllocPeakSize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const int64_t peak = g_memory.PeakSize;
    VQ_UNLOCK(lock);
    return peak;
}

void Memory_ResetAllocPeakSize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    g_memory.PeakSize = g_memory.TotalSize.load(std::memory_order_relaxed);
    VQ_UNLOCK(lock);
}

void Memory_PrintTotals()
{
    const int total = Memory_GetAllocTotalSize();
    Log_PrintfWide(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", total,
                   static_cast<double>(static_cast<float>(total) / 1024.0f), Memory_GetAllocCount());
}

int Memory_Initialize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (!g_memory.Initialized) {
        g_memory.Initialized = 1;
        Heap_Initialize(&g_memory.SmallHeap, HEAP_METHOD_TLSF, 16, 1, kSmallHeapGrowth, nullptr, Heap_SystemAlloc,
                        Heap_SystemGetAddress, Heap_SystemGetSize, Heap_SystemFree, nullptr, 0, 0, 0, nullptr, 0,
                        nullptr);
        Heap_Initialize(&g_memory.LargeHeap, HEAP_METHOD_TLSF, 16, 1, kLargeHeapGrowth, nullptr, Heap_SystemAlloc,
                        Heap_SystemGetAddress, Heap_SystemGetSize, Heap_SystemFree, nullptr, 0, 0, 0, nullptr, 0,
                        nullptr);
    }
    PlatformInitialize();
    VQ_UNLOCK(lock);
    return 0;
}

int Memory_UpdateTime()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const uint16_t now = static_cast<uint16_t>((static_cast<unsigned>(System_GetTimeMs()) / 1000) & 0xFFFF);
    Heap_StampTime(&g_memory.SmallHeap, now);
    Heap_StampTime(&g_memory.LargeHeap, now);
    PlatformUpdateTime();
    VQ_UNLOCK(lock);
    return 0;
}

int Memory_Terminate()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (g_memory.Initialized) {
        g_memory.Initialized = 0;
        Heap_Terminate(&g_memory.SmallHeap);
        Heap_Terminate(&g_memory.LargeHeap);
        // The totals count live blocks: every block went with the heaps, so none is left. (Kept,
        // they would count blocks that no longer exist, and a later start would add its own to them.)
        g_memory.TotalSize.store(0, std::memory_order_relaxed);
        g_memory.BlockCount.store(0, std::memory_order_relaxed);
    }
    PlatformTerminate();
    VQ_UNLOCK(lock);
    return 0;
}

MEMORY_HEAP* Memory_GetHeap(int large) { return large ? &g_memory.LargeHeap : &g_memory.SmallHeap; }

void Memory_SetDebugSwitches(int traceAll, int printTotals, int check, int traceSize)
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    g_memory.TraceAll = traceAll;
    g_memory.PrintTotals = printTotals;
    g_memory.Check = check;
    g_memory.TraceSize = traceSize;
    VQ_UNLOCK(lock);
}

}  // namespace ViRez
