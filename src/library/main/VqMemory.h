// Tracked allocator: every block carries a tag with its origin (source file and line), an ID, a
// time stamp and its size, fenced by guard bytes. Blocks come from two TLSF heaps (VqHeap.h):
// requests of at most 65,536 bytes from the small heap, larger ones from the large heap.
#pragma once

#include <cstddef>

namespace ViRez {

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
void Memory_PrintTotals();
int Memory_Initialize();
int Memory_UpdateTime();
int Memory_Terminate();

} // namespace ViRez

// Allocation with the caller's source file and line.
#define VQ_ALLOC(size) ::ViRez::Memory_Alloc((size), __FILE__, __LINE__)
#define VQ_ALLOC_ZEROED(size) ::ViRez::Memory_AllocZeroed((size), __FILE__, __LINE__)
#define VQ_REALLOC(pointer, size) ::ViRez::Memory_Realloc((pointer), (size), __FILE__, __LINE__)
#define VQ_FREE(pointer) ::ViRez::Memory_Free(pointer)
