// Presentation: source and destination rectangles with the rest black, another window, the
// forced lost and not-reset states, the presentation interval, scenes and swap chains; a back
// buffer of the window's size drawn straight into the window (a present is one swap), read back
// from there, and the drawn-in present when sizes differ or rectangles are given.
#include <algorithm>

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

// The picture the window tests draw on a 640x480 back buffer, 0x00RRGGBB at a point.
struct Expected {
    int x, y;
    uint32_t rgb;
};

class D3D9WindowPresentTest : public D3D9Fixture {
protected:
    IDirect3DSurface9* BackBuffer()
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        return Keep(back);
    }

    // Pretransformed triangles of one colour, three corners each.
    void Triangles(std::initializer_list<float> corners, D3DCOLOR color)
    {
        std::vector<ColorVertex> v;
        for (auto it = corners.begin(); it != corners.end(); it += 2) v.push_back({*it, *(it + 1), 0.5f, 1, color});
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(ColorVertex)), D3D_OK);
    }

    // Draws every kind of write into the current target: clear, clockwise and (culled)
    // counter-clockwise triangles, a clear inside a small viewport, a fill beside the
    // viewport, a stretched copy from another target.
    void DrawPicture()
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
        Triangles({10, 20, 30, 20, 10, 40, 30, 20, 30, 40, 10, 40}, 0xFF00FF00u);  // clockwise: drawn
        Triangles({100, 100, 100, 140, 140, 100}, 0xFF0000FFu);                     // counter-clockwise: culled
        D3DVIEWPORT9 viewport{50, 50, 10, 10, 0, 1};
        ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
        const D3DRECT corner{0, 0, 55, 55};
        ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FFFFu, 1.0f, 0), D3D_OK);
        IDirect3DSurface9* back = BackBuffer();
        const RECT strip{600, 0, 640, 8};
        ASSERT_EQ(device->ColorFill(back, &strip, 0xFFFFFF00u), D3D_OK);
        IDirect3DSurface9* magenta = Target(8, 8);
        ASSERT_EQ(device->ColorFill(magenta, nullptr, 0xFFFF00FFu), D3D_OK);
        const RECT into{200, 200, 216, 216};
        ASSERT_EQ(device->StretchRect(magenta, nullptr, back, &into, D3DTEXF_POINT), D3D_OK);
        viewport = {0, 0, 640, 480, 0, 1};
        ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    }

    static constexpr Expected kPicture[] = {{0, 0, 0xFF0000},     {639, 479, 0xFF0000}, {10, 20, 0x00FF00},  {29, 39, 0x00FF00}, {30, 40, 0xFF0000},
                                            {105, 105, 0xFF0000}, {50, 50, 0x00FFFF},   {54, 54, 0x00FFFF},  {55, 55, 0xFF0000}, {49, 50, 0xFF0000},
                                            {600, 0, 0xFFFF00},   {639, 7, 0xFFFF00},   {639, 8, 0xFF0000},  {200, 200, 0xFF00FF}, {215, 215, 0xFF00FF},
                                            {216, 216, 0xFF0000}};

    static void ExpectPicture(const std::vector<uint32_t>& pixels, int width, const char* what)
    {
        for (const Expected& e : kPicture)
            EXPECT_EQ(pixels[static_cast<size_t>(e.y) * static_cast<size_t>(width) + static_cast<size_t>(e.x)] & 0xFFFFFFu, e.rgb)
                << what << " at " << e.x << "," << e.y;
    }
};

TEST_F(D3D9WindowPresentTest, TheBackBufferIsDrawnInTheWindowReadBackFromItAndPresentedByOneSwap)
{
    const long swaps = D3D9Test::PresentsBySwap();
    DrawPicture();
    IDirect3DSurface9* back = BackBuffer();
    // Read back from the window: by GetRenderTargetData, a lock of the lockable back buffer and a
    // copy into another target.
    const std::vector<uint32_t> pixels = Pixels(back);
    ExpectPicture(pixels, 640, "GetRenderTargetData");
    const std::vector<uint8_t> locked = Read(back, 4);
    EXPECT_EQ(std::memcmp(locked.data(), pixels.data(), locked.size()), 0);
    IDirect3DSurface9* copy = Target(640, 480);
    ASSERT_EQ(device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
    ExpectPicture(Pixels(copy), 640, "StretchRect");
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 1);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ASSERT_EQ(frame.width, 640);
    ExpectPicture(frame.pixels, 640, "presented");
    // The copy swap effect keeps the picture: a draw after the present adds to it, also after
    // the back buffer was written as a texture (a lock).
    Triangles({300, 300, 310, 300, 300, 310}, 0xFF00FF00u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ExpectPicture(frame.pixels, 640, "presented again");
    EXPECT_EQ(frame.At(301, 301) & 0xFFFFFFu, 0x00FF00u);
    D3DLOCKED_RECT lock{};
    const RECT dot{400, 400, 401, 401};
    ASSERT_EQ(back->LockRect(&lock, &dot, 0), D3D_OK);
    *static_cast<uint32_t*>(lock.pBits) = 0xFF123456u;
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    Triangles({500, 300, 510, 300, 500, 310}, 0xFF0000FFu);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ExpectPicture(frame.pixels, 640, "after a lock");
    EXPECT_EQ(frame.At(400, 400) & 0xFFFFFFu, 0x123456u);
    EXPECT_EQ(frame.At(501, 301) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(frame.At(301, 301) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 3);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(D3D9WindowPresentTest, AWindowOfAnotherSizeOrPresentRectanglesDrawThePictureIn)
{
    const long swaps = D3D9Test::PresentsBySwap();
    // The window shrinks to 320x240 under the 640x480 back buffer: drawn into the texture and
    // stretched into the window.
    RECT r{0, 0, 320, 240};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER));
    DrawPicture();
    ExpectPicture(Pixels(BackBuffer()), 640, "GetRenderTargetData");
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    EXPECT_EQ(frame.At(10, 15) & 0xFFFFFFu, 0x00FF00u);  // halved
    EXPECT_EQ(frame.At(104, 104) & 0xFFFFFFu, 0xFF00FFu);
    EXPECT_EQ(frame.At(160, 200) & 0xFFFFFFu, 0xFF0000u);
    // Back to the buffer's size: frames go into the window again, starting from the picture the
    // texture holds, once the window's surface has grown (an X server's by the next present).
    r = {0, 0, 640, 480};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER));
    Triangles({300, 300, 310, 300, 300, 310}, 0xFF0000FFu);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Triangles({400, 300, 410, 300, 400, 310}, 0xFF00FF00u);
    const long grown = D3D9Test::PresentsBySwap();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), grown + 1);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    ASSERT_EQ(frame.width, 640);
    ExpectPicture(frame.pixels, 640, "back in the window");
    EXPECT_EQ(frame.At(301, 301) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(frame.At(401, 301) & 0xFFFFFFu, 0x00FF00u);
    // Rectangles: the picture drawn in, the rest black.
    const RECT source{0, 0, 320, 240}, destination{0, 0, 640, 480};
    ASSERT_EQ(device->Present(&source, &destination, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), grown + 1);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    EXPECT_EQ(frame.At(22, 42) & 0xFFFFFFu, 0x00FF00u);  // doubled
    EXPECT_EQ(frame.At(101, 101) & 0xFFFFFFu, 0x00FFFFu);
    EXPECT_EQ(frame.At(500, 10) & 0xFFFFFFu, 0xFF0000u);
    // The back buffer still holds its own picture, whole.
    ExpectPicture(Pixels(BackBuffer()), 640, "after the stretched present");
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(D3D9WindowPresentTest, AWindowDestroyedUnderTheBackBufferLeavesTheDeviceWorking)
{
    HWND other = MakeWindow(64, 64);
    D3DPRESENT_PARAMETERS p = Parameters(other, 64, 64);
    IDirect3DDevice9* small = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &small), D3D_OK);
    ASSERT_EQ(small->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    ASSERT_TRUE(DestroyWindow(other));
    windows.erase(std::find(windows.begin(), windows.end(), other));
    // The picture went with the window; the back buffer and the device go on as a texture.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(small->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(small->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(small->GetRenderTargetData(back, copy), D3D_OK);
    ASSERT_EQ(small->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    EXPECT_EQ(small->GetRenderTargetData(back, copy), D3D_OK);
    EXPECT_EQ(Read(copy, 4)[0], 0xFF);  // blue, bytes B, G, R, X
    EXPECT_EQ(small->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    copy->Release();
    back->Release();
    EXPECT_EQ(small->Release(), 0u);
    // The fixture's device still draws into its own window.
    const long swaps = D3D9Test::PresentsBySwap();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 1);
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
