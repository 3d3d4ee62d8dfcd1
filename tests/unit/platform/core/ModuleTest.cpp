/*
 * Checks loading of emulated Windows modules by name: lookup of their functions, the handles of
 * loaded modules, and the switches that make a module appear absent. The cases share one
 * process-wide state, the load counts and the switches, so each successful load of winmm is paired
 * with a FreeLibrary. A load left over from one case would break a later one that expects winmm to
 * be absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "PlatformWinmm.h"

namespace {

class Modules : public testing::Test {
protected:
    // Runs even after a failed ASSERT, so a module switched off here cannot stay off for later
    // cases.
    void TearDown() override
    {
        PlatformTest::ResetModuleSwitches();
        unsetenv("VQ_PLATFORM_DISABLE");
    }
};

TEST_F(Modules, LoadsByNameWithoutRegardToCase)
{
    for (const char16_t* name : {u"winmm.dll", u"WINMM.DLL", u"winmm", u"C:\\Windows\\System32\\WinMM.dll"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr);
        auto timeGetTimeFromModule = reinterpret_cast<DWORD (*)()>(GetProcAddress(module, "timeGetTime"));
        ASSERT_NE(timeGetTimeFromModule, nullptr);
        // The module's function reads the same clock: between two reads of it.
        const DWORD before = timeGetTime();
        const DWORD read = timeGetTimeFromModule();
        // Unsigned subtraction keeps this right when the millisecond counter wraps: from
        // 0xFFFFFFFE to 1 is 3. A reading earlier than the first would give a huge difference and
        // fail.
        EXPECT_LE(read - before, timeGetTime() - before);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST_F(Modules, UnknownNamesAndFunctionsGiveNull)
{
    // Cleared first, so that the error read below can only come from the failed load.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);

    HMODULE module = LoadLibraryA("winmm.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "timeGetTimeX"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    int notAModule = 0;
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "timeGetTime"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));  // loaded once, freed once
}

TEST_F(Modules, ModuleHandleOnlyForLoadedModules)
{
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "timeGetTime"), nullptr);
    EXPECT_NE(GetModuleHandleW(u"Kernel32.dll"), nullptr);  // in every process
    EXPECT_EQ(GetModuleHandleW(u"winmm.dll"), nullptr);
    HMODULE module = LoadLibraryW(u"winmm.dll");
    // Asking for the handle adds no reference: the single FreeLibrary below is enough to unload
    // the module.
    EXPECT_EQ(GetModuleHandleW(u"WinMM.dll"), module);
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleW(u"winmm.dll"), nullptr);

    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto memoryStatus = reinterpret_cast<BOOL (*)(LPMEMORYSTATUSEX)>(GetProcAddress(kernel, "GlobalMemoryStatusEx"));
    ASSERT_NE(memoryStatus, nullptr);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    EXPECT_TRUE(memoryStatus(&status));
}

TEST_F(Modules, SwitchedOffFromTheTestInterfaceOrTheEnvironment)
{
    PlatformTest::SetModuleDisabled("WinMM.dll", true);
    EXPECT_TRUE(PlatformTest::IsModuleDisabled("winmm"));
    EXPECT_EQ(LoadLibraryW(u"winmm.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    PlatformTest::SetModuleDisabled("winmm.dll", false);
    HMODULE module = LoadLibraryW(u"winmm.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);

    // Entries match whatever their case and the spaces around them. The variable is changed
    // between loads, so each load must follow its current value.
    setenv("VQ_PLATFORM_DISABLE", "d3d11.dll, WINMM.dll ,xaudio2_8.dll", 1);
    EXPECT_EQ(LoadLibraryW(u"winmm.dll"), nullptr);
    EXPECT_TRUE(PlatformTest::IsModuleDisabled("xaudio2_8.dll"));
    EXPECT_NE(LoadLibraryW(u"kernel32.dll"), nullptr);
    // An entry has to match the whole name; one that merely begins with it disables nothing.
    setenv("VQ_PLATFORM_DISABLE", "winmm.dllx", 1);
    module = LoadLibraryW(u"winmm.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

} // namespace
