// USER32 messages: the per-thread queue, posting and sending, PeekMessageW/GetMessageW with the
// platform's order of messages, TranslateMessage's characters, DispatchMessageW, timers,
// WH_GETMESSAGE hooks, the thread's key state and the default window procedure.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>

#include "core/MessageSource.h"
#include "core/PlatformKeys.h"
#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Gives a thread its message queue and carries messages through it to the window procedures. A
// post is added to the queue of the window's thread and wakes it. A send within one thread calls
// the procedure directly; a send to another thread queues a call and waits until that thread runs
// it during its own peek, wait or send. PeekMessageW delivers sent calls first, then looks for a
// posted message, a pending quit, a paint and a due timer, in that order. Procedures and hooks are
// called with no queue mutex held, so they may use these functions themselves.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    // The GetTickCount64 time from which the timer may fire.
    ULONGLONG due;
};

struct Hook {
    HHOOK handle;
    int kind;
    HOOKPROC procedure;
};

// A call queued for another thread. The sender and the receiving queue share it, so it outlives
// whichever lets go first. After queueing, result and done are written and read under g_sentMutex.
struct SentCall {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    // False for calls from NotifyWindow, which has no sender waiting for the result.
    bool waits = true;
};

struct Posted {
    MSG message;
    // True when taking the message must also update the thread's key and button state. Messages
    // from PostMessageW carry false and leave that state alone.
    bool input;
};

// Everything other threads may touch is guarded by mutex, except the atomic flag. The user lock is
// not taken while this mutex is held: window facts are looked up before or after, so the two
// cannot block each other here.
struct ThreadQueue {
    DWORD thread = 0;
    std::mutex mutex;
    std::condition_variable wake;
    // Remembers a wake that comes while the thread is not sleeping, so that the next WaitForWork
    // returns at once.
    bool woken = false;
    std::deque<Posted> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    // A flag and not a queued message, so that WM_QUIT comes out only after the matching posted
    // messages.
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    // Set by another thread: take the display's key state at the next look at the keys.
    std::atomic<bool> takeDisplayKeys{false};
    // Used by the owning thread only.
    BYTE keys[256] = {};
    LONG lastTime = 0;
    POINT lastPoint{0, 0};
    // Unlike the fields around it, this list can be changed by other threads and is accessed under
    // mutex.
    std::vector<Hook> hooks;
    // A depth and not a flag, since a procedure handling a sent call can itself wait and deliver
    // further ones.
    int inSentCall = 0;
};

// Guards the map of queues. Where it is held together with a queue's mutex, as in
// UnhookWindowsHookEx, this one is taken first; the opposite order could deadlock.
std::mutex g_queuesMutex;
std::map<DWORD, std::shared_ptr<ThreadQueue>> g_queues;
std::mutex g_sentMutex;
std::condition_variable g_sentDone;
UINT_PTR g_nextTimerId = 0x7F00;
std::atomic<uintptr_t> g_nextHook{0x3000};

void CompleteCall(SentCall& call, LRESULT result)
{
    std::lock_guard<std::mutex> lock(g_sentMutex);
    call.result = result;
    call.done = true;
    // All waiting senders share one condition variable, so every one is woken and checks its own
    // call.
    g_sentDone.notify_all();
}

// Lives in thread-local storage, so its destructor runs when the thread ends. The queue leaves the
// map first, so that new lookups no longer find it, and then the waiting senders are answered.
// Other threads may still hold the queue itself through their shared pointer.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue) return;
        {
            std::lock_guard<std::mutex> lock(g_queuesMutex);
            g_queues.erase(queue->thread);
        }
        // Senders still waiting on this thread get 0, as when a thread ends on the platform.
        std::lock_guard<std::mutex> lock(queue->mutex);
        for (auto& call : queue->sent)
            if (call->waits) CompleteCall(*call, 0);
        queue->sent.clear();
    }
};
thread_local QueueHolder t_queue;

// Creates the calling thread's queue on first use and enters it in the map, where other threads
// can find it from then on.
ThreadQueue& CurrentQueue()
{
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->thread = GetCurrentThreadId();
        std::lock_guard<std::mutex> lock(g_queuesMutex);
        g_queues[queue->thread] = queue;
        t_queue.queue = queue;
    }
    return *t_queue.queue;
}

// Creates a queue only for the calling thread. For another thread without one the result is null,
// which callers must check.
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread)
{
    if (thread == GetCurrentThreadId()) {
        CurrentQueue();
        return t_queue.queue;
    }
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    auto it = g_queues.find(thread);
    return it == g_queues.end() ? nullptr : it->second;
}

// The caller holds queue.mutex. The flag is set before the notification because WaitForWork uses
// it as its wake condition.
void Wake(ThreadQueue& queue)
{
    queue.woken = true;
    queue.wake.notify_all();
}

// Two zeros mean no filter. When the minimum is above the maximum the range is turned inside out:
// 0x200 and 0x100 accept messages from 0x200 up and those up to 0x100.
bool InRange(UINT message, UINT filterMin, UINT filterMax)
{
    if (filterMin == 0 && filterMax == 0) return true;
    if (filterMin > filterMax) return message >= filterMin || message <= filterMax;
    return message >= filterMin && message <= filterMax;
}

// Climbs the parent links while the window is a child, so a top-level window is nobody's
// descendant, even if it has an owner.
bool IsDescendant(HWND window, HWND ancestor)
{
    auto w = FindWindowObject(window);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == ancestor) return true;
        w = FindWindowObject(w->parent);
    }
    return false;
}

// A window filter of PeekMessageW, resolved before the queue is locked: the window and its
// descendants.
struct WindowFilter {
    HWND filter = nullptr;
    std::vector<HWND> family;

    // For null or -1 the family stays empty, because Matches decides those two cases without it.
    explicit WindowFilter(HWND window) : filter(window)
    {
        if (window == nullptr || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return;
        family.push_back(window);
        UserLock lock(UserMutex());
        for (HWND candidate : WindowsOfThread(GetCurrentThreadId()))
            if (IsDescendant(candidate, window)) family.push_back(candidate);
    }

    bool Matches(HWND messageWindow) const
    {
        // A filter of -1 selects only messages without a window, such as those from
        // PostThreadMessageW.
        if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return messageWindow == nullptr;
        if (filter == nullptr) return true;
        return std::find(family.begin(), family.end(), messageWindow) != family.end();
    }
};

// The procedure is read under the user lock and called after it is released, so a long-running
// procedure does not hold up other threads. It also means the window may change between the lookup
// and the call.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        procedure = w->procedure;
    }
    if (procedure == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return procedure(window, message, wParam, lParam);
}

// Takes one call at a time and releases the mutex before running it, so the procedure can send,
// post or run its own message loop. If the window has gone meanwhile, CallProcedure returns 0 and
// a waiting sender is still answered.
void DeliverSentCalls(ThreadQueue& queue)
{
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.sent.empty()) return;
            call = queue.sent.front();
            queue.sent.pop_front();
        }
        ++queue.inSentCall;
        const LRESULT result = CallProcedure(call->window, call->message, call->wParam, call->lParam);
        --queue.inSentCall;
        if (call->waits) CompleteCall(*call, result);
    }
}

// Tells left from right by the key data in lParam. Shift goes by scan code: 0x00360001 has scan
// 0x36 and gives VK_RSHIFT. Control and Alt go by the extended bit: 0x011D0001 has bit 24 set and
// gives VK_RCONTROL.
uint8_t SpecificKey(WPARAM vk, LPARAM lParam)
{
    const bool extended = (lParam >> 24) & 1;
    const int scan = (lParam >> 16) & 0xFF;
    switch (vk) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return static_cast<uint8_t>(vk);
    }
}

// Bit 0x80 is down and bit 0x01 is the toggle. From 0x00 a press gives 0x81, a repeated key-down
// leaves 0x81, the release gives 0x01 and the next press 0x80.
void SetKey(BYTE* keys, uint8_t vk, bool down)
{
    if (down && !(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // toggled on each press
    keys[vk] = static_cast<BYTE>(down ? (keys[vk] | 0x80) : (keys[vk] & ~0x80));
}

// The generic key is down while either side is: releasing left Shift with right Shift still held
// leaves VK_SHIFT down. Its toggle changes only when it goes from up to down.
void UpdateGeneric(BYTE* keys, uint8_t generic, uint8_t left, uint8_t right)
{
    const bool down = ((keys[left] | keys[right]) & 0x80) != 0;
    if (down && !(keys[generic] & 0x80)) keys[generic] ^= 0x01;
    keys[generic] = static_cast<BYTE>(down ? (keys[generic] | 0x80) : (keys[generic] & ~0x80));
}

// Down bits from the display's state now; toggle bits stay.
void TakeDisplayKeys(ThreadQueue& queue)
{
    // Cleared before the keys are read, so a request that arrives during the loop stays pending
    // for the next look.
    queue.takeDisplayKeys = false;
    for (int vk = 1; vk < 256; ++vk) {
        const bool down = AsyncKeyDown(static_cast<uint8_t>(vk));
        queue.keys[vk] = static_cast<BYTE>((queue.keys[vk] & 0x7F) | (down ? 0x80 : 0));
    }
}

// The calling thread's key state, with a pending take of the display's state done first.
BYTE* ThreadKeys(ThreadQueue& queue)
{
    if (queue.takeDisplayKeys.load()) TakeDisplayKeys(queue);
    return queue.keys;
}

// The thread's key state follows the input messages it takes from its queue.
void ApplyInput(ThreadQueue& queue, const MSG& message)
{
    // A pending take of the display's state is done first. Done afterwards, it would overwrite the
    // change this message makes.
    BYTE* keys = ThreadKeys(queue);
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
        const uint8_t vk = SpecificKey(message.wParam, message.lParam);
        SetKey(keys, vk, down);
        UpdateGeneric(keys, VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
        UpdateGeneric(keys, VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
        UpdateGeneric(keys, VK_MENU, VK_LMENU, VK_RMENU);
        if (vk != message.wParam && message.wParam < 256 && vk != VK_LSHIFT && vk != VK_RSHIFT && vk != VK_LCONTROL &&
            vk != VK_RCONTROL && vk != VK_LMENU && vk != VK_RMENU)
            SetKey(keys, static_cast<uint8_t>(message.wParam), down);
        break;
    }
    case WM_LBUTTONDOWN: SetKey(keys, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKey(keys, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKey(keys, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKey(keys, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKey(keys, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKey(keys, VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        // Both extra buttons share one message, and the high word of wParam says which button it
        // was.
        SetKey(keys, HIWORD(message.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, message.message == WM_XBUTTONDOWN);
        break;
    default: break;
    }
}

bool TakePosted(ThreadQueue& queue, LPMSG message, const WindowFilter& window, UINT filterMin, UINT filterMax, bool remove)
{
    std::unique_lock<std::mutex> lock(queue.mutex);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!InRange(it->message.message, filterMin, filterMax) || !window.Matches(it->message.hwnd)) continue;
        *message = it->message;
        // Read before the erase, which makes the iterator invalid.
        const bool input = it->input;
        if (remove) queue.posted.erase(it);
        // The key state belongs to this thread alone, so the mutex is no longer needed, and other
        // threads can post while it is updated.
        lock.unlock();
        if (remove && input) ApplyInput(queue, *message);
        return true;
    }
    // Reached only when no posted message passed the filter. A peek without removal leaves the
    // flag set, so the quit is reported again.
    if (queue.quit && InRange(WM_QUIT, filterMin, filterMax)) {
        const POINT point = queue.lastPoint;
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), point};
        if (remove) queue.quit = false;
        return true;
    }
    return false;
}

// Paint messages are made up on demand from a window's update rectangle and never queued. Nothing
// is removed here, so the same window is reported again until its rectangle is empty.
bool TakePaint(ThreadQueue& queue, LPMSG message, const WindowFilter& window, UINT filterMin, UINT filterMax)
{
    if (!InRange(WM_PAINT, filterMin, filterMax)) return false;
    UserLock lock(UserMutex());
    // The first window of the thread, in creation order, that has something to paint.
    for (HWND candidate : WindowsOfThread(queue.thread)) {
        auto w = FindWindowObject(candidate);
        if (w && !RectEmpty(w->update) && IsWindowVisible(candidate) && window.Matches(candidate)) {
            *message = MSG{candidate, WM_PAINT, 0, 0, GetTickCount(), TrackedCursor()};
            return true;
        }
    }
    return false;
}

bool TakeTimer(ThreadQueue& queue, LPMSG message, const WindowFilter& window, UINT filterMin, UINT filterMax, bool remove)
{
    if (!InRange(WM_TIMER, filterMin, filterMax)) return false;
    std::lock_guard<std::mutex> lock(queue.mutex);
    const ULONGLONG now = GetTickCount64();
    for (Timer& timer : queue.timers) {
        if (timer.due > now || !window.Matches(timer.window)) continue;
        *message = MSG{timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure),
                       static_cast<DWORD>(now), queue.lastPoint};
        // Counted from now and not from the old due time, so missed ticks merge into one. With
        // elapse 10 and due 1000, a timer taken at 1045 is next due at 1055.
        if (remove) timer.due = now + timer.elapse;
        return true;
    }
    return false;
}

// The procedure of the newest hook of that kind installed before the given one (null: the
// newest of all), or null. The list may be changed from another thread (SetWindowsHookExW with
// this thread's id) or by the procedure itself, so it is read under the lock and called outside.
HOOKPROC NextHookProcedure(ThreadQueue& queue, int kind, HHOOK after)
{
    std::lock_guard<std::mutex> lock(queue.mutex);
    // With A, B and C installed in that order and of one kind, null finds C, C finds B, and A
    // finds nothing. A handle that is not in the list also finds nothing.
    bool passed = after == nullptr;
    for (auto it = queue.hooks.rbegin(); it != queue.hooks.rend(); ++it) {
        if (!passed) {
            passed = it->handle == after;
            continue;
        }
        if (it->kind == kind) return it->procedure;
    }
    return nullptr;
}

// The newest hook sees the message first; it passes it on with CallNextHookEx.
void RunGetMessageHooks(ThreadQueue& queue, LPMSG message, bool remove)
{
    // The hook gets the caller's own MSG, so what it changes there is what PeekMessageW returns.
    if (const HOOKPROC procedure = NextHookProcedure(queue, WH_GETMESSAGE, nullptr))
        procedure(HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(message));
}

// Sleeps until something may be in the queue (a post, a send, a due timer, the display).
void WaitForWork(ThreadQueue& queue)
{
    std::unique_lock<std::mutex> lock(queue.mutex);
    if (queue.woken || !queue.posted.empty() || !queue.sent.empty() || queue.quit) {
        queue.woken = false;
        return;
    }
    // The video thread sleeps for a shorter time, because it has to come back to pump the
    // display's events.
    ULONGLONG waitMs = OnVideoThread() ? 5 : 100;
    const ULONGLONG now = GetTickCount64();
    // A timer shortens the sleep: one due in 3 ms cuts it to 3. One already due gives 1, so the
    // wait is never zero.
    for (const Timer& timer : queue.timers) waitMs = std::min(waitMs, timer.due > now ? timer.due - now : 1);
    queue.wake.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return queue.woken; });
    queue.woken = false;
}

BOOL PostMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool input, bool first)
{
    DWORD thread;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->foreign) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Only the thread id is kept, so the user lock is released before the queue's mutex is
        // taken.
        thread = w->thread;
    }
    auto queue = QueueOf(thread);
    if (!queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const MSG msg{window, message, wParam, lParam, GetTickCount(), TrackedCursor()};
    std::lock_guard<std::mutex> lock(queue->mutex);
    // Limits the queue when its thread does not keep up; the post fails and what is already queued
    // stays.
    if (queue->posted.size() >= 10000) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    // A message put in front is stored as non-input, so taking it does not touch the key state.
    if (first) {
        queue->posted.push_front(Posted{msg, false});
    } else if (input && message == WM_MOUSEMOVE && !queue->posted.empty() &&
               queue->posted.back().message.message == WM_MOUSEMOVE && queue->posted.back().message.hwnd == window) {
        // Only the last entry is replaced, and only for the same window. A click queued between
        // two moves therefore keeps its place, and both moves stay.
        queue->posted.back().message = msg;  // mouse moves are coalesced
    } else {
        queue->posted.push_back(Posted{msg, input});
    }
    Wake(*queue);
    return TRUE;
}

} // namespace

// ---- Internal interface ---------------------------------------------------------------------

namespace platform {

LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(window, message, wParam, lParam);
}

// For another thread the call is only queued and this function returns at once. A pointer in
// lParam must therefore stay valid until that thread has run the call, which rules out the
// caller's local variables.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign) return;
        thread = w->thread;
    }
    if (thread == GetCurrentThreadId()) {
        CallProcedure(window, message, wParam, lParam);
        return;
    }
    auto queue = QueueOf(thread);
    if (!queue) return;
    auto call = std::make_shared<SentCall>(SentCall{window, message, wParam, lParam});
    call->waits = false;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->sent.push_back(call);
    Wake(*queue);
}

bool PostToWindowQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool input)
{
    return PostMessageTo(window, message, wParam, lParam, input, false) != FALSE;
}

void PostCharacterFirst(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessageTo(window, message, wParam, lParam, false, true);
}

// On another thread only the flag is set, since keys may be written by its owner alone.
void TakeDisplayKeyState(DWORD thread)
{
    if (thread == GetCurrentThreadId()) {
        TakeDisplayKeys(CurrentQueue());
        return;
    }
    if (auto queue = QueueOf(thread)) queue->takeDisplayKeys = true;
}

void ForgetWindowMessages(HWND window, DWORD thread)
{
    auto queue = QueueOf(thread);
    if (!queue) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    std::erase_if(queue->posted, [&](const Posted& p) { return p.message.hwnd == window; });
    std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window; });
    for (auto it = queue->sent.begin(); it != queue->sent.end();) {
        if ((*it)->window == window) {
            // The sender is answered with 0, because with the call removed no one else would
            // complete it and it would wait forever.
            if ((*it)->waits) CompleteCall(**it, 0);
            it = queue->sent.erase(it);
        } else {
            ++it;
        }
    }
}

void WakeThread(DWORD thread)
{
    auto queue = QueueOf(thread);
    if (!queue) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    Wake(*queue);
}

void EnsureThreadQueue()
{
    CurrentQueue();
}

} // namespace platform

// ---- Queue functions ------------------------------------------------------------------------

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadQueue& queue = CurrentQueue();
    // New input is turned into messages before the queue is searched, so this same call can
    // already return it.
    if (OnVideoThread()) PumpDisplayEvents();
    PollMessageSource();
    // Sent calls run even if no message is found afterwards, so a thread that only peeks still
    // answers its senders.
    DeliverSentCalls(queue);
    FlushPictures(queue.thread);
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    // Built after the sent calls, which may have created or destroyed windows of the family.
    const WindowFilter filter(window);
    if (TakePosted(queue, message, filter, filterMin, filterMax, remove) ||
        TakePaint(queue, message, filter, filterMin, filterMax) ||
        TakeTimer(queue, message, filter, filterMin, filterMax, remove)) {
        // Kept for GetMessageTime and GetMessagePos, and also updated when the message is only
        // looked at.
        queue.lastTime = static_cast<LONG>(message->time);
        queue.lastPoint = message->pt;
        RunGetMessageHooks(queue, message, remove);
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Errors return -1, which counts as true in a plain condition, so callers have to compare
        // the result with 0 and -1.
        return -1;
    }
    if (window != nullptr && window != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        // WM_QUIT is the one message that makes the result 0.
        if (PeekMessageW(message, window, filterMin, filterMax, PM_REMOVE)) return message->message == WM_QUIT ? 0 : 1;
        WaitForWork(queue);
    }
}

BOOL WaitMessage()
{
    ThreadQueue& queue = CurrentQueue();
    if (OnVideoThread()) PumpDisplayEvents();
    DeliverSentCalls(queue);
    WaitForWork(queue);
    return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        for (HWND top : TopLevelWindows()) PostMessageTo(top, message, wParam, lParam, false, false);
        return TRUE;
    }
    return PostMessageTo(window, message, wParam, lParam, false, false);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto queue = QueueOf(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    // The message has no window, so DispatchMessageW does nothing with it; the thread's own loop
    // has to handle it.
    const MSG msg{nullptr, message, wParam, lParam, GetTickCount(), TrackedCursor()};
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->posted.push_back(Posted{msg, false});
    Wake(*queue);
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread;
    {
        UserLock lock(UserMutex());
        if (window == HWND_BROADCAST) {
            // Released before sending, since each send can run a procedure or wait for another
            // thread, and that thread may need the lock.
            lock.unlock();
            for (HWND top : TopLevelWindows()) SendMessageW(top, message, wParam, lParam);
            return 0;
        }
        auto w = FindWindowObject(window);
        if (!w || w->foreign) {
            SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        thread = w->thread;
    }
    if (thread == GetCurrentThreadId()) return CallProcedure(window, message, wParam, lParam);
    auto target = QueueOf(thread);
    if (!target) return 0;
    auto call = std::make_shared<SentCall>(SentCall{window, message, wParam, lParam});
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        target->sent.push_back(call);
        Wake(*target);
    }
    // Created before waiting, so that other threads have a queue through which to reach this one.
    ThreadQueue& own = CurrentQueue();
    for (;;) {
        // Without this, two threads sending to each other would each wait for the other and
        // neither would move on.
        DeliverSentCalls(own);  // calls sent to this thread meanwhile are answered
        std::unique_lock<std::mutex> lock(g_sentMutex);
        if (call->done) return call->result;
        // The wait is kept short because a call sent to this thread signals its queue and not
        // g_sentDone. The loop has to come round to notice it.
        g_sentDone.wait_for(lock, std::chrono::milliseconds(5));
        if (call->done) return call->result;
    }
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.quit = true;
    queue.quitCode = exitCode;
    Wake(queue);
}

BOOL TranslateMessage(const MSG* message)
{
    if (message == nullptr) return FALSE;
    const UINT kind = message->message;
    // No character comes from a key release, but the message still counts as a key message.
    if (kind == WM_KEYUP || kind == WM_SYSKEYUP) return TRUE;
    if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN) return FALSE;
    ThreadQueue& queue = CurrentQueue();
    const bool ctrl = (queue.keys[VK_CONTROL] & 0x80) != 0;
    const bool alt = (queue.keys[VK_MENU] & 0x80) != 0;
    const bool shift = (queue.keys[VK_SHIFT] & 0x80) != 0;
    const WPARAM vk = message->wParam;
    // -1 means no character. Zero cannot serve for that, since Ctrl+Shift+2 yields character 0.
    int character = -1;
    // Characters the display's text input does not report: the control characters.
    if (ctrl && alt) {
        character = -1;  // AltGr: text comes from the text input
    } else if (vk == VK_RETURN) {
        character = ctrl ? 10 : 13;
    } else if (vk == VK_BACK) {
        character = ctrl ? 127 : 8;
    } else if (vk == VK_TAB && !ctrl) {
        character = 9;
    } else if (vk == VK_ESCAPE) {
        character = 27;
    } else if (vk == VK_CANCEL && ctrl) {
        character = 3;
    } else if (ctrl && vk >= 'A' && vk <= 'Z') {
        // Letters map to 1 to 26 by their place in the alphabet: Ctrl+C gives 'C' - 'A' + 1 = 3.
        character = static_cast<int>(vk - 'A' + 1);
    } else if (ctrl) {
        switch (vk) {
        case VK_OEM_4: character = 27; break;
        case VK_OEM_5: character = 28; break;
        case VK_OEM_6: character = 29; break;
        case '2': character = shift ? 0 : -1; break;
        case '6': character = shift ? 30 : -1; break;
        case VK_OEM_MINUS: character = shift ? 31 : -1; break;
        default: break;
        }
    }
    // The character goes to the front of the queue, so it is taken before keys that were typed
    // later and already wait there.
    if (character >= 0 && message->hwnd != nullptr)
        PostCharacterFirst(message->hwnd, kind == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(character),
                           message->lParam);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (message == nullptr) return 0;
    if (message->message == WM_TIMER && message->lParam != 0) {
        // Only a live timer's own procedure is called.
        ThreadQueue& queue = CurrentQueue();
        // The pointer in lParam is called only if it still belongs to a timer with this window and
        // id. A message left over from a killed timer, or one posted with a made-up address, falls
        // through to the window procedure.
        TIMERPROC procedure = nullptr;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            for (const Timer& t : queue.timers)
                if (t.window == message->hwnd && t.id == message->wParam &&
                    reinterpret_cast<LPARAM>(t.procedure) == message->lParam)
                    procedure = t.procedure;
        }
        // Called after the mutex is released, so the procedure can itself call SetTimer or
        // KillTimer, which lock it again.
        if (procedure != nullptr) {
            procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
            return 0;
        }
    }
    if (message->hwnd == nullptr) return 0;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(message->hwnd);
        if (!w || w->foreign) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A procedure runs only on the thread that owns its window, so a message for another
        // thread's window is refused.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_MESSAGE_SYNC_ONLY);
            return 0;
        }
    }
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL IsDialogMessageW(HWND, LPMSG)
{
    return FALSE;
}

int TranslateAcceleratorW(HWND, HACCEL, LPMSG)
{
    return 0;
}

DWORD GetQueueStatus(UINT flags)
{
    ThreadQueue& queue = CurrentQueue();
    if (OnVideoThread()) PumpDisplayEvents();
    DWORD status = 0;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (const Posted& p : queue.posted) {
            if (!p.input)
                status |= QS_POSTMESSAGE;
            else if (p.message.message == WM_MOUSEMOVE)
                status |= QS_MOUSEMOVE;
            else if (p.message.message >= WM_MOUSEFIRST && p.message.message <= WM_MOUSELAST)
                status |= QS_MOUSEBUTTON;
            else
                status |= QS_KEY;
        }
        if (queue.quit) status |= QS_POSTMESSAGE;
        if (!queue.sent.empty()) status |= QS_SENDMESSAGE;
        const ULONGLONG now = GetTickCount64();
        for (const Timer& t : queue.timers)
            if (t.due <= now) status |= QS_TIMER;
    }
    {
        UserLock lock(UserMutex());
        for (HWND top : TopLevelWindows()) {
            auto w = FindWindowObject(top);
            if (w && w->thread == queue.thread && !RectEmpty(w->update) && (w->style & WS_VISIBLE)) status |= QS_PAINT;
        }
    }
    status &= flags;
    // The high word holds what is in the queue now, and the low word repeats it: a posted message
    // alone gives QS_POSTMESSAGE in both halves.
    return (status << 16) | status;
}

LONG GetMessageTime()
{
    return CurrentQueue().lastTime;
}

DWORD GetMessagePos()
{
    const POINT p = CurrentQueue().lastPoint;
    // Each coordinate is cut to 16 bits with its sign kept, as on a screen left of the primary
    // one: x = -1 becomes 0xFFFF. Readers must take the halves as signed.
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(static_cast<int16_t>(p.x)), static_cast<WORD>(static_cast<int16_t>(p.y))));
}

BOOL InSendMessage()
{
    return CurrentQueue().inSentCall > 0 ? TRUE : FALSE;
}

// ---- Timers ---------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (window != nullptr) {
        auto w = LocalWindow(window);
        if (!w) return 0;
        // Timers live in the queue of the calling thread, so a window of another thread cannot get
        // one here.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // Raises an elapse of 0 to 10 ms. With no lower limit such a timer would be due at every look
    // and never let the thread sleep.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (window == nullptr) {
        // Thread timers: a new id unless an existing thread timer's id is given.
        bool known = false;
        // For a thread timer, an id that matches no existing one is ignored and replaced, so
        // callers must keep the returned id for KillTimer.
        for (const Timer& t : queue.timers) known = known || (t.window == nullptr && t.id == id && id != 0);
        if (!known) id = g_nextTimerId++;
    }
    const ULONGLONG due = GetTickCount64() + elapse;
    for (Timer& t : queue.timers) {
        // Setting an existing timer again replaces its period and procedure and starts its time
        // anew, without adding a second entry.
        if (t.window == window && t.id == id) {
            t = Timer{window, id, elapse, procedure, due};
            Wake(queue);
            // Zero means failure to the caller, so a window timer with id 0 reports 1. It is still
            // stored under 0, and KillTimer needs 0 to find it.
            return window != nullptr ? (id != 0 ? id : 1) : id;
        }
    }
    queue.timers.push_back(Timer{window, id, elapse, procedure, due});
    Wake(queue);
    return window != nullptr ? (id != 0 ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    const size_t before = queue.timers.size();
    std::erase_if(queue.timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // WM_TIMER messages already posted for this timer go too, so they do not arrive after it has
    // been killed.
    std::erase_if(queue.posted, [&](const Posted& p) {
        return p.message.message == WM_TIMER && p.message.hwnd == window && p.message.wParam == id;
    });
    if (queue.timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// ---- Hooks ----------------------------------------------------------------------------------

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD threadId)
{
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A thread id of 0 puts the hook on the calling thread. Another thread must already have a
    // queue, or the call fails.
    auto queue = QueueOf(threadId == 0 ? GetCurrentThreadId() : threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    const HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook++);
    queue->hooks.push_back(Hook{handle, kind, procedure});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    // The handle does not say which thread it belongs to, so the queues are searched until one has
    // it.
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    for (auto& [thread, queue] : g_queues) {
        std::lock_guard<std::mutex> queueLock(queue->mutex);
        const size_t before = queue->hooks.size();
        std::erase_if(queue->hooks, [&](const Hook& h) { return h.handle == hook; });
        if (queue->hooks.size() != before) return TRUE;
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    ThreadQueue& queue = CurrentQueue();
    // The kind is looked up from the handle, so that the chain goes on only through hooks of the
    // same kind. If the hook was removed during its own call, the kind stays -1 and the chain ends
    // with 0.
    int kind = -1;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (const Hook& h : queue.hooks)
            if (h.handle == hook) kind = h.kind;
    }
    if (kind < 0) return 0;
    const HOOKPROC next = NextHookProcedure(queue, kind, hook);
    return next != nullptr ? next(code, wParam, lParam) : 0;
}

// ---- Keyboard state -------------------------------------------------------------------------

BOOL GetKeyboardState(LPBYTE state)
{
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(state, ThreadKeys(CurrentQueue()), 256);
    return TRUE;
}

BOOL SetKeyboardState(LPBYTE state)
{
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(CurrentQueue().keys, state, 256);
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    const BYTE value = ThreadKeys(CurrentQueue())[virtualKey & 0xFF];
    // A key that is down makes the result negative, and bit 0 is the toggle: state 0x81 becomes
    // 0xFF81 and state 0x01 becomes 1.
    return static_cast<SHORT>(((value & 0x80) ? 0xFF80 : 0) | (value & 0x01));
}

UINT MapVirtualKeyW(UINT code, UINT mapType)
{
    switch (mapType) {
    case MAPVK_VK_TO_VSC: {
        const KeyMapping* key = KeyFromVirtualKey(static_cast<int>(code));
        // Drops bit 0x80, which marks extended keys in DirectInput codes: the right arrow's 0xCD
        // becomes 0x4D.
        return key != nullptr ? key->dik & 0x7F : 0;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        const KeyMapping* key = KeyFromScancode(ScancodeFromDik(static_cast<int>(code & 0x7F)));
        if (key == nullptr) return 0;
        // Only the _EX form tells left from right; the plain one reduces the key to its generic
        // code, such as VK_SHIFT.
        return mapType == MAPVK_VSC_TO_VK ? GenericVirtualKey(key->vk) : key->vk;
    }
    case MAPVK_VK_TO_CHAR:
        if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == VK_SPACE) return code;
        if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return '0' + (code - VK_NUMPAD0);
        switch (code) {
        case VK_OEM_MINUS: return '-';
        case VK_OEM_PLUS: return '=';
        case VK_OEM_COMMA: return ',';
        case VK_OEM_PERIOD: return '.';
        case VK_OEM_1: return ';';
        case VK_OEM_2: return '/';
        case VK_OEM_3: return '`';
        case VK_OEM_4: return '[';
        case VK_OEM_5: return '\\';
        case VK_OEM_6: return ']';
        case VK_OEM_7: return '\'';
        case VK_RETURN: return '\r';
        case VK_TAB: return '\t';
        case VK_BACK: return '\b';
        case VK_ESCAPE: return 0x1B;
        default: return 0;
        }
    default:
        return 0;
    }
}

// ---- Default window procedure ---------------------------------------------------------------

namespace {

LRESULT HitTest(HWND window, LPARAM lParam)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(window);
    if (!w) return HTNOWHERE;
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const RECT client = ClientRectOnScreen(*w);
    // Right and bottom edges lie outside, so a client area from 0 to 100 includes x = 99 but not x
    // = 100.
    if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) return HTCLIENT;
    RECT r;
    if (!GetWindowRect(window, &r) || p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return HTNOWHERE;
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so both are compared; a window with
    // only a border has no caption to hit.
    if ((w->style & WS_CAPTION) == WS_CAPTION && p.y < client.top) return HTCAPTION;
    return HTBORDER;
}

} // namespace

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        SetWindowTitle(window, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return GetWindowTextW(window, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(window);
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Even with nothing to draw the paint must be begun and ended. That empties the update
        // rectangle, and otherwise TakePaint would report the window without end.
        if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
        // Returning 0 tells the caller that the background was not erased.
        if (brush == nullptr) return 0;
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system and have to be masked off before the
        // comparison.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is set while Alt is held. The command goes to the top-level window, so Alt+F4 in
        // a child closes the whole window.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageW(TopLevelOf(window), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
            HWND focus = GetFocus();
            // Focus that is already somewhere inside this window stays where it is. A nonzero high
            // word above means the window is minimised, and then the focus is not moved.
            if (focus == nullptr || TopLevelOf(focus) != window) SetFocus(window);
        }
        return 0;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_MOUSEACTIVATE:
        return 1;  // MA_ACTIVATE
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
            if (cursor != nullptr) {
                SetCursor(cursor);
                return TRUE;
            }
        }
        return FALSE;
    case WM_NCHITTEST:
        return HitTest(window, lParam);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        HWND parent = GetParent(window);
        // A child passes the wheel on to its parent, and each default handler does the same, so it
        // climbs until a window handles it or a top-level window is reached.
        if (parent != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
            return SendMessageW(parent, message, wParam, lParam);
        return 0;
    }
    case WM_IME_COMPOSITION:
        if (lParam & GCS_RESULTSTR) {
            HIMC context = ImmGetContext(window);
            // The first call asks only for the size, which is in bytes: two UTF-16 units report 4,
            // and the string gets length 2.
            const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
            if (bytes > 0) {
                std::u16string result(static_cast<size_t>(bytes) / 2, u'\0');
                ImmGetCompositionStringW(context, GCS_RESULTSTR, result.data(), static_cast<DWORD>(bytes));
                // Each unit is posted by itself, so a character outside the basic plane arrives as
                // two messages. The default handling of WM_IME_CHAR below turns each into a
                // WM_CHAR, with 1 as the repeat count.
                for (char16_t unit : result) PostMessageW(window, WM_IME_CHAR, unit, 1);
            }
            ImmReleaseContext(window, context);
        }
        return 0;
    case WM_IME_CHAR:
        PostMessageW(window, WM_CHAR, wParam, lParam);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_GETDLGCODE:
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (procedure == nullptr) return 0;
    return procedure(window, message, wParam, lParam);
}
