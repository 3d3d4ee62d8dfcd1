// A component of the layer as LoadLibrary and GetProcAddress see it: its file name and the
// functions GetProcAddress finds in it. Each family folder defines the tables of its own
// components; core/ModuleList.h names them, and the registry (core/Modules.cpp) combines them.
#pragma once

#include <cstddef>

#include "PlatformWin32.h"

namespace platform {

struct ModuleExport {
    const char* name;
    FARPROC address;
};

struct PlatformModule {
    const char* name;  // lower case, with ".dll"
    const ModuleExport* exports;
    size_t exportCount;
    bool alwaysLoaded;  // part of every process
    // Called (with the registry's lock held) by the first LoadLibrary of the module (true) and by
    // the FreeLibrary that lets go of it (false): what the module keeps up lives that long.
    void (*loadChanged)(bool loaded) = nullptr;
};

template <class F>
FARPROC Export(F* function)
{
    return reinterpret_cast<FARPROC>(function);
}

template <size_t N>
PlatformModule ModuleTable(const char* name, const ModuleExport (&exports)[N], bool alwaysLoaded = false,
                           void (*loadChanged)(bool) = nullptr)
{
    return PlatformModule{name, exports, N, alwaysLoaded, loadChanged};
}

// const PlatformModule& Kernel32Module(); and so on, one for each line of the list.
#define VQ_PLATFORM_MODULE(table) const PlatformModule& table();
#include "core/ModuleList.h"
#undef VQ_PLATFORM_MODULE

} // namespace platform
