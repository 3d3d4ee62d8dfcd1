// The GL context's start: the heap keeps the scratch memory a software driver frees at each flush;
// the scenes handed to a software driver as draws are issued.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PlatformTest.h"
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

// A software driver is handed its scene every so many draws, or sooner once the draws' vertices
// add up (a few draws of a large mesh fill a scene as many small draws do); another driver never.
TEST(GlContextTest, ASoftwareDriversSceneIsHandedOverAfterSoManyDrawsOrSoManyVertices)
{
    struct RendererName {
        ~RendererName() { PlatformTest::SetRendererName(nullptr); }
    } restore;
    std::unique_ptr<platform::gl::Context> context = platform::gl::Context::Create();
    VQ_REQUIRE_PRECONDITION(context != nullptr, "a GL 3.3 context (display and driver)");
    context->MakeCurrent();
    using platform::gl::Context;
    constexpr uint64_t kLarge = Context::kVerticesPerDriverScene / 3 + 1;  // three fill a scene
    struct Case {
        const char* Renderer;
        std::vector<uint64_t> Draws;
        long Handovers;
    };
    const std::vector<uint64_t> small(2 * Context::kDrawsPerDriverScene + 5, 6);
    std::vector<uint64_t> mixed(Context::kDrawsPerDriverScene - 2, 6);
    mixed.push_back(Context::kVerticesPerDriverScene);  // ends a scene of few draws at once
    mixed.insert(mixed.end(), {kLarge, kLarge, kLarge, uint64_t(1) << 40, 6});
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", small, 2},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", {kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge}, 2},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", mixed, 3},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", mixed, 0},
    };
    for (const Case& c : cases) {
        PlatformTest::SetRendererName(c.Renderer);
        // A scene begun by an earlier case ends with a flush of its own.
        for (int i = 0; i < Context::kDrawsPerDriverScene; ++i) context->DrawIssued(Context::kVerticesPerDriverScene);
        const long before = platform::gl::DriverSceneHandovers();
        for (uint64_t vertices : c.Draws) context->DrawIssued(vertices);
        EXPECT_EQ(platform::gl::DriverSceneHandovers() - before, c.Handovers) << c.Renderer << " " << c.Draws.size();
    }
}
