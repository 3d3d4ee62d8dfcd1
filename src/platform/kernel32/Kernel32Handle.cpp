// The handle table, last-error value and CloseHandle.
#include <atomic>
#include <unordered_set>

#include "core/KernelObject.h"
#include "PlatformTest.h"

namespace platform {
namespace {

std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<KernelObject*>& Table()
{
    static std::unordered_set<KernelObject*> table;
    return table;
}


} // namespace

void KernelObject::AddRef()
{
    __atomic_add_fetch(&refs_, 1, __ATOMIC_ACQ_REL);
}

void KernelObject::Release()
{
    if (__atomic_sub_fetch(&refs_, 1, __ATOMIC_ACQ_REL) == 0) {
        delete this;
    }
}

HANDLE InsertHandle(KernelObject* object)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    Table().insert(object);
    return object;
}

KernelObject* ReferenceHandle(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    std::lock_guard<std::mutex> lock(TableMutex());
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || Table().count(object) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    object->AddRef();
    return object;
}

KernelObject* ReferenceHandle(HANDLE handle, ObjectKind kind)
{
    KernelObject* object = ReferenceHandle(handle);
    if (object != nullptr && object->Kind() != kind) {
        object->Release();
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

bool RemoveHandle(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        if (handle == nullptr || Table().erase(object) == 0) return false;
    }
    object->Release();
    return true;
}

std::mutex& WaitMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& WaitCondition()
{
    // Never destroyed: a thread whose handle was closed may still be ending while the process
    // exits and runs its static destructors.
    static std::condition_variable* condition = new std::condition_variable;
    return *condition;
}

void NotifyWaiters()
{
    WaitCondition().notify_all();
}

long LiveObjectCount(bool changeNotifications)
{
    // Open handles, not objects: a thread whose handle was closed still holds its own object
    // until its routine has fully unwound, which is not a leak.
    std::lock_guard<std::mutex> lock(TableMutex());
    long count = 0;
    for (const KernelObject* object : Table())
        if ((object->Kind() == ObjectKind::ChangeNotification) == changeNotifications) ++count;
    return count;
}

} // namespace platform

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == platform::kCurrentThreadHandle || handle == platform::kCurrentProcessHandle) return TRUE;
    if (!platform::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

long PlatformTest::LiveHandleCount()
{
    return platform::LiveObjectCount(false);
}

long PlatformTest::LiveChangeNotificationCount()
{
    return platform::LiveObjectCount(true);
}
