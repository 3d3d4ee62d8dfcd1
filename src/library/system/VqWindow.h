// The main window: its state record, the settings made before start-up, creation, layout and
// teardown, the window procedure and message pump (VqWindowProc.cpp), and the mouse in window
// terms (VqSystemMouseWin.cpp). The record also holds the API lock (VqSystemLockWin.h) and the
// system information (VqSystemInfoWin.h), which outlive the window.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "file/VqFile.h"
#include "system/VqSystemLockWin.h"
#include "system/VqWindowExtras.h"

namespace ViRez {

constexpr int WINDOW_TEXT_UNITS = 256;  // title and class name, terminator included
constexpr int ACTIVATION_RING_SIZE = 512;
constexpr int DROPPED_FILE_MAX = 1000;
constexpr int EXTRA_PUMP_WINDOW_MAX = 16;
constexpr int WINDOW_MIN_CLIENT = 128;  // the smallest client side sizing leaves

// ---- State ------------------------------------------------------------------------------------
using WINDOW_CALLBACK = void (*)(void* userData);
using WINDOW_ACTIVATION_CALLBACK = void (*)(int active, void* userData);
// Called first for every message; setting *handled returns the hook's result at once.
using WINDOW_MESSAGE_HOOK = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int* handled);

// What survives the clear of the state when the window is created: the settings made before
// start-up, the system information, the saved directory and the API lock.
struct WINDOW_SETTINGS {
    int WindowMode;  // 1 window, 0 full screen
    char16_t Title[WINDOW_TEXT_UNITS];
    int TitleSet;
    char16_t ClassName[WINDOW_TEXT_UNITS];
    int Sizable;
    int NoStretch;  // the picture keeps the set scale instead of following the client area
    double ScaleX;
    double ScaleY;
    int ClientRequestWidth;
    int ClientRequestHeight;
    int ClientRequestFlag;
    int PositionX;
    int PositionY;
    int PositionFlag;
    int StyleIndex;  // row of the style tables
    int ZOrderIndex;
    int RunWhileInactive;
    int FpuPreserve;  // 1: Direct3D 9 devices and DirectDraw leave the FPU's precision as it is (nothing sets it)
    int AllowModeToggle;
    WINDOW_CALLBACK ModeChangeCallback;
    void* ModeChangeUserData;
    WINDOW_ACTIVATION_CALLBACK ActivationCallback;
    void* ActivationUserData;
    int AllowDoubleStart;
    int ManualClose;
    int NoQuitMessage;
    int StartHidden;
    int StartMinimised;
    int ClipCursorSetting;
    // 1: the system keys are kept from the system while the window is active (VqWindowSystemKeys.cpp),
    // through the key-hook library of that name (empty: SYSTEM_KEY_HOOK_LIBRARY).
    int LockSystemKeys;
    char16_t KeyHookLibrary[WINDOW_TEXT_UNITS];
    int IconId;
    HICON IconHandle;
    HACCEL AcceleratorTable;
    int UserWindowMode;  // the library runs inside a window the application made
    HWND UserWindow;
    HWND UserChildWindow;
    WINDOW_MESSAGE_HOOK UserMessageHook;
    HWND DialogWindow;
    HWND ExtraWindows[EXTRA_PUMP_WINDOW_MAX];
    int ExtraWindowCount;

    // System information, written before the window exists.
    char16_t OsText[512];
    char16_t CpuName[64];
    int CpuSpeedMHz;
    uint64_t MemoryAvailable;
    uint64_t MemoryTotal;
    int ProcessorCount;
    int OsCode;
    int DirectXVersion;
    int MmxUsable;
    int SseUsable;
    int Sse2Usable;
    int TimeStampCounter;
    uint64_t TimeStampFrequency;
    UINT SystemInfoTimerPeriod;  // timer resolution raised by the system information, 0 = none

    char16_t SavedDirectory[FILE_DIR_UNITS];
    int ComStarted;
    WINDOW_EXTRA_SETTINGS Extras;  // menu, region, layered window ... (VqWindowExtras.h)
    API_LOCK ApiLock;
};

struct WINDOW_ACTIVATION {
    WPARAM wParam;
    LPARAM lParam;
    int IsActivateApp;
    int FromLoop;
};

// Cleared each time the window is created.
struct WINDOW_RUN_STATE {
    HINSTANCE Instance;
    HWND MainWindow;
    DWORD MainThreadId;
    RECT WindowRect;
    RECT ClipArea;  // the client area in screen coordinates
    int CaptionHeight;
    int ClassRegistered;
    WNDPROC UserProcedure;  // a user window's own procedure, called first
    int ModeChangeRunning;
    int VisibleStyle;
    int Maximised;
    RECT MaximisedClientRect;
    RECT MaximisedWindowRect;
    RECT FirstMaximisedWindowRect;
    int FirstMaximisedWindowRectKept;
    int ClientRequestClearDeferred;
    int LayoutApplied;
    int LayoutDepth;

    int Active;
    int Minimised;
    int WindowGone;
    int DestroySeen;
    int ClosePosted;
    int ClosingState;  // 1 while the library ends, 4 after WM_CLOSE
    int InPump;
    int Creating;
    int Painting;
    int InSizeMenuLoop;
    int RepaintPending;
    int LastRepaintTime;
    WINDOW_ACTIVATION ActivationRing[ACTIVATION_RING_SIZE];
    int ActivationCount;
    int ActivationRead;
    int ActivationWrite;
    int Clipped;
    int SystemKeysLocked;  // the system keys are kept from the system now
    HMODULE KeyHookModule;
    HHOOK KeyHook;      // the key-hook library's system-key hook, stored by its InstallSystemKeyHook
    HHOOK MessageHook;  // Window_MessageHookProc on the window's thread
    int PendingModeToggle;
    int WheelVertical;
    int WheelHorizontal;
    char16_t* DroppedFiles[DROPPED_FILE_MAX];
    int DroppedFileCount;
    int LastSysChar;
    int CursorVisibleRequest;
    UINT TimerPeriod;  // timer resolution raised by the window, 0 = none
    int TextInputUpdating;
    int DwmCompositionOff;
    WINDOW_EXTRA_STATE Extras;
};

struct WINDOW_STATE {
    WINDOW_SETTINGS Settings;
    WINDOW_RUN_STATE Run;
};

extern WINDOW_STATE g_Window;

// ---- Settings and the public window functions ----------------------------------------------------
int ChangeWindowMode(int flag);
int SetWindowTitle(const char* title);
int SetWindowResizable(int sizable, int stretch);
int ShowMessageBox(const char* text, const char* caption);
int Window_SetScale(double x, double y);
int Window_SetPosition(int x, int y);
int Window_SetModeFlag(int flag);
// The mouse (VqSystemMouseWin.cpp): the cursor in draw coordinates, the wheel's notches.
int GetMousePosition(int* x, int* y);
int GetMouseWheelNotches(int reset);

// ---- Creation, layout and teardown --------------------------------------------------------------
int Window_Initialize();
int Window_Terminate();
// Restyles the window for the current mode; in window mode, centred on the monitor (WINDOW_CENTRE)
// or where it is (WINDOW_KEEP_POSITION), unless a position is set.
constexpr int WINDOW_KEEP_POSITION = 0;
constexpr int WINDOW_CENTRE = 1;
int Window_ApplyModeStyle(int centre);
int Window_UpdateLayout();
// At the end of start-up: the client-size request that layout wanted cleared.
void Window_ApplyDeferredClientSizeClear();
double Window_GetDrawScale(double* x, double* y);
// The size the window shows: in window mode the screen size as set (640 x 480 under the 320 x 240
// emulation), in full screen the display mode chosen for it once there is one. Returns the height.
int Window_GetDrawSize(int* width, int* height);
void Window_BringToFront(HWND window, int topmost);
int Window_EnableDwmComposition(int enable);
// The class name the window uses: the set class, else the title when a non-empty one was set,
// else "VqMainWindow". buffer holds WINDOW_TEXT_UNITS units.
void Window_GetClassName(char16_t* buffer);
// After the window is gone: unregisters the class and destroys a window of the class that is
// still the main window.
int Window_UnregisterClass();

// ---- Accessors --------------------------------------------------------------------------------
int Window_IsActive();
int Window_IsRunWhileInactive();
int Window_IsClosePosted();
int Window_IsWindowed();
HWND Window_GetMainHandle();
HWND Window_GetOutputWindow();

// ---- Window procedure and message pump (VqWindowProc.cpp) ---------------------------------------
LRESULT CALLBACK Window_Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The last two arguments of Window_PostActivation and Window_HandleActivation: which message
// brought the change, and whether a sizing, moving or menu loop of the window began or ended.
constexpr int ACTIVATION_BY_ACTIVATE = 0;     // WM_ACTIVATE, or a loop
constexpr int ACTIVATION_BY_ACTIVATEAPP = 1;  // WM_ACTIVATEAPP: the activation callback is not called
constexpr int ACTIVATION_FROM_MESSAGE = 0;
constexpr int ACTIVATION_FROM_LOOP = 1;
int Window_PostActivation(WPARAM wParam, LPARAM lParam, int isActivateApp, int fromLoop);
int Window_HandleActivation(WPARAM wParam, LPARAM lParam, int isActivateApp, int fromLoop);
int Window_NeedsInactiveWait();
void Window_WaitWhileInactive();

// ---- System keys (VqWindowSystemKeys.cpp) -------------------------------------------------------
// The key-hook library lies outside the library: it exports "InstallSystemKeyHook", which
// installs a system-key hook for the window and stores the hook's handle where told.
constexpr char16_t SYSTEM_KEY_HOOK_LIBRARY[] = u"VqKeyHook.dll";
constexpr char SYSTEM_KEY_HOOK_INSTALLER_NAME[] = "InstallSystemKeyHook";
using SYSTEM_KEY_HOOK_INSTALLER = void(WINAPI*)(HWND window, HHOOK* hook);
// With the lock-system-keys setting on: an activation locks the system keys (on the Windows 3.1
// and 9x family by the screen-saver-running switch, else by the key-hook library and
// Window_MessageHookProc), a deactivation unlocks them.
void Window_ApplySystemKeyLock(int active);
// Unhooks both hooks and frees the key-hook library (or puts the screen-saver-running switch
// back); nothing when the keys are not locked.
void Window_UnlockSystemKeys();
// The window thread's WH_GETMESSAGE hook while the keys are locked: the Windows keys and the
// task-list and key-menu commands taken from the queue become WM_NULL.
LRESULT CALLBACK Window_MessageHookProc(int code, WPARAM wParam, LPARAM lParam);

// The sizing rule of a drag on the window's frame: keeps the picture's aspect ratio (stretching)
// or the set scale, within the monitor and above the smallest client size.
struct WINDOW_SIZING {
    int FrameWidth;  // window size minus client size
    int FrameHeight;
    int DrawWidth;  // the picture's size
    int DrawHeight;
    int MonitorWidth;
    int MonitorHeight;
    int Stretching;  // the client area follows the drag; else the set scale limits it
    double ScaleX;   // in: the current scales; out: the new ones when stretching
    double ScaleY;
};
// Rewrites the proposed window rectangle of a drag on the given edge (WMSZ_*).
void Window_ApplySizingRule(int edge, RECT* rect, WINDOW_SIZING* sizing);

}  // namespace ViRez
