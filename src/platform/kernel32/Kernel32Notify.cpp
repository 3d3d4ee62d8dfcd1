// FindFirstChangeNotification / FindNextChangeNotification / FindCloseChangeNotification over
// inotify: one inotify descriptor for the process while it has objects, one watch per folder
// (shared by the objects on that folder). An object is signalled when an event of its filter
// arrives for its folder and stays signalled until FindNextChangeNotification. Waits read the
// descriptor before they look at their objects, so a change made before a wait is always seen by
// it.
#include "kernel32/Kernel32Notify.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/KernelObject.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"

namespace platform {
namespace {

// Every watch asks for all of these; each object keeps the events of its own filter.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr DWORD kSupportedFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                    FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                    FILE_NOTIFY_CHANGE_LAST_WRITE;

// The events of an inotify mask that a filter asks for.
bool FilterWants(DWORD filter, uint32_t mask)
{
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) return true;  // the folder itself went
    const bool folder = (mask & IN_ISDIR) != 0;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        return (filter & (folder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
    if (mask & IN_ATTRIB) return (filter & FILE_NOTIFY_CHANGE_ATTRIBUTES) != 0;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        return !folder && (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) != 0;
    return false;
}

class ChangeObject;

// The descriptor and the live objects; guarded by RegistryMutex().
struct Registry {
    int Descriptor = -1;
    std::vector<ChangeObject*> Objects;
};

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: watches a process leaves open stay reachable until it ends, as its handles do.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// With RegistryMutex() held: without objects the descriptor is closed, so that a process that
// watches nothing keeps nothing open (the next watch opens it again).
void CloseUnusedDescriptor(Registry& registry)
{
    if (!registry.Objects.empty() || registry.Descriptor < 0) return;
    close(registry.Descriptor);
    registry.Descriptor = -1;
}

class ChangeObject final : public KernelObject {
public:
    ChangeObject(int watch, DWORD filter) : KernelObject(ObjectKind::ChangeNotification), watch_(watch), filter_(filter)
    {
    }
    ~ChangeObject() override
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry& registry = TheRegistry();
        bool shared = false;
        for (size_t i = 0; i < registry.Objects.size();) {
            if (registry.Objects[i] == this) {
                registry.Objects.erase(registry.Objects.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (registry.Objects[i]->watch_ == watch_) shared = true;
            ++i;
        }
        if (!shared && watch_ >= 0) inotify_rm_watch(registry.Descriptor, watch_);
        CloseUnusedDescriptor(registry);
    }

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return signalled_; }

    // With WaitMutex() held.
    void Signal() { signalled_ = true; }
    void Rearm() { signalled_ = false; }

    // With RegistryMutex() held.
    int Watch() const { return watch_; }
    DWORD Filter() const { return filter_; }
    void Forget() { watch_ = -1; }  // the watch went with its folder

private:
    int watch_;
    const DWORD filter_;
    bool signalled_ = false;
};

} // namespace

void PollChangeNotifications()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry& registry = TheRegistry();
    if (registry.Descriptor < 0) return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = read(registry.Descriptor, buffer, sizeof buffer);
        if (got <= 0) return;  // EAGAIN: nothing more has arrived
        bool signalledAny = false;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool overflow = (event->mask & IN_Q_OVERFLOW) != 0;  // events were lost: everyone looks again
            for (ChangeObject* object : registry.Objects) {
                if (!overflow && object->Watch() != event->wd) continue;
                if (FilterWants(object->Filter(), event->mask)) {
                    object->Signal();
                    signalledAny = true;
                }
                if (!overflow && (event->mask & IN_IGNORED)) object->Forget();
            }
        }
        if (signalledAny) NotifyWaiters();
    }
}

} // namespace platform

using namespace platform;

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter)
{
    if (path == nullptr || filter == 0 || (filter & ~kSupportedFilters) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (watchSubtree) {  // inotify watches one folder
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string linuxPath;
    if (!ResolvePath(WideView(path), PathPurpose::Existing, linuxPath)) return INVALID_HANDLE_VALUE;
    ChangeObject* object;
    {
        // The object is known to the registry from the moment its watch exists, so that no event of
        // the folder is read and dropped before it.
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry& registry = TheRegistry();
        if (registry.Descriptor < 0) registry.Descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (registry.Descriptor < 0) {
            SetLastError(ErrnoToError(errno));
            return INVALID_HANDLE_VALUE;
        }
        const int watch = inotify_add_watch(registry.Descriptor, linuxPath.c_str(), kWatchMask);
        if (watch < 0) {
            const int error = errno;
            CloseUnusedDescriptor(registry);
            SetLastError(error == ENOTDIR ? ERROR_DIRECTORY : error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(error));
            return INVALID_HANDLE_VALUE;
        }
        object = new ChangeObject(watch, filter);
        registry.Objects.push_back(object);
    }
    HANDLE handle = InsertHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watchSubtree, DWORD filter)
{
    if (path == nullptr) return FindFirstChangeNotificationW(nullptr, watchSubtree, filter);
    const std::u16string wide = Cp932ToUtf16(path);
    return FindFirstChangeNotificationW(wide.c_str(), watchSubtree, filter);
}

BOOL FindNextChangeNotification(HANDLE handle)
{
    ObjectRef<ChangeObject> object(ReferenceHandle(handle, ObjectKind::ChangeNotification));
    if (!object) return FALSE;
    std::lock_guard<std::mutex> lock(WaitMutex());
    PollChangeNotifications();  // what arrived before this call is consumed by it
    object->Rearm();
    return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE handle)
{
    ObjectRef<ChangeObject> object(ReferenceHandle(handle, ObjectKind::ChangeNotification));
    if (!object) return FALSE;
    return RemoveHandle(handle) ? TRUE : FALSE;
}
