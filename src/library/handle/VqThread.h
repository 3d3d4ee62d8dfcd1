// Traced locks (recursive critical sections that record their last locker) and library threads
// that suspend themselves at start and run their entry function once resumed.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

struct TRACED_LOCK {
    CRITICAL_SECTION CriticalSection;
    char File[512];
    int Line;
    uint32_t ThreadId;
};

struct THREAD_RECORD;
using THREAD_ENTRY = void (*)(THREAD_RECORD* record, intptr_t userData);

struct THREAD_RECORD {
    THREAD_ENTRY Entry;
    intptr_t UserData;
    HANDLE ThreadHandle;
    DWORD ThreadId;
};

// Traced locks are recursive: the same thread may enter again and leaves as often as it entered.
// The file (cut to 511 characters), line and thread id of the latest entry stay recorded after
// the lock is left.
int Thread_InitLock(TRACED_LOCK* lock);
int Thread_DeleteLock(TRACED_LOCK* lock);
int Thread_EnterLock(TRACED_LOCK* lock, const char* file, int line);
int Thread_LeaveLock(TRACED_LOCK* lock);

// A library thread suspends itself at once and runs entry(record, userData) only when woken;
// when the entry returns the thread ends with exit code 0.
int Thread_Spawn(THREAD_RECORD* record, THREAD_ENTRY entry, intptr_t userData);
void Thread_StartRoutine(THREAD_RECORD* record);
// 1 when the thread had been suspended (or the call failed), 0 when it was running: a thread
// that has not suspended itself yet keeps running, and the caller tries again later.
int Thread_Wake(THREAD_RECORD* record);
// 0 lowest, 1 below normal, 2 normal, 3 highest; other codes change nothing.
void Thread_ApplyPriorityCode(THREAD_RECORD* record, int code);
void Thread_SleepMs(int milliseconds);
void Thread_SuspendSelf();
int Thread_HasHandle(const THREAD_RECORD* record);
int Thread_CloseHandle(THREAD_RECORD* record);

}  // namespace ViRez

#define VQ_LOCK(lock) ::ViRez::Thread_EnterLock((lock), __FILE__, __LINE__)
#define VQ_UNLOCK(lock) ::ViRez::Thread_LeaveLock(lock)
