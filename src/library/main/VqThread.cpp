// Temporary stand-in until the traced locks land.
#include "VqThread.h"

namespace ViRez {

// Wraps a Windows critical section: initialize before entering, and delete only once no thread
// holds it. The owning thread may enter again but must leave as many times.
int Thread_InitLock(TRACED_LOCK* lock) { InitializeCriticalSection(&lock->CriticalSection); lock->File[0] = 0; return 0; }
int Thread_DeleteLock(TRACED_LOCK* lock) { DeleteCriticalSection(&lock->CriticalSection); return 0; }
int Thread_EnterLock(TRACED_LOCK* lock, const char*, int) { EnterCriticalSection(&lock->CriticalSection); return 0; }
int Thread_LeaveLock(TRACED_LOCK* lock) { LeaveCriticalSection(&lock->CriticalSection); return 0; }

} // namespace ViRez
