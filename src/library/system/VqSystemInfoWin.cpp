// The system information written to the log at start-up: library version, processors, OS,
// processor features and speed, and the physical memory.
#include "system/VqSystemInfoWin.h"

#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemCpu.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqVersion.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }

// Returns the name that follows "Windows " and stores a code in *code. Codes of the NT line rise
// with the version, so Window_LogMemoryStatus can compare them; the others are 0 to 3 and lie
// below them all.
const char16_t* OsName(const OSVERSIONINFOW& version, int* code)
{
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    if (version.dwPlatformId == 1) {  // the Windows 9x line
        // Tested from the highest minor version down: 90 and up is Me, 10 to 89 is 98, the rest
        // 95.
        if (minor >= 90) {
            *code = 3;
            return u"Me";
        }
        if (minor >= 10) {
            *code = 2;
            return version.szCSDVersion[0] == u'A' ? u"98 SE" : u"98";
        }
        *code = 1;
        return version.szCSDVersion[0] == u'C' ? u"95 OSR2" : u"95";
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        *code = 0;
        return u"3.1";
    }
    // Later systems that still report major version 10 get this name too.
    if (major >= 10) {
        *code = 0x10C;
        return u"10";
    }
    if (major == 6) {
        switch (minor) {
        case 0: *code = 0x108; return u"Vista";
        case 1: *code = 0x109; return u"7";
        case 2: *code = 0x10A; return u"8";
        default: *code = 0x10B; return u"8.1";
        }
    }
    if (major == 5) {
        *code = minor == 0 ? 0x106 : 0x107;
        // Minor version 0 is 2000; 5.1 and 5.2 both give XP.
        return minor == 0 ? u"2000" : u"XP";
    }
    *code = major == 4 ? 0x105 : 0x104;
    return major == 4 ? u"NT 4.0" : u"NT 3.51";
}

// Takes the ticks counted over 100 ms. For 300,000,000 ticks, dividing by 100,000 gives 3000 MHz
// and multiplying by 10 gives 3,000,000,000 ticks per second.
void StoreCpuSpeed(uint64_t ticks)
{
    Settings().CpuSpeedMHz = static_cast<int>(static_cast<double>(ticks) / 100000.0);
    Settings().TimeStampFrequency = ticks * 10;
}

}  // namespace

// Fills the OS and processor fields of the window settings while logging them.
// Window_LogMemoryStatus reads OsCode and System_IsMmxUsable reads MmxUsable, so this has to run
// before them.
int Window_LogSystemInfo()
{
    WINDOW_SETTINGS& s = Settings();
    Log_WriteTextUtf16(u"システムの情報を出力します\n");
    // Must follow a write: the first write opens the log file, and opening resets the indent to 0.
    // Log_IndentDec at the end balances it.
    Log_IndentInc();
    Log_WriteFormat(u"ＶＱライブラリ Ver%S\n", VQ_LIBRARY_VERSION_TEXT);

    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    s.ProcessorCount = static_cast<int>(info.dwNumberOfProcessors);
    Log_Printf(u"論理プロセッサの数 : %d", s.ProcessorCount);

    // Left without a line feed so that the OS text logged below joins this line, with no new stamp
    // or tabs.
    Log_WriteTextUtf16(u"ＯＳ  ");
    OSVERSIONINFOW version = {};
    // GetVersionExW requires the structure size to be set beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    int code = 0;
    const char16_t* name = OsName(version, &code);
    s.OsCode = code;
    char16_t fullName[64];
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, fullName, sizeof fullName,
                       u"Windows %s", name);
    // Gives, for example, "Windows 7 ( Build 7601 Service Pack 1 )"; an empty service pack text
    // just leaves two spaces before the bracket.
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, s.OsText, sizeof s.OsText,
                       u"%s ( Build %d %s )", fullName, static_cast<int>(version.dwBuildNumber), version.szCSDVersion);
    // Passed as an argument, not as the format, so a percent sign in the text could not be taken
    // for a conversion.
    Log_Printf(u"%s", s.OsText);

    s.DirectXVersion = 0x70000;
    // Raised before the speed measurement, which reads the millisecond clock. The period is kept
    // for Window_EndSystemInfo, and the zero test prevents a second raise that its single lowering
    // would not undo.
    if (s.SystemInfoTimerPeriod == 0) s.SystemInfoTimerPeriod = System_BeginTimerPeriod();

    const CPU_INFO cpu = System_IdentifyCpu();
    s.TimeStampCounter = cpu.TimeStampCounter;
    if (cpu.TimeStampCounter != 0) {
        // Holds up start-up for about 100 ms.
        StoreCpuSpeed(System_MeasureTimeStampTicks());
        // CpuSpeedMHz of 3000 is logged as 3.00GHz.
        Log_Printf(u"現時点のＣＰＵ動作速度：大体%.2fGHz",
                   static_cast<double>(static_cast<float>(s.CpuSpeedMHz / 1000.0)));
    }
    switch (cpu.Level) {
    case 0: Log_WriteTextUtf16(u"ＣＰＵＩＤ命令は使えません\n"); break;
    case 1: Log_WriteTextUtf16(u"ＭＭＸは使えません\n"); break;
    default:
        Log_WriteTextUtf16(u"ＭＭＸ命令を使用します\n");
        if (cpu.Level >= 4) Log_WriteTextUtf16(u"ＳＳＥ命令が使用可能です\n");
        if (cpu.Level >= 5) Log_WriteTextUtf16(u"ＳＳＥ２命令が使用可能です\n");
        break;
    }
    // The flags follow from the nested levels: level 4 sets MMX and SSE but not SSE2.
    s.MmxUsable = cpu.Level >= 3 ? 1 : 0;
    s.SseUsable = cpu.Level >= 4 ? 1 : 0;
    s.Sse2Usable = cpu.Level >= 5 ? 1 : 0;
    if (cpu.Level >= 1) {
        Log_WriteTextUtf16(u"ＣＰＵベンダ：");
        Log_WriteTextCp932(cpu.Vendor);
        Log_WriteTextUtf16(u"\n");
        if (cpu.Brand[0] != 0) {
            Log_Printf(u"ＣＰＵ名：%S", cpu.Brand);
            // One UTF-16 unit for each byte of Brand, terminator included, is enough because the
            // western code is single-byte.
            char16_t brand[sizeof cpu.Brand];
            Char_ConvertString(cpu.Brand, TEXTCODE_WESTERN, brand, TEXTCODE_UTF16LE);
            // Copies at most one unit less than CpuName holds; the next line then sets the last
            // unit to 0, so a name that fills the array is still terminated.
            Char_WideStrNCpy(s.CpuName, brand, static_cast<int>(sizeof s.CpuName / sizeof s.CpuName[0]) - 1);
            s.CpuName[sizeof s.CpuName / sizeof s.CpuName[0] - 1] = 0;
        }
    }
    Log_IndentDec();
    return 0;
}

// Lowers the timer resolution raised by Window_LogSystemInfo. The period is set to 0, so a
// repeated call has no effect and a later Window_LogSystemInfo can raise it again.
int Window_EndSystemInfo()
{
    System_EndTimerPeriod(&Settings().SystemInfoTimerPeriod);
    return 0;
}

// Tries GlobalMemoryStatusEx first and falls back to GlobalMemoryStatus; exactly one of them logs
// and stores the totals.
int Window_LogMemoryStatus()
{
    WINDOW_SETTINGS& s = Settings();
    s.MemoryTotal = 0;
    s.MemoryAvailable = 0;
    // 0x106 is the code OsName gives Windows 2000, the first system with GlobalMemoryStatusEx.
    if (s.OsCode >= 0x106) {
        // Looked up at run time, since a static import would keep the program from loading on
        // systems without the function.
        HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
        using STATUS_EX = BOOL (*)(LPMEMORYSTATUSEX);
        auto statusEx =
            kernel != nullptr ? reinterpret_cast<STATUS_EX>(GetProcAddress(kernel, "GlobalMemoryStatusEx")) : nullptr;
        if (statusEx != nullptr) {
            MEMORYSTATUSEX status = {};
            // The call fails unless dwLength holds the structure size.
            status.dwLength = sizeof status;
            if (statusEx(&status)) {
                // 1048576 bytes make one MB: 8,589,934,592 bytes are logged as 8192.00MB.
                Log_Printf(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ",
                           static_cast<double>(status.ullTotalPhys) / 1048576.0,
                           static_cast<double>(status.ullAvailPhys) / 1048576.0);
                s.MemoryTotal = status.ullTotalPhys;
                s.MemoryAvailable = status.ullAvailPhys;
            }
        }
        // Gives back the reference LoadLibraryW took, whether or not the function was found.
        if (kernel != nullptr) FreeLibrary(kernel);
    }
    // A total still 0 means the lookup was skipped or failed, so the older call is used.
    if (s.MemoryTotal != 0) return 0;
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    Log_Printf(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.dwTotalPhys) / 1048576.0,
               static_cast<double>(status.dwAvailPhys) / 1048576.0);
    char16_t text[64];
    Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, text, sizeof text, u"%.2fMB\n",
                       static_cast<double>(status.dwAvailPhys) / 1048576.0);
    OutputDebugStringW(text);
    s.MemoryTotal = status.dwTotalPhys;
    s.MemoryAvailable = status.dwAvailPhys;
    return 0;
}

// Reports the flag stored by Window_LogSystemInfo and does not query the processor itself.
int System_IsMmxUsable() { return Settings().MmxUsable; }

}  // namespace ViRez
