// Presentation: source and destination rectangles with the rest black, another window, the
// forced lost and not-reset states, the presentation interval, scenes and swap chains.
#include "D3D9TestSupport.h"
#include "core/VBlankClock.h"

namespace d3d9test {
namespace {

class D3D9PresentTest : public D3D9Fixture {};

TEST_F(D3D9PresentTest, PresentStretchesTheSourceIntoTheDestinationRectangleAndBlacksTheRest)
{
    HWND big = MakeWindow(1300, 1000);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    const D3DRECT corner{0, 0, 8, 8};
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    const RECT source{0, 0, 640, 480}, destination{0, 0, 1280, 960};
    ASSERT_EQ(device->Present(&source, &destination, big, nullptr), D3D_OK);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ASSERT_EQ(frame.width, 1300);
    ASSERT_EQ(frame.height, 1000);
    EXPECT_EQ(frame.At(2, 2), 0xFF00FF00u);     // row 0 on top, doubled
    EXPECT_EQ(frame.At(12, 12), 0xFF00FF00u);
    EXPECT_EQ(frame.At(40, 40), 0xFFFF0000u);
    EXPECT_EQ(frame.At(1279, 959), 0xFFFF0000u);
    EXPECT_EQ(frame.At(1285, 500), 0xFF000000u);  // the rest black
    EXPECT_EQ(frame.At(600, 980), 0xFF000000u);
    // The device window, whole: the back buffer one to one.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.At(7, 7), 0xFF00FF00u);
    EXPECT_EQ(frame.At(8, 8), 0xFFFF0000u);
    EXPECT_EQ(D3D9Test::CallCount("Present"), 2);
    const RECT empty{5, 5, 5, 9};
    EXPECT_EQ(device->Present(&empty, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9PresentTest, TheForcedStatesAnswerLostUntilLifted)
{
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Lost);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::CallCount("TestCooperativeLevel"), 4);
    EXPECT_EQ(D3D9Test::CallCount("NoSuchMethod"), -1);
}

TEST_F(D3D9PresentTest, ScenesSwapChainsAndTheBackBufferAnswerAsThePlatform)
{
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    EXPECT_EQ(device->GetSwapChain(1, &chain), D3DERR_INVALIDCALL);
    EXPECT_EQ(chain, nullptr);
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    D3DPRESENT_PARAMETERS p{};
    ASSERT_EQ(chain->GetPresentParameters(&p), D3D_OK);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    IDirect3DSurface9* fromChain = nullptr;
    IDirect3DSurface9* fromDevice = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &fromChain), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fromDevice), D3D_OK);
    EXPECT_EQ(fromChain, fromDevice);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(fromChain->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, fromChain);
    current->Release();
    fromChain->Release();
    fromDevice->Release();
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    chain->Release();
    chain->Release();
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);  // none made automatically
    EXPECT_EQ(device->SetDialogBoxMode(TRUE), D3D_OK);
    EXPECT_EQ(D3D9Test::LiveObjects(device), 0);
}

TEST_F(D3D9PresentTest, IntervalOnePresentsArePacedOnTheVerticalBlankClock)
{
    HWND other = MakeWindow(64, 64);
    D3DPRESENT_PARAMETERS p = Parameters(other, 64, 64);
    p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* paced = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &paced), D3D_OK);
    // Two presents span at least one refresh period of the clock (60 Hz unless the display says).
    const auto start = platform::VBlankClock::now();
    ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto spent = platform::VBlankClock::now() - start;
    EXPECT_GE(spent, platform::VerticalBlankPeriod(platform::PrimaryRefreshRate()) - std::chrono::milliseconds(1));
    EXPECT_EQ(D3D9Test::LastPresentInterval(), static_cast<long>(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(paced->Release(), 0u);
}

} // namespace
} // namespace d3d9test
