// The API lock that serialises the library's entry points: a recursive lock that serves its
// waiters strictly in arrival order; each queued thread sleeps on its own event. The lock record
// lives in the window settings (VqWindow.h), which survive the window's re-creation.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "handle/VqThread.h"

namespace ViRez {

constexpr int API_LOCK_WAITER_MAX = 4096;

struct API_LOCK_WAITER {
    uint32_t ThreadId;
    HANDLE Event;
};

struct API_LOCK {
    int RecursionCount;
    int Locked;
    uint32_t Owner;                                // 0xFFFFFFFF when free
    API_LOCK_WAITER Waiters[API_LOCK_WAITER_MAX];  // entry 0 owns the lock next
    int EventsCreated;
    int WaiterCount;
    TRACED_LOCK Guard;
};

void Window_EnterApiLock();
void Window_LeaveApiLock();
// Closes the waiter events and deletes the guard (the next enter makes them again).
void Window_ReleaseApiLock();
int Window_GetApiLockWaiterCount();

}  // namespace ViRez
