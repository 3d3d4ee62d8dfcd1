// The GL context's start: the heap keeps the scratch memory a software driver frees at each flush.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TestPrecondition.h"
#include "gl/GlContext.h"

namespace {

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Takes `total` bytes in blocks of the size llvmpipe bins triangles into, writes every page,
// frees them all, and answers the page faults that took.
long FaultsOfScratchRound(size_t total)
{
    constexpr size_t kBlock = 64 * 1024;
    std::vector<void*> blocks(total / kBlock);
    const long before = MinorFaults();
    for (void*& b : blocks) {
        b = std::malloc(kBlock);
        if (b != nullptr) std::memset(b, 1, kBlock);
    }
    const long faults = MinorFaults() - before;
    for (void* b : blocks) std::free(b);
    return faults;
}

}  // namespace

TEST(GlContextTest, ScratchMemoryFreedAfterAFlushIsNotFaultedInAgainWhenTheProgramAsks)
{
    // The heap setting is the program's choice (a setting of the whole process).
    setenv("VQ_PLATFORM_KEEP_FREED_HEAP", "1", 1);
    std::unique_ptr<platform::gl::Context> context = platform::gl::Context::Create();
    unsetenv("VQ_PLATFORM_KEEP_FREED_HEAP");
    VQ_REQUIRE_PRECONDITION(context != nullptr, "a GL 3.3 context (display and driver)");
    // 80 MiB: more than the C library would keep on its own (at most 64 MiB once it has adapted).
    constexpr size_t kScratch = size_t(80) << 20;
    const long first = FaultsOfScratchRound(kScratch);
    const long second = FaultsOfScratchRound(kScratch);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators hold freed memory back (quarantine) and ignore the C library's
    // heap settings: only the rounds themselves run.
    (void)first;
    (void)second;
#else
    // The first round may take the pages from the system (20,480 of 4 KiB); the second reuses them.
    EXPECT_LT(second, 256) << "first round " << first;
#endif
}
