// The one lock of the window and drawing side of the layer (USER32, GDI32 and what they share).
#pragma once

#include <mutex>

namespace platform {

// One recursive lock over classes, windows, GDI objects and every SDL call. It is never held
// while a window procedure runs. Lock order: this lock, then a message queue's lock
// (user32/User32Message.cpp). Code that holds a queue's lock takes no lock of its own but the
// sent calls' one: no window lookup, no TrackedCursor.
inline std::recursive_mutex& UserMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
using UserLock = std::unique_lock<std::recursive_mutex>;

} // namespace platform
