// KERNEL32 threads over pthreads.
//
// A thread made by CreateThread is a kernel object of kind Thread; it is signalled once the thread
// has ended. The running thread holds its own reference, so its handle may be closed at any time.
// Thread ids are the Linux thread ids (gettid), which also covers threads the platform did not
// create. Suspension is cooperative: only the calling thread can suspend itself (the library never
// suspends another thread), and ResumeThread releases it.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/KernelObject.h"
#include "core/VBlankClock.h"

namespace platform {
namespace {

constexpr DWORD kStackSizeIsReservation = 0x00010000u;  // STACK_SIZE_PARAM_IS_A_RESERVATION

struct ThreadState {
    DWORD id = 0;
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    // The following are guarded by WaitMutex().
    bool started = false;  // the id is known
    bool ended = false;
    DWORD suspendCount = 0;
    DWORD exitCode = STILL_ACTIVE;
    bool exitRequested = false;  // ExitThread was called
    DWORD requestedExitCode = 0;
};

class ThreadObject final : public KernelObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter)
        : KernelObject(ObjectKind::Thread), start_(start), parameter_(parameter)
    {
    }

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return state_.ended; }

    ThreadState& State() { return state_; }
    DWORD Run() { return start_(parameter_); }

private:
    LPTHREAD_START_ROUTINE start_;
    LPVOID parameter_;
    ThreadState state_;
};

// Both are trivially destructible so that they stay usable from other thread-exit destructors.
thread_local ThreadState* t_state = nullptr;
thread_local DWORD t_threadId = 0;

// Threads the platform did not create get their record on first use; it is freed at thread exit.
void FreeForeignState(void* state)
{
    if (t_state == state) t_state = nullptr;
    delete static_cast<ThreadState*>(state);
}

pthread_key_t ForeignStateKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t created;
        pthread_key_create(&created, &FreeForeignState);
        return created;
    }();
    return key;
}

ThreadState* CurrentState()
{
    if (t_state == nullptr) {
        auto* state = new ThreadState;
        state->id = GetCurrentThreadId();
        state->started = true;
        pthread_setspecific(ForeignStateKey(), state);
        t_state = state;
    }
    return t_state;
}

// The thread a handle names: the pseudo handle is the calling thread, otherwise a Thread object.
class ThreadTarget {
public:
    explicit ThreadTarget(HANDLE handle)
    {
        if (handle == kCurrentThreadHandle) {
            state_ = CurrentState();
            return;
        }
        object_ = static_cast<ThreadObject*>(ReferenceHandle(handle, ObjectKind::Thread));
        if (object_ != nullptr) state_ = &object_->State();
    }
    ~ThreadTarget()
    {
        if (object_ != nullptr) object_->Release();
    }
    ThreadTarget(const ThreadTarget&) = delete;
    ThreadTarget& operator=(const ThreadTarget&) = delete;

    ThreadState* State() const { return state_; }
    bool IsCaller() const { return state_ != nullptr && state_ == t_state; }

private:
    ThreadObject* object_ = nullptr;
    ThreadState* state_ = nullptr;
};

// Marks the thread ended when its routine returns or ExitThread unwinds it, then drops the
// running thread's reference.
class EndOfThread {
public:
    explicit EndOfThread(ThreadObject* object) : object_(object) {}
    ~EndOfThread()
    {
        ThreadState& state = object_->State();
        {
            std::lock_guard<std::mutex> lock(WaitMutex());
            state.exitCode = returned_ ? result_ : (state.exitRequested ? state.requestedExitCode : 0);
            state.ended = true;
            NotifyWaiters();
        }
        t_state = nullptr;
        object_->Release();
    }
    EndOfThread(const EndOfThread&) = delete;
    EndOfThread& operator=(const EndOfThread&) = delete;

    void Returned(DWORD result)
    {
        result_ = result;
        returned_ = true;
    }

private:
    ThreadObject* object_;
    DWORD result_ = 0;
    bool returned_ = false;
};

void* ThreadMain(void* argument)
{
    auto* object = static_cast<ThreadObject*>(argument);
    ThreadState& state = object->State();
    t_state = &state;
    EndOfThread end(object);
    {
        std::unique_lock<std::mutex> lock(WaitMutex());
        state.id = GetCurrentThreadId();
        state.started = true;
        NotifyWaiters();
        // CREATE_SUSPENDED: the routine runs once ResumeThread brings the count to 0.
        WaitCondition().wait(lock, [&] { return state.suspendCount == 0; });
    }
    end.Returned(object->Run());
    return nullptr;
}

size_t DefaultStackSize()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

bool IsValidPriority(int priority)
{
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (start == nullptr || (creationFlags & ~(CREATE_SUSPENDED | kStackSizeIsReservation)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A smaller request still gets the default stack, as a Windows thread gets the program's
    // reserve; a larger one is honoured.
    if (stackSize > DefaultStackSize()) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pthread_attr_setstacksize(&attributes, (stackSize + page - 1) / page * page);
    }

    auto* object = new ThreadObject(start, parameter);
    ThreadState& state = object->State();
    state.suspendCount = (creationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;
    object->AddRef();  // the running thread's reference
    HANDLE handle = InsertHandle(object);

    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &ThreadMain, object);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        object->Release();
        RemoveHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    DWORD id;
    {
        std::unique_lock<std::mutex> lock(WaitMutex());
        WaitCondition().wait(lock, [&] { return state.started; });
        id = state.id;
    }
    if (threadId != nullptr) *threadId = id;
    return handle;
}

HANDLE GetCurrentThread()
{
    return kCurrentThreadHandle;
}

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0) t_threadId = static_cast<DWORD>(gettid());
    return t_threadId;
}

DWORD GetThreadId(HANDLE thread)
{
    ThreadTarget target(thread);
    return target.State() != nullptr ? target.State()->id : 0;
}

DWORD SuspendThread(HANDLE thread)
{
    ThreadTarget target(thread);
    ThreadState* state = target.State();
    if (state == nullptr) return static_cast<DWORD>(-1);
    if (!target.IsCaller()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    std::unique_lock<std::mutex> lock(WaitMutex());
    const DWORD previous = state->suspendCount++;
    WaitCondition().wait(lock, [&] { return state->suspendCount == 0; });
    return previous;
}

DWORD ResumeThread(HANDLE thread)
{
    ThreadTarget target(thread);
    ThreadState* state = target.State();
    if (state == nullptr) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> lock(WaitMutex());
    const DWORD previous = state->suspendCount;
    if (previous > 0 && --state->suspendCount == 0) NotifyWaiters();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    ThreadTarget target(thread);
    ThreadState* state = target.State();
    if (state == nullptr) return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    *exitCode = state->ended ? state->exitCode : STILL_ACTIVE;
    return TRUE;
}

void ExitThread(DWORD exitCode)
{
    ThreadState* state = CurrentState();
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        state->exitRequested = true;
        state->requestedExitCode = exitCode;
    }
    // Unwinds the thread's stack (destructors run) and ends it.
    pthread_exit(nullptr);
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    ThreadTarget target(thread);
    if (target.State() == nullptr) return FALSE;
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    target.State()->priority.store(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    ThreadTarget target(thread);
    if (target.State() == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
    return target.State()->priority.load();
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds != INFINITE && platform::SteeredSleep(milliseconds)) return;
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

BOOL SwitchToThread()
{
    return sched_yield() == 0 ? TRUE : FALSE;
}
