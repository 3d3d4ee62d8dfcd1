// The platform layer's test interface. Tests use it to steer the platform; the library and the
// game never call it.
#pragma once

#include <string>

namespace PlatformTest {

// Switches a component ("d3d11.dll", "winmm.dll" ...) off or on. A switched-off component
// cannot be loaded, as if it were missing from the system. Names compare without case.
void SetModuleDisabled(const std::string& name, bool disabled);
// Forgets every switch made through SetModuleDisabled (the environment's list still holds).
void ResetModuleSwitches();
// Whether LoadLibrary would refuse the component (environment or test switch).
bool IsModuleDisabled(const std::string& name);

// Debugger output (OutputDebugString) to standard error on or off; returns the old setting.
bool SetDebugOutputEnabled(bool enabled);

// Number of live kernel objects (threads, events, files, finds) that have not been closed.
long LiveHandleCount();

} // namespace PlatformTest
