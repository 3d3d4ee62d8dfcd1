// The main window: settings, creation, layout, scale, cursor and teardown. The window procedure
// and the message pump are in VqWindowProc.cpp.
#include "system/VqWindow.h"

#include "file/VqFile.h"
#include "graphics/VqGraphics.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqInputString.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemInfoWin.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "text/VqChar.h"

namespace ViRez {

// Keeps one main window in step with the settings, from its creation to its teardown, in a window
// or in full screen. Callers change Settings; Window_ApplyModeStyle then rebuilds style, size and
// z-order from them, while Window_UpdateLayout recomputes size and place, and both get the
// picture's size from Window_GetDrawSize and Window_GetDrawScale. Window_Initialize clears the run
// state, starts the loader, file handles, clock, window and loading threads in that order, and
// hands its progress to UndoWindowStart when a step fails. Window_Terminate takes the same things
// down after a completed start.
WINDOW_STATE g_Window = {};

namespace {

constexpr char16_t kDefaultClassName[] = u"VqMainWindow";
constexpr char16_t kDefaultTitle[] = u"ViRez";

struct WINDOW_STYLE_ROW {
    DWORD Style;
    DWORD ExStyle;
};

// Indexed by Settings().StyleIndex through StyleRow. A row is only the base: WindowModeStyles adds
// the bits that depend on other settings, and full screen does not use the table.
const WINDOW_STYLE_ROW kWindowStyles[12] = {
    {0x80CA0000u, 0x300u}, {0x80080000u, 0x300u}, {0x80080000u, 0x0u},   {0x80CA0000u, 0x80u},
    {0x80080000u, 0x80u},  {0x80C80000u, 0x100u}, {0x80CA0000u, 0x300u}, {0x80CB0000u, 0x300u},
    {0x81CB0000u, 0x300u}, {0x80CA0000u, 0x100u}, {0x81CB0000u, 0x100u}, {0x80C00000u, 0x300u},
};
// Indexed by ZOrderIndex. Entry 0 serves only as the fallback for an index outside 1 to 3, because
// Window_ApplyModeStyle handles a ZOrderIndex of 0 in a branch of its own.
const HWND kZOrder[4] = {HWND_TOP, HWND_BOTTOM, HWND_TOP, HWND_TOPMOST};

// Settings outlive a start and may be filled before it; the run state below is wiped at the top of
// Window_Initialize. A value that must survive until the window exists therefore belongs in the
// settings.
WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }

const WINDOW_STYLE_ROW& StyleRow()
{
    // An index outside 0 to 11 selects row 0, so a bad setting cannot read past the table.
    const int index = Settings().StyleIndex;
    return kWindowStyles[index >= 0 && index < 12 ? index : 0];
}

// The window-mode style and ex-style, with the bits the settings add.
void WindowModeStyles(DWORD* style, DWORD* exStyle)
{
    const WINDOW_SETTINGS& s = Settings();
    *exStyle = StyleRow().ExStyle;
    // Either kind of layered window needs this bit.
    if (s.Extras.LayeredWindow != 0 || s.Extras.LayeredPerPixel != 0) *exStyle |= WS_EX_LAYERED;
    *style = StyleRow().Style;
    if (s.AllowModeToggle != 0) *style |= WS_MAXIMIZEBOX;
    // SetWindowLongW replaces the whole style, so restyling a shown window without this bit would
    // drop its visible state. ChangeWindowMode and the first layout pass set VisibleStyle before
    // they restyle; at creation it is still 0 and ShowWindow does the showing.
    if (Run().VisibleStyle != 0) *style |= WS_VISIBLE;
    if (s.Sizable != 0) *style |= WS_THICKFRAME;
}

// The client size that shows the draw area at the window's current scale.
void ScaledDrawSize(int drawWidth, int drawHeight, int* width, int* height)
{
    // The casts below drop the fraction: a draw width of 333 at scale 1.5 gives 499.5 and so 499.
    double scaleX = 1.0;
    double scaleY = 1.0;
    Window_GetDrawScale(&scaleX, &scaleY);
    *width = static_cast<int>(drawWidth * scaleX);
    *height = static_cast<int>(drawHeight * scaleY);
}

// The primary monitor's desktop rectangle; the whole 640 x 480 area when there is none.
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
    // GetClientRect always reports its corner as 0, 0, so the client origin is converted
    // separately and the rectangle is moved there.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
    return rect;
}

// Makes the window procedure choose its cursor again without waiting for the mouse to move. The
// message is posted, not sent, so it takes effect when the queue is next pumped.
void PostSetCursor()
{
    const HWND window = Run().MainWindow;
    if (window != nullptr)
        PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// The function comes from the run-time table and may be missing; the input method is then left as
// it is.
void EnableIme(HWND window, BOOL enable)
{
    if (g_WinAPI.WINNLSEnableIMEFunc != nullptr) g_WinAPI.WINNLSEnableIMEFunc(window, enable);
}

// This changes a setting of the whole system, not of the window, so every switch-off has to be
// matched by a switch-on: UndoWindowStart does it for a failed start and Window_Terminate for a
// normal end.
void SetScreenSaverActive(BOOL active)
{
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active, nullptr, SPIF_SENDCHANGE);
}

// Copies at most WINDOW_TEXT_UNITS - 1 units, never splitting a surrogate pair.
void CopyWindowText(char16_t* destination, const char16_t* source)
{
    int length = 0;
    while (length < WINDOW_TEXT_UNITS - 1 && source[length] != 0) ++length;
    // Only a text that was cut can end in half a pair. If the last unit kept is a high surrogate,
    // its partner lies beyond the cut, so it is dropped as well.
    if (length == WINDOW_TEXT_UNITS - 1 && source[length] != 0 && (source[length - 1] & 0xFC00) == 0xD800) --length;
    Memory_Copy(destination, source, static_cast<uint32_t>(length * sizeof(char16_t)));
    destination[length] = 0;
}

// ---- Window creation --------------------------------------------------------------------------

// What Window_Initialize has done so far, for taking it back when a later step fails.
struct WINDOW_START_PROGRESS {
    int Loader;       // loader initialised
    int FileType;     // File handles registered
    int ScreenSaver;  // screen saver switched off
    int Subclassed;   // a user window's procedure replaced
    // The procedure to put back; it has a meaning only when Subclassed is set.
    WNDPROC UserProcedure;
};

// Takes a quit message the window's destruction left, so that it cannot end the next window.
void DiscardQuitMessage()
{
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// Goes back through the start roughly in reverse. The window goes before its class, since a class
// cannot be unregistered while a window of it exists, and the loader goes last because it was
// started first. Steps without a progress flag do nothing when there is nothing to undo, for
// example EndTimerPeriod on a period of 0.
void UndoWindowStart(const WINDOW_START_PROGRESS& progress)
{
    WINDOW_RUN_STATE& r = Run();
    r.WindowGone = 1;
    System_RequestEnd();
    if (r.MainWindow != nullptr && Settings().UserWindowMode == 0 && IsWindow(r.MainWindow)) {
        DestroyWindow(r.MainWindow);
        DiscardQuitMessage();
    }
    // A user window is handed back with its own procedure and is not destroyed, since the caller
    // owns it.
    if (progress.Subclassed != 0 && IsWindow(r.MainWindow))
        SetWindowLongW(r.MainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(progress.UserProcedure));
    Window_UnregisterClass();
    if (progress.ScreenSaver != 0) SetScreenSaverActive(TRUE);
    System_EndTimerPeriod(&r.TimerPeriod);
    if (progress.FileType != 0) File_Terminate();
    if (progress.Loader != 0) ASyncLoad_Terminate();
    r.Creating = 0;
}

// Returns null on failure and leaves storing the handle to Window_Initialize. In window mode the
// client size is settled first and the outer size derived from it; in full screen the window takes
// the draw size at the monitor's corner.
HWND CreateMainWindow()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    if (g_WinAPI.CreateWindowExWFunc == nullptr) return nullptr;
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
        // With stretching allowed, a requested client size is turned into a scale: 1280 x 960 over
        // a 640 x 480 picture gives 2.0 on both axes, and ScaledDrawSize below yields 1280 x 960
        // again. Window_SetScale also clears the request unless the scale was already that value.
        if (s.ClientRequestFlag != 0 && s.NoStretch == 0) {
            Window_SetScale(static_cast<double>(s.ClientRequestWidth) / drawWidth,
                            static_cast<double>(s.ClientRequestHeight) / drawHeight);
        }
        // Without stretching the picture keeps its scale, so the request is used as the client
        // size directly.
        if (s.ClientRequestFlag != 0 && s.NoStretch != 0) {
            clientWidth = s.ClientRequestWidth;
            clientHeight = s.ClientRequestHeight;
        } else {
            ScaledDrawSize(drawWidth, drawHeight, &clientWidth, &clientHeight);
        }
        RECT adjusted = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
        // The rectangle went in with its top at 0 and comes back with it moved up by frame and
        // caption, so a top of -31 means 31 rows. Window_UpdateLayout needs this height for
        // layered windows.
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
    const HMENU menu = s.WindowMode != 0 && s.Extras.MenuInUse != 0 ? s.Extras.Menu : nullptr;
    const auto window = static_cast<HWND>(g_WinAPI.CreateWindowExWFunc(
        exStyle, s.ClassName, s.Title, style, x, y, width, height, nullptr, menu, r.Instance, nullptr));
    // Recorded only once the window exists, so the run state does not claim a menu that was not
    // attached.
    if (window != nullptr && menu != nullptr) {
        r.Extras.MenuAttached = 1;
        r.Extras.MenuLastShown = 1;
    }
    return window;
}

// Returns -1 when registration fails. ClassRegistered is set only on success, and
// Window_UnregisterClass relies on it.
int RegisterWindowClass()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Window_Procedure;
    windowClass.hInstance = r.Instance;
    // An icon handle wins over a resource id. If neither is set, or the resource cannot be loaded,
    // the next statement falls back to the system's application icon.
    windowClass.hIcon = s.IconHandle != nullptr ? s.IconHandle
                        : s.IconId != 0         ? LoadIconW(r.Instance, MAKEINTRESOURCEW(s.IconId))
                                                : nullptr;
    if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // With a null brush the default erase paints nothing, so the background is not filled in
    // before the picture is drawn.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = s.ClassName;
    Log_WriteTextUtf16(u"ウインドウクラスを登録します... ");
    if (RegisterClassExW(&windowClass) == 0) return -1;
    r.ClassRegistered = 1;
    Log_WriteTextUtf16(u"登録に成功しました\n");
    return 0;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------------

int ChangeWindowMode(int flag)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    Log_WriteTextUtf16(u"ChangeWindowMode実行 \n");
    // The values are compared as they are, not as true or false, so going from 1 to 2 runs the
    // whole change.
    if (flag == s.WindowMode) return 0;
    r.VisibleStyle = 1;
    // The flag has to be stored first, because Window_ApplyModeStyle and the size functions read
    // it to decide which mode to build.
    Window_SetModeFlag(flag);
    // Before the window exists, storing the flag is enough: CreateMainWindow reads it later. A
    // user window is not restyled by the library.
    if (r.MainWindow == nullptr || s.UserWindowMode != 0) return 0;
    // Stays set across both the restyling and the graphics change, so code reached from either can
    // tell that a mode change is under way.
    r.ModeChangeRunning = 1;
    Window_ApplyModeStyle(WINDOW_CENTRE);
    const int result = Graphics_ChangeScreenMode(GRAPHICS_KEEP_VALUE, GRAPHICS_KEEP_VALUE, GRAPHICS_KEEP_VALUE, 1,
                                                 GRAPHICS_KEEP_VALUE);
    r.ModeChangeRunning = 0;
    if (s.WindowMode == 0) r.Extras.FullScreenMenuCount = 0;
    return result;
}

// Stores the mode and brings the menu into line with it; style and size stay as they are until
// Window_ApplyModeStyle runs. The flag is kept as passed, with any non-zero value meaning window
// mode.
int Window_SetModeFlag(int flag)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    s.WindowMode = flag;
    Log_WriteTextUtf16(flag != 0 ? u"ウインドウモードフラグが立てられました\n"
                                 : u"ウインドウモードフラグが倒されました\n");
    // The window shows its menu in window mode; in full screen the menu comes and goes with the
    // mouse near the top edge.
    if (s.Extras.MenuInUse != 0 && s.Extras.Menu != nullptr && r.MainWindow != nullptr) {
        SetMenu(r.MainWindow, flag != 0 ? s.Extras.Menu : nullptr);
        r.Extras.MenuAttached = flag != 0 ? 1 : 0;
        r.Extras.MenuLastShown = r.Extras.MenuAttached;
    }
    return 0;
}

// Converts the title, cuts it to the size of the stored copy and shows it if the window exists;
// otherwise it waits in the settings for creation. A null title counts as empty. Returns -1, with
// the old title kept, when the conversion gives no text.
int SetWindowTitle(const char* title)
{
    WINDOW_SETTINGS& s = Settings();
    const char empty[1] = {0};
    char16_t stackText[WINDOW_STACK_NAME_UNITS];
    char16_t* text = Window_ConvertName(title != nullptr ? title : empty, stackText);
    if (text == nullptr) return -1;
    CopyWindowText(s.Title, text);
    // The conversion may hand back a buffer other than the one on the stack, and that one belongs
    // to this function.
    if (text != stackText) VQ_FREE(text);
    // Marks even an empty title as chosen, so Window_Initialize does not put the default title
    // over it.
    s.TitleSet = 1;
    if (Run().MainWindow != nullptr) SetWindowTextW(Run().MainWindow, s.Title);
    return 0;
}

// The stretch argument is stored inverted, and only exactly 1 allows stretching: both 0 and 2 set
// NoStretch to 1. Nothing is restyled when neither setting changes, or in full screen.
int SetWindowResizable(int sizable, int stretch)
{
    WINDOW_SETTINGS& s = Settings();
    const int noStretch = stretch != 1 ? 1 : 0;
    if (s.Sizable == sizable && s.NoStretch == noStretch) return 0;
    s.Sizable = sizable;
    s.NoStretch = noStretch;
    if (s.WindowMode != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    return 0;
}

// A y of 0 or less means the same as x, so (2.0, 0) sets 2.0 on both axes. An x of 0 or less is
// stored as 1.0.
int Window_SetScale(double x, double y)
{
    WINDOW_SETTINGS& s = Settings();
    if (y <= 0.0) y = x;
    if (x == s.ScaleX && y == s.ScaleY) return 0;
    s.ScaleX = x > 0.0 ? x : 1.0;
    s.ScaleY = y > 0.0 ? y : 1.0;
    // Scale and requested client size are two ways of fixing the same size, and the one set last
    // wins. An unchanged scale returned above and so leaves a request standing.
    s.ClientRequestFlag = 0;
    if (s.WindowMode != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    return 0;
}

// The position is a request used once. With a window it is applied at once through
// Window_UpdateLayout, which normally clears the flag; without one it waits for CreateMainWindow.
int Window_SetPosition(int x, int y)
{
    WINDOW_SETTINGS& s = Settings();
    s.PositionX = x;
    s.PositionY = y;
    s.PositionFlag = 1;
    Window_UpdateLayout();
    return 0;
}

// Prefers the class name that was set, then a title that was set and is not empty, then the
// default. The buffer must hold WINDOW_TEXT_UNITS units. Window_Initialize passes the stored class
// name itself as the buffer, but only while that is empty, so the copy never reads what it writes.
void Window_GetClassName(char16_t* buffer)
{
    const WINDOW_SETTINGS& s = Settings();
    if (s.ClassName[0] != 0) CopyWindowText(buffer, s.ClassName);
    else CopyWindowText(buffer, s.TitleSet != 0 && s.Title[0] != 0 ? s.Title : kDefaultClassName);
}

// ---- Scale and size ---------------------------------------------------------------------------

double Window_GetDrawScale(double* x, double* y)
{
    WINDOW_SETTINGS& s = Settings();
    const WINDOW_RUN_STATE& r = Run();
    // Repairs the stored values as well, so settings that were never filled in read as a scale of
    // 1.0.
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

// Either pointer may be null; the height is also the return value. The size is that of the picture
// before scaling, so callers working out a window size go through ScaledDrawSize.
int Window_GetDrawSize(int* width, int* height)
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    int w = g.EffectiveWidth;
    int h = g.EffectiveHeight;
    // In window mode this setting fixes the size at 640 x 480, whatever the effective size says.
    if (Settings().WindowMode != 0 && g.Emulation320x240 != 0) {
        w = 640;
        h = 480;
    } else if (Settings().WindowMode == 0 && g.FullScreenMode.Width > 0 && g.FullScreenMode.Height > 0) {
        // Full screen covers the display mode chosen for it (the screen size until one is chosen).
        w = g.FullScreenMode.Width;
        h = g.FullScreenMode.Height;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return h;
}

// ---- Front, composition ---------------------------------------------------------------------------

void Window_BringToFront(HWND window, int topmost)
{
    const HWND foreground = GetForegroundWindow();
    const DWORD self = GetCurrentThreadId();
    const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Windows limits which thread may take the foreground. Sharing the input state of the thread
    // that holds it lifts part of that limit; there is nothing to attach when no window is in
    // front or this thread already owns it.
    const bool attach = other != 0 && other != self;
    if (attach) AttachThreadInput(self, other, TRUE);
    DWORD timeout = 0;
    // The user's lock timeout is read before it is set to 0 and put back right after the switch.
    // For the setting call the value itself travels in the pointer argument, hence the casts.
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(timeout)), 0);
    if (attach) AttachThreadInput(self, other, FALSE);
    // Applies to the main window, which need not be the window passed in, and only for exactly 1.
    if (topmost == 1 && Run().MainWindow != nullptr)
        SetWindowPos(Run().MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
}

// The state is kept inverted, so a cleared run state means composition is on and a first call with
// 1 does nothing. The wish is recorded even when the function is missing.
int Window_EnableDwmComposition(int enable)
{
    WINDOW_RUN_STATE& r = Run();
    const int wantOff = enable == 0 ? 1 : 0;
    if (wantOff == r.DwmCompositionOff) return 0;
    if (g_WinAPI.DwmEnableCompositionFunc != nullptr)
        g_WinAPI.DwmEnableCompositionFunc(enable != 0 ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
    r.DwmCompositionOff = wantOff;
    return 0;
}

// ---- Layout -----------------------------------------------------------------------------------

int Window_ApplyModeStyle(int centre)
{
    // Rebuilds the window from the settings for the current mode. It does nothing without a window
    // or for a user window, so setters may call it before start-up.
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
        // A requested client size comes first, then the present size when stretching is off, then
        // the scaled picture with the toolbar's height added.
        if (s.ClientRequestFlag != 0) {
            clientWidth = s.ClientRequestWidth;
            clientHeight = s.ClientRequestHeight;
        } else if (s.NoStretch != 0) {
            clientWidth = clientRect.right - clientRect.left;
            clientHeight = clientRect.bottom - clientRect.top;
        } else {
            ScaledDrawSize(drawWidth, drawHeight, &clientWidth, &clientHeight);
            clientHeight += Window_GetToolbarHeight();
        }
        RECT adjusted = {0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
        const int width = adjusted.right - adjusted.left;
        const int height = adjusted.bottom - adjusted.top;
        POINT corner = {windowRect.left, windowRect.top};
        // Later lines win: the window stays where it is, unless centring is asked for, unless an
        // explicit position is set.
        if (centre != 0) corner = CentredOnMonitor(adjusted);
        if (s.PositionFlag != 0) corner = POINT{s.PositionX, s.PositionY};
        // HWND_NOTOPMOST takes away the topmost state that full screen gives the window, and the
        // second call, whose null means HWND_TOP, raises it among the ordinary windows.
        // SWP_FRAMECHANGED is needed for the styles set above to show in the frame.
        if (s.ZOrderIndex == 0) {
            SetWindowPos(window, HWND_NOTOPMOST, corner.x, corner.y, width, height, SWP_FRAMECHANGED);
            SetWindowPos(window, nullptr, corner.x, corner.y, width, height, 0);
        } else {
            const int index = s.ZOrderIndex > 0 && s.ZOrderIndex < 4 ? s.ZOrderIndex : 0;
            SetWindowPos(window, kZOrder[index], corner.x, corner.y, width, height, SWP_FRAMECHANGED);
        }
        r.ClipArea = ClientRectOnScreen(window);
        // Moves the window until its client area starts at 0 or later. A client left edge of -20
        // shifts the window 20 pixels to the right; the clip area is then read again, since it has
        // moved too.
        if (r.ClipArea.left < 0 || r.ClipArea.top < 0) {
            corner.x -= r.ClipArea.left < 0 ? r.ClipArea.left : 0;
            corner.y -= r.ClipArea.top < 0 ? r.ClipArea.top : 0;
            SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            r.ClipArea = ClientRectOnScreen(window);
        }
        Window_SetCursorVisibility(1);
    } else {
        Log_WriteTextUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(WS_EX_TOPMOST));
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP));
        // A popup window has no frame, so placed at 0, 0 its client area is exactly this
        // rectangle.
        r.ClipArea = RECT{0, 0, drawWidth, drawHeight};
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, drawWidth, drawHeight, SWP_NOREDRAW);
        Window_SetCursorVisibility(0);
    }
    Log_WriteTextUtf16(u"完了\n");
    SetActiveWindow(window);
    PostSetCursor();
    return 0;
}

// Refits the window to the picture after a change of scale, position or size. The outer size is
// the wanted client size plus the frame, measured as the present difference between window and
// client.
int Window_UpdateLayout()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    const HWND window = r.MainWindow;
    // MoveWindow below sends size and move messages before it returns; a call that comes back here
    // from one of them ends at this test instead of recursing.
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
    // The client area holds the toolbar above the picture.
    const int toolbarHeight = Window_GetToolbarHeight();
    const int currentWidth = clientRect.right - clientRect.left;
    const int fullHeight = clientRect.bottom - clientRect.top;
    const int currentHeight = fullHeight - toolbarHeight;
    r.ClipArea.right = r.ClipArea.left + currentWidth;
    r.ClipArea.bottom = r.ClipArea.top + fullHeight;

    int clientWidth = wantedWidth;
    int clientHeight = wantedHeight;
    if (s.ClientRequestFlag != 0) {
        // The request can only make the window smaller than the scaled picture: 800 x 600 asked
        // for a 640 x 480 picture gives 640 x 480.
        clientWidth = s.ClientRequestWidth < wantedWidth ? s.ClientRequestWidth : wantedWidth;
        clientHeight = s.ClientRequestHeight < wantedHeight ? s.ClientRequestHeight : wantedHeight;
        if (s.Sizable != 0 || s.NoStretch != 0) {
            // During start-up the clearing is put off, because the first pass ends in
            // Window_ApplyModeStyle, which must still find the request.
            // Window_ApplyDeferredClientSizeClear completes it.
            if (System_IsInitialising() != 0) r.ClientRequestClearDeferred = 1;
            else s.ClientRequestFlag = 0;
        }
    } else if (s.NoStretch != 0) {
        // Without stretching the client area never grows here. With 640 x 480 wanted, a client of
        // 500 x 400 stays and one of 800 x 600 shrinks to 640 x 480.
        clientWidth = currentWidth < wantedWidth ? currentWidth : wantedWidth;
        clientHeight = currentHeight < wantedHeight ? currentHeight : wantedHeight;
    }
    // For a window 656 wide with a client of 640 the frame takes 16, so a wanted client of 960
    // gives a window of 976.
    int width = clientWidth + (windowRect.right - windowRect.left - currentWidth);
    int height = clientHeight + toolbarHeight + (windowRect.bottom - windowRect.top - fullHeight);

    int x = windowRect.left;
    int y = windowRect.top;
    if (s.PositionFlag != 0) {
        x = s.PositionX;
        y = s.PositionY;
        // Kept during start-up and mode changes, where Window_ApplyModeStyle still has to read the
        // position; otherwise it is used up, so that later layouts leave the window where the user
        // moved it.
        if (System_IsInitialising() == 0 && g_GraphicsSettings.InModeChange == 0) s.PositionFlag = 0;
        // A layered window placed there is as large as the picture it presents, with its caption
        // rows above it.
        if (s.Extras.LayeredWindow != 0 || s.Extras.LayeredPerPixel != 0) {
            const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
            width = drawWidth;
            // WS_CAPTION consists of two bits, one of them the plain border, so the test must
            // match both; a window with only a border has no caption rows.
            height = drawHeight + ((style & WS_CAPTION) == WS_CAPTION ? r.CaptionHeight : 0);
        }
    } else if (r.Maximised != 0) {
        // Centres the new size on the area the maximised window covered, preferring the first such
        // rectangle when it was kept.
        const RECT& around = r.FirstMaximisedWindowRectKept != 0 ? r.FirstMaximisedWindowRect : r.MaximisedWindowRect;
        x = (around.left + around.right) / 2 - width / 2;
        y = (around.top + around.bottom) / 2 - height / 2;
    }
    r.LayoutDepth = 1;
    MoveWindow(window, x, y, width, height, TRUE);
    r.LayoutDepth = 0;
    // Runs once per start. This first pass in window mode gives the window its full style, now
    // with the visible bit, and centres it unless a position is set.
    if (s.WindowMode != 0 && r.LayoutApplied == 0) {
        r.LayoutApplied = 1;
        r.VisibleStyle = 1;
        Window_ApplyModeStyle(WINDOW_CENTRE);
    }
    return 0;
}

// Completes the clearing that Window_UpdateLayout put off. Without a deferred request it changes
// nothing, so a newer request is not lost.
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
    // Drops everything left from an earlier run, including handles, so a previous window must be
    // gone by now. What the caller chose before the start lives in the settings and is kept.
    Memory_Fill(&r, 0, sizeof r);
    WINDOW_START_PROGRESS progress = {};

    r.Instance = g_WinAPI.GetModuleHandleWFunc != nullptr ? g_WinAPI.GetModuleHandleWFunc(nullptr) : nullptr;
    r.MainThreadId = GetCurrentThreadId();
    // Each step is noted in progress only after it succeeded, so UndoWindowStart takes back just
    // what was done.
    if (ASyncLoad_Initialize(r.MainThreadId) != 0) {
        UndoWindowStart(progress);
        return -1;
    }
    progress.Loader = 1;
    // A File handle opened before start-up has registered the type already: that is no failure.
    if (g_HandleTypeManagers[FILE_HANDLE_TYPE].Initialised == 0 && File_Initialize() != 0) {
        UndoWindowStart(progress);
        return -1;
    }
    progress.FileType = 1;

    // Must come before the double-start test and the registration, which both use this name.
    if (s.ClassName[0] == 0) Window_GetClassName(s.ClassName);
    Window_LogMemoryStatus();
    r.TimerPeriod = System_TestTimerPrecision();
    // Without a multimedia clock the time is -1, and the seed is then 0xFFFFFFFF on every start.
    System_RandomSeed(static_cast<uint32_t>(System_GetTimeMs()));
    SetScreenSaverActive(FALSE);
    progress.ScreenSaver = 1;

    if (g_SystemState.NoWindow == 0) {
        Log_WriteTextUtf16(u"ソフトの二重起動検査... ");
        // Finds any top-level window of the same class name. As that name may come from the title,
        // two programs with the same title and no class name of their own count as one.
        if (FindWindowW(s.ClassName, nullptr) != nullptr) {
            if (s.AllowDoubleStart == 0) {
                Log_WriteStartFailure(u"二重起動されています、ソフトを終了します\n");
                UndoWindowStart(progress);
                return -1;
            }
            Log_WriteTextUtf16(u"二重起動されていますが続行します\n");
        } else {
            Log_WriteTextUtf16(u"二重起動はされていませんでした\n");
        }
        if (s.Extras.MenuInUse != 0 && s.Extras.Menu != nullptr) Window_CollectMenuItems(s.Extras.Menu);

        if (s.UserWindowMode != 0) {
            r.MainWindow = s.UserWindow;
            // The old procedure is read and stored before the swap, because messages can reach
            // Window_Procedure as soon as it is installed.
            progress.UserProcedure = reinterpret_cast<WNDPROC>(GetWindowLongW(s.UserWindow, GWL_WNDPROC));
            r.UserProcedure = progress.UserProcedure;
            SetWindowLongW(s.UserWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Window_Procedure));
            progress.Subclassed = 1;
        } else {
            r.Creating = 1;
            // A failed registration does not return here: the end is requested, and creation is
            // still tried. If that gives no window either, the whole start is undone below.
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

        if (s.WindowMode != 0) r.ClipArea = ClientRectOnScreen(Window_GetOutputWindow());
        Window_SetCursorVisibility(-1);
        r.ClosingState = 0;
        if (s.UserWindowMode == 0) {
            // A hidden or minimised start skips the first layout, which is then left to a later
            // Window_UpdateLayout.
            if (s.StartHidden == 0 && s.StartMinimised == 0) {
                BringWindowToTop(r.MainWindow);
                Window_UpdateLayout();
            }
            r.Creating = 0;
        }
        // The start position has served its purpose; left set, it would pull the window back on
        // the next layout.
        s.PositionFlag = 0;
    }

    // The threads come last, when everything else is in place. A processor count that is not set
    // still gives one worker.
    if (ASyncLoad_StartWorkers(s.ProcessorCount > 0 ? s.ProcessorCount : 1) != 0) {
        Log_WriteTextUtf16(u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        // Some workers may be running although the start failed; they must stop before
        // UndoWindowStart ends the loader they belong to.
        ASyncLoad_StopWorkers();
        UndoWindowStart(progress);
        return -1;
    }
    return 0;
}

// ClassRegistered is cleared after the first call, so the end may come through here more than
// once. A user window's class belongs to the caller and is left alone. Returns 0 in every case.
int Window_UnregisterClass()
{
    WINDOW_RUN_STATE& r = Run();
    if (Settings().UserWindowMode != 0) return 0;
    if (r.ClassRegistered != 0) {
        UnregisterClassW(Settings().ClassName, r.Instance);
        r.ClassRegistered = 0;
    }
    // A window of the class that is still the main window goes too. Mend: at most ten tries, a
    // second apart: a window this thread cannot destroy (one another thread made) would be found
    // again on every try, and the end would never come. (No test: the library's end runs on the
    // thread that made the window.)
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
    // Without a main window there is nothing to take down, as a failed start has already undone
    // itself. A run that was started without a window goes on, because it still has loader, files
    // and timer to end.
    if (r.MainWindow == nullptr && g_SystemState.NoWindow == 0) return 0;
    SetScreenSaverActive(TRUE);
    if (g_SystemState.NoWindow != 0) {
        r.WindowGone = 1;
        System_RequestEnd();
    } else {
        EnableIme(r.MainWindow, TRUE);
        r.CursorVisibleRequest = 1;
        // Each call raises the display count by one, so the loop ends however low the mouse
        // messages of full screen have taken it.
        while (ShowCursor(TRUE) < 0) {
        }
        PostSetCursor();
        // The key-hook library is a file outside the library: none was written here to delete.
        Window_UnlockSystemKeys();
        Window_DeleteRegion();
        Window_DestroyMenu();
        Window_DestroyToolbar();
        if (s.UserWindowMode != 0) {
            // The user may have destroyed the window already, so it is tested before its procedure
            // is restored.
            if (r.UserProcedure != nullptr && IsWindow(r.MainWindow))
                SetWindowLongW(r.MainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(r.UserProcedure));
            r.UserProcedure = nullptr;
            r.WindowGone = 1;
            System_RequestEnd();
        } else {
            // The close message is posted once, even if another path asked for it first.
            if (r.ClosePosted == 0) {
                PostMessageW(r.MainWindow, WM_CLOSE, 0, 0);
                r.ClosePosted = 1;
            }
            // The window is destroyed through its own message handling. The loop ends when the
            // destruction was seen, when the handle is no longer a window, or when the message
            // pump reports an end, so it does not wait for a message that cannot come.
            while (r.DestroySeen == 0 && IsWindow(r.MainWindow) && System_ProcessMessages() == 0) {
            }
            Window_UnregisterClass();
        }
        // The quit message left by the destruction would otherwise end the message loop of a later
        // start.
        DiscardQuitMessage();
    }
    InputString_Terminate();
    Window_ReleaseInactiveImage();
    Window_FreeDroppedFiles();
    // Workers stop first, then the file handles go, then the loader, so no loading thread runs
    // while the things it works with are taken away.
    ASyncLoad_StopWorkers();
    File_Terminate();
    ASyncLoad_Terminate();
    System_EndTimerPeriod(&r.TimerPeriod);
    Window_DeleteLayeredDib();
    return 0;
}

// ---- Accessors --------------------------------------------------------------------------------

int Window_IsActive() { return Run().Active; }
int Window_IsRunWhileInactive() { return Settings().RunWhileInactive; }
int Window_IsClosePosted() { return Run().ClosePosted; }
int Window_IsWindowed() { return Settings().WindowMode; }
HWND Window_GetMainHandle() { return Run().MainWindow; }

// Gives the window the picture is shown in: the child window the user named, in user window mode,
// and otherwise the main window. It may be null before the window exists.
HWND Window_GetOutputWindow()
{
    const WINDOW_SETTINGS& s = Settings();
    if (s.UserWindowMode != 0 && s.UserChildWindow != nullptr) return s.UserChildWindow;
    return Run().MainWindow;
}

}  // namespace ViRez
