// What the window side of the layer (USER32, SHELL32, Imm32) shares between its files: the window
// and class records and the internal calls between windows, queues, display events, painting and
// the input method. The window side draws through GDI32 (gdi32/Gdi32Internal.h); the one lock
// over windows, GDI objects and the display is core/UserLock.h.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PlatformWin32.h"
#include "core/PlatformRect.h"
#include "core/UserLock.h"
#include "core/WindowSurface.h"
#include "gdi32/Gdi32Internal.h"

namespace platform {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::vector<uint8_t> extra;
    long windows = 0;
};

struct ImeState {
    bool composing = false;
    std::u16string composition;
    int cursor = 0;  // in UTF-16 units
    std::u16string result;
    bool open = false;
    std::vector<uint8_t> candidates;  // a CANDIDATELIST, empty when none is open
};

struct Window {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // WS_CHILD windows
    HWND owner = nullptr;   // owned top-level windows
    HMENU menu = nullptr;   // or the child id
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    std::u16string title;
    // Screen coordinates for top-level windows; the parent's client coordinates for children.
    RECT rect{};
    RECT restoreRect{};  // the rectangle to go back to from minimised or maximised
    bool minimized = false;
    bool maximized = false;
    bool everShown = false;
    bool destroying = false;
    bool messageOnly = false;  // parent HWND_MESSAGE: never shown, no display window
    SIZE sentSize{-1, -1};     // the client size WM_SIZE last reported
    POINT sentOrigin{INT32_MIN, INT32_MIN};  // the client origin WM_MOVE last reported
    RECT update{};  // empty: nothing to paint
    bool erase = false;
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    Picture picture;
    HRGN region = nullptr;
    ImeState ime;
    // A window of another process found by FindWindowW.
    bool foreign = false;
    long foreignPid = 0;
    uint64_t foreignHandle = 0;
};

// ---- Window table (User32Window.cpp) --------------------------------------------------------
std::shared_ptr<Window> FindWindowObject(HWND window);
// The same, setting ERROR_INVALID_WINDOW_HANDLE when there is no such window of this process.
std::shared_ptr<Window> LocalWindow(HWND window);
std::shared_ptr<Window> WindowFromSdlId(uint32_t id);
// Top-level windows of this process in creation order.
std::vector<HWND> TopLevelWindows();
// Every window of a thread (children too) in creation order.
std::vector<HWND> WindowsOfThread(DWORD thread);
HWND TopLevelOf(HWND window);
bool IsTopLevel(const Window& window);
// The frame's thickness on each side (left, top, right, bottom) for a style.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu);
// The client area of a window in screen coordinates (empty for a minimised window).
RECT ClientRectOnScreen(const Window& window);
SIZE ClientSize(const Window& window);
// The window that receives keys: the focus window, else the active one.
HWND KeyboardTarget();
HWND CurrentActiveWindow();
// A foreign-process proxy for FindWindowW.
HWND ForeignWindowHandle(long pid, uint64_t remoteHandle, const std::u16string& className);

// Changes the display reported (called with the window's thread looking at its queue).
void DisplayActivated(HWND window);
void DisplayDeactivated();
void MinimizeWindow(HWND window, bool fromDisplay);
void MaximizeWindow(HWND window, bool fromDisplay);
void RestoreWindow(HWND window, bool fromDisplay);
void DisplayResizedClient(HWND window, int width, int height);
void DisplayMovedClient(HWND window, int x, int y);
// WM_SETTEXT's default: the window's title and the display window's caption.
void SetWindowTitle(HWND window, LPCWSTR text);

// ---- Messages (User32Message.cpp) -----------------------------------------------------------
// Calls the procedure on the window's thread and waits (SendMessageW).
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread: calls the procedure. Another thread: queues the call without waiting.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a message into the window's thread queue; input messages update the thread's key and
// mouse state when they are taken, and mouse moves replace a mouse move still queued.
bool PostToWindowQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool input);
// The thread's key state takes the display's current down bits (toggles kept): its window gained
// the focus, and keys released meanwhile must not stay down. Applied at once on the thread
// itself, else when the thread next looks at its key state or queue.
void TakeDisplayKeyState(DWORD thread);
// Drops the window's queued messages and timers.
void ForgetWindowMessages(HWND window, DWORD thread);
// Messages that the next PeekMessageW should put in front (TranslateMessage's characters).
void PostCharacterFirst(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WakeThread(DWORD thread);
// Makes the calling thread's queue (windows belong to a thread with a queue).
void EnsureThreadQueue();

// ---- Display (User32Desktop.cpp) ------------------------------------------------------------
// Starts SDL's video once (from any thread; the first caller's thread turns the display's
// events into messages). False when no display, not even the offscreen one, can be had.
bool EnsureVideo();
// Ends SDL's video (with UserMutex held, once the display has no user left): the next window
// starts it again.
void EndVideo();
bool VideoStarted();
// Called before a thread makes a display window: with no display window yet, that thread takes
// over turning the display's events into messages.
void ClaimDisplayEvents();
bool OnVideoThread();
bool NonInteractive();
// The X11 window id of a top-level window, or 0 (another video driver).
unsigned long NativeWindowId(HWND window);

std::vector<DisplayInfo> Displays();
// The mode set by ChangeDisplaySettings for the primary display, if any, applied to what
// Displays() reports.
RECT VirtualScreen();

POINT TrackedCursor();
void TrackCursor(POINT screenPoint);
int CursorDisplayCount();
HCURSOR CurrentCursor();
void ApplyCursorToDisplay();

// Key state as the display reports it, at once (GetAsyncKeyState).
void SetAsyncKeyState(uint8_t vk, bool down);
bool AsyncKeyDown(uint8_t vk);

// ---- Display events (User32Event.cpp) -------------------------------------------------------
// Turns waiting SDL events into messages (video thread only; nothing elsewhere).
void PumpDisplayEvents();

// ---- Painting (User32Paint.cpp) -------------------------------------------------------------
// Presents the dirty pictures of the thread's windows.
void FlushPictures(DWORD thread);

// ---- Desktop registry (DesktopRegistry.cpp) -------------------------------------------------
void RegisterDesktopWindow(HWND window, const std::u16string& className, const std::u16string& title);
void UpdateDesktopWindowTitle(HWND window, const std::u16string& title);
void UnregisterDesktopWindow(HWND window);
// A window of another process with this class (and title): its pid and handle there.
bool FindDesktopWindow(const std::u16string* className, const std::u16string* title, long& pid, uint64_t& remote);
bool DesktopWindowAlive(long pid, uint64_t remote);

// ---- Input method (Imm32.cpp) ---------------------------------------------------------------
bool ImeEnabled();
void ImeCompositionFromDisplay(HWND window, const std::u16string& text, int cursor);
// True when the text ended a composition (it went out as WM_IME_COMPOSITION's result).
bool ImeResultFromDisplay(HWND window, const std::u16string& text);

// ---- Dropped files (Shell32.cpp) ------------------------------------------------------------
HDROP CreateDropHandle(const std::vector<std::u16string>& names, POINT clientPoint, bool inClient);

// ---- Small helpers --------------------------------------------------------------------------
inline LPARAM PointLParam(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

} // namespace platform
