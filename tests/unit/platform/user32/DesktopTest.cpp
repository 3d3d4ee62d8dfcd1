// The desktop around the windows: a second process finds the first one's window, the
// clipboard, message boxes in a non-interactive run, COM, the run-time modules, global memory,
// and one real key from the X server.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestPrecondition.h"
#include "core/ComClasses.h"
#include "user32/User32Internal.h"
#include "user32/WindowTestSupport.h"

namespace {

class DesktopTest : public WindowTest {};

// Polls about every 5 ms and returns false on timeout. The condition is tested before the clock,
// so it runs at least once and may have side effects, such as pumping messages or storing a found
// window.
bool WaitUntil(const std::function<bool()>& done)
{
    // A bound against a hang, not a speed requirement.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The second process: opens a window of the test class and keeps it until its input closes.
TEST_F(DesktopTest, SecondInstanceChild)
{
    const char* desktop = std::getenv("VQ_TEST_SECOND_INSTANCE");
    // In an ordinary run the variable is not set, so this test does nothing unless the parent test
    // starts it.
    if (desktop == nullptr) GTEST_SKIP() << "runs as a child of SecondProcessFindsTheFirstWindow";
    // The name has to be set before the window opens, so that the window appears on the desktop
    // the parent searches.
    PlatformTest::SetDesktopName(desktop);
    ASSERT_NE(Open(50, 50), nullptr);
    char buffer[16];
    // The input is the pipe held by the parent. read returns 0 once the parent closes it, and then
    // the test ends and its window goes away.
    while (read(0, buffer, sizeof buffer) > 0) {
    }
}

TEST_F(DesktopTest, SecondProcessFindsTheFirstWindow)
{
    if (std::getenv("VQ_TEST_CHILD") != nullptr) GTEST_SKIP() << "already the child";
    // The process id keeps runs in parallel on separate desktops, so the search below starts with
    // no window of the class.
    const std::string desktop = "find-" + std::to_string(getpid());
    PlatformTest::SetDesktopName(desktop);
    EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
    int input = -1;
    const pid_t child = SpawnSelf("DesktopTest.SecondInstanceChild",
                                  {"VQ_TEST_SECOND_INSTANCE=" + desktop, "VQ_TEST_CHILD=1"}, &input);
    ASSERT_GT(child, 0);
    HWND found = nullptr;
    // The child needs time to start and open its window, so the search is repeated; the lambda
    // leaves the handle in found.
    EXPECT_TRUE(WaitUntil([&] { return (found = FindWindowW(kClass, nullptr)) != nullptr; }));
    EXPECT_TRUE(IsWindow(found));
    EXPECT_EQ(FindWindowW(kClass, u"test"), found);
    EXPECT_EQ(FindWindowW(kClass, u"another title"), nullptr);
    EXPECT_EQ(FindWindowW(u"SomeOtherClass", nullptr), nullptr);
    RECT r;
    EXPECT_FALSE(GetWindowRect(found, &r));  // another process's window is only found
    EXPECT_FALSE(DestroyWindow(found));
    // Our own window of the class is found first.
    HWND own = Open(20, 20);
    EXPECT_EQ(FindWindowW(kClass, nullptr), own);
    // Must come before WaitChild: the child stays in its read loop until this end is closed, so
    // the wait would not finish.
    close(input);
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_FALSE(IsWindow(found));  // gone with its process
}

TEST_F(DesktopTest, ClipboardRoundTripKeepsSurrogatePairs)
{
    HWND w = Open(50, 50);
    const std::u16string text = u"かな😀abc";
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    // The text has 7 UTF-16 units, as the emoji takes two, plus one for the terminator: 8 * 2 = 16
    // bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    auto* units = static_cast<char16_t*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = 0;
    GlobalUnlock(block);
    // From here the clipboard owns the block, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // not open
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), text);
    GlobalUnlock(wide);
    // Only Unicode text was stored; CF_TEXT is converted from it on request. The emoji has no
    // character in code page 932, and its surrogate pair becomes a single question mark, not two.
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(narrow))), "\x82\xa9\x82\xc8?abc");  // code page 932
    GlobalUnlock(narrow);
    EXPECT_TRUE(EmptyClipboard());
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(DesktopTest, MessageBoxInANonInteractiveRunWritesAndAnswers)
{
    testing::internal::CaptureStderr();
    // With nobody to press a button, the default one is the answer: OK, then Yes as the first
    // button, then Cancel because MB_DEFBUTTON2 picks the second. Title and text are given in code
    // page 932 and must reach standard error as UTF-8, joined by a colon.
    EXPECT_EQ(MessageBoxA(nullptr, "\x83\x74\x83\x40\x83\x43\x83\x8b", "\x93\xc7\x82\xdd", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"continue?", u"question", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"retry?", u"question", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("読み: ファイル"), std::string::npos) << out;
    EXPECT_NE(out.find("question: continue?"), std::string::npos) << out;
}

// A minimal reference-counted object for the class factory below. The count starts at 1 for its
// creator, and the Release that brings it to 0 deletes the object.
struct TestObject : IUnknown {
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because refs is gone once the object deletes itself.
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    virtual ~TestObject() = default;
};

constexpr CLSID kTestClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// Stays unregistered throughout, and also serves below as an interface id that TestObject does not
// support.
constexpr CLSID kUnknownClass = {0x87654321, 0x4321, 0x8765, {8, 7, 6, 5, 4, 3, 2, 1}};

TEST(Com, StartsPerThreadAndCreatesRegisteredClassesOnly)
{
    // A non-null start value shows that a failed call clears the output pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A repeated start in the same mode answers S_FALSE but still counts, so two CoUninitialize
    // calls follow at the end. The refused change of mode does not count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // The other thread may choose the mode just refused here, because the mode belongs to the
    // thread; it undoes its own start.
    std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); CoUninitialize(); }).join();
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(platform::RegisterComClass(kTestClass, [](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* made = new TestObject;
        // QueryInterface raises the count from 1 to 2 and the Release after it drops the creator's
        // share, leaving 1 for the caller. If the interface is refused, the same Release goes from
        // 1 to 0 and frees the object.
        const HRESULT result = made->QueryInterface(iid, out);
        made->Release();
        return result;
    }));
    // The class id is taken, so a second registration is refused.
    EXPECT_FALSE(platform::RegisterComClass(kTestClass, nullptr));
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
    ASSERT_NE(object, nullptr);
    // An answer of 0 proves the caller held the single reference, so creation leaked none.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, kUnknownClass, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The registration would otherwise outlast this test.
    platform::UnregisterComClass(kTestClass);
    CoUninitialize();
    CoUninitialize();
    // The task allocator is expected to work even after COM has been shut down on this thread.
    void* block = CoTaskMemAlloc(16);
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
}

TEST(RuntimeModules, TheLibrarysRunTimeFunctionsAreFound)
{
    // Lists functions that must be obtainable by name at run time. The module names mix upper and
    // lower case on purpose of the lookup, which must find them either way.
    const struct {
        const char16_t* module;
        std::vector<const char*> functions;
    } table[] = {
        {u"Imm32.dll",
         {"ImmGetContext", "ImmReleaseContext", "ImmGetOpenStatus", "ImmGetConversionStatus", "ImmNotifyIME",
          "ImmSetOpenStatus", "ImmGetCandidateListW", "ImmGetCandidateListCountW", "ImmGetCompositionStringW",
          "ImmSetCompositionStringW"}},
        {u"ole32.dll",
         {"CoCreateInstance", "CoTaskMemAlloc", "CoTaskMemFree", "CoInitializeEx", "CoFreeUnusedLibraries", "CoUninitialize"}},
        {u"comctl32.dll", {"InitCommonControls"}},
        {u"User32.dll", {"WINNLSEnableIME", "UpdateLayeredWindow", "CreateWindowExW", "EnumDisplayDevicesW"}},
        {u"dwmapi.dll", {"DwmEnableComposition"}},
        {u"kernel32.dll", {"GetModuleHandleW"}},
    };
    for (const auto& row : table) {
        HMODULE module = LoadLibraryW(row.module);
        ASSERT_NE(module, nullptr);
        for (const char* name : row.functions) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
        FreeLibrary(module);
    }
    EXPECT_NE(GetModuleHandleW(u"user32.dll"), nullptr);  // linked by every program
    // The load here is kept open while the function pointer is in use; the FreeLibrary further
    // down releases it through GetModuleHandleW.
    auto enable = reinterpret_cast<HRESULT (*)(UINT)>(GetProcAddress(LoadLibraryW(u"dwmapi.dll"), "DwmEnableComposition"));
    EXPECT_EQ(enable(DWM_EC_DISABLECOMPOSITION), S_OK);
    BOOL composition = TRUE;
    DwmIsCompositionEnabled(&composition);
    EXPECT_FALSE(composition);
    // Turns composition back on, so the disabled state does not reach later tests.
    EXPECT_EQ(enable(DWM_EC_ENABLECOMPOSITION), S_OK);
    FreeLibrary(GetModuleHandleW(u"dwmapi.dll"));
    // The switch is given in lower case and must still block the load of Imm32.dll.
    PlatformTest::SetModuleDisabled("imm32.dll", true);
    EXPECT_EQ(LoadLibraryW(u"Imm32.dll"), nullptr);
    PlatformTest::ResetModuleSwitches();
}

TEST(GlobalMemory, BlocksAreKnownAndStaleHandlesRefused)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 10u);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    // The last of the ten bytes is checked, so zeroing has to cover the whole block.
    EXPECT_EQ(bytes[9], 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    // GlobalFree answers null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(block), block);  // freed already
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    int local = 0;
    // The address of a local was not handed out by GlobalAlloc, so it must be refused.
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(MulDiv(7, 3, 2), 11);   // 10.5 rounds away from zero
    EXPECT_EQ(MulDiv(-7, 3, 2), -11);
    EXPECT_EQ(MulDiv(1, 2, 0), -1);
    // 0x7FFFFFFF * 4 / 2 is 4294967294, too large for a signed 32-bit result, so it answers -1
    // just as division by zero does.
    EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 2), -1);
}

// One real key: an X server of its own (focus changes there disturb no other test), xdotool
// types "a" into the window, and the procedure sees WM_KEYDOWN.
TEST_F(DesktopTest, RealKeyFromTheXServerArrives)
{
    // The test plays two parts. The parent falls through to the code below and starts itself again
    // under xvfb-run; the child has this variable set and does the real check. It must be tested
    // before VQ_TEST_CHILD, which the child also has, or the child would skip.
    if (std::getenv("VQ_TEST_XDOTOOL") != nullptr) {
        ASSERT_EQ(PlatformTest::VideoDriverName(), "x11");
        HWND w = Open(100, 100);
        ASSERT_NE(w, nullptr);
        const unsigned long id = platform::NativeWindowId(w);
        ASSERT_NE(id, 0u);
        // The --sync option waits until the window has the focus before the key is sent, as the
        // key goes to the focused window.
        const std::string command = "xdotool windowfocus --sync " + std::to_string(id) + " key a";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(WaitUntil([&] {
            // Messages are recorded as they are processed, so the queue has to be pumped on each
            // poll before looking for the key.
            Pump();
            for (const Recorded& r : Take(WM_KEYDOWN))
                if (r.wParam == 'A') return true;
            return false;
        }));
        const auto chars = Take(WM_CHAR);
        ASSERT_FALSE(chars.empty());
        // WM_KEYDOWN carries the virtual key, 'A' whatever the shift state, while WM_CHAR carries
        // the character typed, a lower-case 'a'.
        EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
        return;
    }
    if (std::getenv("VQ_TEST_CHILD") != nullptr) GTEST_SKIP() << "already the child";
    VQ_REQUIRE_PRECONDITION(std::system("command -v xdotool >/dev/null && command -v xvfb-run >/dev/null") == 0,
                            "xdotool or xvfb-run missing");
    // The -a option lets xvfb-run pick a free server number, so runs in parallel do not collide.
    // The child's exit status is 0 only if its checks passed, which is how its result reaches the
    // parent.
    const pid_t child = SpawnSelf("DesktopTest.RealKeyFromTheXServerArrives", {"VQ_TEST_XDOTOOL=1", "VQ_TEST_CHILD=1"},
                                  nullptr, {"xvfb-run", "-a", "-s", "-screen 0 640x480x24 -noreset"});
    EXPECT_EQ(WaitChild(child), 0);
}

} // namespace
