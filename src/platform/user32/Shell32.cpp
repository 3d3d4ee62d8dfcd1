// SHELL32: the files dropped on a window, behind HDROP handles.
#include <algorithm>
#include <map>

#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Stores dropped file names under handles that the Drag functions look up. CreateDropHandle files
// a Drop under a new key, the query functions read it, and DragFinish erases it, after which the
// handle is unknown and queries return 0 or FALSE. UserMutex guards the map and the counter.
struct Drop {
    std::vector<std::u16string> names;
    POINT point;
    bool inClient;
};

std::map<uintptr_t, Drop> g_drops;
// Handles are map keys, not pointers. They advance by 0x10 and finished ones are not handed out
// again, so a stale handle does not reach a newer drop.
uintptr_t g_nextDrop = 0x50010;

template <class Char>
UINT CopyName(const std::basic_string<Char>& name, Char* buffer, UINT size)
{
    // Without a buffer the answer is the length without terminator. Otherwise the name is cut to
    // leave room for one: "a.txt" with size 4 gives "a.t" and returns 3.
    if (buffer == nullptr) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    const UINT count = std::min<UINT>(static_cast<UINT>(name.size()), size - 1);
    name.copy(buffer, count);
    buffer[count] = 0;
    return count;
}

} // namespace

namespace platform {

HDROP CreateDropHandle(const std::vector<std::u16string>& names, POINT clientPoint, bool inClient)
{
    UserLock lock(UserMutex());
    const uintptr_t key = g_nextDrop;
    g_nextDrop += 0x10;
    g_drops[key] = Drop{names, clientPoint, inClient};
    return reinterpret_cast<HDROP>(key);
}

} // namespace platform

void DragAcceptFiles(HWND window, BOOL accept)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return;
    // The choice is kept as a style bit on the window, so repeated calls with the same value
    // change nothing.
    if (accept)
        w->exStyle |= WS_EX_ACCEPTFILES;
    else
        w->exStyle &= ~WS_EX_ACCEPTFILES;
}

namespace {

// The file count for index 0xFFFFFFFF, else the index-th name copied by copy(name); 0 for a
// finished drop or an index past the end.
template <class Copy>
UINT QueryDrop(HDROP drop, UINT index, Copy copy)
{
    UserLock lock(UserMutex());
    auto it = g_drops.find(reinterpret_cast<uintptr_t>(drop));
    if (it == g_drops.end()) return 0;
    const Drop& d = it->second;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(d.names.size());
    if (index >= d.names.size()) return 0;
    // Runs under the lock, because the name is a reference into the map that DragFinish could
    // erase.
    return copy(d.names[index]);
}

} // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    return QueryDrop(drop, index, [&](const std::u16string& name) { return CopyName(name, buffer, size); });
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size)
{
    // Converted before measuring, so lengths are bytes in code page 932 and can exceed those of
    // DragQueryFileW.
    return QueryDrop(drop, index, [&](const std::u16string& name) { return CopyName(Utf16ToCp932(name), buffer, size); });
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point)
{
    UserLock lock(UserMutex());
    auto it = g_drops.find(reinterpret_cast<uintptr_t>(drop));
    if (it == g_drops.end() || point == nullptr) return FALSE;
    *point = it->second.point;
    // The point is written even when the drop was outside the client area; the result tells the
    // two apart.
    return it->second.inClient ? TRUE : FALSE;
}

void DragFinish(HDROP drop)
{
    UserLock lock(UserMutex());
    g_drops.erase(reinterpret_cast<uintptr_t>(drop));
}
