// KERNEL32's export table: the functions that GetProcAddress finds in kernel32.dll.
#include "core/FolderListings.h"
#include "core/PlatformModule.h"

namespace platform {

const PlatformModule& Kernel32Module()
{
    static const ModuleExport exports[] = {
        {"GetModuleHandleW", Export(&GetModuleHandleW)},
        {"GlobalMemoryStatusEx", Export(&GlobalMemoryStatusEx)},
        {"GlobalMemoryStatus", Export(&GlobalMemoryStatus)},
    };
    // The library loads kernel32.dll when it starts and lets go of it last thing when it ends: the
    // folder listings the path lookup keeps go with it.
    static const PlatformModule module = ModuleTable("kernel32.dll", exports, true, &FolderListingsOfModule);
    return module;
}

} // namespace platform
