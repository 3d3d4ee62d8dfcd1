// ddraw's export table, and its COM class CLSID_DirectDraw7 in the layer's COM registry (made at
// program start: the registry's entries are constant-initialised).
#include "core/PlatformModule.h"
#include "ddraw/DDrawInternal.h"
#include "ole32/PlatformCom.h"

namespace platform {

namespace {

HRESULT DllCanUnloadNow() { return S_FALSE; }

const bool g_registered = RegisterComClass(CLSID_DirectDraw7, &CreateDirectDraw);

} // namespace

const PlatformModule& DDrawModule()
{
    (void)g_registered;
    static const ModuleExport exports[] = {
        {"DllCanUnloadNow", Export(&DllCanUnloadNow)},
    };
    static const PlatformModule module = ModuleTable("ddraw.dll", exports);
    return module;
}

} // namespace platform
