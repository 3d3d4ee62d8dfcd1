// The API lock: a recursive lock over the library's entry points that serves waiters in arrival
// order, each sleeping on its own event.
#include "system/VqSystemLockWin.h"

#include <atomic>
#include <mutex>

#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Serialises threads through one record in the window settings, with a small guard held just while
// the record is read or changed. A thread entering takes the lock if it already owns it, if nobody
// holds it or waits, or if it heads the queue; otherwise it sleeps on its slot's event and tries
// again. Leaving signals the head of the queue. The events and guard are made by the first enter
// and last until the release, so a release must come after the last leave.
constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

API_LOCK& ApiLock() { return g_Window.Settings.ApiLock; }

std::mutex& ApiLockCreation()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int> g_apiLockReady{0};

void CreateApiLockEvents()
{
    std::lock_guard<std::mutex> hold(ApiLockCreation());
    API_LOCK& lock = ApiLock();
    // Two threads can both find the flag at 0 and come here; the second gets the mutex after the
    // first has finished and must not create everything again.
    if (g_apiLockReady.load() != 0) return;
    lock.EventsCreated = 1;
    for (API_LOCK_WAITER& waiter : lock.Waiters) {
        waiter.ThreadId = 0;
        // Manual-reset and unsignalled at first: a signal sent between a waiter's unlock and its
        // wait stays set, so the wake-up is not lost.
        waiter.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    lock.RecursionCount = 0;
    lock.Locked = 0;
    lock.Owner = kNoOwner;
    lock.WaiterCount = 0;
    Thread_InitLock(&lock.Guard);
    // Set last, because a thread that reads 1 goes straight to the guard and the events.
    g_apiLockReady.store(1);
}

}  // namespace

void Window_EnterApiLock()
{
    API_LOCK& lock = ApiLock();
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
            // With A, B, C queued on events 1, 2, 3, A leaves the queue as B, C on events 2, 3;
            // event 1 moves to slot 2, ready for the next arrival.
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
            // A thread that finds the queue full holds no place in it and simply tries again after
            // a millisecond.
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
    API_LOCK& lock = ApiLock();
    if (g_apiLockReady.load() == 0) return;
    VQ_LOCK(&lock.Guard);
    if (lock.RecursionCount <= 0 || lock.Owner != GetCurrentThreadId()) {
        VQ_UNLOCK(&lock.Guard);
        return;
    }
    HANDLE wake = nullptr;
    // Just the outermost leave frees the lock. The head waiter stays queued until it takes the
    // lock itself, so newcomers see a non-zero count and line up behind it.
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
    API_LOCK& lock = ApiLock();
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
    API_LOCK& lock = ApiLock();
    if (g_apiLockReady.load() == 0) return 0;
    VQ_LOCK(&lock.Guard);
    const int count = lock.WaiterCount;
    VQ_UNLOCK(&lock.Guard);
    return count;
}

}  // namespace ViRez
