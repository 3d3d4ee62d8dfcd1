// The export tables of OLE32, COMCTL32 and DWMAPI: the functions that GetProcAddress finds in
// ole32.dll, comctl32.dll and dwmapi.dll.
#include "core/PlatformModule.h"

namespace platform {

// Builds one export table per DLL and returns the same object on each call. The tables are
// function-local statics, so each is made on its first use, and C++ keeps concurrent first calls
// from building it twice. The arrays are static too and therefore last as long as the modules made
// from them. A function added to one of these DLLs also needs a line in its array.
const PlatformModule& Ole32Module()
{
    static const ModuleExport exports[] = {
        {"CoCreateInstance", Export(&CoCreateInstance)},
        {"CoTaskMemAlloc", Export(&CoTaskMemAlloc)},
        {"CoTaskMemFree", Export(&CoTaskMemFree)},
        {"CoTaskMemRealloc", Export(&CoTaskMemRealloc)},
        {"CoInitializeEx", Export(&CoInitializeEx)},
        {"CoInitialize", Export(&CoInitialize)},
        {"CoFreeUnusedLibraries", Export(&CoFreeUnusedLibraries)},
        {"CoUninitialize", Export(&CoUninitialize)},
    };
    static const PlatformModule module = ModuleTable("ole32.dll", exports);
    return module;
}

const PlatformModule& Comctl32Module()
{
    static const ModuleExport exports[] = {
        {"InitCommonControls", Export(&InitCommonControls)},
        {"InitCommonControlsEx", Export(&InitCommonControlsEx)},
    };
    static const PlatformModule module = ModuleTable("comctl32.dll", exports);
    return module;
}

const PlatformModule& DwmapiModule()
{
    static const ModuleExport exports[] = {
        {"DwmEnableComposition", Export(&DwmEnableComposition)},
        {"DwmIsCompositionEnabled", Export(&DwmIsCompositionEnabled)},
    };
    static const PlatformModule module = ModuleTable("dwmapi.dll", exports);
    return module;
}

} // namespace platform
