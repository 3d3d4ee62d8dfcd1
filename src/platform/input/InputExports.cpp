// The export tables of DINPUT8 and the three XInput versions: the functions that GetProcAddress
// finds in dinput8.dll, xinput1_4.dll, xinput1_3.dll and xinput9_1_0.dll.
#include "core/PlatformModule.h"
#include "input/InputDevices.h"

namespace platform {

const PlatformModule& Dinput8Module()
{
    static const ModuleExport exports[] = {
        {"DirectInput8Create", Export(&DirectInput8Create)},
    };
    static const PlatformModule module = ModuleTable("dinput8.dll", exports);
    return module;
}

namespace {

const ModuleExport kXInputExports[] = {
    {"XInputGetState", Export(&XInputGetState)},
    {"XInputSetState", Export(&XInputSetState)},
};

}  // namespace

const PlatformModule& XInput14Module()
{
    static const PlatformModule module = ModuleTable("xinput1_4.dll", kXInputExports, false, &PadUsersOfModule);
    return module;
}

const PlatformModule& XInput13Module()
{
    static const PlatformModule module = ModuleTable("xinput1_3.dll", kXInputExports, false, &PadUsersOfModule);
    return module;
}

const PlatformModule& XInput910Module()
{
    static const PlatformModule module = ModuleTable("xinput9_1_0.dll", kXInputExports, false, &PadUsersOfModule);
    return module;
}

}  // namespace platform
