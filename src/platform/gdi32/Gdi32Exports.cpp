// GDI32's export table: the functions that GetProcAddress finds in gdi32.dll.
#include "core/PlatformModule.h"

namespace platform {

const PlatformModule& Gdi32Module()
{
    static const ModuleExport exports[] = {
        {"GetDeviceCaps", Export(&GetDeviceCaps)},
        {"CreateDIBSection", Export(&CreateDIBSection)},
        {"StretchDIBits", Export(&StretchDIBits)},
        {"SetDIBitsToDevice", Export(&SetDIBitsToDevice)},
    };
    static const PlatformModule module = ModuleTable("gdi32.dll", exports, true);
    return module;
}

} // namespace platform
