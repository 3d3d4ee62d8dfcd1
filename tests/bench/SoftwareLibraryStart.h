// Benchmarks on the software path: the library started once, in a window, on a 640 x 480 16-bit
// screen without the vertical-blank wait (Direct3D 11 switched off).
#pragma once

#include <cstdlib>

#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"

inline void StartSoftwareLibrary()
{
    static bool running = false;
    if (running) return;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    PlatformTest::SetModuleDisabled("d3d9.dll", true);
    ViRez::ChangeWindowMode(1);
    ViRez::SetVSyncWait(0);
    ViRez::SetScreenMode(640, 480, 16, 0);
    if (ViRez::InitLibrary() != 0) std::abort();
    running = true;
}
