// Kernel objects behind HANDLE values: reference counted, looked up in one table so that a stale
// or foreign handle is refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <condition_variable>
#include <mutex>

#include "PlatformKernel32.h"

namespace platform {

enum class ObjectKind { Thread, Event, File, Find, ChangeNotification };

// The pseudo handles that stand for the calling thread (GetCurrentThread) and the process
// (the same value as INVALID_HANDLE_VALUE); closing them does nothing.
inline const HANDLE kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
inline const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    ObjectKind Kind() const { return kind_; }
    void AddRef();
    void Release();

    // Waiting: the following run with WaitMutex() held.
    virtual bool IsWaitable() const { return false; }
    virtual bool IsSignalled() const { return false; }
    // Called once a wait was satisfied by this object (auto-reset events reset themselves).
    virtual void OnWaitSatisfied() {}

private:
    ObjectKind kind_;
    long refs_ = 1;
};

// Puts a new object (holding its first reference) into the handle table and returns its handle.
HANDLE InsertHandle(KernelObject* object);
// Looks a handle up and returns the object with a reference added for the caller, or null with
// ERROR_INVALID_HANDLE. kind is checked when given.
KernelObject* ReferenceHandle(HANDLE handle);
KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind);
// Removes the handle from the table and drops the table's reference. False for an unknown handle.
bool RemoveHandle(HANDLE handle);

// Holds a reference for the lifetime of a scope.
template <class T>
class ObjectRef {
public:
    explicit ObjectRef(KernelObject* object) : object_(static_cast<T*>(object)) {}
    ~ObjectRef() { if (object_) object_->Release(); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    T* operator->() const { return object_; }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// One lock and condition for every waitable object: a change of any signal state wakes the
// waiters, who re-check the objects they wait on.
std::mutex& WaitMutex();
void NotifyWaiters();  // call with WaitMutex() held after changing a signal state
std::condition_variable& WaitCondition();

// Open handles of change notifications (true) or of every other kind (false).
long LiveObjectCount(bool changeNotifications);

} // namespace platform
