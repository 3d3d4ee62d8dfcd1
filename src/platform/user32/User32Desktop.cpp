// USER32's desktop: starting SDL's video, monitors and display modes, system metrics and
// parameters, the cursor, the key state as the display reports it, the clipboard and message
// boxes.
#include <algorithm>
#include <atomic>
#include <climits>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "PlatformTest.h"
#include "core/DisplayLibraries.h"
#include "core/HostSettings.h"
#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Atomic because EnsureVideo, VideoStarted and OnVideoThread read it without the lock. It is
// written only under the user mutex, and EnsureVideo sets it last, so a thread that sees true also
// finds the rest of the start finished.
std::atomic<bool> g_videoStarted{false};
// The thread that handles the display's events. EnsureVideo names the thread that started video,
// and ClaimDisplayEvents can hand the role to the thread that makes the first display window.
std::atomic<DWORD> g_videoThread{0};
// Stays set once a start has failed: EnsureVideo then returns false at once, without trying SDL or
// printing its message again.
bool g_videoFailed = false;
// Set while the display is up, given back when it ends.
platform::HostHints g_videoHints;

// The program's own video state that the layer changes while its windows live (text input, the
// screen saver, dropped-file events, the GL attributes of new contexts): read once video is up,
// given back before video ends, so that a program with video of its own finds it as it was.
struct HostVideoState {
    // Entry i belongs to attributes[i] in Save and Restore, so an attribute added here needs a
    // larger array and a larger loop bound in both.
    static constexpr SDL_GLattr kAttributes[] = {SDL_GL_DOUBLEBUFFER, SDL_GL_DEPTH_SIZE, SDL_GL_STENCIL_SIZE,
                                                 SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                                                 SDL_GL_CONTEXT_PROFILE_MASK};
    // Runs parallel to drop[3] in the same way as kAttributes does to attributes.
    static constexpr Uint32 kDropEvents[] = {SDL_DROPFILE, SDL_DROPBEGIN, SDL_DROPCOMPLETE};
    bool textInput = false;
    bool screenSaver = true;
    Uint8 drop[3] = {};
    int attributes[6] = {};

    // Has to run after SDL's video has started and before EnsureVideo applies its own settings,
    // otherwise Restore would give the program back the layer's values. An attribute whose query
    // fails is stored as -1, which Restore skips, so a value that was not read is not invented
    // later.
    void Save()
    {
        textInput = SDL_IsTextInputActive() == SDL_TRUE;
        screenSaver = SDL_IsScreenSaverEnabled() == SDL_TRUE;
        // SDL_QUERY returns the present state of an event type without changing it.
        for (int i = 0; i < 3; ++i) drop[i] = SDL_EventState(kDropEvents[i], SDL_QUERY);
        for (int i = 0; i < 6; ++i)
            if (SDL_GL_GetAttribute(kAttributes[i], &attributes[i]) != 0) attributes[i] = -1;
    }

    // Puts back what Save read. It calls into SDL's video, so EndVideo runs it before quitting the
    // subsystem.
    void Restore() const
    {
        if (textInput)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
        if (screenSaver)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
        for (int i = 0; i < 3; ++i) SDL_EventState(kDropEvents[i], drop[i]);
        for (int i = 0; i < 6; ++i)
            if (attributes[i] >= 0) SDL_GL_SetAttribute(kAttributes[i], attributes[i]);
    }
};
HostVideoState g_hostVideo;
// True while video runs on a driver that shows nothing. TrackedCursor, NonInteractive and
// MessageBoxW use it to avoid asking a person or a pointer that is not there.
bool g_headless = false;
std::atomic<int> g_testNonInteractive{-1};  // -1: not set by the test interface

// Stand in for SDL's monitors while g_useTestDisplays is set; DesktopDisplays then does not touch
// SDL at all.
std::vector<PlatformTest::Display> g_testDisplays;
bool g_useTestDisplays = false;
// ChangeSettings only records the mode here and Displays() lays it over the desktop's own data. No
// SDL call here switches the monitor, so erasing an entry is enough to go back.
std::map<int, DisplayInfo::Mode> g_changedModes;  // ChangeDisplaySettings per display index

// Indexed by virtual key; 0x80 means down and 0 means up. The accessors take a uint8_t, so an
// index cannot leave the 256 entries.
BYTE g_asyncKeys[256] = {};

// Kept apart from SDL so that a setting made before video starts is not lost: EnsureVideo applies
// it once SDL is up.
bool g_screenSaverActive = true;
bool g_screenSaverRunning = false;
DWORD g_foregroundLockTimeout = 200000;

// Last known pointer position in screen coordinates, before clipping. It counts only once
// g_cursorKnown is set by SDL's answer, by TrackCursor or by SetCursorPos.
POINT g_cursor{0, 0};
bool g_cursorKnown = false;
// g_clip has a meaning only while this is set. ClipCursor stores it with left <= right and top <=
// bottom, which ClampToClip relies on.
bool g_clipSet = false;
RECT g_clip{};
// ShowCursor's counter: the cursor is visible at 0 or above, so it starts out visible.
int g_cursorCount = 0;

// The address of a table entry serves as its HCURSOR, so the entries must stay where they are
// while the program runs. The SDL cursor is made on first use by ApplyCursorToDisplay and freed by
// EndVideo.
struct CursorObject {
    WORD id;
    SDL_SystemCursor kind;
    SDL_Cursor* sdl;
};
// Several ids may share one SDL shape: 32512 and 32516 both show the arrow but remain different
// handles, so GetCursor returns the one that was set.
CursorObject g_cursors[] = {
    {32512, SDL_SYSTEM_CURSOR_ARROW, nullptr},    {32513, SDL_SYSTEM_CURSOR_IBEAM, nullptr},
    {32514, SDL_SYSTEM_CURSOR_WAIT, nullptr},     {32515, SDL_SYSTEM_CURSOR_CROSSHAIR, nullptr},
    {32516, SDL_SYSTEM_CURSOR_ARROW, nullptr},    {32642, SDL_SYSTEM_CURSOR_SIZENWSE, nullptr},
    {32643, SDL_SYSTEM_CURSOR_SIZENESW, nullptr}, {32644, SDL_SYSTEM_CURSOR_SIZEWE, nullptr},
    {32645, SDL_SYSTEM_CURSOR_SIZENS, nullptr},   {32646, SDL_SYSTEM_CURSOR_SIZEALL, nullptr},
    {32648, SDL_SYSTEM_CURSOR_NO, nullptr},       {32649, SDL_SYSTEM_CURSOR_HAND, nullptr},
};
HCURSOR g_currentCursor = reinterpret_cast<HCURSOR>(&g_cursors[0]);

// Only gives LoadIconW distinct addresses to return as handles; there is no picture behind them.
struct IconObject {
    WORD id;
};
IconObject g_icons[] = {{32512}, {32513}, {32514}, {32515}, {32516}, {32517}, {32518}};

// SDL keeps data per thread (the last error's text, the current GL context) and frees it only
// for threads it started itself: a thread of ours that used the display gives it back as it ends.
struct DisplayThreadData {
    bool used = false;
    ~DisplayThreadData()
    {
        if (used) SDL_TLSCleanup();
    }
};
thread_local DisplayThreadData t_displayThread;

// Unset, empty, "0" and "false" count as off and everything else as on. The comparison is
// case-sensitive, so "False" is on.
bool EnvironmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

// Rounds SDL's significant bits up to the depth a program expects to see: a 15-bit format is
// reported as 16 and a 24-bit one as 32.
int DisplayBits(Uint32 format)
{
    const int bits = SDL_BITSPERPIXEL(format);
    if (bits <= 8) return 8;
    if (bits <= 16) return 16;
    return 32;  // 24-bit X visuals are 32 bits per pixel in memory, as the platform reports them
}

// Names count from one while indexes count from zero: index 0 becomes \\.\DISPLAY1.
std::u16string DisplayName(size_t index)
{
    return u"\\\\.\\DISPLAY" + Utf8ToUtf16(std::to_string(index + 1));
}

// The monitors as the desktop has them, before any mode recorded by ChangeSettings is applied. The
// data comes from the test list, from SDL, or from a made-up 1024x768 screen when there is no
// display. The list is never empty, and callers such as GetSystemMetrics take element 0 without
// checking.
std::vector<DisplayInfo> DesktopDisplays()
{
    std::vector<DisplayInfo> result;
    if (g_useTestDisplays) {
        for (size_t i = 0; i < g_testDisplays.size(); ++i) {
            const PlatformTest::Display& d = g_testDisplays[i];
            DisplayInfo info;
            info.bounds = RECT{d.x, d.y, d.x + d.current.width, d.y + d.current.height};
            info.work = info.bounds;
            info.bits = d.current.bitsPerPixel;
            info.refresh = d.current.refreshRate;
            info.name = DisplayName(i);
            info.description = u"Test Display";
            for (const PlatformTest::DisplayMode& m : d.modes)
                info.modes.push_back({m.width, m.height, m.bitsPerPixel, m.refreshRate});
            // A display described without modes still offers its current one, so that mode
            // enumeration and ChangeSettings have something to find.
            if (info.modes.empty())
                info.modes.push_back({d.current.width, d.current.height, d.current.bitsPerPixel, d.current.refreshRate});
            result.push_back(info);
        }
        return result;
    }
    if (!EnsureVideo()) {
        DisplayInfo info;
        info.bounds = info.work = RECT{0, 0, 1024, 768};
        info.name = DisplayName(0);
        info.description = u"No Display";
        info.modes.push_back({1024, 768, 32, 60});
        result.push_back(info);
        return result;
    }
    UserLock lock(UserMutex());
    // SDL returns a negative number on failure. Taken as 0, it leads to the 1024x768 entry below
    // the loop.
    const int count = std::max(SDL_GetNumVideoDisplays(), 0);
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        SDL_Rect r{0, 0, 0, 0};
        SDL_GetDisplayBounds(i, &r);
        info.bounds = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        // The usable bounds leave out panels and task bars. If SDL cannot tell, or gives an empty
        // rectangle, the whole monitor becomes the work area.
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0)
            info.work = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        else
            info.work = info.bounds;
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(i, &mode) == 0) {
            info.bits = DisplayBits(mode.format);
            // SDL uses 0 for an unknown rate. It is reported as 60, because programs read 0 or 1
            // as "the default rate" rather than as a frequency.
            info.refresh = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
        }
        info.name = DisplayName(static_cast<size_t>(i));
        const char* name = SDL_GetDisplayName(i);
        info.description = Utf8ToUtf16(name != nullptr ? name : "Display");
        const int modes = SDL_GetNumDisplayModes(i);
        for (int m = 0; m < modes; ++m) {
            if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
            info.modes.push_back({mode.w, mode.h, DisplayBits(mode.format), mode.refresh_rate > 0 ? mode.refresh_rate : 60});
        }
        // The desktop's own size is added in case SDL's list lacks it, so the mode in use can be
        // found by ChangeSettings. If it was already listed, NormalizeModes removes the duplicate.
        info.modes.push_back({static_cast<int>(info.bounds.right - info.bounds.left),
                              static_cast<int>(info.bounds.bottom - info.bounds.top), info.bits, info.refresh});
        result.push_back(info);
    }
    if (result.empty()) {
        DisplayInfo info;
        info.bounds = info.work = RECT{0, 0, 1024, 768};
        info.name = DisplayName(0);
        info.modes.push_back({1024, 768, 32, 60});
        result.push_back(info);
    }
    return result;
}

// Sorts by depth, width, height and rate, then drops repeats. std::unique only sees neighbours, so
// the sort must come first. Mode indexes given to programs follow this order: 800x600x16, then
// 1024x768x32 at 60, then the same at 75.
void NormalizeModes(DisplayInfo& info)
{
    auto& modes = info.modes;
    std::sort(modes.begin(), modes.end(), [](const DisplayInfo::Mode& a, const DisplayInfo::Mode& b) {
        return std::tie(a.bits, a.width, a.height, a.refresh) < std::tie(b.bits, b.width, b.height, b.refresh);
    });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const DisplayInfo::Mode& a, const DisplayInfo::Mode& b) {
                                // Must compare the same four fields as the sort, otherwise equal
                                // modes might not be adjacent or different ones might be merged.
                                return a.bits == b.bits && a.width == b.width && a.height == b.height &&
                                       a.refresh == b.refresh;
                            }),
                modes.end());
}

// A null or empty name means the primary display, index 0. An unknown name gives -1, which
// EnumSettings and ChangeSettings turn into their error results.
int DisplayIndexFromName(LPCWSTR device, const std::vector<DisplayInfo>& displays)
{
    if (device == nullptr || device[0] == 0) return 0;
    for (size_t i = 0; i < displays.size(); ++i)
        if (EqualNoCase(displays[i].name, WideView(device))) return static_cast<int>(i);
    return -1;
}

// Describes one mode of a display in the wide or the narrow structure. Display names are plain
// ASCII, so casting each unit to Char loses nothing in the narrow case.
template <class DevMode, class Char>
void FillDevMode(DevMode* mode, const DisplayInfo& display, const DisplayInfo::Mode& m)
{
    // Both sizes belong to the caller and are read before the memset would wipe them. A dmSize of
    // 0 is replaced by the full structure size.
    const WORD size = mode->dmSize;
    const WORD extra = mode->dmDriverExtra;
    std::memset(mode, 0, sizeof *mode);
    mode->dmSize = size != 0 ? size : sizeof *mode;
    mode->dmDriverExtra = extra;
    mode->dmSpecVersion = 0x0401;
    const std::u16string& name = display.name;
    // At most 31 units are copied, so the last of the 32 stays zero from the memset and ends the
    // name.
    for (size_t i = 0; i < name.size() && i < 31; ++i) mode->dmDeviceName[i] = static_cast<Char>(name[i]);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS | DM_POSITION;
    mode->dmPosition = POINT{display.bounds.left, display.bounds.top};
    mode->dmBitsPerPel = static_cast<DWORD>(m.bits);
    mode->dmPelsWidth = static_cast<DWORD>(m.width);
    mode->dmPelsHeight = static_cast<DWORD>(m.height);
    mode->dmDisplayFrequency = static_cast<DWORD>(m.refresh);
}

// Serves both the wide and the narrow EnumDisplaySettings. An ordinary index picks from the sorted
// mode list; the two special values give the current mode, with ChangeSettings applied, and the
// stored one, without it.
template <class DevMode, class Char>
BOOL EnumSettings(int displayIndex, DWORD modeIndex, DevMode* mode)
{
    if (mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayInfo> displays = Displays();
    // The negative test comes first: -1 for an unknown device name would turn into a huge index
    // once cast.
    if (displayIndex < 0 || static_cast<size_t>(displayIndex) >= displays.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DisplayInfo& display = displays[static_cast<size_t>(displayIndex)];
    if (modeIndex == ENUM_CURRENT_SETTINGS || modeIndex == ENUM_REGISTRY_SETTINGS) {
        DisplayInfo::Mode current{static_cast<int>(display.bounds.right - display.bounds.left),
                                  static_cast<int>(display.bounds.bottom - display.bounds.top), display.bits, display.refresh};
        if (modeIndex == ENUM_REGISTRY_SETTINGS) {
            // Read from the desktop without the recorded changes. After a change from 1920x1080 to
            // 1280x720, the current settings say 1280x720 and the registry settings still
            // 1920x1080.
            const std::vector<DisplayInfo> desktop = DesktopDisplays();
            if (static_cast<size_t>(displayIndex) < desktop.size()) {
                const DisplayInfo& d = desktop[static_cast<size_t>(displayIndex)];
                current = {static_cast<int>(d.bounds.right - d.bounds.left), static_cast<int>(d.bounds.bottom - d.bounds.top),
                           d.bits, d.refresh};
            }
        }
        FillDevMode<DevMode, Char>(mode, display, current);
        return TRUE;
    }
    // Programs count modeIndex up from 0 until the call returns FALSE, so this is the normal end
    // of an enumeration.
    if (modeIndex >= display.modes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillDevMode<DevMode, Char>(mode, display, display.modes[modeIndex]);
    return TRUE;
}

// Checks a request against the desktop's real modes, records it in g_changedModes and tells the
// windows. A null mode goes back to the desktop's own. Missing fields are filled from the desktop,
// not from an earlier change, so a request with only a new depth gets the desktop's width and
// height.
template <class DevMode>
LONG ChangeSettings(int displayIndex, const DevMode* mode, DWORD flags)
{
    std::vector<DisplayInfo> desktop = DesktopDisplays();
    if (displayIndex < 0 || static_cast<size_t>(displayIndex) >= desktop.size()) return DISP_CHANGE_BADPARAM;
    bool changed = false;
    DisplayInfo::Mode chosen{};
    if (mode == nullptr) {
        UserLock lock(UserMutex());
        // erase returns 0 when nothing was recorded, so resetting an unchanged display sends no
        // message.
        changed = g_changedModes.erase(displayIndex) != 0;
    } else {
        DisplayInfo& display = desktop[static_cast<size_t>(displayIndex)];
        // DesktopDisplays returns its modes unsorted. The search below needs them in rising order
        // of rate to choose well.
        NormalizeModes(display);
        const int width = (mode->dmFields & DM_PELSWIDTH) ? static_cast<int>(mode->dmPelsWidth)
                                                          : static_cast<int>(display.bounds.right - display.bounds.left);
        const int height = (mode->dmFields & DM_PELSHEIGHT) ? static_cast<int>(mode->dmPelsHeight)
                                                            : static_cast<int>(display.bounds.bottom - display.bounds.top);
        const int bits = (mode->dmFields & DM_BITSPERPEL) ? static_cast<int>(mode->dmBitsPerPel) : display.bits;
        // A frequency of 0 or 1 asks for the hardware's default rate, so it counts like a missing
        // one.
        const bool anyRate = !(mode->dmFields & DM_DISPLAYFREQUENCY) || mode->dmDisplayFrequency <= 1;
        const DisplayInfo::Mode* found = nullptr;
        for (const DisplayInfo::Mode& m : display.modes)
            if (m.width == width && m.height == height && m.bits == bits &&
                (anyRate || m.refresh == static_cast<int>(mode->dmDisplayFrequency))) {
                found = &m;
                // With a given rate the first match is final. Without one the desktop's rate is
                // preferred, and otherwise the loop runs on and keeps the last match, which is the
                // highest rate. With a 60 Hz desktop, matches at 50, 60 and 75 give 60, while
                // matches at 75 and 120 give 120.
                if (!anyRate || m.refresh == display.refresh) break;
            }
        if (found == nullptr) return DISP_CHANGE_BADMODE;
        // A test request ends after the mode is found and before anything is recorded or
        // announced.
        if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
        chosen = *found;
        UserLock lock(UserMutex());
        auto it = g_changedModes.find(displayIndex);
        // A different rate alone is stored but does not count as a change, since WM_DISPLAYCHANGE
        // carries only depth and size.
        changed = it == g_changedModes.end() || it->second.width != chosen.width || it->second.height != chosen.height ||
                  it->second.bits != chosen.bits;
        g_changedModes[displayIndex] = chosen;
    }
    // Windows are told about the primary display only. The lock taken above has ended with its
    // block, so it is not held while the windows handle the message. Displays() is read again
    // because the message needs the size with the new mode applied.
    if (changed && displayIndex == 0) {
        const std::vector<DisplayInfo> now = Displays();
        const DisplayInfo& primary = now[0];
        const LPARAM size = MAKELPARAM(static_cast<WORD>(primary.bounds.right - primary.bounds.left),
                                       static_cast<WORD>(primary.bounds.bottom - primary.bounds.top));
        for (HWND top : TopLevelWindows()) NotifyWindow(top, WM_DISPLAYCHANGE, static_cast<WPARAM>(primary.bits), size);
    }
    return DISP_CHANGE_SUCCESSFUL;
}

// Handles below the base, null among them, wrap round to a very large number, so one comparison
// with the display count rejects bad handles on both sides.
size_t MonitorIndex(HMONITOR monitor)
{
    return reinterpret_cast<uintptr_t>(monitor) - 0x4D000000u;
}

// A handle is a number built from the index, not a pointer: display 1 is 0x4D000001. The base
// keeps display 0 from becoming a null handle.
HMONITOR MonitorHandle(size_t index)
{
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x4D000000u + index));
}

// Picks the monitor with the largest overlap. An empty area overlaps nothing, so a point is tested
// for containment instead. Only when both fail do the flags decide between the primary monitor,
// the nearest one and null. On equal overlap or distance the lower index wins, because the
// comparisons are strict.
HMONITOR MonitorNear(const RECT& area, DWORD flags)
{
    const std::vector<DisplayInfo> displays = Displays();
    long best = -1;
    size_t bestIndex = 0;
    long nearest = LONG_MAX;
    size_t nearestIndex = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const RECT overlap = RectIntersect(area, displays[i].bounds);
        const long size = static_cast<long>(overlap.right - overlap.left) * static_cast<long>(overlap.bottom - overlap.top);
        if (!RectEmpty(overlap) && size > best) best = size, bestIndex = i;
        const RECT& b = displays[i].bounds;
        // The gap along each axis, 0 where the ranges meet. For a monitor spanning 0 to 1920 and
        // an area starting at x = 2000, dx is 80, and with dy 0 the distance is 6400. Squares are
        // enough for comparing, so no root is taken.
        const long dx = std::max<long>({0, b.left - area.right, area.left - b.right});
        const long dy = std::max<long>({0, b.top - area.bottom, area.top - b.bottom});
        const long distance = dx * dx + dy * dy;
        if (distance < nearest) nearest = distance, nearestIndex = i;
    }
    if (best >= 0) return MonitorHandle(bestIndex);
    if (area.left == area.right && area.top == area.bottom) {
        for (size_t i = 0; i < displays.size(); ++i) {
            const RECT& b = displays[i].bounds;
            // Right and bottom edges are outside: with monitors at 0 to 1920 and 1920 to 3840, a
            // point at x = 1920 belongs to the second.
            if (area.left >= b.left && area.left < b.right && area.top >= b.top && area.top < b.bottom)
                return MonitorHandle(i);
        }
    }
    if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
    if (flags == MONITOR_DEFAULTTONEAREST) return MonitorHandle(nearestIndex);
    return nullptr;
}

// Accepts the plain and the extended structure and tells them apart by cbSize, which the caller
// must set. The device name is written only for the extended one, since the plain structure has no
// room for it.
template <class Info, class Char>
BOOL MonitorInfo(HMONITOR monitor, LPMONITORINFO info)
{
    if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(Info))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayInfo> displays = Displays();
    const size_t index = MonitorIndex(monitor);
    if (index >= displays.size()) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    info->rcMonitor = displays[index].bounds;
    info->rcWork = displays[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(Info)) {
        Info* ex = reinterpret_cast<Info*>(info);
        std::memset(ex->szDevice, 0, sizeof ex->szDevice);
        const std::u16string& name = displays[index].name;
        for (size_t i = 0; i < name.size() && i < CCHDEVICENAME - 1; ++i) ex->szDevice[i] = static_cast<Char>(name[i]);
    }
    return TRUE;
}

// Compares addresses and does not look behind the handle, so a foreign or stale handle simply
// gives null.
CursorObject* CursorFromHandle(HCURSOR cursor)
{
    for (CursorObject& c : g_cursors)
        if (reinterpret_cast<HCURSOR>(&c) == cursor) return &c;
    return nullptr;
}

// Turns the screen rectangle of ClipCursor into SDL's limit, which is set per window and counted
// from the window's client area. The caller, ClipCursor, holds the user mutex because g_clip is
// read here.
void ApplyClip()
{
    if (!VideoStarted()) return;
    for (HWND top : TopLevelWindows()) {
        auto w = FindWindowObject(top);
        if (!w || w->sdl == nullptr) continue;
        if (!g_clipSet) {
            SDL_SetWindowMouseRect(w->sdl, nullptr);
            continue;
        }
        const RECT client = ClientRectOnScreen(*w);
        const RECT inside = RectIntersect(g_clip, client);
        // A clip that misses this window's client area leaves nothing to confine the pointer to,
        // so the window's limit is removed.
        if (RectEmpty(inside)) {
            SDL_SetWindowMouseRect(w->sdl, nullptr);
            continue;
        }
        // Example: a clip of (100,100)-(300,300) over a client area starting at (50,80) and large
        // enough to hold it becomes x 50, y 20, width 200, height 200.
        const SDL_Rect r{inside.left - client.left, inside.top - client.top, inside.right - inside.left,
                         inside.bottom - inside.top};
        SDL_SetWindowMouseRect(w->sdl, &r);
    }
}

// The right and bottom edges are exclusive: in a clip from 100 to 300, x = 500 becomes 299. In an
// empty clip from 100 to 100 the upper limit would be 99, and std::clamp is undefined when it lies
// below the lower one, so std::max raises it to 100.
POINT ClampToClip(POINT p)
{
    if (!g_clipSet) return p;
    p.x = std::clamp<LONG>(p.x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
    p.y = std::clamp<LONG>(p.y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
    return p;
}

} // namespace

// ---- Internal interface ---------------------------------------------------------------------

namespace platform {

namespace {
constexpr const char kHowToGetADisplay[] =
    "Start the program on a desktop or set DISPLAY (X11) or WAYLAND_DISPLAY; SDL_VIDEODRIVER=offscreen runs it "
    "without a visible window.";

// Whether libwayland could look for a Wayland session at all: without WAYLAND_SOCKET, an absolute
// WAYLAND_DISPLAY or an absolute XDG_RUNTIME_DIR it only writes "error: XDG_RUNTIME_DIR is invalid
// or not set" to standard error.
bool WaylandReachable()
{
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative WAYLAND_DISPLAY such as wayland-0 names a socket inside XDG_RUNTIME_DIR, so it
    // does not count by itself.
    return (socket != nullptr && *socket != 0) || (display != nullptr && display[0] == '/') ||
           (runtime != nullptr && runtime[0] == '/');
}

// SDL's video on the driver asked for, or on the first of SDL's own that starts. Where no Wayland
// session can be reached, SDL's drivers are tried by name without the Wayland one (the hint set
// for each try and put back to the host's, unset, value), so that the display line below is all
// the person reads. -1: no driver started; -2: none but the offscreen or dummy one would have.
int StartVideo(bool named)
{
    // With a driver asked for, or a Wayland session possible, the choice stays with SDL, and its
    // error text is still there for the caller to print.
    if (named || WaylandReachable()) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 0 : -1;
    int result = -2;
    for (int i = 0; i < SDL_GetNumVideoDrivers() && result != 0; ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        // Those without a display (offscreen, dummy and its evdev variant) start only when named.
        if (driver == nullptr || std::strcmp(driver, "wayland") == 0 || std::strcmp(driver, "offscreen") == 0 ||
            std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0)
            continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        // A failed try leaves -2, so the loop goes on; it stops at the first driver that starts.
        // If no driver passes the filter, -2 is also the answer.
        result = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 0 : -2;
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return result;
}
}

// Starts video once, on first need, and returns whether there is a display. Hints come before the
// start because SDL reads several of them while starting; the host's state is saved after it and
// before the layer's settings. Each failing way out gives the hints back and sets g_videoFailed.
bool EnsureVideo()
{
    // Comes before the early returns: a thread that finds video already running will still use SDL
    // and must clean up its own data when it ends.
    t_displayThread.used = true;
    if (g_videoStarted.load()) return true;
    UserLock lock(UserMutex());
    // Another thread may have finished the start while this one waited for the lock.
    if (g_videoStarted.load()) return true;
    if (g_videoFailed) return false;
    g_videoHints.Set(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_videoHints.Set(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    g_videoHints.Set(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    g_videoHints.Set(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    g_videoHints.Set(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Compositions longer than 31 bytes arrive whole (SDL_TEXTEDITING_EXT), not cut.
    g_videoHints.Set(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // Pictures reach the display through the window's own framebuffer, not through a texture of
    // a GL renderer (which would load the GL driver for every window that only shows pictures).
    g_videoHints.Set(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Said once: every later window fails the same way. SDL falls back to its offscreen driver
    // when there is no display, which gives windows nobody sees: it is only used when asked for.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The environment goes first, then a hint set by the program. Either one counts as naming a
    // driver, which is what allows the offscreen and dummy drivers.
    if (asked == nullptr || *asked == 0) asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool named = asked != nullptr && *asked != 0;
    NoAutolaunchedBus noBus;
    const int start = StartVideo(named);
    if (start == -1) {
        if (named)
            std::fprintf(stderr, "Display: SDL's video driver \"%s\" (SDL_VIDEODRIVER) could not start: %s\n", asked,
                         SDL_GetError());
        else std::fprintf(stderr, "Display: no display could be opened (%s). %s\n", SDL_GetError(), kHowToGetADisplay);
        g_videoHints.Restore();
        g_videoFailed = true;
        return false;
    }
    const char* started = SDL_GetCurrentVideoDriver();
    // SDL may have fallen back to a driver without a display by itself. Unless it was named, that
    // is treated like having none.
    if (start == -2 || (!named && started != nullptr &&
                        (std::strcmp(started, "offscreen") == 0 || std::strcmp(started, "dummy") == 0))) {
        // Only a start that succeeded needs undoing; with -2 no driver is running.
        if (start == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_videoHints.Restore();
        std::fprintf(stderr, "Display: no display could be opened. %s\n", kHowToGetADisplay);
        g_videoFailed = true;
        return false;
    }
    // Must stay ahead of the attribute, event and text input calls below, which overwrite the
    // values it reads.
    g_hostVideo.Save();
    const char* driver = SDL_GetCurrentVideoDriver();
    g_headless = driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
    SDL_StartTextInput();
    // Applies what SystemParametersInfoW may have been told before video was up.
    if (!g_screenSaverActive)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    g_videoThread = GetCurrentThreadId();
    // Set last, because from here on other threads go past the lock.
    g_videoStarted = true;
    return true;
}

// Undoes EnsureVideo in reverse: whatever depends on SDL's video goes first, then the host's state
// is put back while SDL still accepts it, then video ends and the hints return. A later
// EnsureVideo can start again. Does nothing when video is not running.
void EndVideo()
{
    UserLock lock(UserMutex());
    if (!g_videoStarted.load()) return;
    ReleaseDisplayDriver();
    for (CursorObject& cursor : g_cursors) {
        if (cursor.sdl != nullptr) SDL_FreeCursor(cursor.sdl);
        // Cleared so that ApplyCursorToDisplay makes a new cursor after the next start instead of
        // using a freed one.
        cursor.sdl = nullptr;
    }
    g_hostVideo.Restore();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoHints.Restore();
    ReturnFreedHeap();
    g_videoStarted = false;
    g_headless = false;
    // The next start asks SDL for the pointer again instead of trusting a position from the
    // earlier session.
    g_cursorKnown = false;
}

void ClaimDisplayEvents()
{
    // The thread that makes the first display window turns the display's events into messages,
    // whichever thread happened to start the display.
    UserLock lock(UserMutex());
    // Any window that already has an SDL window keeps the present thread in charge. The call
    // therefore has to come before the new window gets its own, or that window would block the
    // claim.
    for (HWND top : TopLevelWindows()) {
        auto w = FindWindowObject(top);
        if (w && w->sdl != nullptr) return;
    }
    g_videoThread = GetCurrentThreadId();
}

bool VideoStarted()
{
    return g_videoStarted.load();
}

bool OnVideoThread()
{
    return g_videoStarted.load() && g_videoThread.load() == GetCurrentThreadId();
}

// Decides whether nobody can answer a dialog. The test interface overrides everything, then come
// the environment flags, then a running driver without a display, and last the absence of both
// display variables. It does not start video, so it can be asked at any time.
bool NonInteractive()
{
    const int test = g_testNonInteractive.load();
    if (test >= 0) return test != 0;
    if (EnvironmentFlag("VQ_PLATFORM_NONINTERACTIVE") || EnvironmentFlag("CI")) return true;
    if (g_videoStarted.load() && g_headless) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0);
}

// The monitors as programs should see them: the desktop's list with sorted modes and the recorded
// changes applied. Each call builds a fresh copy, so callers can use it without holding the lock.
std::vector<DisplayInfo> Displays()
{
    std::vector<DisplayInfo> displays = DesktopDisplays();
    UserLock lock(UserMutex());
    for (size_t i = 0; i < displays.size(); ++i) {
        DisplayInfo& d = displays[i];
        NormalizeModes(d);
        auto it = g_changedModes.find(static_cast<int>(i));
        if (it == g_changedModes.end()) continue;
        // The top left corner stays, and other monitors do not move: when the first goes from 1920
        // to 1280 wide, a second one at x = 1920 remains there.
        d.bounds.right = d.bounds.left + it->second.width;
        d.bounds.bottom = d.bounds.top + it->second.height;
        // The desktop's work area was measured for the old size, so the whole of the new bounds is
        // used.
        d.work = d.bounds;
        d.bits = it->second.bits;
        d.refresh = it->second.refresh;
    }
    return displays;
}

// Covers all monitors with their changed sizes. A monitor to the left of the primary one makes
// left negative, for example -1280.
RECT VirtualScreen()
{
    RECT all{0, 0, 0, 0};
    for (const DisplayInfo& d : Displays()) all = RectUnion(all, d.bounds);
    return all;
}

// Asks SDL only while no position is known; afterwards TrackCursor and SetCursorPos supply it. The
// clip is applied to the returned copy, so lifting the clip brings back the tracked position.
// Without video or a display the answer stays (0,0) until something sets it.
POINT TrackedCursor()
{
    UserLock lock(UserMutex());
    if (!g_cursorKnown && g_videoStarted.load() && !g_headless) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        g_cursor = POINT{x, y};
        g_cursorKnown = true;
    }
    return ClampToClip(g_cursor);
}

void TrackCursor(POINT screenPoint)
{
    UserLock lock(UserMutex());
    g_cursor = screenPoint;
    g_cursorKnown = true;
}

int CursorDisplayCount()
{
    UserLock lock(UserMutex());
    return g_cursorCount;
}

HCURSOR CurrentCursor()
{
    UserLock lock(UserMutex());
    return g_currentCursor;
}

// Brings SDL in line with g_currentCursor and g_cursorCount. Before video starts it does nothing,
// but the two values are kept for a later call. A null cursor hides the pointer whatever the
// counter says.
void ApplyCursorToDisplay()
{
    UserLock lock(UserMutex());
    if (!g_videoStarted.load()) return;
    CursorObject* cursor = CursorFromHandle(g_currentCursor);
    const bool visible = g_cursorCount >= 0 && cursor != nullptr;
    if (cursor != nullptr) {
        // SDL cursors can only be made while video runs, so they are created here and not in
        // LoadCursorW. If creation fails the display keeps its previous shape, and the next call
        // tries again.
        if (cursor->sdl == nullptr) cursor->sdl = SDL_CreateSystemCursor(cursor->kind);
        if (cursor->sdl != nullptr) SDL_SetCursor(cursor->sdl);
    }
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void SetAsyncKeyState(uint8_t vk, bool down)
{
    UserLock lock(UserMutex());
    g_asyncKeys[vk] = down ? 0x80 : 0;
}

bool AsyncKeyDown(uint8_t vk)
{
    UserLock lock(UserMutex());
    return (g_asyncKeys[vk] & 0x80) != 0;
}

} // namespace platform

// ---- Monitors and display modes -------------------------------------------------------------

BOOL EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC procedure, LPARAM data)
{
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayInfo> displays = Displays();
    for (size_t i = 0; i < displays.size(); ++i) {
        RECT r = displays[i].bounds;
        if (clip != nullptr) {
            // The callback gets only the part of the monitor inside the clip, and monitors outside
            // it are left out.
            r = RectIntersect(r, *clip);
            if (RectEmpty(r)) continue;
        }
        // The list is a copy and this function takes no lock around the callback, so the callback
        // may call back into the monitor functions. Returning FALSE stops the loop.
        if (!procedure(MonitorHandle(i), nullptr, &r, data)) break;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    return MonitorInfo<MONITORINFOEXW, WCHAR>(monitor, info);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    return MonitorInfo<MONITORINFOEXA, CHAR>(monitor, info);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    RECT r;
    // A window without a rectangle has no place to measure from, so both default flags lead to the
    // primary monitor.
    if (!GetWindowRect(window, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
    return MonitorNear(r, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // A point is passed as a rectangle with equal edges, which MonitorNear recognises and tests
    // for containment.
    return MonitorNear(RECT{point.x, point.y, point.x, point.y}, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags)
{
    if (rect == nullptr) return nullptr;
    return MonitorNear(*rect, flags);
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD)
{
    // The least the code fills in: cb and StateFlags, 8 bytes, plus 32 units of name and 128 of
    // description, 320 bytes, so 328. The fields after them may be missing.
    if (displayDevice == nullptr || displayDevice->cb < sizeof(DWORD) * 2 + sizeof(WCHAR) * 160) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayInfo> displays = Displays();
    std::u16string name, description;
    DWORD flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    // Without a name the index runs over the displays. With one, the call asks for the monitors on
    // that display, and there is exactly one, at index 0.
    if (device == nullptr) {
        if (index >= displays.size()) return FALSE;
        name = displays[index].name;
        description = displays[index].description;
        if (index == 0) flags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    } else {
        const int display = DisplayIndexFromName(device, displays);
        if (display < 0 || index != 0) return FALSE;
        name = displays[static_cast<size_t>(display)].name + u"\\Monitor0";
        description = u"Generic PnP Monitor";
        flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | 0x2;  // active
    }
    const DWORD size = displayDevice->cb;
    // Clears as much as the caller says it has, apart from cb itself. This also ends both strings
    // and leaves the fields not filled here at zero.
    std::memset(reinterpret_cast<char*>(displayDevice) + sizeof(DWORD), 0, size - sizeof(DWORD));
    for (size_t i = 0; i < name.size() && i < 31; ++i) displayDevice->DeviceName[i] = name[i];
    for (size_t i = 0; i < description.size() && i < 127; ++i) displayDevice->DeviceString[i] = description[i];
    displayDevice->StateFlags = flags;
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeIndex, LPDEVMODEW mode)
{
    const int display = DisplayIndexFromName(device, Displays());
    return EnumSettings<DEVMODEW, WCHAR>(display, modeIndex, mode);
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeIndex, LPDEVMODEA mode)
{
    // The narrow name is in code page 932. A null device must stay null in the next line, so it is
    // checked again there.
    const std::u16string name = device != nullptr ? Cp932ToUtf16(device) : u"";
    const int display = DisplayIndexFromName(device != nullptr ? name.c_str() : nullptr, Displays());
    return EnumSettings<DEVMODEA, CHAR>(display, modeIndex, mode);
}

LONG ChangeDisplaySettingsW(LPDEVMODEW mode, DWORD flags)
{
    return ChangeSettings(0, mode, flags);
}

LONG ChangeDisplaySettingsA(LPDEVMODEA mode, DWORD flags)
{
    return ChangeSettings(0, mode, flags);
}

LONG ChangeDisplaySettingsExW(LPCWSTR device, LPDEVMODEW mode, HWND, DWORD flags, LPVOID)
{
    // An unknown device name arrives as -1 and comes back as DISP_CHANGE_BADPARAM.
    return ChangeSettings(DisplayIndexFromName(device, Displays()), mode, flags);
}

// ---- Metrics and parameters -----------------------------------------------------------------

int GetSystemMetrics(int index)
{
    // Read anew for each call, so a mode change shows at once. Element 0 always exists because
    // DesktopDisplays makes up a screen when it finds none.
    const std::vector<DisplayInfo> displays = Displays();
    const DisplayInfo& primary = displays[0];
    const int width = primary.bounds.right - primary.bounds.left;
    const int height = primary.bounds.bottom - primary.bounds.top;
    const RECT all = VirtualScreen();
    switch (index) {
    case SM_CXSCREEN: return width;
    case SM_CYSCREEN: return height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
    case SM_CXPADDEDBORDER: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return primary.work.right - primary.work.left;
    // The 23 is the caption height given for SM_CYCAPTION. A work area 1040 high leaves 1017.
    case SM_CYFULLSCREEN: return primary.work.bottom - primary.work.top - 23;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXSIZE:
    case SM_CYSIZE: return 22;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CMOUSEBUTTONS: return 3;
    // The largest window the user could drag out: the virtual screen with a sizing frame (frame
    // and padding) on either side.
    case SM_CXMAXTRACK: return all.right - all.left + 16;
    case SM_CYMAXTRACK: return all.bottom - all.top + 16;
    // A maximized window's frame hangs over the work area by 4 + 4 on each side: a width of 1920
    // gives 1936.
    case SM_CXMAXIMIZED: return primary.work.right - primary.work.left + 16;
    case SM_CYMAXIMIZED: return primary.work.bottom - primary.work.top + 16;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(displays.size());
    case SM_SAMEDISPLAYFORMAT: return 1;
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT)
{
    UserLock lock(UserMutex());
    switch (action) {
    case SPI_GETWORKAREA:
        if (pvParam == nullptr) break;
        // Displays() may have to start video and takes the mutex for itself, so it is not called
        // with the lock held here.
        lock.unlock();
        *static_cast<RECT*>(pvParam) = Displays()[0].work;
        return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
        if (pvParam == nullptr) break;
        *static_cast<BOOL*>(pvParam) = g_screenSaverActive ? TRUE : FALSE;
        return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
        // Remembered even when video is not running; EnsureVideo passes it to SDL later.
        g_screenSaverActive = uiParam != 0;
        if (g_videoStarted.load()) {
            if (g_screenSaverActive)
                SDL_EnableScreenSaver();
            else
                SDL_DisableScreenSaver();
        }
        return TRUE;
    case SPI_GETSCREENSAVERRUNNING:
        if (pvParam == nullptr) break;
        *static_cast<BOOL*>(pvParam) = g_screenSaverRunning ? TRUE : FALSE;
        return TRUE;
    case SPI_SETSCREENSAVERRUNNING:
        // The old value is written out before the new one replaces it. The pointer is optional
        // here, unlike in the reading actions.
        if (pvParam != nullptr) *static_cast<BOOL*>(pvParam) = g_screenSaverRunning ? TRUE : FALSE;
        g_screenSaverRunning = uiParam != 0;
        return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (pvParam == nullptr) break;
        *static_cast<DWORD*>(pvParam) = g_foregroundLockTimeout;
        return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        // The time-out travels in the pointer argument itself.
        g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return TRUE;
    case SPI_GETBEEP:
        if (pvParam == nullptr) break;
        *static_cast<BOOL*>(pvParam) = TRUE;
        return TRUE;
    case SPI_GETMOUSE:
        if (pvParam == nullptr) break;
        static_cast<int*>(pvParam)[0] = 6;
        static_cast<int*>(pvParam)[1] = 10;
        static_cast<int*>(pvParam)[2] = 1;
        return TRUE;
    default:
        break;
    }
    // Reached by unknown actions and by reading actions whose pointer is null.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// ---- Cursor ---------------------------------------------------------------------------------

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // Only the predefined cursors are known, so a module of the program's own or a name given as
    // text fails. IS_INTRESOURCE tells a number carried in the pointer from a real string, which
    // keeps the cast below from being applied to an address.
    if (instance == nullptr && IS_INTRESOURCE(name)) {
        const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        for (CursorObject& c : g_cursors)
            if (c.id == id) return reinterpret_cast<HCURSOR>(&c);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (instance == nullptr && IS_INTRESOURCE(name)) {
        const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        for (IconObject& icon : g_icons)
            if (icon.id == id) return reinterpret_cast<HICON>(&icon);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL DestroyCursor(HCURSOR)
{
    return TRUE;  // shared system cursors stay
}

BOOL DestroyIcon(HICON)
{
    return TRUE;
}

// Null is a valid argument and hides the cursor; a handle that is not from the table changes
// nothing. A null result can therefore mean an error or that no cursor was set before.
HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous;
    {
        UserLock lock(UserMutex());
        if (cursor != nullptr && CursorFromHandle(cursor) == nullptr) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return nullptr;
        }
        previous = g_currentCursor;
        g_currentCursor = cursor;
    }
    ApplyCursorToDisplay();
    return previous;
}

HCURSOR GetCursor()
{
    return CurrentCursor();
}

// Calls add up: two hides take the counter from 0 to -2, and the cursor shows again only after two
// shows bring it back to 0.
int ShowCursor(BOOL show)
{
    int count;
    {
        UserLock lock(UserMutex());
        count = show ? ++g_cursorCount : --g_cursorCount;
    }
    ApplyCursorToDisplay();
    return count;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *point = TrackedCursor();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    UserLock lock(UserMutex());
    // Stored already clamped, and stored even if the real pointer is not moved below, so
    // GetCursorPos reports the position that was set.
    g_cursor = ClampToClip(POINT{x, y});
    g_cursorKnown = true;
    // An unattended run leaves the machine's real pointer where it is.
    if (g_videoStarted.load() && !NonInteractive()) SDL_WarpMouseGlobal(g_cursor.x, g_cursor.y);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect)
{
    UserLock lock(UserMutex());
    g_clipSet = rect != nullptr;
    if (rect != nullptr) {
        g_clip = *rect;
        // Swapped edges are put in order because ClampToClip and the intersection in ApplyClip
        // need left <= right and top <= bottom.
        if (g_clip.right < g_clip.left) std::swap(g_clip.left, g_clip.right);
        if (g_clip.bottom < g_clip.top) std::swap(g_clip.top, g_clip.bottom);
    }
    ApplyClip();
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held while VirtualScreen calls Displays, which takes the same mutex again, so the mutex has
    // to allow nested locking by one thread.
    UserLock lock(UserMutex());
    *rect = g_clipSet ? g_clip : VirtualScreen();
    return TRUE;
}

SHORT GetAsyncKeyState(int virtualKey)
{
    // Only the low byte counts, so 0x141 asks about key 0x41. Only the "down" bit is reported, not
    // whether the key was pressed since the last call.
    return AsyncKeyDown(static_cast<uint8_t>(virtualKey & 0xFF)) ? static_cast<SHORT>(0x8000) : 0;
}

// ---- Clipboard ------------------------------------------------------------------------------

namespace {

// The text is the master copy. The two blocks are the forms handed to programs: either given by
// SetClipboardData or built from the text on demand. The clipboard owns both, and the user mutex
// guards all fields. An openThread of 0 means closed.
struct ClipboardState {
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    bool hasText = false;
    std::u16string text;
    std::string displayText;  // what the display's clipboard held when we last looked or wrote
    HGLOBAL unicode = nullptr;
    HGLOBAL narrow = nullptr;
} g_clipboard;

// Called with the lock held whenever the text changes, because both blocks would otherwise hold
// the old text. Blocks returned earlier by GetClipboardData become invalid here.
void DropClipboardHandles()
{
    if (g_clipboard.unicode != nullptr) GlobalFree(g_clipboard.unicode);
    if (g_clipboard.narrow != nullptr) GlobalFree(g_clipboard.narrow);
    g_clipboard.unicode = g_clipboard.narrow = nullptr;
}

// Takes the display's clipboard text when another program changed it.
void RefreshClipboard()
{
    // Without a display there is nothing to compare with, and the clipboard goes on working inside
    // the program.
    if (!EnsureVideo()) return;
    UserLock lock(UserMutex());
    std::string now;
    if (SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        if (text != nullptr) now = text;
        // SDL allocates the returned string, and it must go back through SDL's own free.
        SDL_free(text);
    }
    // The same text as last time means no other program has written, so the blocks and the owner
    // stay.
    if (now == g_clipboard.displayText) return;
    g_clipboard.displayText = now;
    DropClipboardHandles();
    g_clipboard.text = Utf8ToUtf16(now);
    g_clipboard.hasText = !now.empty();
    // The new text came from outside, so none of the program's windows owns it.
    g_clipboard.owner = nullptr;
}

// The open clipboard belongs to a thread, not to a window: another thread fails here even if it
// uses the same window. Callers hold the lock.
bool ClipboardOpenHere()
{
    if (g_clipboard.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

// Copies text into a movable block and adds a zero end mark, 2 bytes for UTF-16 and 1 for narrow
// text: "Hi" in UTF-16 takes 4 + 2 = 6 bytes. The caller owns the result, which is null when
// allocation fails.
HGLOBAL TextBlock(const void* data, size_t bytes, size_t terminator)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + terminator);
    if (block == nullptr) return nullptr;
    char* p = static_cast<char*>(GlobalLock(block));
    std::memcpy(p, data, bytes);
    std::memset(p + bytes, 0, terminator);
    GlobalUnlock(block);
    return block;
}

} // namespace

// The thread that has it open may open it again, which only replaces the window. Openings are not
// counted, so a single CloseClipboard closes it.
BOOL OpenClipboard(HWND owner)
{
    UserLock lock(UserMutex());
    if (g_clipboard.openThread != 0 && g_clipboard.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_clipboard.openThread = GetCurrentThreadId();
    g_clipboard.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    UserLock lock(UserMutex());
    if (!ClipboardOpenHere()) return FALSE;
    g_clipboard.openThread = 0;
    g_clipboard.openWindow = nullptr;
    return TRUE;
}

BOOL EmptyClipboard()
{
    UserLock lock(UserMutex());
    if (!ClipboardOpenHere()) return FALSE;
    DropClipboardHandles();
    g_clipboard.hasText = false;
    g_clipboard.text.clear();
    // The window given to OpenClipboard becomes the owner; it is null if none was given.
    g_clipboard.owner = g_clipboard.openWindow;
    if (EnsureVideo()) {
        SDL_SetClipboardText("");
        // Matches the empty text just written, so the next RefreshClipboard sees no foreign change
        // and keeps the owner.
        g_clipboard.displayText.clear();
    }
    return TRUE;
}

// Copies the text out of the block first and takes ownership only after every check has passed: on
// a null result the block still belongs to the caller. Setting one format replaces the text for
// all of them, since the others are derived from it.
HANDLE SetClipboardData(UINT format, HANDLE data)
{
    UserLock lock(UserMutex());
    if (!ClipboardOpenHere()) return nullptr;
    if (format != CF_UNICODETEXT && format != CF_TEXT && format != CF_OEMTEXT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const SIZE_T size = GlobalSize(data);
    const void* bytes = data != nullptr ? GlobalLock(data) : nullptr;
    if (bytes == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::u16string text;
    if (format == CF_UNICODETEXT) {
        const char16_t* units = static_cast<const char16_t*>(bytes);
        // The block may be larger than its text or lack an end mark, so the scan stops at the
        // first zero or at the end. A block of 10 bytes allows at most 5 units.
        const size_t count = size / 2;
        size_t length = 0;
        while (length < count && units[length] != 0) ++length;
        text.assign(units, length);
    } else {
        const char* narrow = static_cast<const char*>(bytes);
        size_t length = 0;
        while (length < size && narrow[length] != 0) ++length;
        text = Cp932ToUtf16(std::string_view(narrow, length));
    }
    GlobalUnlock(data);
    DropClipboardHandles();
    // The clipboard owns the block from now on.
    if (format == CF_UNICODETEXT)
        g_clipboard.unicode = data;
    else
        g_clipboard.narrow = data;
    g_clipboard.text = text;
    g_clipboard.hasText = true;
    g_clipboard.owner = g_clipboard.openWindow;
    if (EnsureVideo()) {
        const std::string utf8 = Utf16ToUtf8(text);
        SDL_SetClipboardText(utf8.c_str());
        // Remembers our own writing. Without it the next RefreshClipboard would take this text for
        // another program's, free the block just accepted and clear the owner.
        g_clipboard.displayText = utf8;
    }
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    // Comes before the checks so that text copied in another program is seen. When it differs, the
    // old blocks are replaced before one is handed out.
    RefreshClipboard();
    UserLock lock(UserMutex());
    if (!ClipboardOpenHere()) return nullptr;
    if (!g_clipboard.hasText || (format != CF_UNICODETEXT && format != CF_TEXT && format != CF_OEMTEXT)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (format == CF_UNICODETEXT) {
        // Built on the first request and kept, so repeated calls return the same block. It remains
        // the clipboard's, and the caller must not free it.
        if (g_clipboard.unicode == nullptr)
            g_clipboard.unicode = TextBlock(g_clipboard.text.data(), g_clipboard.text.size() * 2, 2);
        return g_clipboard.unicode;
    }
    if (g_clipboard.narrow == nullptr) {
        // The narrow form is code page 932 and serves CF_TEXT and CF_OEMTEXT alike.
        const std::string narrow = Utf16ToCp932(g_clipboard.text);
        g_clipboard.narrow = TextBlock(narrow.data(), narrow.size(), 1);
    }
    return g_clipboard.narrow;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    // Does not need the clipboard to be open, so programs can poll it.
    RefreshClipboard();
    UserLock lock(UserMutex());
    return g_clipboard.hasText && (format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT) ? TRUE : FALSE;
}

HWND GetClipboardOwner()
{
    UserLock lock(UserMutex());
    return g_clipboard.owner;
}

// ---- Message boxes --------------------------------------------------------------------------

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::string body = Utf16ToUtf8(WideView(text));
    // A missing caption becomes "Error", while an empty one stays empty. MessageBoxA passes null
    // on to keep this difference.
    const std::string title = caption != nullptr ? Utf16ToUtf8(WideView(caption)) : std::string("Error");
    struct Button {
        int id;
        const char* label;
    };
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
    case MB_CANCELTRYCONTINUE: buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
    // Bits 8 to 11 hold the default button, counted from 0, and are limited to the buttons
    // present: 0x100 picks the second, and 0x300 in a Yes/No box also ends at index 1.
    const size_t defaultIndex = std::min<size_t>((type >> 8) & 0xF, buttons.size() - 1);
    const int defaultAnswer = buttons[defaultIndex].id;
    // The order matters: NonInteractive is asked first so that an unattended run does not start
    // video just for a message, and g_headless is only valid after EnsureVideo. The text goes to
    // standard error and the default button is the answer, so the program does not wait for a
    // person.
    if (NonInteractive() || !EnsureVideo() || g_headless) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        std::fflush(stderr);
        return defaultAnswer;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    int cancelAnswer = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape answers Cancel, or the only button of a plain OK box. A Yes/No box has neither,
        // so cancelAnswer stays -1.
        if (buttons[i].id == IDCANCEL || (buttons.size() == 1)) {
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            cancelAnswer = buttons[i].id;
        }
        data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (type & 0xF0) {
    case MB_ICONHAND: flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONEXCLAMATION: flags = SDL_MESSAGEBOX_WARNING; break;
    default: break;
    }
    // The lock covers only the search for the parent. It is released before the box is shown,
    // because that call waits for the person and would hold up every other thread needing the
    // lock.
    SDL_Window* parent = nullptr;
    {
        UserLock lock(UserMutex());
        if (auto w = FindWindowObject(TopLevelOf(owner))) parent = w->sdl;
    }
    const SDL_MessageBoxData box{flags, parent, title.c_str(), body.c_str(), static_cast<int>(data.size()), data.data(), nullptr};
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        return defaultAnswer;
    }
    // SDL reports -1 when the box was closed without a button. That counts as Cancel where there
    // is one, and otherwise as the default button.
    if (answer < 0) return cancelAnswer >= 0 ? cancelAnswer : defaultAnswer;
    return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::u16string wideText = text != nullptr ? Cp932ToUtf16(text) : u"";
    const std::u16string wideCaption = caption != nullptr ? Cp932ToUtf16(caption) : u"";
    return MessageBoxW(owner, wideText.c_str(), caption != nullptr ? wideCaption.c_str() : nullptr, type);
}

BOOL MessageBeep(UINT)
{
    return TRUE;
}

// ---- Test interface -------------------------------------------------------------------------

void PlatformTest::SetNonInteractive(bool nonInteractive)
{
    // Either value overrides the environment and the driver: false makes NonInteractive answer
    // false even where CI is set.
    g_testNonInteractive = nonInteractive ? 1 : 0;
}

bool PlatformTest::IsNonInteractive()
{
    return NonInteractive();
}

std::string PlatformTest::VideoDriverName()
{
    // Starts video if needed, so the name is that of the driver really in use, or empty when none
    // starts.
    if (!EnsureVideo()) return "";
    UserLock lock(UserMutex());
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? name : "";
}

void PlatformTest::SetDisplays(const std::vector<Display>& displays)
{
    UserLock lock(UserMutex());
    g_testDisplays = displays;
    // An empty list switches back to the real monitors, which also keeps DesktopDisplays from
    // returning an empty result.
    g_useTestDisplays = !displays.empty();
    // Recorded modes are keyed by display index, and after the swap an index may mean a different
    // monitor.
    g_changedModes.clear();
}

void PlatformTest::ResetDisplays()
{
    UserLock lock(UserMutex());
    g_testDisplays.clear();
    g_useTestDisplays = false;
    g_changedModes.clear();
}

