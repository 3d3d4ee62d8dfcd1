// The library as a guest in its program's process: started, ended and started again on each back
// end, it leaves no thread running and registers no exit, fork or thread-exit handler; it changes
// no setting of the C library's heap unless the program asks for it.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SpineTest.h"
#include "graphics/VqGraphicsHardware.h"

// Handlers registered by code linked into this program (the library and the platform layer) are
// counted here: these definitions take the place of the C library's own for that code.
extern "C" {
extern void* __dso_handle;
int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* dso);
int __cxa_thread_atexit_impl(void (*function)(void*), void* object, void* dso);
}

namespace {
std::atomic<int> g_exitHandlers{0};
std::atomic<int> g_forkHandlers{0};
std::atomic<int> g_threadExitHandlers{0};
std::atomic<bool> g_counting{false};
}  // namespace

extern "C" int atexit(void (*function)())
{
    if (g_counting) ++g_exitHandlers;
    return __cxa_atexit(reinterpret_cast<void (*)(void*)>(function), nullptr, __dso_handle);
}

extern "C" int pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)())
{
    if (g_counting) ++g_forkHandlers;
    return __register_atfork(prepare, parent, child, __dso_handle);
}

extern "C" int __cxa_thread_atexit(void (*function)(void*), void* object, void* dso)
{
    if (g_counting) ++g_threadExitHandlers;
    return __cxa_thread_atexit_impl(function, object, dso);
}

namespace {

using namespace ViRez;

// The names of this process's threads (for the failure message).
std::string ThreadNames()
{
    std::string names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += " " + name;
        }
        closedir(dir);
    }
    return names;
}

// Whether 100 MiB of small blocks freed at the top of the heap stay with the process: the C
// library's default gives back what is above its trim threshold (at most 64 MiB, however the
// threshold adapted), the GL driver's heap setting keeps up to 128 MiB. Small blocks come from
// the heap whatever the mapping threshold; blocks that land in free space below the heap's end
// are held until the end, so that those at its top are 100 MiB. Call on the main thread with no
// other thread allocating.
bool FreedHeapIsKept()
{
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    std::vector<void*> below, top;
    while (top.size() < 1000 && below.size() < 100000) {
        void* block = std::malloc(100 << 10);
        *static_cast<volatile char*>(block) = 1;
        (reinterpret_cast<uintptr_t>(block) >= end ? top : below).push_back(block);
    }
    for (auto it = top.rbegin(); it != top.rend(); ++it) std::free(*it);
    const bool kept = mallinfo2().keepcost >= (90u << 20);
    for (void* block : below) std::free(block);
    return kept;
}

struct BackEnd {
    const char* name;
    const char* disabled;  // components switched off
    int hardware;          // EnableHardwareRendering
    int api;
};

class GuestTest : public SpineTest, public ::testing::WithParamInterface<BackEnd> {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        if (GetParam().disabled != nullptr) PlatformTest::SetModuleDisabled(GetParam().disabled, true);
        EnableHardwareRendering(GetParam().hardware);
    }
    void TearDown() override
    {
        g_counting = false;
        EnableHardwareRendering(1);
        PlatformTest::ResetModuleSwitches();
        SpineTest::TearDown();
    }

    static bool StartAndDraw()
    {
        if (InitLibrary() != 0) return false;
        SelectDrawTarget(SCREEN_BACK);
        DrawRectangle(10, 10, 100, 100, PackScreenColor(255, 0, 0), 1);
        return PresentScreen() == 0;
    }
};

TEST_P(GuestTest, StartEndAndStartAgainLeaveNoThreadAndNoHandler)
{
    // What a first start brings up for the rest of the process (the display's connection) is
    // there before counting; so is the ThreadSanitizer run-time's own thread, which it starts
    // with the process's first other thread (when this case runs first, the library's).
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    g_counting = true;
    ASSERT_TRUE(StartAndDraw());
    EXPECT_EQ(g_GraphicsApi, GetParam().api);
    EXPECT_EQ(EndLibrary(), 0);
    g_threadExitHandlers = 0;
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before:" << ThreadNames();
    ResetLibrarySettings();
    EnableHardwareRendering(GetParam().hardware);
    ASSERT_TRUE(StartAndDraw());
    EXPECT_EQ(g_GraphicsApi, GetParam().api);
    EXPECT_EQ(EndLibrary(), 0);
    g_counting = false;
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before:" << ThreadNames();
    EXPECT_EQ(g_exitHandlers.exchange(0), 0) << "atexit";
    EXPECT_EQ(g_forkHandlers.exchange(0), 0) << "pthread_atfork";
    // The first start gave this thread its own state (message queue, display data, allocator
    // cache), released when the thread ends as a Windows thread's is; a second start adds none.
    EXPECT_EQ(g_threadExitHandlers.exchange(0), 0) << "thread_local destructors";
    // The program asked for no heap setting (VQ_PLATFORM_KEEP_FREED_HEAP is not set here).
    ASSERT_EQ(std::getenv("VQ_PLATFORM_KEEP_FREED_HEAP"), nullptr);
    EXPECT_FALSE(FreedHeapIsKept());
}

// The heap setting is the program's choice: asked for, the first GL context makes it (a setting
// of the whole process, so the case runs in a process of its own).
TEST_F(SpineTest, TheHeapSettingIsMadeWhenTheProgramAsksForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VQ_PLATFORM_KEEP_FREED_HEAP", "1", 1);
            if (FreedHeapIsKept()) std::exit(2);  // the C library's default before the start
            if (InitLibrary() != 0) std::exit(3);
            EndLibrary();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            // The sanitizers' allocators ignore the C library's heap settings: only the start runs.
            std::exit(0);
#else
            std::exit(FreedHeapIsKept() ? 0 : 4);
#endif
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, GuestTest,
                         ::testing::Values(BackEnd{"Direct3D11", nullptr, 1, GRAPHICS_API_D3D11},
                                           BackEnd{"Direct3D9", "d3d11.dll", 1, GRAPHICS_API_D3D9},
                                           BackEnd{"Software", nullptr, 0, GRAPHICS_API_NONE}),
                         [](const ::testing::TestParamInfo<BackEnd>& info) { return info.param.name; });

}  // namespace
