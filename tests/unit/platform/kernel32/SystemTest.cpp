/*
 * Checks the system-information calls (version, code pages, last error, debug output, process
 * exit) and the bookkeeping behind CloseHandle. Failure cases pair a FALSE return with
 * GetLastError, so both must agree. The debug-output test changes a process-wide switch and puts
 * it back, and the handle test compares live counts with a starting count instead of fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PlatformKernel32.h"
#include "PlatformTest.h"

namespace {

TEST(SystemInfo, VersionAndCodePages)
{
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));  // the size field must be set
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.szCSDVersion[0], 0);

    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // The extended structure begins with the same fields, so the size stored in
    // dwOSVersionInfoSize is what tells the call which of the two it was given.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_GT(ex.dwBuildNumber, 0u);

    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetOEMCP(), 932u);
}

TEST(SystemInfo, LastErrorIsPerThread)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    DWORD seenByOther = 1;
    // The new thread must read 0, not the caller's ERROR_FILE_NOT_FOUND, and the error it sets
    // must not show up in the caller after join.
    std::thread other([&] { seenByOther = GetLastError(); SetLastError(ERROR_ACCESS_DENIED); });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SystemInfo, DebugOutputGoesToStandardErrorOnlyWhenSwitchedOn)
{
    const bool old = PlatformTest::SetDebugOutputEnabled(false);
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    PlatformTest::SetDebugOutputEnabled(true);
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"\u30ED\u30B0 line\n");       // "ログ line"
    OutputDebugStringA("\x83\x8D\x83\x4F narrow\n");  // the same word in code page 932
    OutputDebugStringW(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE3\x83\xAD\xE3\x82\xB0 line\n\xE3\x83\xAD\xE3\x82\xB0 narrow\n");
    PlatformTest::SetDebugOutputEnabled(old);
}

TEST(SystemInfoDeathTest, ExitProcessEndsWithTheCode)
{
    // An exit status keeps the low 8 bits, so 0xFFFFFFFF arrives as 255.
    EXPECT_EXIT(ExitProcess(0xFFFFFFFFu), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(ExitProcess(3), testing::ExitedWithCode(3), "");
}

} // namespace

namespace {

TEST(Handles, CloseRefusesUnknownAndClosedHandles)
{
    int local = 0;
    for (HANDLE handle : {HANDLE(nullptr), HANDLE(&local)}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    const long before = PlatformTest::LiveHandleCount();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(PlatformTest::LiveHandleCount(), before + 1);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(PlatformTest::LiveHandleCount(), before);
    // No handle is created after the first close, so the old value cannot have been given out
    // again.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The pseudo handles of the thread and the process (the same value as INVALID_HANDLE_VALUE)
    // close as a no-op, as on the platform.
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(PlatformTest::LiveHandleCount(), before);
}

} // namespace
