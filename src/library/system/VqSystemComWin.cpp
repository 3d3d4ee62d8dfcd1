// COM on the main thread: started once at start-up in the single-threaded apartment, ended at
// shutdown.
#include "system/VqSystemComWin.h"

#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }

}  // namespace

// Returns 0 without a second CoInitializeEx when ComStarted is set, so one Window_TerminateCom
// balances the start.
int Window_InitializeCom()
{
    WINDOW_SETTINGS& s = Settings();
    if (s.ComStarted != 0) return 0;
    // No line feed here: the result written below continues the same log line.
    Log_WriteTextUtf16(u"ＣＯＭの初期化... ");
    // A missing entry point counts as E_FAIL and takes the same failure path as a refused start.
    const HRESULT result = g_WinAPI.CoInitializeExFunc != nullptr
                               ? g_WinAPI.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED)
                               : E_FAIL;
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"ＣＯＭの初期化に失敗しました\n");
        return -1;
    }
    // Set only after success, since a failed CoInitializeEx must not be paired with
    // CoUninitialize.
    s.ComStarted = 1;
    Log_WriteTextUtf16(u"成功しました\n");
    return 0;
}

// Does nothing unless ComStarted is set; clearing it lets COM be started again later.
int Window_TerminateCom()
{
    WINDOW_SETTINGS& s = Settings();
    if (s.ComStarted == 0) return 0;
    if (g_WinAPI.CoUninitializeFunc != nullptr) g_WinAPI.CoUninitializeFunc();
    s.ComStarted = 0;
    Log_WriteTextUtf16(u"ＣＯＭを終了... 完了\n");
    return 0;
}

}  // namespace ViRez
