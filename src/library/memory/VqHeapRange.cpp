// Heaps: the table of address ranges that every heap owns, so that a pointer handed back to a
// heap is known to lie in heap memory before anything around it is read.
#include <atomic>
#include <cstring>
#include <mutex>

#include "memory/VqHeapInternal.h"

namespace ViRez::HeapInternal {

std::atomic<uint32_t> g_rangeSequence{0};

namespace {

// The table sorted by start address. Writers (attach, detach, initialise and terminate: rare)
// serialise on a mutex and make the sequence number odd while they change the table; readers
// take no lock, copy what they found and retry when the sequence moved meanwhile. Every field
// is an atomic, so a reader that overlaps a writer sees torn values only until its retry.
// Ranges may nest (an owner can place a separate tag array inside another heap's memory); the
// highest end among an entry and all entries before it lets a lookup step back past nested
// ranges and stop as soon as no earlier range can hold the address.
struct RANGE_ENTRY {
    std::atomic<uintptr_t> Start;
    std::atomic<uintptr_t> End;
    std::atomic<uintptr_t> HighestEnd;
    std::atomic<MEMORY_HEAP*> Heap;
    std::atomic<HeapMemInfo*> Info;
};

RANGE_ENTRY g_ranges[HEAP_RANGE_MAX];
std::atomic<int> g_rangeCount{0};
std::mutex g_rangeWriter;
std::atomic<int> g_rangesNest{0};  // some range lies inside another

// A direct-mapped hint from 64 KiB granules of the address space to a range that covers (part
// of) one, so that most lookups need one probe. A hint is only a candidate; the search settles
// the rest (granules shared by two ranges, granules that alias, nested ranges).
constexpr int kGranuleShift = 16;
constexpr int kGranuleSlots = 16384;
std::atomic<int> g_granuleHints[kGranuleSlots];

void CopyEntry(RANGE_ENTRY& to, const RANGE_ENTRY& from)
{
    to.Start.store(from.Start.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.End.store(from.End.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.HighestEnd.store(from.HighestEnd.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.Heap.store(from.Heap.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.Info.store(from.Info.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Brackets one change of the table.
class RangeWrite {
public:
    RangeWrite() : lock_(g_rangeWriter)
    {
        g_rangeSequence.store(g_rangeSequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    ~RangeWrite()
    {
        g_rangeSequence.store(g_rangeSequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    RangeWrite(const RangeWrite&) = delete;
    RangeWrite& operator=(const RangeWrite&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

// Recomputes what the entries derive: the highest ends, whether ranges nest, the hints.
void UpdateIndex(int count)
{
    uintptr_t highest = 0;
    int nest = 0;
    for (int slot = 0; slot < kGranuleSlots; ++slot) g_granuleHints[slot].store(-1, std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const uintptr_t start = g_ranges[i].Start.load(std::memory_order_relaxed);
        const uintptr_t end = g_ranges[i].End.load(std::memory_order_relaxed);
        if (start < highest) nest = 1;
        if (end > highest) highest = end;
        g_ranges[i].HighestEnd.store(highest, std::memory_order_relaxed);
        uintptr_t granule = start >> kGranuleShift;
        for (int n = 0; n < kGranuleSlots && granule <= (end - 1) >> kGranuleShift; ++n, ++granule)
            g_granuleHints[granule % kGranuleSlots].store(i, std::memory_order_relaxed);
    }
    g_rangesNest.store(nest, std::memory_order_relaxed);
}

void RemoveAt(int index, int count)
{
    for (int i = index; i + 1 < count; ++i) CopyEntry(g_ranges[i], g_ranges[i + 1]);
    g_rangeCount.store(count - 1, std::memory_order_relaxed);
    UpdateIndex(count - 1);
}

}  // namespace

int RangeAdd(uintptr_t start, uintptr_t end, MEMORY_HEAP* heap, HeapMemInfo* info)
{
    if (start >= end) return -1;
    RangeWrite write;
    const int count = g_rangeCount.load(std::memory_order_relaxed);
    if (count == HEAP_RANGE_MAX) return -1;
    int at = count;
    while (at > 0 && g_ranges[at - 1].Start.load(std::memory_order_relaxed) > start) {
        CopyEntry(g_ranges[at], g_ranges[at - 1]);
        --at;
    }
    g_ranges[at].Start.store(start, std::memory_order_relaxed);
    g_ranges[at].End.store(end, std::memory_order_relaxed);
    g_ranges[at].Heap.store(heap, std::memory_order_relaxed);
    g_ranges[at].Info.store(info, std::memory_order_relaxed);
    g_rangeCount.store(count + 1, std::memory_order_relaxed);
    UpdateIndex(count + 1);
    return 0;
}

void RangeRemove(uintptr_t start)
{
    RangeWrite write;
    const int count = g_rangeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (g_ranges[i].Start.load(std::memory_order_relaxed) != start) continue;
        RemoveAt(i, count);
        return;
    }
}

void RangeRemoveHeap(const MEMORY_HEAP* heap)
{
    RangeWrite write;
    int count = g_rangeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count;) {
        if (g_ranges[i].Heap.load(std::memory_order_relaxed) == heap) {
            RemoveAt(i, count);
            --count;
        } else {
            ++i;
        }
    }
}

constinit thread_local LAST_RANGE t_lastRanges[kLastRangeSlots][2];

bool RangeSearch(uintptr_t address, HEAP_RANGE* out)
{
    for (;;) {
        const uint32_t sequence = g_rangeSequence.load(std::memory_order_acquire);
        if (sequence & 1) continue;
        // The hinted range first.
        const int hint = g_granuleHints[(address >> kGranuleShift) % kGranuleSlots].load(std::memory_order_relaxed);
        if (hint >= 0 && hint < HEAP_RANGE_MAX && !g_rangesNest.load(std::memory_order_relaxed)) {
            const RANGE_ENTRY& entry = g_ranges[hint];
            out->Start = entry.Start.load(std::memory_order_relaxed);
            out->End = entry.End.load(std::memory_order_relaxed);
            out->Heap = entry.Heap.load(std::memory_order_relaxed);
            out->Info = entry.Info.load(std::memory_order_relaxed);
            const bool inside = address - out->Start < out->End - out->Start;
            std::atomic_thread_fence(std::memory_order_acquire);
            if (g_rangeSequence.load(std::memory_order_relaxed) != sequence) continue;
            if (inside) {
                RememberRange(address, sequence, *out);
                return true;
            }
        }
        // Else the last range that starts at or below the address, by a search without branches on
        // the data (the addresses handed back come in no predictable order).
        int count = g_rangeCount.load(std::memory_order_relaxed);
        if (count > HEAP_RANGE_MAX) count = HEAP_RANGE_MAX;
        int low = 0;
        if (count > 0) {
            int base = 0;
            for (int n = count; n > 1;) {
                const int half = n / 2;
                base = g_ranges[base + half].Start.load(std::memory_order_relaxed) <= address ? base + half : base;
                n -= half;
            }
            low = base + (g_ranges[base].Start.load(std::memory_order_relaxed) <= address ? 1 : 0);
        }
        // Then back over nested ranges, while an earlier range can still reach the address.
        bool found = false;
        for (int i = low - 1; i >= 0 && !found && g_ranges[i].HighestEnd.load(std::memory_order_relaxed) > address;
             --i) {
            const RANGE_ENTRY& entry = g_ranges[i];
            out->Start = entry.Start.load(std::memory_order_relaxed);
            out->End = entry.End.load(std::memory_order_relaxed);
            out->Heap = entry.Heap.load(std::memory_order_relaxed);
            out->Info = entry.Info.load(std::memory_order_relaxed);
            found = address < out->End;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_rangeSequence.load(std::memory_order_relaxed) != sequence) continue;
        if (found && !g_rangesNest.load(std::memory_order_relaxed)) RememberRange(address, sequence, *out);
        return found;
    }
}

}  // namespace ViRez::HeapInternal
