// Heaps: block carving, freeing with neighbour merging, reallocation, memory attach and detach.
// The consistency check and the tag log line are in VqHeapCheck.cpp.
#include "memory/VqHeap.h"

#include <cstring>

#include <emmintrin.h>

#include "memory/VqHeapInternal.h"
#include "memory/VqHelpers.h"
#include "system/VqLog.h"

namespace ViRez {

using namespace HeapInternal;

namespace HeapInternal {

// Once this is 1, Heap_Allocate and ReallocMemory answer null and Heap_FreeBlock returns 0 without
// touching a heap. Nothing here resets it, since the process is about to end.
std::atomic<int> g_HeapFault{0};

[[noreturn]] void FaultStop() { ExitProcess(static_cast<UINT>(-1)); }

[[noreturn]] void FaultWithTag(const char16_t* message, const MemTag* tag)
{
    // The flag goes up before the logging, so that an allocation or free made while the message is
    // written is turned away instead of working on a damaged heap. A heap lock the caller holds
    // stays held until the process ends.
    g_HeapFault.store(1, std::memory_order_relaxed);
    Log_Printf(message);
    Heap_LogTag(tag, 1);
    FaultStop();
}

void FillFrontGuard(MemTag* tag)
{
    // With inline tags a block is laid out as MemTag, front guard, offset word directly before the
    // user data, user data and, in the last bytes of tag->Size, the end guard.
    std::memset(reinterpret_cast<uint8_t*>(tag) + sizeof(MemTag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
}

void FillEndGuard(MemTag* tag)
{
    // The position comes from tag->Size, so Size has to be final before this is called.
    std::memset(reinterpret_cast<uint8_t*>(tag) + tag->Size - HEAP_GUARD_SIZE, HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
}

bool Heap_GuardsIntact(const MemTag* tag)
{
    static_assert(HEAP_GUARD_SIZE == 16, "one vector per guard");
    const uint8_t* start = reinterpret_cast<const uint8_t*>(tag);
    // A damaged Size could place the end guard inside the record or in front of it, so sizes too
    // small for the record and two guards fail before anything is loaded.
    if (tag->Size < sizeof(MemTag) + 2 * HEAP_GUARD_SIZE) return false;
    const __m128i guard = _mm_set1_epi8(static_cast<char>(HEAP_GUARD_BYTE));
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + sizeof(MemTag)));
    const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + tag->Size - HEAP_GUARD_SIZE));
    // Both comparisons are combined before the mask is taken; all 16 bits are set only if all 32
    // guard bytes still match.
    return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(front, guard), _mm_cmpeq_epi8(end, guard))) == 0xFFFF;
}

void Heap_ClassOf(uint64_t size, int& first, int& second)
{
    // first is the highest set bit and second the five bits below it, which cuts each power of two
    // into 32 steps. Size 1000 has highest bit 9 and (1000 >> 4) & 31 = 30, so it falls in class
    // (9, 30), which covers 992 to 1007.
    first = Heap_HighestBit(size);
    second = first < 5 ? 0 : static_cast<int>((size >> (first - 5)) & 31);
}

}  // namespace HeapInternal

namespace {

// ---- Tag records ------------------------------------------------------------------------------

// The last at most 17 characters of a source path, NUL-terminated and zero-filled.
void CutFileName(const char* file, char (&name)[sizeof(MemTag::File)])
{
    if (file == nullptr) file = "NoName";
    size_t length = std::strlen(file);
    if (length > sizeof name - 1) {
        // The end of the path is kept because it holds the file name: with room for 17 characters,
        // a path of 40 skips its first 23.
        file += length - (sizeof name - 1);
        length = sizeof name - 1;
    }
    std::memset(name, 0, sizeof name);
    std::memcpy(name, file, length);
}

void StampName(MEMORY_HEAP* heap, MemTag* tag, const char (&name)[sizeof(MemTag::File)], int line)
{
    std::memcpy(tag->MagicID, "DMEM", 4);
    std::memcpy(tag->File, name, sizeof tag->File);
    const uint32_t lineBits = line < 0 ? 0 : static_cast<uint32_t>(line);
    tag->Line = static_cast<uint16_t>(lineBits);
    tag->Flags =
        static_cast<uint8_t>((tag->Flags & ~MEMTAG_FLAG_LINE_HIGH) | ((lineBits >> 16) & MEMTAG_FLAG_LINE_HIGH));
    // Free tags and resized blocks are stamped too, so IDs count stamps and not allocations.
    tag->ID = heap->IDCounter++;
    // Read atomically because Heap_StampTime writes it without taking the heap's lock.
    tag->Time = __atomic_load_n(&heap->Time, __ATOMIC_RELAXED);
}

// Stamps magic, origin, ID and time.
void StampOrigin(MEMORY_HEAP* heap, MemTag* tag, const char* file, int line)
{
    char name[sizeof(MemTag::File)];
    CutFileName(file, name);
    StampName(heap, tag, name, line);
}

// A fresh free tag named "Free" (flags as given). Its end guard is written only on request: a
// tag split off the top of a free tag ends where that tag ended, behind its intact guard.
void InitFreeTag(MEMORY_HEAP* heap, MemTag* tag, uint8_t* start, uint32_t size, uint8_t flags, HeapMemInfo* info,
                 bool fillEndGuard)
{
    static const char kFreeName[sizeof(MemTag::File)] = "Free";
    // Flags has to be set before StampName, which keeps the bits outside the line field; in raw
    // memory these would be leftovers. The links are not set here: the caller puts the tag into
    // the tag list and files it as free.
    tag->Flags = flags;
    tag->Reserved = 0;
    StampName(heap, tag, kFreeName, 0);
    tag->Size = size;
    tag->AllocAddress = start;
    tag->UserAddress = nullptr;
    tag->UserSize = 0;
    tag->Heap = heap;
    tag->UseHeapMem = info;
    // With separate arrays the record does not lie beside the memory it describes, so those heaps
    // have no guards.
    if (!heap->UseSeparateInfo) {
        FillFrontGuard(tag);
        if (fillEndGuard) FillEndGuard(tag);
    }
}

// ---- Tag list --------------------------------------------------------------------------------

void LinkTagAfter(MEMORY_HEAP* heap, MemTag* tag, MemTag* added)
{
    // The added tag must lie directly behind tag in memory. The adjacency flags rest on this
    // order: a tag with MEMTAG_FLAG_NEXT_ADJACENT set touches the memory of its Next.
    added->Prev = tag;
    added->Next = tag->Next;
    if (tag->Next) tag->Next->Prev = added;
    else heap->LastTag = added;
    tag->Next = added;
}

void LinkTagFront(MEMORY_HEAP* heap, MemTag* added)
{
    // New memory goes in front of all older tags, so the list is in address order within one
    // memory but not across several.
    added->Prev = nullptr;
    added->Next = heap->FirstTag;
    if (heap->FirstTag) heap->FirstTag->Prev = added;
    else heap->LastTag = added;
    heap->FirstTag = added;
}

void UnlinkTag(MEMORY_HEAP* heap, MemTag* tag)
{
    // Only the neighbours and list ends change; the removed tag's own Prev and Next keep their old
    // values.
    if (tag->Prev) tag->Prev->Next = tag->Next;
    else heap->FirstTag = tag->Next;
    if (tag->Next) tag->Next->Prev = tag->Prev;
    else heap->LastTag = tag->Prev;
}

// ---- Spare records (separate arrays) ---------------------------------------------------------

MemTag* TakeSpareTag(MEMORY_HEAP* heap)
{
    MemTag* tag = heap->SpareTags;
    if (tag == nullptr) return nullptr;
    heap->SpareTags = tag->Next;
    heap->SepTagArrayUseNum++;
    // The record is cleared only after its Next has been taken as the new head of the spare chain.
    std::memset(tag, 0, sizeof *tag);
    return tag;
}

void ReturnSpareTag(MEMORY_HEAP* heap, MemTag* tag)
{
    // Clearing also wipes the magic, so a block pointer to a returned record no longer passes
    // CheckedTagOf.
    std::memset(tag, 0, sizeof *tag);
    tag->Next = heap->SpareTags;
    heap->SpareTags = tag;
    heap->SepTagArrayUseNum--;
}

// ---- TLSF index ------------------------------------------------------------------------------

void TlsfInsert(MEMORY_HEAP* heap, MemTag* tag)
{
    int f, s;
    Heap_ClassOf(tag->Size, f, s);
    // The class is kept in the tag, so TlsfRemove finds the list without working it out from Size
    // again.
    tag->FLI = static_cast<uint8_t>(f);
    tag->SLI = static_cast<uint8_t>(s);
    MemTag*& head = heap->FreeLists[f][s];
    tag->ListPrev = nullptr;
    tag->ListNext = head;
    if (head) head->ListPrev = tag;
    head = tag;
    // A second-level bit is set exactly while its list is non-empty, and a first-level bit while
    // its row has any bit set. TlsfFind takes list heads on the strength of these bits, so both
    // levels must follow each change.
    heap->SecondLevelBitmaps[f] |= 1u << s;
    heap->FirstLevelBitmap |= 1u << f;
}

void TlsfRemove(MEMORY_HEAP* heap, MemTag* tag)
{
    const int f = tag->FLI, s = tag->SLI;
    if (tag->ListPrev) tag->ListPrev->ListNext = tag->ListNext;
    else heap->FreeLists[f][s] = tag->ListNext;
    if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
    // Bits are cleared only when the last tag leaves: first the list's bit, then the row's bit if
    // no list in that row is left.
    if (heap->FreeLists[f][s] == nullptr) {
        heap->SecondLevelBitmaps[f] &= ~(1u << s);
        if (heap->SecondLevelBitmaps[f] == 0) heap->FirstLevelBitmap &= ~(1u << f);
    }
}

// The head of the first non-empty list at or above class (f, s), or null.
MemTag* TlsfFind(MEMORY_HEAP* heap, int f, int s)
{
    // Masks off the lists below s in the starting row. Rows above need no such mask, as any tag
    // there is larger, so the lowest set bit gives the smallest fitting class.
    uint32_t row = heap->SecondLevelBitmaps[f] & (~0u << s);
    if (row == 0) {
        // For f = 31 the shift would be by 32, which is undefined for a 32-bit value, and no
        // higher row exists anyway.
        const uint32_t rows = f >= 31 ? 0 : heap->FirstLevelBitmap & (~0u << (f + 1));
        if (rows == 0) return nullptr;
        f = Heap_LowestBit(rows);
        row = heap->SecondLevelBitmaps[f];
    }
    return heap->FreeLists[f][Heap_LowestBit(row)];
}

// ---- Doubly linked chains through ListPrev / ListNext -----------------------------------------
// The list method's free list and the used list are such chains, each with a head and a tail.

void ChainInsertAfter(MemTag*& head, MemTag*& tail, MemTag* after, MemTag* tag)
{
    // A null after puts the tag at the head. The successor is read before after->ListNext or head
    // is overwritten.
    tag->ListPrev = after;
    tag->ListNext = after ? after->ListNext : head;
    if (tag->ListNext) tag->ListNext->ListPrev = tag;
    else tail = tag;
    if (after) after->ListNext = tag;
    else head = tag;
}

void ChainRemove(MemTag*& head, MemTag*& tail, MemTag* tag)
{
    if (tag->ListPrev) tag->ListPrev->ListNext = tag->ListNext;
    else head = tag->ListNext;
    if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
    else tail = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

// The nearest tag in front of this one in the tag list that is used (or free), or null.
MemTag* NearestBefore(MemTag* tag, bool used)
{
    // Walks the tag list backwards, so the time grows with the run of tags of the other kind in
    // front.
    MemTag* before = tag->Prev;
    while (before && ((before->Flags & MEMTAG_FLAG_USED) != 0) != used) before = before->Prev;
    return before;
}

// ---- Address-ordered free list (list method) -------------------------------------------------

void ListInsertAfter(MEMORY_HEAP* heap, MemTag* after, MemTag* tag)
{
    ChainInsertAfter(heap->ListFreeHead, heap->ListFreeTail, after, tag);
}

void ListRemove(MEMORY_HEAP* heap, MemTag* tag) { ChainRemove(heap->ListFreeHead, heap->ListFreeTail, tag); }

// The free tag replaces an old one in the free list.
void ListReplace(MEMORY_HEAP* heap, MemTag* old, MemTag* tag)
{
    // The predecessor is read first, because removing old clears its ListPrev. The new tag takes
    // exactly the old one's place, which is right only if no other free tag lies between them.
    MemTag* after = old->ListPrev;
    ListRemove(heap, old);
    ListInsertAfter(heap, after, tag);
}

// Files a free tag after the nearest free tag in front of it (list method).
void ListInsertOrdered(MEMORY_HEAP* heap, MemTag* tag) { ListInsertAfter(heap, NearestBefore(tag, false), tag); }

void RemoveFree(MEMORY_HEAP* heap, MemTag* tag)
{
    if (heap->Method == HEAP_METHOD_TLSF) TlsfRemove(heap, tag);
    else ListRemove(heap, tag);
}

// ---- Used list: the used tags in the order of the tag list ------------------------------------

void UsedInsert(MEMORY_HEAP* heap, MemTag* tag)
{
    // The tag must already be in the tag list, since its place among the used tags is found by
    // walking back from its Prev.
    ChainInsertAfter(heap->UsedHead, heap->UsedTail, NearestBefore(tag, true), tag);
}

void UsedRemove(MEMORY_HEAP* heap, MemTag* tag) { ChainRemove(heap->UsedHead, heap->UsedTail, tag); }

// ---- Sizes and alignment ---------------------------------------------------------------------

// The alignment of a request: at least 16 and a multiple of it, the heap's own when 0.
uint64_t RequestAlignment(const MEMORY_HEAP* heap, int alignment)
{
    if (alignment == 0) return static_cast<uint64_t>(heap->Aligned);
    // Negative values and 1 to 15 become 16; above that, 20 for example becomes 32.
    if (alignment < static_cast<int>(HEAP_ALIGN_UNIT)) return HEAP_ALIGN_UNIT;
    return HeapRoundUp16(static_cast<uint64_t>(alignment));
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    // The mask works for powers of two only. Multiples of 16 such as 48 are allowed as alignments
    // and take the division: 100 becomes 144.
    if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
    return (value + alignment - 1) / alignment * alignment;
}

inline uint64_t AlignDown(uint64_t value, uint64_t alignment)
{
    if ((alignment & (alignment - 1)) == 0) return value & ~(alignment - 1);
    return value / alignment * alignment;
}

inline uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The user size of a request (0 when it cannot be served: size 0 or beyond a tag's Size).
uint64_t UserSizeOf(size_t size, uint64_t alignment)
{
    // Testing the size before rounding keeps the addition in AlignUp from overflowing; the second
    // test catches sizes that exceed the limit only through rounding. Size 100 with alignment 64
    // gives 128.
    if (size == 0 || size > HEAP_MAX_TAG_SIZE) return 0;
    const uint64_t rounded = AlignUp(size, alignment);
    return rounded > HEAP_MAX_TAG_SIZE ? 0 : rounded;
}

// The Size a tag needs so that any tag of its class or above holds the request.
uint64_t SearchSize(const MEMORY_HEAP* heap, uint64_t userSize, uint64_t alignment)
{
    // Tags start on multiples of 16, so an aligned address is at most alignment - 16 further on.
    // With separate arrays, 128 bytes aligned to 64 need a search size of 128 + 48 = 176.
    const uint64_t slack = alignment - HEAP_ALIGN_UNIT;  // worst-case shift of an aligned start
    const uint64_t overhead = heap->UseSeparateInfo ? 0 : HEAP_MIN_TAG_SIZE;
    return HeapRoundUp16(userSize + overhead + slack);
}

// The class where the search starts (one above the size's own class); false when beyond the
// largest class any tag can reach.
bool SearchClass(uint64_t size, int& f, int& s)
{
    // A size's own class may also hold tags smaller than the size, so the search starts one class
    // up, where even the smallest tag is large enough. Size 1008 is in class (9, 31); the step to
    // 32 carries over to (10, 0), which begins at 1024. A fitting tag in the size's own class is
    // passed over.
    Heap_ClassOf(size, f, s);
    if (++s == 32) {
        s = 0;
        ++f;
    }
    return f < 32 && ClassMinimum(f, s) <= HEAP_MAX_TAG_SIZE;
}

// Where the user data of a request goes in a free tag, and the room there for user data.
uint8_t* PlaceBottom(const MEMORY_HEAP* heap, const MemTag* tag, uint64_t alignment, uint64_t& room)
{
    // With inline tags the data starts behind the record, the front guard and the offset word;
    // with separate arrays it may start at the very beginning of the tag's memory.
    const uintptr_t start = heap->UseSeparateInfo ? Address(tag->AllocAddress) : Address(tag) + HEAP_USER_OFFSET_MIN;
    const uintptr_t user = AlignUp(start, alignment);
    const uintptr_t end = Address(tag->AllocAddress) + tag->Size - (heap->UseSeparateInfo ? 0 : HEAP_GUARD_SIZE);
    // Rounding up can move user past the end of a small tag; the room is then 0 and not a wrapped,
    // huge difference.
    room = end > user ? end - user : 0;
    return reinterpret_cast<uint8_t*>(user);
}

// ---- Carving ---------------------------------------------------------------------------------

// Turns free tag T into a used block of userSize bytes at user; the rest becomes a free tag
// when it is large enough. Returns the user address (the tag with separate arrays), or null
// when a separate array has no spare record.
void* Carve(MEMORY_HEAP* heap, MemTag* tag, uint8_t* user, uint32_t userSize, const char* file, int line)
{
    const bool separate = heap->UseSeparateInfo != 0;
    // A split needs one spare record. This is tested before anything changes, and even if no split
    // follows, so a null return leaves the heap as it was.
    if (separate && heap->SpareTags == nullptr) return nullptr;
    heap->UseTagNum++;
    tag->UseHeapMem->UseMemTagCount++;
    tag->UserAddress = user;
    tag->UserSize = userSize;
    if (!separate) {
        // The distance back to the tag is stored in the four bytes before the user data.
        // InlineTagIn reads it to get from a user address to its tag, whatever gap the alignment
        // left.
        const uint32_t offset = static_cast<uint32_t>(user - reinterpret_cast<uint8_t*>(tag));
        std::memcpy(user - sizeof offset, &offset, sizeof offset);
    }
    MemTag* freePredecessor = tag->ListPrev;  // list method: where a split-off tag is filed
    // The tag leaves the free index while its links still describe it. This clears ListPrev, which
    // is why the predecessor was saved above; UsedInsert then uses the same link fields for the
    // used list.
    RemoveFree(heap, tag);
    tag->Flags |= MEMTAG_FLAG_USED;
    StampOrigin(heap, tag, file, line);
    tag->Heap = heap;
    UsedInsert(heap, tag);

    uint8_t* const tagStart = tag->AllocAddress;
    uint8_t* const tagEnd = tagStart + tag->Size;
    uint8_t* const rest = separate
                              ? user + userSize
                              : reinterpret_cast<uint8_t*>(HeapRoundUp16(Address(user) + userSize + HEAP_GUARD_SIZE));
    // With separate arrays, taking 64 bytes from the start of a free tag of 256 leaves 192 for a
    // new free tag. A remainder too small for a tag stays in the block, so Size can exceed what
    // the user data needs.
    const uint64_t remainder = tagEnd > rest ? static_cast<uint64_t>(tagEnd - rest) : 0;
    if (remainder >= (separate ? HEAP_ALIGN_UNIT : HEAP_MIN_TAG_SIZE)) {
        MemTag* added = separate ? TakeSpareTag(heap) : reinterpret_cast<MemTag*>(rest);
        // The new tag inherits the old one's next-adjacent flag, so this has to run before that
        // flag is set on the used tag below.
        InitFreeTag(heap, added, rest, static_cast<uint32_t>(remainder),
                    static_cast<uint8_t>(MEMTAG_FLAG_PREV_ADJACENT | (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT)),
                    tag->UseHeapMem, false);
        LinkTagAfter(heap, tag, added);
        tag->Flags |= MEMTAG_FLAG_NEXT_ADJACENT;
        if (heap->Method == HEAP_METHOD_TLSF) TlsfInsert(heap, added);
        else ListInsertAfter(heap, freePredecessor, added);
        // Size shrinks only after tagEnd has been taken from it, and the end guard is written
        // afterwards because its position depends on the new Size.
        tag->Size = static_cast<uint32_t>(rest - tagStart);
        if (!separate) FillEndGuard(tag);
    } else {
        // After a split the rest replaces the consumed free tag in the count; without one, a free
        // tag is gone.
        heap->FreeTagNum--;
    }
    // Without a split the block ends where the free tag ended, behind its intact end guard.
    if (!separate) FillFrontGuard(tag);
    // The totals count whole tags, including record, guards and leftover, so they use Size after a
    // possible split.
    heap->TotalFreeSize -= tag->Size;
    heap->TotalUseSize += tag->Size;
    return separate ? static_cast<void*>(tag) : static_cast<void*>(user);
}

// List method, from the top: the block goes to the high end of free tag T.
void* CarveTop(MEMORY_HEAP* heap, MemTag* tag, uint8_t* user, uint32_t userSize, uint64_t alignment, const char* file,
               int line)
{
    const bool separate = heap->UseSeparateInfo != 0;
    uint8_t* const tagStart = tag->AllocAddress;
    // The used tag goes below the user data, rounded down to the alignment (a multiple of 16).
    uint8_t* const blockStart =
        separate ? user : reinterpret_cast<uint8_t*>(AlignDown(Address(user) - HEAP_USER_OFFSET_MIN, alignment));
    // If the space below cannot form a free tag of its own, the whole tag is used and the gap
    // below the data becomes part of the block. The first comparison keeps the unsigned difference
    // from wrapping.
    if (blockStart < tagStart ||
        static_cast<uint64_t>(blockStart - tagStart) < (separate ? HEAP_ALIGN_UNIT : HEAP_MIN_TAG_SIZE))
        return Carve(heap, tag, user, userSize, file, line);
    const uint64_t below = static_cast<uint64_t>(blockStart - tagStart);
    if (separate && heap->SpareTags == nullptr) return nullptr;

    MemTag* used = separate ? TakeSpareTag(heap) : reinterpret_cast<MemTag*>(blockStart);
    // The flags are set before StampOrigin, which keeps them. The free rest always lies in front,
    // so previous-adjacent is set; next-adjacent is taken over before the free tag gets that flag
    // for its new neighbour.
    used->Flags =
        static_cast<uint8_t>(MEMTAG_FLAG_USED | MEMTAG_FLAG_PREV_ADJACENT | (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
    used->Reserved = 0;
    StampOrigin(heap, used, file, line);
    used->Size = static_cast<uint32_t>(tagStart + tag->Size - blockStart);
    used->AllocAddress = blockStart;
    used->UserAddress = user;
    used->UserSize = userSize;
    used->Heap = heap;
    used->UseHeapMem = tag->UseHeapMem;
    if (!separate) {
        const uint32_t offset = static_cast<uint32_t>(user - blockStart);
        std::memcpy(user - sizeof offset, &offset, sizeof offset);
        FillFrontGuard(used);  // its end guard is the free tag's former one
    }
    LinkTagAfter(heap, tag, used);
    tag->Flags |= MEMTAG_FLAG_NEXT_ADJACENT;
    // The free tag only shrinks at its upper end. Its address and place in the free list stay the
    // same, so it is not filed again and FreeTagNum does not change. This holds for the list
    // method only: a size-based TLSF class could become wrong.
    tag->Size = static_cast<uint32_t>(below);
    if (!separate) FillEndGuard(tag);
    // Has to follow LinkTagAfter, as the place in the used list is found through used->Prev.
    UsedInsert(heap, used);
    heap->UseTagNum++;
    tag->UseHeapMem->UseMemTagCount++;
    heap->TotalFreeSize -= used->Size;
    heap->TotalUseSize += used->Size;
    return separate ? static_cast<void*>(used) : static_cast<void*>(user);
}

// ---- Growth ----------------------------------------------------------------------------------

// Attaches enough system memory that a tag of class (f, s) appears: the minimum growth plus
// the request, at least the class's smallest size plus the memory's own overhead.
bool Grow(MEMORY_HEAP* heap, uint64_t userSize, int f, int s)
{
    if (!heap->AutoGrow) return false;
    constexpr uint64_t kOverhead = HEAP_INFO_SPAN + 4 * HEAP_ALIGN_UNIT;
    // The size must be such that, after the info record and alignment losses, the new free tag
    // reaches the class where the search looks again. Anything above the cap would be wasted,
    // since a tag cannot exceed HEAP_MAX_TAG_SIZE.
    const uint64_t needed = ClassMinimum(f, s) + kOverhead;
    const uint64_t cap = HEAP_MAX_TAG_SIZE + kOverhead;
    uint64_t size = userSize + heap->MinimumGrowth;
    if (size < needed) size = needed;
    if (size > cap) size = cap;
    // Heap_AttachMemory takes the heap's lock although the caller already holds it; this works
    // because the lock is recursive.
    return Heap_AttachMemory(heap, nullptr, static_cast<size_t>(size)) == 0;
}

void* AllocateTlsf(MEMORY_HEAP* heap, uint64_t userSize, uint64_t alignment, const char* file, int line)
{
    int f, s;
    // A request beyond the largest class fails here without any attempt to grow.
    if (!SearchClass(SearchSize(heap, userSize, alignment), f, s)) return nullptr;
    MemTag* tag = TlsfFind(heap, f, s);
    if (tag == nullptr) {
        if (!Grow(heap, userSize, f, s)) return nullptr;
        // Heap_AttachMemory has filed the new memory as a free tag, so the same search now finds
        // it.
        tag = TlsfFind(heap, f, s);
        if (tag == nullptr) return nullptr;
    }
    uint64_t room;
    uint8_t* user = PlaceBottom(heap, tag, alignment, room);
    // SearchSize already includes the record, guards and worst alignment shift, so a tag from the
    // found class has to fit. Too little room means that the index and the tag's Size disagree.
    if (room < userSize) {
        Fault(heap->UseSeparateInfo ? u"TLSF カテゴリ構造エラー 1  MemTag->Size %d"
                                    : u"TLSF カテゴリ構造エラー 2  MemTag->Size %d",
              static_cast<int>(tag->Size));
    }
    return Carve(heap, tag, user, static_cast<uint32_t>(userSize), file, line);
}

void* AllocateList(MEMORY_HEAP* heap, uint64_t userSize, uint64_t alignment, int fromTop, const char* file, int line)
{
    // The first pass uses the memory at hand; the second runs only after a successful Grow.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!fromTop) {
            // Takes the first tag that fits, not the best one. Newest memory comes first, as
            // attached memory is put at the front of the free list.
            for (MemTag* tag = heap->ListFreeHead; tag; tag = tag->ListNext) {
                uint64_t room;
                uint8_t* user = PlaceBottom(heap, tag, alignment, room);
                if (AlignDown(room, alignment) >= userSize)
                    return Carve(heap, tag, user, static_cast<uint32_t>(userSize), file, line);
            }
        } else {
            for (MemTag* tag = heap->ListFreeTail; tag; tag = tag->ListPrev) {
                // Aims for the highest aligned address that still leaves userSize bytes before the
                // end. For a separate-array tag from 0x1000 to 0x1100, 64 bytes aligned to 64 go
                // to 0x10C0.
                const uintptr_t start = Address(tag->AllocAddress);
                const uintptr_t end = start + tag->Size - (heap->UseSeparateInfo ? 0 : HEAP_GUARD_SIZE);
                const uintptr_t lowest = heap->UseSeparateInfo ? start : start + HEAP_USER_OFFSET_MIN;
                // The first comparison keeps end - userSize from wrapping. The later test is still
                // needed because rounding down can move the address below the lowest one allowed.
                if (end < userSize || end - userSize < lowest) continue;
                const uintptr_t user = AlignDown(end - userSize, alignment);
                if (user < lowest) continue;
                return CarveTop(heap, tag, reinterpret_cast<uint8_t*>(user), static_cast<uint32_t>(userSize), alignment,
                                file, line);
            }
        }
        // The class has no part in the list search itself; it only tells Grow how large the new
        // memory must be.
        int f, s;
        if (attempt > 0 || !SearchClass(SearchSize(heap, userSize, alignment), f, s) || !Grow(heap, userSize, f, s))
            break;
    }
    return nullptr;
}

void* AllocateLocked(MEMORY_HEAP* heap, uint64_t userSize, uint64_t alignment, int fromTop, const char* file, int line)
{
    // TLSF ignores fromTop.
    if (heap->Method == HEAP_METHOD_TLSF) return AllocateTlsf(heap, userSize, alignment, file, line);
    return AllocateList(heap, userSize, alignment, fromTop, file, line);
}

// ---- Freeing ---------------------------------------------------------------------------------

// Frees a used tag; with merge-back it also merges with the tag in front and gives memory that
// became completely free back to the system.
void FreeTag(MEMORY_HEAP* heap, MemTag* tag, bool mergeBack)
{
    const bool separate = heap->UseSeparateInfo != 0;
    HeapMemInfo* info = tag->UseHeapMem;
    // The totals change while Size is still the block's own; merging below only moves bytes
    // between free tags.
    heap->UseTagNum--;
    info->UseMemTagCount--;
    heap->FreeTagNum++;
    heap->TotalUseSize -= tag->Size;
    heap->TotalFreeSize += tag->Size;
    tag->Flags &= ~MEMTAG_FLAG_USED;
    UsedRemove(heap, tag);

    bool merged = false;
    // The flag guarantees that tag->Prev exists and touches this tag. ReallocMemory turns
    // merge-back off because the tag has to stay where it is for the user address to remain valid.
    if (mergeBack && (tag->Flags & MEMTAG_FLAG_PREV_ADJACENT) && !(tag->Prev->Flags & MEMTAG_FLAG_USED)) {
        MemTag* previous = tag->Prev;
        // In TLSF the neighbour must leave its class before its Size grows; the merged tag is
        // filed again at the end. In the list method it keeps its place, since its address does
        // not change.
        if (heap->Method == HEAP_METHOD_TLSF) TlsfRemove(heap, previous);
        previous->Size += tag->Size;
        UnlinkTag(heap, tag);
        // The flag is copied before the record goes back to the spare chain, which clears it.
        previous->Flags = static_cast<uint8_t>((previous->Flags & ~MEMTAG_FLAG_NEXT_ADJACENT) |
                                               (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
        if (separate) ReturnSpareTag(heap, tag);
        heap->FreeTagNum--;
        tag = previous;
        merged = true;
    }
    if ((tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) && !(tag->Next->Flags & MEMTAG_FLAG_USED)) {
        MemTag* next = tag->Next;
        // In the list method, a tag already merged into the one in front is in the free list, so
        // next is just taken out. Otherwise the freed tag takes over next's place, which saves the
        // walk for a predecessor.
        if (heap->Method == HEAP_METHOD_TLSF) TlsfRemove(heap, next);
        else if (merged) ListRemove(heap, next);
        else ListReplace(heap, next, tag);
        tag->Size += next->Size;
        UnlinkTag(heap, next);
        tag->Flags =
            static_cast<uint8_t>((tag->Flags & ~MEMTAG_FLAG_NEXT_ADJACENT) | (next->Flags & MEMTAG_FLAG_NEXT_ADJACENT));
        if (separate) ReturnSpareTag(heap, next);
        heap->FreeTagNum--;
        if (heap->Method != HEAP_METHOD_TLSF) merged = true;
    }
    // The guards need no writing: the caller found this block's intact, a merged free
    // neighbour's are intact, and the merged tag keeps the front guard of its first part and
    // the end guard of its last.
    if (heap->Method == HEAP_METHOD_TLSF) TlsfInsert(heap, tag);
    else if (!merged) ListInsertOrdered(heap, tag);

    // With the count at 0, merging in both directions has left a single free tag over the whole
    // memory, as SubHeapMemory requires. Only memory from the system callbacks is given back;
    // memory the caller attached stays. Neither tag nor info may be used after this.
    if (mergeBack && info->UseMemTagCount == 0 && (info->Flags & HEAPMEM_FLAG_SYSTEM))
        SubHeapMemory(heap, info->BaseAddress);
}

bool HasMagic(const MemTag* tag) { return tag != nullptr && std::memcmp(tag->MagicID, "DMEM", 4) == 0; }

// The tag that the offset word in front of user address p names, when both lie in the heap
// memory of range; null otherwise. Reads only the offset word, which lies inside that memory.
MemTag* InlineTagIn(uintptr_t p, const HEAP_RANGE& range)
{
    // A range without Info is a separate tag array and holds no user data. The distance test makes
    // sure that the offset word lies inside the range before it is read.
    if (range.Info == nullptr || p - range.Start < HEAP_USER_OFFSET) return nullptr;
    uint32_t offset;
    std::memcpy(&offset, reinterpret_cast<const void*>(p - sizeof offset), sizeof offset);
    // The offset must cover at least the record part, be a multiple of 16 and not reach back past
    // the start of the range, so a damaged word cannot lead outside the heap memory.
    if (offset < HEAP_USER_OFFSET || (offset & (HEAP_ALIGN_UNIT - 1)) != 0 || offset > p - range.Start) return nullptr;
    return reinterpret_cast<MemTag*>(p - offset);
}

// The tag of a block pointer, or null when the pointer cannot be a block of any heap. Whether it
// lies in heap memory is decided from the heaps' address ranges before any byte around it is
// read; then the tag it leads to must carry the magic, name this very user address, heap and
// memory, and end inside that memory. The used bit and the guards are left to the caller.
[[gnu::always_inline]] inline MemTag* CheckedTagOf(const void* pointer, int isTag)
{
    const uintptr_t p = Address(pointer);
    HEAP_RANGE range;
    if (p == 0 || (p & (HEAP_ALIGN_UNIT - 1)) != 0 || !RangeFind(p, &range)) return nullptr;
    if (isTag) {
        // A tag handle has to point into a separate tag array and exactly at the start of a
        // record.
        if (range.Info != nullptr || (p - range.Start) % sizeof(MemTag) != 0) return nullptr;
        MemTag* tag = reinterpret_cast<MemTag*>(p);
        return HasMagic(tag) && tag->Heap == range.Heap ? tag : nullptr;
    }
    MemTag* tag = InlineTagIn(p, range);
    if (!HasMagic(tag) || tag->UserAddress != pointer || tag->Heap != range.Heap || tag->UseHeapMem != range.Info)
        return nullptr;
    // The size is compared with the distance to the range's end; adding it to the address could
    // overflow.
    if (tag->Size < HEAP_BLOCK_OVERHEAD || tag->Size > range.End - Address(tag)) return nullptr;
    return tag;
}

}  // namespace

// ---- Interface -------------------------------------------------------------------------------

MemTag* Heap_FindTag(const void* pointer)
{
    const uintptr_t user = Address(pointer);
    HEAP_RANGE range;
    if (user == 0 || (user & (HEAP_ALIGN_UNIT - 1)) != 0 || !RangeFind(user, &range)) return nullptr;
    // Only the position is checked, not the magic or the contents, so the result may not be a real
    // tag.
    return InlineTagIn(user, range);
}

uint32_t Heap_PeekUserSize(const void* pointer)
{
    // Unlike GetAllocSize, this answers 0 for a foreign or freed pointer and does not stop the
    // process. Tag handles also give 0, as isTag is 0 here.
    const MemTag* tag = CheckedTagOf(pointer, 0);
    if (tag == nullptr || !Heap_IsLive(tag)) return 0;
    return tag->UserSize;
}

int Heap_IsInFault() { return g_HeapFault.load(std::memory_order_relaxed); }

int Heap_GetSearchClass(const MEMORY_HEAP* heap, size_t size, int alignment, int* firstLevel, int* secondLevel)
{
    const uint64_t align = RequestAlignment(heap, alignment);
    const uint64_t userSize = UserSizeOf(size, align);
    int f = 0, s = 0;
    // On -1 neither output is written.
    if (userSize == 0 || !SearchClass(SearchSize(heap, userSize, align), f, s)) return -1;
    *firstLevel = f;
    *secondLevel = s;
    return 0;
}

int Heap_Initialize(MEMORY_HEAP* heap, int method, int alignment, int autoGrow, size_t minimumGrowth,
                    void* callbackData, HEAP_SYSTEM_ALLOC systemAlloc, HEAP_SYSTEM_GET_ADDRESS systemGetAddress,
                    HEAP_SYSTEM_GET_SIZE systemGetSize, HEAP_SYSTEM_FREE systemFree, void* initialAddress,
                    size_t initialSize, int useSeparateInfo, int tagArrayLength, MemTag* tagArray, int infoArrayLength,
                    HeapMemInfo* infoArray)
{
    RangeRemoveHeap(heap);  // a record used before and not terminated
    std::memset(heap, 0, sizeof *heap);
    // At this return the record is zeroed and its lock not yet created, so the heap must not be
    // used.
    if (useSeparateInfo && (tagArrayLength <= 0 || tagArray == nullptr || infoArrayLength <= 0 || infoArray == nullptr))
        return -1;
    Thread_InitLock(&heap->Lock);
    heap->Method = method == HEAP_METHOD_TLSF ? HEAP_METHOD_TLSF : HEAP_METHOD_LIST;
    heap->Aligned = alignment <= 0 ? static_cast<int>(HEAP_ALIGN_UNIT)
                                   : static_cast<int>(HeapRoundUp16(static_cast<size_t>(alignment)));
    heap->AutoGrow = autoGrow;
    heap->MinimumGrowth = minimumGrowth;
    heap->CallbackData = callbackData;
    heap->SystemAlloc = systemAlloc;
    heap->SystemGetAddress = systemGetAddress;
    heap->SystemGetSize = systemGetSize;
    heap->SystemFree = systemFree;
    if (useSeparateInfo) {
        heap->UseSeparateInfo = 1;
        std::memset(tagArray, 0, sizeof(MemTag) * static_cast<size_t>(tagArrayLength));
        std::memset(infoArray, 0, sizeof(HeapMemInfo) * static_cast<size_t>(infoArrayLength));
        // Chains the records through Next; TakeSpareTag and ReturnSpareTag use this chain as a
        // stack.
        for (int i = 0; i < tagArrayLength; ++i) tagArray[i].Next = i + 1 < tagArrayLength ? &tagArray[i + 1] : nullptr;
        for (int i = 0; i < infoArrayLength; ++i)
            infoArray[i].Next = i + 1 < infoArrayLength ? &infoArray[i + 1] : nullptr;
        heap->SepTagArrayLength = tagArrayLength;
        heap->SepTagArray = tagArray;
        heap->SpareTags = tagArray;
        heap->SepHeapMemArrayLength = infoArrayLength;
        heap->SepHeapMemArray = infoArray;
        heap->SpareHeapMems = infoArray;
        // The null info marks the range as a tag array, by which CheckedTagOf tells tag handles
        // from user addresses.
        if (RangeAdd(Address(tagArray), Address(tagArray + tagArrayLength), heap, nullptr) != 0) return -1;
    }
    if (initialAddress != nullptr && initialSize != 0 && Heap_AttachMemory(heap, initialAddress, initialSize) != 0)
        return -1;
    return 0;
}

int Heap_AttachMemory(MEMORY_HEAP* heap, void* address, size_t size)
{
    const bool separate = heap->UseSeparateInfo != 0;
    VQ_LOCK(&heap->Lock);
    int result = -1;
    // Declared up here because goto done may not jump past an initialised variable of the same
    // scope.
    HEAP_SYSTEM_MEMORY system{};
    uint8_t* base = static_cast<uint8_t*>(address);
    size_t memorySize = size;
    uint32_t flags = 0;
    // Each attached memory takes one info record and one tag record.
    if (separate && (heap->SpareHeapMems == nullptr || heap->SpareTags == nullptr)) goto done;
    if (address != nullptr) {
        if (size == 0 || size > UINTPTR_MAX - Address(address)) goto done;
        // Both ends are drawn in to multiples of 16: address 0x1008 with size 0x100 gives 0x1010
        // to 0x1100, so 240 bytes are usable.
        const uintptr_t start = HeapRoundUp16(Address(address));
        const uintptr_t end = (Address(address) + size) & ~uintptr_t(HEAP_ALIGN_UNIT - 1);
        const size_t usable = end > start ? end - start : 0;
        if (!separate && usable < HEAP_MIN_MEMORY_SIZE) {
            Log_Printf(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", static_cast<int>(usable),
                       static_cast<int>(HEAP_MIN_MEMORY_SIZE));
            goto done;
        }
        if (separate && usable < HEAP_ALIGN_UNIT) goto done;
    } else {
        if (!heap->AutoGrow || heap->SystemAlloc == nullptr) goto done;
        size_t request = size > heap->MinimumGrowth ? size : heap->MinimumGrowth;
        if (request > SIZE_MAX - 2 * HEAP_ALIGN_UNIT) goto done;
        // The extra unit makes up for what is lost if the system's address is not a multiple of
        // 16.
        request = HeapRoundUp16(request + HEAP_ALIGN_UNIT);
        if (!separate && request < HEAP_MIN_MEMORY_SIZE) {
            Log_Printf(u"ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
                       static_cast<int>(request), static_cast<int>(HEAP_MIN_MEMORY_SIZE));
            goto done;
        }
        if (heap->SystemAlloc(heap->CallbackData, &system, request) != 0) {
            Log_WriteTextUtf16(u"ヒープ用メモリの確保に失敗しました");
            goto done;
        }
        memorySize = heap->SystemGetSize(heap->CallbackData, &system);
        base = static_cast<uint8_t*>(heap->SystemGetAddress(heap->CallbackData, &system));
        flags = HEAPMEM_FLAG_SYSTEM;
        // Memory smaller than asked for cannot hold the heap's records.
        if (base == nullptr || memorySize < request) {
            if (heap->SystemFree) heap->SystemFree(heap->CallbackData, &system);
            Log_WriteTextUtf16(u"ヒープ用メモリの確保に失敗しました");
            goto done;
        }
    }
    {
        uint8_t* const alignedStart = reinterpret_cast<uint8_t*>(HeapRoundUp16(Address(base)));
        uint8_t* const alignedEnd =
            reinterpret_cast<uint8_t*>((Address(base) + memorySize) & ~uintptr_t(HEAP_ALIGN_UNIT - 1));
        // With inline tags the start of the memory holds its own info record, and the first tag
        // follows behind it.
        uint8_t* const firstTag = separate ? alignedStart : alignedStart + HEAP_INFO_SPAN;
        size_t area = static_cast<size_t>(alignedEnd - firstTag);
        // One tag has to describe the whole area, so memory beyond the largest tag size stays
        // unused.
        if (area > HEAP_MAX_TAG_SIZE) area = HEAP_MAX_TAG_SIZE;
        // Memory with inline tags is known to the free path from now on.
        if (!separate && RangeAdd(Address(firstTag), Address(firstTag) + area, heap,
                                  reinterpret_cast<HeapMemInfo*>(alignedStart)) != 0) {
            // The range is registered before any list or counter changes, so on failure only the
            // system memory has to be given back.
            if (flags & HEAPMEM_FLAG_SYSTEM) heap->SystemFree(heap->CallbackData, &system);
            goto done;
        }
        HeapMemInfo* info;
        if (separate) {
            info = heap->SpareHeapMems;
            heap->SpareHeapMems = info->Next;
            heap->SepHeapMemArrayUseNum++;
        } else {
            info = reinterpret_cast<HeapMemInfo*>(alignedStart);
        }
        std::memset(info, 0, sizeof *info);
        info->BaseAddress = base;
        info->Size = memorySize;
        info->AlignedStart = alignedStart;
        info->UsableSize = static_cast<size_t>(alignedEnd - alignedStart);
        info->FirstTagAddress = firstTag;
        info->FirstTagArea = area;
        info->Flags = flags;
        info->System = system;
        info->Prev = nullptr;
        info->Next = heap->HeapMemList;
        if (heap->HeapMemList) heap->HeapMemList->Prev = info;
        heap->HeapMemList = info;

        MemTag* tag = separate ? TakeSpareTag(heap) : reinterpret_cast<MemTag*>(info->FirstTagAddress);
        info->FirstTag = tag;
        // Flags 0 means no neighbour on either side, even if two attached memories happen to
        // touch. Blocks are thus never merged across memories, and each can be detached by itself.
        // The end guard is written because no earlier tag has left one.
        InitFreeTag(heap, tag, info->FirstTagAddress, static_cast<uint32_t>(area), 0, info, true);
        LinkTagFront(heap, tag);
        heap->FreeTagNum++;
        heap->TotalFreeSize += area;
        // The null predecessor puts the tag at the front of the free list, matching LinkTagFront,
        // so both lists keep the same order.
        if (heap->Method == HEAP_METHOD_TLSF) TlsfInsert(heap, tag);
        else ListInsertAfter(heap, nullptr, tag);
        result = 0;
    }
done:
    VQ_UNLOCK(&heap->Lock);
    return result;
}

void* Heap_Allocate(MEMORY_HEAP* heap, size_t size, int alignment, int fromTop, const char* file, int line)
{
    if (g_HeapFault.load(std::memory_order_relaxed)) return nullptr;
    const uint64_t align = RequestAlignment(heap, alignment);
    const uint64_t userSize = UserSizeOf(size, align);
    if (userSize == 0) return nullptr;
    VQ_LOCK(&heap->Lock);
    // With separate arrays the result is the tag, not the user address, and has to be passed back
    // with isTag set.
    void* result = AllocateLocked(heap, userSize, align, fromTop, file, line);
    VQ_UNLOCK(&heap->Lock);
    return result;
}

int FreeMemory(void* pointer, int isTag) { return Heap_FreeBlock(pointer, isTag, nullptr); }

int Heap_FreeBlock(void* pointer, int isTag, uint32_t* userSize)
{
    if (userSize != nullptr) *userSize = 0;
    if (pointer == nullptr || g_HeapFault.load(std::memory_order_relaxed)) return 0;
    // The pointer is checked before locking, because only its tag tells which heap to lock.
    MemTag* tag = CheckedTagOf(pointer, isTag);
    if (tag == nullptr) {
        Fault(u"FreeMemory Error : メモリタグの MagicID "
              u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    }
    MEMORY_HEAP* heap = tag->Heap;
    VQ_LOCK(&heap->Lock);
    if (!heap->UseSeparateInfo && !Heap_GuardsIntact(tag))
        FaultWithTag(
            u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
            tag);
    // Freeing leaves magic and user address in the tag unless its record is cleared, so a second
    // free can get this far and be reported as such.
    if (!Heap_IsLive(tag)) FaultWithTag(u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", tag);
    // Has to be read before FreeTag, which may give the memory holding the tag back to the system.
    if (userSize != nullptr) *userSize = tag->UserSize;
    FreeTag(heap, tag, true);
    VQ_UNLOCK(&heap->Lock);
    return 0;
}

uint32_t GetAllocSize(const void* pointer, int isTag)
{
    // A null pointer ends in the fault below, whereas Heap_FreeBlock accepts it.
    const MemTag* tag = CheckedTagOf(pointer, isTag);
    if (tag == nullptr) {
        Fault(u"GetAllocSize Error : メモリタグの MagicID "
              u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    }
    if (!Heap_IsLive(tag))
        FaultWithTag(u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", tag);
    // This is the size rounded up to the alignment: 100 bytes requested with alignment 16 report
    // 112.
    return tag->UserSize;
}

void* ReallocMemory(void* pointer, int isTag, size_t newSize, int alignment, const char* file, int line)
{
    // A null pointer does not lead to a new allocation here. A new size of 0 also returns null and
    // leaves the old block allocated.
    if (pointer == nullptr || g_HeapFault.load(std::memory_order_relaxed)) return nullptr;
    MemTag* tag = CheckedTagOf(pointer, isTag);
    if (tag == nullptr) {
        Fault(u"ReallocMemory Error : メモリタグの MagicID "
              u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    }
    MEMORY_HEAP* heap = tag->Heap;
    VQ_LOCK(&heap->Lock);
    void* result = nullptr;
    const bool separate = heap->UseSeparateInfo != 0;
    const uint64_t align = RequestAlignment(heap, alignment);
    const uint64_t userSize = UserSizeOf(newSize, align);
    if (userSize != 0) {
        if (!separate && !Heap_GuardsIntact(tag))
            FaultWithTag(u"ReallocMemory Error : "
                         u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
                         tag);
        if (!Heap_IsLive(tag))
            FaultWithTag(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", tag);
        uint8_t* const user = tag->UserAddress;
        const uint64_t end = Address(tag->AllocAddress) + tag->Size - (separate ? 0 : HEAP_GUARD_SIZE);
        // Counts up to the end guard and so includes any leftover that was too small to split off.
        const uint64_t room = end - Address(user);
        // In place needs a spare record with separate arrays, and the address must suit the alignment.
        const bool canStay = (!separate || heap->SpareTags != nullptr) && Address(user) % align == 0;
        const MemTag* next = tag->Next;
        const bool nextFree = (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) && !(next->Flags & MEMTAG_FLAG_USED);
        // If the rounded size stays the same, only origin, ID and time are renewed.
        if (userSize == tag->UserSize) {
            StampOrigin(heap, tag, file, line);
            result = pointer;
        } else if (canStay && (AlignDown(room, align) >= userSize ||
                               (nextFree && AlignDown(room + next->Size, align) >= userSize))) {
            // Frees the block, absorbing a free neighbour behind it, and carves it again at the
            // same address, so the kept data does not move. With separate arrays, a block of 64
            // with 192 free behind it becomes 256; carving 128 leaves 128 free. The spare record
            // required by canStay keeps Carve from failing after the block has been freed.
            FreeTag(heap, tag, false);
            result = Carve(heap, tag, user, static_cast<uint32_t>(userSize), file, line);
        } else {
            // The new block is obtained before the old one is freed, so on failure the caller gets
            // null and still owns the old block with its contents.
            void* moved = AllocateLocked(heap, userSize, align, 0, file, line);
            if (moved != nullptr) {
                uint8_t* target = separate ? static_cast<MemTag*>(moved)->UserAddress : static_cast<uint8_t*>(moved);
                Memory_Copy(target, user, static_cast<uint32_t>(room < userSize ? room : userSize));
                FreeTag(heap, tag, true);
                result = moved;
            }
        }
    }
    VQ_UNLOCK(&heap->Lock);
    return result;
}

int SubHeapMemory(MEMORY_HEAP* heap, void* baseAddress)
{
    VQ_LOCK(&heap->Lock);
    HeapMemInfo* info = nullptr;
    // Addresses are written with "%016llx", not with the length before the width (VqHeapCheck.cpp
    // says why).
    if (heap->UseSeparateInfo) {
        for (info = heap->HeapMemList; info && info->BaseAddress != baseAddress; info = info->Next) {
        }
        if (info == nullptr) {
            Fault(u"SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  "
                  u"HeapAddress:0x%016llx",
                  static_cast<unsigned long long>(Address(baseAddress)));
        }
    } else {
        // The record is found by rounding alone, as Heap_AttachMemory placed it. No list is
        // searched, so baseAddress must be one that belongs to this heap.
        info = reinterpret_cast<HeapMemInfo*>(HeapRoundUp16(Address(baseAddress)));
    }
    if (info->UseMemTagCount != 0) {
        Fault(u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
              u"HeapMemInfo->UseMemTagCount:%d",
              info->UseMemTagCount);
    }
    // FirstTag stays valid through splits and merges, because both keep the record at the lowest
    // address. In completely free memory it therefore covers the whole area.
    MemTag* tag = info->FirstTag;
    if (tag->Flags & MEMTAG_FLAG_USED)
        FaultWithTag(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", tag);
    if (tag->UseHeapMem != info) {
        g_HeapFault.store(1, std::memory_order_relaxed);
        Log_Printf(
            u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
            u"MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
            static_cast<unsigned long long>(Address(tag->UseHeapMem)), static_cast<unsigned long long>(Address(info)));
        Heap_LogTag(tag, 1);
        FaultStop();
    }
    // A second tag of the same memory directly behind means that the area is not one merged free
    // tag.
    if (tag->Next && tag->Next->UseHeapMem == info)
        FaultWithTag(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", tag);

    heap->TotalFreeSize -= tag->Size;
    heap->FreeTagNum--;
    UnlinkTag(heap, tag);
    // Has to come before ReturnSpareTag, which clears the links that the removal needs.
    RemoveFree(heap, tag);
    if (heap->UseSeparateInfo) ReturnSpareTag(heap, tag);
    if (info->Prev) info->Prev->Next = info->Next;
    else heap->HeapMemList = info->Next;
    if (info->Next) info->Next->Prev = info->Prev;
    // The range goes before the memory does, so a late pointer into it is refused by RangeFind
    // without being read.
    if (!heap->UseSeparateInfo) RangeRemove(Address(info->FirstTagAddress));
    const bool fromSystem = (info->Flags & HEAPMEM_FLAG_SYSTEM) != 0;
    HEAP_SYSTEM_MEMORY system = info->System;  // the record may lie in the memory given back
    if (heap->UseSeparateInfo) {
        std::memset(info, 0, sizeof *info);
        info->Next = heap->SpareHeapMems;
        heap->SpareHeapMems = info;
        heap->SepHeapMemArrayUseNum--;
    }
    if (fromSystem && heap->SystemFree) heap->SystemFree(heap->CallbackData, &system);
    VQ_UNLOCK(&heap->Lock);
    return 0;
}

int Heap_StampTime(MEMORY_HEAP* heap, uint16_t value)
{
    // Takes no lock; StampName reads the value with the matching atomic load.
    __atomic_store_n(&heap->Time, value, __ATOMIC_RELAXED);
    return 0;
}

int Heap_Terminate(MEMORY_HEAP* heap)
{
    VQ_LOCK(&heap->Lock);
    // Blocks still in use are not checked; they all become invalid together with the heap.
    RangeRemoveHeap(heap);
    for (HeapMemInfo* info = heap->HeapMemList; info;) {
        // With inline tags the info record lies inside the memory being freed, so both the next
        // link and the system record are copied first.
        HeapMemInfo* next = info->Next;
        if ((info->Flags & HEAPMEM_FLAG_SYSTEM) && heap->SystemFree) {
            HEAP_SYSTEM_MEMORY system = info->System;
            heap->SystemFree(heap->CallbackData, &system);
        }
        info = next;
    }
    VQ_UNLOCK(&heap->Lock);
    // The lock is deleted after it has been released, so no other thread may still use or wait for
    // this heap.
    Thread_DeleteLock(&heap->Lock);
    std::memset(heap, 0, sizeof *heap);
    return 0;
}

// ---- System memory over the platform's virtual memory ----------------------------------------

int Heap_SystemAlloc(void*, HEAP_SYSTEM_MEMORY* memory, size_t size)
{
    void* address = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (address == nullptr) return -1;
    MEMORY_BASIC_INFORMATION region;
    // The size is read back because the system hands out whole pages: with pages of 4096 bytes, a
    // request for 5000 gives 8192, and the heap can use all of it.
    if (VirtualQuery(address, &region, sizeof region) == 0) {
        VirtualFree(address, 0, MEM_RELEASE);
        return -1;
    }
    memory->Address = address;
    memory->Size = region.RegionSize;
    return 0;
}

void* Heap_SystemGetAddress(void*, HEAP_SYSTEM_MEMORY* memory) { return memory->Address; }

size_t Heap_SystemGetSize(void*, HEAP_SYSTEM_MEMORY* memory) { return memory->Size; }

// MEM_RELEASE requires size 0 and the exact address that VirtualAlloc returned.
void Heap_SystemFree(void*, HEAP_SYSTEM_MEMORY* memory) { VirtualFree(memory->Address, 0, MEM_RELEASE); }

}  // namespace ViRez
