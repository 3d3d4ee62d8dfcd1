// Traced locks and library threads.
#include "handle/VqThread.h"

#include <cstring>

namespace ViRez {

namespace {

DWORD WINAPI ThreadMain(LPVOID parameter)
{
    Thread_StartRoutine(static_cast<THREAD_RECORD*>(parameter));
    // Not reached in practice: Thread_StartRoutine ends the thread with ExitThread, so this only
    // satisfies the signature.
    return 0;
}

}  // namespace

int Thread_InitLock(TRACED_LOCK* lock)
{
    InitializeCriticalSection(&lock->CriticalSection);
    lock->File[0] = 0;
    lock->Line = 0;
    lock->ThreadId = 0;
    return 0;
}

int Thread_DeleteLock(TRACED_LOCK* lock)
{
    DeleteCriticalSection(&lock->CriticalSection);
    return 0;
}

int Thread_EnterLock(TRACED_LOCK* lock, const char* file, int line)
{
    const DWORD threadId = GetCurrentThreadId();
    EnterCriticalSection(&lock->CriticalSection);
    // Narrow text has one-byte units in every narrow code, so the cut counts bytes.
    const size_t length = file ? strnlen(file, sizeof lock->File - 1) : 0;
    // Written only once the lock is held, so threads entering through here cannot mix their
    // traces. A null file gives length 0 and an empty name; a 600-byte path copies 511 bytes and
    // puts the terminator in File[511].
    if (length) std::memcpy(lock->File, file, length);
    lock->File[length] = 0;
    lock->Line = line;
    lock->ThreadId = threadId;
    return 0;
}

int Thread_LeaveLock(TRACED_LOCK* lock)
{
    LeaveCriticalSection(&lock->CriticalSection);
    return 0;
}

int Thread_Spawn(THREAD_RECORD* record, THREAD_ENTRY entry, intptr_t userData)
{
    // Stored before CreateThread because the new thread reads them through the record, which must
    // therefore stay valid until the entry has been called.
    record->Entry = entry;
    record->UserData = userData;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, record, 0, &threadId);
    if (thread == nullptr) return -1;
    record->ThreadHandle = thread;
    record->ThreadId = threadId;
    return 0;
}

void Thread_StartRoutine(THREAD_RECORD* record)
{
    SuspendThread(GetCurrentThread());
    record->Entry(record, record->UserData);
    ExitThread(0);
}

// ResumeThread returns the previous suspend count: 1 for a thread parked in Thread_StartRoutine, 0
// for a running one, and 0xFFFFFFFF on failure, which also gives 1.
int Thread_Wake(THREAD_RECORD* record) { return ResumeThread(record->ThreadHandle) != 0 ? 1 : 0; }

void Thread_ApplyPriorityCode(THREAD_RECORD* record, int code)
{
    static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                      THREAD_PRIORITY_HIGHEST};
    // Keeps the index inside the four-entry table.
    if (code < 0 || code > 3) return;
    SetThreadPriority(record->ThreadHandle, kPriorities[code]);
}

void Thread_SleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void Thread_SuspendSelf() { SuspendThread(GetCurrentThread()); }

int Thread_HasHandle(const THREAD_RECORD* record) { return record->ThreadHandle != nullptr ? 1 : 0; }

int Thread_CloseHandle(THREAD_RECORD* record)
{
    // Closing the handle does not stop the thread. The result is CloseHandle's, so non-zero means
    // success.
    const int result = CloseHandle(record->ThreadHandle);
    record->ThreadHandle = nullptr;
    return result;
}

}  // namespace ViRez
