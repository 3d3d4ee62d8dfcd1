#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeapTestSupport.h"
#include "memory/VqHeap.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"

using namespace ViRez;
using namespace HeapTestSupport;
using ::testing::HasSubstr;

namespace {

// Captures what the log shows on standard error while the fixture lives.
class LogCapture {
public:
    LogCapture() : debug_(PlatformTest::SetDebugOutputEnabled(true)) { ::testing::internal::CaptureStderr(); }
    ~LogCapture()
    {
        if (!taken_) Take();
    }
    std::string Take()
    {
        taken_ = true;
        std::string text = ::testing::internal::GetCapturedStderr();
        PlatformTest::SetDebugOutputEnabled(debug_);
        return text;
    }

private:
    bool debug_;
    bool taken_ = false;
};

// How often text occurs in a log.
int CountOf(const std::string& log, const char* text)
{
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

struct Totals {
    int count = Memory_GetAllocCount();
    int size = Memory_GetAllocTotalSize();
};

TEST(TrackedAllocator, ZeroBytesFailWithADumpAndOneByteTakesSixteen)
{
    const Totals before;
    LogCapture capture;
    EXPECT_EQ(Memory_Alloc(0, __FILE__, __LINE__), nullptr);
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("Alloc memory dump"));
    EXPECT_THAT(log, HasSubstr("Total size:"));
    EXPECT_EQ(Memory_GetAllocCount(), before.count);

    void* one = Memory_Alloc(1, __FILE__, __LINE__);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 16, 0u);
    EXPECT_EQ(GetAllocSize(one, 0), 16u);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size + 16);
    EXPECT_EQ(Memory_GetAllocCount(), before.count + 1);
    Memory_Free(nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), before.count + 1);
    Memory_Free(one);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
}

TEST(TrackedAllocator, SmallAndLargeHeapMeetAt65536Bytes)
{
    void* small = VQ_ALLOC(65536);
    void* large = VQ_ALLOC(65537);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Heap_FindTag(small)->Heap, Memory_GetHeap(0));
    EXPECT_EQ(Heap_FindTag(large)->Heap, Memory_GetHeap(1));
    // A reallocated block stays in its heap, whatever its new size.
    small = VQ_REALLOC(small, 300000);
    large = VQ_REALLOC(large, 100);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Heap_FindTag(small)->Heap, Memory_GetHeap(0));
    EXPECT_EQ(Heap_FindTag(large)->Heap, Memory_GetHeap(1));
    VQ_FREE(small);
    VQ_FREE(large);
    Memory_CheckHeaps();
}

TEST(TrackedAllocator, ZeroedBlocksAndReallocation)
{
    auto* dirty = static_cast<uint8_t*>(VQ_ALLOC(1000));
    std::memset(dirty, 0xFF, 1000);
    VQ_FREE(dirty);
    auto* zeroed = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(1000));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(zeroed[i], 0) << i;
    VQ_FREE(zeroed);

    const Totals before;
    void* block = VQ_REALLOC(nullptr, 10);  // allocates
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), before.count + 1);
    std::memcpy(block, "ViRez-ok", 9);
    EXPECT_EQ(Memory_Realloc(block, 0, __FILE__, __LINE__), nullptr);
    EXPECT_STREQ(static_cast<char*>(block), "ViRez-ok");

    MemTag* tag = Heap_FindTag(block);
    const uint16_t id = tag->ID;
    EXPECT_EQ(Memory_Realloc(block, 14, "renewed/by/RenewedSource.cpp", 123456), block);  // same rounded size
    EXPECT_NE(tag->ID, id);
    EXPECT_STREQ(tag->File, "RenewedSource.cpp");
    EXPECT_EQ(tag->Line | ((tag->Flags & MEMTAG_FLAG_LINE_HIGH) << 16), 123456);

    block = VQ_REALLOC(block, 5000);
    EXPECT_STREQ(static_cast<char*>(block), "ViRez-ok");
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size + 5008);
    EXPECT_EQ(Memory_GetAllocCount(), before.count + 1);
    EXPECT_EQ(VQ_ALLOC(size_t(1) << 33), nullptr);
    EXPECT_EQ(VQ_REALLOC(block, size_t(1) << 33), nullptr);
    VQ_FREE(block);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
}

TEST(TrackedAllocator, DumpListsLiveBlocksWithTheirOrigin)
{
    const Totals before;
    auto* leak = static_cast<char*>(Memory_Alloc(24, "/some/long/path/to/LeakySource.cpp", 4242));
    std::memset(leak, 0, 24);
    std::memcpy(leak, "Hello\x01World", 12);
    void* deep = Memory_Alloc(70000, nullptr, 200000);
    LogCapture capture;
    Memory_DumpAll();
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("file:o/LeakySource.cpp "));
    EXPECT_THAT(log, HasSubstr("line:4242 "));
    EXPECT_THAT(log, HasSubstr("user size:        32(     0.031kb)"));
    EXPECT_THAT(log, HasSubstr("data:<Hello.World.....> [48 65 6c 6c 6f 01 57 6f 72 6c 64 00"));
    EXPECT_THAT(log, HasSubstr("file:NoName"));
    EXPECT_THAT(log, HasSubstr("line:200000"));
    char address[32];
    std::snprintf(address, sizeof address, "addr:%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(leak)));
    EXPECT_THAT(log, HasSubstr(address));
    EXPECT_THAT(log, HasSubstr("Alloc num:" + std::to_string(before.count + 2)));
    VQ_FREE(leak);
    VQ_FREE(deep);

    // The origin is taken as it stands at each call: a caller's buffer that now holds another path
    // names the next block after that path.
    char path[32] = "FirstOrigin.cpp";
    void* first = Memory_Alloc(40, path, 1);
    std::snprintf(path, sizeof path, "SecondOrigin.cpp");
    void* second = Memory_Alloc(40, path, 2);
    EXPECT_STREQ(Heap_FindTag(first)->File, "FirstOrigin.cpp");
    EXPECT_STREQ(Heap_FindTag(second)->File, "SecondOrigin.cpp");
    VQ_FREE(first);
    VQ_FREE(second);
}

TEST(TrackedAllocator, TraceSwitchWritesALinePerCall)
{
    Memory_SetDebugSwitches(0, 0, 1, -1);
    LogCapture capture;
    void* block = VQ_ALLOC(40);
    block = VQ_REALLOC(block, 4000);
    VQ_FREE(block);
    const std::string log = capture.Take();
    Memory_SetDebugSwitches(0, 0, 0, 0);
    EXPECT_THAT(log, HasSubstr("mem alloc  "));
    EXPECT_THAT(log, HasSubstr("mem realloc  "));
    EXPECT_THAT(log, HasSubstr("mem free  "));
    EXPECT_THAT(log, HasSubstr("user size:      4000("));
}

TEST(TrackedAllocator, StormWithHeapCheckAfterEveryStep)
{
    const Totals before;
    std::vector<std::pair<void*, size_t>> live;
    std::mt19937 random(3);
    for (int step = 0; step < 2000; ++step) {
        const int op = static_cast<int>(random() % 3);
        const size_t size = 1 + (random() % 4 == 0 ? random() % 200000 : random() % 3000);
        if (op == 0 || live.empty()) {
            void* block = Memory_Alloc(size, __FILE__, step);
            ASSERT_NE(block, nullptr);
            FillPattern(block, size, static_cast<unsigned>(size));
            live.emplace_back(block, size);
        } else if (op == 1) {
            const size_t index = random() % live.size();
            ASSERT_TRUE(HasPattern(live[index].first, live[index].second, static_cast<unsigned>(live[index].second)));
            Memory_Free(live[index].first);
            live.erase(live.begin() + static_cast<long>(index));
        } else {
            auto& entry = live[random() % live.size()];
            void* block = Memory_Realloc(entry.first, size, __FILE__, step);
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(HasPattern(block, std::min(size, entry.second), static_cast<unsigned>(entry.second)));
            FillPattern(block, size, static_cast<unsigned>(size));
            entry = {block, size};
        }
        Memory_CheckHeaps();
    }
    EXPECT_EQ(Memory_GetAllocCount(), before.count + static_cast<int>(live.size()));
    for (auto& entry : live) Memory_Free(entry.first);
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
}

TEST(TrackedAllocator, ThreadsShareTheAllocator)
{
    const Totals before;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<void*> live;
            for (int i = 0; i < 3000; ++i) {
                if (live.size() < 50 && random() % 2 == 0) {
                    live.push_back(Memory_Alloc(1 + random() % 100000, __FILE__, __LINE__));
                } else if (!live.empty()) {
                    Memory_Free(live.back());
                    live.pop_back();
                }
            }
            for (void* block : live) Memory_Free(block);
        });
    }
    for (std::thread& thread : threads) thread.join();
    Memory_CheckHeaps();
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
}

// A heap gives a memory back to the system as soon as the last block in it is freed: enough blocks
// of 4 KiB that the small heap takes another memory, freed in any order, leave it with the memories
// it had (each of those holds a block that stays).
TEST(TrackedAllocator, AMemoryGoesBackWhenItsLastBlockIsFreed)
{
    const Totals before;
    void* kept = VQ_ALLOC(16);
    const MEMORY_HEAP* heap = Memory_GetHeap(0);
    const int memories = MemoryCount(heap);
    std::vector<void*> blocks;
    while (MemoryCount(heap) == memories) blocks.push_back(Memory_Alloc(4096, "GivenBack.cpp", 1));
    for (int i = 0; i < 200; ++i) blocks.push_back(Memory_Alloc(4096, "GivenBack.cpp", 2));
    EXPECT_EQ(MemoryCount(heap), memories + 1);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    for (void* block : blocks) Memory_Free(block);
    EXPECT_EQ(MemoryCount(heap), memories);
    Memory_CheckHeaps();
    VQ_FREE(kept);
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
}

// The peak follows the live blocks of both heaps, and a block freed and taken again adds nothing.
TEST(TrackedAllocator, PeakCountsBlocksOfEveryPath)
{
    struct Case {
        size_t size;
        int count;
    };
    for (const Case& c : {Case{200, 50}, Case{5000, 20}, Case{60000, 4}, Case{200000, 3}}) {
        SCOPED_TRACE(c.size);
        for (int round = 0; round < 2; ++round) {  // the second round takes blocks the first freed
            Memory_ResetAllocPeakSize();
            const int64_t start = Memory_GetAllocPeakSize();
            std::vector<void*> blocks;
            for (int i = 0; i < c.count; ++i) blocks.push_back(Memory_Alloc(c.size, __FILE__, __LINE__));
            const int64_t size = static_cast<int64_t>((c.size + 15) & ~size_t{15});
            EXPECT_EQ(Memory_GetAllocPeakSize() - start, size * c.count);
            for (void* block : blocks) Memory_Free(block);
            Memory_Free(Memory_Alloc(c.size, __FILE__, __LINE__));
            EXPECT_EQ(Memory_GetAllocPeakSize() - start, size * c.count);
        }
    }
}

// Readers of the whole allocator (heap check, totals) over and over while threads churn blocks: no
// thread waits forever, the blocks keep their contents and the totals come out exact.
TEST(TrackedAllocator, ReadersCheckTheHeapsWhileThreadsChurn)
{
    constexpr int kThreads = 4, kLive = 16;
    const Totals before;
    std::atomic<bool> stop{false};
    std::atomic<int> badPatterns{0}, rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 101u);
            uint8_t* live[kLive] = {};
            size_t sizes[kLive] = {};
            while (!stop.load(std::memory_order_relaxed)) {
                const int slot = static_cast<int>(random() % kLive);
                if (live[slot] != nullptr) {
                    for (size_t i = 0; i < std::min<size_t>(sizes[slot], 32); ++i)
                        if (live[slot][i] != static_cast<uint8_t>(sizes[slot] + i)) {
                            badPatterns.fetch_add(1);
                            break;
                        }
                    Memory_Free(live[slot]);
                }
                sizes[slot] = 16 + random() % 4080;
                live[slot] = static_cast<uint8_t*>(Memory_Alloc(sizes[slot], "Churn.cpp", t));
                for (size_t i = 0; i < std::min<size_t>(sizes[slot], 32); ++i)
                    live[slot][i] = static_cast<uint8_t>(sizes[slot] + i);
                rounds.fetch_add(1, std::memory_order_relaxed);
            }
            for (uint8_t* block : live) Memory_Free(block);
        });
    }
    for (int read = 0; read < 300; ++read) {
        Memory_CheckHeaps();
        EXPECT_GE(Memory_GetAllocCount(), before.count);
    }
    // The threads go on after the reads: no reader left them waiting.
    while (rounds.load() < 10000) std::this_thread::yield();
    Memory_CheckHeaps();
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(badPatterns.load(), 0);
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
}

TEST(TrackedAllocator, TimeStampsAndTerminate)
{
    Memory_Initialize();  // the time goes into heaps that exist
    Memory_UpdateTime();
    const unsigned now = (static_cast<unsigned>(System_GetTimeMs()) / 1000) & 0xFFFF;
    void* block = VQ_ALLOC(8);
    const unsigned stamped = Heap_FindTag(block)->Time;
    EXPECT_TRUE(stamped == now || stamped + 1 == now) << stamped << " " << now;
    VQ_FREE(block);

    // Terminate gives every heap memory back; the next allocation starts the heaps again.
    void* kept = VQ_ALLOC(100);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Memory_Terminate(), 0);
    EXPECT_EQ(Memory_GetHeap(0)->HeapMemList, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), 0);
    void* again = VQ_ALLOC(100);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), 1);
    VQ_FREE(again);
    Memory_CheckHeaps();
}

}  // namespace

// Eight threads allocate, free each other's blocks through a shared exchange and read and log the
// totals, and one checks the heaps meanwhile (a full dump also shows the first bytes of every live
// block, which their owners write at the same time, so it comes once they are idle). While they
// are still alive, the totals and the dump show exactly the blocks that are live: every block kept
// on purpose (named "StressKept.cpp") and none of the freed ones ("StressSwapped.cpp").
TEST(TrackedAllocator, EightThreadsSwapBlocksAndTheTotalsStayExact)
{
    constexpr int kThreads = 8, kSteps = 4000, kSlots = 64, kKeptPerThread = 5;
    const Totals before;
    std::atomic<void*> slots[kSlots];
    for (auto& slot : slots) slot.store(nullptr);
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> badPatterns{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u);
            for (int step = 0; step < kSteps; ++step) {
                // Sizes of 8 bytes to 4 KiB, some up to 64 KiB; each block
                // holds its size and then a byte derived from it.
                const size_t size = random() % 16 == 0 ? 4097 + random() % 60000 : 8 + random() % 4089;
                auto* block = static_cast<uint8_t*>(Memory_Alloc(size, "StressSwapped.cpp", step));
                if (block == nullptr) {
                    badPatterns.fetch_add(1);
                    continue;
                }
                std::memcpy(block, &size, sizeof size);
                std::memset(block + sizeof size, static_cast<int>(size * 7), std::min<size_t>(size, 64) - sizeof size);
                void* previous = slots[random() % kSlots].exchange(block);
                if (previous != nullptr) {
                    const auto* bytes = static_cast<const uint8_t*>(previous);
                    size_t previousSize = 0;
                    std::memcpy(&previousSize, bytes, sizeof previousSize);
                    for (size_t i = sizeof previousSize; i < std::min<size_t>(previousSize, 64); ++i)
                        if (bytes[i] != static_cast<uint8_t>(previousSize * 7)) {
                            badPatterns.fetch_add(1);
                            break;
                        }
                    Memory_Free(previous);
                }
                if (step % 800 == 0) {
                    kept[t].push_back(Memory_Alloc(1 + random() % 2000, "StressKept.cpp", t));
                    EXPECT_GE(Memory_GetAllocCount(), 1);
                    Memory_PrintTotals();
                }
                if (t == 0 && step % 1000 == 999) Memory_CheckHeaps();
            }
            finished.fetch_add(1);
            while (!release.load()) std::this_thread::yield();
        });
    }
    while (finished.load() < kThreads) std::this_thread::yield();
    // Every thread is alive; the swapped blocks left in the slots are live too.
    int inSlots = 0;
    int64_t slotBytes = 0;
    for (auto& slot : slots)
        if (void* block = slot.exchange(nullptr)) {
            ++inSlots;
            slotBytes += GetAllocSize(block, 0);
            Memory_Free(block);
        }
    int keptCount = 0;
    int64_t keptBytes = 0;
    for (const auto& list : kept)
        for (void* block : list) {
            ++keptCount;
            keptBytes += GetAllocSize(block, 0);
        }
    EXPECT_EQ(keptCount, kThreads * kKeptPerThread);
    EXPECT_GT(inSlots, 0);
    EXPECT_EQ(Memory_GetAllocCount(), before.count + keptCount);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size + keptBytes);
    Memory_CheckHeaps();
    {
        LogCapture capture;
        Memory_DumpAll();
        const std::string log = capture.Take();
        EXPECT_EQ(CountOf(log, "StressKept.cpp"), keptCount);
        EXPECT_EQ(log.find("StressSwapped.cpp"), std::string::npos);
    }
    release.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(badPatterns.load(), 0);
    for (const auto& list : kept)
        for (void* block : list) Memory_Free(block);
    Memory_CheckHeaps();
    EXPECT_EQ(Memory_GetAllocCount(), before.count);
    EXPECT_EQ(Memory_GetAllocTotalSize(), before.size);
    // Later tests start on fresh heaps, without the holes eight threads leave between blocks (a
    // test that damages a block's end guard counts on a block carved with a split, which such a
    // hole may not give).
    Memory_Terminate();
}
