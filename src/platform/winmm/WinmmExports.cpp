// winmm's export table: the functions that GetProcAddress finds in winmm.dll. Loaded, it reads
// the pads (its joystick functions).
#include "core/PlatformModule.h"
#include "input/InputDevices.h"

namespace platform {

const PlatformModule& WinmmModule()
{
    static const ModuleExport exports[] = {
        {"timeBeginPeriod", Export(&timeBeginPeriod)},
        {"timeEndPeriod", Export(&timeEndPeriod)},
        {"timeGetTime", Export(&timeGetTime)},
        {"timeGetDevCaps", Export(&timeGetDevCaps)},
        {"joyGetNumDevs", Export(&joyGetNumDevs)},
        {"joyGetDevCapsW", Export(&joyGetDevCapsW)},
        {"joyGetPosEx", Export(&joyGetPosEx)},
        {"mciSendCommandW", Export(&mciSendCommandW)},
    };
    static const PlatformModule module = ModuleTable("winmm.dll", exports, false, &PadUsersOfModule);
    return module;
}

} // namespace platform
