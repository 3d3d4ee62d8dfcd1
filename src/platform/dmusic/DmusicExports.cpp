// DirectMusic's components and their COM classes: the loader ("dmloader.dll"), the performance
// and segments ("dmime.dll") and the DirectMusic object ("dmusic.dll"), registered with ole32
// when the program starts. The libraries answer through their COM classes only.
#include "core/ComClasses.h"
#include "core/PlatformModule.h"
#include "dmusic/DirectMusic.h"

namespace platform {
namespace {

HRESULT DllCanUnloadNow() { return S_FALSE; }

const bool g_classesRegistered = [] {
    RegisterComClass(CLSID_DirectMusicLoader, &dmusic::CreateLoader);
    RegisterComClass(CLSID_DirectMusicPerformance, &dmusic::CreatePerformance);
    RegisterComClass(CLSID_DirectMusicSegment, &dmusic::CreateSegment);
    RegisterComClass(CLSID_DirectMusic, &dmusic::CreateDirectMusic);
    return true;
}();

const ModuleExport kExports[] = {
    {"DllCanUnloadNow", Export(&DllCanUnloadNow)},
};

}  // namespace

const PlatformModule& DmusicModule()
{
    static const PlatformModule module = ModuleTable("dmusic.dll", kExports);
    return module;
}

const PlatformModule& DmimeModule()
{
    static const PlatformModule module = ModuleTable("dmime.dll", kExports);
    return module;
}

const PlatformModule& DmloaderModule()
{
    static const PlatformModule module = ModuleTable("dmloader.dll", kExports);
    return module;
}

}  // namespace platform
