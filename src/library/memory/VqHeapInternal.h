// Pieces shared by the heap's source files (VqHeap.cpp, VqHeapCheck.cpp, VqHeapRange.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory/VqHeap.h"
#include "system/VqLog.h"

namespace ViRez::HeapInternal {

// Set once a heap fault is being reported: from then on the heaps hand out and take back
// nothing, so that writing the message cannot touch a damaged heap.
extern std::atomic<int> g_HeapFault;

// Ends the process at once with exit code -1; nothing else runs.
[[noreturn]] void FaultStop();
// Writes the message (a format of Log_Printf with its values), then ends the process.
template <typename... Values> [[noreturn]] void Fault(const char16_t* format, Values... values)
{
    g_HeapFault.store(1, std::memory_order_relaxed);
    Log_Printf(format, values...);
    FaultStop();
}
// Writes the message and the tag's line, then ends the process.
[[noreturn]] void FaultWithTag(const char16_t* message, const MemTag* tag);

bool Heap_GuardsIntact(const MemTag* tag);

// ---- Address ranges of the heaps (VqHeapRange.cpp) ----------------------------------------------
// Every memory of a heap with inline tags (from its first tag to its end) and every separate tag
// array is recorded with its heap; the free path looks a pointer up here before it reads the
// memory around it. Lookups take no lock and cost O(log n) in the number of ranges.

constexpr int HEAP_RANGE_MAX = 16384;

struct HEAP_RANGE {
    uintptr_t Start;
    uintptr_t End;  // one past the last byte
    MEMORY_HEAP* Heap;
    HeapMemInfo* Info;  // the memory (inline tags); null for a separate tag array
};

// -1 when the table is full (the heap then cannot take more memory).
int RangeAdd(uintptr_t start, uintptr_t end, MEMORY_HEAP* heap, HeapMemInfo* info);
void RangeRemove(uintptr_t start);
// Removes every range of the heap.
void RangeRemoveHeap(const MEMORY_HEAP* heap);
// The range that holds the address, searched in the table; false when no heap owns it.
bool RangeSearch(uintptr_t address, HEAP_RANGE* out);

// Counts the table's changes: odd while one is under way.
extern std::atomic<uint32_t> g_rangeSequence;

// The ranges this thread found last, two per slot of 4 MiB granules of the address space (a heap
// memory is at least that large, so a granule meets at most two of them: where one ends and the
// next begins), each valid while the table's sequence number is still the one it was found under
// (an odd number never is one, so the first lookup searches). Kept only while no range nests in
// another, where a later address in it could belong to a nested range instead.
struct alignas(64) LAST_RANGE {
    HEAP_RANGE Range{};
    uint32_t Sequence = 1;
};
constexpr int kLastRangeShift = 22;
constexpr int kLastRangeSlots = 8;
extern constinit thread_local LAST_RANGE t_lastRanges[kLastRangeSlots][2];

// The remembered range of the address's slot that holds it (the first one when neither does).
inline const LAST_RANGE& LastRangeOf(uintptr_t address)
{
    const LAST_RANGE* ways = t_lastRanges[(address >> kLastRangeShift) % kLastRangeSlots];
    return ways[address - ways[0].Range.Start >= ways[0].Range.End - ways[0].Range.Start];
}

// Remembers a range found for the address under the sequence number, first in its slot.
inline void RememberRange(uintptr_t address, uint32_t sequence, const HEAP_RANGE& range)
{
    LAST_RANGE* ways = t_lastRanges[(address >> kLastRangeShift) % kLastRangeSlots];
    if (ways[0].Range.Start != range.Start) ways[1] = ways[0];
    ways[0].Sequence = sequence;
    ways[0].Range = range;
}

// The range that holds the address; false when no heap owns it. The range found last for its slot
// comes first.
inline bool RangeFind(uintptr_t address, HEAP_RANGE* out)
{
    const LAST_RANGE& last = LastRangeOf(address);
    if (g_rangeSequence.load(std::memory_order_acquire) == last.Sequence &&
        address - last.Range.Start < last.Range.End - last.Range.Start) {
        *out = last.Range;
        return true;
    }
    return RangeSearch(address, out);
}

inline int Heap_HighestBit(uint64_t value) { return 63 - __builtin_clzll(value); }
inline int Heap_LowestBit(uint32_t value) { return __builtin_ctz(value); }

// TLSF class of a size: f = highest set bit, s = the five bits below it (0 for f < 5).
void Heap_ClassOf(uint64_t size, int& first, int& second);

// The smallest size of class (f, s).
inline uint64_t ClassMinimum(int first, int second)
{
    return first < 5 ? uint64_t(1) << first : (uint64_t(1) << first) + (uint64_t(second) << (first - 5));
}

}  // namespace ViRez::HeapInternal
