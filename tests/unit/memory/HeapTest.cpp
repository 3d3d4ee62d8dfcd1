/*
 * Exercises a heap that serves blocks from system memory it takes as it grows, or from a fixed
 * buffer, with the search method and the place of the tags varied. A test picks a setup through
 * InitSystem or InitGiven, allocates through small wrappers that hide whether a block is a user
 * address or a tag record, and then reads the heap's own lists and counters. HeapErrorCheck walks
 * the structure between steps and stops the process on a fault, so faults are provoked in a child
 * process. TearDown terminates the heap; a test that wants a second setup terminates the first one
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "HeapTestSupport.h"
#include "PlatformWin32.h"
#include "memory/VqHeap.h"

using namespace ViRez;
using namespace HeapTestSupport;

namespace {

// Owns the heap object and, for given memory, the buffer and record arrays the heap works on.
// TearDown runs before these members are destroyed, so the heap is terminated while its memory
// still exists.
class HeapTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The flag is set before Heap_Initialize is called, so a heap whose initialization failed
        // is terminated too.
        if (initialized_) Heap_Terminate(heap_.get());
    }

    int InitSystem(int method = HEAP_METHOD_TLSF, size_t growth = 1 << 20)
    {
        initialized_ = true;
        return Heap_Initialize(heap_.get(), method, 0, 1, growth, nullptr, Heap_SystemAlloc, Heap_SystemGetAddress,
                               Heap_SystemGetSize, Heap_SystemFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
    }

    // A heap over memory of the test's own, without growth.
    int InitGiven(int method, bool separate, size_t size, int tagCount = 256, int infoCount = 4)
    {
        initialized_ = true;
        separate_ = separate;
        // The start is rounded up to 16 bytes, which can skip up to 15. The 64 spare bytes keep
        // the full size inside the vector.
        buffer_.assign(size + 64, 0);
        tags_.assign(static_cast<size_t>(tagCount), MemTag{});
        infos_.assign(static_cast<size_t>(infoCount), HeapMemInfo{});
        return Heap_Initialize(heap_.get(), method, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, Given(), size,
                               separate ? 1 : 0, tagCount, tags_.data(), infoCount, infos_.data());
    }

    uint8_t* Given() { return reinterpret_cast<uint8_t*>(HeapRoundUp16(reinterpret_cast<uintptr_t>(buffer_.data()))); }

    void* Alloc(size_t size, int fromTop = 0) { return Heap_Allocate(heap_.get(), size, 0, fromTop, "tests/HeapTest.cpp", 77); }
    // With separate tags an allocation returns the tag record itself; otherwise it returns the
    // user address and the tag is looked up from it. Write to a block through UserOf, since
    // writing to the returned pointer would overwrite the tag in the separate case.
    MemTag* TagOf(void* block) { return separate_ ? static_cast<MemTag*>(block) : Heap_FindTag(block); }
    uint8_t* UserOf(void* block) { return TagOf(block)->UserAddress; }
    void Free(void* block) { FreeMemory(block, separate_ ? 1 : 0); }
    void* Realloc(void* block, size_t size) { return ReallocMemory(block, separate_ ? 1 : 0, size, 0, "unit/tests/Realloc.cpp", 88); }

    std::unique_ptr<MEMORY_HEAP> heap_ = std::make_unique<MEMORY_HEAP>();
    bool initialized_ = false;
    bool separate_ = false;
    std::vector<uint8_t> buffer_;
    std::vector<MemTag> tags_;
    std::vector<HeapMemInfo> infos_;
};

TEST_F(HeapTest, FreeingEveryBlockGivesTheSystemMemoryBack)
{
    ASSERT_EQ(InitSystem(), 0);
    EXPECT_EQ(heap_->HeapMemList, nullptr) << "memory is taken on the first allocation";
    std::vector<void*> blocks;
    // The sizes sit on and around the 16-byte step (1, 16, 17) and reach past several size
    // classes. Four of each give 36 blocks.
    for (size_t size : {1, 16, 17, 100, 4000, 65536, 300000, 5, 2048})
        for (int i = 0; i < 4; ++i) blocks.push_back(Alloc(size));
    for (void* block : blocks) ASSERT_NE(block, nullptr);
    ASSERT_GE(MemoryCount(heap_.get()), 1);
    // The addresses are noted now because the list that holds them is gone once the last block is
    // freed.
    std::vector<void*> bases;
    for (HeapMemInfo* info = heap_->HeapMemList; info; info = info->Next) bases.push_back(info->BaseAddress);

    // A fixed seed repeats the same mixed order, in which blocks are freed next to used and free
    // neighbours alike.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    for (void* block : blocks) {
        Free(block);
        HeapErrorCheck(heap_.get());
    }
    EXPECT_EQ(heap_->HeapMemList, nullptr);
    EXPECT_EQ(heap_->FirstTag, nullptr);
    EXPECT_EQ(heap_->LastTag, nullptr);
    EXPECT_EQ(heap_->UsedHead, nullptr);
    // With no free tag left, no size class may still be marked as filled.
    EXPECT_EQ(heap_->FirstLevelBitmap, 0u);
    for (uint32_t row : heap_->SecondLevelBitmaps) EXPECT_EQ(row, 0u);
    EXPECT_EQ(heap_->FreeTagNum, 0);
    EXPECT_EQ(heap_->UseTagNum, 0);
    EXPECT_EQ(heap_->TotalFreeSize, 0);
    EXPECT_EQ(heap_->TotalUseSize, 0);
    for (void* base : bases) {
        MEMORY_BASIC_INFORMATION region;
        // VirtualQuery also answers for an address that is no longer allocated, and reports it as
        // free.
        ASSERT_NE(VirtualQuery(base, &region, sizeof region), 0u);
        EXPECT_EQ(region.State, MEM_FREE) << "system memory kept after its last block was freed";
    }
}

TEST_F(HeapTest, AdjacentFreedBlocksBecomeOneFreeTag)
{
    ASSERT_EQ(InitSystem(), 0);
    void* a = Alloc(100);
    void* b = Alloc(100);
    void* c = Alloc(100);
    MemTag* ta = TagOf(a);
    // The sizes are read before the frees, because the merge changes a's tag and takes b's out of
    // the chain. A request of 100 bytes is rounded up to 112 before the offset in front and the
    // guard behind are added.
    const uint32_t sizeA = ta->Size, sizeB = TagOf(b)->Size;
    EXPECT_EQ(sizeA, HeapRoundUp16(HEAP_USER_OFFSET + 112 + HEAP_GUARD_SIZE));
    EXPECT_EQ(ta->UserSize, 112u);
    EXPECT_EQ(UserOf(a), reinterpret_cast<uint8_t*>(ta) + HEAP_USER_OFFSET);
    Free(a);
    Free(b);
    EXPECT_FALSE(ta->Flags & MEMTAG_FLAG_USED);
    EXPECT_EQ(ta->Size, sizeA + sizeB);
    // The merged tag must link past b straight to c.
    EXPECT_EQ(ta->Next, TagOf(c));
    EXPECT_EQ(heap_->FreeTagNum, 2);  // the merged pair and the rest behind c
    HeapErrorCheck(heap_.get());
    // A free tag next to another free tag is a fault.
    EXPECT_HEAP_FAULT(TagOf(c)->Flags &= ~MEMTAG_FLAG_USED; HeapErrorCheck(heap_.get()),
                      Utf8(u8"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています"));
    // The flag was cleared in the child process, so here c is still marked as used and can be
    // freed normally.
    Free(c);
}

TEST_F(HeapTest, ABrokenLinkIsReportedWithFullAddresses)
{
    ASSERT_EQ(InitSystem(), 0);
    Alloc(100);
    MemTag* second = TagOf(Alloc(100));
    char expected[64];
    // Prev is cleared in the statement below, so its address prints as 16 zeros, and the tag's own
    // address must also appear with 16 digits.
    std::snprintf(expected, sizeof expected, ":0x0000000000000000  MemTag:0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(second)));
    const std::string message =
        Utf8(u8"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size )") + expected;
    // The link is broken in the child process; this process keeps an intact heap for TearDown.
    EXPECT_HEAP_FAULT(second->Prev = nullptr; HeapErrorCheck(heap_.get()), message);
}

// A class covers a range of sizes, so a tag in the request's own class may be too small. One class
// up, each tag is large enough and the first one found can be taken.
TEST_F(HeapTest, SearchStartsOneClassAboveTheRequest)
{
    ASSERT_EQ(InitSystem(), 0);
    // The first level is the highest set bit and the second splits that range into 32 steps: 2^31
    // + 31 * 2^26 = 0xFC000000.
    constexpr size_t kTop = 0xFC000000u;  // smallest size of class (31, 31)
    // For 65536 the step is 65536 / 32 = 2048, so with its overhead the request falls in (16, 0)
    // and the search starts at (16, 1). From (16, 31) the step carries over to (17, 0). A total
    // that reaches class (31, 31) has no class above it and is refused with -1, as is size 0.
    struct Case {
        size_t size;
        int result, first, second;
    } const cases[] = {
        {65536, 0, 16, 1},                                   // 65536 + overhead lies in (16, 0)
        {65536 + 31 * 2048 - HEAP_MIN_TAG_SIZE, 0, 17, 0},   // second level 31 before the step up
        {1, 0, 7, int(((HeapRoundUp16(16 + HEAP_MIN_TAG_SIZE) >> 2) & 31) + 1)},
        {kTop - HEAP_MIN_TAG_SIZE - 16, 0, 31, 31},          // the largest request any tag can hold
        {kTop - HEAP_MIN_TAG_SIZE, -1, 0, 0},
        {0xFFFFFFFFu, -1, 0, 0},
        {size_t(1) << 40, -1, 0, 0},
        {0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        int f = 0, s = 0;
        EXPECT_EQ(Heap_GetSearchClass(heap_.get(), c.size, 0, &f, &s), c.result) << c.size;
        if (c.result == 0) {
            EXPECT_EQ(f, c.first) << c.size;
            EXPECT_EQ(s, c.second) << c.size;
        }
    }
}

TEST_F(HeapTest, GivenMemoryMustHoldItsRecordAndOneTag)
{
    // The call returns the earlier setting, which is put back once the log has been captured.
    const bool debug = PlatformTest::SetDebugOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    // 16 bytes under the minimum: the refusal must name both the given size and the smallest one
    // allowed.
    const int small = InitGiven(HEAP_METHOD_TLSF, false, HEAP_MIN_MEMORY_SIZE - 16);
    const std::string log = ::testing::internal::GetCapturedStderr();
    PlatformTest::SetDebugOutputEnabled(debug);
    EXPECT_EQ(small, -1);
    EXPECT_THAT(log, ::testing::HasSubstr("( " + std::to_string(HEAP_MIN_MEMORY_SIZE - 16) + "byte )"));
    EXPECT_THAT(log, ::testing::HasSubstr(Utf8(u8"ヒープのサイズ(")));
    EXPECT_THAT(log, ::testing::HasSubstr(Utf8(u8"最低でも ") + std::to_string(HEAP_MIN_MEMORY_SIZE) + "byte"));
    // The same heap object is initialized again below, so the failed setup is ended first.
    Heap_Terminate(heap_.get());

    ASSERT_EQ(InitGiven(HEAP_METHOD_TLSF, false, HEAP_MIN_MEMORY_SIZE), 0);
    EXPECT_EQ(heap_->FreeTagNum, 1);
    // At the minimum size, what remains behind the memory record is exactly one smallest tag. That
    // is too little for the 16 bytes asked for below.
    EXPECT_EQ(heap_->TotalFreeSize, int64_t(HEAP_MIN_TAG_SIZE));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(heap_->FirstTag), Given() + HEAP_INFO_SPAN);
    HeapErrorCheck(heap_.get());
    EXPECT_EQ(Alloc(16), nullptr) << "no growth without auto-grow";
    // Memory attached by address is detached without being touched.
    EXPECT_EQ(SubHeapMemory(heap_.get(), Given()), 0);
    EXPECT_EQ(heap_->HeapMemList, nullptr);
    EXPECT_EQ(heap_->FreeTagNum, 0);
}

TEST_F(HeapTest, ReallocStaysInPlaceWhenItCanAndMovesOtherwise)
{
    ASSERT_EQ(InitSystem(), 0);
    void* a = Alloc(64);
    void* b = Alloc(256);
    void* c = Alloc(64);
    FillPattern(a, 64, 1);
    // This leaves a hole between a and c that is just b's tag, so a can grow into it but not past
    // c.
    Free(b);

    void* grown = Realloc(a, 64 + 200);  // into the freed neighbour
    EXPECT_EQ(grown, a);
    EXPECT_TRUE(HasPattern(grown, 64, 1));
    // 264 bytes are rounded up to the next multiple of 16, which is 272.
    EXPECT_EQ(GetAllocSize(grown, 0), 272u);
    HeapErrorCheck(heap_.get());

    void* shrunk = Realloc(grown, 32);
    EXPECT_EQ(shrunk, a);
    EXPECT_TRUE(HasPattern(shrunk, 32, 1));
    HeapErrorCheck(heap_.get());

    // The same rounded size keeps the address and renews the tag.
    MemTag* tag = TagOf(shrunk);
    // 20 rounds up to 32, the size the block already has, so nothing needs to move. The changed ID
    // shows that the tag was still renewed.
    const uint16_t id = tag->ID;
    EXPECT_EQ(Realloc(shrunk, 20), a);
    EXPECT_NE(tag->ID, id);
    // The path given is 22 characters long, so "unit/" is cut from its front.
    EXPECT_STREQ(tag->File, "tests/Realloc.cpp");  // the last 17 characters
    EXPECT_EQ(tag->Line, 88);

    // The contents were cut to 32 bytes by the earlier shrink, so that is as much as the copy can
    // be checked for. The old address must not be used after the move.
    void* moved = Realloc(shrunk, 100000);  // past c: moves and copies
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(HasPattern(moved, 32, 1));
    EXPECT_EQ(GetAllocSize(moved, 0), 100000u);
    HeapErrorCheck(heap_.get());

    // Size 0 and sizes no tag can hold fail and keep the block.
    EXPECT_EQ(Realloc(moved, 0), nullptr);
    EXPECT_EQ(Realloc(moved, size_t(1) << 33), nullptr);
    EXPECT_EQ(Realloc(moved, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(HasPattern(moved, 32, 1));
    EXPECT_EQ(Realloc(nullptr, 16), nullptr);
    Free(moved);
    Free(c);
    HeapErrorCheck(heap_.get());
}

TEST_F(HeapTest, RequestsBeyondATagsSizeAreRefusedWithoutGrowing)
{
    ASSERT_EQ(InitSystem(), 0);
    // 0xFC000000 less the smallest tag size is the lowest size refused here, and the largest would
    // wrap around if it were rounded up. The check has to come before the heap asks for memory,
    // which the count of 0 below proves, with and without an alignment.
    for (size_t size : {size_t(0xFFFFFFFFu), size_t(0xFFFFFFF0u), size_t(0xFC000000u) - HEAP_MIN_TAG_SIZE, size_t(1) << 32,
                        size_t(1) << 40, ~size_t(0)}) {
        EXPECT_EQ(Alloc(size), nullptr) << size;
        EXPECT_EQ(Heap_Allocate(heap_.get(), size, 4096, 0, nullptr, 0), nullptr) << size;
    }
    EXPECT_EQ(MemoryCount(heap_.get()), 0);
    EXPECT_EQ(heap_->TotalFreeSize, 0);
}

TEST_F(HeapTest, ALargeRequestGrowsTheHeapOnce)
{
    // The growth step (request + 1 MiB) is smaller than the class the search starts in; one
    // attach must still be enough.
    ASSERT_EQ(InitSystem(HEAP_METHOD_TLSF, 1 << 20), 0);
    // 0xE0000000 lies in class (31, 24), whose steps are 64 MiB, so the search starts at
    // 0xE4000000. The request plus 1 MiB falls 63 MiB short of that.
    for (size_t size : {size_t(40) << 20, size_t(0xE0000000u)}) {
        auto* block = static_cast<uint8_t*>(Alloc(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(MemoryCount(heap_.get()), 1);
        // Writing the first and the last byte shows that the memory spans the whole request.
        block[0] = 1;
        block[size - 1] = 2;
        HeapErrorCheck(heap_.get());
        Free(block);
        EXPECT_EQ(MemoryCount(heap_.get()), 0);
    }
}

TEST_F(HeapTest, AlignedRequestsAndFromTop)
{
    ASSERT_EQ(InitSystem(), 0);
    for (int alignment : {1, 16, 24, 32, 48, 64, 256, 4096}) {
        void* block = Heap_Allocate(heap_.get(), 40, alignment, 0, nullptr, 0);
        ASSERT_NE(block, nullptr);
        // Alignments are rounded up to a multiple of 16 with 16 as the least: 1 gives 16 and 24
        // gives 32, while 48 stays 48 although it is no power of two.
        const size_t effective = std::max<size_t>(16, HeapRoundUp16(size_t(alignment)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % effective, 0u) << alignment;
        EXPECT_STREQ(TagOf(block)->File, "NoName");
        HeapErrorCheck(heap_.get());
    }
    // The blocks are still allocated here; the heap is ended with them in place so that the object
    // can be set up again over given memory.
    Heap_Terminate(heap_.get());

    ASSERT_EQ(InitGiven(HEAP_METHOD_LIST, false, 64 * 1024), 0);
    void* bottom = Alloc(100);
    void* top = Alloc(100, 1);
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    MemTag* topTag = TagOf(top);
    EXPECT_EQ(topTag->Next, nullptr) << "the top block ends the memory";
    // The 100 bytes rounded to 112 plus the guard must end exactly where the tag ends, so no gap
    // is left above a block taken from the top.
    EXPECT_EQ(static_cast<uint8_t*>(top) + 112 + HEAP_GUARD_SIZE, reinterpret_cast<uint8_t*>(topTag) + topTag->Size);
    EXPECT_EQ(topTag->Prev->Flags & MEMTAG_FLAG_USED, 0) << "free space stays below the top block";
    HeapErrorCheck(heap_.get());
    Free(top);
    Free(bottom);
    EXPECT_EQ(heap_->FreeTagNum, 1);
    HeapErrorCheck(heap_.get());
}

TEST_F(HeapTest, SeparateArraysRefuseWhenTheirRecordsRunOut)
{
    // Two tag records: one describes the whole free area, and the first allocation uses the other
    // to split it. A second split would need a third record, so it fails although there is room in
    // the memory.
    ASSERT_EQ(InitGiven(HEAP_METHOD_TLSF, true, 4096, 2, 1), 0);
    void* first = Alloc(64);
    ASSERT_NE(first, nullptr);
    // The tag lives in its own array, so the user bytes begin at the very start of the given
    // memory.
    EXPECT_EQ(TagOf(first)->UserAddress, Given());
    EXPECT_EQ(Alloc(64), nullptr) << "no spare tag record left";
    HeapErrorCheck(heap_.get());
    Free(first);
    // The freed block merges with the free rest, which gives one of the two records back.
    EXPECT_EQ(heap_->SepTagArrayUseNum, 1);
    HeapErrorCheck(heap_.get());
}

// When system is set the heap grows on its own and separate is not looked at; otherwise separate
// chooses where the tags of the given memory are kept.
struct StormCase {
    const char* name;
    int method;
    bool separate;
    bool system;
};

class HeapStorm : public HeapTest, public ::testing::WithParamInterface<StormCase> {};

TEST_P(HeapStorm, ChecksPassAfterEveryStep)
{
    const StormCase& kind = GetParam();
    if (kind.system) ASSERT_EQ(InitSystem(kind.method, 256 * 1024), 0);
    else ASSERT_EQ(InitGiven(kind.method, kind.separate, 1 << 20, 512, 4), 0);
    // For given memory this is the whole usable area, to be compared at the end. A system heap has
    // taken nothing yet.
    const int64_t area = heap_->TotalFreeSize;

    // size is the size asked for, not the rounded one, and seed is enough to work out the expected
    // bytes again.
    struct Live {
        void* block;
        size_t size;
        unsigned seed;
    };
    std::vector<Live> live;
    // A fixed seed makes a failing step number repeatable.
    std::mt19937 random(17);
    unsigned seed = 0;
    for (int step = 0; step < 1500; ++step) {
        // Values 0 to 4 allocate, 5 to 7 free and 8 or 9 reallocate. With no live block the step
        // allocates whatever was drawn.
        const int op = static_cast<int>(random() % 10);
        const size_t size = 1 + random() % (random() % 8 == 0 ? 70000 : 2000);
        if (op < 5 || live.empty()) {
            // Taking from the top is tried with the list method alone; the other method gets 0.
            void* block = Alloc(size, kind.method == HEAP_METHOD_LIST ? static_cast<int>(random() % 2) : 0);
            if (block == nullptr) continue;  // given memory full
            FillPattern(UserOf(block), size, ++seed);
            live.push_back({block, size, seed});
        } else if (op < 8) {
            const size_t index = random() % live.size();
            // Checked just before the free, so a write by the heap or a neighbouring block into
            // these bytes is caught.
            ASSERT_TRUE(HasPattern(UserOf(live[index].block), live[index].size, live[index].seed)) << step;
            Free(live[index].block);
            live.erase(live.begin() + static_cast<long>(index));
        } else {
            Live& entry = live[random() % live.size()];
            void* block = Realloc(entry.block, size);
            // A failed reallocation must leave the old block and its contents alone, so the entry
            // stays in the list.
            if (block == nullptr) {
                ASSERT_TRUE(HasPattern(UserOf(entry.block), entry.size, entry.seed)) << step;
                continue;
            }
            // The bytes that survive are those within both the old and the new size. After that
            // the block is filled with a new seed, and the entry takes the pointer returned, which
            // may differ from the old one.
            ASSERT_TRUE(HasPattern(UserOf(block), std::min(size, entry.size), entry.seed)) << step;
            FillPattern(UserOf(block), size, ++seed);
            entry = {block, size, seed};
        }
        HeapErrorCheck(heap_.get());
    }
    for (const Live& entry : live) {
        ASSERT_TRUE(HasPattern(UserOf(entry.block), entry.size, entry.seed));
        Free(entry.block);
    }
    HeapErrorCheck(heap_.get());
    EXPECT_EQ(heap_->UseTagNum, 0);
    // With the last block gone, a system heap must hold no memory, and given memory must have
    // merged back into one free tag as large as at the start.
    if (kind.system) {
        EXPECT_EQ(heap_->HeapMemList, nullptr);
    } else {
        EXPECT_EQ(heap_->FreeTagNum, 1);
        EXPECT_EQ(heap_->TotalFreeSize, area);
    }
}

// The case name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, HeapStorm,
                         ::testing::Values(StormCase{"TlsfSystem", HEAP_METHOD_TLSF, false, true},
                                           StormCase{"TlsfSeparate", HEAP_METHOD_TLSF, true, false},
                                           StormCase{"ListInline", HEAP_METHOD_LIST, false, false},
                                           StormCase{"ListSeparate", HEAP_METHOD_LIST, true, false},
                                           StormCase{"ListSystem", HEAP_METHOD_LIST, false, true}),
                         [](const ::testing::TestParamInfo<StormCase>& info) { return std::string(info.param.name); });

} // namespace
