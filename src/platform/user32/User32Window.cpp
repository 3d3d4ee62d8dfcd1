// USER32 windows: classes, the window table, creation and destruction, geometry, showing,
// minimising and maximising, activation and focus, window data and text.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>

#include "PlatformTest.h"
#include "core/DisplayLibraries.h"
#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Keeps window classes and windows in shared tables and carries out USER32 calls on them,
// mirroring top-level windows in SDL windows. State is read and changed under UserMutex; messages
// go out after the lock is released, because a window procedure may call back in, move the window
// or destroy it. Geometry changes run through ChangeRect, which stores the rectangle, updates the
// display and lets ReportGeometry send what differs from the last report. Reports coming from the
// display enter through the Display functions and the fromDisplay flags, so that they are not sent
// back as new requests.
std::vector<std::shared_ptr<WindowClass>> g_classes;
// Atoms count up from 0xC000, so an atom fits in the low 16 bits of a pointer and FindClass can
// tell it from a name.
ATOM g_nextAtom = 0xC000;
std::map<uintptr_t, std::shared_ptr<Window>> g_windows;  // by handle, which is creation order
// Handles grow by 0x10 and are not reused. Walking g_windows therefore visits windows from oldest
// to newest, which NextActivatable and WindowFromPoint rely on. The start lies above
// kDesktopWindow, so no table entry can collide with it.
uintptr_t g_nextHandle = 0x10010;
// The desktop has no entry in g_windows. A function that accepts this handle has to test for it
// before it looks in the table, as IsWindow and GetWindowRect do.
const HWND kDesktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000));

// Activation: the active top-level window while the process is the active one.
HWND g_active = nullptr;
// Changes together with g_active: Activate sets both and DeactivateApplication clears both, under
// the lock.
bool g_appActive = false;
// A real focus loss or a minimise happened and no focus gain since: showing windows does not
// activate them.
bool g_focusLost = false;
// One focus for the whole process. GetFocus hides it from threads that do not own the window.
HWND g_focus = nullptr;
HWND g_capture = nullptr;
// Counts windows placed by default; its remainder by 8 picks the step of the cascade in
// CreateWindowExW.
int g_defaultPlacement = 0;

// Frame sizes in pixels. FrameInsets turns them into borders for both AdjustWindowRectEx and the
// client area calculation, so the two agree.
constexpr int kFrameSide = 8;
constexpr int kCaptionHeight = 23;
constexpr int kMenuHeight = 20;

uintptr_t Key(HWND window)
{
    return reinterpret_cast<uintptr_t>(window);
}

// Looks a class up by atom or by name, ignoring case in names. The caller holds the lock, since
// the list is walked without taking it here. Null and unknown names give null, and setting the
// last error is left to the caller.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name)
{
    if (name == nullptr) return nullptr;
    // A pointer value below 0x10000 is an atom and not an address, so it must not be read as a
    // string.
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& c : g_classes)
            if (c->atom == atom) return c;
        return nullptr;
    }
    const std::u16string_view wanted = WideView(name);
    for (auto& c : g_classes)
        if (EqualNoCase(c->name, wanted)) return c;
    return nullptr;
}

// For a child window the menu field holds the control's identifier (see GWLP_ID in WindowLong), so
// a non-null value there does not mean a menu bar.
bool HasMenuBar(const Window& w)
{
    return w.menu != nullptr && !(w.style & WS_CHILD);
}

POINT ClientOrigin(const Window& w)
{
    const RECT client = ClientRectOnScreen(w);
    return POINT{client.left, client.top};
}

// The client origin as WM_MOVE reports it: screen for top-level windows, the parent's client
// coordinates for children.
POINT ReportedOrigin(const Window& w)
{
    if (!(w.style & WS_CHILD)) return ClientOrigin(w);
    // A child's rectangle is already in its parent's client coordinates, so adding the border is
    // enough. A child at (10, 20) with a one-pixel border reports (11, 21).
    const RECT insets = FrameInsets(w.style, w.exStyle, false);
    return POINT{w.rect.left + insets.left, w.rect.top + insets.top};
}

// Mend: SDL makes no window with a side over this ("Window is too large"), and no display shows
// more of one; asked for more, the display window would not be made at all. A window may be larger (a pop-up window takes any size): its display window and its picture
// hold the top-left part of its client area of at most this size, and what GDI draws beyond that
// part is clipped away.
constexpr int kDisplayLimit = 16384;

// The size of the display window and the picture of a window (lock held).
SIZE DisplaySize(const Window& w)
{
    const SIZE client = ClientSize(w);
    return SIZE{std::min<LONG>(client.cx, kDisplayLimit), std::min<LONG>(client.cy, kDisplayLimit)};
}

// Puts the SDL window where the platform window's client area is (lock held).
void SyncDisplayGeometry(Window& w)
{
    // Child and message-only windows have no display window. A minimised one keeps its place until
    // RestoreWindow calls ChangeRect, as its client area counts as empty meanwhile.
    if (w.sdl == nullptr || w.minimized) return;
    const RECT client = ClientRectOnScreen(w);
    const SIZE shown = DisplaySize(w);
    // The client area may be empty, but SDL needs a size of at least 1 by 1.
    const int width = std::max<LONG>(1, shown.cx);
    const int height = std::max<LONG>(1, shown.cy);
    int x = 0, y = 0, cw = 0, ch = 0;
    // Asks SDL for the present geometry first and sets just what differs, so a change that came
    // from the display is not needlessly sent back to it.
    SDL_GetWindowPosition(w.sdl, &x, &y);
    SDL_GetWindowSize(w.sdl, &cw, &ch);
    if (cw != width || ch != height) SDL_SetWindowSize(w.sdl, width, height);
    if (x != client.left || y != client.top) SDL_SetWindowPosition(w.sdl, client.left, client.top);
}

// Carries the frame, sizing and topmost bits of the current styles over to the SDL window. Call it
// after changing style or exStyle; the lock must be held.
void SyncDisplayStyle(Window& w)
{
    if (w.sdl == nullptr) return;
    const bool framed = (w.style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)) != 0;
    SDL_SetWindowBordered(w.sdl, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w.sdl, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w.sdl, (w.exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

// Marks the whole client area for painting and wakes the owning thread. The lock must be held. The
// erase flag is only added to here, so an earlier request to erase survives a later call without
// it.
void InvalidateWhole(Window& w, bool erase)
{
    const SIZE size = ClientSize(w);
    w.update = RectUnion(w.update, RECT{0, 0, size.cx, size.cy});
    // An empty client area would leave the update rectangle empty and no paint due. At least one
    // pixel is marked, so a 0 by 0 window still gets (0, 0, 1, 1).
    if (RectEmpty(w.update)) w.update = RECT{0, 0, std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1)};
    w.erase = w.erase || erase;
    WakeThread(w.thread);
}

// Reports a changed client size and origin with WM_SIZE and WM_MOVE (lock not held); wait: from
// an API call, which the platform answers with sent messages.
void ReportGeometry(HWND handle, UINT sizeKind, bool wait)
{
    // The comparison with sentSize and sentOrigin decides which messages are due, so calling this
    // again without a change sends nothing.
    UserLock lock(UserMutex());
    auto w = FindWindowObject(handle);
    if (!w) return;
    const SIZE size = ClientSize(*w);
    const POINT origin = ReportedOrigin(*w);
    const bool sized = size.cx != w->sentSize.cx || size.cy != w->sentSize.cy;
    // A minimised window reports its empty size but no move; its last reported origin stays valid
    // for the comparison after it is restored.
    const bool moved = !w->minimized && (origin.x != w->sentOrigin.x || origin.y != w->sentOrigin.y);
    // Recorded before the lock is released and the messages go out. A handler that moves or sizes
    // the window again then compares with these values and does not report the same change twice.
    if (sized) w->sentSize = size;
    if (moved) w->sentOrigin = origin;
    if (sized && !w->minimized) InvalidateWhole(*w, true);
    lock.unlock();
    // API calls send and wait for the procedure; changes from the display go through NotifyWindow.
    auto deliver = [wait](HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
        if (wait)
            SendToWindow(h, message, wParam, lParam);
        else
            NotifyWindow(h, message, wParam, lParam);
    };
    // The size goes first, then the move. Both were measured under the lock, so they describe the
    // change being reported even if the WM_SIZE handler alters the window again.
    if (sized)
        deliver(handle, WM_SIZE, sizeKind, MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
    if (moved) deliver(handle, WM_MOVE, 0, PointLParam(origin.x, origin.y));
}

// The minimised state wins, because a window can be minimised and maximised at once:
// MinimizeWindow leaves the maximised flag set so that restoring brings the maximised window back.
UINT SizeKind(const Window& w)
{
    if (w.minimized) return SIZE_MINIMIZED;
    return w.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// Gives a window a new rectangle, puts the display window there when asked, and reports the
// change.
void ChangeRect(HWND handle, const RECT& rect, bool toDisplay, bool wait)
{
    UINT kind;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(handle);
        if (!w) return;
        // Stored even for a minimised window, so a move made meanwhile takes effect when
        // RestoreWindow reads the rectangle back.
        w->rect = rect;
        if (w->minimized) return;  // applied when the window is restored
        if (toDisplay) SyncDisplayGeometry(*w);
        // The picture is resized before ReportGeometry runs, so a WM_SIZE handler that draws at
        // once finds a picture of the new size.
        if (IsTopLevel(*w)) {
            const SIZE size = DisplaySize(*w);
            ResizePicture(w->picture, size.cx, size.cy);
        }
        // Read under the lock, after the caller has set the minimised and maximised flags; those
        // flags must be changed before ChangeRect is called.
        kind = SizeKind(*w);
    }
    ReportGeometry(handle, kind, wait);
}

// Asked before activation that merely follows from showing, moving or raising a window. After a
// real focus loss it says no until a display activation, a restore from minimised,
// SetForegroundWindow or the end of the last top-level window clears the flag.
bool MayActivateImplicitly()
{
    return !g_focusLost;
}

// Returns a copy of the handles, oldest first, so DestroyWindow can destroy children while the
// table changes. The caller holds the lock.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::vector<HWND> children;
    for (auto& [key, w] : g_windows)
        if (w->parent == parent && !w->foreign) children.push_back(w->handle);
    return children;
}

// Activation messages (lock not held). A display-driven change only notifies windows of other
// threads; the window's own thread gets the calls at once.
void Activate(HWND window)
{
    HWND old;
    bool wasActive;
    bool oldMinimized = false, newMinimized = false;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        // Children, windows of other processes and windows being destroyed cannot become active. A
        // null handle is not in the table and ends here too, so callers may pass the result of
        // TopLevelOf unchecked.
        if (!w || w->foreign || w->destroying || !IsTopLevel(*w)) return;
        old = g_active;
        wasActive = g_appActive;
        // Already active: no messages, so repeated ShowWindow or SetWindowPos calls do not produce
        // a stream of WM_ACTIVATE.
        if (old == window && wasActive) return;
        // The new state is in place before the first message, so a handler that asks for the
        // active window gets the new one.
        g_active = window;
        g_appActive = true;
        newMinimized = w->minimized;
        if (auto o = FindWindowObject(old)) oldMinimized = o->minimized;
    }
    // The old window is told before the new one, and the old one may have been destroyed since the
    // lock was released, hence the IsWindow test. The high word of WM_ACTIVATE's wParam carries
    // the minimised state.
    if (old != nullptr && old != window && IsWindow(old)) {
        NotifyWindow(old, WM_NCACTIVATE, FALSE, 0);
        NotifyWindow(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMinimized ? 1 : 0), reinterpret_cast<LPARAM>(window));
    }
    // WM_ACTIVATEAPP marks the change of the whole application, so it is sent when the process
    // becomes active and not when activation passes between its own windows.
    if (!wasActive)
        for (HWND top : TopLevelWindows()) NotifyWindow(top, WM_ACTIVATEAPP, TRUE, 0);
    NotifyWindow(window, WM_NCACTIVATE, TRUE, 0);
    NotifyWindow(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, newMinimized ? 1 : 0),
                 reinterpret_cast<LPARAM>(old == window ? nullptr : old));
}

// Takes activation and focus from the process. The three globals are cleared in one locked step
// and the old values kept in locals, because the messages that follow are sent without the lock. A
// second call finds g_appActive false and sends nothing.
void DeactivateApplication()
{
    HWND old, focus;
    bool oldMinimized = false;
    {
        UserLock lock(UserMutex());
        if (!g_appActive) return;
        old = g_active;
        focus = g_focus;
        g_active = nullptr;
        g_appActive = false;
        g_focus = nullptr;
        if (auto o = FindWindowObject(old)) oldMinimized = o->minimized;
    }
    if (old != nullptr && IsWindow(old)) {
        NotifyWindow(old, WM_NCACTIVATE, FALSE, 0);
        NotifyWindow(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMinimized ? 1 : 0), 0);
    }
    for (HWND top : TopLevelWindows()) NotifyWindow(top, WM_ACTIVATEAPP, FALSE, 0);
    // The focus window learns of its loss last, after the activation messages. The handle is null
    // because no window of this process receives the focus.
    if (focus != nullptr && IsWindow(focus)) NotifyWindow(focus, WM_KILLFOCUS, 0, 0);
}

// Another visible top-level window to activate when the active one goes away, or null.
HWND NextActivatable(HWND leaving)
{
    UserLock lock(UserMutex());
    // Walks the table backwards, so the newest suitable window is chosen.
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it) {
        const Window& w = *it->second;
        if (w.handle != leaving && IsTopLevel(w) && !w.foreign && !w.destroying && !w.messageOnly &&
            (w.style & WS_VISIBLE) && !w.minimized)
            return w.handle;
    }
    return nullptr;
}

// Called when a window is hidden or destroyed. If it was the active one, activation passes to the
// window NextActivatable finds, or the process gives activation up. For other windows it does
// nothing, so DestroyWindow can call it again after hiding.
void LeaveActivation(HWND window)
{
    bool wasActive;
    {
        UserLock lock(UserMutex());
        wasActive = g_appActive && g_active == window;
    }
    if (!wasActive) return;
    if (HWND next = NextActivatable(window))
        Activate(next);
    else
        DeactivateApplication();
}

// Shows or hides a window without activating it; callers that want activation ask for it
// afterwards. A window already in the wanted state gets no message. Hiding the active window
// passes activation on.
void ShowState(HWND window, bool show)
{
    bool changed = false;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w) return;
        const bool visible = (w->style & WS_VISIBLE) != 0;
        if (visible == show) return;
        changed = true;
        if (show) {
            w->style |= WS_VISIBLE;
            w->everShown = true;
            if (w->sdl != nullptr) SDL_ShowWindow(w->sdl);
            // What was drawn earlier may be out of date, so the whole client area is painted again
            // after showing.
            InvalidateWhole(*w, true);
        } else {
            w->style &= ~WS_VISIBLE;
            if (w->sdl != nullptr) SDL_HideWindow(w->sdl);
        }
    }
    // Sent once the lock is released and after the style bit has changed, so the procedure sees
    // the new state and may call back in.
    if (changed) SendToWindow(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show) LeaveActivation(window);
}

// Gives the window rectangle that fills the work area of the display under the centre of the
// client area. The minimised flag must be cleared first, or the client area is empty and its
// corner is taken for the centre.
RECT MaximizedRect(const Window& w)
{
    const RECT current = ClientRectOnScreen(w);
    const POINT centre{(current.left + current.right) / 2, (current.top + current.bottom) / 2};
    RECT work{0, 0, 640, 480};
    bool found = false;
    for (const DisplayInfo& d : Displays()) {
        // The first display is taken as a fallback and replaced by one that contains the centre.
        // The 640 by 480 area remains when there are no displays.
        if (!found || (centre.x >= d.bounds.left && centre.x < d.bounds.right && centre.y >= d.bounds.top &&
                       centre.y < d.bounds.bottom)) {
            work = d.work;
            found = true;
        }
    }
    // With a caption and an 8-pixel frame the insets are 8 at the sides and 31 on top. A work area
    // of (0, 0, 1920, 1040) gives (-8, -8, 1928, 1048), whose client area runs from (0, 23) to
    // (1920, 1040).
    const RECT insets = FrameInsets(w.style, w.exStyle, HasMenuBar(w));
    // The sizing frame hangs off the work area; caption and menu stay on it.
    return RECT{work.left - insets.left, work.top - insets.left, work.right + insets.right, work.bottom + insets.bottom};
}

// Windows holds a top-level window with a sizing frame, or an overlapped one (neither pop-up nor
// child), to the largest size the user could track it to (WM_GETMINMAXINFO's default maximum
// tracking size) when it is made or sized; a pop-up window without a sizing frame takes any size.
bool HeldToTrackSize(const Window& w)
{
    return IsTopLevel(w) && !w.messageOnly && ((w.style & WS_THICKFRAME) || !(w.style & WS_POPUP));
}

// The rectangle a window of that style is given for `rect`: its top-left corner kept and its size
// held to the tracking size where Windows holds it (lock held).
RECT HeldRect(const Window& w, RECT rect)
{
    if (!HeldToTrackSize(w)) return rect;
    // Right and bottom move, never the corner. With a limit of 1940, a rectangle from 100 to 5000
    // ends at 2040; one narrower than the limit is unchanged.
    rect.right = rect.left + std::min<LONG>(rect.right - rect.left, GetSystemMetrics(SM_CXMAXTRACK));
    rect.bottom = rect.top + std::min<LONG>(rect.bottom - rect.top, GetSystemMetrics(SM_CYMAXTRACK));
    return rect;
}

// Makes the hidden SDL window for a top-level window and counts it as a user of the display. The
// lock must be held, and style, rectangle and title must be set. On failure the last error is set,
// w.sdl is null and no user has been counted, so there is nothing for the caller to undo.
bool CreateDisplayWindow(Window& w)
{
    // Windows are GL-capable: the GL driver loads beside the display's start and the window's
    // set-up, and the window joins the loading before it is made. A program that only asks about
    // the screen never starts the loading, so no thread of it outlives what started it.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The environment variable goes before the SDL hint; an empty variable counts as not set. With
    // the dummy driver the GL driver is not loaded ahead.
    if (driver == nullptr || *driver == 0) driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver == nullptr || std::strcmp(driver, "dummy") != 0) LoadDisplayDriverAhead();
    if (!EnsureVideo()) {
        // The loading started above must be waited for on the failure path as well, so that it
        // does not run on after this function returns.
        AwaitDisplayDriver();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const RECT client = ClientRectOnScreen(w);
    const SIZE shown = DisplaySize(w);
    const int width = std::max<LONG>(1, shown.cx);
    const int height = std::max<LONG>(1, shown.cy);
    // Created hidden: the window becomes visible through ShowState, after the procedure has
    // handled WM_CREATE.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (w.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (!(w.style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER))) flags |= SDL_WINDOW_BORDERLESS;
    if (w.exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const std::string title = Utf16ToUtf8(w.title);
    ClaimDisplayEvents();
    AwaitDisplayDriver();
    w.sdl = SDL_CreateWindow(title.c_str(), client.left, client.top, width, height, flags | SDL_WINDOW_OPENGL);
    // A second attempt without OpenGL lets the window exist where a GL-capable one cannot be made.
    if (w.sdl == nullptr) w.sdl = SDL_CreateWindow(title.c_str(), client.left, client.top, width, height, flags);
    if (w.sdl == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    w.sdlId = SDL_GetWindowID(w.sdl);
    // Paired with RemoveDisplayUser in DestroyDisplayWindow, which runs for windows that have an
    // SDL window. An unbalanced count would end the display too early or keep it running.
    AddDisplayUser();
    return true;
}

// Releases the picture before the SDL window and takes the window off the count of display users.
// Also called for child and message-only windows, which have no SDL window and so leave the count
// alone. The lock must be held.
void DestroyDisplayWindow(Window& w)
{
    ReleasePicture(w.picture);
    // The last GL-capable window takes the GL driver with it, unless it is kept.
    KeepDisplayLibrariesLoaded();
    if (w.sdl != nullptr) {
        SDL_DestroyWindow(w.sdl);
        // With the last user the display ends.
        if (RemoveDisplayUser()) EndVideo();
    }
    w.sdl = nullptr;
    w.sdlId = 0;
}

// Shared body of the four Get and SetWindowLong functions; returns the old value, and 0 on failure
// with the last error set. Indexes from 0 up address the window's extra bytes, negative ones name
// fixed fields. pointerSized matters for the extra bytes alone: fixed fields pass at full LONG_PTR
// width in both forms, so pointers are not cut.
LONG_PTR WindowLong(HWND window, int index, bool pointerSized, bool set, LONG_PTR value)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return 0;
    if (index >= 0) {
        const size_t size = pointerSized ? sizeof(LONG_PTR) : sizeof(LONG);
        // The whole value has to fit. With 16 extra bytes and an 8-byte value, index 8 is accepted
        // (8 + 8 = 16) and index 9 is refused.
        if (static_cast<size_t>(index) + size > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR old = 0;
        if (pointerSized) {
            // Copied bytewise, since the index need not be aligned for the type.
            std::memcpy(&old, w->extra.data() + index, size);
            if (set) std::memcpy(w->extra.data() + index, &value, size);
        } else {
            LONG small = 0;
            std::memcpy(&small, w->extra.data() + index, size);
            old = small;
            const LONG newValue = static_cast<LONG>(value);
            if (set) std::memcpy(w->extra.data() + index, &newValue, size);
        }
        return old;
    }
    switch (index) {
    case GWLP_WNDPROC: {
        // Replaces the procedure of this one window. The class keeps its own, which
        // CreateWindowExW copies into new windows.
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(w->procedure);
        if (set) w->procedure = reinterpret_cast<WNDPROC>(value);
        return old;
    }
    case GWLP_HINSTANCE: {
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(w->instance);
        if (set) w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    }
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: {
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(w->menu);
        if (set && (w->style & WS_CHILD)) w->menu = reinterpret_cast<HMENU>(value);
        return old;
    }
    case GWLP_USERDATA: {
        const LONG_PTR old = w->userData;
        if (set) w->userData = value;
        return old;
    }
    case GWL_STYLE: {
        const LONG_PTR old = static_cast<LONG>(w->style);
        if (set) {
            // These bits mirror state that other functions keep in step with flags, messages and
            // the SDL window. A caller that sets just WS_POPUP on a visible window therefore ends
            // with WS_POPUP and WS_VISIBLE, and has to use ShowWindow to hide it.
            const DWORD keep = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_CHILD;
            w->style = (static_cast<DWORD>(value) & ~keep) | (w->style & keep);
            SyncDisplayStyle(*w);
            // The window rectangle stays, but another frame means another client area, so display
            // window and picture are fitted again. No WM_SIZE is sent here; ReportGeometry notices
            // the difference the next time ChangeRect runs, for example from SetWindowPos.
            SyncDisplayGeometry(*w);
            if (IsTopLevel(*w) && !w->minimized) {
                const SIZE size = DisplaySize(*w);
                ResizePicture(w->picture, size.cx, size.cy);
            }
        }
        return old;
    }
    case GWL_EXSTYLE: {
        const LONG_PTR old = static_cast<LONG>(w->exStyle);
        if (set) {
            w->exStyle = static_cast<DWORD>(value);
            SyncDisplayStyle(*w);
        }
        return old;
    }
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

} // namespace

// ---- Internal interface ---------------------------------------------------------------------

namespace platform {

// Returns shared ownership, so the object stays usable after DestroyWindow has removed it from the
// table. Takes the lock itself and is also called with it held, so the mutex has to allow the same
// thread to lock it repeatedly. Windows being destroyed and windows of other processes are found
// too.
std::shared_ptr<Window> FindWindowObject(HWND window)
{
    UserLock lock(UserMutex());
    auto it = g_windows.find(Key(window));
    return it == g_windows.end() ? nullptr : it->second;
}

// The lookup for calls that need the window's own data. It refuses windows of other processes with
// ERROR_ACCESS_DENIED and unknown handles with ERROR_INVALID_WINDOW_HANDLE, so callers can return
// at once without setting an error.
std::shared_ptr<Window> LocalWindow(HWND window)
{
    auto w = FindWindowObject(window);
    if (!w || w->foreign) {
        SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

std::shared_ptr<Window> WindowFromSdlId(uint32_t id)
{
    UserLock lock(UserMutex());
    // Destroyed display windows leave sdlId at 0, so 0 must not match an entry.
    if (id == 0) return nullptr;
    for (auto& [key, w] : g_windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

// Tests the style alone. Message-only windows pass as well, since CreateWindowExW clears WS_CHILD
// for them; callers that need a display window must also check messageOnly.
bool IsTopLevel(const Window& w)
{
    return !(w.style & WS_CHILD);
}

// A snapshot of the handles, oldest first, which can be walked without the lock while messages are
// sent. A handle in it may be destroyed before its turn comes.
std::vector<HWND> TopLevelWindows()
{
    UserLock lock(UserMutex());
    std::vector<HWND> result;
    for (auto& [key, w] : g_windows)
        if (IsTopLevel(*w) && !w->foreign && !w->messageOnly && !w->destroying) result.push_back(w->handle);
    return result;
}

// Unlike TopLevelWindows this includes child and message-only windows, since they too belong to a
// thread.
std::vector<HWND> WindowsOfThread(DWORD thread)
{
    UserLock lock(UserMutex());
    std::vector<HWND> result;
    for (auto& [key, w] : g_windows)
        if (!w->foreign && !w->destroying && w->thread == thread) result.push_back(w->handle);
    return result;
}

// Climbs the parents until a window without WS_CHILD is reached; a top-level window gives itself.
// The result is null for an unknown handle or when a parent is no longer in the table.
HWND TopLevelOf(HWND window)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(window);
    while (w && (w->style & WS_CHILD)) w = FindWindowObject(w->parent);
    return w ? w->handle : nullptr;
}

// Gives the width of the frame on each side. A captioned window has 8 at the sides and bottom and
// 8 + 23 = 31 on top, or 51 with a menu bar.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu)
{
    LONG side = 0;
    if ((style & (WS_THICKFRAME | WS_DLGFRAME)) || (exStyle & WS_EX_DLGMODALFRAME))
        side = kFrameSide;
    else if (style & WS_BORDER)
        side = 1;
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Both must be set, or a window
    // with a plain border would be given a caption.
    const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    const LONG menuBar = menu && !(style & WS_CHILD) ? kMenuHeight : 0;
    return RECT{side, side + caption + menuBar, side, side};
}

// Computes the client area from the stored window rectangle and the frame, never from SDL. For a
// child it adds the parent's client origin, which is found by the same function, so nested
// children add up through the whole chain. Call it with the lock held.
RECT ClientRectOnScreen(const Window& w)
{
    const RECT insets = FrameInsets(w.style, w.exStyle, HasMenuBar(w));
    RECT r{w.rect.left + insets.left, w.rect.top + insets.top, w.rect.right - insets.right, w.rect.bottom - insets.bottom};
    // A frame larger than the window would turn the rectangle inside out. A window 10 wide with
    // 8-pixel sides runs from 8 to 2 and is corrected to 8 to 8.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    if (w.style & WS_CHILD) {
        if (auto parent = FindWindowObject(w.parent)) {
            const RECT origin = ClientRectOnScreen(*parent);
            r.left += origin.left;
            r.right += origin.left;
            r.top += origin.top;
            r.bottom += origin.top;
        }
    }
    // A minimised window has an empty client area but keeps its corner. The stored rectangle is
    // untouched and serves for restoring.
    if (w.minimized) r.right = r.left, r.bottom = r.top;
    return r;
}

SIZE ClientSize(const Window& w)
{
    const RECT r = ClientRectOnScreen(w);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Keys go to the focus window while it still exists, otherwise to the active window, which may be
// null.
HWND KeyboardTarget()
{
    UserLock lock(UserMutex());
    if (g_focus != nullptr && FindWindowObject(g_focus)) return g_focus;
    return g_active;
}

HWND CurrentActiveWindow()
{
    UserLock lock(UserMutex());
    return g_appActive ? g_active : nullptr;
}

HWND ForeignWindowHandle(long pid, uint64_t remoteHandle, const std::u16string& className)
{
    UserLock lock(UserMutex());
    // The same remote window gets the same handle again, so a program can compare handles from
    // repeated FindWindowW calls.
    for (auto& [key, w] : g_windows)
        if (w->foreign && w->foreignPid == pid && w->foreignHandle == remoteHandle) return w->handle;
    auto w = std::make_shared<Window>();
    w->handle = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 0x10;
    // A foreign entry stands for a window of another process. It has no display window or
    // procedure of its own, so code that walks g_windows must skip it or treat it apart.
    w->foreign = true;
    w->foreignPid = pid;
    w->foreignHandle = remoteHandle;
    // A class object of its own, outside g_classes: GetClassNameW can read the name, but the class
    // cannot be found or used for creating windows here.
    w->windowClass = std::make_shared<WindowClass>();
    w->windowClass->name = className;
    g_windows[Key(w->handle)] = w;
    return w->handle;
}

// The display gave the window the focus. This is a real focus gain, so implicit activation is
// allowed again before Activate runs. An activation reported for a minimised window is ignored and
// leaves the flag as it was.
void DisplayActivated(HWND window)
{
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->minimized) return;
        g_focusLost = false;
    }
    Activate(window);
}

// The flag is set before the messages go out, so a handler that shows or moves a window during
// deactivation does not activate it again.
void DisplayDeactivated()
{
    {
        UserLock lock(UserMutex());
        g_focusLost = true;
    }
    DeactivateApplication();
}

// Minimises a top-level window; one already minimised is left alone. The rectangle and the
// maximised flag are kept for RestoreWindow. fromDisplay means that SDL has already done it, so
// SDL is not asked again and the size is reported without waiting.
void MinimizeWindow(HWND window, bool fromDisplay)
{
    bool wasActive;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign || w->minimized || !IsTopLevel(*w)) return;
        w->minimized = true;
        w->style |= WS_MINIMIZE;
        if (!fromDisplay && w->sdl != nullptr) SDL_MinimizeWindow(w->sdl);
        wasActive = g_appActive && g_active == window;
        // Minimising the active window counts as a focus loss. Activation is not passed to another
        // window; the application is deactivated below.
        if (wasActive) g_focusLost = true;
    }
    // ChangeRect would stop at a minimised window, so the empty size is reported directly.
    ReportGeometry(window, SIZE_MINIMIZED, !fromDisplay);
    if (wasActive) DeactivateApplication();
}

void MaximizeWindow(HWND window, bool fromDisplay)
{
    RECT rect;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign || !IsTopLevel(*w)) return;
        // Maximised and minimised together passes this test, so such a window comes back
        // maximised.
        if (w->maximized && !w->minimized) return;
        // Saved once on the way in. Saving again for a window already maximised would overwrite
        // the normal rectangle with the maximised one.
        if (!w->maximized) w->restoreRect = w->rect;
        w->minimized = false;
        w->maximized = true;
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        // The display has already chosen the place, so the window rectangle is worked back from
        // SDL's client area by adding the frame. With insets of 8 and 31, a client area at (0, 31)
        // gives a window at (-8, 0).
        if (fromDisplay && w->sdl != nullptr) {
            int x = 0, y = 0, cw = 0, ch = 0;
            SDL_GetWindowPosition(w->sdl, &x, &y);
            SDL_GetWindowSize(w->sdl, &cw, &ch);
            const RECT insets = FrameInsets(w->style, w->exStyle, HasMenuBar(*w));
            rect = RECT{x - insets.left, y - insets.top, x + cw + insets.right, y + ch + insets.bottom};
        } else {
            rect = MaximizedRect(*w);
        }
        if (fromDisplay) g_focusLost = false;
    }
    ChangeRect(window, rect, !fromDisplay, !fromDisplay);
    if (fromDisplay || MayActivateImplicitly()) Activate(window);
}

// Undoes one state per call. A minimised window comes back to its stored rectangle, still
// maximised if it was so before; a further call then returns it to restoreRect. A window in
// neither state is left alone.
void RestoreWindow(HWND window, bool fromDisplay)
{
    RECT rect;
    bool wasMinimized;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign || (!w->minimized && !w->maximized)) return;
        wasMinimized = w->minimized;
        if (wasMinimized) {
            w->minimized = false;
            w->style &= ~WS_MINIMIZE;
            if (!fromDisplay && w->sdl != nullptr) SDL_RestoreWindow(w->sdl);
            rect = w->rect;
            // The size reported while minimised was empty. An impossible value makes
            // ReportGeometry send WM_SIZE even to a window whose client area is empty when
            // restored.
            w->sentSize = SIZE{-1, -1};  // report the size again
            // Bringing a window back from minimised counts as the user's return, so the loss
            // recorded by MinimizeWindow is cleared.
            g_focusLost = false;
        } else {
            w->maximized = false;
            w->style &= ~WS_MAXIMIZE;
            rect = w->restoreRect;
        }
    }
    ChangeRect(window, rect, true, !fromDisplay);
    if (wasMinimized || MayActivateImplicitly()) Activate(window);
}

// Turns a size reported by the display into a window rectangle and offers it to the procedure with
// WM_SIZING before applying it. The corner stays; right and bottom move.
void DisplayResizedClient(HWND window, int width, int height)
{
    RECT proposed;
    int edge;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->minimized || !IsTopLevel(*w)) return;
        // The display window's own size (a large window's display holds only a part of it): a side
        // it kept is the client's side as it is.
        const SIZE current = ClientSize(*w), shown = DisplaySize(*w);
        // A size that the window already shows, such as the echo of one set by
        // SyncDisplayGeometry, ends here.
        if (shown.cx == width && shown.cy == height) return;
        // With a client area of 20000 by 600 the display window is 16384 by 600. If the display
        // reports 16384 by 700, the width is taken back to 20000 and just the height changes.
        if (width == shown.cx) width = current.cx;
        if (height == shown.cy) height = current.cy;
        const RECT insets = FrameInsets(w->style, w->exStyle, HasMenuBar(*w));
        proposed = RECT{w->rect.left, w->rect.top, w->rect.left + insets.left + width + insets.right,
                        w->rect.top + insets.top + height + insets.bottom};
        const bool wider = width != current.cx, higher = height != current.cy;
        // The display does not say which edge was dragged, so it is derived from the sides that
        // changed. Maximised windows use 0, which is no WMSZ value, and get no WM_SIZING.
        edge = wider && higher ? WMSZ_BOTTOMRIGHT : wider ? WMSZ_RIGHT : WMSZ_BOTTOM;
        if (w->maximized) edge = 0;
    }
    // The user's drag ends here: the procedure may still correct the rectangle, which is then
    // given to the display.
    if (edge != 0) NotifyWindow(window, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&proposed));
    // The procedure may have written a rectangle with negative extent; it is made empty before it
    // is stored.
    if (proposed.right < proposed.left) proposed.right = proposed.left;
    if (proposed.bottom < proposed.top) proposed.bottom = proposed.top;
    ChangeRect(window, proposed, true, false);
}

// Moves the window rectangle by the distance between the reported and the known client origin,
// which keeps its size and frame. A position the window already has is dropped, so moves made by
// SyncDisplayGeometry are not reported again.
void DisplayMovedClient(HWND window, int x, int y)
{
    RECT rect;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->minimized || !IsTopLevel(*w)) return;
        const RECT client = ClientRectOnScreen(*w);
        if (client.left == x && client.top == y) return;
        rect = w->rect;
        OffsetRect(&rect, x - client.left, y - client.top);
    }
    ChangeRect(window, rect, true, false);
}

} // namespace platform

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // The size field must match exactly, extra bytes are limited to 0 to 40 each, and the name
    // must be a real, non-empty string, since atoms are handed out here and not accepted.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
        windowClass->cbClsExtra < 0 || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra > 40 ||
        windowClass->cbWndExtra > 40 || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserLock lock(UserMutex());
    // The check and the insertion below happen under one lock, so two threads cannot register the
    // same name. Names are unique across the process whatever the instance, and differ by more
    // than case.
    if (FindClass(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = WideView(windowClass->lpszClassName);
    c->atom = g_nextAtom++;
    c->style = windowClass->style;
    c->procedure = windowClass->lpfnWndProc;
    c->classExtraBytes = windowClass->cbClsExtra;
    c->windowExtraBytes = windowClass->cbWndExtra;
    c->instance = windowClass->hInstance;
    c->icon = windowClass->hIcon;
    c->smallIcon = windowClass->hIconSm;
    c->cursor = windowClass->hCursor;
    c->background = windowClass->hbrBackground;
    c->extra.assign(static_cast<size_t>(windowClass->cbClsExtra), 0);
    g_classes.push_back(c);
    return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), windowClass->style, windowClass->lpfnWndProc, windowClass->cbClsExtra,
                   windowClass->cbWndExtra, windowClass->hInstance, windowClass->hIcon, windowClass->hCursor,
                   windowClass->hbrBackground, windowClass->lpszMenuName, windowClass->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

// Refuses while windows of the class exist, going by the count that CreateWindowExW raises and
// DestroyWindow lowers. The instance is not compared.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    UserLock lock(UserMutex());
    auto c = FindClass(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g_classes.erase(std::find(g_classes.begin(), g_classes.end(), c));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW windowClass)
{
    UserLock lock(UserMutex());
    auto c = FindClass(className);
    if (!c || windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    windowClass->style = c->style;
    windowClass->lpfnWndProc = c->procedure;
    windowClass->cbClsExtra = c->classExtraBytes;
    windowClass->cbWndExtra = c->windowExtraBytes;
    windowClass->hInstance = c->instance;
    windowClass->hIcon = c->icon;
    windowClass->hCursor = c->cursor;
    windowClass->hbrBackground = c->background;
    windowClass->lpszMenuName = nullptr;
    // Points into the class object and is not a copy, so it is valid as long as the class stays
    // registered.
    windowClass->lpszClassName = c->name.c_str();
    windowClass->hIconSm = c->smallIcon;
    return c->atom;
}

int GetClassNameW(HWND window, LPWSTR buffer, int size)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (buffer == nullptr || size <= 0) return 0;
    const std::u16string& name = w->windowClass->name;
    // Leaves room for the closing zero. With a size of 4 the name "Button" becomes "But" and the
    // result is 3.
    const int count = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::copy_n(name.begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

namespace {

// Reads a class field and, when asked, replaces it, returning the old value. A change reaches
// windows that share the class object. The procedure is the exception in effect: existing windows
// keep the copy they took when created, and just later ones use the new one.
ULONG_PTR ClassLong(HWND window, int index, bool set, LONG_PTR value)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return 0;
    WindowClass& c = *w->windowClass;
    // Handles pointer and integer fields alike. The two need different casts, and if constexpr
    // keeps the unsuitable cast from being compiled for a field type.
    auto swap = [&](auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        ULONG_PTR old;
        if constexpr (std::is_pointer_v<T>)
            old = reinterpret_cast<ULONG_PTR>(field);
        else
            old = static_cast<ULONG_PTR>(field);
        if (set) {
            if constexpr (std::is_pointer_v<T>)
                field = reinterpret_cast<T>(value);
            else
                field = static_cast<T>(value);
        }
        return old;
    };
    switch (index) {
    case GCLP_HCURSOR: return swap(c.cursor);
    case GCLP_HICON: return swap(c.icon);
    case GCLP_HICONSM: return swap(c.smallIcon);
    case GCLP_HBRBACKGROUND: return swap(c.background);
    case GCLP_WNDPROC: return swap(c.procedure);
    case GCLP_HMODULE: return swap(c.instance);
    case GCL_STYLE: return swap(c.style);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.windowExtraBytes);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.classExtraBytes);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

} // namespace

ULONG_PTR GetClassLongPtrW(HWND window, int index)
{
    return ClassLong(window, index, false, 0);
}

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value)
{
    return ClassLong(window, index, true, value);
}

// ---- Creation and destruction ---------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    std::shared_ptr<Window> w;
    CREATESTRUCTW create{};
    // Done before the lock is taken and before the window exists, so the creating thread is ready
    // for the messages sent below.
    EnsureThreadQueue();
    {
        UserLock lock(UserMutex());
        auto c = FindClass(className);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        w = std::make_shared<Window>();
        w->windowClass = c;
        w->thread = GetCurrentThreadId();
        w->procedure = c->procedure;
        // The three state bits are held back until WM_CREATE has been handled. If WS_VISIBLE were
        // set here, ShowState would see no change and neither show the display window nor send
        // WM_SHOWWINDOW.
        w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = exStyle;
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(c->windowExtraBytes), 0);
        w->title = WideView(windowName);
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
            // Without WS_CHILD the parent walks do not look for a parent that such a window does
            // not have.
            w->style &= ~WS_CHILD;
        } else if (style & WS_CHILD) {
            auto p = FindWindowObject(parent);
            // A child needs a parent in this process, because its position is computed from the
            // parent's client area. An owner, below, just has to be a known handle.
            if (!p || p->foreign) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            w->parent = parent;
        } else if (parent != nullptr) {
            auto p = FindWindowObject(parent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            w->owner = parent;
        }
        w->menu = menu;
        // Default placement: cascaded from the work area's corner, three quarters of the screen. A
        // message-only window has no place on a display and does not start one.
        if (!(style & WS_CHILD) && !w->messageOnly) {
            const std::vector<DisplayInfo> displays = Displays();
            const RECT work = displays.empty() ? RECT{0, 0, 1024, 768} : displays[0].work;
            if (x == CW_USEDEFAULT) {
                // Moves 26 pixels per window and starts over after eight: steps 0, 26, up to 182,
                // then 0 again. CW_USEDEFAULT in x decides for y as well, and likewise width for
                // height.
                const int step = 26 * (g_defaultPlacement++ % 8);
                x = work.left + step;
                y = work.top + step;
            }
            if (width == CW_USEDEFAULT) {
                // A work area of 1024 by 768 gives a window of 768 by 576.
                width = (work.right - work.left) * 3 / 4;
                height = (work.bottom - work.top) * 3 / 4;
            }
        } else {
            if (x == CW_USEDEFAULT) x = y = 0;
            if (width == CW_USEDEFAULT) width = height = 0;
        }
        // Negative sizes count as 0, and the size may be cut to the tracking limit. Style and
        // messageOnly must be set by now, since HeldRect decides by them.
        w->rect = HeldRect(*w, RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)});
        // CREATESTRUCT should report the size the window really has after HeldRect. Sizes of zero
        // or less are passed on as the caller gave them.
        if (width > 0) width = w->rect.right - w->rect.left;
        if (height > 0) height = w->rect.bottom - w->rect.top;
        w->restoreRect = w->rect;
        w->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 0x10;
        if (IsTopLevel(*w) && !w->messageOnly) {
            // On failure the window is not yet in the table or counted in its class, so returning
            // drops it completely.
            if (!CreateDisplayWindow(*w)) return nullptr;
            const SIZE size = DisplaySize(*w);
            ResizePicture(w->picture, size.cx, size.cy);
        }
        ++c->windows;
        g_windows[Key(w->handle)] = w;
        // Carries the caller's full style, with the state bits held back above. The strings are
        // the caller's own pointers, which hold for the duration of this call.
        create = CREATESTRUCTW{parameter, instance, menu, parent, height, width, y, x,
                               static_cast<LONG>(style), windowName, className, exStyle};
    }
    const HWND handle = w->handle;
    // The window is in the table and the lock released, so the procedure can use the handle. A
    // refusal here, or -1 from WM_CREATE, destroys the window; the last error is set afterwards
    // because the destruction may change it.
    if (!SendToWindow(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (SendToWindow(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The procedure may have destroyed its own window while handling WM_CREATE.
    if (!IsWindow(handle)) return nullptr;
    ReportGeometry(handle, SIZE_RESTORED, true);
    if (IsTopLevel(*w) && !w->messageOnly) RegisterDesktopWindow(handle, w->windowClass->name, w->title);
    // Shows the window with the state bits held back above. WS_MINIMIZE and WS_MAXIMIZE count just
    // together with WS_VISIBLE, and minimised wins when both are given.
    if (style & WS_VISIBLE) {
        if (style & WS_MINIMIZE)
            ShowWindow(handle, SW_SHOWMINIMIZED);
        else if (style & WS_MAXIMIZE)
            ShowWindow(handle, SW_SHOWMAXIMIZED);
        else
            ShowWindow(handle, SW_SHOW);
    }
    return IsWindow(handle) ? handle : nullptr;
}

// Takes a window down in fixed order: hide, pass on activation, WM_DESTROY, children,
// WM_NCDESTROY, display window and table entry, and at last the owned windows. It has to run on
// the thread that created the window. The local shared pointer keeps the object alive after its
// entry is erased.
BOOL DestroyWindow(HWND window)
{
    std::shared_ptr<Window> w = LocalWindow(window);
    if (!w) return FALSE;
    if (w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        UserLock lock(UserMutex());
        // A WM_DESTROY handler may call DestroyWindow again; the second call succeeds without
        // doing the work twice.
        if (w->destroying) return TRUE;
    }
    if (w->style & WS_VISIBLE) ShowState(window, false);
    // ShowState passes activation on for a visible window, but a window can be active without
    // being visible, so this call covers that case.
    LeaveActivation(window);
    {
        UserLock lock(UserMutex());
        // From here on Activate refuses the window and TopLevelWindows leaves it out, so it cannot
        // become active again while its procedure handles the last messages.
        w->destroying = true;
        if (g_focus == window) g_focus = nullptr;
        if (g_capture == window) g_capture = nullptr;
    }
    SendToWindow(window, WM_DESTROY, 0, 0);
    {
        UserLock lock(UserMutex());
        for (HWND child : ChildrenOf(window)) {
            // Destroying a child sends messages, which must not happen under the lock. The loop
            // runs over a copied list, so the table may change meanwhile.
            lock.unlock();
            DestroyWindow(child);
            lock.lock();
        }
    }
    // Sent while the table entry still exists, so the procedure can still use the handle. Children
    // are destroyed first and thus before the parent's last message.
    SendToWindow(window, WM_NCDESTROY, 0, 0);
    UnregisterDesktopWindow(window);
    // Clears what is still kept for this handle, after the last message has been sent and before
    // the entry goes.
    ForgetWindowMessages(window, w->thread);
    {
        UserLock lock(UserMutex());
        DestroyDisplayWindow(*w);
        if (w->region != nullptr) DeleteRegionHandle(w->region);
        w->region = nullptr;
        // At 0 the class can be unregistered again.
        --w->windowClass->windows;
        g_windows.erase(Key(window));
        // A focus loss or minimise belongs to the windows that saw it: with no display window
        // left, the next window shown starts afresh and is active.
        if (TopLevelWindows().empty()) g_focusLost = false;
        // Owned windows go with their owner.
        std::vector<HWND> owned;
        // Collected under the lock and destroyed after it is released, for the same reason as the
        // children. Each of them removes its own owned windows in turn.
        for (auto& [key, other] : g_windows)
            if (other->owner == window && !other->foreign) owned.push_back(other->handle);
        lock.unlock();
        for (HWND o : owned) DestroyWindow(o);
    }
    return TRUE;
}

// Stays true during destruction until the table entry is erased, which lets the last messages
// through. For a window of another process the entry alone proves nothing, so the desktop is asked
// whether it is still alive.
BOOL IsWindow(HWND window)
{
    if (window == kDesktopWindow) return TRUE;
    auto w = FindWindowObject(window);
    if (!w) return FALSE;
    if (w->foreign) return DesktopWindowAlive(w->foreignPid, w->foreignHandle) ? TRUE : FALSE;
    return TRUE;
}

// A child is visible only if its whole chain of parents is. The walk ends at the first hidden
// window or at the top-level one; a foreign window or a missing parent gives FALSE.
BOOL IsWindowVisible(HWND window)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(window);
    while (w && !w->foreign) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        w = FindWindowObject(w->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND window)
{
    auto w = FindWindowObject(window);
    return w && w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window)
{
    auto w = FindWindowObject(window);
    return w && w->maximized && !w->minimized ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window)
{
    auto w = FindWindowObject(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    bool wasDisabled;
    {
        UserLock lock(UserMutex());
        auto w = LocalWindow(window);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Nothing changed, so no WM_ENABLE. The result tells whether the window was disabled before,
    // not whether the call succeeded.
    if (wasDisabled == !enable) return wasDisabled;
    SendToWindow(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

HWND GetParent(HWND window)
{
    auto w = FindWindowObject(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetDesktopWindow()
{
    return kDesktopWindow;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    auto w = FindWindowObject(window);
    if (!w && window != kDesktopWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The desktop has no entry, so it is reported with this process's id and thread 0.
    if (processId != nullptr) *processId = w && w->foreign ? static_cast<DWORD>(w->foreignPid) : static_cast<DWORD>(getpid());
    return w ? w->thread : 0;
}

// ---- Showing and placement ------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    if (w->messageOnly) return FALSE;
    // Taken before any change, because the result is the earlier visibility and not success.
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    switch (command) {
    case SW_HIDE:
        ShowState(window, false);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        // Made visible first, then minimised, so WM_SHOWWINDOW comes before the WM_SIZE for the
        // minimised state.
        ShowState(window, true);
        MinimizeWindow(window, false);
        break;
    case SW_SHOWMAXIMIZED:
        ShowState(window, true);
        MaximizeWindow(window, false);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        ShowState(window, true);
        // The flags are read after ShowState, whose WM_SHOWWINDOW handler may have changed them.
        // RestoreWindow takes care of activation itself.
        if (w->minimized || w->maximized)
            RestoreWindow(window, false);
        else if (IsTopLevel(*w) && MayActivateImplicitly())
            Activate(window);
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        // The one way of showing that asks for no activation at all.
        ShowState(window, true);
        break;
    case SW_SHOW:
    default:
        ShowState(window, true);
        if (IsTopLevel(*w) && !w->minimized && MayActivateImplicitly()) Activate(window);
        break;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    // Sends WM_PAINT straight to the procedure, so painting is done when the call returns. Without
    // a pending update rectangle, or while the window is hidden, nothing is sent and the update
    // stays for later.
    bool paint;
    {
        UserLock lock(UserMutex());
        auto w = LocalWindow(window);
        if (!w) return FALSE;
        paint = !RectEmpty(w->update) && (w->style & WS_VISIBLE);
    }
    if (paint) SendToWindow(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    // Negative sizes become 0: position (10, 10) with size -5 by 20 gives (10, 10, 10, 30).
    RECT rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    {
        UserLock lock(UserMutex());
        rect = HeldRect(*w, rect);
    }
    ChangeRect(window, rect, true, true);
    if (repaint) {
        UserLock lock(UserMutex());
        InvalidateWhole(*w, true);
    }
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        UserLock lock(UserMutex());
        if (insertAfter == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
        SyncDisplayStyle(*w);
        if (w->sdl != nullptr && insertAfter != HWND_BOTTOM && !NonInteractive() && (w->style & WS_VISIBLE))
            SDL_RaiseWindow(w->sdl);
    }
    // Hiding comes before the move and showing after it, so in both cases the window changes place
    // while hidden.
    if (flags & SWP_HIDEWINDOW) ShowState(window, false);
    RECT rect;
    {
        UserLock lock(UserMutex());
        rect = w->rect;
    }
    // Shifts by the difference, which keeps the size. From (100, 100, 300, 200) to x 150, y 100
    // the offset is (50, 0) and the result (150, 100, 350, 200). The size below is then measured
    // from the new corner.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&rect, x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
        UserLock lock(UserMutex());
        rect = HeldRect(*w, rect);
    }
    // Runs even with SWP_NOMOVE and SWP_NOSIZE. A style changed earlier through SetWindowLongW
    // alters the client area of the same rectangle, and this is where WM_SIZE and WM_MOVE for it
    // are sent.
    ChangeRect(window, rect, true, true);
    if (flags & SWP_SHOWWINDOW) ShowState(window, true);
    if (!(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && IsTopLevel(*w) && (w->style & WS_VISIBLE) && !w->minimized &&
        MayActivateImplicitly())
        Activate(window);
    if (!(flags & SWP_NOREDRAW) && (flags & SWP_FRAMECHANGED)) {
        UserLock lock(UserMutex());
        InvalidateWhole(*w, true);
    }
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    // Goes through the procedure, which may handle or change the text; the title is stored by
    // SetWindowTitle as the message's default.
    return SendToWindow(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    const std::u16string wide = text != nullptr ? Cp932ToUtf16(text) : std::u16string();
    // Null stays null and does not become an empty string, so the procedure sees what the caller
    // passed.
    return SetWindowTextW(window, text != nullptr ? wide.c_str() : nullptr);
}

namespace platform {

// WM_SETTEXT's default: the window's title (and the display window's caption).
void SetWindowTitle(HWND window, LPCWSTR text)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(window);
    if (!w) return;
    w->title = WideView(text);
    if (w->sdl != nullptr) SDL_SetWindowTitle(w->sdl, Utf16ToUtf8(w->title).c_str());
    if (IsTopLevel(*w) && !w->messageOnly) UpdateDesktopWindowTitle(window, w->title);
}

} // namespace platform

// Reads the stored title without asking the procedure. At most size - 1 UTF-16 units are copied
// and the result is closed with a zero; the count leaves the zero out.
int GetWindowTextW(HWND window, LPWSTR buffer, int size)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w || buffer == nullptr || size <= 0) return 0;
    const int count = std::min<int>(static_cast<int>(w->title.size()), size - 1);
    std::copy_n(w->title.begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

int GetWindowTextLengthW(HWND window)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    return w ? static_cast<int>(w->title.size()) : 0;
}

// Differs from GetWindowLongPtrW just in how many extra bytes a non-negative index reads.
LONG_PTR GetWindowLongW(HWND window, int index)
{
    return WindowLong(window, index, false, false, 0);
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value)
{
    return WindowLong(window, index, false, true, value);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    return WindowLong(window, index, true, false, 0);
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    return WindowLong(window, index, true, true, value);
}

// ---- Geometry -------------------------------------------------------------------------------

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Uses the same insets as ClientRectOnScreen, so a window made with the result gets the client
    // area asked for. With caption and sizing frame, (0, 0, 640, 480) becomes (-8, -31, 648, 488),
    // a window of 656 by 519.
    const RECT insets = FrameInsets(style, exStyle, menu != FALSE);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (window == kDesktopWindow) {
        *rect = VirtualScreen();
        return TRUE;
    }
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    *rect = w->rect;
    // A child's stored rectangle is relative to its parent's client area and has to be shifted to
    // the screen.
    if (w->style & WS_CHILD) {
        if (auto parent = FindWindowObject(w->parent)) {
            const RECT origin = ClientRectOnScreen(*parent);
            OffsetRect(rect, origin.left, origin.top);
        }
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (window == kDesktopWindow) {
        const RECT screen = VirtualScreen();
        *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
        return TRUE;
    }
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    // The client area starts at (0, 0) by definition. A minimised window gives an empty one.
    const SIZE size = ClientSize(*w);
    *rect = RECT{0, 0, size.cx, size.cy};
    return TRUE;
}

namespace {

// Moves a point by the window's client origin: direction +1 client -> screen, -1 back.
BOOL MoveByClientOrigin(HWND window, LPPOINT point, int direction)
{
    if (point == nullptr) return FALSE;
    // Desktop coordinates are taken as screen coordinates, so the point stays as it is.
    if (window == kDesktopWindow) return TRUE;
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    const POINT origin = ClientOrigin(*w);
    point->x += direction * origin.x;
    point->y += direction * origin.y;
    return TRUE;
}

} // namespace

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    return MoveByClientOrigin(window, point, 1);
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    return MoveByClientOrigin(window, point, -1);
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    // Null stands for the screen, whose origin stays (0, 0). With client origins at (100, 50) and
    // (30, 20) the shift is (70, 30), and the point (5, 5) becomes (75, 35).
    POINT a{0, 0}, b{0, 0};
    if (from != nullptr && !ClientToScreen(from, &a)) return 0;
    if (to != nullptr && !ClientToScreen(to, &b)) return 0;
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A result of 0 can mean failure or a shift of zero. Clearing the last error lets a caller
    // tell the two apart.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(static_cast<int16_t>(dx)), static_cast<WORD>(static_cast<int16_t>(dy)));
}

HWND WindowFromPoint(POINT point)
{
    UserLock lock(UserMutex());
    HWND found = nullptr;
    // The newest visible window under the point; children before their parent.
    for (auto& [key, w] : g_windows) {
        if (w->foreign || w->messageOnly || w->destroying || !IsWindowVisible(w->handle) || w->minimized) continue;
        RECT r;
        if (!GetWindowRect(w->handle, &r)) continue;
        // Later matches replace earlier ones, so the newest window wins. Right and bottom edges
        // lie outside the window, so neighbours do not both match.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) found = w->handle;
    }
    return found;
}

// Searches the windows of this process first and then asks the desktop for those of others, which
// get a local handle. A null class or title matches everything; classes compare without case,
// titles exactly.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    std::u16string cls = className != nullptr && !IS_INTRESOURCE(className) ? std::u16string(WideView(className)) : u"";
    if (className != nullptr && IS_INTRESOURCE(className)) {
        UserLock lock(UserMutex());
        auto c = FindClass(className);
        if (!c) return nullptr;
        cls = c->name;
    }
    const std::u16string title = windowName != nullptr ? std::u16string(WideView(windowName)) : u"";
    {
        // The lock covers the search of the local table and is released before the desktop is
        // asked.
        UserLock lock(UserMutex());
        for (auto& [key, w] : g_windows) {
            if (w->foreign || w->destroying || w->messageOnly || !IsTopLevel(*w)) continue;
            if (className != nullptr && !EqualNoCase(w->windowClass->name, cls)) continue;
            if (windowName != nullptr && w->title != title) continue;
            return w->handle;
        }
    }
    long pid = 0;
    uint64_t remote = 0;
    if (FindDesktopWindow(className != nullptr ? &cls : nullptr, windowName != nullptr ? &title : nullptr, pid, remote))
        return ForeignWindowHandle(pid, remote, cls);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const std::u16string cls = className != nullptr ? Cp932ToUtf16(className) : u"";
    const std::u16string title = windowName != nullptr ? Cp932ToUtf16(windowName) : u"";
    return FindWindowW(className != nullptr ? cls.c_str() : nullptr, windowName != nullptr ? title.c_str() : nullptr);
}

// ---- Activation and focus -------------------------------------------------------------------

HWND GetActiveWindow()
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(g_active);
    // A thread sees the active window just when it owns it; for other threads the result is null.
    return g_appActive && w && w->thread == GetCurrentThreadId() ? g_active : nullptr;
}

HWND SetActiveWindow(HWND window)
{
    HWND previous = GetActiveWindow();
    auto w = LocalWindow(window);
    if (!w) return nullptr;
    HWND top = TopLevelOf(window);
    bool appActive;
    {
        UserLock lock(UserMutex());
        appActive = g_appActive;
    }
    // While the process is active, activation may move freely between its windows. Otherwise it is
    // subject to the same rule as showing a window, so it does not follow a real focus loss.
    if (appActive || MayActivateImplicitly()) Activate(top);
    return previous;
}

HWND GetForegroundWindow()
{
    return CurrentActiveWindow();
}

BOOL SetForegroundWindow(HWND window)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    HWND top = TopLevelOf(window);
    {
        UserLock lock(UserMutex());
        // An explicit request for the foreground overrides an earlier focus loss, unlike
        // BringWindowToTop, which respects it.
        g_focusLost = false;
        auto t = FindWindowObject(top);
        if (t && t->sdl != nullptr && !NonInteractive() && (t->style & WS_VISIBLE)) SDL_RaiseWindow(t->sdl);
    }
    Activate(top);
    return TRUE;
}

BOOL BringWindowToTop(HWND window)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    HWND top = TopLevelOf(window);
    {
        UserLock lock(UserMutex());
        auto t = FindWindowObject(top);
        if (t && t->sdl != nullptr && !NonInteractive() && (t->style & WS_VISIBLE)) SDL_RaiseWindow(t->sdl);
    }
    // Raising does not depend on activation: after a focus loss the window still comes to the top
    // but is not activated.
    if (MayActivateImplicitly() && (w->style & WS_VISIBLE)) Activate(top);
    return TRUE;
}

HWND GetFocus()
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(g_focus);
    return w && w->thread == GetCurrentThreadId() ? g_focus : nullptr;
}

// Moves the focus and tells the old window before the new one. Null takes the focus away and sends
// just WM_KILLFOCUS. Setting the window that already has it sends nothing.
HWND SetFocus(HWND window)
{
    HWND old;
    DWORD thread = 0;
    {
        UserLock lock(UserMutex());
        if (window != nullptr) {
            auto w = LocalWindow(window);
            if (!w) return nullptr;
            thread = w->thread;
        }
        old = g_focus;
        if (old == window) return old;
        // Set before the messages go out, so a WM_KILLFOCUS handler that calls GetFocus does not
        // find its own window any more.
        g_focus = window;
    }
    if (old != nullptr && IsWindow(old)) SendToWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr) {
        // Keys released while the thread had no focus reached no window of it.
        TakeDisplayKeyState(thread);
        SendToWindow(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL)
{
    return TRUE;
}

BOOL FlashWindow(HWND window, BOOL)
{
    auto w = FindWindowObject(window);
    // The first test matters: with no active window the second lookup gives null as well, and an
    // unknown handle would compare equal to it.
    return w && w == FindWindowObject(CurrentActiveWindow()) ? TRUE : FALSE;
}

HWND SetCapture(HWND window)
{
    UserLock lock(UserMutex());
    HWND old = g_capture;
    // An unknown handle releases the capture instead of storing a handle that no window answers
    // to. SDL is told just once video has started, since message-only programs may never start it.
    g_capture = FindWindowObject(window) ? window : nullptr;
    if (VideoStarted()) SDL_CaptureMouse(g_capture != nullptr ? SDL_TRUE : SDL_FALSE);
    return old;
}

BOOL ReleaseCapture()
{
    SetCapture(nullptr);
    return TRUE;
}

HWND GetCapture()
{
    UserLock lock(UserMutex());
    return g_capture;
}

// ---- Painting -------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    if (window == nullptr) return TRUE;  // the whole desktop: nothing of ours to paint
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    const SIZE size = ClientSize(*w);
    const RECT all{0, 0, size.cx, size.cy};
    // Cut to the client area. With a client area of 100 by 100, (50, 50, 200, 200) becomes (50,
    // 50, 100, 100); a part wholly outside succeeds without waking the thread.
    const RECT area = rect != nullptr ? RectIntersect(*rect, all) : all;
    if (RectEmpty(area)) return TRUE;
    // The update area is one bounding rectangle, so two distant corners together mark what lies
    // between them too.
    w->update = RectUnion(w->update, area);
    w->erase = w->erase || erase;
    WakeThread(w->thread);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    if (rect == nullptr) {
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
        return TRUE;
    }
    // A bounding rectangle cannot lose an inner part; it shrinks only when a side is covered.
    RECT& u = w->update;
    if (rect->left <= u.left && rect->right >= u.right) {
        // With an update of (0, 0, 100, 100), validating (0, 0, 100, 40) moves the top to 40.
        // Validating (20, 20, 40, 40) covers no full side and changes nothing.
        if (rect->top <= u.top && rect->bottom > u.top) u.top = std::min(rect->bottom, u.bottom);
        if (rect->bottom >= u.bottom && rect->top < u.bottom) u.bottom = std::max(rect->top, u.top);
    }
    if (rect->top <= u.top && rect->bottom >= u.bottom) {
        if (rect->left <= u.left && rect->right > u.left) u.left = std::min(rect->right, u.right);
        if (rect->right >= u.right && rect->left < u.right) u.right = std::max(rect->left, u.left);
    }
    // Brings the different forms of an empty rectangle to zero and drops the erase request, since
    // no paint is left to carry it out.
    if (RectEmpty(u)) u = RECT{0, 0, 0, 0}, w->erase = false;
    return TRUE;
}

// Reports the pending update without clearing it, so asking does not cancel the paint.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    if (rect != nullptr) *rect = w->update;
    return RectEmpty(w->update) ? FALSE : TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags)
{
    // The order matters when flags are combined: the update rectangle is changed first, and the
    // immediate paint then sees the result.
    if (flags & RDW_INVALIDATE) InvalidateRect(window, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE) ValidateRect(window, rect);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(window);
    return TRUE;
}

// ---- Test interface -------------------------------------------------------------------------

long PlatformTest::LiveWindowCount()
{
    // Counts children, message-only windows and windows still being destroyed; entries that stand
    // for windows of other processes are left out.
    UserLock lock(UserMutex());
    long count = 0;
    for (auto& [key, w] : g_windows)
        if (!w->foreign) ++count;
    return count;
}
