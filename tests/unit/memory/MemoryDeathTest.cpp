// Heap faults write their message (and the block's tag line) to the log and end the process with
// exit code -1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "HeapTestSupport.h"
#include "memory/VqHeap.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace HeapTestSupport;

namespace {

constexpr const char8_t* kFreeNotABlockMessage =
    u8"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";

struct FaultCase {
    const char* name;
    void (*action)();
    const char8_t* message;
    bool tagLine;  // the block's tag line follows the message
};

// A second live block keeps the heap memory of the first one attached after it is freed. The
// heaps start anew in the death test's child (a copy of this process): the damage is written where
// a block carved from a fresh heap has its guard, whatever the cases before left in the heaps.
void* g_keep = nullptr;

uint8_t* Block()
{
    Memory_Terminate();
    g_keep = Memory_Alloc(100, "keep.cpp", 1);
    return static_cast<uint8_t*>(Memory_Alloc(100, "VictimSource.cpp", 31337));
}

const FaultCase kCases[] = {
    {"DoubleFree",
     [] {
         uint8_t* block = Block();
         Memory_Free(block);
         Memory_Free(block);
     },
     u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", true},
    {"EndGuard",
     [] {
         uint8_t* block = Block();
         block[112] = 0;  // first byte behind the user size of 112
         Memory_Free(block);
     },
     u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"FrontGuard",
     [] {
         uint8_t* block = Block();
         reinterpret_cast<uint8_t*>(Heap_FindTag(block))[sizeof(MemTag) + 3] = 0;
         Memory_Free(block);
     },
     u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"NotABlock",
     [] {
         alignas(16) static uint8_t fake[512] = {};
         const uint32_t offset = 160;
         std::memcpy(fake + 256 - sizeof offset, &offset, sizeof offset);
         Memory_Free(fake + 256);
     },
     u8"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", false},
    // A reallocation takes the old size first, and that query reports a block that is no longer
    // live, whatever the new size.
    {"ReallocFreed",
     [] {
         uint8_t* block = Block();
         Memory_Free(block);
         Memory_Realloc(block, 300, __FILE__, __LINE__);
     },
     u8"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", true},
    {"ReallocFreedToZero",
     [] {
         uint8_t* block = Block();
         Memory_Free(block);
         Memory_Realloc(block, 0, __FILE__, __LINE__);
     },
     u8"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", true},
    {"ReallocDamaged",
     [] {
         uint8_t* block = Block();
         block[120] = 1;
         Memory_Realloc(block, 300, __FILE__, __LINE__);
     },
     u8"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"CheckFindsDamage",
     [] {
         uint8_t* block = Block();
         block[127] = 1;
         Memory_CheckHeaps();
     },
     u8"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"CheckFindsABrokenCount",
     [] {
         Block();
         Memory_GetHeap(0)->UseTagNum += 1;
         Memory_CheckHeaps();
     },
     u8"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:", false},
};

class HeapFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HeapFault, IsReportedAndEndsTheProcess)
{
    const FaultCase& fault = GetParam();
    const auto message = ::testing::HasSubstr(Utf8(fault.message));
    const auto tagLine = ::testing::HasSubstr("file:VictimSource.cpp");
    if (fault.tagLine) {
        EXPECT_EXIT(
            {
                PlatformTest::SetDebugOutputEnabled(true);
                fault.action();
                std::exit(0);
            },
            FaultExit(), ::testing::AllOf(message, tagLine));
    } else {
        EXPECT_HEAP_FAULT(fault.action(), Utf8(fault.message));
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, HeapFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The same faults once blocks of the size came and went before and the memory's range is known to
// the thread, so the free finds the block at once; and damage to each field the free relies on.
// Each damage still ends in its own message.
uint8_t* WarmBlock()
{
    Memory_Terminate();
    g_keep = Memory_Alloc(100, "keep.cpp", 1);
    Memory_Free(Memory_Alloc(100, "warm.cpp", 2));
    Memory_Free(Memory_Alloc(100, "warm.cpp", 3));
    return static_cast<uint8_t*>(Memory_Alloc(100, "VictimSource.cpp", 31337));
}

MemTag* TagOf(uint8_t* block) { return Heap_FindTag(block); }

const FaultCase kWarmCases[] = {
    {"FreedAgainAfterBlocksOfItsSize",
     [] {
         uint8_t* block = WarmBlock();
         Memory_Free(block);
         Memory_Free(block);
     },
     u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", true},
    {"UsedBitCleared",
     [] {
         uint8_t* block = WarmBlock();
         TagOf(block)->Flags &= static_cast<uint8_t>(~MEMTAG_FLAG_USED);
         Memory_Free(block);
     },
     u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", true},
    {"LastByteOfEndGuard",
     [] {
         uint8_t* block = WarmBlock();
         MemTag* tag = TagOf(block);
         reinterpret_cast<uint8_t*>(tag)[tag->Size - 1] = 0;
         Memory_Free(block);
     },
     u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"LastByteOfFrontGuard",
     [] {
         uint8_t* block = WarmBlock();
         reinterpret_cast<uint8_t*>(TagOf(block))[sizeof(MemTag) + 15] = 0;
         Memory_Free(block);
     },
     u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", true},
    {"Magic",
     [] {
         uint8_t* block = WarmBlock();
         TagOf(block)->MagicID[3] = 'X';
         Memory_Free(block);
     },
     kFreeNotABlockMessage, false},
    {"SizePastItsMemory",
     [] {
         uint8_t* block = WarmBlock();
         TagOf(block)->Size = 0xFFFFFF00u;
         Memory_Free(block);
     },
     kFreeNotABlockMessage, false},
    {"HeapOfAnotherBlock",
     [] {
         uint8_t* block = WarmBlock();
         TagOf(block)->Heap = Memory_GetHeap(1);
         Memory_Free(block);
     },
     kFreeNotABlockMessage, false},
    {"UserAddressOfAnotherBlock",
     [] {
         uint8_t* block = WarmBlock();
         TagOf(block)->UserAddress += 16;
         Memory_Free(block);
     },
     kFreeNotABlockMessage, false},
};

class WarmFreeFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WarmFreeFault, IsReportedByThatFree)
{
    // Ends without running anything else, so that only that very free can report the damage.
    const FaultCase& fault = GetParam();
    const auto message = ::testing::HasSubstr(Utf8(fault.message));
    EXPECT_EXIT(
        {
            PlatformTest::SetDebugOutputEnabled(true);
            fault.action();
            std::_Exit(0);
        },
        FaultExit(),
        fault.tagLine ? ::testing::Matcher<const std::string&>(
                            ::testing::AllOf(message, ::testing::HasSubstr("file:VictimSource.cpp")))
                      : ::testing::Matcher<const std::string&>(message));
}

INSTANTIATE_TEST_SUITE_P(Messages, WarmFreeFault, ::testing::ValuesIn(kWarmCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Pointers that are no live block of the heaps, as a careless or hostile caller hands them back.
// Each call must end in the heap's own message and fault stop, never in a signal: whether the
// pointer lies in heap memory is decided before anything around it is read.
struct InvalidPointerCase {
    const char* name;
    void (*action)();
    const char8_t* message;
};

constexpr const char8_t* kFreeNotABlock =
    u8"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";

// The only block of a fresh heap: freeing it gives the heap's memory back to the system.
uint8_t* OnlyBlock(size_t size)
{
    Memory_Terminate();
    return static_cast<uint8_t*>(Memory_Alloc(size, "VictimSource.cpp", 7));
}

// The first byte of a page whose preceding page is not mapped.
uint8_t* ForeignPage()
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    munmap(pages, page);
    return pages + page;
}

const InvalidPointerCase kInvalidPointers[] = {
    {"OnlyBlockFreedTwice",
     [] {
         uint8_t* block = OnlyBlock(100);
         Memory_Free(block);
         Memory_Free(block);
     },
     kFreeNotABlock},
    {"LargeBlockFreedTwice",
     [] {
         uint8_t* block = OnlyBlock(1 << 20);
         Memory_Free(block);
         Memory_Free(block);
     },
     kFreeNotABlock},
    {"SmallInteger", [] { Memory_Free(reinterpret_cast<void*>(0x1000)); }, kFreeNotABlock},
    {"ForeignPage", [] { Memory_Free(ForeignPage()); }, kFreeNotABlock},
    {"UnderrunOverTheOffsetWord",
     [] {
         uint8_t* block = Block();
         std::memset(block - 8, 0x5A, 8);
         Memory_Free(block);
     },
     kFreeNotABlock},
    {"OffsetWordLeadsIntoUserData",
     [] {
         uint8_t* first = Block();
         auto* second = static_cast<uint8_t*>(Memory_Alloc(100, "VictimSource.cpp", 8));
         // Points the second block's offset word at the first block's data.
         const uint32_t offset = static_cast<uint32_t>(second - first);
         std::memcpy(second - sizeof offset, &offset, sizeof offset);
         Memory_Free(second);
     },
     kFreeNotABlock},
    {"UnalignedPointer", [] { Memory_Free(Block() + 8); }, kFreeNotABlock},
    {"ReallocOfFreedOnlyBlock",
     [] {
         uint8_t* block = OnlyBlock(100);
         Memory_Free(block);
         Memory_Realloc(block, 300, __FILE__, __LINE__);
     },
     u8"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
    {"ReallocOfForeignPage", [] { Memory_Realloc(ForeignPage(), 300, __FILE__, __LINE__); },
     u8"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
    {"SizeOfFreedBlock",
     [] {
         uint8_t* block = Block();
         Memory_Free(block);
         GetAllocSize(block, 0);
     },
     u8"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"},
    {"SizeOfFreedOnlyBlock",
     [] {
         uint8_t* block = OnlyBlock(100);
         Memory_Free(block);
         GetAllocSize(block, 0);
     },
     u8"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
};

class InvalidPointer : public ::testing::TestWithParam<InvalidPointerCase> {};

TEST_P(InvalidPointer, EndsInTheHeapFaultStop)
{
    const InvalidPointerCase& fault = GetParam();
    EXPECT_HEAP_FAULT(fault.action(), Utf8(fault.message));
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidPointer, ::testing::ValuesIn(kInvalidPointers),
                         [](const ::testing::TestParamInfo<InvalidPointerCase>& info) { return std::string(info.param.name); });

TEST(HeapRanges, PeekingAtANonBlockReadsNothingAroundIt)
{
    // The silent probes of the allocator read nothing outside heap memory either.
    EXPECT_EQ(Heap_PeekUserSize(reinterpret_cast<void*>(0x1000)), 0u);
    EXPECT_EQ(Heap_FindTag(reinterpret_cast<void*>(0x1000)), nullptr);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uint8_t* foreign = ForeignPage();
    EXPECT_EQ(Heap_PeekUserSize(foreign), 0u);
    munmap(foreign, page);
    void* block = Memory_Alloc(40, __FILE__, __LINE__);
    EXPECT_EQ(Heap_PeekUserSize(block), 48u);
    Memory_Free(block);
}

TEST(HeapRanges, AHeapWhoseTagArrayLiesInAnotherHeapLeavesBothUsable)
{
    // The owner of a heap with separate arrays took its tag array from the tracked allocator,
    // so that array's range lies inside the small heap's memory.
    auto* tags = static_cast<MemTag*>(Memory_Alloc(sizeof(MemTag) * 64, __FILE__, __LINE__));
    void* block = Memory_Alloc(100, __FILE__, __LINE__);  // behind the array in the same memory
    HeapMemInfo infos[2];
    alignas(16) static uint8_t memory[4096];
    MEMORY_HEAP heap;
    ASSERT_EQ(Heap_Initialize(&heap, HEAP_METHOD_TLSF, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, memory,
                              sizeof memory, 1, 64, tags, 2, infos),
              0);
    void* tag = Heap_Allocate(&heap, 64, 0, 0, __FILE__, __LINE__);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Heap_PeekUserSize(block), 112u);
    EXPECT_EQ(GetAllocSize(tag, 1), 64u);
    FreeMemory(tag, 1);
    Memory_Free(block);
    Heap_Terminate(&heap);
    Memory_Free(tags);
}

TEST(HeapFaultStop, NothingRunsAfterTheMessage)
{
    // Exit handlers of the program do not run, and the exit code is that of the fault stop.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran", stderr); });
            uint8_t* block = Block();
            Memory_Free(block);
            Memory_Free(block);
        },
        FaultExit(), ::testing::Not(::testing::HasSubstr("exit handler ran")));
}

} // namespace
