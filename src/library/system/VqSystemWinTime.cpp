// Local date and time, the millisecond and microsecond clocks, the timer resolution and the
// precision test that picks a clock, the library's random numbers and the fatal-error exit.
#include <atomic>
#include <cstdarg>

#include "handle/VqASyncLoad.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemCpu.h"
#include "system/VqSystemLockWin.h"
#include "system/VqSystemWinFunctions.h"
#include "text/VqChar.h"

namespace ViRez {

// ---- Date and time ----------------------------------------------------------------------------

namespace {

void CopySystemTime(const SYSTEMTIME& time, DATE_TIME* out)
{
    out->Year = time.wYear;
    out->Month = time.wMonth;
    out->Day = time.wDay;
    out->Hour = time.wHour;
    out->Minute = time.wMinute;
    out->Second = time.wSecond;
}

}  // namespace

int System_GetLocalDateTime(DATE_TIME* out)
{
    SYSTEMTIME time;
    GetLocalTime(&time);
    CopySystemTime(time, out);
    return 0;
}

void System_FileTimeToDateTime(const FILETIME* fileTime, DATE_TIME* out)
{
    FILETIME local;
    SYSTEMTIME time = {};
    FileTimeToLocalFileTime(fileTime, &local);
    FileTimeToSystemTime(&local, &time);
    CopySystemTime(time, out);
}

// ---- Clocks -----------------------------------------------------------------------------------

namespace {

struct CLOCK_STATE {
    std::atomic<int> UseCounter;      // 1: the microsecond clock reads the performance counter
    std::atomic<uint64_t> Frequency;  // counts per second
};

CLOCK_STATE g_clock = {};

}  // namespace

int System_GetTimeMs()
{
    if (WinAPI_EnsureWinmm() == 0) return -1;
    auto timeGetTimeFunc = g_WinAPI.timeGetTimeFunc;
    if (timeGetTimeFunc == nullptr) return -1;
    return static_cast<int>(timeGetTimeFunc() & 0x7FFFFFFFu);
}

uint64_t System_GetTimeUs()
{
    const uint64_t frequency = g_clock.Frequency.load(std::memory_order_relaxed);
    if (g_clock.UseCounter.load(std::memory_order_relaxed) != 0 && frequency != 0) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        const uint64_t count = static_cast<uint64_t>(counter.QuadPart);
        const uint64_t million = 1000000;
        uint64_t product[2];
        uint64_t quotient = 0;
        Math_Mul64To128(&count, &million, product);
        Math_Div128By64(product, &frequency, &quotient);
        return quotient;
    }
    // This clock does not load the multimedia library itself.
    if (WinAPI_IsWinmmLoaded() == 0) return ~uint64_t(0);
    auto timeGetTimeFunc = g_WinAPI.timeGetTimeFunc;
    if (timeGetTimeFunc == nullptr) return ~uint64_t(0);
    return static_cast<uint64_t>(timeGetTimeFunc()) * 1000;
}

int System_InitPerformanceCounter()
{
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
    g_clock.Frequency.store(static_cast<uint64_t>(frequency.QuadPart), std::memory_order_relaxed);
    g_clock.UseCounter.store(frequency.QuadPart != 0 ? 1 : 0, std::memory_order_relaxed);
    return g_clock.UseCounter.load(std::memory_order_relaxed);
}

void System_SetPerformanceCounterUse(int flag)
{
    const bool available = g_clock.Frequency.load(std::memory_order_relaxed) != 0;
    g_clock.UseCounter.store(flag != 0 && available ? 1 : 0, std::memory_order_relaxed);
}

// ---- Timer resolution and the precision test ------------------------------------------------

UINT System_BeginTimerPeriod()
{
    if (g_WinAPI.timeGetDevCapsFunc == nullptr || g_WinAPI.timeBeginPeriodFunc == nullptr) return 0;
    TIMECAPS caps = {};
    if (g_WinAPI.timeGetDevCapsFunc(&caps, sizeof caps) != TIMERR_NOERROR || caps.wPeriodMin == 0) return 0;
    return g_WinAPI.timeBeginPeriodFunc(caps.wPeriodMin) == TIMERR_NOERROR ? caps.wPeriodMin : 0;
}

void System_EndTimerPeriod(UINT* period)
{
    if (*period != 0 && g_WinAPI.timeEndPeriodFunc != nullptr) g_WinAPI.timeEndPeriodFunc(*period);
    *period = 0;
}

UINT System_TestTimerPrecision()
{
    const int counterUsed = System_InitPerformanceCounter();
    const UINT period = System_BeginTimerPeriod();
    if (counterUsed == 0 || g_WinAPI.timeGetTimeFunc == nullptr) return period;
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    Log_WriteTextUtf16(u"タイマーの精度を検査します\n");
    int multimediaChanges = 0;
    int counterChanges = 0;
    const DWORD start = g_WinAPI.timeGetTimeFunc();
    DWORD lastTime = start;
    LARGE_INTEGER lastCount = {};
    QueryPerformanceCounter(&lastCount);
    while (multimediaChanges < 60 && counterChanges < 60 && g_WinAPI.timeGetTimeFunc() - start < 1000) {
        const DWORD time = g_WinAPI.timeGetTimeFunc();
        LARGE_INTEGER count = {};
        QueryPerformanceCounter(&count);
        if (time != lastTime) ++multimediaChanges;
        if (count.QuadPart != lastCount.QuadPart) ++counterChanges;
        lastTime = time;
        lastCount = count;
    }
    Log_Printf(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", multimediaChanges,
               counterChanges);
    if (multimediaChanges > counterChanges) {
        Log_Printf(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(period));
        System_SetPerformanceCounterUse(0);
    } else {
        Log_Printf(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                   static_cast<double>(frequency.QuadPart) / 1000.0);
    }
    return period;
}

// ---- Random numbers (MT19937) -----------------------------------------------------------------

namespace {

constexpr int kStateWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kDefaultSeed = 4357;

struct RANDOM_STATE {
    int Index;
    int Seeded;
    uint32_t State[kStateWords + 1];  // the extra word holds state[0] while a block is made
    int Mmx;
    uint32_t Output[kStateWords];
};

RANDOM_STATE g_random = {};

inline uint32_t Twist(uint32_t current, uint32_t next, uint32_t far)
{
    const uint32_t y = (current & kUpperMask) | (next & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
}

}  // namespace

void System_RandomSeed(uint32_t seed)
{
    uint32_t s = seed;
    for (int i = 0; i < kStateWords; ++i) {
        g_random.State[i] = (s & 0xFFFF0000u) | ((s * 69069u + 1u) >> 16);
        s = (s * 69069u + 1u) * 69069u + 1u;
    }
    g_random.Mmx = System_CpuHasMmx();
    g_random.Seeded = 1;
    System_RandomRegenerate();
}

void System_RandomRegenerate()
{
    uint32_t* state = g_random.State;
    int i = 0;
    for (; i < kStateWords - kShift; ++i) state[i] = Twist(state[i], state[i + 1], state[i + kShift]);
    state[kStateWords] = state[0];
    for (; i < kStateWords; ++i) state[i] = Twist(state[i], state[i + 1], state[i - (kStateWords - kShift)]);
    for (i = 0; i < kStateWords; ++i) {
        uint32_t y = state[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        g_random.Output[i] = y;
    }
    g_random.Index = 0;
}

uint32_t System_RandomNext()
{
    // A generator never seeded has no block yet (its index is 0 at load): it starts with 4357.
    if (g_random.Seeded == 0) System_RandomSeed(kDefaultSeed);
    else if (g_random.Index >= kStateWords) System_RandomRegenerate();
    return g_random.Output[g_random.Index++];
}

int GetRandomNumber(int max)
{
    // max + 1 in 64 bits: 0x7FFFFFFF gives 2^31, not a negative range.
    const int64_t range = static_cast<int64_t>(max) + 1;
    const int64_t product = static_cast<int64_t>(System_RandomNext()) * range;
    return static_cast<int>(product >> 32);
}

// ---- Fatal errors -----------------------------------------------------------------------------

namespace {

// The thread that loaded the program: the main thread while the loader has not named one.
const DWORD g_loadingThreadId = GetCurrentThreadId();

// Set by the first fatal error; a second one (raised during the shutdown of the first, or on
// another thread meanwhile) ends the process at once.
std::atomic<int> g_fatalErrorRunning{0};

constexpr size_t kStackUnits = 512;

}  // namespace

int System_IsMainThread()
{
    if (g_ASyncLoad.Initialised.load() != 0) return ASyncLoad_IsMainThread();
    return GetCurrentThreadId() == g_loadingThreadId ? 1 : 0;
}

int System_ReturnZero() { return 0; }

int System_ReturnZero(HANDLE_HEADER*) { return 0; }

int System_FatalError(const char16_t* message)
{
    if (message == nullptr) return System_FatalErrorCore(nullptr);
    const TEXT_CODE wideCode = Char_GetWideCode();
    const size_t length = static_cast<size_t>(Char_WideStrLen(message));
    char16_t stackText[kStackUnits];
    char16_t* text = stackText;
    if (length + 16 > kStackUnits) {
        text = static_cast<char16_t*>(VQ_ALLOC(length * 2 + 32));
        // Without the buffer the exit still does not come back: its callers raise it where they
        // cannot go on, and returning -1 would send them on with what they failed to make (a
        // mask image, a texture). The message is logged as it stands when it needs no
        // conversion, and the process ends.
        if (text == nullptr) return System_FatalErrorCore(wideCode == TEXTCODE_UTF16LE ? message : nullptr);
    }
    Char_ConvertString(message, TEXTCODE_UTF16LE, text, wideCode);
    return System_FatalErrorCore(text);
}

int System_FatalErrorF(const char16_t* format, ...)
{
    char16_t text[1024];
    va_list arguments;
    va_start(arguments, format);
    Char_VFormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), Char_GetWideCode(), text, sizeof text, format,
                        arguments);
    va_end(arguments);
    return System_FatalError(text);
}

int System_FatalErrorCore(const char16_t* message)
{
    if (message != nullptr) Log_WriteTextWide(message);
    Log_WriteTextWide(u"\n");
    // Shutdown touches the window and the devices and stops the loading threads, waiting for
    // them: only the main thread may run it, and only once.
    if (g_fatalErrorRunning.exchange(1) == 0 && System_IsMainThread() != 0) {
        System_Terminate();
        Window_ReleaseApiLock();
    }
    ExitProcess(0xFFFFFFFFu);
}

}  // namespace ViRez
