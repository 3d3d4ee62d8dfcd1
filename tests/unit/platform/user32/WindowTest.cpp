// Windows and their messages: creation, geometry, activation, minimise/restore, close, sizing,
// the queue's order and filters, WH_GETMESSAGE hooks, other threads, timers and painting.
#include <SDL.h>

#include <atomic>
#include <thread>

#include "user32/User32Internal.h"
#include "user32/WindowTestSupport.h"

namespace {

TEST_F(WindowTest, CreateSendsCreateBeforeReturningAndFailsWhenRefused)
{
    std::vector<UINT> seenBeforeReturn;
    hook = [&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT&) {
        if (message == WM_CREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            EXPECT_EQ(cs->lpCreateParams, reinterpret_cast<void*>(0x1234));
            EXPECT_EQ(std::u16string(cs->lpszName), u"made");
        }
        seenBeforeReturn.push_back(message);
        return false;
    };
    HWND w = CreateWindowExW(0, kClass, u"made", kStyle, 10, 10, 200, 150, nullptr, nullptr, nullptr,
                             reinterpret_cast<void*>(0x1234));
    ASSERT_NE(w, nullptr);
    windows_.push_back(w);
    ASSERT_GE(seenBeforeReturn.size(), 2u);
    EXPECT_EQ(seenBeforeReturn[0], WM_NCCREATE);
    EXPECT_EQ(seenBeforeReturn[1], WM_CREATE);
    EXPECT_FALSE(IsWindowVisible(w));

    // A procedure answering -1 to WM_CREATE makes creation fail; the window is destroyed.
    messages_.clear();
    hook = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_CREATE) return false;
        result = -1;
        return true;
    };
    EXPECT_EQ(CreateWindowExW(0, kClass, u"refused", kStyle, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Take(WM_DESTROY).size(), 1u);
    EXPECT_FALSE(IsWindow(Take(WM_DESTROY)[0].window));

    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, ClassesAreUniqueAndStayWhileTheyHaveWindows)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Procedure;
    wc.lpszClassName = u"vqplatformtestwindow";  // same name without regard to case
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassW(kClass, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    char16_t name[64];
    EXPECT_EQ(GetClassNameW(w, name, 64), 20);
    EXPECT_EQ(std::u16string(name), kClass);
}

TEST_F(WindowTest, FrameHasFixedSizes)
{
    struct Case {
        DWORD style;
        BOOL menu;
        RECT expected;
    } cases[] = {
        {kStyle, FALSE, {-8, -31, 648, 488}},                     // caption and sizing frame
        {0x80CA0000u, FALSE, {-8, -31, 648, 488}},                // caption alone
        {WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 648, 488}},         // with a menu bar
        {WS_POPUP, FALSE, {0, 0, 640, 480}},                      // full-screen window
        {WS_POPUP | WS_BORDER, FALSE, {-1, -1, 641, 481}},
    };
    for (const Case& c : cases) {
        RECT r{0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, 0x300));
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << std::hex << c.style << ": " << std::dec << r.left << "," << r.top << ","
                                                 << r.right << "," << r.bottom;
    }
}

TEST_F(WindowTest, RectanglesAreInScreenCoordinatesAndMovesAreReported)
{
    HWND w = Open(640, 480, 632, 280);
    ASSERT_NE(w, nullptr);
    RECT window, client;
    ASSERT_TRUE(GetWindowRect(w, &window));
    ASSERT_TRUE(GetClientRect(w, &client));
    EXPECT_EQ(window.left, 624);
    EXPECT_EQ(window.top, 249);
    EXPECT_EQ(window.right, 1280);
    EXPECT_EQ(window.bottom, 768);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT p{10, 20};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 642);
    EXPECT_EQ(p.y, 300);
    ScreenToClient(w, &p);
    EXPECT_EQ(p.x, 10);

    messages_.clear();
    ASSERT_TRUE(MoveWindow(w, 0, 0, 416, 339, TRUE));
    const auto sizes = Take(WM_SIZE);
    const auto moves = Take(WM_MOVE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(sizes[0].lParam), 400);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 300);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 8);   // the client origin
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 31);

    // Moving to the same place says nothing.
    messages_.clear();
    SetWindowPos(w, nullptr, 0, 0, 416, 339, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(TakeAny({WM_SIZE, WM_MOVE}).empty());
}

// A window larger than any display is made, never refused: one with a sizing frame or an
// overlapped one is held to the largest size the user could track it to (the virtual screen and a
// frame), when it is made and when it is sized; a pop-up window without a sizing frame keeps any
// size (the display shows a part of it). Its top-left corner stays where it was asked to be.
TEST_F(WindowTest, WindowsLargerThanTheDesktopAreMadeAndHeldWhereWindowsHoldsThem)
{
    PlatformTest::Display left, right;
    left.current = {1280, 1024, 32, 60};
    right.x = 1280;
    right.current = {800, 600, 32, 60};
    PlatformTest::SetDisplays({left, right});
    const int maxWidth = GetSystemMetrics(SM_CXMAXTRACK), maxHeight = GetSystemMetrics(SM_CYMAXTRACK);
    EXPECT_EQ(maxWidth, 2080 + 16);
    EXPECT_EQ(maxHeight, 1024 + 16);
    struct Case {
        DWORD style;
        bool held;
    } cases[] = {
        {kStyle, true},                                   // pop-up, caption and sizing frame
        {WS_OVERLAPPEDWINDOW, true},                      // overlapped
        {WS_CAPTION | WS_SYSMENU, true},                  // overlapped without a sizing frame
        {0x80CA0000u, false},                             // pop-up with a caption
        {WS_POPUP, false},                                // full-screen window
    };
    const SIZE sizes[] = {{20016, 131}, {131, 20016}, {40000, 200}};
    for (const Case& c : cases) {
        for (const SIZE& size : sizes) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.style << std::dec << " " << size.cx << " x " << size.cy);
            // Checked once the display's answers are taken: a display window holding a part of a
            // larger window reports its own size, which changes nothing.
            const auto expect = [&](HWND w, int x, int y, LONG width, LONG height) {
                Pump();
                RECT r{};
                ASSERT_TRUE(GetWindowRect(w, &r));
                EXPECT_EQ(r.left, x);
                EXPECT_EQ(r.top, y);
                EXPECT_EQ(r.right - r.left, c.held ? std::min<LONG>(width, maxWidth) : width);
                EXPECT_EQ(r.bottom - r.top, c.held ? std::min<LONG>(height, maxHeight) : height);
            };
            HWND w = CreateWindowExW(0, kClass, u"large", c.style | WS_VISIBLE, -9368, -20, size.cx, size.cy, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(w, nullptr);
            windows_.push_back(w);
            expect(w, -9368, -20, size.cx, size.cy);
            ASSERT_TRUE(MoveWindow(w, 10, 20, 100, 80, TRUE));
            expect(w, 10, 20, 100, 80);
            ASSERT_TRUE(MoveWindow(w, 30, 40, size.cx + 1, size.cy + 1, TRUE));
            expect(w, 30, 40, size.cx + 1, size.cy + 1);
            ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE));
            expect(w, 30, 40, 200, 100);
            ASSERT_TRUE(SetWindowPos(w, nullptr, 5, 6, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE));
            expect(w, 5, 6, size.cx, size.cy);
            ASSERT_TRUE(SetWindowPos(w, nullptr, 7, 8, 1, 1, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE));
            expect(w, 7, 8, size.cx, size.cy);
            EXPECT_TRUE(DestroyWindow(w));
            Pump();
        }
    }
}

TEST_F(WindowTest, ShownWindowIsActiveUntilFocusIsLost)
{
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Take(WM_ACTIVATEAPP).size(), 1u);
    EXPECT_EQ(Take(WM_ACTIVATEAPP)[0].wParam, static_cast<WPARAM>(TRUE));
    ASSERT_EQ(Take(WM_ACTIVATE).size(), 1u);
    EXPECT_EQ(LOWORD(Take(WM_ACTIVATE)[0].wParam), WA_ACTIVE);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(GetFocus(), w);

    messages_.clear();
    PlatformTest::InjectFocus(w, false);
    Pump();
    const auto app = Take(WM_ACTIVATEAPP);
    const auto activate = Take(WM_ACTIVATE);
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0].wParam, static_cast<WPARAM>(FALSE));
    ASSERT_EQ(activate.size(), 1u);
    EXPECT_EQ(LOWORD(activate[0].wParam), WA_INACTIVE);
    EXPECT_EQ(HIWORD(activate[0].wParam), 0);
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    // The program's own calls do not take the focus back; the display's focus gain does.
    messages_.clear();
    ShowWindow(w, SW_SHOW);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(w);
    EXPECT_TRUE(Take(WM_ACTIVATEAPP).empty());
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    PlatformTest::InjectFocus(w, true);
    Pump();
    ASSERT_EQ(Take(WM_ACTIVATEAPP).size(), 1u);
    EXPECT_EQ(Take(WM_ACTIVATEAPP)[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, NonInteractiveRunIgnoresTheDisplaysOwnFocusEvents)
{
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    // The display's own focus loss. SDL leaves the padding of its events uninitialised, so any
    // byte may stand there, the test interface's mark too.
    auto pushDisplayFocusLoss = [&](Uint8 padding) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        e.window.windowID = platform::FindWindowObject(w)->sdlId;
        e.window.padding1 = e.window.padding2 = e.window.padding3 = padding;
        SDL_PushEvent(&e);
        Pump();
    };
    for (int padding = 0; padding < 256; ++padding) pushDisplayFocusLoss(static_cast<Uint8>(padding));
    EXPECT_EQ(GetForegroundWindow(), w);
    PlatformTest::SetNonInteractive(false);
    pushDisplayFocusLoss(0);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    PlatformTest::InjectFocus(w, true);
    Pump();
}

TEST_F(WindowTest, MinimiseAndRestore)
{
    HWND w = Open(320, 240);
    ASSERT_NE(w, nullptr);
    messages_.clear();
    PlatformTest::InjectMinimize(w);
    Pump();
    const auto sizes = Take(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    const auto activate = Take(WM_ACTIVATE);
    ASSERT_EQ(activate.size(), 1u);
    EXPECT_EQ(LOWORD(activate[0].wParam), WA_INACTIVE);
    EXPECT_EQ(HIWORD(activate[0].wParam), 1);  // minimised
    ASSERT_EQ(Take(WM_ACTIVATEAPP).size(), 1u);
    EXPECT_TRUE(IsIconic(w));
    RECT client;
    GetClientRect(w, &client);
    EXPECT_TRUE(IsRectEmpty(&client));

    messages_.clear();
    PlatformTest::InjectRestore(w);
    Pump();
    ASSERT_EQ(Take(WM_SIZE).size(), 1u);
    EXPECT_EQ(Take(WM_SIZE)[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(Take(WM_SIZE)[0].lParam, MAKELPARAM(320, 240));
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(GetForegroundWindow(), w);

    // The program's own minimise behaves the same.
    messages_.clear();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_EQ(Take(WM_SIZE).at(0).wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(GetForegroundWindow(), w);
}

// A minimise is a focus loss of the process; once that window is gone, the next window starts
// afresh: it is active when shown, and its own minimise, restore and close all arrive.
TEST_F(WindowTest, WindowAfterADestroyedMinimisedOneGetsItsEvents)
{
    HWND first = Open(200, 150);
    ASSERT_NE(first, nullptr);
    PlatformTest::InjectMinimize(first);
    Pump();
    ASSERT_TRUE(IsIconic(first));
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    ASSERT_TRUE(DestroyWindow(first));
    Pump();

    messages_.clear();
    HWND w = Open(320, 240);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetForegroundWindow(), w);
    ASSERT_EQ(Take(WM_ACTIVATEAPP).size(), 1u);
    EXPECT_EQ(Take(WM_ACTIVATEAPP)[0].wParam, static_cast<WPARAM>(TRUE));

    // The events come from another thread while this one waits in GetMessageW, as a game's loop
    // sleeps while its window is minimised. Should one not arrive, WM_QUIT ends the wait.
    std::vector<UINT> seen;
    std::atomic<int> step{0};
    hook = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_SIZE && wParam == SIZE_MINIMIZED) seen.push_back(1), step = 1;
        if (message == WM_SIZE && wParam == SIZE_RESTORED) seen.push_back(2), step = 2;
        if (message == WM_ACTIVATEAPP) seen.push_back(wParam ? 4 : 3);
        if (message == WM_CLOSE) seen.push_back(5);
        return false;
    };
    const DWORD self = GetCurrentThreadId();
    std::thread injector([&] {
        auto reached = [&](int wanted) {
            for (int i = 0; i < 5000 && step.load() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return step.load() >= wanted;
        };
        PlatformTest::InjectMinimize(w);
        if (reached(1)) PlatformTest::InjectRestore(w);
        if (reached(2)) PlatformTest::InjectClose(w);
        else PostThreadMessageW(self, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (IsWindow(w) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    injector.join();
    hook = nullptr;
    EXPECT_FALSE(IsWindow(w));
    // Minimised, inactive, restored, active again, closed, and inactive as it goes.
    EXPECT_EQ(seen, (std::vector<UINT>{1, 3, 2, 4, 5, 3}));
}

TEST_F(WindowTest, CloseButtonClosesThroughTheDefaultProcedure)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    messages_.clear();
    PlatformTest::InjectClose(w);
    Pump();
    const auto order = TakeAny({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(order[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(order[1].message, WM_CLOSE);
    EXPECT_EQ(order[2].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(w));
    // Everything about a destroyed window is refused.
    RECT r;
    EXPECT_FALSE(GetWindowRect(w, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, UserResizeGoesThroughSizingAndTheCorrectionIsApplied)
{
    HWND w = Open(640, 480);
    ASSERT_NE(w, nullptr);
    // Keep 4:3 from the width, as a game window does.
    int edge = 0;
    hook = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if (message == WM_SIZING) {
            edge = static_cast<int>(wParam);
            RECT* r = reinterpret_cast<RECT*>(lParam);
            const int clientWidth = r->right - r->left - 16;
            r->bottom = r->top + 39 + clientWidth * 3 / 4;
        }
        return false;
    };
    messages_.clear();
    PlatformTest::InjectResize(w, 800, 700);
    Pump();
    EXPECT_EQ(edge, WMSZ_BOTTOMRIGHT);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    const auto sizes = Take(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().lParam, MAKELPARAM(800, 600));
    // The display window follows (SDL's own size).
    Pump();
    GetClientRect(w, &client);
    EXPECT_EQ(client.bottom, 600);
}

TEST_F(WindowTest, QueueOrderFiltersAndQuit)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    Pump();
    ValidateRect(w, nullptr);
    PostMessageW(w, WM_USER + 1, 1, 0);
    PostMessageW(w, WM_USER + 2, 2, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0);
    PostQuitMessage(7);
    MSG msg;
    // No removal: the same message again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // Range and window filters.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3);
    EXPECT_EQ(msg.hwnd, nullptr);
    // WM_QUIT comes after the posted messages.
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// WH_GETMESSAGE hooks: each message PeekMessageW or GetMessageW returns goes to the newest hook
// with the caller's MSG, which it may change; CallNextHookEx hands it to the hook installed
// before; an unhooked procedure is called no more.
struct HookCall {
    char hook;
    WPARAM removal;
    UINT message;
    bool operator==(const HookCall&) const = default;
};
std::vector<HookCall> g_hookCalls;
HHOOK g_olderHook = nullptr;
HHOOK g_newerHook = nullptr;

LRESULT CALLBACK OlderHook(int code, WPARAM wParam, LPARAM lParam)
{
    g_hookCalls.push_back({'o', wParam, reinterpret_cast<MSG*>(lParam)->message});
    return CallNextHookEx(g_olderHook, code, wParam, lParam);
}

LRESULT CALLBACK NewerHook(int code, WPARAM wParam, LPARAM lParam)
{
    MSG* message = reinterpret_cast<MSG*>(lParam);
    g_hookCalls.push_back({'n', wParam, message->message});
    if (message->message == WM_USER + 1) message->message = WM_NULL;
    return CallNextHookEx(g_newerHook, code, wParam, lParam);
}

TEST_F(WindowTest, GetMessageHooksSeeAndChangeTheMessagesTaken)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    Pump();
    ValidateRect(w, nullptr);
    g_hookCalls.clear();
    g_olderHook = SetWindowsHookExW(WH_GETMESSAGE, &OlderHook, nullptr, GetCurrentThreadId());
    g_newerHook = SetWindowsHookExW(WH_GETMESSAGE, &NewerHook, nullptr, 0);
    ASSERT_NE(g_olderHook, nullptr);
    ASSERT_NE(g_newerHook, nullptr);
    EXPECT_EQ(SetWindowsHookExW(WH_GETMESSAGE, nullptr, nullptr, 0), nullptr);

    PostMessageW(w, WM_USER + 1, 1, 0);
    PostMessageW(w, WM_USER + 2, 2, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_NULL);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_NULL);
    EXPECT_EQ(msg.wParam, 1u);
    const std::vector<HookCall> both = {{'n', PM_NOREMOVE, WM_USER + 1},
                                        {'o', PM_NOREMOVE, WM_NULL},
                                        {'n', PM_REMOVE, WM_USER + 1},
                                        {'o', PM_REMOVE, WM_NULL}};
    EXPECT_EQ(g_hookCalls, both);

    g_hookCalls.clear();
    EXPECT_TRUE(UnhookWindowsHookEx(g_newerHook));
    EXPECT_FALSE(UnhookWindowsHookEx(g_newerHook));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_EQ(g_hookCalls, (std::vector<HookCall>{{'o', PM_REMOVE, WM_USER + 2}}));

    g_hookCalls.clear();
    EXPECT_TRUE(UnhookWindowsHookEx(g_olderHook));
    PostMessageW(w, WM_USER + 1, 3, 0);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_TRUE(g_hookCalls.empty());
}

TEST_F(WindowTest, OtherThreadsPostAndSend)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    hook = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_USER + 10) return false;
        result = static_cast<LRESULT>(wParam * 2);
        return true;
    };
    std::atomic<LRESULT> answer{0};
    std::thread other([&] {
        PostMessageW(w, WM_USER + 11, 0, 0);
        answer = SendMessageW(w, WM_USER + 10, 21, 0);  // waits until this thread looks at its queue
        // A window of another thread may not be destroyed from here.
        EXPECT_FALSE(DestroyWindow(w));
    });
    // Pump until the other thread is done (bounded by the test's time-out, not by speed).
    MSG msg;
    while (answer == 0) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(Take(WM_USER + 11).size(), 1u);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(WindowTest, AWindowOnAnotherThreadGetsItsEventsThere)
{
    GetSystemMetrics(SM_CXSCREEN);  // the display is started on this thread
    bool keyOnItsThread = false;
    std::thread owner([&] {
        HWND w = Open(80, 60);
        ASSERT_NE(w, nullptr);
        const DWORD self = GetCurrentThreadId();
        hook = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
            if (message == WM_KEYDOWN && wParam == 'Q') keyOnItsThread = GetCurrentThreadId() == self;
            return false;
        };
        PlatformTest::InjectKey(w, 'Q', true);
        PlatformTest::InjectKey(w, 'Q', false);
        Pump();
        hook = nullptr;
        DestroyWindow(w);
        Pump();
    });
    owner.join();
    EXPECT_TRUE(keyOnItsThread);
}

TEST_F(WindowTest, TimersCallTheirProcedureThroughDispatch)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    static int fired = 0;
    fired = 0;
    ASSERT_EQ(SetTimer(w, 5, 10, [](HWND, UINT, UINT_PTR id, DWORD) { fired += static_cast<int>(id); }), 5u);
    MSG msg;
    while (fired == 0) {
        ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);  // blocks until the timer is due
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(fired, 5);
    EXPECT_TRUE(KillTimer(w, 5));
    EXPECT_FALSE(KillTimer(w, 5));
    // A forged WM_TIMER does not call an arbitrary address.
    MSG forged{w, WM_TIMER, 5, 0x1234, 0, {0, 0}};
    DispatchMessageW(&forged);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyUntilValidated)
{
    RECT painted{};
    int paints = 0;
    hook = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        EXPECT_NE(dc, nullptr);
        painted = ps.rcPaint;
        ++paints;
        EndPaint(window, &ps);
        result = 0;
        return true;
    };
    HWND w = Open(200, 100);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(paints, 1);  // the first show asked for the whole client area
    EXPECT_EQ(painted.right, 200);
    paints = 0;
    RECT part{10, 10, 20, 20};
    InvalidateRect(w, &part, FALSE);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);  // stays until BeginPaint takes it
    DispatchMessageW(&msg);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(painted.left, 10);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);  // paints at once
    EXPECT_EQ(paints, 2);
}

TEST_F(WindowTest, WindowDataAndProcedureSubclassing)
{
    HWND w = Open(100, 100);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & ~WS_VISIBLE & ~WS_CLIPSIBLINGS, kStyle);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 0x123456789), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0x123456789);
    static WNDPROC original = nullptr;
    static int subclassed = 0;
    subclassed = 0;
    original = reinterpret_cast<WNDPROC>(GetWindowLongW(w, GWL_WNDPROC));
    EXPECT_EQ(original, &Procedure);
    SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                       if (m == WM_USER + 5) ++subclassed;
                       return CallWindowProcW(original, h, m, wp, lp);
                   }));
    SendMessageW(w, WM_USER + 5, 0, 0);
    EXPECT_EQ(subclassed, 1);
    EXPECT_EQ(Take(WM_USER + 5).size(), 1u);
    SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    // Styles re-frame the window: a popup has no frame.
    SetWindowLongW(w, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT window, client;
    GetWindowRect(w, &window);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_TRUE(SetWindowTextW(w, u"タイトル"));
    char16_t title[32];
    EXPECT_EQ(GetWindowTextW(w, title, 32), 4);
    EXPECT_EQ(std::u16string(title), u"タイトル");
}

} // namespace
