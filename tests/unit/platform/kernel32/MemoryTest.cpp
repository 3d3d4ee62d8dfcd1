#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "PlatformKernel32.h"

namespace {

TEST(VirtualMemory, CommitQueryAndRelease)
{
    // 4 MiB + 1 byte: the region is reported page-rounded, starting on the 64 KiB granularity.
    const SIZE_T request = 4 * 1024 * 1024 + 1;
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, request, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 65536, 0u);
    block[0] = 1;
    block[request - 1] = 2;  // the whole request is usable, and zero-filled before
    EXPECT_EQ(block[request / 2], 0);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const SIZE_T page = info.dwPageSize;
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_EQ(VirtualQuery(block, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.BaseAddress, block);
    EXPECT_EQ(mbi.AllocationBase, block);
    EXPECT_EQ(mbi.RegionSize, (request + page - 1) / page * page);
    EXPECT_EQ(mbi.State, MEM_COMMIT);
    EXPECT_EQ(mbi.Protect, PAGE_READWRITE);

    // An address inside the region: the rest of the region from its page on.
    ASSERT_EQ(VirtualQuery(block + page + 5, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.BaseAddress, block + page);
    EXPECT_EQ(mbi.RegionSize, (request + page - 1) / page * page - page);

    // Release takes the base and size 0 only.
    EXPECT_FALSE(VirtualFree(block, request, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(VirtualFree(block + page, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(VirtualMemory, ReserveThenCommit)
{
    const SIZE_T size = 1 << 20;
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_EQ(VirtualQuery(block, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, MEM_RESERVE);
    EXPECT_EQ(VirtualAlloc(block, size, MEM_COMMIT, PAGE_READWRITE), block);
    block[size - 1] = 7;
    ASSERT_EQ(VirtualQuery(block, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, MEM_COMMIT);
    EXPECT_TRUE(VirtualFree(block, 0, MEM_DECOMMIT));
    ASSERT_EQ(VirtualQuery(block, &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, MEM_RESERVE);
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(VirtualMemory, RefusesBadRequests)
{
    struct Case {
        SIZE_T size;
        DWORD type;
        DWORD protect;
        DWORD error;
    };
    const Case cases[] = {
        {0, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {4096, 0, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {4096, MEM_COMMIT, 0x12345, ERROR_INVALID_PARAMETER},
        {SIZE_MAX, MEM_COMMIT, PAGE_READWRITE, ERROR_NOT_ENOUGH_MEMORY},
        {SIZE_MAX - 70000, MEM_COMMIT, PAGE_READWRITE, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }
    MEMORY_BASIC_INFORMATION mbi;
    EXPECT_EQ(VirtualQuery(&mbi, nullptr, sizeof mbi), 0u);
    EXPECT_EQ(VirtualQuery(&mbi, &mbi, sizeof mbi - 1), 0u);
    EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_RELEASE));
}

TEST(SystemMemory, StatusAndProcessors)
{
    MEMORYSTATUSEX status{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));  // dwLength must be set
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);

    MEMORYSTATUS old{};
    GlobalMemoryStatus(&old);
    EXPECT_EQ(old.dwTotalPhys, status.ullTotalPhys);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

// Store buffering: each of two threads stores its own word and then loads the other's, the loads
// racing the stores. With no barrier on either side both loads may miss the other store; with
// FlushProcessWriteBuffers between one side's store and load (the other side only keeps the compiler
// from reordering), at least one of them must see the other's store, round after round.
TEST(FlushProcessWriteBuffers, OneSidedBarrierForbidsBothLoadsMissing)
{
    constexpr int kRounds = 3000;
    std::atomic<int> go{0}, lightDone{0};
    std::atomic<int> heavyWord{0}, lightWord{0};
    std::atomic<int> lightSaw{0};
    std::thread light([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (go.load(std::memory_order_acquire) != round) {
            }
            lightWord.store(round, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            lightSaw.store(heavyWord.load(std::memory_order_relaxed), std::memory_order_relaxed);
            lightDone.store(round, std::memory_order_release);
        }
    });
    int bothMissed = 0;
    for (int round = 1; round <= kRounds; ++round) {
        go.store(round, std::memory_order_release);
        heavyWord.store(round, std::memory_order_relaxed);
        FlushProcessWriteBuffers();
        const int heavySaw = lightWord.load(std::memory_order_relaxed);
        while (lightDone.load(std::memory_order_acquire) != round) {
        }
        if (heavySaw != round && lightSaw.load(std::memory_order_relaxed) != round) ++bothMissed;
    }
    light.join();
    EXPECT_EQ(bothMissed, 0);
}

} // namespace
