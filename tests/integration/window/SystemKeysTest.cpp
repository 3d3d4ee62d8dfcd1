// The lock of the system keys, switched on from here (no function of the library does): while
// the window is active its thread's message hook turns the Windows keys and the task-list
// command into WM_NULL, a deactivation or the library's end takes the hooks away, the key-menu
// command is refused, and the old Windows family uses the screen-saver-running switch instead.
// The key-hook library does not exist here, so its load fails and only the message hook is set;
// one of the test's own (a platform test module) gets the window and installs its hook.
#include <string>
#include <vector>

#include "SpineTest.h"

namespace {

using namespace ViRez;

struct Seen {
    UINT message;
    WPARAM wParam;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

// Records the key and system-command messages the window procedure gets.
LRESULT RecordingHook(HWND, UINT message, WPARAM wParam, LPARAM, int*)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSCOMMAND || message == WM_NULL)
        g_seen.push_back({message, wParam});
    return 0;
}

// A key-hook library of the test's own: its installer records what it was given and installs a
// keyboard hook.
HWND g_installWindow = nullptr;
HHOOK* g_installSlot = nullptr;
HHOOK g_installed = nullptr;

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) { return CallNextHookEx(nullptr, code, wParam, lParam); }

void WINAPI InstallSystemKeyHook(HWND window, HHOOK* hook)
{
    g_installWindow = window;
    g_installSlot = hook;
    *hook = g_installed = SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook, nullptr, 0);
}

class SystemKeysTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        g_seen.clear();
        g_Window.Settings.LockSystemKeys = 1;
        g_Window.Settings.RunWhileInactive = 1;  // the pump returns while the window is inactive
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::SetTestModule("", {});
    }

    // Focus lost or gained, as the display reports it, and pumped until the window follows.
    static void Activate(bool active)
    {
        PlatformTest::InjectFocus(MainWindow(), active);
        for (int i = 0; i < 50 && Window_IsActive() != (active ? 1 : 0); ++i) ProcessWindowMessages();
        ASSERT_EQ(Window_IsActive(), active ? 1 : 0);
    }

    // Posts the Windows key, a letter and the task-list command and returns what the window
    // procedure got of them.
    static std::vector<Seen> SendKeys()
    {
        g_seen.clear();
        g_Window.Settings.UserMessageHook = &RecordingHook;
        PostMessageW(MainWindow(), WM_KEYDOWN, VK_LWIN, 1);
        PostMessageW(MainWindow(), WM_KEYDOWN, 'A', 1);
        PostMessageW(MainWindow(), WM_SYSCOMMAND, SC_TASKLIST, 0);
        for (int i = 0; i < 3; ++i) ProcessWindowMessages();
        g_Window.Settings.UserMessageHook = nullptr;
        return g_seen;
    }
};

TEST_F(SystemKeysTest, ActiveWindowHooksItsThreadAndDeactivationUnhooks)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const WINDOW_RUN_STATE& r = g_Window.Run;
    const std::vector<Seen> plain = {{WM_KEYDOWN, VK_LWIN}, {WM_KEYDOWN, 'A'}, {WM_SYSCOMMAND, SC_TASKLIST}};
    const std::vector<Seen> locked = {{WM_NULL, VK_LWIN}, {WM_KEYDOWN, 'A'}, {WM_NULL, SC_TASKLIST}};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Activate(false));
        EXPECT_EQ(r.SystemKeysLocked, 0);
        EXPECT_EQ(r.MessageHook, nullptr);
        EXPECT_EQ(SendKeys(), plain);

        ASSERT_NO_FATAL_FAILURE(Activate(true));
        EXPECT_EQ(r.SystemKeysLocked, 1);
        EXPECT_NE(r.MessageHook, nullptr);
        // No key-hook library here: nothing loaded, no system-key hook, the message hook all the same.
        EXPECT_EQ(r.KeyHookModule, nullptr);
        EXPECT_EQ(r.KeyHook, nullptr);
        EXPECT_EQ(SendKeys(), locked);
    }

    // A key pressed on the keyboard comes the same way.
    g_seen.clear();
    g_Window.Settings.UserMessageHook = &RecordingHook;
    PlatformTest::InjectKey(MainWindow(), VK_LWIN, true);
    PlatformTest::InjectKey(MainWindow(), VK_LWIN, false);
    EXPECT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_seen.size() >= 2;
    }));
    g_Window.Settings.UserMessageHook = nullptr;
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_NULL, VK_LWIN}, {WM_NULL, VK_LWIN}}));

    // The library's end takes the hook away while the window is still active.
    ASSERT_EQ(EndLibrary(), 0);
    EXPECT_EQ(r.SystemKeysLocked, 0);
    EXPECT_EQ(r.MessageHook, nullptr);
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, VK_LWIN, 1);
    MSG message = {};
    ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KEYDOWN);
}

TEST_F(SystemKeysTest, KeyHookLibraryMissingOrWithoutItsExportLeavesTheMessageHook)
{
    // A name of the platform's own libraries without the export, and one that is nowhere.
    for (const char16_t* name : {u"kernel32.dll", u"NoSuchKeyHook.dll"}) {
        SCOPED_TRACE(name[0] == u'k' ? "kernel32.dll" : "NoSuchKeyHook.dll");
        ResetLibrarySettings();
        g_Window.Settings.LockSystemKeys = 1;
        g_Window.Settings.RunWhileInactive = 1;
        std::u16string(name).copy(g_Window.Settings.KeyHookLibrary, WINDOW_TEXT_UNITS - 1);
        ASSERT_EQ(InitLibrary(), 0);
        Drain();
        ASSERT_NO_FATAL_FAILURE(Activate(false));
        ASSERT_NO_FATAL_FAILURE(Activate(true));
        const WINDOW_RUN_STATE& r = g_Window.Run;
        EXPECT_EQ(r.KeyHookModule != nullptr, name[0] == u'k');
        EXPECT_EQ(r.KeyHook, nullptr);
        EXPECT_NE(r.MessageHook, nullptr);
        ASSERT_NO_FATAL_FAILURE(Activate(false));
        EXPECT_EQ(r.KeyHookModule, nullptr);  // freed again
        EXPECT_EQ(r.MessageHook, nullptr);
        ASSERT_EQ(EndLibrary(), 0);
    }
}

TEST_F(SystemKeysTest, KeyHookLibraryInstallsItsHookWhileTheWindowIsActive)
{
    PlatformTest::SetTestModule("TestKeyHook.dll",
                                {{"InstallSystemKeyHook", reinterpret_cast<FARPROC>(&InstallSystemKeyHook)}});
    std::u16string(u"TestKeyHook.dll").copy(g_Window.Settings.KeyHookLibrary, WINDOW_TEXT_UNITS - 1);
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const WINDOW_RUN_STATE& r = g_Window.Run;
    ASSERT_NO_FATAL_FAILURE(Activate(false));
    ASSERT_NO_FATAL_FAILURE(Activate(true));
    EXPECT_EQ(g_installWindow, MainWindow());
    EXPECT_EQ(g_installSlot, &r.KeyHook);
    ASSERT_NE(g_installed, nullptr);
    EXPECT_EQ(r.KeyHook, g_installed);
    EXPECT_NE(r.MessageHook, nullptr);
    EXPECT_EQ(PlatformTest::ModuleLoadCount("TestKeyHook.dll"), 1);

    // Deactivation unhooks the library's hook and frees the library.
    ASSERT_NO_FATAL_FAILURE(Activate(false));
    EXPECT_EQ(r.KeyHook, nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(g_installed));
    EXPECT_EQ(PlatformTest::ModuleLoadCount("TestKeyHook.dll"), 0);

    // So does the library's end.
    ASSERT_NO_FATAL_FAILURE(Activate(true));
    EXPECT_EQ(PlatformTest::ModuleLoadCount("TestKeyHook.dll"), 1);
    const HHOOK second = g_installed;
    ASSERT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(UnhookWindowsHookEx(second));
    EXPECT_EQ(PlatformTest::ModuleLoadCount("TestKeyHook.dll"), 0);
}

TEST_F(SystemKeysTest, OldWindowsFamilyUsesTheScreenSaverRunningSwitch)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    g_Window.Settings.OsCode = 2;  // Windows 98
    auto running = [] {
        BOOL value = FALSE;
        SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &value, 0);
        return value;
    };
    ASSERT_NO_FATAL_FAILURE(Activate(false));
    EXPECT_EQ(running(), FALSE);
    ASSERT_NO_FATAL_FAILURE(Activate(true));
    EXPECT_EQ(running(), TRUE);
    EXPECT_EQ(g_Window.Run.MessageHook, nullptr);
    ASSERT_NO_FATAL_FAILURE(Activate(false));
    EXPECT_EQ(running(), FALSE);
    // Switched on when the library ends: switched off again.
    ASSERT_NO_FATAL_FAILURE(Activate(true));
    ASSERT_EQ(running(), TRUE);
    ASSERT_EQ(EndLibrary(), 0);
    EXPECT_EQ(running(), FALSE);
}

// The key-menu command: refused (0) while the setting is on, else handled as any other (here
// the user window's procedure answers it).
LRESULT CALLBACK AnswersSeven(HWND, UINT, WPARAM, LPARAM) { return 7; }

TEST_F(SystemKeysTest, KeyMenuCommandIsRefusedWhileSystemKeysAreLocked)
{
    g_Window.Settings.UserWindowMode = 1;
    g_Window.Run.UserProcedure = &AnswersSeven;
    const struct {
        int lock;
        WPARAM command;
        LRESULT result;
    } cases[] = {
        {1, SC_KEYMENU, 0}, {1, SC_KEYMENU | 0x2, 0}, {0, SC_KEYMENU, 7}, {1, SC_CLOSE, 7}, {1, SC_SCREENSAVE, 1},
    };
    for (const auto& c : cases) {
        g_Window.Settings.LockSystemKeys = c.lock;
        EXPECT_EQ(Window_Procedure(nullptr, WM_SYSCOMMAND, c.command, 0), c.result) << c.lock << " " << c.command;
    }
    g_Window.Run.UserProcedure = nullptr;
}

}  // namespace
