// Pieces shared by the heap's source files (VqHeap.cpp, VqHeapCheck.cpp, VqHeapRange.cpp) and by
// the allocator's common free (VqMemory.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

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

// The tag of a block that its caller frees, when the block lies as a fresh carve of at most
// maxUserSize bytes leaves it (user data at the default distance behind the tag, less than a
// smallest tag of slack in front of the end guard), in a range this thread found before, and
// passes every check Heap_CheckFreeable makes: null otherwise, and the caller then takes
// Heap_CheckFreeable, which reports whatever fails. The tag's fields lie at fixed distances from
// the pointer, so they are read while the offset word is still on its way; the checks are folded
// into few branches, none taken on the way through.
// *range: the range the block lies in (its heap and memory, as the tag names them).
[[gnu::always_inline]] inline MemTag* Heap_QuickFreeableTag(const void* pointer, uint32_t maxUserSize,
                                                            const HEAP_RANGE** range)
{
    static_assert(HEAP_GUARD_SIZE == 16, "one vector per guard");
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const LAST_RANGE& last = LastRangeOf(p);
    const uintptr_t start = last.Range.Start;
    if (g_rangeSequence.load(std::memory_order_acquire) != last.Sequence ||
        ((p & (HEAP_ALIGN_UNIT - 1)) | static_cast<uintptr_t>(last.Range.Info == nullptr)) != 0 ||
        p - start < HEAP_USER_OFFSET || p - start >= last.Range.End - start)
        return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(p - HEAP_USER_OFFSET);
    auto* tag = reinterpret_cast<MemTag*>(p - HEAP_USER_OFFSET);
    uint32_t offset;
    __builtin_memcpy(&offset, bytes + HEAP_USER_OFFSET - sizeof offset, sizeof offset);
    const uint32_t userSize = tag->UserSize, size = tag->Size;
    uint16_t state;  // Flags, then Reserved: used, and 0 (parked blocks and any other value go the full way)
    __builtin_memcpy(&state, &tag->Flags, sizeof state);
    static_assert(offsetof(MemTag, Reserved) == offsetof(MemTag, Flags) + 1, "flags and reserved side by side");
    // The block's place: offset word, magic, user address, its end inside the memory, live.
    if ((offset ^ HEAP_USER_OFFSET) != 0 || __builtin_memcmp(tag->MagicID, "DMEM", 4) != 0 ||
        reinterpret_cast<uintptr_t>(tag->UserAddress) != p || userSize - 1 >= maxUserSize ||
        size - (userSize + HEAP_BLOCK_OVERHEAD) >= HEAP_MIN_TAG_SIZE ||
        size > last.Range.End - (p - HEAP_USER_OFFSET) || (state & (0xFF00u | MEMTAG_FLAG_USED)) != MEMTAG_FLAG_USED)
        return nullptr;
    // Both guards, and the heap and memory the tag names (those of the range it lies in), in one
    // compare; no heap fault being reported.
    static_assert(offsetof(MemTag, UseHeapMem) == offsetof(MemTag, Heap) + 8 &&
                      offsetof(HEAP_RANGE, Info) == offsetof(HEAP_RANGE, Heap) + 8,
                  "heap and memory side by side");
    const __m128i guard = _mm_set1_epi8(static_cast<char>(HEAP_GUARD_BYTE));
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + sizeof(MemTag)));
    const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - HEAP_GUARD_SIZE));
    const __m128i owner = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tag->Heap));
    const __m128i found = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&last.Range.Heap));
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(front, guard), _mm_cmpeq_epi8(end, guard)),
                                       _mm_cmpeq_epi8(owner, found));
    if (_mm_movemask_epi8(same) != 0xFFFF || g_HeapFault.load(std::memory_order_relaxed) != 0) return nullptr;
    *range = &last.Range;
    return tag;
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
