// Tracked allocator over TLSF heaps: requests of at most 65,536 bytes come from a small heap,
// larger ones from the large heap. One recursive lock serialises the calls that reach the large
// heap and every call while a debug switch is on; small blocks bypass it, through per-thread caches
// (below) or straight to a small heap under that heap's own lock.
//
// Small heaps. There are eight; every thread starts on the first. The first thread that allocates
// stays there; another moves on to one of the others, in turn, whenever it finds the lock of its heap
// taken (trying the next ones the same way, and waiting only once all were taken), so that threads
// that allocate at once carve under different locks, a thread never waits a time slice for a holder
// that was descheduled while another heap is free, and a program whose threads never meet keeps every
// small block in the first heap. A block goes back to the heap it came
// from, whichever thread frees it. Such calls update the calling thread's share of the totals (below)
// and hold the thread's cache lock meanwhile, so that a reader of the whole allocator, who holds every
// cache, sees each block either in its heap and counted or not at all.
//
// Thread caches. A small block (user size up to 4 KiB, default alignment) that its caller frees is
// usually not given back to the heap: it stays a used block of the heap, marked parked in its tag,
// in a cache of the freeing thread, one list per user size. The next request of that size on the
// thread takes it again, re-stamped with its new origin, ID and time, without the allocator's or
// the heap's lock. The common free checks such a block in line, at the places a fresh carve gives
// its tag, guards and offset word, against the heap memory its thread found last in that part of
// the address space, and parks it without a call; any other free takes the full checks, which
// report whatever fails, so every free checks the same and reports the same. A request that finds its list empty carves, under the lock it takes anyway, a
// batch of further blocks of its size for the list (none at a size's first miss, then doubling), so
// that a thread takes the locks once per batch. A list that grows past its limit hands half of its
// blocks back to the heap in one locked batch, a cache past its byte limit half of every list; a
// thread's cache goes back to the heap when the thread ends. What callers and the log see stays
// exact: the totals count live blocks only (each cache keeps its own share, summed on reading;
// blocks carved ahead were never handed out and count nowhere), the dump leaves parked blocks out,
// and freeing, reallocating or sizing a parked block is the fault of a freed block. Readers of the
// whole allocator (dump, heap check, end) hold every cache while they read (CacheLockAll). A block
// that is the last used one of its heap memory is freed at once, so that the memory goes back to
// the system as the heap's rule says.
//
// Lock order: allocator lock, cache registry, a cache's lock, heap lock.
#include "memory/VqMemory.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <emmintrin.h>

#include "handle/VqThread.h"
#include "memory/VqHeap.h"
#include "memory/VqHeapInternal.h"
#include "memory/VqHelpers.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

constexpr size_t kSmallHeapLimit = 65536;
constexpr size_t kSmallHeapGrowth = 4 * 1024 * 1024;
constexpr size_t kLargeHeapGrowth = 32 * 1024 * 1024;
constexpr int kSmallHeapCount = 8;  // see "Small heaps" above

struct MEMORY_STATE {
    std::atomic<int64_t> TotalSize;  // user sizes of the live blocks the heaps counted
    std::atomic<int64_t> PeakSize;   // the most TotalSize reached since the last Memory_ResetAllocPeakSize
    std::atomic<int> BlockCount;
    int TraceAll;  // debug switches, all off
    int PrintTotals;
    int Check;
    int TraceSize;
    std::atomic<int> Initialized;
    MEMORY_HEAP SmallHeaps[kSmallHeapCount];
    MEMORY_HEAP LargeHeap;
    int LockCreated;
    TRACED_LOCK Lock;
};

MEMORY_STATE g_memory;

// ---- Thread caches ---------------------------------------------------------------------------------

constexpr uint32_t kCacheLimit = 4096;           // largest user size kept
constexpr int kCacheClasses = kCacheLimit / 16;  // one list per user size
constexpr int kCacheListMax = 128;               // blocks per list
constexpr uint32_t kCacheBytesMax = 512 * 1024;  // user bytes per cache
constexpr uint16_t kCacheIdBatch = 64;           // IDs taken from the heap at a time
constexpr uint32_t kRefillBytes = 16 * 1024;     // user bytes a refill carves at most
constexpr uint8_t kRefillMax = 32;               // blocks a refill carves at most beyond the one asked for

struct alignas(64) MEMORY_THREAD_CACHE {
    std::atomic<int> Busy;         // the cache's lock: its thread while it works, or a reader of the whole allocator
    MemTag* Lists[kCacheClasses];  // parked tags, chained through the first word of their user data; stored
                                   // atomically, as the owner peeks at a head before taking the lock
    uint16_t Counts[kCacheClasses];
    // Blocks the next miss of a list carves beyond the one asked for: none at the first miss, then
    // doubling with every further miss up to the list's batch.
    uint8_t Refill[kCacheClasses];
    uint32_t Bytes;  // user bytes parked
    // This thread's share of the totals: blocks it took from and gave to its cache.
    std::atomic<int64_t> TotalSize;
    std::atomic<int> BlockCount;
    uint16_t NextId, IdsLeft;
    MEMORY_HEAP* SmallHeap;   // the small heap this thread carves from
    bool KeepsFirstHeap;      // the first thread that allocated: it never moves
    const char* StampSource;  // the source path StampName was cut from
    char StampName[sizeof(MemTag::File)];
    MEMORY_THREAD_CACHE* Prev;
    MEMORY_THREAD_CACHE* Next;
};

std::recursive_mutex g_cacheRegistry;  // the list of caches
MEMORY_THREAD_CACHE* g_caches = nullptr;
bool g_firstCacheMade = false;              // (registry)
std::atomic<unsigned> g_smallHeapMoves{0};  // moves of threads from one small heap to the next so far
std::atomic<bool> g_cachesUsable{true};     // off while a debug switch is on: every call takes the locked path

thread_local MEMORY_THREAD_CACHE* t_cache = nullptr;
// Set while this thread holds every cache's lock: its own calls (the log allocates) take the
// locked path meanwhile.
thread_local bool t_readingAll = false;

// How a cache's owner and a reader of the whole allocator keep out of each other's way. The owner
// works on its cache on every call, so it takes no locked instruction: it marks the cache busy with a
// plain store and then looks whether a reader is at work. A reader, rare, announces itself, has
// every processor that runs one of the process's threads drain its write buffer, and then waits until
// no cache is busy: an owner either is seen busy or sees the reader and steps back until it is done.
// ThreadSanitizer does not know the drain as an ordering; those builds take a locked exchange instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool kFlushedCacheLock = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kFlushedCacheLock = false;
#else
constexpr bool kFlushedCacheLock = true;
#endif
#else
constexpr bool kFlushedCacheLock = true;
#endif

struct alignas(64) CACHE_READER {
    std::atomic<int> Active{0};  // a reader holds every cache
};
CACHE_READER g_cacheReader;

// Taken by the cache's own thread only.
[[gnu::always_inline]] inline void CacheLock(MEMORY_THREAD_CACHE* cache)
{
    if constexpr (kFlushedCacheLock) {
        for (;;) {
            cache->Busy.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (g_cacheReader.Active.load(std::memory_order_acquire) == 0) return;
            cache->Busy.store(0, std::memory_order_release);
            while (g_cacheReader.Active.load(std::memory_order_acquire) != 0) _mm_pause();
        }
    } else {
        while (cache->Busy.exchange(1, std::memory_order_acquire))
            while (cache->Busy.load(std::memory_order_relaxed)) _mm_pause();
    }
}

void CacheUnlock(MEMORY_THREAD_CACHE* cache) { cache->Busy.store(0, std::memory_order_release); }

// A reader takes every cache at once; the caller holds the registry, which keeps readers one at a time.
void CacheLockAll()
{
    if constexpr (kFlushedCacheLock) {
        g_cacheReader.Active.store(1, std::memory_order_relaxed);
        FlushProcessWriteBuffers();
        for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next)
            while (cache->Busy.load(std::memory_order_acquire) != 0) _mm_pause();
    } else {
        for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next) CacheLock(cache);
    }
}

void CacheUnlockAll()
{
    if constexpr (kFlushedCacheLock) {
        g_cacheReader.Active.store(0, std::memory_order_release);
    } else {
        for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next) CacheUnlock(cache);
    }
}

// Holds every cache's lock while a reader of the whole allocator works.
class AllCachesLocked {
public:
    AllCachesLocked() : registry_(g_cacheRegistry), outer_(!t_readingAll)
    {
        if (!outer_) return;
        CacheLockAll();
        t_readingAll = true;
    }
    ~AllCachesLocked()
    {
        if (!outer_) return;
        t_readingAll = false;
        CacheUnlockAll();
    }
    AllCachesLocked(const AllCachesLocked&) = delete;
    AllCachesLocked& operator=(const AllCachesLocked&) = delete;

private:
    std::lock_guard<std::recursive_mutex> registry_;
    bool outer_;
};

// The user data of a parked block, which lies at the default distance behind its tag (Parkable).
uint8_t* ParkedUserData(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag) + HEAP_USER_OFFSET; }

// The next block of a parked block's list, kept in the first word of its user data.
MemTag*& ChainOf(MemTag* tag) { return *reinterpret_cast<MemTag**>(ParkedUserData(tag)); }

// The totals: the heaps' count plus every cache's share. The caller holds the registry.
int64_t SumTotalSize()
{
    int64_t total = g_memory.TotalSize.load(std::memory_order_relaxed);
    for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next)
        total += cache->TotalSize.load(std::memory_order_relaxed);
    return total;
}

int SumBlockCount()
{
    int count = g_memory.BlockCount.load(std::memory_order_relaxed);
    for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next)
        count += cache->BlockCount.load(std::memory_order_relaxed);
    return count;
}

void PrintTotalsOf(int64_t total64, int count)
{
    const int total = total64 > INT_MAX ? INT_MAX : static_cast<int>(total64);
    Log_PrintfWide(u"\tTotal size:%d(%.3fkb)  Alloc num:%d", total,
                   static_cast<double>(static_cast<float>(total) / 1024.0f), count);
}

// Gives parked blocks back to the heap; the caller holds the allocator lock or its own cache's lock.
void FreeParked(MemTag* chain)
{
    while (chain != nullptr) {
        MemTag* next = ChainOf(chain);
        chain->Reserved = 0;
        Heap_FreeBlock(chain->UserAddress, 0, nullptr);
        chain = next;
    }
}

// Takes every parked block out of a cache, as one chain; the caller holds the cache's lock.
MemTag* TakeAllParked(MEMORY_THREAD_CACHE* cache)
{
    MemTag* all = nullptr;
    for (int c = 0; c < kCacheClasses; ++c) {
        for (MemTag* tag = cache->Lists[c]; tag;) {
            MemTag* next = ChainOf(tag);
            ChainOf(tag) = all;
            all = tag;
            tag = next;
        }
        __atomic_store_n(&cache->Lists[c], nullptr, __ATOMIC_RELAXED);
        cache->Counts[c] = 0;
        cache->Refill[c] = 0;
    }
    cache->Bytes = 0;
    return all;
}

TRACED_LOCK* AllocatorLock();

// The end of a thread: its parked blocks go back to the heap, its share of the totals to the
// heaps' count.
void CacheRelease(MEMORY_THREAD_CACHE* cache)
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    MemTag* parked;
    {
        std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
        CacheLock(cache);
        parked = TakeAllParked(cache);
        g_memory.TotalSize.fetch_add(cache->TotalSize.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_memory.BlockCount.fetch_add(cache->BlockCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (cache->Prev) cache->Prev->Next = cache->Next;
        else g_caches = cache->Next;
        if (cache->Next) cache->Next->Prev = cache->Prev;
        CacheUnlock(cache);
    }
    if (g_memory.Initialized) FreeParked(parked);
    VQ_UNLOCK(lock);
    std::free(cache);
}

struct CACHE_OWNER {
    ~CACHE_OWNER()
    {
        if (t_cache != nullptr) {
            MEMORY_THREAD_CACHE* cache = t_cache;
            t_cache = nullptr;
            CacheRelease(cache);
        }
    }
};

// This thread's cache, made on first use; null when none can be made.
[[gnu::noinline]] MEMORY_THREAD_CACHE* MakeThreadCache();

[[gnu::always_inline]] inline MEMORY_THREAD_CACHE* ThreadCache()
{
    if (MEMORY_THREAD_CACHE* cache = t_cache) [[likely]]
        return cache;
    return MakeThreadCache();
}

MEMORY_THREAD_CACHE* MakeThreadCache()
{
    static thread_local CACHE_OWNER owner;  // releases the cache when the thread ends
    (void)owner;
    // A cache line of its own for every cache: caches of other threads never share one.
    auto* cache = static_cast<MEMORY_THREAD_CACHE*>(
        std::aligned_alloc(alignof(MEMORY_THREAD_CACHE), sizeof(MEMORY_THREAD_CACHE)));
    if (cache == nullptr) return nullptr;
    std::memset(static_cast<void*>(cache), 0, sizeof *cache);
    std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
    cache->SmallHeap = &g_memory.SmallHeaps[0];
    cache->KeepsFirstHeap = !g_firstCacheMade;
    g_firstCacheMade = true;
    cache->Next = g_caches;
    if (g_caches) g_caches->Prev = cache;
    g_caches = cache;
    t_cache = cache;
    return cache;
}

// Raises the peak to a total just reached.
void RaisePeak(int64_t total)
{
    int64_t peak = g_memory.PeakSize.load(std::memory_order_relaxed);
    while (total > peak && !g_memory.PeakSize.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
}

// A block handed out by this thread without the allocator's lock goes into the thread's share of the
// totals (its owner alone writes it; readers sum the shares). The peak follows the totals as the
// thread sees them, the heaps' count and its own share: exact while other threads hold no share.
[[gnu::always_inline]] inline void ShareAdd(MEMORY_THREAD_CACHE* cache, uint32_t size)
{
    const int64_t share = cache->TotalSize.load(std::memory_order_relaxed) + size;
    cache->TotalSize.store(share, std::memory_order_relaxed);
    cache->BlockCount.store(cache->BlockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const int64_t seen = g_memory.TotalSize.load(std::memory_order_relaxed) + share;
    if (seen > g_memory.PeakSize.load(std::memory_order_relaxed)) RaisePeak(seen);
}

// This thread's share of the totals.
int64_t OwnShare() { return t_cache != nullptr ? t_cache->TotalSize.load(std::memory_order_relaxed) : 0; }

// A block taken back by this thread without the allocator's lock.
[[gnu::always_inline]] inline void ShareSub(MEMORY_THREAD_CACHE* cache, uint32_t size)
{
    cache->TotalSize.store(cache->TotalSize.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    cache->BlockCount.store(cache->BlockCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

// A parked block of the request's size, re-stamped for the caller; null when the cache has none. Like
// a block carved afresh, its contents are whatever the memory held. The quick form (Quick) calls no
// function, so that the allocation's first path keeps to a few registers: it also returns null when
// the thread has no cache yet, when the source path differs from the last one, or when the cache's
// IDs are used up, and the full form then does the work.
template <bool Quick> [[gnu::always_inline]] inline void* CacheTake(size_t size, const char* file, int line)
{
    if (t_readingAll) return nullptr;
    MEMORY_THREAD_CACHE* cache = Quick ? t_cache : ThreadCache();
    if (cache == nullptr) return nullptr;
    if (Quick && (file != cache->StampSource || file == nullptr || cache->IdsLeft == 0)) return nullptr;
    const int c = static_cast<int>((size + 15) >> 4) - 1;
    // The block about to be taken: its tag and first user bytes are fetched while the lock is taken
    // (a locked exchange would otherwise hold back these loads until it completes).
    if constexpr (!kFlushedCacheLock) {
        if (const MemTag* next = __atomic_load_n(&cache->Lists[c], __ATOMIC_RELAXED)) {
            __builtin_prefetch(next, 1);
            __builtin_prefetch(reinterpret_cast<const uint8_t*>(next) + HEAP_USER_OFFSET, 1);
        }
    }
    CacheLock(cache);
    MemTag* tag = cache->Lists[c];
    const uint8_t lineHigh =
        static_cast<uint8_t>((line < 0 ? 0u : static_cast<uint32_t>(line) >> 16) & MEMTAG_FLAG_LINE_HIGH);
    if (tag == nullptr || (tag->Flags & MEMTAG_FLAG_LINE_HIGH) != lineHigh) {
        CacheUnlock(cache);
        return nullptr;
    }
    __atomic_store_n(&cache->Lists[c], ChainOf(tag), __ATOMIC_RELAXED);
    cache->Counts[c]--;
    cache->Bytes -= tag->UserSize;
    if (!Quick && (file != cache->StampSource || file == nullptr)) {
        Heap_CutFileName(file, cache->StampName);
        cache->StampSource = file;
    }
    if (!Quick && cache->IdsLeft == 0) {
        cache->NextId = Heap_TakeIds(tag->Heap, kCacheIdBatch);
        cache->IdsLeft = kCacheIdBatch;
    }
    Heap_StampTagName(tag->Heap, tag, cache->StampName, line, cache->NextId++);
    cache->IdsLeft--;
    tag->Reserved = 0;
    ShareAdd(cache, tag->UserSize);
    CacheUnlock(cache);
    return ParkedUserData(tag);
}

bool IsSmallHeap(const MEMORY_HEAP* heap)
{
    return heap >= &g_memory.SmallHeaps[0] && heap < &g_memory.SmallHeaps[kSmallHeapCount];
}

// Calls work(heap) for every heap: the small ones in order, then the large one.
template <typename Work> void ForEachHeap(Work work)
{
    for (MEMORY_HEAP& heap : g_memory.SmallHeaps) work(&heap);
    work(&g_memory.LargeHeap);
}

// The small heap a request of this thread carves from.
MEMORY_HEAP* ThreadSmallHeap() { return t_cache != nullptr ? t_cache->SmallHeap : &g_memory.SmallHeaps[0]; }

// Only blocks laid out as a fresh carve makes them are parked, so that a block taken again looks exactly
// like a new one: the user data right behind the tag, and behind it at most the slack that a carve too
// small to split leaves in front of the end guard.
bool Parkable(const MemTag* tag)
{
    return IsSmallHeap(tag->Heap) && tag->UserSize <= kCacheLimit &&
           tag->UserAddress == reinterpret_cast<const uint8_t*>(tag) + HEAP_USER_OFFSET &&
           tag->Size >= tag->UserSize + HEAP_BLOCK_OVERHEAD &&
           tag->Size - (tag->UserSize + HEAP_BLOCK_OVERHEAD) < HEAP_MIN_TAG_SIZE;
}

// Moves the first half (rounded up) of list c of a cache onto *chain; the caller holds the cache's lock.
void TakeHalfOfList(MEMORY_THREAD_CACHE* cache, int c, MemTag** chain)
{
    for (int n = (cache->Counts[c] + 1) / 2; n > 0 && cache->Lists[c] != nullptr; --n) {
        MemTag* taken = cache->Lists[c];
        __atomic_store_n(&cache->Lists[c], ChainOf(taken), __ATOMIC_RELAXED);
        cache->Counts[c]--;
        cache->Bytes -= taken->UserSize;
        ChainOf(taken) = *chain;
        *chain = taken;
    }
}

// Files a block as parked in list c; the caller holds the cache's lock.
void ParkInList(MEMORY_THREAD_CACHE* cache, int c, MemTag* tag)
{
    tag->Reserved = MEMTAG_RESERVED_PARKED;
    ChainOf(tag) = cache->Lists[c];
    __atomic_store_n(&cache->Lists[c], tag, __ATOMIC_RELAXED);
    cache->Counts[c]++;
    cache->Bytes += tag->UserSize;
}

// Parks a checked live block that its caller frees; false when it must go back to the heap. A
// list at its limit hands half of its blocks to *overflow for the caller to give back; a cache at
// its byte limit hands half of every list, so that the next such batch is far off.
// A list at its limit or a cache at its byte limit (see CachePut): hands blocks to *overflow and
// unlocks the cache.
[[gnu::noinline]] void CacheOverflow(MEMORY_THREAD_CACHE* cache, int c, MemTag** overflow)
{
    if (cache->Counts[c] >= kCacheListMax) {
        TakeHalfOfList(cache, c, overflow);
    } else {
        for (int list = 0; list < kCacheClasses; ++list)
            if (cache->Counts[list] != 0) TakeHalfOfList(cache, list, overflow);
    }
    CacheUnlock(cache);
}

[[gnu::always_inline]] inline bool CachePut(MemTag* tag, MemTag** overflow)
{
    *overflow = nullptr;
    if (!Parkable(tag)) return false;
    // The last used block of its memory: freeing it gives the memory back.
    if (t_readingAll || __atomic_load_n(&tag->UseHeapMem->UseMemTagCount, __ATOMIC_RELAXED) <= 1) return false;
    MEMORY_THREAD_CACHE* cache = ThreadCache();
    if (cache == nullptr) return false;
    const int c = static_cast<int>(tag->UserSize >> 4) - 1;
    CacheLock(cache);
    if (cache->Counts[c] >= kCacheListMax || cache->Bytes + tag->UserSize > kCacheBytesMax) [[unlikely]] {
        CacheOverflow(cache, c, overflow);
        return false;
    }
    ParkInList(cache, c, tag);
    ShareSub(cache, tag->UserSize);
    CacheUnlock(cache);
    return true;
}

// The common free: a live block of a small heap, laid out as a fresh carve, that passes every check
// of a free, parked in this thread's cache without a call. False when any of that does not hold or
// is not known at once, or when its list or the cache is full: the full path then checks the block
// again, reports what fails, and parks or frees it.
[[gnu::always_inline]] inline bool CachePutQuick(void* pointer)
{
    MEMORY_THREAD_CACHE* cache = t_cache;
    if (cache == nullptr || t_readingAll) return false;
    const HeapInternal::HEAP_RANGE* range;
    MemTag* tag = HeapInternal::Heap_QuickFreeableTag(pointer, kCacheLimit, &range);
    // Not the last used block of its memory: freeing that one gives the memory back.
    if (tag == nullptr || !IsSmallHeap(range->Heap) ||
        __atomic_load_n(&range->Info->UseMemTagCount, __ATOMIC_RELAXED) <= 1)
        return false;
    const uint32_t userSize = tag->UserSize;
    const int c = static_cast<int>(userSize >> 4) - 1;
    CacheLock(cache);
    if (cache->Counts[c] >= kCacheListMax || cache->Bytes + userSize > kCacheBytesMax) [[unlikely]] {
        CacheUnlock(cache);
        return false;
    }
    ParkInList(cache, c, tag);
    ShareSub(cache, userSize);
    CacheUnlock(cache);
    return true;
}

// After a miss of this thread's cache for a request of size bytes (the block asked for is carved):
// carves further blocks of the same size while the locks are held anyway, and parks them, so that a
// thread that keeps asking for a size takes the locks once per batch. They were never handed out,
// so neither the heaps' count nor the cache's share counts them. The batch starts at none, so that a
// lone block of a fresh heap stays the only one of its memory. The caller holds the cache's lock, so
// that no reader sees a block carved but not yet parked.
void CacheRefill(MEMORY_THREAD_CACHE* cache, MEMORY_HEAP* heap, size_t size, const char* file, int line)
{
    const uint32_t userSize = static_cast<uint32_t>((size + 15) & ~size_t{15});
    const int c = static_cast<int>(userSize >> 4) - 1;
    const uint8_t lineHigh =
        static_cast<uint8_t>((line < 0 ? 0u : static_cast<uint32_t>(line) >> 16) & MEMTAG_FLAG_LINE_HIGH);
    const uint32_t batchMax = kRefillBytes / userSize < kRefillMax ? kRefillBytes / userSize : kRefillMax;
    const uint32_t count = cache->Refill[c];
    cache->Refill[c] = static_cast<uint8_t>(count == 0 ? 1 : (2 * count < batchMax ? 2 * count : batchMax));
    for (uint32_t n = 0; n < count; ++n) {
        if (cache->Counts[c] >= kCacheListMax / 2 || cache->Bytes + userSize > kCacheBytesMax / 2) break;
        void* block = Heap_Allocate(heap, size, 0, 0, file, line);
        if (block == nullptr) break;
        MemTag* tag = Heap_FindTag(block);
        if (!Parkable(tag) || (tag->Flags & MEMTAG_FLAG_LINE_HIGH) != lineHigh) {
            Heap_FreeBlock(block, 0, nullptr);
            break;
        }
        ParkInList(cache, c, tag);
    }
}

// This thread's cache, locked, for work on a small heap under that heap's lock alone (the cache's
// lock keeps readers of the whole allocator out meanwhile); null when the work must take the locked
// path: no cache, a reader at work on this thread, or the allocator not started.
MEMORY_THREAD_CACHE* LockCacheForSmallHeap()
{
    if (t_readingAll) return nullptr;
    MEMORY_THREAD_CACHE* cache = ThreadCache();
    if (cache == nullptr) return nullptr;
    CacheLock(cache);
    if (g_memory.Initialized.load(std::memory_order_acquire)) return cache;
    CacheUnlock(cache);
    return nullptr;
}

// A request of at most the small heaps' limit, carved from this thread's small heap under that heap's
// lock alone; null when it must take the locked path (see LockCacheForSmallHeap), or when the heap
// has no room (the locked path reports that).
void* SmallHeapAllocate(size_t size, int alignment, bool refill, const char* file, int line)
{
    MEMORY_THREAD_CACHE* cache = LockCacheForSmallHeap();
    if (cache == nullptr) return nullptr;
    MEMORY_HEAP* heap = cache->SmallHeap;
    CRITICAL_SECTION* held = nullptr;  // the heap's lock, taken on trial
    if (!cache->KeepsFirstHeap) {
        // A heap whose lock is taken is left for the next in turn: its holder may have been
        // descheduled, and waiting for it would cost a whole time slice. Once every other heap was
        // found taken too, the thread waits on the last one it tried.
        for (int tried = 1;; ++tried) {
            if (TryEnterCriticalSection(&heap->Lock.CriticalSection)) {
                held = &heap->Lock.CriticalSection;
                break;
            }
            const unsigned move = g_smallHeapMoves.fetch_add(1, std::memory_order_relaxed);
            heap = cache->SmallHeap = &g_memory.SmallHeaps[1 + move % (kSmallHeapCount - 1)];
            if (tried == kSmallHeapCount - 1) break;
        }
    }
    void* block = Heap_Allocate(heap, size, alignment, 0, file, line);
    if (held != nullptr) LeaveCriticalSection(held);
    if (block != nullptr) {
        ShareAdd(cache, Heap_NewBlockUserSize(block));
        if (refill) CacheRefill(cache, heap, size, file, line);
    }
    CacheUnlock(cache);
    return block;
}

// Frees a checked live block of a small heap under that heap's lock alone, with the blocks this
// thread's cache handed back (overflow); false when it must take the locked path.
bool SmallHeapFree(void* pointer, MemTag* overflow)
{
    MEMORY_THREAD_CACHE* cache = LockCacheForSmallHeap();
    if (cache == nullptr) return false;
    FreeParked(overflow);
    uint32_t size = 0;
    Heap_FreeBlock(pointer, 0, &size);
    ShareSub(cache, size);
    CacheUnlock(cache);
    return true;
}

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

bool Traced(size_t size)
{
    return g_memory.TraceSize < 0 || static_cast<size_t>(g_memory.TraceSize) == size || g_memory.TraceAll;
}

void Trace(const char16_t* label, const void* block)
{
    Log_WriteTextUtf16(label);
    Heap_LogTag(block, 0);
}

}  // namespace

void* Memory_Alloc(size_t size, const char* file, int line) { return Memory_AllocAligned(size, 0, file, line); }

namespace {

// A request that the quick form of CacheTake did not serve: the full form, then a small heap under
// its own lock, then the allocator's lock.
[[gnu::noinline]] void* AllocateSlow(size_t size, int alignment, const char* file, int line)
{
    const bool usable = g_cachesUsable.load(std::memory_order_relaxed);
    const bool cacheable = alignment == 0 && size - 1 < kCacheLimit && usable;
    if (cacheable) {
        if (void* block = CacheTake<false>(size, file, line)) return block;
    }
    if (usable && size - 1 < kSmallHeapLimit) {
        if (void* block = SmallHeapAllocate(size, alignment, cacheable, file, line)) return block;
    }
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (!g_memory.Initialized.load(std::memory_order_relaxed)) Memory_Initialize();
    MEMORY_HEAP* heap = size <= kSmallHeapLimit ? ThreadSmallHeap() : &g_memory.LargeHeap;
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
    const uint32_t userSize = Heap_NewBlockUserSize(block);
    RaisePeak(g_memory.TotalSize.fetch_add(userSize, std::memory_order_relaxed) + userSize + OwnShare());
    g_memory.BlockCount++;
    if (g_memory.PrintTotals) Memory_PrintTotals();
    if (g_memory.Check) Memory_CheckHeaps();
    if (MEMORY_THREAD_CACHE* cache = t_cache; cacheable && cache != nullptr && !t_readingAll) {
        CacheLock(cache);
        CacheRefill(cache, heap, size, file, line);
        CacheUnlock(cache);
    }
    VQ_UNLOCK(lock);
    return block;
}

// A free that this thread's cache did not take (tag: the checked tag, null while a debug switch is
// on): to a small heap under its own lock, or under the allocator's lock, with the blocks the cache
// handed back (overflow).
[[gnu::noinline]] void FreeSlow(void* pointer, const MemTag* tag, MemTag* overflow)
{
    if (tag != nullptr && IsSmallHeap(tag->Heap) && SmallHeapFree(pointer, overflow)) return;
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (overflow != nullptr) FreeParked(overflow);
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
    g_memory.TotalSize -= size;
    g_memory.BlockCount--;
    if (g_memory.PrintTotals) Memory_PrintTotals();
    VQ_UNLOCK(lock);
}

}  // namespace

// The first path calls no function but the slow one, as its last step.
void* Memory_AllocAligned(size_t size, int alignment, const char* file, int line)
{
    if (alignment == 0 && size - 1 < kCacheLimit && g_cachesUsable.load(std::memory_order_relaxed)) {
        if (void* block = CacheTake<true>(size, file, line)) [[likely]]
            return block;
    }
    return AllocateSlow(size, alignment, file, line);
}

void* Memory_AllocZeroed(size_t size, const char* file, int line)
{
    void* block = Memory_Alloc(size, file, line);
    if (block != nullptr) Memory_Fill(block, 0, static_cast<uint32_t>(size));
    return block;
}

namespace {

// A free that the quick park did not take: checked in full (the faults reported here), then parked
// or freed.
[[gnu::noinline]] void FreeChecked(void* pointer)
{
    MemTag* overflow = nullptr;
    if (g_cachesUsable.load(std::memory_order_relaxed)) {
        MemTag* tag = Heap_CheckFreeable(pointer);
        if (tag == nullptr) return;  // a heap fault is being reported
        if (CachePut(tag, &overflow)) return;
        FreeSlow(pointer, tag, overflow);
        return;
    }
    FreeSlow(pointer, nullptr, nullptr);
}

}  // namespace

// The first path calls no function but the full one, as its last step.
void Memory_Free(void* pointer)
{
    if (pointer == nullptr) return;
    if (g_cachesUsable.load(std::memory_order_relaxed) && CachePutQuick(pointer)) [[likely]]
        return;
    FreeChecked(pointer);
}

void* Memory_Realloc(void* pointer, size_t size, const char* file, int line)
{
    return Memory_ReallocAligned(pointer, size, 0, file, line);
}

void* Memory_ReallocAligned(void* pointer, size_t size, int alignment, const char* file, int line)
{
    if (pointer == nullptr) return Memory_AllocAligned(size, alignment, file, line);
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const uint32_t oldSize = Heap_PeekUserSize(pointer);
    void* block = ReallocMemory(pointer, 0, size, alignment, file, line);
    if (block == nullptr) {
        if (!Heap_IsInFault()) Memory_DumpAll();
        VQ_UNLOCK(lock);
        return nullptr;
    }
    const int64_t change = static_cast<int64_t>(Heap_NewBlockUserSize(block)) - oldSize;
    RaisePeak(g_memory.TotalSize.fetch_add(change, std::memory_order_relaxed) + change + OwnShare());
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
    {
        AllCachesLocked caches;
        Log_WriteTextUtf16(u"\n");
        Log_WriteTextUtf16(u"Alloc memory dump\n");
        if (g_memory.Initialized) {
            ForEachHeap(Heap_LogUsedTags);
        }
        PrintTotalsOf(SumTotalSize(), SumBlockCount());
        Log_WriteTextUtf16(u"\n");
    }
    VQ_UNLOCK(lock);
}

int Memory_CheckHeaps()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (g_memory.Initialized) {
        AllCachesLocked caches;
        ForEachHeap(HeapErrorCheck);
    }
    VQ_UNLOCK(lock);
    return 0;
}

// The totals are read without the allocator's lock; the registry keeps the list of caches whole
// while their shares are summed.
int Memory_GetAllocCount()
{
    std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
    return SumBlockCount();
}

int Memory_GetAllocTotalSize()
{
    std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
    const int64_t total = SumTotalSize();
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int64_t Memory_GetAllocPeakSize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const int64_t peak = g_memory.PeakSize.load(std::memory_order_relaxed);
    VQ_UNLOCK(lock);
    return peak;
}

void Memory_ResetAllocPeakSize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    {
        std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
        g_memory.PeakSize.store(SumTotalSize(), std::memory_order_relaxed);
    }
    VQ_UNLOCK(lock);
}

void Memory_PrintTotals()
{
    int64_t total;
    int count;
    {
        std::lock_guard<std::recursive_mutex> registry(g_cacheRegistry);
        total = SumTotalSize();
        count = SumBlockCount();
    }
    PrintTotalsOf(total, count);
}

int Memory_Initialize()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (!g_memory.Initialized.load(std::memory_order_relaxed)) {
        ForEachHeap([](MEMORY_HEAP* heap) {
            Heap_Initialize(heap, HEAP_METHOD_TLSF, 16, 1, IsSmallHeap(heap) ? kSmallHeapGrowth : kLargeHeapGrowth,
                            nullptr, Heap_SystemAlloc, Heap_SystemGetAddress, Heap_SystemGetSize, Heap_SystemFree,
                            nullptr, 0, 0, 0, nullptr, 0, nullptr);
        });
        // Set last: the small heaps' own path starts working on them once it reads this.
        g_memory.Initialized.store(1, std::memory_order_release);
    }
    VQ_UNLOCK(lock);
    return 0;
}

int Memory_UpdateTime()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    const uint16_t now = static_cast<uint16_t>((static_cast<unsigned>(System_GetTimeMs()) / 1000) & 0xFFFF);
    ForEachHeap([now](MEMORY_HEAP* heap) { Heap_StampTime(heap, now); });
    VQ_UNLOCK(lock);
    return 0;
}

int Memory_Terminate()
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    if (g_memory.Initialized) {
        AllCachesLocked caches;
        g_memory.Initialized = 0;
        // Every block goes with the heaps, parked ones too.
        for (MEMORY_THREAD_CACHE* cache = g_caches; cache; cache = cache->Next) {
            TakeAllParked(cache);
            cache->TotalSize.store(0, std::memory_order_relaxed);
            cache->BlockCount.store(0, std::memory_order_relaxed);
        }
        ForEachHeap(Heap_Terminate);
        g_memory.TotalSize = 0;
        g_memory.BlockCount = 0;
    }
    VQ_UNLOCK(lock);
    return 0;
}

MEMORY_HEAP* Memory_GetHeap(int large) { return large ? &g_memory.LargeHeap : &g_memory.SmallHeaps[0]; }

void Memory_SetDebugSwitches(int traceAll, int printTotals, int check, int traceSize)
{
    TRACED_LOCK* lock = AllocatorLock();
    VQ_LOCK(lock);
    g_memory.TraceAll = traceAll;
    g_memory.PrintTotals = printTotals;
    g_memory.Check = check;
    g_memory.TraceSize = traceSize;
    g_cachesUsable.store(!traceAll && !printTotals && !check && traceSize == 0, std::memory_order_relaxed);
    VQ_UNLOCK(lock);
}

}  // namespace ViRez
