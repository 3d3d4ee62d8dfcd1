// Pieces shared by the heap's source files (VqHeap.cpp, VqHeapCheck.cpp).
#pragma once

#include <atomic>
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
