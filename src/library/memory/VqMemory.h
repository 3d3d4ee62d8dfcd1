// Tracked allocator: every block carries a tag with its origin (source file and line), an ID, a
// time stamp and its size, fenced by guard bytes. Blocks come from two TLSF heaps (VqHeap.h):
// requests of at most 65,536 bytes from the small heap, larger ones from the large heap. One lock
// serialises every call but the three plain readers of the totals (count, total size, totals line).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViRez {

struct MEMORY_HEAP;

// Every call names the caller's source file (may be null) and line. Sizes above 4 GiB, and
// requests whose block would not fit a tag's 32-bit size, are refused with null.
void* Memory_Alloc(size_t size, const char* file, int line);
void* Memory_AllocAligned(size_t size, int alignment, const char* file, int line);
void* Memory_AllocZeroed(size_t size, const char* file, int line);
void Memory_Free(void* pointer);
void* Memory_Realloc(void* pointer, size_t size, const char* file, int line);
void* Memory_ReallocAligned(void* pointer, size_t size, int alignment, const char* file, int line);
void Memory_DumpAll();
int Memory_CheckHeaps();
int Memory_GetAllocCount();
int Memory_GetAllocTotalSize();
// The most the live blocks' sizes came to since the last reset (which starts it at the present
// total): how much memory a call asked for at its height.
int64_t Memory_GetAllocPeakSize();
void Memory_ResetAllocPeakSize();
void Memory_PrintTotals();
int Memory_Initialize();
int Memory_UpdateTime();
int Memory_Terminate();

// The small heap (large 0) or the large heap, for inspection.
MEMORY_HEAP* Memory_GetHeap(int large);
// Debug switches (all 0 by default): trace every call, log the totals after every call, check
// both heaps around every call, trace calls of one size (negative: every call).
void Memory_SetDebugSwitches(int traceAll, int printTotals, int check, int traceSize);

}  // namespace ViRez

// Allocation with the caller's source file and line.
#define VQ_ALLOC(size) ::ViRez::Memory_Alloc((size), __FILE__, __LINE__)
#define VQ_ALLOC_ZEROED(size) ::ViRez::Memory_AllocZeroed((size), __FILE__, __LINE__)
#define VQ_REALLOC(pointer, size) ::ViRez::Memory_Realloc((pointer), (size), __FILE__, __LINE__)
#define VQ_FREE(pointer) ::ViRez::Memory_Free(pointer)
