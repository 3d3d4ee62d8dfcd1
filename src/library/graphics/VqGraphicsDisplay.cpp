// Display modes and full-screen output: the monitor table with each monitor's display modes, the
// full-screen mode chooser, setting the mode on the software path, the fit rectangle and the
// mapping of window client coordinates back to the screen.
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"

namespace ViRez {

namespace {

// State that both monitor enumerations share through the callback's LPARAM. The counting pass runs
// while there is no monitor table and only raises Count. The filling pass runs once the table
// exists and uses Index as the next record to write.
struct MONITOR_FILL {
    int Index;
    int Count;  // counting pass: no table yet
};

void LogMonitor(int index, const MONITOR_INFO& m)
{
    Log_Printf(u"No.%d  モニター名：%s\u3000%dx%d\u3000%dbit\u3000%dHz", index, m.DeviceName, m.Width, m.Height,
               m.ColorBits, m.RefreshRate);
}

// What a monitor's device context tells: its size, colour bits and refresh rate.
void ReadDeviceCaps(MONITOR_INFO& m, HDC dc)
{
    m.Width = GetDeviceCaps(dc, HORZRES);
    m.Height = GetDeviceCaps(dc, VERTRES);
    // The depth is given per colour plane, so the two are multiplied: 1 plane of 32 bits gives 32.
    m.ColorBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    m.RefreshRate = GetDeviceCaps(dc, VREFRESH);
}

BOOL CALLBACK Graphics_MonitorEnumProc(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* fill = reinterpret_cast<MONITOR_FILL*>(data);
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Monitors == nullptr) {
        ++fill->Count;
        return TRUE;
    }
    // The system is asked twice, so a monitor attached between the passes can turn up here without
    // a record of its own.
    if (fill->Index >= g.MonitorCount) return TRUE;  // never past the counted monitors
    MONITOR_INFO& m = g.Monitors[fill->Index];
    MONITORINFOEXW info{};
    info.cbSize = sizeof(MONITORINFOEXW);
    if (GetMonitorInfoW(monitor, &info)) {
        m.DesktopRect = info.rcMonitor;
        // The table is allocated zeroed and at most 127 characters are copied, so the name keeps
        // its terminating zero without one being written.
        for (int i = 0; i < 127 && info.szDevice[i] != 0; ++i) m.DeviceName[i] = info.szDevice[i];
        // Opening the context by the monitor's own device name makes the figures those of this
        // monitor. A context from CreateDCW is given back with DeleteDC, unlike the one from GetDC
        // further down.
        HDC dc = CreateDCW(nullptr, m.DeviceName, nullptr, nullptr);
        if (dc != nullptr) {
            ReadDeviceCaps(m, dc);
            DeleteDC(dc);
        }
        LogMonitor(fill->Index, m);
    }
    // The index moves on even when the monitor's information could not be read. That monitor keeps
    // a zeroed record with an empty name, and the records stay in step with the count.
    ++fill->Index;
    return TRUE;
}

// Compares up to and including the terminating zero, so a name that is only the beginning of the
// other does not match. Two names equal over all 128 characters count as the same without a
// terminator.
bool SameName(const char16_t* a, const char16_t* b)
{
    for (int i = 0; i < 128; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Fills m.Modes and m.ModeCount in two walks over the system's mode list, one to count and one to
// store, both leaving out modes below 16 bits. A null device asks for the current display. No
// usable mode is not an error: the result is 0 with no table. -1 means that the allocation failed.
// The table belongs to the monitor record and is freed by Graphics_FreeDisplayInfo.
int EnumModes(MONITOR_INFO& m, const char16_t* device)
{
    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    int count = 0;
    for (DWORD n = 0; EnumDisplaySettingsW(device, n, &mode); ++n)
        if (mode.dmBitsPerPel >= 16) ++count;
    if (count == 0) return 0;
    m.Modes = static_cast<DISPLAY_MODE*>(VQ_ALLOC_ZEROED(count * sizeof(DISPLAY_MODE)));
    if (m.Modes == nullptr) return -1;
    int stored = 0;
    // The list may change between the walks. The bound on stored keeps a longer list inside the
    // table, and ModeCount takes what was really stored if the list became shorter.
    for (DWORD n = 0; stored < count && EnumDisplaySettingsW(device, n, &mode); ++n) {
        if (mode.dmBitsPerPel < 16) continue;
        m.Modes[stored++] =
            DISPLAY_MODE{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                         static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmDisplayFrequency)};
    }
    m.ModeCount = stored;
    return 0;
}

}  // namespace

// Frees each monitor's mode table before the monitor table that holds the pointers to them. It
// leaves a null table and a count of 0, the state in which the queries below run the setup again,
// so calling it twice does no harm.
void Graphics_FreeDisplayInfo()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Monitors != nullptr) {
        for (int i = 0; i < g.MonitorCount; ++i)
            if (g.Monitors[i].Modes != nullptr) Memory_Free(g.Monitors[i].Modes);
        Memory_Free(g.Monitors);
    }
    g.Monitors = nullptr;
    g.MonitorCount = 0;
}

// Builds the monitor table and each monitor's mode list, returning 0 or -1. The order is fixed:
// free, count, allocate, set MonitorCount, fill, then read the modes by device name. If a mode
// list cannot be allocated, the monitor table stays, so later queries work with what was read so
// far and do not start the setup again.
int Graphics_SetupDisplayInfo()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    // Besides dropping the old tables, this makes g.Monitors null, which puts the enumeration
    // callback into its counting pass.
    Graphics_FreeDisplayInfo();
    Log_WriteTextUtf16(u"ディスプレイ情報のセットアップ開始");
    Log_IndentInc();
    // Systems before NT 5 cannot enumerate monitors and display devices: they have one of each.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    const bool enumerate =
        GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
    // One monitor and one device are the answer for systems that are not enumerated. Where
    // enumeration is used, both counts start again from 0.
    MONITOR_FILL fill{0, 1};
    int deviceCount = 1;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(DISPLAY_DEVICEW);
    if (enumerate) {
        fill.Count = 0;
        EnumDisplayMonitors(nullptr, nullptr, &Graphics_MonitorEnumProc, reinterpret_cast<LPARAM>(&fill));
        deviceCount = 0;
        // Devices have no count to ask for, so the index is raised until the call fails. Without
        // this function the device count stays 0 and no modes are read.
        if (g_WinAPI.EnumDisplayDevicesWFunc != nullptr)
            while (g_WinAPI.EnumDisplayDevicesWFunc(nullptr, deviceCount, &device, 0)) ++deviceCount;
    }
    Log_Printf(u"モニターの数：%d  ディスプレイデバイスの数：%d", fill.Count, deviceCount);
    const int monitorCount = fill.Count;
    // A machine without monitors gets an empty table all the same, so that the queries do not
    // enumerate again each time.
    g.Monitors = static_cast<MONITOR_INFO*>(
        VQ_ALLOC_ZEROED(static_cast<size_t>(monitorCount > 0 ? monitorCount : 1) * sizeof(MONITOR_INFO)));
    if (g.Monitors == nullptr) {
        Log_WriteTextUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
        Log_IndentDec();
        return -1;
    }
    // This must be set before the filling pass, because the callback refuses any index at or above
    // it. With no monitors it is 0, and the one spare record is out of reach of the range checks.
    g.MonitorCount = monitorCount;
    if (enumerate) {
        fill.Index = 0;
        EnumDisplayMonitors(nullptr, nullptr, &Graphics_MonitorEnumProc, reinterpret_cast<LPARAM>(&fill));
    } else {
        MONITOR_INFO& m = g.Monitors[0];
        HDC dc = GetDC(nullptr);
        if (dc != nullptr) {
            ReadDeviceCaps(m, dc);
            ReleaseDC(nullptr, dc);
        }
        m.DesktopRect = RECT{0, 0, m.Width, m.Height};
        const char16_t name[] = u"DISPLAY";
        for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) m.DeviceName[i] = name[i];
        LogMonitor(0, m);
    }
    for (int i = 0; i < deviceCount; ++i) {
        // The records of a monitor that two devices name are filled once.
        MONITOR_INFO* m = nullptr;
        const char16_t* name = nullptr;  // the old systems' one device has none
        if (!enumerate) {
            m = &g.Monitors[0];
        } else {
            // The structure is cleared and its size set again for each call, so nothing of the
            // previous device's name is left in it.
            device = DISPLAY_DEVICEW{};
            device.cb = sizeof(DISPLAY_DEVICEW);
            if (!g_WinAPI.EnumDisplayDevicesWFunc(nullptr, i, &device, 0)) continue;
            // Devices and monitors are joined by device name. A display device that no monitor of
            // the table uses finds no record and is passed over.
            for (int k = 0; k < g.MonitorCount && m == nullptr; ++k)
                if (SameName(g.Monitors[k].DeviceName, device.DeviceName)) m = &g.Monitors[k];
            if (m != nullptr) name = m->DeviceName;
        }
        if (m == nullptr || m->Modes != nullptr) continue;
        if (EnumModes(*m, name) != 0) {
            m->ModeCount = 0;
            // Mend: the indent raised at the start is lowered on this way out too: left raised,
            // every later line of the log would stand one step deeper.
            Log_IndentDec();
            return -1;
        }
    }
    Log_IndentDec();
    Log_WriteTextUtf16(u"ディスプレイ情報のセットアップ完了");
    return 0;
}

// Sets the table up on first use. -1 means a failed setup or a monitor outside the table, while 0
// is a proper answer for a monitor without usable modes.
int GetDisplayModeCount(int monitor)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Monitors == nullptr && Graphics_SetupDisplayInfo() != 0) return -1;
    if (monitor < 0 || monitor >= g.MonitorCount) return -1;
    return g.Monitors[monitor].ModeCount;
}

// Returns out itself unless it is null. The caller tells failure by the contents: all four fields
// are -1 when the setup failed or either index is out of range.
DISPLAY_MODE* GetDisplayModeInfo(DISPLAY_MODE* out, int mode, int monitor)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (out == nullptr) return nullptr;
    *out = DISPLAY_MODE{-1, -1, -1, -1};
    if (g.Monitors == nullptr && Graphics_SetupDisplayInfo() != 0) return out;
    if (monitor < 0 || monitor >= g.MonitorCount) return out;
    const MONITOR_INFO& m = g.Monitors[monitor];
    if (mode < 0 || mode >= m.ModeCount) return out;
    *out = m.Modes[mode];
    return out;
}

// On -1 the caller's rectangle is left untouched.
int Graphics_GetMonitorRect(int monitor, RECT* rect)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Monitors == nullptr && Graphics_SetupDisplayInfo() != 0) return -1;
    if (monitor < 0 || monitor >= g.MonitorCount) return -1;
    *rect = g.Monitors[monitor].DesktopRect;
    return 0;
}

// Looks for an exact size and depth on monitor 0, whatever the refresh rate. A failed setup gives
// a count of -1, so the loop does not run and the answer is 0.
int Graphics_HasDisplayMode(int width, int height, int colorBits)
{
    DISPLAY_MODE mode;
    const int count = GetDisplayModeCount(0);
    for (int i = 0; i < count; ++i) {
        GetDisplayModeInfo(&mode, i, 0);
        if (mode.Width == width && mode.Height == height && mode.ColorBits == colorBits) return 1;
    }
    return 0;
}

// Picks FullScreenMode and EffectiveFullScreenMode on monitor 0 from the requested mode. Request 0
// looks for a display mode that is a whole multiple of the screen, 1 keeps the desktop's mode and
// 2 takes the largest one. A request that cannot be met falls through to the next number. The
// result is 0 on every path; a missing mode shows only as a FullScreenMode of -1s.
int Graphics_ChooseFullScreenDisplayMode()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.SetWidth == 0 || g.SetHeight == 0) Graphics_SetScreenSize(640, 480);
    if (g.ColorBits == 0) {
        g.ColorBits = 16;
        MemImg_SetDefaultFormatType(0);
    }
    if (g.Monitors == nullptr) Graphics_SetupDisplayInfo();
    // The result of the setup is not looked at: without a monitor, m is null and the loops and
    // tests below pass over it.
    const MONITOR_INFO* m = g.Monitors != nullptr && g.MonitorCount > 0 ? &g.Monitors[0] : nullptr;
    const int w = g.SetWidth, h = g.SetHeight, bits = g.ColorBits, rate = g.RefreshRate;
    auto rateFits = [rate](const DISPLAY_MODE& d) { return rate == 0 || d.RefreshRate == rate; };
    int mode = g.EffectiveFullScreenMode = g.RequestedFullScreenMode;
    if (mode == 0) {
        int best[3] = {-1, -1, -1}, bestK[3] = {0, 0, 0};  // any, bits, bits and rate
        for (int i = 0; m != nullptr && i < m->ModeCount; ++i) {
            const DISPLAY_MODE& d = m->Modes[i];
            // Both sides must be the same whole multiple of the screen. For 640x480, 1280x960
            // passes with factor 2, 800x600 fails on the remainder, and 1920x960 fails because its
            // factors are 3 and 2.
            if (d.Width % w != 0 || d.Height % h != 0 || d.Width / w != d.Height / h) continue;
            const int k = d.Width / w;
            const bool kinds[3] = {true, d.ColorBits == bits, d.ColorBits == bits && rateFits(d)};
            // Each of the three kinds keeps its own smallest factor. The comparison is strict, so
            // among equal factors the mode listed first stays.
            for (int c = 0; c < 3; ++c)
                if (kinds[c] && (best[c] < 0 || k < bestK[c])) {
                    best[c] = i;
                    bestK[c] = k;
                }
            // Factor 1 with the right depth and rate cannot be bettered, so the search ends.
            if (best[2] >= 0 && bestK[2] == 1) break;
        }
        if (best[2] >= 0) {
            g.FullScreenMode = m->Modes[best[2]];
            // Factor 1 shows the screen pixel for pixel and stays mode 0. A larger factor becomes
            // mode 2, for which the fit rectangle is worked out.
            g.EffectiveFullScreenMode = bestK[2] == 1 ? 0 : 2;
            return 0;
        }
        // Without a full match, a mode of the right depth goes before one of any depth. Both are
        // reported as mode 2, even when the factor is 1.
        for (int c = 1; c >= 0; --c)
            if (best[c] >= 0) {
                g.FullScreenMode = m->Modes[best[c]];
                g.EffectiveFullScreenMode = 2;
                return 0;
            }
        mode = 1;
    }
    if (mode == 1) {
        // The desktop must hold the whole screen. A 1920x1200 screen on a 1920x1080 desktop does
        // not fit and goes on to mode 2.
        if (m != nullptr && m->Width >= w && m->Height >= h) {
            g.FullScreenMode = DISPLAY_MODE{m->Width, m->Height, m->ColorBits, m->RefreshRate};
            g.EffectiveFullScreenMode = 1;
            return 0;
        }
        mode = 2;
    }
    if (mode == 2) {
        g.EffectiveFullScreenMode = 2;
        int best[3] = {-1, -1, -1};
        // The area is worked out in 64 bits so that large modes cannot overflow it.
        auto area = [m](int i) { return static_cast<long long>(m->Modes[i].Width) * m->Modes[i].Height; };
        for (int i = 0; m != nullptr && i < m->ModeCount; ++i) {
            const DISPLAY_MODE& d = m->Modes[i];
            const bool kinds[3] = {true, d.ColorBits == bits, d.ColorBits == bits && rateFits(d)};
            for (int c = 0; c < 3; ++c)
                if (kinds[c] && (best[c] < 0 || area(i) > area(best[c]))) best[c] = i;
        }
        // Size decides first; depth and rate only choose among modes of the largest area. With 16
        // bits wanted, a 1920x1080 mode of 16 bits loses to a 3840x2160 mode of 32 bits. With no
        // modes at all, the -1s make Graphics_ApplyFullScreenDisplayMode and
        // Graphics_UpdateFullScreenFitRect return -1.
        if (best[0] < 0) {
            g.FullScreenMode = DISPLAY_MODE{-1, -1, -1, -1};
        } else if (best[2] >= 0 && area(best[2]) >= area(best[0])) {
            g.FullScreenMode = m->Modes[best[2]];
        } else if (best[1] >= 0 && area(best[1]) >= area(best[0])) {
            g.FullScreenMode = m->Modes[best[1]];
        } else {
            g.FullScreenMode = m->Modes[best[0]];
        }
    }
    return 0;
}

// Works out the largest centred rectangle of the screen's proportions inside the display and
// stores it in FitRect. Mode 1 measures against monitor 0, mode 2 against the chosen display mode.
// Otherwise FitRect is left as it was and the result is 0.
int Graphics_UpdateFullScreenFitRect()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    int dw = 0, dh = 0;
    if (g.EffectiveFullScreenMode == 1) {
        if (g.Monitors == nullptr || g.MonitorCount == 0) return -1;
        dw = g.Monitors[0].Width;
        dh = g.Monitors[0].Height;
    } else if (g.EffectiveFullScreenMode == 2) {
        dw = g.FullScreenMode.Width;
        dh = g.FullScreenMode.Height;
    } else {
        return 0;
    }
    const int sw = g.EffectiveWidth, sh = g.EffectiveHeight;
    // Mend: a missing display mode ({-1, -1, -1, -1}) or an empty screen has no fit rectangle.
    // Computed all the same, it would be empty or turned inside out, and the client-to-screen
    // mapping would divide by its width or height of 0.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return -1;
    // The full height is tried first, then the full width if that is too wide. 640x480 on
    // 1920x1080 gives width 1440, so left is 240 and right 1680. 1920x1080 on 1280x1024 would need
    // 1820, so it takes width 1280 and height 720, with top at 152.
    int fitWidth = static_cast<int>(static_cast<long long>(dh) * sw / sh), fitHeight = dh;
    if (fitWidth >= dw) {
        fitHeight = static_cast<int>(static_cast<long long>(dw) * sh / sw);
        fitWidth = dw;
    }
    g.FitRect.left = (dw - fitWidth) / 2;
    g.FitRect.top = (dh - fitHeight) / 2;
    g.FitRect.right = g.FitRect.left + fitWidth;
    g.FitRect.bottom = g.FitRect.top + fitHeight;
    return 0;
}

// Turns a client position into a screen position; either output may be null. Mode 0 only takes off
// the monitor's origin. Modes 1 and 2 work out the fit rectangle afresh on each call, so it
// follows changes of size, and then undo the scaling.
int Graphics_ClientToScreenPos(int clientX, int clientY, int* x, int* y)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const RECT& monitor = g.OutputMonitorRect;
    if (g.EffectiveFullScreenMode == 0) {
        if (x != nullptr) *x = clientX - monitor.left;
        if (y != nullptr) *y = clientY - monitor.top;
    } else if (g.EffectiveFullScreenMode == 1 || g.EffectiveFullScreenMode == 2) {
        if (Graphics_UpdateFullScreenFitRect() != 0) return -1;
        const RECT& f = g.FitRect;
        // Mend: a fit rectangle of no width or height (a screen far narrower than the display is
        // fitted to no pixel) maps nothing: the mapping would divide by 0.
        if (f.right == f.left || f.bottom == f.top) return -1;
        // With a fit rectangle from 240 to 1680, a screen 640 wide and the monitor at 0, client x
        // 960 becomes 720 * 640 / 1440 = 320. Positions on the borders are not clamped: client x 0
        // becomes -106.
        if (x != nullptr) *x = (clientX - monitor.left - f.left) * g.EffectiveWidth / (f.right - f.left);
        if (y != nullptr) *y = (clientY - monitor.top - f.top) * g.EffectiveHeight / (f.bottom - f.top);
    }
    return 0;
}

int Graphics_ApplyFullScreenDisplayMode()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    Log_Printf(u"画面モードの変更処理を開始します %u x %u  %u bit ", g.SetWidth, g.SetHeight, g.ColorBits);
    Log_IndentInc();
    Graphics_ChooseFullScreenDisplayMode();
    // This also turns away the -1 mode that the chooser leaves when it found nothing.
    if (g.FullScreenMode.ColorBits != 16 && g.FullScreenMode.ColorBits != 32) {
        Log_IndentDec();
        return -1;
    }
    Log_WriteTextUtf16(u"画面解像度を変更します... ");
    DEVMODEA mode{};
    mode.dmSize = sizeof(DEVMODEA);
    mode.dmBitsPerPel = static_cast<DWORD>(g.ColorBits);
    mode.dmPelsWidth = static_cast<DWORD>(g.FullScreenMode.Width);
    mode.dmPelsHeight = static_cast<DWORD>(g.FullScreenMode.Height);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (g.RefreshRate != 0) {
        mode.dmDisplayFrequency = static_cast<DWORD>(g.RefreshRate);
        mode.dmFields |= DM_DISPLAYFREQUENCY;
    }
    // The first try is a temporary full-screen change with the wished refresh rate. If it is
    // refused, the rate is dropped, both from the request and from the settings, and the change is
    // tried once more.
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
        mode.dmFields &= ~DM_DISPLAYFREQUENCY;
        g.RefreshRate = 0;
        if (ChangeDisplaySettingsA(&mode, 0) != DISP_CHANGE_SUCCESSFUL) {
            Log_WriteTextUtf16(u"画面モードの変更に失敗しました\n");
            Log_IndentDec();
            return -1;
        }
    }
    g.DisplayChanged = 1;
    Log_WriteTextUtf16(u"成功しました\n");
    Log_IndentDec();
    g.BlackClearCount = 10;
    return 0;
}

// The flag is remembered whatever the path, but the device is told only when a Direct3D 9 device
// exists.
int EnableDialogBoxMode(int flag)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.DialogBoxMode = flag;
    // The device's own switch: an open scene stays open (the back end's operation would end it).
    if (g.HardwarePath != 0 && g_GraphicsApi == GRAPHICS_API_D3D9 && Graphics_Hardware_Device_IsCreated() == 1) {
        // The mode is switched off first in either case, and then on again only if it is wanted.
        D3D9API_Device_SetDialogBoxMode(FALSE);
        if (flag != 0) D3D9API_Device_SetDialogBoxMode(TRUE);
    }
    return 0;
}

int IsDialogBoxModeEnabled() { return g_GraphicsSettings.DialogBoxMode; }

}  // namespace ViRez
