// Temporary stand-in over the C runtime until the tracked allocator lands.
#include "VqMemory.h"

#include <cstdlib>
#include <cstring>

namespace ViRez {

// Serves all blocks from the C runtime heap, so Memory_Free releases a block from any of these
// calls, aligned ones included. A size of 0 yields null, and file and line are not recorded.
// Initialization, checks and counts do no work and return 0.
void* Memory_Alloc(size_t size, const char*, int) { return size ? std::malloc(size) : nullptr; }
void* Memory_AllocAligned(size_t size, int, const char* file, int line) { return Memory_Alloc(size, file, line); }
void* Memory_AllocZeroed(size_t size, const char*, int) { return size ? std::calloc(1, size) : nullptr; }
void Memory_Free(void* pointer) { std::free(pointer); }
// A null pointer acts as a new allocation; size 0 returns null without freeing the old block.
void* Memory_Realloc(void* pointer, size_t size, const char*, int) { return size ? std::realloc(pointer, size) : nullptr; }
void* Memory_ReallocAligned(void* pointer, size_t size, int, const char* file, int line) { return Memory_Realloc(pointer, size, file, line); }
void Memory_DumpAll() {}
int Memory_CheckHeaps() { return 0; }
int Memory_GetAllocCount() { return 0; }
int Memory_GetAllocTotalSize() { return 0; }
void Memory_PrintTotals() {}
int Memory_Initialize() { return 0; }
int Memory_UpdateTime() { return 0; }
int Memory_Terminate() { return 0; }

} // namespace ViRez
