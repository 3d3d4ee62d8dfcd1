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

int Thread_InitLock(TRACED_LOCK* lock);
int Thread_DeleteLock(TRACED_LOCK* lock);
int Thread_EnterLock(TRACED_LOCK* lock, const char* file, int line);
int Thread_LeaveLock(TRACED_LOCK* lock);

int Thread_Spawn(THREAD_RECORD* record, THREAD_ENTRY entry, intptr_t userData);
int Thread_Wake(THREAD_RECORD* record);
void Thread_ApplyPriorityCode(THREAD_RECORD* record, int code);
void Thread_SleepMs(int milliseconds);
void Thread_SuspendSelf();
int Thread_HasHandle(const THREAD_RECORD* record);
int Thread_CloseHandle(THREAD_RECORD* record);

} // namespace ViRez

#define VQ_LOCK(lock) ::ViRez::Thread_EnterLock((lock), __FILE__, __LINE__)
#define VQ_UNLOCK(lock) ::ViRez::Thread_LeaveLock(lock)
