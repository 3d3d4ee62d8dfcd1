// The DirectDraw object of the software path (and of the Direct3D 9 back end): the measured
// vertical-blank period and the wait for the next vertical blank.
#include <cstdint>

#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// The wait sleeps until this long before the expected blank and only then blocks for it.
constexpr int64_t kWakeBeforeBlankUs = 3000;
// How long after the last blank the wait sleeps while the period is unknown.
constexpr int64_t kUnknownPeriodThresholdUs = 4000;
// The measurement: intervals that agree within this much, this many in a row, within so many waits.
constexpr int64_t kAgreeUs = 1000;
constexpr int kAgreeingIntervals = 10;
constexpr int kMeasureWaits = 60;

struct DDRAWAPI_STATE {
    IDirectDraw7* DirectDraw;
    int64_t PeriodUs;    // -1 when unknown
    int64_t LastWaitUs;  // when the last vertical-blank wait returned
};

DDRAWAPI_STATE g_ddraw = {nullptr, -1, 0};

int64_t NowUs() { return static_cast<int64_t>(System_GetTimeUs()); }

void WaitForBlank() { g_ddraw.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }

}  // namespace

void* Graphics_GetDirectDrawObject() { return g_ddraw.DirectDraw; }

int DDrawAPI_Create()
{
    DDrawAPI_Release();
    Log_WriteTextUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object)) ||
        object == nullptr) {
        Log_WriteTextUtf16(u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    g_ddraw.DirectDraw = static_cast<IDirectDraw7*>(object);
    g_ddraw.LastWaitUs = 0;  // no wait of this object yet
    Log_WriteTextUtf16(u"成功\n");
    Log_WriteTextUtf16(u"引き続き初期化処理... ");
    if (FAILED(g_ddraw.DirectDraw->Initialize(nullptr))) {
        Log_WriteTextUtf16(u"DirectDrawオブジェクトの初期化に失敗しました\n");
        g_ddraw.DirectDraw->Release();
        g_ddraw.DirectDraw = nullptr;
        return -1;
    }
    Log_WriteTextUtf16(u"初期化に成功しました\n");
    const DWORD fpu = g_Window.Settings.FpuPreserve != 0 ? DDSCL_FPUPRESERVE : 0;
    g_ddraw.DirectDraw->SetCooperativeLevel(Window_GetMainHandle(), DDSCL_NORMAL | fpu);
    if (g_GraphicsSettings.DesktopCompositionMode == 2) Window_EnableDwmComposition(0);
    return 0;
}

int DDrawAPI_Release()
{
    if (g_ddraw.DirectDraw != nullptr) g_ddraw.DirectDraw->Release();
    g_ddraw.DirectDraw = nullptr;
    return 0;
}

int DDrawAPI_MeasureVSyncPeriod()
{
    g_ddraw.PeriodUs = -1;
    if (g_ddraw.DirectDraw == nullptr) return 0;
    WaitForBlank();
    int64_t previousTime = NowUs(), previousInterval = 0, sum = 0;
    int count = 0;
    Sleep(5);
    for (int i = 0; i < kMeasureWaits; ++i) {
        WaitForBlank();
        const int64_t now = NowUs();
        const int64_t interval = now - previousTime;
        previousTime = now;
        const int64_t difference = interval - previousInterval;
        previousInterval = interval;
        if (difference > -kAgreeUs && difference < kAgreeUs) {
            sum += interval;
            ++count;
        } else {
            sum = 0;
            count = 0;
        }
        if (count >= kAgreeingIntervals) {
            g_ddraw.PeriodUs = sum / count;
            break;
        }
        Sleep(5);
    }
    DDrawAPI_WaitVSync();
    return 0;
}

int64_t DDrawAPI_GetVSyncPeriod() { return g_ddraw.PeriodUs; }

int DDrawAPI_WaitVSync()
{
    if (g_ddraw.DirectDraw == nullptr) return 0;
    const int64_t threshold = g_ddraw.PeriodUs >= 0 ? g_ddraw.PeriodUs - kWakeBeforeBlankUs : kUnknownPeriodThresholdUs;
    if (NowUs() - g_ddraw.LastWaitUs >= threshold) {
        WaitForBlank();
        g_ddraw.LastWaitUs = NowUs();
        Sleep(0);
        return 0;
    }
    Sleep(0);
    while (NowUs() - g_ddraw.LastWaitUs < threshold) Sleep(1);
    WaitForBlank();
    g_ddraw.LastWaitUs = NowUs();
    return 0;
}

}  // namespace ViRez
