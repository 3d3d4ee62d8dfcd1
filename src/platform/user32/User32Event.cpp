// The display's events (SDL) turned into the messages a window procedure expects, and the test
// interface that injects such events.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "core/DisplayFeed.h"
#include "core/PlatformKeys.h"
#include "core/PlatformPath.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Injected window events carry this mark and are listed until the pump takes them, so that a
// non-interactive run can tell them from the display's own. The mark alone is not enough: SDL
// leaves the padding of its own events uninitialised, so that any value turns up there now and
// then (a focus loss of the display's own then deactivated the window for good).
constexpr Uint8 kInjected = 0xA5;

// Serves as the key that ties an injected event to its list entry. There is no separate serial
// number, so two injections with the same four values cannot be told apart, and need not be.
struct InjectedWindowEvent {
    Uint32 windowId;
    Uint8 event;
    Sint32 data1, data2;
    // Compares all four fields in turn, so a lookup succeeds only for an event equal in each of
    // them.
    bool operator<(const InjectedWindowEvent& o) const
    {
        return std::tie(windowId, event, data1, data2) < std::tie(o.windowId, o.event, o.data1, o.data2);
    }
};
// Guards g_injected alone. It is released before UserMutex is taken for the push, so the two are
// not nested here.
std::mutex g_injectedMutex;
// A multiset, because the same event may be injected twice before the pump runs; each arrival then
// uses up one entry.
std::multiset<InjectedWindowEvent> g_injected;

// Whether the event is one the test interface pushed; takes it off the list.
bool TakeInjected(const SDL_WindowEvent& e)
{
    if (e.padding3 != kInjected) return false;
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    const auto it = g_injected.find(InjectedWindowEvent{e.windowID, e.event, e.data1, e.data2});
    if (it == g_injected.end()) return false;
    // Erasing by iterator removes a single entry. Erasing by value would drop all equal ones, and
    // the second of two identical injections would pass for the display's own.
    g_injected.erase(it);
    return true;
}

// File names gathered per SDL window between the begin and the complete event of a drop. Only
// DropEvent touches it, on the video thread, so it has no lock.
std::map<Uint32, std::vector<std::u16string>> g_pendingDrops;
// Modifier state carried from one injected key to the next, guarded by UserMutex. It starts with
// Num Lock on, which keeps KeyEvent from remapping injected keypad keys, and no injected key
// clears that bit.
Uint16 g_injectedModifiers = KMOD_NUM;

// Events can still be queued for a window that is gone or being destroyed. Both cases give null
// here.
std::shared_ptr<Window> EventWindow(Uint32 windowId)
{
    auto w = WindowFromSdlId(windowId);
    return w && !w->destroying ? w : nullptr;
}

// Reads the key state at the time of conversion, so a handler has to record its own button first.
// A left press with Ctrl held gives MK_LBUTTON | MK_CONTROL, its release only MK_CONTROL.
WPARAM MouseKeyFlags()
{
    WPARAM flags = 0;
    if (AsyncKeyDown(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (AsyncKeyDown(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (AsyncKeyDown(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (AsyncKeyDown(VK_XBUTTON1)) flags |= MK_XBUTTON1;
    if (AsyncKeyDown(VK_XBUTTON2)) flags |= MK_XBUTTON2;
    if (AsyncKeyDown(VK_LSHIFT) || AsyncKeyDown(VK_RSHIFT)) flags |= MK_SHIFT;
    if (AsyncKeyDown(VK_LCONTROL) || AsyncKeyDown(VK_RCONTROL)) flags |= MK_CONTROL;
    return flags;
}

// Asks for the two sides rather than VK_MENU, since KeyEvent derives the generic key's state from
// this very answer.
bool AltDown()
{
    return AsyncKeyDown(VK_LMENU) || AsyncKeyDown(VK_RMENU);
}

bool CtrlDown()
{
    return AsyncKeyDown(VK_LCONTROL) || AsyncKeyDown(VK_RCONTROL);
}

// Keys go to the focus window when it lies in the window the display reports, else to that
// window.
HWND KeyWindow(Uint32 windowId)
{
    auto w = EventWindow(windowId);
    HWND target = KeyboardTarget();
    // Also the path for keys injected without a window, whose id is 0. The result may be null,
    // which callers check.
    if (!w) return target;
    if (target != nullptr && TopLevelOf(target) == w->handle) return target;
    return w->handle;
}

// Peeks without removing anything. The type range skips other kinds of event, so the gain must be
// the first window event waiting; any other window event ahead of it makes the answer false.
// Nothing is pumped here, so a gain that is not yet queued is not seen.
bool NextEventIsOwnFocusGain()
{
    SDL_Event next;
    UserLock lock(UserMutex());
    const int found = SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    return found > 0 && next.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && EventWindow(next.window.windowID);
}

void WindowEvent(const SDL_WindowEvent& e)
{
    // Done before the window check, so that an injected event for a window already gone still
    // leaves the list. A leftover entry could later match an event of the display's own.
    const bool injected = TakeInjected(e);
    auto w = EventWindow(e.windowID);
    if (!w) return;
    const HWND h = w->handle;
    // In a non-interactive run only injected activation changes count.
    const bool trusted = injected || !NonInteractive();
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: {
        UserLock lock(UserMutex());
        // Only a window that has presented at least once has a picture to show again; one that has
        // not is just invalidated.
        if (w->picture.presentCount > 0) w->picture.dirty = true;
        // Released first, so that InvalidateRect is not called with the lock held.
        lock.unlock();
        InvalidateRect(h, nullptr, FALSE);
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        DisplayMovedClient(h, e.data1, e.data2);
        break;
    // SDL sends this for each size change, whoever caused it. The RESIZED event that can follow
    // falls to the default case, so one change is not handled twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        DisplayResizedClient(h, e.data1, e.data2);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (trusted) MinimizeWindow(h, true);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (trusted) MaximizeWindow(h, true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (trusted) RestoreWindow(h, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (trusted) DisplayActivated(h);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Focus moving to another window of ours is no loss for the process.
        if (trusted && !NextEventIsOwnFocusGain()) DisplayDeactivated();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Sent as the system menu's close command, so the window procedure can refuse it or ask
        // first. Nothing is destroyed here.
        PostToWindowQueue(h, WM_SYSCOMMAND, SC_CLOSE, 0, false);
        break;
    default:
        break;
    }
}

// Works out the virtual key, records its state and only then builds the message, because the Alt
// and Ctrl tests below read the state just recorded. Characters do not come from here but from
// TextEvent.
void KeyEvent(const SDL_KeyboardEvent& e)
{
    const KeyMapping* key = KeyFromScancode(e.keysym.scancode);
    if (key == nullptr) return;
    // Starts from the key's position. On a German layout the key at the US Y position reports 'z'
    // and so becomes 'Z', while the scan code in lParam still names the position.
    uint8_t vk = key->vk;
    // Letters follow the keyboard layout; other keys their position.
    if (e.keysym.sym >= 'a' && e.keysym.sym <= 'z') vk = static_cast<uint8_t>(e.keysym.sym - 'a' + 'A');
    if (!(e.keysym.mod & KMOD_NUM)) vk = NumLockOffVirtualKey(vk);
    const HWND target = KeyWindow(e.windowID);
    const bool down = e.type == SDL_KEYDOWN;
    // Must be read before the state is overwritten, as it supplies bit 30. On auto-repeat the key
    // is already down, so the bit is set.
    const bool wasDown = AsyncKeyDown(vk);
    SetAsyncKeyState(vk, down);
    const uint8_t generic = GenericVirtualKey(vk);
    if (generic != vk) {
        // The generic key stays down while either side is held: releasing left Shift with right
        // Shift still down leaves VK_SHIFT down.
        const bool anyDown = generic == VK_SHIFT     ? AsyncKeyDown(VK_LSHIFT) || AsyncKeyDown(VK_RSHIFT)
                             : generic == VK_CONTROL ? CtrlDown()
                                                     : AltDown();
        SetAsyncKeyState(generic, anyDown);
    }
    // Comes after the state updates, so that a key released while no window can take it does not
    // stay recorded as down.
    if (target == nullptr) return;
    // When Alt itself is released, AltDown() is already false; the second test still makes that a
    // WM_SYSKEYUP.
    const bool alt = AltDown() || (!down && generic == VK_MENU);
    // Alt+F4 is a system key. Ctrl+Alt, which is how AltGr appears, gives ordinary messages, and
    // F10 is a system key with or without modifiers.
    const bool system = (alt && !CtrlDown()) || vk == VK_F10;
    const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The low word is a repeat count of 1, since each SDL repeat is posted as its own message.
    // Releasing a held key without Alt gives 0xC0000001 plus the scan bits.
    LPARAM lParam = static_cast<LPARAM>(1u | KeyMessageScanBits(key->dik));
    if (AltDown()) lParam |= 1 << 29;
    if (wasDown) lParam |= 1 << 30;
    if (!down) lParam |= static_cast<LPARAM>(1u << 31);
    // The procedure receives the generic key, such as VK_SHIFT; the side remains available through
    // the key state.
    PostToWindowQueue(target, message, generic, lParam, true);
}

void TextEvent(const SDL_TextInputEvent& e)
{
    const HWND target = KeyWindow(e.windowID);
    if (target == nullptr) return;
    const std::u16string text = Utf8ToUtf16(e.text);
    // A true result means the input method has taken the text, so no character messages may follow
    // or it would arrive twice.
    if (ImeResultFromDisplay(target, text)) return;
    // Ctrl+Alt counts as AltGr, so characters typed with it arrive as plain WM_CHAR.
    const UINT message = AltDown() && !CtrlDown() ? WM_SYSCHAR : WM_CHAR;
    // One message per UTF-16 unit: a character beyond U+FFFF arrives as two, high surrogate first.
    for (char16_t unit : text) PostToWindowQueue(target, message, unit, 1, false);
}

// Shared by the plain and the extended composition event. The text is converted into a string of
// its own, so the caller may free its buffer afterwards.
void EditingEvent(Uint32 windowId, const char* utf8, int start)
{
    const HWND target = KeyWindow(windowId);
    if (target == nullptr) return;
    const std::u16string text = Utf8ToUtf16(utf8 != nullptr ? utf8 : "");
    // SDL counts the cursor in characters; the input method in UTF-16 units.
    int cursor = 0;
    // Steps two units over a high surrogate. For an "a", an emoji and a "b" with start 2, the
    // cursor goes 0, 1, 3. A lone high surrogate at the end could step past the text, hence the
    // clamp in the call below.
    for (int chars = 0; cursor < static_cast<int>(text.size()) && chars < start; ++chars)
        cursor += (text[static_cast<size_t>(cursor)] & 0xFC00) == 0xD800 ? 2 : 1;
    ImeCompositionFromDisplay(target, text, std::min<int>(cursor, static_cast<int>(text.size())));
}

// A null window means the event has no live window and is to be dropped. The point is relative to
// this window, which under capture need not be the one SDL named.
struct MouseTarget {
    HWND window = nullptr;
    POINT client{0, 0};
};

// Turns SDL's window coordinates into screen coordinates, then into those of the receiving window.
// With the client area at (100, 50), the point (10, 20) is (110, 70) on screen; a capturing window
// at (300, 200) gets (-190, -130).
MouseTarget MouseAt(Uint32 windowId, int x, int y)
{
    MouseTarget t;
    auto w = EventWindow(windowId);
    if (!w) return t;
    RECT client;
    {
        UserLock lock(UserMutex());
        client = ClientRectOnScreen(*w);
    }
    // Recorded for the wheel and drop handlers too, which take their position from here.
    TrackCursor(POINT{client.left + x, client.top + y});
    t.window = w->handle;
    const HWND capture = GetCapture();
    if (capture != nullptr && IsWindow(capture)) t.window = capture;
    POINT p{client.left + x, client.top + y};
    ScreenToClient(t.window, &p);
    t.client = p;
    return t;
}

void MouseMotion(const SDL_MouseMotionEvent& e)
{
    const MouseTarget t = MouseAt(e.windowID, e.x, e.y);
    if (t.window == nullptr) return;
    // The low word carries the hit code, the high word the message that caused the request.
    NotifyWindow(t.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(t.window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    PostToWindowQueue(t.window, WM_MOUSEMOVE, MouseKeyFlags(), PointLParam(t.client.x, t.client.y), true);
}

void MouseButton(const SDL_MouseButtonEvent& e)
{
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    uint8_t vk;
    UINT message;
    WPARAM extra = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON, message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON, message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON, message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: vk = VK_XBUTTON1, message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP, extra = XBUTTON1; break;
    case SDL_BUTTON_X2: vk = VK_XBUTTON2, message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP, extra = XBUTTON2; break;
    default: return;
    }
    // Set before the window is looked up, so a release is recorded even when no window takes it,
    // and before MouseKeyFlags reads it for the message.
    SetAsyncKeyState(vk, down);
    const MouseTarget t = MouseAt(e.windowID, e.x, e.y);
    if (t.window == nullptr) return;
    // Exactly two clicks: a third quick press arrives as an ordinary one. It also needs a window
    // class with CS_DBLCLKS. The extra buttons always send plain presses.
    if (down && e.clicks == 2 && message != WM_XBUTTONDOWN) {
        auto w = FindWindowObject(t.window);
        if (w && (w->windowClass->style & CS_DBLCLKS)) message += 2;  // WM_xBUTTONDBLCLK
    }
    NotifyWindow(t.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(t.window), MAKELPARAM(HTCLIENT, message));
    // The high word names the extra button and is zero for the other three; XBUTTON2 adds 0x20000.
    PostToWindowQueue(t.window, message, MouseKeyFlags() | (extra << 16), PointLParam(t.client.x, t.client.y), true);
}

// Goes to the window SDL names, or to the keyboard target if that is gone. Capture is not
// consulted, unlike for the other mouse messages.
void MouseWheel(const SDL_MouseWheelEvent& e)
{
    auto w = EventWindow(e.windowID);
    HWND target = w ? w->handle : KeyboardTarget();
    if (target == nullptr) return;
    const int sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // The precise value wins when it is not zero, so a quarter notch gives 30 of the 120 units of
    // a full one. Otherwise whole notches count.
    const int dy = e.preciseY != 0.0f ? static_cast<int>(std::lround(e.preciseY * WHEEL_DELTA)) : e.y * WHEEL_DELTA;
    const int dx = e.preciseX != 0.0f ? static_cast<int>(std::lround(e.preciseX * WHEEL_DELTA)) : e.x * WHEEL_DELTA;
    AddMouseWheel(sign * dy);
    // Wheel messages carry screen coordinates, not client ones, so the tracked position goes in
    // unconverted.
    const POINT screen = TrackedCursor();
    const LPARAM where = PointLParam(screen.x, screen.y);
    // The cast through int16_t keeps the sign in the high word: one notch back is -120, stored as
    // 0xFF88.
    if (dy != 0)
        PostToWindowQueue(target, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlags(), static_cast<WORD>(static_cast<int16_t>(sign * dy))),
                          where, true);
    if (dx != 0)
        PostToWindowQueue(target, WM_MOUSEHWHEEL, MAKEWPARAM(MouseKeyFlags(), static_cast<WORD>(static_cast<int16_t>(sign * dx))),
                          where, true);
}

void DropEvent(const SDL_DropEvent& e)
{
    switch (e.type) {
    case SDL_DROPBEGIN:
        // Discards names left over from a drop that never completed.
        g_pendingDrops[e.windowID].clear();
        return;
    case SDL_DROPFILE: {
        const std::string path = e.file != nullptr ? e.file : "";
        // SDL hands the string over with the event, so it is freed here, after the copy above.
        SDL_free(e.file);
        if (!path.empty())
            g_pendingDrops[e.windowID].push_back(path[0] == '/' ? ToWindowsPath(path) : Utf8ToUtf16(path));
        return;
    }
    case SDL_DROPTEXT:
        SDL_free(e.file);
        return;
    case SDL_DROPCOMPLETE:
        break;
    default:
        return;
    }
    // Taken out and erased before any check, so a refused drop leaves nothing for the next one.
    std::vector<std::u16string> names = std::move(g_pendingDrops[e.windowID]);
    g_pendingDrops.erase(e.windowID);
    auto w = EventWindow(e.windowID);
    if (!w || names.empty() || !(w->exStyle & WS_EX_ACCEPTFILES)) return;
    POINT point = TrackedCursor();
    ScreenToClient(w->handle, &point);
    const SIZE size = ClientSize(*w);
    // The right and bottom edges are outside: in a client area 200 wide, x = 199 is in and 200 is
    // not.
    const bool inClient = point.x >= 0 && point.y >= 0 && point.x < size.cx && point.y < size.cy;
    HDROP drop = CreateDropHandle(names, point, inClient);
    // Once posted, the handle belongs to the receiver, which ends it with DragFinish. If posting
    // fails, nobody else would release it.
    if (!PostToWindowQueue(w->handle, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0, false)) DragFinish(drop);
}

void DisplayChanged()
{
    const std::vector<DisplayInfo> displays = Displays();
    const DisplayInfo& primary = displays[0];
    // Width in the low word, height in the high word: 1920 by 1080 gives 0x04380780.
    const LPARAM size = MAKELPARAM(static_cast<WORD>(primary.bounds.right - primary.bounds.left),
                                   static_cast<WORD>(primary.bounds.bottom - primary.bounds.top));
    for (HWND top : TopLevelWindows()) NotifyWindow(top, WM_DISPLAYCHANGE, static_cast<WPARAM>(primary.bits), size);
}

void Convert(SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT: WindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: KeyEvent(e.key); break;
    case SDL_TEXTINPUT: TextEvent(e.text); break;
    case SDL_TEXTEDITING: EditingEvent(e.edit.windowID, e.edit.text, e.edit.start); break;
    case SDL_TEXTEDITING_EXT:
        // A composition too long for the plain event; SDL hands over the text.
        EditingEvent(e.editExt.windowID, e.editExt.text, e.editExt.start);
        // The event owns this text, whether it came from SDL or from InjectComposition.
        SDL_free(e.editExt.text);
        break;
    case SDL_MOUSEMOTION: MouseMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: MouseButton(e.button); break;
    case SDL_MOUSEWHEEL: MouseWheel(e.wheel); break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: DropEvent(e.drop); break;
    case SDL_DISPLAYEVENT:
        if (e.display.event == SDL_DISPLAYEVENT_CONNECTED || e.display.event == SDL_DISPLAYEVENT_DISCONNECTED) DisplayChanged();
        break;
    default: break;
    }
}

// ---- Injection ------------------------------------------------------------------------------

Uint32 InjectionTarget(HWND window)
{
    // SDL numbers its windows from 1, so 0 can stand for "no target".
    if (!EnsureVideo()) return 0;
    // Resolves a child to its top-level window, whose id the event then carries.
    auto w = FindWindowObject(TopLevelOf(window));
    return w ? w->sdlId : 0;
}

// SDL copies the event itself but not the strings it points to; those pass to the handler that
// converts it.
void Push(SDL_Event& e)
{
    UserLock lock(UserMutex());
    e.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}

void PushWindowEvent(HWND window, Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = kind;
    e.window.padding3 = kInjected;
    e.window.data1 = data1;
    e.window.data2 = data2;
    {
        std::lock_guard<std::mutex> lock(g_injectedMutex);
        // Listed before the push. The other way round, the pump on the video thread could take the
        // event first and treat it as the display's own.
        g_injected.insert(InjectedWindowEvent{id, kind, data1, data2});
    }
    Push(e);
}

// Built from the recorded key state, so a press that was injected but not yet pumped does not
// show.
Uint32 InjectedButtons()
{
    Uint32 state = 0;
    if (AsyncKeyDown(VK_LBUTTON)) state |= SDL_BUTTON_LMASK;
    if (AsyncKeyDown(VK_MBUTTON)) state |= SDL_BUTTON_MMASK;
    if (AsyncKeyDown(VK_RBUTTON)) state |= SDL_BUTTON_RMASK;
    return state;
}

} // namespace

namespace platform {

// SDL is called under the lock, but each event is converted without it, since the handlers take
// UserMutex themselves and call into window code. Events beyond the limit wait for the next call.
void PumpDisplayEvents()
{
    // On other threads the call does nothing, and the hook is not run either.
    if (!OnVideoThread()) return;
    {
        UserLock lock(UserMutex());
        SDL_PumpEvents();
    }
    // A bounded number per call, so that a flood of events cannot hold the caller.
    for (int i = 0; i < 512; ++i) {
        SDL_Event e;
        {
            UserLock lock(UserMutex());
            if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) break;
        }
        Convert(e);
    }
    RunDisplayPumpHook();
}

} // namespace platform

// ---- Test interface -------------------------------------------------------------------------

void PlatformTest::InjectFocus(HWND window, bool gained)
{
    // Only queues the event; the effect comes with the next pump. A loss directly followed by a
    // gain for another live window does not deactivate the process.
    PushWindowEvent(window, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void PlatformTest::InjectMinimize(HWND window)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
}

void PlatformTest::InjectMaximize(HWND window)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
}

void PlatformTest::InjectRestore(HWND window)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
}

void PlatformTest::InjectClose(HWND window)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
}

void PlatformTest::InjectResize(HWND window, int clientWidth, int clientHeight)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, clientWidth, clientHeight);
}

void PlatformTest::InjectMove(HWND window, int clientX, int clientY)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, clientX, clientY);
}

void PlatformTest::InjectExpose(HWND window)
{
    PushWindowEvent(window, SDL_WINDOWEVENT_EXPOSED);
}

void PlatformTest::InjectKey(HWND window, int virtualKey, bool down)
{
    const Uint32 id = InjectionTarget(window);
    const KeyMapping* key = KeyFromVirtualKey(virtualKey);
    // A null window is allowed and means the current keyboard target; a window that cannot be
    // resolved is not.
    if ((id == 0 && window != nullptr) || key == nullptr) return;
    Uint16 modifier = 0;
    switch (key->scancode) {
    case SDL_SCANCODE_LSHIFT: modifier = KMOD_LSHIFT; break;
    case SDL_SCANCODE_RSHIFT: modifier = KMOD_RSHIFT; break;
    case SDL_SCANCODE_LCTRL: modifier = KMOD_LCTRL; break;
    case SDL_SCANCODE_RCTRL: modifier = KMOD_RCTRL; break;
    case SDL_SCANCODE_LALT: modifier = KMOD_LALT; break;
    case SDL_SCANCODE_RALT: modifier = KMOD_RALT; break;
    default: break;
    }
    Uint16 modifiers;
    {
        UserLock lock(UserMutex());
        // For keys other than modifiers the mask is 0 and the state stays as it is. Once left
        // Shift is injected down, later keys carry KMOD_LSHIFT until it is released.
        if (down)
            g_injectedModifiers |= modifier;
        else
            g_injectedModifiers &= static_cast<Uint16>(~modifier);
        modifiers = g_injectedModifiers;
    }
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(key->scancode);
    {
        UserLock lock(UserMutex());
        // Looked up in the current layout, so injected letters pass through the same layout step
        // in KeyEvent as typed ones.
        e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    }
    e.key.keysym.mod = modifiers;
    Push(e);
}

void PlatformTest::InjectText(HWND window, const std::string& utf8)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    // One event holds up to 31 bytes; cut between characters.
    size_t start = 0;
    while (start < utf8.size()) {
        // One byte is left for the terminator, which the zeroed event provides. With 30 ASCII
        // bytes and then a two-byte character, the cut at 31 would split it, so it moves back to
        // 30.
        size_t end = std::min(utf8.size(), start + SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        while (end < utf8.size() && end > start && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        std::memcpy(e.text.text, utf8.data() + start, end - start);
        Push(e);
        start = end;
    }
}

void PlatformTest::InjectComposition(HWND window, const std::string& utf8, int cursor)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    SDL_Event e{};
    // Strictly less, so that the terminating zero still fits in the fixed buffer.
    if (utf8.size() < static_cast<size_t>(SDL_TEXTEDITINGEVENT_TEXT_SIZE)) {
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = id;
        std::memcpy(e.edit.text, utf8.data(), utf8.size());
        e.edit.start = cursor;
        e.edit.length = 0;
    } else {
        // As SDL reports a long composition: the extended event owns a copy of the text.
        e.type = SDL_TEXTEDITING_EXT;
        e.editExt.windowID = id;
        e.editExt.text = SDL_strdup(utf8.c_str());
        e.editExt.start = cursor;
        e.editExt.length = 0;
    }
    Push(e);
}

void PlatformTest::InjectMouseMove(HWND window, int x, int y)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.state = InjectedButtons();
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
}

void PlatformTest::InjectMouseButton(HWND window, int button, bool down, int x, int y)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    // The numbers are SDL's own: 1 left, 2 middle, 3 right, 4 and 5 the extra buttons.
    e.button.button = static_cast<Uint8>(button == 2 ? SDL_BUTTON_MIDDLE : button == 3 ? SDL_BUTTON_RIGHT : button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Fixed at one, so injected presses never turn into double-click messages.
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

void PlatformTest::InjectMouseWheel(HWND window, int notchesX, int notchesY)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.x = notchesX;
    e.wheel.y = notchesY;
    // MouseWheel prefers the precise values, so they must agree with the whole ones: two notches
    // become 240.
    e.wheel.preciseX = static_cast<float>(notchesX);
    e.wheel.preciseY = static_cast<float>(notchesY);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(e);
}

void PlatformTest::InjectDrop(HWND window, const std::vector<std::string>& linuxPaths, int x, int y)
{
    const Uint32 id = InjectionTarget(window);
    if (id == 0) return;
    // The drop point is read from the tracked cursor, so this move has to be queued ahead of the
    // drop events.
    InjectMouseMove(window, x, y);
    SDL_Event e{};
    e.type = SDL_DROPBEGIN;
    e.drop.windowID = id;
    Push(e);
    for (const std::string& path : linuxPaths) {
        SDL_Event file{};
        file.type = SDL_DROPFILE;
        file.drop.windowID = id;
        // A copy made by SDL's allocator, because DropEvent releases it with SDL_free.
        file.drop.file = SDL_strdup(path.c_str());
        Push(file);
    }
    SDL_Event done{};
    done.type = SDL_DROPCOMPLETE;
    done.drop.windowID = id;
    // Only this event makes DropEvent post anything; with an empty path list it posts nothing.
    Push(done);
}
