// A fixture for window tests: a window class whose procedure records every message, a pump
// that translates and dispatches, and helpers to run this test program again as a child process
// (another instance, another display).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

extern char** environ;

struct Recorded {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowTest : public ::testing::Test {
protected:
    static inline std::vector<Recorded>* log = nullptr;
    // Called for each message before the default handling; returning true answers it with result.
    static inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> hook;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (log != nullptr) log->push_back(Recorded{window, message, wParam, lParam});
        LRESULT result = 0;
        if (hook && hook(window, message, wParam, lParam, result)) return result;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void SetUp() override
    {
        PlatformTest::SetNonInteractive(true);
        PlatformTest::SetDesktopName("test-" + std::to_string(getpid()));
        log = &messages_;
        hook = nullptr;
        windowsBefore_ = PlatformTest::LiveWindowCount();
        gdiBefore_ = PlatformTest::LiveGdiObjectCount();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }

    void TearDown() override
    {
        for (HWND w : windows_)
            if (IsWindow(w)) DestroyWindow(w);
        Pump();
        hook = nullptr;
        log = nullptr;
        EXPECT_TRUE(UnregisterClassW(kClass, GetModuleHandleW(nullptr)));
        EXPECT_EQ(PlatformTest::LiveWindowCount(), windowsBefore_) << "a window was left";
        EXPECT_EQ(PlatformTest::LiveGdiObjectCount(), gdiBefore_) << "a GDI object was left";
        PlatformTest::ResetDisplays();
    }

    // A visible window of the standard style whose client area is width x height at (x, y).
    HWND Open(int width = 640, int height = 480, int x = 100, int y = 60, DWORD style = kStyle, DWORD exStyle = 0x300)
    {
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        HWND w = CreateWindowExW(exStyle, kClass, u"test", style | WS_VISIBLE, x + r.left, y + r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (w != nullptr) windows_.push_back(w);
        Pump();
        return w;
    }

    // Takes, translates and dispatches every waiting message (a bounded number).
    int Pump(int limit = 1000)
    {
        MSG msg;
        int count = 0;
        while (count < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++count;
        }
        return count;
    }

    std::vector<Recorded> Take(UINT message)
    {
        std::vector<Recorded> found;
        for (const Recorded& r : messages_)
            if (r.message == message) found.push_back(r);
        return found;
    }

    std::vector<Recorded> TakeAny(std::initializer_list<UINT> wanted)
    {
        std::vector<Recorded> found;
        for (const Recorded& r : messages_)
            for (UINT m : wanted)
                if (r.message == m) found.push_back(r);
        return found;
    }

    static constexpr const char16_t* kClass = u"VqPlatformTestWindow";
    static constexpr DWORD kStyle = 0x80CA0000u | WS_THICKFRAME;
    std::vector<Recorded> messages_;
    std::vector<HWND> windows_;
    long windowsBefore_ = 0;
    long gdiBefore_ = 0;
};

// Runs this test program again with a gtest filter and extra environment; returns its exit
// status, or -1. With stdinPipe, the child's standard input is the read end of a pipe whose write
// end is returned there (close it to let the child go on).
inline pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& environment, int* stdinPipe,
                       const std::vector<std::string>& prefix = {})
{
    std::vector<std::string> args = prefix;
    args.push_back("/proc/self/exe");
    args.push_back("--gtest_filter=" + filter);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The child runs the cases its filter names, not this process's share of the program's
        // cases (gtest's sharding, GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, is not passed on).
        if (entry.rfind("GTEST_SHARD_", 0) == 0 || entry.rfind("GTEST_TOTAL_SHARDS=", 0) == 0) continue;
        bool replaced = false;
        for (const std::string& mine : environment)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdinPipe != nullptr) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    // The program's own path, even when the prefix runs another program first.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    for (std::string& a : args)
        if (a == "/proc/self/exe") a = self;
    argv.clear();
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (stdinPipe != nullptr) {
        close(fds[0]);
        *stdinPipe = fds[1];
    }
    return rc == 0 ? pid : -1;
}

inline int WaitChild(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
