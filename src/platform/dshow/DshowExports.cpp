// DirectShow's component (quartz.dll) and its COM classes: the filter graph and the null renderer,
// registered with the layer's COM when the program starts.
#include "core/PlatformModule.h"
#include "dshow/DshowBase.h"
#include "core/ComClasses.h"

namespace platform {

namespace {

struct DirectShowClasses {
    DirectShowClasses()
    {
        RegisterComClass(CLSID_FilterGraph, dshow::CreateFilterGraph);
        RegisterComClass(CLSID_NullRenderer, dshow::CreateNullRenderer);
    }
};
const DirectShowClasses g_classes;

} // namespace

} // namespace platform

DWORD AMGetErrorTextW(HRESULT result, WCHAR* buffer, DWORD units)
{
    if (buffer == nullptr || units == 0) return 0;
    const char16_t* text = SUCCEEDED(result) ? u"The operation succeeded." : u"The operation failed.";
    DWORD n = 0;
    while (text[n] != 0 && n + 1 < units) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

namespace platform {

const PlatformModule& QuartzModule()
{
    static const ModuleExport exports[] = {
        {"AMGetErrorTextW", Export(&AMGetErrorTextW)},
    };
    static const PlatformModule module = ModuleTable("quartz.dll", exports);
    return module;
}

} // namespace platform
