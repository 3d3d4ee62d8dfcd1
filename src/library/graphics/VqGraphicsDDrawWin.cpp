// The DirectDraw object of the software path (and of the Direct3D 9 back end): the measured
// vertical-blank period and the wait for the next vertical blank.
#include <atomic>
#include <cstdint>

#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// How long before the expected blank the sleeping stops, beyond the lateness of the sleeps.
constexpr int64_t kWakeMarginUs = 3000;
// A wait that returns this close before the next expected blank shows the expected blanks late.
constexpr int64_t kEarlyWakeUs = 2000;
// Frames up to this many periods late catch up; later ones start a new schedule at the next blank.
constexpr int64_t kCatchUpPeriods = 4;

struct DDRAWAPI_STATE {
    IDirectDraw7* DirectDraw;
    int64_t PeriodUs;     // -1 when unknown
    int64_t LastWaitUs;   // the vertical blank the last wait caught, as far as it is known; 0 none
    int64_t SleepLateUs;  // how much later than asked a Sleep (1) has returned lately
};

DDRAWAPI_STATE g_ddraw = {nullptr, -1, 0, 0};

int64_t NowUs() { return static_cast<int64_t>(System_GetTimeUs()); }

void BlockForBlank()
{
    if (g_ddraw.DirectDraw != nullptr) g_ddraw.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}

// Records the blank caught by a wait that returned at `now`. With a known period the blanks lie
// on one grid, and a wait returns at its blank or later, never before: a late return keeps the
// grid (its lateness must not make the next wait sleep later), and only a return shortly before
// the next blank on the grid shows the grid late and moves it back.
void StampBlank(int64_t now)
{
    const int64_t period = g_ddraw.PeriodUs;
    if (period <= 0 || g_ddraw.LastWaitUs == 0 || now < g_ddraw.LastWaitUs) {
        g_ddraw.LastWaitUs = now;
        return;
    }
    const int64_t grid = g_ddraw.LastWaitUs + (now - g_ddraw.LastWaitUs) / period * period;
    g_ddraw.LastWaitUs = grid + period - now <= kEarlyWakeUs ? now : grid;
}

// The period of a measurement: ten intervals between waits that each return a little late leave
// the mean some hundred microseconds off, and a frame schedule built on it drifts by as much a
// frame. The display's own refresh rate, where the object tells it and the measurement agrees
// with it within 1 %, gives the period exactly.
int64_t PeriodOfMeasurement(int64_t measured)
{
    DWORD frequency = 0;
    if (FAILED(g_ddraw.DirectDraw->GetMonitorFrequency(&frequency)) || frequency == 0) return measured;
    const int64_t nominal = 1000000 / static_cast<int64_t>(frequency);
    return measured > nominal - nominal / 100 && measured < nominal + nominal / 100 ? nominal : measured;
}

// When the blank the frame is due at has passed (the frame ran late, or a sleep returned late):
// it counts as caught, instead of costing the frame a whole period more, so that the rate holds
// as the swap chains' pacing holds it; the next frames catch up one blank each. True when so.
bool CatchUpLateFrame()
{
    const int64_t period = g_ddraw.PeriodUs;
    if (period <= 0 || g_ddraw.LastWaitUs == 0) return false;
    const int64_t since = NowUs() - g_ddraw.LastWaitUs;
    if (since < period || since >= (kCatchUpPeriods + 1) * period) return false;
    g_ddraw.LastWaitUs += period;
    Sleep(0);
    return true;
}

// Sleep (1), learning how late it returns: the largest recent lateness, which fades by 1/128 a
// wait.
void SleepOneMillisecond()
{
    const int64_t start = NowUs();
    Sleep(1);
    const int64_t late = NowUs() - start - 1000;
    if (late > g_ddraw.SleepLateUs) g_ddraw.SleepLateUs = late;
}

// A measurement's waits: the run of agreeing intervals that ended it.
struct VSYNC_RUN {
    int64_t SumUs = 0;         // of the run's intervals
    int Count = 0;             // the run's intervals: 10 when the measurement found the period, else 0
    int64_t WaitsUs[11] = {};  // when the run's waits returned
};

// Waits for vertical blanks until ten intervals in a row agree within a millisecond (the first
// interval is compared with 0), at most 60 waits after the first, sleeping 5 ms after each; ends
// early, with no run, when `stop` is set.
VSYNC_RUN MeasureBlanks(const std::atomic<bool>* stop)
{
    VSYNC_RUN run;
    BlockForBlank();
    int64_t previousTime = NowUs(), previousInterval = 0;
    run.WaitsUs[0] = previousTime;
    for (int i = 0; i < 60; ++i) {
        if (stop != nullptr && stop->load()) break;
        BlockForBlank();
        const int64_t now = NowUs();
        const int64_t interval = now - previousTime;
        previousTime = now;
        const int64_t difference = interval - previousInterval;
        if (difference > -1000 && difference < 1000) {
            run.SumUs += interval;
            ++run.Count;
        } else {
            run.SumUs = 0;
            run.Count = 0;
            run.WaitsUs[0] = now;
        }
        run.WaitsUs[run.Count] = now;
        previousInterval = interval;
        if (run.Count >= 10) return run;
        Sleep(5);
    }
    run.Count = 0;
    return run;
}

// The period a run found, and the blank its waits place: the wait that returned least late places
// the grid the blanks lie on.
// `anchor`: the run's waits were on the clock of the thread that waits for the blanks (the
// measurement made there), so that they also place the blank; a measurement made beside it gives
// the period alone, and that thread's own waits place the blanks.
void TakeMeasurement(const VSYNC_RUN& run, bool anchor)
{
    if (run.Count < 10) return;
    g_ddraw.PeriodUs = PeriodOfMeasurement(run.SumUs / run.Count);
    if (!anchor) return;
    int64_t blank = run.WaitsUs[0];
    for (int k = 1; k <= run.Count; ++k)
        if (run.WaitsUs[k] - k * g_ddraw.PeriodUs < blank) blank = run.WaitsUs[k] - k * g_ddraw.PeriodUs;
    g_ddraw.LastWaitUs = blank + run.Count * g_ddraw.PeriodUs;
}

// A measurement started with the device, made beside the program's start-up on a thread of its own
// (its waits, a dozen blanks, would hold the window black for them). Its thread only waits and
// reads the clock: the period is taken on the thread that waits for the blanks
// (DDrawAPI_WaitVSync), which waits for the next blank until then.
struct VSYNC_MEASUREMENT {
    HANDLE Thread = nullptr;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Done{false};
    VSYNC_RUN Run;  // written by the thread before Done
};
VSYNC_MEASUREMENT g_measurement;

DWORD WINAPI MeasureThreadMain(void*)
{
    g_measurement.Run = MeasureBlanks(&g_measurement.Stop);
    g_measurement.Done.store(true);
    return 0;
}

// Ends a started measurement (at once when it has not finished: the period stays unknown) and
// takes its outcome.
void StopMeasurement()
{
    VSYNC_MEASUREMENT& m = g_measurement;
    if (m.Thread == nullptr) return;
    m.Stop.store(true);
    WaitForSingleObject(m.Thread, INFINITE);
    CloseHandle(m.Thread);
    m.Thread = nullptr;
    if (m.Done.load()) TakeMeasurement(m.Run, false);
}

// Takes a started measurement's outcome once its thread has finished.
void TakeFinishedMeasurement()
{
    if (g_measurement.Thread != nullptr && g_measurement.Done.load()) StopMeasurement();
}

}  // namespace

void* Graphics_GetDirectDrawObject() { return g_ddraw.DirectDraw; }

int DDrawAPI_Create()
{
    DDrawAPI_Release();
    Log_Printf(u"DirectDraw オブジェクトの取得を行います....  ");
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object)) ||
        object == nullptr) {
        Log_Printf(u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    g_ddraw.DirectDraw = static_cast<IDirectDraw7*>(object);
    Log_Printf(u"成功\n");
    Log_Printf(u"引き続き初期化処理... ");
    if (FAILED(g_ddraw.DirectDraw->Initialize(nullptr))) {
        Log_Printf(u"DirectDrawオブジェクトの初期化に失敗しました\n");
        g_ddraw.DirectDraw->Release();
        g_ddraw.DirectDraw = nullptr;
        return -1;
    }
    Log_Printf(u"初期化に成功しました\n");
    g_ddraw.DirectDraw->SetCooperativeLevel(Window_GetMainHandle(), DDSCL_NORMAL);
    if (g_Window.Run.DwmCompositionOff == 2) Window_EnableDwmComposition(0);
    return 0;
}

int DDrawAPI_Release()
{
    StopMeasurement();
    if (g_ddraw.DirectDraw != nullptr) g_ddraw.DirectDraw->Release();
    g_ddraw.DirectDraw = nullptr;
    return 0;
}

int DDrawAPI_MeasureVSyncPeriod()
{
    StopMeasurement();
    g_ddraw.PeriodUs = -1;
    g_ddraw.LastWaitUs = 0;
    if (g_ddraw.DirectDraw != nullptr) TakeMeasurement(MeasureBlanks(nullptr), true);
    DDrawAPI_WaitVSync();
    return 0;
}

int DDrawAPI_StartVSyncMeasurement()
{
    StopMeasurement();
    g_ddraw.PeriodUs = -1;
    g_ddraw.LastWaitUs = 0;
    if (g_ddraw.DirectDraw == nullptr) return 0;
    VSYNC_MEASUREMENT& m = g_measurement;
    m.Stop = false;
    m.Done = false;
    m.Thread = CreateThread(nullptr, 0, &MeasureThreadMain, nullptr, 0, nullptr);
    if (m.Thread == nullptr) return DDrawAPI_MeasureVSyncPeriod();
    return 0;
}

int DDrawAPI_GetVSyncPeriod(int64_t* periodUs)
{
    TakeFinishedMeasurement();
    if (periodUs != nullptr) *periodUs = g_ddraw.PeriodUs;
    return g_measurement.Thread != nullptr ? 1 : 0;
}

int DDrawAPI_WaitVSync()
{
    if (g_ddraw.DirectDraw == nullptr) return 0;
    TakeFinishedMeasurement();
    const int64_t period = g_ddraw.PeriodUs;
    const int64_t threshold = period >= 0 ? period - kWakeMarginUs : 4000;
    g_ddraw.SleepLateUs -= g_ddraw.SleepLateUs / 128;
    if (CatchUpLateFrame()) return 0;
    if (NowUs() - g_ddraw.LastWaitUs < threshold) {
        Sleep(0);
        // A sleep that would end past the threshold, as late as sleeps return here, is not
        // begun; one that still ends past the blank lets the frame catch up.
        while (NowUs() - g_ddraw.LastWaitUs + 1000 + g_ddraw.SleepLateUs < threshold) SleepOneMillisecond();
        if (CatchUpLateFrame()) return 0;
        BlockForBlank();
        StampBlank(NowUs());
        return 0;
    }
    BlockForBlank();
    StampBlank(NowUs());
    Sleep(0);
    return 0;
}

}  // namespace ViRez
