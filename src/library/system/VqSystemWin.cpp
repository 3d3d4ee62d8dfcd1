// Library start-up and shutdown: the public entry points InitLibrary, ProcessWindowMessages and
// EndLibrary under the API lock, and the fixed orders in which the modules start and stop.
#include "system/VqSystemWin.h"

#include "PlatformWin32.h"
#include "file/VqArchive_Reader.h"
#include "file/VqFile.h"
#include "graphics/VqGraphics.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqMemImg.h"
#include "input/VqInput.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "model/VqModel.h"
#include "movie/VqMovie.h"
#include "network/VqNetwork.h"
#include "sound/VqSound.h"
#include "sound/VqSoundConvert.h"
#include "system/VqInputString.h"
#include "system/VqLog.h"
#include "system/VqSystemComWin.h"
#include "system/VqSystemInfoWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

// Brings the library's modules up in a fixed order and takes them down again. The public entry
// points hold the API lock around the System_ functions that do the work. Start-up runs its
// fallible parts through Step, which records each success as a bit; on a failure FailStartup walks
// those bits backwards and StopStep undoes each one. A regular shutdown does not use the bits but
// follows its own written order in System_Terminate, so a module added to start-up needs its stop
// in both places.
SYSTEM_STATE g_SystemState = {};

namespace {

// The start-up steps that completed, one bit each, so that a failure stops exactly those.
unsigned g_startedSteps = 0;
int g_failureStep = STARTUP_STEP_NONE;

// Runs one start-up step; false when it failed (or the test hook makes it fail, in which case
// it does not run at all).
template <typename START> bool Step(int step, START start)
{
    // The bit is set after success, so a step that fails is not stopped itself and has to clean up
    // what it began. STARTUP_STEP_SYSTEM_INFO, number 3, sets bit value 8.
    if (step == g_failureStep || start() < 0) return false;
    g_startedSteps |= 1u << step;
    return true;
}

void RestoreDirectory()
{
    // An empty string means start-up could not read the directory, so there is nothing to go back
    // to.
    if (g_Window.Settings.SavedDirectory[0] != 0) File_ChDir(g_Window.Settings.SavedDirectory);
}

// Pumps until the window is gone, then unregisters the class (and destroys a window of the class
// that is still the main window).
void PumpUntilWindowGone()
{
    if (g_SystemState.NoWindow == 0) {
        const HWND window = Window_GetMainHandle();
        // Destruction is reported through messages, so the queue has to be pumped before the class
        // can be unregistered. The loop also ends when the pump returns non-zero.
        while (g_Window.Run.DestroySeen == 0 && window != nullptr && IsWindow(window) &&
               System_ProcessMessages() == 0) {
        }
    }
    Window_UnregisterClass();
}

// Stops what one completed start-up step started.
void StopStep(int step)
{
    // The draw-target and model steps have no case. The model step is the last one that can fail,
    // so its bit is never set when a start-up is undone.
    switch (step) {
    case STARTUP_STEP_RUNTIME_FUNCTIONS: WinAPI_UnloadFunctions(); break;
    case STARTUP_STEP_ARCHIVES: Archive_Terminate(); break;
    case STARTUP_STEP_DIRECTORY: RestoreDirectory(); break;
    case STARTUP_STEP_SYSTEM_INFO: Window_EndSystemInfo(); break;
    case STARTUP_STEP_COM: Window_TerminateCom(); break;
    case STARTUP_STEP_WINDOW:
        g_Window.Run.ClosingState = 1;
        Window_Terminate();
        PumpUntilWindowGone();
        break;
    case STARTUP_STEP_INPUT: Input_Terminate(); break;
    case STARTUP_STEP_SOUND:
        Sound_Terminate();
        SoundConvert_Terminate();
        break;
    case STARTUP_STEP_BASE_IMAGES: BaseImage_Shutdown(); break;
    case STARTUP_STEP_SOFT_IMAGES:
        // The images go before the layer that manages them; shutdown keeps the same order.
        SoftImage_DeleteAll();
        SoftImage_Shutdown();
        break;
    case STARTUP_STEP_MOVIES: Movie_Terminate(); break;
    case STARTUP_STEP_GRAPHICS: Graphics_Terminate(); break;
    case STARTUP_STEP_TEXT_INPUT: InputString_Terminate(); break;
    case STARTUP_STEP_SCREEN_LOG: Log_ScreenLogTerminate(); break;
    default: break;
    }
}

// A failed start-up: every completed step is stopped, last first, and the library is down again.
int FailStartup()
{
    // If input (step 6) fails, bits 0 to 5 are set, 0x3F: the window stops first, then COM and so
    // on down to the run-time functions.
    const unsigned started = g_startedSteps;
    g_startedSteps = 0;
    for (int step = STARTUP_STEP_COUNT - 1; step >= 0; --step) {
        if ((started & (1u << step)) != 0) StopStep(step);
    }
    // The screen log, draw target and model steps run with this flag already at 1, so a failure
    // there has to take it back.
    g_SystemState.Initialised = 0;
    g_SystemState.Initialising = 0;
    // Balances the indent made at the top of System_Initialize; each path to this function comes
    // after it.
    Log_IndentDec();
    Log_WriteTextUtf16(u"ＶＱライブラリの初期化処理失敗");
    return -1;
}

// In full screen the requested display mode must exist; 640 x 480 x 16 falls back to 32 bits.
void CheckFullScreenMode()
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    // The second pass checks the 32-bit mode set at the end of the first; g is a reference, so it
    // reads the changed settings. A mode that is still not found is just logged, and start-up goes
    // on. Colour bits of 0 count as 16.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int bits = g.ColorBits != 0 ? g.ColorBits : 16;
        Log_Printf(u"設定されている画面設定 %dx%d %dbit color", g.EffectiveWidth, g.EffectiveHeight, bits);
        if (Graphics_HasDisplayMode(g.EffectiveWidth, g.EffectiveHeight, bits) != 0) return;
        Log_WriteTextUtf16(u"対応している画面モードなし");
        if (attempt != 0 || g.EffectiveWidth != 640 || g.EffectiveHeight != 480 || bits != 16) return;
        SetScreenMode(640, 480, 32, g.RefreshRate);
    }
}

int DesktopColorBits()
{
    const HDC dc = GetDC(nullptr);
    // Without a screen context the result is 0, which the 24-bit test in System_Initialize lets
    // through.
    const int bits = dc != nullptr ? GetDeviceCaps(dc, BITSPIXEL) : 0;
    if (dc != nullptr) ReleaseDC(nullptr, dc);
    return bits;
}

}  // namespace

void System_SetStartupFailureStep(int step) { g_failureStep = step; }

// ---- Flags ------------------------------------------------------------------------------------

int System_RequestEnd()
{
    g_SystemState.EndRequested = 1;
    return 0;
}

int System_IsEndRequested() { return g_SystemState.EndRequested; }

int System_ClearEndRequest()
{
    g_SystemState.EndRequested = 0;
    return 0;
}

// The setter stores its argument as given; callers get 0 or 1 here whatever non-zero value was
// set.
int System_GetAsyncLoadFlag() { return g_SystemState.AsyncLoad != 0 ? 1 : 0; }

int System_SetAsyncLoadFlag(int flag)
{
    g_SystemState.AsyncLoad = flag;
    return 0;
}

int System_IsInitialized() { return g_SystemState.Initialised; }
int System_IsInitialising() { return g_SystemState.Initialising; }

// ---- Public entry points ------------------------------------------------------------------------

int InitLibrary()
{
    // A quick way out for a running library. System_Initialize tests again under the lock, for a
    // thread that waited while another one did the start-up.
    if (g_SystemState.Initialised != 0) return 0;
    Window_EnterApiLock();
    const int result = System_Initialize();
    Window_LeaveApiLock();
    return result;
}

int ProcessWindowMessages()
{
    Window_EnterApiLock();
    const int result = System_ProcessMessages();
    Window_LeaveApiLock();
    return result;
}

int EndLibrary()
{
    if (g_SystemState.Initialised == 0) return 0;
    Window_EnterApiLock();
    System_Terminate();
    Window_LeaveApiLock();
    // Has to follow the leave, which still uses the guard deleted here.
    Window_ReleaseApiLock();
    return 0;
}

// ---- Start-up -----------------------------------------------------------------------------------

int System_Initialize()
{
    SYSTEM_STATE& state = g_SystemState;
    if (state.Initialised != 0) return 0;
    // The API lock is recursive and lets the starting thread in again, so this flag is what
    // refuses a nested start.
    if (state.Initialising != 0) return -1;  // a start-up from inside the start-up
    Log_Printf(u"ＶＱライブラリの初期化処理開始");
    Log_IndentInc();
    state.Initialising = 1;
    g_startedSteps = 0;
    System_ClearEndRequest();

    Char_BuildTables();
    Char_InitDefaultCodes();
    // First of the steps, so that the later ones can call through the function table;
    // WinAPI_LoadFunctions returns 0 even when a library is absent.
    if (!Step(STARTUP_STEP_RUNTIME_FUNCTIONS, [] { return WinAPI_LoadFunctions(); })) return FailStartup();
    Movie_Theora_InitYuvTables();
    if (!Step(STARTUP_STEP_ARCHIVES, [] {
            Archive_Initialize();
            return File_SetAccessOps(nullptr);
        }))
        return FailStartup();
    if (!Step(STARTUP_STEP_DIRECTORY, [] {
            char16_t* saved = g_Window.Settings.SavedDirectory;
            // On failure the string is emptied, which tells RestoreDirectory to do nothing; the
            // step itself still succeeds.
            if (File_GetDir(saved) != 0) saved[0] = 0;
            return 0;
        }))
        return FailStartup();
    Log_OpenFile();

    if (g_Window.Settings.WindowMode == 0) CheckFullScreenMode();
    // The desktop's depth counts just in window mode 1, while a requested depth of 24 is refused
    // in any mode. This is no Step, so it calls FailStartup directly.
    if (state.NoWindow == 0 &&
        ((DesktopColorBits() == 24 && g_Window.Settings.WindowMode == 1) || g_GraphicsSettings.ColorBits == 24)) {
        Log_WriteTextUtf16(u"ＶＱライブラリは２４ビットカラーモードに対応していません\n");
        return FailStartup();
    }
    System_InitPerformanceCounter();
    if (!Step(STARTUP_STEP_SYSTEM_INFO, [] { return Window_LogSystemInfo(); })) return FailStartup();
    SetGraphReloadCallback(nullptr);
    // A failed COM start is logged and start-up goes on.
    if (!Step(STARTUP_STEP_COM, [] { return Window_InitializeCom(), 0; })) return FailStartup();

    if (!Step(STARTUP_STEP_WINDOW, [] { return Window_Initialize(); })) return FailStartup();
    // A module that is switched off never reaches Step, so its bit stays clear and a failed
    // start-up does not stop it.
    if (state.NoInput == 0 && !Step(STARTUP_STEP_INPUT, [] { return Input_Initialize(); })) return FailStartup();
    // Sound that does not start leaves the program silent, not stopped.
    if (state.NoSound == 0 && !Step(STARTUP_STEP_SOUND, [] {
            SoundConvert_Initialize();
            return Sound_Initialize(), 0;
        }))
        return FailStartup();
    if (state.NoGraphics == 0) {
        if (!Step(STARTUP_STEP_BASE_IMAGES, [] { return BaseImage_Startup(), 0; })) return FailStartup();
        if (!Step(STARTUP_STEP_SOFT_IMAGES, [] { return SoftImage_Startup(), 0; })) return FailStartup();
        if (!Step(STARTUP_STEP_MOVIES, [] { return Movie_Initialize(), 0; })) return FailStartup();
        if (!Step(STARTUP_STEP_GRAPHICS, [] { return Graphics_Initialize(); })) return FailStartup();
    }
    if (!Step(STARTUP_STEP_TEXT_INPUT, [] { return InputString_Initialize(), 0; })) return FailStartup();

    // Set while Initialising is still 1: the remaining steps run with both flags up, and the
    // second one drops when all of them are done.
    state.Initialised = 1;
    if (g_Window.Settings.WindowMode == 0 && g_Window.Settings.UserWindowMode == 0)
        Window_BringToFront(Window_GetMainHandle(), 1);
    if (!Step(STARTUP_STEP_SCREEN_LOG, [] { return Log_ScreenLogInitialize(), 0; })) return FailStartup();
    if (!Step(STARTUP_STEP_DRAW_TARGET, [] {
            SelectDrawTarget(SCREEN_BACK);
            return SelectDrawTarget(SCREEN_FRONT), 0;
        }))
        return FailStartup();
    if (state.NoGraphics == 0 && !Step(STARTUP_STEP_MODELS, [] { return Model_Initialize(); })) return FailStartup();

    state.Initialising = 0;
    Window_ApplyDeferredClientSizeClear();
    Log_IndentDec();
    Log_WriteTextUtf16(u"ＶＱライブラリの初期化処理終了");
    return 0;
}

// ---- Shutdown -----------------------------------------------------------------------------------

int System_Terminate()
{
    SYSTEM_STATE& state = g_SystemState;
    if (state.Initialised == 0) return 0;
    // Set before the modules stop and the window closes, as in the window case of StopStep.
    g_Window.Run.ClosingState = 1;
    SoftImage_DeleteAll();
    Log_ScreenLogTerminate();
    Network_Terminate();
    Sound_StopCurrentMusic();
    Model_Terminate();
    Graphics_Terminate();
    BaseImage_Shutdown();
    SoftImage_Shutdown();
    Movie_Terminate();
    Input_Terminate();
    Sound_Terminate();
    SoundConvert_Terminate();
    Window_Terminate();
    Window_TerminateCom();
    Window_EndSystemInfo();
    // Cleared before the pump, so code run by the window's last messages already finds the library
    // down.
    state.Initialised = 0;
    g_startedSteps = 0;
    PumpUntilWindowGone();
    RestoreDirectory();
    Archive_Terminate();
    Memory_DumpAll();
    Memory_Terminate();
    // Loaded first and unloaded last, so the stops above can still call through the table.
    WinAPI_UnloadFunctions();
    return 0;
}

}  // namespace ViRez
