// KERNEL32's export table: the functions that GetProcAddress finds in kernel32.dll.
#include "core/PlatformModule.h"

namespace platform {

const PlatformModule& Kernel32Module()
{
    static const ModuleExport exports[] = {
        {"GetModuleHandleW", Export(&GetModuleHandleW)},
        {"GlobalMemoryStatusEx", Export(&GlobalMemoryStatusEx)},
        {"GlobalMemoryStatus", Export(&GlobalMemoryStatus)},
    };
    static const PlatformModule module = ModuleTable("kernel32.dll", exports, true);
    return module;
}

} // namespace platform
