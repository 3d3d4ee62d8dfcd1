// Heaps that carve memory taken from the system (or handed over by their owner) into tagged,
// guarded blocks. Free space is found either through a two-level segregated fit index (TLSF,
// constant time) or through an address-ordered free list. The tag records (MemTag) sit either
// inside the managed memory in front of every block or in arrays supplied by the owner.
//
// Layout of a block with inline tags (every tag starts on a 16-byte boundary):
//   tag | front guard (16 x 0xAA) | ... | offset word | user data | padding | end guard (16 x 0xAA)
// The 32-bit offset word right in front of the user data holds the distance back to the tag; the
// end guard fills the last 16 bytes that the tag covers.
//
// Every inconsistency a heap finds is logged and ends the process at once (exit code -1). A
// pointer handed back to a heap (free, reallocation, size query) is first looked up among the
// address ranges of all heaps: one that lies in no heap memory, or whose offset word or tag does
// not describe a block there, is reported without reading anything outside heap memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handle/VqThread.h"

namespace ViRez {

struct MEMORY_HEAP;
struct HeapMemInfo;

// The record in front of every block; it also describes free stretches of a heap.
struct MemTag {
    char MagicID[4];  // "DMEM"
    char File[18];    // the last at most 17 characters of the caller's source path; "Free" in a free tag
    uint8_t Flags;    // MEMTAG_FLAG_...
    uint8_t Reserved;
    uint8_t FLI;  // TLSF class of a free tag
    uint8_t SLI;
    uint16_t ID;
    uint16_t Time;
    uint16_t Line;          // low 16 bits of the line; bits 16-17 are in Flags
    uint32_t Size;          // bytes from this tag to the next one (or to the end of its memory)
    uint8_t* AllocAddress;  // start of the memory the tag describes (the tag itself when inline)
    uint8_t* UserAddress;
    uint32_t UserSize;  // requested size rounded up to the alignment
    MemTag* Prev;       // the heap's list of all tags, in address order within one memory
    MemTag* Next;
    MemTag* ListPrev;  // the free list the tag is filed in, or the heap's used list
    MemTag* ListNext;
    MEMORY_HEAP* Heap;
    HeapMemInfo* UseHeapMem;
};

constexpr uint8_t MEMTAG_FLAG_LINE_HIGH = 0x03;  // bits 16-17 of the line number
constexpr uint8_t MEMTAG_FLAG_USED = 0x04;
constexpr uint8_t MEMTAG_FLAG_NEXT_ADJACENT = 0x08;  // Next lies directly behind this tag
constexpr uint8_t MEMTAG_FLAG_PREV_ADJACENT = 0x10;  // Prev lies directly in front of this tag
// A block in use by its caller.
inline bool Heap_IsLive(const MemTag* tag) { return (tag->Flags & MEMTAG_FLAG_USED) != 0; }

// A block of system memory as the system-memory callbacks describe it.
struct HEAP_SYSTEM_MEMORY {
    void* Address;
    size_t Size;
};

using HEAP_SYSTEM_ALLOC = int (*)(void* data, HEAP_SYSTEM_MEMORY* memory, size_t size);
using HEAP_SYSTEM_GET_ADDRESS = void* (*)(void* data, HEAP_SYSTEM_MEMORY* memory);
using HEAP_SYSTEM_GET_SIZE = size_t (*)(void* data, HEAP_SYSTEM_MEMORY* memory);
using HEAP_SYSTEM_FREE = void (*)(void* data, HEAP_SYSTEM_MEMORY* memory);

// One block of memory attached to a heap; with inline tags it sits at the block's aligned start.
struct HeapMemInfo {
    uint8_t* BaseAddress;
    size_t Size;
    uint8_t* AlignedStart;
    size_t UsableSize;
    uint8_t* FirstTagAddress;
    size_t FirstTagArea;  // sum of the Size of all tags in this memory
    int UseMemTagCount;
    MemTag* FirstTag;
    HeapMemInfo* Prev;
    HeapMemInfo* Next;
    uint32_t Flags;  // HEAPMEM_FLAG_...
    HEAP_SYSTEM_MEMORY System;
};

constexpr uint32_t HEAPMEM_FLAG_SYSTEM = 0x01;  // obtained through the callbacks, given back automatically

enum HEAP_METHOD : int {
    HEAP_METHOD_LIST = 0,  // address-ordered free list
    HEAP_METHOD_TLSF = 1,
};

struct MEMORY_HEAP {
    int AutoGrow;
    size_t MinimumGrowth;
    void* CallbackData;
    HEAP_SYSTEM_ALLOC SystemAlloc;
    HEAP_SYSTEM_GET_ADDRESS SystemGetAddress;
    HEAP_SYSTEM_GET_SIZE SystemGetSize;
    HEAP_SYSTEM_FREE SystemFree;
    int Method;
    int Aligned;
    uint16_t IDCounter;
    uint16_t Time;  // written by Heap_StampTime without the heap lock, so read and written atomically
    int UseSeparateInfo;
    int SepTagArrayLength;
    int SepTagArrayUseNum;
    MemTag* SepTagArray;
    MemTag* SpareTags;  // chained through Next
    int SepHeapMemArrayLength;
    int SepHeapMemArrayUseNum;
    HeapMemInfo* SepHeapMemArray;
    HeapMemInfo* SpareHeapMems;  // chained through Next
    HeapMemInfo* HeapMemList;    // newest first
    int FreeTagNum;
    int64_t TotalFreeSize;
    MemTag* FirstTag;
    MemTag* LastTag;
    int UseTagNum;
    int64_t TotalUseSize;
    MemTag* UsedHead;
    MemTag* UsedTail;
    TRACED_LOCK Lock;
    uint32_t FirstLevelBitmap;
    uint32_t SecondLevelBitmaps[32];
    MemTag* FreeLists[32][32];
    MemTag* ListFreeHead;  // list method: free tags in address order
    MemTag* ListFreeTail;
};

// Sizes derived from the tag record. With 8-byte pointers the tag is larger than on a 32-bit
// system; every size below keeps its meaning.
constexpr size_t HEAP_ALIGN_UNIT = 16;
constexpr size_t HeapRoundUp16(size_t value) { return (value + HEAP_ALIGN_UNIT - 1) & ~(HEAP_ALIGN_UNIT - 1); }
constexpr size_t HEAP_GUARD_SIZE = 16;
constexpr uint8_t HEAP_GUARD_BYTE = 0xAA;
// Lowest distance from a tag to its user data: tag, front guard and offset word.
constexpr size_t HEAP_USER_OFFSET_MIN = sizeof(MemTag) + HEAP_GUARD_SIZE + sizeof(uint32_t);
// The distance with the default alignment of 16.
constexpr size_t HEAP_USER_OFFSET = HeapRoundUp16(HEAP_USER_OFFSET_MIN);
// Smallest Size of a used block beyond its user size.
constexpr size_t HEAP_BLOCK_OVERHEAD = HEAP_USER_OFFSET + HEAP_GUARD_SIZE;
// Added to a request to find a tag that holds it; also the smallest free tag a split leaves.
constexpr size_t HEAP_MIN_TAG_SIZE = HEAP_BLOCK_OVERHEAD + 2 * HEAP_GUARD_SIZE;
// Space the HeapMemInfo takes in front of the first tag (inline tags).
constexpr size_t HEAP_INFO_SPAN = HeapRoundUp16(sizeof(HeapMemInfo));
// Smallest usable memory a heap with inline tags accepts.
constexpr size_t HEAP_MIN_MEMORY_SIZE = HEAP_INFO_SPAN + HEAP_MIN_TAG_SIZE;
// Largest Size a tag can hold (its Size field is 32 bits wide).
constexpr size_t HEAP_MAX_TAG_SIZE = 0xFFFFFFF0u;
static_assert(sizeof(MemTag) % HEAP_ALIGN_UNIT == 0, "tags keep the 16-byte grid");
static_assert(HEAP_MIN_TAG_SIZE >= HEAP_BLOCK_OVERHEAD, "a found tag must hold the block");

int Heap_Initialize(MEMORY_HEAP* heap, int method, int alignment, int autoGrow, size_t minimumGrowth,
                    void* callbackData, HEAP_SYSTEM_ALLOC systemAlloc, HEAP_SYSTEM_GET_ADDRESS systemGetAddress,
                    HEAP_SYSTEM_GET_SIZE systemGetSize, HEAP_SYSTEM_FREE systemFree, void* initialAddress,
                    size_t initialSize, int useSeparateInfo, int tagArrayLength, MemTag* tagArray, int infoArrayLength,
                    HeapMemInfo* infoArray);
// Address null: size bytes (at least the minimum growth) are obtained through the callbacks.
int Heap_AttachMemory(MEMORY_HEAP* heap, void* address, size_t size);
// The user address (the tag with separate arrays), or null.
void* Heap_Allocate(MEMORY_HEAP* heap, size_t size, int alignment, int fromTop, const char* file, int line);
int FreeMemory(void* pointer, int isTag);
// FreeMemory that also tells the user size of the block it freed.
int Heap_FreeBlock(void* pointer, int isTag, uint32_t* userSize);
uint32_t GetAllocSize(const void* pointer, int isTag);
void* ReallocMemory(void* pointer, int isTag, size_t newSize, int alignment, const char* file, int line);
int HeapErrorCheck(MEMORY_HEAP* heap);
int Heap_LogUsedTags(MEMORY_HEAP* heap);
void Heap_LogTag(const void* pointer, int isTag);
int Heap_StampTime(MEMORY_HEAP* heap, uint16_t value);
int SubHeapMemory(MEMORY_HEAP* heap, void* baseAddress);
int Heap_Terminate(MEMORY_HEAP* heap);

// The tag of a user address of a heap with inline tags, or null when the address cannot be one
// (misaligned, in no heap's memory, or its offset word leads outside that memory). The magic is
// not checked. Nothing outside a heap's memory is read.
MemTag* Heap_FindTag(const void* pointer);
// The user size of a live block, or 0 when the pointer is not one; writes no message and reads
// nothing outside a heap's memory.
uint32_t Heap_PeekUserSize(const void* pointer);
// The TLSF class where the search for a request of size bytes starts; 0, or -1 when the request
// cannot be served by any tag.
int Heap_GetSearchClass(const MEMORY_HEAP* heap, size_t size, int alignment, int* firstLevel, int* secondLevel);
// 1 once a heap fault is being reported (the heaps then hand out and take back nothing).
int Heap_IsInFault();
// Formats a tag's log line into buffer (512 bytes).
void Heap_FormatTagLine(const MemTag* tag, char* buffer, size_t bufferBytes);

// System-memory callbacks over the platform's virtual memory.
int Heap_SystemAlloc(void* data, HEAP_SYSTEM_MEMORY* memory, size_t size);
void* Heap_SystemGetAddress(void* data, HEAP_SYSTEM_MEMORY* memory);
size_t Heap_SystemGetSize(void* data, HEAP_SYSTEM_MEMORY* memory);
void Heap_SystemFree(void* data, HEAP_SYSTEM_MEMORY* memory);

}  // namespace ViRez
