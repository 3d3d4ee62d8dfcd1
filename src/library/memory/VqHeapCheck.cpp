// Heaps: the consistency check and the log line of a tag.
#include <cstring>

#include "memory/VqHeap.h"
#include "memory/VqHeapInternal.h"
#include "system/VqLog.h"
#include "text/VqChar.h"

namespace ViRez {

using namespace HeapInternal;

namespace {

using ull = unsigned long long;
using ll = long long;

// Addresses in the messages are written as 64-bit numbers with "%016llx": with the length before
// the width ("%ll016x") the formatter ends the conversion at the width's first digit, writes "016x"
// as text and leaves the value unread, so the message would show no address and every later value
// would be read from the wrong argument.

inline ull AddressOf(const void* pointer) { return static_cast<ull>(reinterpret_cast<uintptr_t>(pointer)); }

// Start of the memory a tag describes (the tag itself with inline tags).
inline const uint8_t* StartOf(const MEMORY_HEAP* heap, const MemTag* tag)
{
    return heap->UseSeparateInfo ? tag->AllocAddress : reinterpret_cast<const uint8_t*>(tag);
}

// The passes run in a fixed order, and each may rely on what the ones before it have proved,
// because a fault ends the process and does not return. Ranges come first, since the later passes
// add sizes to addresses and follow Prev and Next.
void CheckTags(const MEMORY_HEAP* heap)
{
    const bool separate = heap->UseSeparateInfo != 0;
    // Records, range and guards.
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
        // The identification is compared before any other field of the tag is used. This fault
        // goes out without the tag's line, which would have to be formatted from a record that has
        // just failed the test.
        if (std::memcmp(tag->MagicID, "DMEM", 4) != 0)
            Fault(u"HeapErrorCheck Error : メモリタグの MagicID "
                  u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
        const HeapMemInfo* info = tag->UseHeapMem;
        const uint8_t* start = StartOf(heap, tag);
        // The null test has to come first, as the range is read through info. A block may end
        // exactly at the end of the area: with an area of 0x400 bytes at 0x1000, a block at 0x1300
        // of size 0x100 ends at 0x1400 and passes, while size 0x110 is a fault.
        if (info == nullptr || start < info->FirstTagAddress ||
            start + tag->Size > info->FirstTagAddress + info->FirstTagArea)
            FaultWithTag(separate ? u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                                    u"Heap->UseSeparateInfo = TRUE"
                                  : u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                                    u"Heap->UseSeparateInfo = FALSE",
                         tag);
        // Guards are looked at for inline tags only; with separate records the condition ends
        // before Heap_GuardsIntact is called.
        if (!separate && !Heap_GuardsIntact(tag))
            FaultWithTag(u"HeapErrorCheck Error : "
                         u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
                         tag);
    }
    // Alignment of the tags.
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
        // What must be aligned is the start of the block, so for separate records it is
        // AllocAddress and not the place of the record itself.
        if (AddressOf(StartOf(heap, tag)) % HEAP_ALIGN_UNIT != 0)
            FaultWithTag(separate
                             ? u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE"
                             : u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE",
                         tag);
    }
    // Totals.
    ll total = 0, areas = 0;
    // Used and free tags both count here, since the chain through Next holds the blocks of either
    // kind.
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) total += tag->Size;
    for (const HeapMemInfo* info = heap->HeapMemList; info; info = info->Next)
        areas += static_cast<ll>(info->FirstTagArea);
    // The sum is held against two independent figures: the heap's running counters here and the
    // sizes of its memories below. If an area of 4096 bytes were covered by tags of 1024 and 2048
    // only, the sum would be 3072 and the second test would report the gap.
    if (total != heap->TotalUseSize + heap->TotalFreeSize)
        Fault(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
              u"Heap->TotalFreeSize ):%lld",
              total, static_cast<ll>(heap->TotalUseSize + heap->TotalFreeSize));
    if (total != areas)
        Fault(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld", total, areas);
    // Neighbour links.
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
        const uint8_t* start = StartOf(heap, tag);
        // The flag claims that the previous block ends where this one starts. A tag without the
        // flag is not tested, so a gap before it is allowed.
        if (tag->Flags & MEMTAG_FLAG_PREV_ADJACENT) {
            // A flagged tag without a predecessor gets 0 as the previous end, which differs from
            // its start and so ends in the fault below instead of a read through null.
            const ull previousEnd = tag->Prev ? AddressOf(StartOf(heap, tag->Prev)) + tag->Prev->Size : 0;
            if (previousEnd != AddressOf(start)) {
                // Done by hand in the order Fault uses, because this report needs both formatted
                // values and the tag's line, and Fault has no tag while FaultWithTag takes no
                // values. The flag has to be set before anything is logged.
                g_HeapFault.store(1, std::memory_order_relaxed);
                if (separate)
                    Log_Printf(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress + "
                               u"MemTag->Prev->Size ):0x%016llx  MemTag->AllocAddress:0x%016llx",
                               previousEnd, AddressOf(start));
                else
                    Log_Printf(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + "
                               u"MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                               previousEnd, AddressOf(start));
                Heap_LogTag(tag, 1);
                FaultStop();
            }
        }
        // The same claim in the other direction: the end of this block must be the start of the
        // next one, and a missing successor counts as address 0.
        if (tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) {
            const ull next = tag->Next ? AddressOf(StartOf(heap, tag->Next)) : 0;
            const ull end = AddressOf(start) + tag->Size;
            if (next != end) {
                // Fault does not return, so the second call is reached only for inline tags
                // although there is no else.
                if (separate)
                    Fault(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  "
                          u"MemTag->Next->AllocAddress:0x%016llx  ( MemTag->AllocAddress + MemTag->Size ):0x%016llx",
                          next, end);
                Fault(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + "
                      u"MemTag->Size ):0x%016llx",
                      next, end);
            }
        }
    }
    // No two free tags side by side.
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
        if (tag->Flags & MEMTAG_FLAG_USED) continue;
        // Prev is read without a null test because the pass over the neighbour links has already
        // stopped at a flagged tag that has none; the same goes for Next below. Free blocks that
        // lack the adjacency flag may follow each other in the chain.
        if ((tag->Flags & MEMTAG_FLAG_PREV_ADJACENT) && !(tag->Prev->Flags & MEMTAG_FLAG_USED))
            FaultWithTag(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
        if ((tag->Flags & MEMTAG_FLAG_NEXT_ADJACENT) && !(tag->Next->Flags & MEMTAG_FLAG_USED))
            FaultWithTag(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
    }
}

// Applies only to heaps with separate records, whose unused records wait in two spare chains. The
// length of a chain must be the array length less the records in use: 256 tags with 200 in use
// leave 56 spare.
void CheckSpareRecords(const MEMORY_HEAP* heap)
{
    if (!heap->UseSeparateInfo) return;
    int tags = 0, infos = 0;
    for (const MemTag* tag = heap->SpareTags; tag; tag = tag->Next) ++tags;
    for (const HeapMemInfo* info = heap->SpareHeapMems; info; info = info->Next) ++infos;
    if (tags != heap->SepTagArrayLength - heap->SepTagArrayUseNum)
        Fault(u"HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( "
              u"Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d",
              tags, heap->SepTagArrayLength - heap->SepTagArrayUseNum);
    if (infos != heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum)
        Fault(u"HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( "
              u"Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d",
              infos, heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum);
}

// Counts a chain through ListNext and sums its sizes; a tag whose used bit is not the chain's is
// a fault with the given message.
void CountChain(const MemTag* head, bool used, const char16_t* wrongKindMessage, int& count, ll& size)
{
    for (const MemTag* tag = head; tag; tag = tag->ListNext) {
        // The masked flag is turned into a bool first, as the bit's own value need not be 1 and
        // could not be compared with the parameter directly.
        if (((tag->Flags & MEMTAG_FLAG_USED) != 0) != used) FaultWithTag(wrongKindMessage, tag);
        // Count and size are added to what the caller passes in, so both must start at zero.
        ++count;
        size += tag->Size;
    }
}

// Walks the used tags through ListNext, a chain separate from the address order that CheckTags
// follows, and holds its count and bytes against the heap's counters. A used tag that dropped out
// of this chain shows up as a difference in both.
void CheckUsedList(const MEMORY_HEAP* heap)
{
    int count = 0;
    ll size = 0;
    CountChain(heap->UsedHead, true, u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました",
               count, size);
    if (count != heap->UseTagNum)
        Fault(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", count,
              heap->UseTagNum);
    if (size != heap->TotalUseSize)
        Fault(u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
              size, static_cast<ll>(heap->TotalUseSize));
}

// Free tags hang in one list or, with TLSF, in 32 by 32 lists chosen by size class. Either way the
// walk ends in one count and one size, which are compared with the same two counters at the end.
void CheckFreeStructures(const MEMORY_HEAP* heap)
{
    int count = 0;
    ll size = 0;
    if (heap->Method != HEAP_METHOD_TLSF) {
        CountChain(heap->ListFreeHead, false,
                   u"HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました", count, size);
    } else {
        for (int i = 0; i < 32; ++i) {
            // A set first-level bit promises that at least one second-level bit of that row is
            // set.
            if ((heap->FirstLevelBitmap & (1u << i)) && heap->SecondLevelBitmaps[i] == 0)
                Fault(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
            // The lists are walked whether their bit is set or not, so a tag behind a clear bit
            // still enters the count and the size.
            for (int j = 0; j < 32; ++j) {
                if ((heap->SecondLevelBitmaps[i] & (1u << j)) && heap->FreeLists[i][j] == nullptr)
                    Fault(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
                for (const MemTag* tag = heap->FreeLists[i][j]; tag; tag = tag->ListNext) {
                    int msb = 0, sli = 0;
                    // A size of zero has no highest set bit to classify, so class (0, 0) stands
                    // for it.
                    if (tag->Size != 0) Heap_ClassOf(tag->Size, msb, sli);
                    // The class is worked out again from the size and must name the list the tag
                    // was found in. Size 5120 has bit 12 as its highest, and the remaining 1024
                    // shifted right by 7 gives 8, so it belongs in FreeLists[12][8].
                    if (msb != i || sli != j)
                        Fault(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  "
                              u"j:%d",
                              msb, i, sli, j);
                    // The tag also stores its class, and that copy must agree with the size as
                    // well.
                    if (tag->FLI != msb || tag->SLI != sli)
                        Fault(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  "
                              u"MSB:%d  MemTag->SLI:%d  SLI:%d",
                              tag->FLI, msb, tag->SLI, sli);
                    if (tag->Flags & MEMTAG_FLAG_USED)
                        FaultWithTag(u"HeapErrorCheck Error : "
                                     u"TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました",
                                     tag);
                    ++count;
                    size += tag->Size;
                }
            }
        }
    }
    if (count != heap->FreeTagNum)
        Fault(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", count,
              heap->FreeTagNum);
    if (size != heap->TotalFreeSize)
        Fault(u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
              size, static_cast<ll>(heap->TotalFreeSize));
}

void CheckUserAddresses(const MEMORY_HEAP* heap)
{
    const bool separate = heap->UseSeparateInfo != 0;
    for (const MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
        if (!(tag->Flags & MEMTAG_FLAG_USED)) continue;
        // The test for a positive alignment stands first and keeps the remainder from dividing by
        // zero. With an alignment of 16, an address ending in 0x38 leaves 8 and is a fault.
        if (heap->Aligned <= 0 || AddressOf(tag->UserAddress) % static_cast<ull>(heap->Aligned) != 0) {
            g_HeapFault.store(1, std::memory_order_relaxed);
            Log_Printf(u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                       u"MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                       AddressOf(tag->UserAddress), heap->Aligned);
            Heap_LogTag(tag, 1);
            FaultStop();
        }
        // Read without a null test below: CheckTags has already stopped on a tag that has no
        // memory.
        const HeapMemInfo* info = tag->UseHeapMem;
        if (separate) {
            if (tag->UserAddress < info->FirstTagAddress ||
                tag->UserAddress + tag->UserSize > info->FirstTagAddress + info->FirstTagArea)
                FaultWithTag(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                             u"Heap->UseSeparateInfo = TRUE",
                             tag);
        } else if (Heap_FindTag(tag->UserAddress) != tag) {
            // Inline tags are tested by a round trip: looking up the user address must lead back
            // to the very tag the walk stands on.
            FaultWithTag(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                         u"Heap->UseSeparateInfo = FALSE",
                         tag);
        }
    }
}

}  // namespace

// Runs the whole check under the heap's lock, so that no chain changes between two passes. It
// returns 0 when everything agrees and does not return otherwise. CheckTags must stay first,
// because CheckUserAddresses depends on its results.
int HeapErrorCheck(MEMORY_HEAP* heap)
{
    VQ_LOCK(&heap->Lock);
    CheckTags(heap);
    CheckSpareRecords(heap);
    CheckUsedList(heap);
    CheckFreeStructures(heap);
    CheckUserAddresses(heap);
    VQ_UNLOCK(&heap->Lock);
    return 0;
}

int Heap_LogUsedTags(MEMORY_HEAP* heap)
{
    VQ_LOCK(&heap->Lock);
    for (const MemTag* tag = heap->UsedHead; tag; tag = tag->ListNext) Heap_LogTag(tag, 1);
    VQ_UNLOCK(&heap->Lock);
    return 0;
}

// Writes the tag's fields as one formatted line and then appends a short dump of the user data as
// far as the buffer reaches. The result is cut when space runs out, and it is terminated unless
// the buffer has no bytes at all.
void Heap_FormatTagLine(const MemTag* tag, char* buffer, size_t bufferBytes)
{
    if (bufferBytes == 0) return;
    char file[sizeof tag->File];
    std::memcpy(file, tag->File, sizeof file);
    // The copy is terminated by force, so a name that fills the whole field loses its last byte
    // instead of running on into what follows.
    file[sizeof file - 1] = 0;
    const int line = static_cast<int>(((tag->Flags & MEMTAG_FLAG_LINE_HIGH) << 16) | tag->Line);
    // The user address takes 16 hexadecimal digits: it is 64 bits wide here.
    Char_FormatBounded(
        TEXTCODE_WESTERN, 0, TEXTCODE_WESTERN, TEXTCODE_UTF16LE, buffer, bufferBytes,
        "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%016llx",
        static_cast<int>(tag->Size), static_cast<double>(static_cast<float>(tag->Size) / 1024.0f),
        static_cast<int>(tag->UserSize), static_cast<double>(static_cast<float>(tag->UserSize) / 1024.0f),
        static_cast<int>(tag->Time), file, line, static_cast<int>(tag->ID), AddressOf(tag->UserAddress));

    // The first bytes of the user data, as text and in hexadecimal.
    size_t length = std::strlen(buffer);
    auto append = [&](char c) {
        // One byte stays reserved for the terminator. In a buffer of 512 bytes the last character
        // can go to index 510, and further ones are dropped, the closing newline included.
        if (length + 1 < bufferBytes) buffer[length++] = c;
    };
    // At most 16 bytes are shown, fewer for a smaller block and none without a user address, so
    // data is not read when it is null.
    const uint32_t shown = tag->UserAddress == nullptr ? 0 : (tag->UserSize < 16 ? tag->UserSize : 16);
    const uint8_t* data = tag->UserAddress;
    for (const char* p = "  data:<"; *p; ++p) append(*p);
    // Control bytes such as a newline would break up the log line, so they appear as a dot; bytes
    // from 0x20 upward go through unchanged.
    for (uint32_t i = 0; i < shown; ++i) append(data[i] < 0x20 ? '.' : static_cast<char>(data[i]));
    for (const char* p = "> ["; *p; ++p) append(*p);
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < shown; ++i) {
        // The high half of the byte comes first: 0x4a is written as "4a".
        append(kDigits[data[i] >> 4]);
        append(kDigits[data[i] & 15]);
        if (i + 1 < shown) append(' ');
    }
    append(']');
    append('\n');
    buffer[length] = 0;
}

// Takes either a tag or, with isTag 0, a user pointer whose tag is looked up first. A pointer that
// yields no tag logs nothing.
void Heap_LogTag(const void* pointer, int isTag)
{
    const MemTag* tag = isTag ? static_cast<const MemTag*>(pointer) : Heap_FindTag(pointer);
    if (tag == nullptr) return;
    char line[512];
    Heap_FormatTagLine(tag, line, sizeof line);
    Log_WriteTextCp932(line);
}

}  // namespace ViRez
