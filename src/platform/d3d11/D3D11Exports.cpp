// The export tables of D3D11 and DXGI: the functions that GetProcAddress finds in d3d11.dll and
// dxgi.dll.
#include "PlatformD3D11.h"
#include "core/PlatformModule.h"

namespace platform {

namespace {

// CreateDXGIFactory1 takes the same arguments; the factory answers for IDXGIFactory.
HRESULT CreateDXGIFactory1(REFIID iid, void** factory) { return CreateDXGIFactory(iid, factory); }

} // namespace

const PlatformModule& D3D11Module()
{
    static const ModuleExport exports[] = {
        {"D3D11CreateDevice", Export(&D3D11CreateDevice)},
    };
    static const PlatformModule module = ModuleTable("d3d11.dll", exports);
    return module;
}

const PlatformModule& DxgiModule()
{
    static const ModuleExport exports[] = {
        {"CreateDXGIFactory", Export(&CreateDXGIFactory)},
        {"CreateDXGIFactory1", Export(&CreateDXGIFactory1)},
    };
    static const PlatformModule module = ModuleTable("dxgi.dll", exports);
    return module;
}

} // namespace platform
