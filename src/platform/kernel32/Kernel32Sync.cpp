// KERNEL32 synchronisation: critical sections, events, waits and interlocked operations.
//
// Every waitable object keeps its signal state under the shared WaitMutex(); a waiter re-checks
// its objects whenever WaitCondition() is notified. Taking the objects that satisfy a wait
// (auto-reset events reset) happens under the same lock, so an auto-reset event releases exactly
// one waiter per SetEvent and a wait-all takes all its objects at once.
#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "core/KernelObject.h"
#include "kernel32/Kernel32Notify.h"

namespace platform {
namespace {


class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool initialState)
        : KernelObject(ObjectKind::Event), manualReset_(manualReset), signalled_(initialState)
    {
    }

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return signalled_; }
    void OnWaitSatisfied() override
    {
        if (!manualReset_) signalled_ = false;
    }
    void SetSignalled(bool signalled) { signalled_ = signalled; }

private:
    const bool manualReset_;
    bool signalled_;
};

HANDLE CreateEventObject(BOOL manualReset, BOOL initialState)
{
    HANDLE handle = InsertHandle(new EventObject(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL SetEventState(HANDLE event, bool signalled)
{
    ObjectRef<EventObject> object(ReferenceHandle(event, ObjectKind::Event));
    if (!object) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    object->SetSignalled(signalled);
    if (signalled) NotifyWaiters();
    return TRUE;
}

// The objects of one wait, with a reference held on each. A null entry stands for the calling
// thread (its pseudo handle), which cannot become signalled while it waits.
class WaitList {
public:
    ~WaitList()
    {
        for (DWORD i = 0; i < count_; ++i) {
            if (objects_[i] != nullptr) objects_[i]->Release();
        }
    }

    bool Add(HANDLE handle)
    {
        KernelObject* object = nullptr;
        if (handle != kCurrentThreadHandle) {
            object = ReferenceHandle(handle);
            if (object == nullptr) return false;
            if (!object->IsWaitable()) {
                object->Release();
                SetLastError(ERROR_INVALID_HANDLE);
                return false;
            }
        }
        objects_[count_++] = object;
        return true;
    }

    // Change notifications are signalled by reading their events, not by another thread.
    bool HasChangeNotifications() const
    {
        for (DWORD i = 0; i < count_; ++i) {
            if (objects_[i] != nullptr && objects_[i]->Kind() == ObjectKind::ChangeNotification) return true;
        }
        return false;
    }

    bool HasDuplicates() const
    {
        for (DWORD i = 0; i < count_; ++i) {
            for (DWORD j = i + 1; j < count_; ++j) {
                if (objects_[i] == objects_[j]) return true;
            }
        }
        return false;
    }

    // Called with WaitMutex() held: takes the satisfying object(s) and returns the wait result,
    // or WAIT_TIMEOUT when the wait is not satisfied yet.
    DWORD TrySatisfy(bool waitAll)
    {
        if (waitAll) {
            for (DWORD i = 0; i < count_; ++i) {
                if (objects_[i] == nullptr || !objects_[i]->IsSignalled()) return WAIT_TIMEOUT;
            }
            for (DWORD i = 0; i < count_; ++i) objects_[i]->OnWaitSatisfied();
            return WAIT_OBJECT_0;
        }
        for (DWORD i = 0; i < count_; ++i) {
            if (objects_[i] != nullptr && objects_[i]->IsSignalled()) {
                objects_[i]->OnWaitSatisfied();
                return WAIT_OBJECT_0 + i;
            }
        }
        return WAIT_TIMEOUT;
    }

private:
    KernelObject* objects_[MAXIMUM_WAIT_OBJECTS] = {};
    DWORD count_ = 0;
};

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    WaitList list;
    for (DWORD i = 0; i < count; ++i) {
        if (!list.Add(handles[i])) return WAIT_FAILED;
    }
    if (waitAll && list.HasDuplicates()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }

    using Clock = std::chrono::steady_clock;
    // A look without waiting (the usual poll) reads no clock.
    const Clock::time_point deadline =
        milliseconds == 0 || milliseconds == INFINITE ? Clock::time_point() : Clock::now() + std::chrono::milliseconds(milliseconds);
    // With change notifications among the objects, their events are read on every round and a
    // longer wait looks again at least every kChangePoll.
    constexpr auto kChangePoll = std::chrono::milliseconds(10);
    const bool polled = list.HasChangeNotifications();
    std::unique_lock<std::mutex> lock(WaitMutex());
    for (;;) {
        if (polled) PollChangeNotifications();
        const DWORD result = list.TrySatisfy(waitAll);
        if (result != WAIT_TIMEOUT) return result;
        if (milliseconds == INFINITE) {
            if (polled) WaitCondition().wait_for(lock, kChangePoll);
            else WaitCondition().wait(lock);
        } else {
            if (milliseconds == 0 || Clock::now() >= deadline) return WAIT_TIMEOUT;
            const Clock::time_point until = polled ? std::min(deadline, Clock::now() + kChangePoll) : deadline;
            WaitCondition().wait_until(lock, until);
        }
    }
}

} // namespace
} // namespace platform

using namespace platform;

// ---- Critical sections ----------------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    if (section == nullptr) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->Mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->OwningThread = 0;
    section->RecursionCount = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    if (section == nullptr) return;
    pthread_mutex_destroy(&section->Mutex);
    section->OwningThread = 0;
    section->RecursionCount = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (section == nullptr) return;
    pthread_mutex_lock(&section->Mutex);
    __atomic_store_n(&section->OwningThread, GetCurrentThreadId(), __ATOMIC_RELAXED);
    __atomic_store_n(&section->RecursionCount, section->RecursionCount + 1, __ATOMIC_RELAXED);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (section == nullptr || pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
    __atomic_store_n(&section->OwningThread, GetCurrentThreadId(), __ATOMIC_RELAXED);
    __atomic_store_n(&section->RecursionCount, section->RecursionCount + 1, __ATOMIC_RELAXED);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (section == nullptr) return;
    // Only the owner may leave; anyone else's call is ignored so that the lock stays intact.
    if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != GetCurrentThreadId()) return;
    const LONG count = section->RecursionCount - 1;
    __atomic_store_n(&section->RecursionCount, count, __ATOMIC_RELAXED);
    if (count == 0) __atomic_store_n(&section->OwningThread, DWORD{0}, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&section->Mutex);
}

// ---- Events and waits -----------------------------------------------------------------------

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR)
{
    return CreateEventObject(manualReset, initialState);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return CreateEventObject(manualReset, initialState);
}

BOOL SetEvent(HANDLE event)
{
    return SetEventState(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return SetEventState(event, false);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForObjects(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return WaitForObjects(count, handles, waitAll != FALSE, milliseconds);
}

// ---- Interlocked operations -----------------------------------------------------------------

namespace {

template <class T>
T CompareExchange(T volatile* target, T exchange, T comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

} // namespace

LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) { return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    return CompareExchange(target, exchange, comparand);
}

LONGLONG InterlockedIncrement64(LONGLONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedDecrement64(LONGLONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* target, LONGLONG value)
{
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange, LONGLONG comparand)
{
    return CompareExchange(target, exchange, comparand);
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand)
{
    return CompareExchange(target, exchange, comparand);
}
