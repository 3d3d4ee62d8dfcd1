// Library start-up and shutdown: the public entry points around the game's main loop, the
// process-wide flags and the start-up order.
#pragma once

#include "system/VqSystem.h"

namespace ViRez {

// The library's process-wide flags.
struct SYSTEM_STATE {
    int Initialised;   // from a successful start-up until shutdown has stopped the modules
    int Initialising;  // while start-up runs
    int NoWindow;      // the four module switches: nothing sets them, so they stay 0
    int NoGraphics;
    int NoSound;
    int NoInput;
    int EndRequested;  // the window is gone or going: the present and the vertex batches stop
    int AsyncLoad;     // non-zero: loading entry points queue their work on the loader threads
};

extern SYSTEM_STATE g_SystemState;

// Public entry points (ViRez.h). InitLibrary: 0, or -1 when start-up failed (everything it had
// started is stopped again). ProcessWindowMessages: 0, or -1 once the main window is gone.
// EndLibrary: 0.
int InitLibrary();
int ProcessWindowMessages();
int EndLibrary();

// The start-up order; a failing step stops, in reverse order, exactly the steps before it.
int System_Initialize();
// The message pump and per-frame upkeep (VqWindowProc.cpp).
int System_ProcessMessages();

int System_RequestEnd();
int System_IsEndRequested();
int System_ClearEndRequest();
int System_GetAsyncLoadFlag();
int System_SetAsyncLoadFlag(int flag);
int System_IsInitialized();
int System_IsInitialising();

// The start-up steps that can fail or that leave something to stop.
enum SYSTEM_STARTUP_STEP : int {
    STARTUP_STEP_NONE = -1,
    STARTUP_STEP_RUNTIME_FUNCTIONS = 0,  // system libraries loaded at run time
    STARTUP_STEP_ARCHIVES,               // archive layer and default file-access table
    STARTUP_STEP_DIRECTORY,              // the current directory, restored at the end
    STARTUP_STEP_SYSTEM_INFO,            // system information (raises the timer resolution)
    STARTUP_STEP_COM,
    STARTUP_STEP_WINDOW,  // main window, File handles, loader threads
    STARTUP_STEP_INPUT,
    STARTUP_STEP_SOUND,  // sound conversion and sound
    STARTUP_STEP_BASE_IMAGES,
    STARTUP_STEP_SOFT_IMAGES,
    STARTUP_STEP_MOVIES,
    STARTUP_STEP_GRAPHICS,
    STARTUP_STEP_TEXT_INPUT,
    STARTUP_STEP_SCREEN_LOG,
    STARTUP_STEP_DRAW_TARGET,
    STARTUP_STEP_MODELS,
    STARTUP_STEP_COUNT
};

// Test hook: the given step of the next start-ups fails (STARTUP_STEP_NONE: none).
void System_SetStartupFailureStep(int step);

}  // namespace ViRez
