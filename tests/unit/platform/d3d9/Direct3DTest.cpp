// The Direct3D object: d3d9.dll through the module registry, the one adapter, capabilities,
// the format checks, device creation's rules, and reference counts.
#include "D3D9TestSupport.h"

namespace d3d9test {
namespace {

// Goes through LoadLibraryW and GetProcAddress instead of a linked call, so the export's name and
// signature are tested as well. It needs no device and so does without the fixture.
TEST(D3D9ModuleTest, Direct3DCreate9IsFoundInD3d9DllAndRefusesAnotherSdkVersion)
{
    HMODULE module = LoadLibraryW(u"d3d9.dll");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<PFN_Direct3DCreate9>(GetProcAddress(module, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);  // the library's plain path
    EXPECT_EQ(create(31), nullptr);
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // AddRef and Release return the new count. The object starts at 1, so the pair gives 2 and
    // then 1, and the last Release below must reach 0.
    EXPECT_EQ(d3d->AddRef(), 2u);
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    // The only adapter has index 0, so 1 is already out of range.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_NE(d3d->GetAdapterMonitor(0), nullptr);
    // Released before FreeLibrary, because the object's methods belong to the module.
    EXPECT_EQ(d3d->Release(), 0u);
    FreeLibrary(module);
}

class D3D9Direct3DTest : public D3D9Fixture {};

// Compares lower bounds and flags instead of whole values where the answer may depend on the
// graphics driver.
TEST_F(D3D9Direct3DTest, CapsAreHonestAndTheDevicesMatchTheObjects)
{
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    // With POW2 clear, texture sizes need not be powers of two.
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_GE(caps.NumSimultaneousRTs, 1u);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureWidth, caps.MaxTextureHeight);
    EXPECT_TRUE(caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
    EXPECT_TRUE(caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFPOINT);
    EXPECT_TRUE(caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE);
    D3DCAPS9 deviceCaps{};
    ASSERT_EQ(device->GetDeviceCaps(&deviceCaps), D3D_OK);
    // A comparison of whole structures. Both were zeroed first, so a field that neither call
    // writes cannot differ by chance.
    EXPECT_EQ(std::memcmp(&caps, &deviceCaps, sizeof caps), 0);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
}

TEST_F(D3D9Direct3DTest, FormatChecksAnswerFromTheFormatTable)
{
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool offered;
    };
    // The answer depends on usage and resource type as well as on format: YUY2 is offered as a
    // plain surface but not as a texture, and DXT1 and L8 are refused as render targets.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, false},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, false},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, false},
        {0, D3DRTYPE_SURFACE, D3DFMT_YV12, true},
        {0, D3DRTYPE_SURFACE, D3DFMT_YUY2, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_YUY2, false},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, false},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.offered ? D3D_OK : D3DERR_NOTAVAILABLE)
            << c.format << " usage " << c.usage;
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8), D3DERR_NOTAVAILABLE);
    // Starts at a value the call would not give, so the check for 1 below proves that the call
    // wrote it.
    DWORD levels = 7;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels), D3D_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES, &levels), D3DERR_NOTAVAILABLE);
    // An adapter out of range is an invalid call, unlike a format that is merely not offered,
    // which gives D3DERR_NOTAVAILABLE.
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Direct3DTest, CreateDeviceRefusesBadParametersAndFillsInTheSizes)
{
    HWND other = MakeWindow(320, 200);
    ASSERT_NE(other, nullptr);
    // Starts as a non-null pointer that is not a device, so the null check after the first refusal
    // shows that CreateDevice cleared it. It is not used as a device until a creation has
    // succeeded.
    IDirect3DDevice9* made = reinterpret_cast<IDirect3DDevice9*>(this);
    // Zero sizes and an unknown format are valid for a windowed device and are replaced on
    // success, which the end of the test checks.
    D3DPRESENT_PARAMETERS p = Parameters(other, 0, 0);
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, 0, &p, &made), D3DERR_INVALIDCALL);  // no vertex processing flag
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, &made), D3DERR_INVALIDCALL);
    // Each refusal starts from a fresh copy of p, so one bad field at a time is the reason.
    D3DPRESENT_PARAMETERS bad = p;
    bad.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &bad, &made), D3DERR_INVALIDCALL);
    bad = p;
    // With no focus window passed either, this handle, which names no window made here, is all the
    // device has to go by.
    bad.hDeviceWindow = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &bad, &made), D3DERR_INVALIDCALL);
    // Makes the next creation fail although its parameters are good. The identical call after it
    // succeeds, so the failure lasts for one call and leaves no state behind.
    D3D9Test::FailNextCreation();
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made), D3DERR_NOTAVAILABLE);
    // The one live device is the fixture's own; the refused and failed attempts above left none.
    EXPECT_EQ(D3D9Test::LiveDevices(), 1);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made), D3D_OK);
    EXPECT_EQ(p.BackBufferWidth, 320u);  // 0 took the client size
    EXPECT_EQ(p.BackBufferHeight, 200u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(D3D9Test::LiveDevices(), 2);
    IDirect3D9* parent = nullptr;
    // GetDirect3D adds a reference to the parent, hence the Release below.
    ASSERT_EQ(made->GetDirect3D(&parent), D3D_OK);
    EXPECT_EQ(parent, d3d);
    parent->Release();
    // Reaching 0 destroys the second device, and the count of live devices falls back to the
    // fixture's one.
    EXPECT_EQ(made->Release(), 0u);
    EXPECT_EQ(D3D9Test::LiveDevices(), 1);
}

// Runs a second device next to the fixture's windowed one, on a window of another size, so the
// reported 640 must come from the requested mode and not from the 320-pixel window.
TEST_F(D3D9Direct3DTest, AFullScreenDeviceTakesTheDesktopAndGivesItBack)
{
    HWND other = MakeWindow(320, 200);
    D3DPRESENT_PARAMETERS p = Parameters(other, 640, 480);
    p.Windowed = FALSE;
    // Chosen in place of the fixture's copy effect, so that the refusal of a source rectangle at
    // the end can be tested.
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    p.FullScreen_RefreshRateInHz = 60;
    IDirect3DDevice9* made = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &made), D3D_OK);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(made->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(made->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(made->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The fixture's device uses the immediate interval, so a value of ONE can only have come from
    // this device's present.
    EXPECT_EQ(D3D9Test::LastPresentInterval(), static_cast<long>(D3DPRESENT_INTERVAL_ONE));
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(made->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // rectangles need the copy effect
    EXPECT_EQ(made->Release(), 0u);
}

} // namespace
} // namespace d3d9test
