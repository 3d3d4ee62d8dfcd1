// The main window: settings, creation, layout, teardown, the API lock, system information and
// COM. The window procedure and the message pump are in VqWindowProc.cpp.
#include "system/VqWindow.h"

#include <atomic>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VQ_HAS_CPUID 1
#else
#define VQ_HAS_CPUID 0
#endif

#include "handle/VqASyncLoad.h"
#include "text/VqChar.h"
#include "graphics/VqGraphics.h"
#include "memory/VqHelpers.h"
#include "input/VqInput.h"
#include "system/VqInputString.h"
#include "input/VqInputWin.h"
#include "system/VqLog.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqVersion.h"

namespace ViRez {

WINDOW_STATE g_Window = {};

namespace {

constexpr char16_t kDefaultClassName[] = u"VqMainWindow";
constexpr char16_t kDefaultTitle[] = u"ViRez";
constexpr uint32_t kNoOwner = 0xFFFFFFFFu;
constexpr int kStackTitleUnits = 512;
constexpr int kCursorCountLimit = 1024;  // ShowCursor calls a visibility change may take

struct WINDOW_STYLE_ROW {
    DWORD Style;
    DWORD ExStyle;
};

const WINDOW_STYLE_ROW kWindowStyles[12] = {
    {0x80CA0000u, 0x300u}, {0x80080000u, 0x300u}, {0x80080000u, 0x0u},   {0x80CA0000u, 0x80u},
    {0x80080000u, 0x80u},  {0x80C80000u, 0x100u}, {0x80CA0000u, 0x300u}, {0x80CB0000u, 0x300u},
    {0x81CB0000u, 0x300u}, {0x80CA0000u, 0x100u}, {0x81CB0000u, 0x100u}, {0x80C00000u, 0x300u},
};
const HWND kZOrder[4] = {HWND_TOP, HWND_BOTTOM, HWND_TOP, HWND_TOPMOST};

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }

const WINDOW_STYLE_ROW& StyleRow()
{
    const int index = Settings().StyleIndex;
    return kWindowStyles[index >= 0 && index < 12 ? index : 0];
}

// The window-mode style and ex-style, with the bits the settings add.
void WindowModeStyles(DWORD* style, DWORD* exStyle)
{
    const WINDOW_SETTINGS& s = Settings();
    *exStyle = StyleRow().ExStyle;
    *style = StyleRow().Style;
    if (s.AllowModeToggle != 0) *style |= WS_MAXIMIZEBOX;
    if (Run().VisibleStyle != 0) *style |= WS_VISIBLE;
    if (s.Sizable != 0) *style |= WS_THICKFRAME;
}

// The primary monitor's desktop rectangle; the whole 640 x 480 area when there is none.
// The client size that shows the draw area at the window's current scale.
void ScaledDrawSize(int drawWidth, int drawHeight, int* width, int* height)
{
    double scaleX = 1.0;
    double scaleY = 1.0;
    Window_GetDrawScale(&scaleX, &scaleY);
    *width = static_cast<int>(drawWidth * scaleX);
    *height = static_cast<int>(drawHeight * scaleY);
}

RECT MonitorRect()
{
    RECT rect = {0, 0, 640, 480};
    Graphics_GetMonitorRect(0, &rect);
    return rect;
}

// The top-left corner that centres a window of this size on the monitor.
POINT CentredOnMonitor(const RECT& adjusted)
{
    const RECT monitor = MonitorRect();
    const int windowWidth = adjusted.right - adjusted.left;
    const int windowHeight = adjusted.bottom - adjusted.top;
    POINT corner;
    corner.x = adjusted.left + (monitor.right - monitor.left - windowWidth) / 2 + monitor.left;
    corner.y = adjusted.top + (monitor.bottom - monitor.top - windowHeight) / 2 + monitor.top;
    return corner;
}

// The client rectangle of a window in screen coordinates.
RECT ClientRectOnScreen(HWND window)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
    return rect;
}

void PostSetCursor()
{
    const HWND window = Run().MainWindow;
    if (window != nullptr)
        PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// Raises the timer resolution to the device's finest period; the period, or 0 when it could not.
UINT BeginTimerPeriod()
{
    if (WinAPI.timeGetDevCapsFunc == nullptr || WinAPI.timeBeginPeriodFunc == nullptr) return 0;
    TIMECAPS caps = {};
    if (WinAPI.timeGetDevCapsFunc(&caps, sizeof caps) != TIMERR_NOERROR || caps.wPeriodMin == 0) return 0;
    return WinAPI.timeBeginPeriodFunc(caps.wPeriodMin) == TIMERR_NOERROR ? caps.wPeriodMin : 0;
}

void EndTimerPeriod(UINT* period)
{
    if (*period != 0 && WinAPI.timeEndPeriodFunc != nullptr) WinAPI.timeEndPeriodFunc(*period);
    *period = 0;
}

void EnableIme(HWND window, BOOL enable)
{
    if (WinAPI.WINNLSEnableIMEFunc != nullptr) WinAPI.WINNLSEnableIMEFunc(window, enable);
}

void SetScreenSaverActive(BOOL active)
{
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active, nullptr, SPIF_SENDCHANGE);
}

// Copies at most WINDOW_TEXT_UNITS - 1 units, never splitting a surrogate pair.
void CopyWindowText(char16_t* destination, const char16_t* source)
{
    int length = 0;
    while (length < WINDOW_TEXT_UNITS - 1 && source[length] != 0) ++length;
    if (length == WINDOW_TEXT_UNITS - 1 && source[length] != 0 && (source[length - 1] & 0xFC00) == 0xD800)
        --length;
    Memory_Copy(destination, source, static_cast<uint32_t>(length * sizeof(char16_t)));
    destination[length] = 0;
}

// ---- Timer precision test -------------------------------------------------------------------

void TestTimerPrecision()
{
    WINDOW_RUN_STATE& r = Run();
    const int counterUsed = System_InitPerformanceCounter();
    r.TimerPeriod = BeginTimerPeriod();
    if (counterUsed == 0 || WinAPI.timeGetTimeFunc == nullptr) return;
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    Log_WriteTextUtf16(u"タイマーの精度を検査します\n");
    int multimediaChanges = 0;
    int counterChanges = 0;
    const DWORD start = WinAPI.timeGetTimeFunc();
    DWORD lastTime = start;
    LARGE_INTEGER lastCount = {};
    QueryPerformanceCounter(&lastCount);
    while (multimediaChanges < 60 && counterChanges < 60 && WinAPI.timeGetTimeFunc() - start < 1000) {
        const DWORD time = WinAPI.timeGetTimeFunc();
        LARGE_INTEGER count = {};
        QueryPerformanceCounter(&count);
        if (time != lastTime) ++multimediaChanges;
        if (count.QuadPart != lastCount.QuadPart) ++counterChanges;
        lastTime = time;
        lastCount = count;
    }
    Log_Printf(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", multimediaChanges,
               counterChanges);
    if (multimediaChanges > counterChanges) {
        Log_Printf(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(r.TimerPeriod));
        System_SetPerformanceCounterUse(0);
    } else {
        Log_Printf(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                   static_cast<double>(frequency.QuadPart) / 1000.0);
    }
}

void LogMemoryStatus()
{
    WINDOW_SETTINGS& s = Settings();
    s.MemoryTotal = 0;
    s.MemoryAvailable = 0;
    if (s.OsCode >= 0x106) {
        HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
        using STATUS_EX = BOOL (*)(LPMEMORYSTATUSEX);
        auto statusEx = kernel != nullptr ? reinterpret_cast<STATUS_EX>(GetProcAddress(kernel, "GlobalMemoryStatusEx")) : nullptr;
        if (statusEx != nullptr) {
            MEMORYSTATUSEX status = {};
            status.dwLength = sizeof status;
            if (statusEx(&status)) {
                Log_Printf(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.ullTotalPhys) / 1048576.0,
                           static_cast<double>(status.ullAvailPhys) / 1048576.0);
                s.MemoryTotal = status.ullTotalPhys;
                s.MemoryAvailable = status.ullAvailPhys;
            }
        }
        if (kernel != nullptr) FreeLibrary(kernel);
    }
    if (s.MemoryTotal != 0) return;
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    Log_Printf(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.dwTotalPhys) / 1048576.0,
               static_cast<double>(status.dwAvailPhys) / 1048576.0);
    char16_t text[64];
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, text, sizeof text, u"%.2fMB\n",
                       static_cast<double>(status.dwAvailPhys) / 1048576.0);
    OutputDebugStringW(text);
    s.MemoryTotal = status.dwTotalPhys;
    s.MemoryAvailable = status.dwAvailPhys;
}

// ---- Window creation --------------------------------------------------------------------------

// What Window_Initialize has done so far, for taking it back when a later step fails.
struct WINDOW_START_PROGRESS {
    int Loader;      // loader initialised
    int FileType;    // File handles registered
    int ScreenSaver; // screen saver switched off
    int Subclassed;  // a user window's procedure replaced
    WNDPROC UserProcedure;
};

// Takes a quit message the window's destruction left, so that it cannot end the next window.
void DiscardQuitMessage()
{
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void UndoWindowStart(const WINDOW_START_PROGRESS& progress)
{
    WINDOW_RUN_STATE& r = Run();
    r.WindowGone = 1;
    System_RequestEnd();
    if (r.MainWindow != nullptr && Settings().UserWindowMode == 0 && IsWindow(r.MainWindow)) {
        DestroyWindow(r.MainWindow);
        DiscardQuitMessage();
    }
    if (progress.Subclassed != 0 && IsWindow(r.MainWindow))
        SetWindowLongW(r.MainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(progress.UserProcedure));
    Window_UnregisterClass();
    if (progress.ScreenSaver != 0) SetScreenSaverActive(TRUE);
    EndTimerPeriod(&r.TimerPeriod);
    if (progress.FileType != 0) File_Terminate();
    if (progress.Loader != 0) ASyncLoad_Terminate();
    r.Creating = 0;
}

HWND CreateMainWindow()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    if (WinAPI.CreateWindowExWFunc == nullptr) return nullptr;
    int drawWidth = 0;
    int drawHeight = 0;
    Window_GetDrawSize(&drawWidth, &drawHeight);
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int width = drawWidth;
    int height = drawHeight;
    if (s.WindowMode != 0) {
        Log_WriteTextUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
        WindowModeStyles(&style, &exStyle);
        int clientWidth;
        int clientHeight;
        if (s.ClientRequestFlag != 0 && s.NoStretch == 0) {
            Window_SetScale(static_cast<double>(s.ClientRequestWidth) / drawWidth,
                            static_cast<double>(s.ClientRequestHeight) / drawHeight);
        }
        if (s.ClientRequestFlag != 0 && s.NoStretch != 0) {
            clientWidth = s.ClientRequestWidth;
            clientHeight = s.ClientRequestHeight;
        } else {
            ScaledDrawSize(drawWidth, drawHeight, &clientWidth, &clientHeight);
        }
        RECT adjusted = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
        r.CaptionHeight = -adjusted.top;
        if (s.PositionFlag != 0) {
            x = s.PositionX;
            y = s.PositionY;
        } else {
            const POINT corner = CentredOnMonitor(adjusted);
            x = corner.x;
            y = corner.y;
        }
        width = adjusted.right - adjusted.left;
        height = adjusted.bottom - adjusted.top;
        r.CursorVisibleRequest = 1;
    } else {
        Log_WriteTextUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
        style = WS_POPUP;
        exStyle = WS_EX_TOPMOST;
        const RECT monitor = MonitorRect();
        x = monitor.left;
        y = monitor.top;
        r.CursorVisibleRequest = 0;
    }
    return static_cast<HWND>(WinAPI.CreateWindowExWFunc(exStyle, s.ClassName, s.Title, style, x, y, width, height, nullptr,
                                                        nullptr, r.Instance, nullptr));
}

int RegisterWindowClass()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Window_Procedure;
    windowClass.hInstance = r.Instance;
    windowClass.hIcon = s.IconHandle != nullptr ? s.IconHandle
                        : s.IconId != 0     ? LoadIconW(r.Instance, MAKEINTRESOURCEW(s.IconId))
                                            : nullptr;
    if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = s.ClassName;
    Log_WriteTextUtf16(u"ウインドウクラスを登録します... ");
    if (RegisterClassExW(&windowClass) == 0) return -1;
    r.ClassRegistered = 1;
    Log_WriteTextUtf16(u"登録に成功しました\n");
    return 0;
}

// ---- CPU identification -----------------------------------------------------------------------

struct CPU_INFO {
    int Level;  // 0 no identification, 1 without MMX, 3 MMX, 4 + SSE, 5 + SSE2
    int TimeStampCounter;
    char Vendor[13];
    char Brand[49];
};

CPU_INFO IdentifyCpu()
{
    CPU_INFO info = {};
#if VQ_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return info;
    Memory_Copy(info.Vendor, &b, 4);
    Memory_Copy(info.Vendor + 4, &d, 4);
    Memory_Copy(info.Vendor + 8, &c, 4);
    info.Level = 1;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        info.TimeStampCounter = (d >> 4) & 1;
        if ((d >> 23) & 1) {
            info.Level = 3;
            if ((d >> 25) & 1) {
                info.Level = 4;
                if ((d >> 26) & 1) info.Level = 5;
            }
        }
    }
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        unsigned words[12];
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2], &words[leaf * 4 + 3]);
        Memory_Copy(info.Brand, words, sizeof words);
    }
#endif
    return info;
}

// Counter ticks over 100 ms of the millisecond clock, or 0 without a time-stamp counter.
uint64_t MeasureTimeStampTicks()
{
#if VQ_HAS_CPUID
    const int start = System_GetTimeMs();
    if (start < 0) return 0;
    const uint64_t first = __rdtsc();
    int now = start;
    while (now - start < 100 && now >= start) now = System_GetTimeMs();
    return __rdtsc() - first;
#else
    return 0;
#endif
}

const char16_t* OsName(const OSVERSIONINFOW& version, int* code)
{
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    if (version.dwPlatformId == 1) {  // the Windows 9x line
        if (minor >= 90) {
            *code = 3;
            return u"Me";
        }
        if (minor >= 10) {
            *code = 2;
            return version.szCSDVersion[0] == u'A' || version.szCSDVersion[1] == u'A' ? u"98 SE" : u"98";
        }
        *code = 1;
        return version.szCSDVersion[0] == u'C' || version.szCSDVersion[1] == u'C' ? u"95 OSR2" : u"95";
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        *code = 0;
        return u"3.1";
    }
    if (major >= 10) {
        *code = 0x10C;
        return u"10";
    }
    if (major == 6) {
        switch (minor) {
        case 0: *code = 0x108; return u"Vista";
        case 1: *code = 0x109; return u"7";
        case 2: *code = 0x10A; return u"8";
        default: *code = 0x10B; return u"8.1";
        }
    }
    if (major == 5) {
        *code = minor == 0 ? 0x106 : 0x107;
        return minor == 0 ? u"2000" : u"XP";
    }
    *code = major == 4 ? 0x105 : 0x104;
    return major == 4 ? u"NT 4.0" : u"NT 3.51";
}

} // namespace

// ---- API lock ---------------------------------------------------------------------------------

namespace {

std::mutex& ApiLockCreation()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int> g_apiLockReady{0};

void CreateApiLockEvents()
{
    std::lock_guard<std::mutex> hold(ApiLockCreation());
    API_LOCK& lock = Settings().ApiLock;
    if (g_apiLockReady.load() != 0) return;
    lock.EventsCreated = 1;
    for (API_LOCK_WAITER& waiter : lock.Waiters) {
        waiter.ThreadId = 0;
        waiter.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    lock.RecursionCount = 0;
    lock.Locked = 0;
    lock.Owner = kNoOwner;
    lock.WaiterCount = 0;
    Thread_InitLock(&lock.Guard);
    g_apiLockReady.store(1);
}

} // namespace

void Window_EnterApiLock()
{
    API_LOCK& lock = Settings().ApiLock;
    if (g_apiLockReady.load() == 0) CreateApiLockEvents();
    const uint32_t self = GetCurrentThreadId();
    for (;;) {
        VQ_LOCK(&lock.Guard);
        bool own = false;
        if (lock.Locked != 0) {
            own = lock.Owner == self;
        } else if (lock.WaiterCount == 0) {
            own = true;
        } else if (lock.Waiters[0].ThreadId == self) {
            // The first in the queue takes the lock: its event goes to the end of the queue.
            const HANDLE kept = lock.Waiters[0].Event;
            for (int i = 1; i < lock.WaiterCount; ++i) lock.Waiters[i - 1] = lock.Waiters[i];
            lock.Waiters[lock.WaiterCount - 1].ThreadId = 0;
            lock.Waiters[lock.WaiterCount - 1].Event = kept;
            --lock.WaiterCount;
            own = true;
        }
        if (own) {
            ++lock.RecursionCount;
            lock.Locked = 1;
            lock.Owner = self;
            VQ_UNLOCK(&lock.Guard);
            return;
        }
        // Queue up (once) behind the threads that came earlier, even when the lock is free.
        int index = -1;
        for (int i = 0; i < lock.WaiterCount; ++i) {
            if (lock.Waiters[i].ThreadId == self) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            if (lock.WaiterCount >= API_LOCK_WAITER_MAX) {
                VQ_UNLOCK(&lock.Guard);
                Sleep(1);
                continue;
            }
            index = lock.WaiterCount++;
            lock.Waiters[index].ThreadId = self;
        }
        const HANDLE event = lock.Waiters[index].Event;
        VQ_UNLOCK(&lock.Guard);
        WaitForSingleObject(event, INFINITE);
        ResetEvent(event);
    }
}

void Window_LeaveApiLock()
{
    API_LOCK& lock = Settings().ApiLock;
    if (g_apiLockReady.load() == 0) return;
    VQ_LOCK(&lock.Guard);
    if (lock.RecursionCount <= 0 || lock.Owner != GetCurrentThreadId()) {
        VQ_UNLOCK(&lock.Guard);
        return;
    }
    HANDLE wake = nullptr;
    if (lock.RecursionCount == 1) {
        lock.Locked = 0;
        lock.Owner = kNoOwner;
        if (lock.WaiterCount > 0) wake = lock.Waiters[0].Event;
    }
    --lock.RecursionCount;
    VQ_UNLOCK(&lock.Guard);
    if (wake != nullptr) {
        SetEvent(wake);
        Sleep(0);
    }
}

void Window_ReleaseApiLock()
{
    std::lock_guard<std::mutex> hold(ApiLockCreation());
    API_LOCK& lock = Settings().ApiLock;
    if (g_apiLockReady.load() == 0) return;
    g_apiLockReady.store(0);
    lock.EventsCreated = 0;
    for (API_LOCK_WAITER& waiter : lock.Waiters) {
        if (waiter.Event != nullptr) CloseHandle(waiter.Event);
        waiter.Event = nullptr;
        waiter.ThreadId = 0;
    }
    Thread_DeleteLock(&lock.Guard);
}

int Window_GetApiLockWaiterCount()
{
    API_LOCK& lock = Settings().ApiLock;
    if (g_apiLockReady.load() == 0) return 0;
    VQ_LOCK(&lock.Guard);
    const int count = lock.WaiterCount;
    VQ_UNLOCK(&lock.Guard);
    return count;
}

// ---- Settings -----------------------------------------------------------------------------------

int ChangeWindowMode(int flag)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    Log_WriteTextUtf16(u"ChangeWindowMode実行 \n");
    if (flag == s.WindowMode) return 0;
    r.VisibleStyle = 1;
    Window_SetModeFlag(flag);
    if (r.MainWindow == nullptr || s.UserWindowMode != 0) return 0;
    r.ModeChangeRunning = 1;
    Window_ApplyModeStyle(1);
    const int result = Graphics_ChangeScreenMode(-1, -1, -1, 1, -1);
    r.ModeChangeRunning = 0;
    return result;
}

int Window_SetModeFlag(int flag)
{
    Settings().WindowMode = flag;
    Log_WriteTextUtf16(flag != 0 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int SetWindowTitle(const char* title)
{
    WINDOW_SETTINGS& s = Settings();
    const char empty[1] = {0};
    if (title == nullptr) title = empty;
    const TEXT_CODE narrow = Char_GetNarrowCode();
    const int bytes = Char_ConvertString(title, narrow, nullptr, TEXTCODE_UTF16LE);
    const int units = bytes / static_cast<int>(sizeof(char16_t));
    char16_t stackText[kStackTitleUnits];
    char16_t* text = stackText;
    if (units + 16 > kStackTitleUnits) {
        text = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(units) * 2 + 32));
        if (text == nullptr) return -1;
    }
    if (bytes > 0) {
        Char_ConvertString(title, narrow, text, TEXTCODE_UTF16LE);
    } else {
        text[0] = 0;
    }
    CopyWindowText(s.Title, text);
    if (text != stackText) VQ_FREE(text);
    s.TitleSet = 1;
    if (Run().MainWindow != nullptr) SetWindowTextW(Run().MainWindow, s.Title);
    return 0;
}

int SetWindowResizable(int sizable, int stretch)
{
    WINDOW_SETTINGS& s = Settings();
    const int noStretch = stretch != 1 ? 1 : 0;
    if (s.Sizable == sizable && s.NoStretch == noStretch) return 0;
    s.Sizable = sizable;
    s.NoStretch = noStretch;
    if (s.WindowMode != 0) Window_ApplyModeStyle(0);
    return 0;
}

int Window_SetScale(double x, double y)
{
    WINDOW_SETTINGS& s = Settings();
    if (y <= 0.0) y = x;
    if (x == s.ScaleX && y == s.ScaleY) return 0;
    s.ScaleX = x > 0.0 ? x : 1.0;
    s.ScaleY = y > 0.0 ? y : 1.0;
    s.ClientRequestFlag = 0;
    if (s.WindowMode != 0) Window_ApplyModeStyle(0);
    return 0;
}

int Window_SetPosition(int x, int y)
{
    WINDOW_SETTINGS& s = Settings();
    s.PositionX = x;
    s.PositionY = y;
    s.PositionFlag = 1;
    Window_UpdateLayout();
    return 0;
}

void Window_GetClassName(char16_t* buffer)
{
    const WINDOW_SETTINGS& s = Settings();
    if (s.ClassName[0] != 0)
        CopyWindowText(buffer, s.ClassName);
    else
        CopyWindowText(buffer, s.TitleSet != 0 && s.Title[0] != 0 ? s.Title : kDefaultClassName);
}

// ---- Scale, size and the mouse -----------------------------------------------------------------

double Window_GetDrawScale(double* x, double* y)
{
    WINDOW_SETTINGS& s = Settings();
    const WINDOW_RUN_STATE& r = Run();
    if (s.ScaleX <= 0.0) s.ScaleX = 1.0;
    if (s.ScaleY <= 0.0) s.ScaleY = 1.0;
    double scaleX = s.ScaleX;
    double scaleY = s.ScaleY;
    if (s.WindowMode == 0) {
        scaleX = scaleY = 1.0;
    } else if (r.Maximised != 0 && s.NoStretch == 0 && s.ClientRequestFlag == 0) {
        int drawWidth = 0;
        int drawHeight = 0;
        Window_GetDrawSize(&drawWidth, &drawHeight);
        if (drawWidth > 0 && drawHeight > 0) {
            const double byWidth =
                static_cast<double>(r.MaximisedClientRect.right - r.MaximisedClientRect.left - 1) / drawWidth;
            const double byHeight =
                static_cast<double>(r.MaximisedClientRect.bottom - r.MaximisedClientRect.top - 1) / drawHeight;
            scaleX = scaleY = byWidth < byHeight ? byWidth : byHeight;
        }
    }
    if (x != nullptr) *x = scaleX;
    if (y != nullptr) *y = scaleY;
    return scaleX;
}

int Window_GetDrawSize(int* width, int* height)
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    int w = g.EffectiveWidth;
    int h = g.EffectiveHeight;
    if (Settings().WindowMode != 0 && g.Emulation320x240 != 0) {
        w = 640;
        h = 480;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return h;
}

int GetMousePosition(int* x, int* y)
{
    POINT point = {};
    GetCursorPos(&point);
    int outX = point.x;
    int outY = point.y;
    if (Settings().WindowMode != 0) {
        double scaleX = 1.0;
        double scaleY = 1.0;
        Window_GetDrawScale(&scaleX, &scaleY);
        const RECT& clip = Run().ClipArea;
        outX = static_cast<int>((point.x - clip.left) / scaleX);
        outY = static_cast<int>((point.y - clip.top) / scaleY);
    } else if (Graphics_ClientToScreenPos(point.x, point.y, &outX, &outY) != 0) {
        outX = point.x;
        outY = point.y;
    }
    if (x != nullptr) *x = outX;
    if (y != nullptr) *y = outY;
    return 0;
}

int GetMouseWheelNotches(int reset)
{
    if (Input_IsDirectInputMouseUsed() != 0) return Input_Platform_GetWheelNotches(reset);
    int& accumulator = Run().WheelVertical;
    const int notches = accumulator / WHEEL_DELTA;
    if (reset != 0) accumulator %= WHEEL_DELTA;
    return notches;
}

// ---- Cursor, front, composition -------------------------------------------------------------------

int Window_SetCursorVisibility()
{
    if (Run().CursorVisibleRequest != 0) {
        for (int i = 0; i < kCursorCountLimit && ShowCursor(TRUE) < 0; ++i) {
        }
    } else {
        SetCursor(nullptr);
        for (int i = 0; i < kCursorCountLimit && ShowCursor(FALSE) >= 0; ++i) {
        }
    }
    return 0;
}

void Window_BringToFront(HWND window, int topmost)
{
    const HWND foreground = GetForegroundWindow();
    const DWORD self = GetCurrentThreadId();
    const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attach = other != 0 && other != self;
    if (attach) AttachThreadInput(self, other, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(timeout)), 0);
    if (attach) AttachThreadInput(self, other, FALSE);
    if (topmost == 1 && Run().MainWindow != nullptr)
        SetWindowPos(Run().MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
}

int Window_EnableDwmComposition(int enable)
{
    WINDOW_RUN_STATE& r = Run();
    const int wantOff = enable == 0 ? 1 : 0;
    if (wantOff == r.DwmCompositionOff) return 0;
    if (WinAPI.DwmEnableCompositionFunc != nullptr)
        WinAPI.DwmEnableCompositionFunc(enable != 0 ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
    r.DwmCompositionOff = wantOff;
    return 0;
}

// ---- Layout -----------------------------------------------------------------------------------

int Window_ApplyModeStyle(int centre)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    const HWND window = r.MainWindow;
    if (window == nullptr || s.UserWindowMode != 0 || !IsWindow(window)) return 0;
    RECT windowRect = {};
    RECT clientRect = {};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    int drawWidth = 0;
    int drawHeight = 0;
    Window_GetDrawSize(&drawWidth, &drawHeight);
    if (s.WindowMode != 0) {
        Log_WriteTextUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
        DWORD style = 0;
        DWORD exStyle = 0;
        WindowModeStyles(&style, &exStyle);
        SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        int clientWidth;
        int clientHeight;
        if (s.ClientRequestFlag != 0) {
            clientWidth = s.ClientRequestWidth;
            clientHeight = s.ClientRequestHeight;
        } else if (s.NoStretch != 0) {
            clientWidth = clientRect.right - clientRect.left;
            clientHeight = clientRect.bottom - clientRect.top;
        } else {
            ScaledDrawSize(drawWidth, drawHeight, &clientWidth, &clientHeight);
        }
        RECT adjusted = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
        const int width = adjusted.right - adjusted.left;
        const int height = adjusted.bottom - adjusted.top;
        POINT corner = {windowRect.left, windowRect.top};
        if (centre != 0) corner = CentredOnMonitor(adjusted);
        if (s.PositionFlag != 0) corner = POINT{s.PositionX, s.PositionY};
        if (s.ZOrderIndex == 0) {
            SetWindowPos(window, HWND_NOTOPMOST, corner.x, corner.y, width, height, SWP_FRAMECHANGED);
            SetWindowPos(window, nullptr, corner.x, corner.y, width, height, 0);
        } else {
            const int index = s.ZOrderIndex > 0 && s.ZOrderIndex < 4 ? s.ZOrderIndex : 0;
            SetWindowPos(window, kZOrder[index], corner.x, corner.y, width, height, SWP_FRAMECHANGED);
        }
        r.ClipArea = ClientRectOnScreen(window);
        if (r.ClipArea.left < 0 || r.ClipArea.top < 0) {
            corner.x -= r.ClipArea.left < 0 ? r.ClipArea.left : 0;
            corner.y -= r.ClipArea.top < 0 ? r.ClipArea.top : 0;
            SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            r.ClipArea = ClientRectOnScreen(window);
        }
        r.CursorVisibleRequest = 1;
        Window_SetCursorVisibility();
    } else {
        Log_WriteTextUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(WS_EX_TOPMOST));
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP));
        r.ClipArea = RECT{0, 0, drawWidth, drawHeight};
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, drawWidth, drawHeight, SWP_NOREDRAW);
        r.CursorVisibleRequest = 0;
        Window_SetCursorVisibility();
    }
    Log_WriteTextUtf16(u"完了\n");
    SetActiveWindow(window);
    PostSetCursor();
    return 0;
}

int Window_UpdateLayout()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    const HWND window = r.MainWindow;
    if (s.UserWindowMode != 0 || window == nullptr || r.LayoutDepth != 0) return 0;
    int drawWidth = 0;
    int drawHeight = 0;
    Window_GetDrawSize(&drawWidth, &drawHeight);
    int wantedWidth = 0;
    int wantedHeight = 0;
    ScaledDrawSize(drawWidth, drawHeight, &wantedWidth, &wantedHeight);
    RECT windowRect = {};
    RECT clientRect = {};
    GetWindowRect(window, &windowRect);
    if (!GetClientRect(window, &clientRect)) return 0;
    const int currentWidth = clientRect.right - clientRect.left;
    const int currentHeight = clientRect.bottom - clientRect.top;
    r.ClipArea.right = r.ClipArea.left + currentWidth;
    r.ClipArea.bottom = r.ClipArea.top + currentHeight;

    int clientWidth = wantedWidth;
    int clientHeight = wantedHeight;
    if (s.ClientRequestFlag != 0) {
        clientWidth = s.ClientRequestWidth < wantedWidth ? s.ClientRequestWidth : wantedWidth;
        clientHeight = s.ClientRequestHeight < wantedHeight ? s.ClientRequestHeight : wantedHeight;
        if (s.Sizable != 0 || s.NoStretch != 0) {
            if (System_IsInitialising() != 0)
                r.ClientRequestClearDeferred = 1;
            else
                s.ClientRequestFlag = 0;
        }
    } else if (s.NoStretch != 0) {
        clientWidth = currentWidth < wantedWidth ? currentWidth : wantedWidth;
        clientHeight = currentHeight < wantedHeight ? currentHeight : wantedHeight;
    }
    const int width = clientWidth + (windowRect.right - windowRect.left - currentWidth);
    const int height = clientHeight + (windowRect.bottom - windowRect.top - currentHeight);

    int x = windowRect.left;
    int y = windowRect.top;
    if (s.PositionFlag != 0) {
        x = s.PositionX;
        y = s.PositionY;
        if (System_IsInitialising() == 0 && g_GraphicsSettings.InModeChange == 0) s.PositionFlag = 0;
    } else if (r.Maximised != 0) {
        const RECT& around = r.FirstMaximisedWindowRectKept != 0 ? r.FirstMaximisedWindowRect : r.MaximisedWindowRect;
        x = (around.left + around.right) / 2 - width / 2;
        y = (around.top + around.bottom) / 2 - height / 2;
    }
    r.LayoutDepth = 1;
    MoveWindow(window, x, y, width, height, TRUE);
    r.LayoutDepth = 0;
    if (s.WindowMode != 0 && r.LayoutApplied == 0) {
        r.LayoutApplied = 1;
        r.VisibleStyle = 1;
        Window_ApplyModeStyle(1);
    }
    return 0;
}

void Window_ApplyDeferredClientSizeClear()
{
    if (Run().ClientRequestClearDeferred == 0) return;
    Run().ClientRequestClearDeferred = 0;
    Settings().ClientRequestFlag = 0;
}

// ---- Creation and teardown ----------------------------------------------------------------------

int Window_Initialize()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    Memory_Fill(&r, 0, sizeof r);
    WINDOW_START_PROGRESS progress = {};

    r.Instance = WinAPI.GetModuleHandleWFunc != nullptr ? WinAPI.GetModuleHandleWFunc(nullptr) : nullptr;
    r.MainThreadId = GetCurrentThreadId();
    if (ASyncLoad_Initialize(r.MainThreadId) != 0) {
        UndoWindowStart(progress);
        return -1;
    }
    progress.Loader = 1;
    if (File_Initialize() != 0) {
        UndoWindowStart(progress);
        return -1;
    }
    progress.FileType = 1;

    if (s.ClassName[0] == 0) Window_GetClassName(s.ClassName);
    LogMemoryStatus();
    TestTimerPrecision();
    System_RandomSeed(static_cast<uint32_t>(System_GetTimeMs()));
    SetScreenSaverActive(FALSE);
    progress.ScreenSaver = 1;

    if (g_SystemState.NoWindow == 0) {
        Log_WriteTextUtf16(u"ソフトの二重起動検査... ");
        if (FindWindowW(s.ClassName, nullptr) != nullptr) {
            if (s.AllowDoubleStart == 0) {
                Log_WriteTextUtf16(u"二重起動されています、ソフトを終了します\n");
                UndoWindowStart(progress);
                return -1;
            }
            Log_WriteTextUtf16(u"二重起動されていますが続行します\n");
        } else {
            Log_WriteTextUtf16(u"二重起動はされていませんでした\n");
        }

        if (s.UserWindowMode != 0) {
            r.MainWindow = s.UserWindow;
            progress.UserProcedure = reinterpret_cast<WNDPROC>(GetWindowLongW(s.UserWindow, GWL_WNDPROC));
            r.UserProcedure = progress.UserProcedure;
            SetWindowLongW(s.UserWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Window_Procedure));
            progress.Subclassed = 1;
        } else {
            r.Creating = 1;
            if (RegisterWindowClass() != 0) {
                r.WindowGone = 1;
                System_RequestEnd();
            }
            if (s.TitleSet == 0) CopyWindowText(s.Title, kDefaultTitle);
            const HWND window = CreateMainWindow();
            if (window == nullptr) {
                Log_WriteTextUtf16(u"ウインドウの作成に失敗しました\n");
                UndoWindowStart(progress);
                return -1;
            }
            r.MainWindow = window;
            Log_WriteTextUtf16(u"ウインドウの作成に成功しました\n");
            if (s.StartHidden != 0) {
                ShowWindow(window, SW_HIDE);
            } else if (s.StartMinimised != 0) {
                ShowWindow(window, SW_MINIMIZE);
                UpdateWindow(window);
            } else {
                Log_WriteTextUtf16(u"ウインドウを表示します\n");
                ShowWindow(window, SW_SHOW);
                UpdateWindow(window);
            }
        }

        r.ClosePosted = 0;
        r.DestroySeen = 0;
        r.Active = 1;
        if (s.WindowMode == 0) {
            Log_WriteTextUtf16(u"カーソルを不可視にしました\n");
            SetCursor(nullptr);
        }
        Log_WriteTextUtf16(u"ＩＭＥを無効にしました\n");
        if (s.StartMinimised == 0) EnableIme(r.MainWindow, InputString_GetImeEnableSetting() != 0 ? TRUE : FALSE);

        if (s.WindowMode != 0) {
            r.ClipArea = ClientRectOnScreen(Window_GetOutputWindow());
            Window_SetCursorVisibility();
        }
        r.ClosingState = 0;
        if (s.UserWindowMode == 0) {
            if (s.StartHidden == 0 && s.StartMinimised == 0) {
                BringWindowToTop(r.MainWindow);
                Window_UpdateLayout();
            }
            r.Creating = 0;
        }
        s.PositionFlag = 0;
    }

    if (ASyncLoad_StartWorkers(s.ProcessorCount > 0 ? s.ProcessorCount : 1) != 0) {
        Log_WriteTextUtf16(u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        ASyncLoad_StopWorkers();
        UndoWindowStart(progress);
        return -1;
    }
    return 0;
}

int Window_UnregisterClass()
{
    WINDOW_RUN_STATE& r = Run();
    if (Settings().UserWindowMode != 0) return 0;
    if (r.ClassRegistered != 0) {
        UnregisterClassW(Settings().ClassName, r.Instance);
        r.ClassRegistered = 0;
    }
    // A window of the class that is still the main window goes too (at most a few tries).
    for (int tries = 0; tries < 10 && g_SystemState.NoWindow == 0; ++tries) {
        const HWND found = FindWindowW(Settings().ClassName, nullptr);
        if (found == nullptr || found != r.MainWindow) break;
        DestroyWindow(found);
        Sleep(100);
    }
    return 0;
}

int Window_Terminate()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    if (r.MainWindow == nullptr && g_SystemState.NoWindow == 0) return 0;
    SetScreenSaverActive(TRUE);
    if (g_SystemState.NoWindow != 0) {
        r.WindowGone = 1;
        System_RequestEnd();
    } else {
        EnableIme(r.MainWindow, TRUE);
        r.CursorVisibleRequest = 1;
        for (int i = 0; i < kCursorCountLimit && ShowCursor(TRUE) < 0; ++i) {
        }
        PostSetCursor();
        if (s.UserWindowMode != 0) {
            if (r.UserProcedure != nullptr && IsWindow(r.MainWindow))
                SetWindowLongW(r.MainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(r.UserProcedure));
            r.UserProcedure = nullptr;
            r.WindowGone = 1;
            System_RequestEnd();
        } else {
            if (r.ClosePosted == 0) {
                PostMessageW(r.MainWindow, WM_CLOSE, 0, 0);
                r.ClosePosted = 1;
            }
            while (r.DestroySeen == 0 && IsWindow(r.MainWindow) && System_ProcessMessages() == 0) {
            }
            Window_UnregisterClass();
        }
        DiscardQuitMessage();
    }
    InputString_Terminate();
    for (int i = 0; i < r.DroppedFileCount; ++i) {
        VQ_FREE(r.DroppedFiles[i]);
        r.DroppedFiles[i] = nullptr;
    }
    r.DroppedFileCount = 0;
    ASyncLoad_StopWorkers();
    File_Terminate();
    ASyncLoad_Terminate();
    EndTimerPeriod(&r.TimerPeriod);
    return 0;
}

// ---- System information and COM -----------------------------------------------------------------

int Window_LogSystemInfo()
{
    WINDOW_SETTINGS& s = Settings();
    Log_WriteTextUtf16(u"システムの情報を出力します\n");
    Log_IndentInc();
    Log_Printf(u"ＶＱライブラリ Ver%S", VQ_LIBRARY_VERSION_TEXT);

    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    s.ProcessorCount = static_cast<int>(info.dwNumberOfProcessors);
    Log_Printf(u"論理プロセッサの数 : %d", s.ProcessorCount);

    Log_WriteTextUtf16(u"ＯＳ  ");
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    int code = 0;
    const char16_t* name = OsName(version, &code);
    s.OsCode = code;
    char16_t fullName[64];
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, fullName, sizeof fullName,
                       u"Windows %s", name);
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, s.OsText, sizeof s.OsText,
                       u"%s ( Build %d %s )", fullName, static_cast<int>(version.dwBuildNumber), version.szCSDVersion);
    Log_Printf(u"%s", s.OsText);

    s.DirectXVersion = 0x70000;
    if (s.SystemInfoTimerPeriod == 0) s.SystemInfoTimerPeriod = BeginTimerPeriod();

    const CPU_INFO cpu = IdentifyCpu();
    s.TimeStampCounter = cpu.TimeStampCounter;
    if (cpu.TimeStampCounter != 0) {
        const uint64_t ticks = MeasureTimeStampTicks();
        s.CpuSpeedMHz = static_cast<int>(static_cast<double>(ticks) / 100000.0);
        s.TimeStampFrequency = ticks * 10;
        Log_Printf(u"現時点のＣＰＵ動作速度：大体%.2fGHz", static_cast<double>(static_cast<float>(s.CpuSpeedMHz / 1000.0)));
    }
    switch (cpu.Level) {
    case 0: Log_WriteTextUtf16(u"ＣＰＵＩＤ命令は使えません\n"); break;
    case 1: Log_WriteTextUtf16(u"ＭＭＸは使えません\n"); break;
    default:
        Log_WriteTextUtf16(u"ＭＭＸ命令を使用します\n");
        if (cpu.Level >= 4) Log_WriteTextUtf16(u"ＳＳＥ命令が使用可能です\n");
        if (cpu.Level >= 5) Log_WriteTextUtf16(u"ＳＳＥ２命令が使用可能です\n");
        break;
    }
    s.MmxUsable = cpu.Level >= 3 ? 1 : 0;
    s.SseUsable = cpu.Level >= 4 ? 1 : 0;
    s.Sse2Usable = cpu.Level >= 5 ? 1 : 0;
    if (cpu.Level >= 1) {
        Log_WriteTextUtf16(u"ＣＰＵベンダ：");
        Log_WriteTextCp932(cpu.Vendor);
        Log_WriteTextUtf16(u"\n");
        if (cpu.Brand[0] != 0) {
            Log_Printf(u"ＣＰＵ名：%S", cpu.Brand);
            char16_t brand[sizeof cpu.Brand];
            Char_ConvertString(cpu.Brand, TEXTCODE_WESTERN, brand, TEXTCODE_UTF16LE);
            Char_WideStrNCpy(s.CpuName, brand, static_cast<int>(sizeof s.CpuName / sizeof s.CpuName[0]) - 1);
            s.CpuName[sizeof s.CpuName / sizeof s.CpuName[0] - 1] = 0;
        }
    }
    Log_IndentDec();
    return 0;
}

int Window_EndSystemInfo()
{
    EndTimerPeriod(&Settings().SystemInfoTimerPeriod);
    return 0;
}

int Window_InitializeCom()
{
    WINDOW_SETTINGS& s = Settings();
    if (s.ComStarted != 0) return 0;
    Log_WriteTextUtf16(u"ＣＯＭの初期化... ");
    const HRESULT result =
        WinAPI.CoInitializeExFunc != nullptr ? WinAPI.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"ＣＯＭの初期化に失敗しました\n");
        return -1;
    }
    s.ComStarted = 1;
    Log_WriteTextUtf16(u"成功しました\n");
    return 0;
}

int Window_TerminateCom()
{
    WINDOW_SETTINGS& s = Settings();
    if (s.ComStarted == 0) return 0;
    if (WinAPI.CoUninitializeFunc != nullptr) WinAPI.CoUninitializeFunc();
    s.ComStarted = 0;
    Log_WriteTextUtf16(u"ＣＯＭを終了... 完了\n");
    return 0;
}

// ---- Accessors --------------------------------------------------------------------------------

int Window_IsActive() { return Run().Active; }
int Window_IsRunWhileInactive() { return Settings().RunWhileInactive; }
int Window_IsClosePosted() { return Run().ClosePosted; }
int Window_IsWindowed() { return Settings().WindowMode; }
HWND Window_GetMainHandle() { return Run().MainWindow; }
int System_IsMmxUsable() { return Settings().MmxUsable; }

HWND Window_GetOutputWindow()
{
    const WINDOW_SETTINGS& s = Settings();
    if (s.UserWindowMode != 0 && s.UserChildWindow != nullptr) return s.UserChildWindow;
    return Run().MainWindow;
}

} // namespace ViRez
