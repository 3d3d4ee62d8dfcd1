// Presentation: source and destination rectangles with the rest black, another window, the
// forced lost and not-reset states, the presentation interval, scenes and swap chains; a back
// buffer of the window's size drawn straight into the window (a present is one swap), read back
// from there, and the drawn-in present when sizes differ or rectangles are given; frames beside a
// depth surface; a frame of many small draws handed to a software driver in scenes.
#include <algorithm>

#include "D3D9TestSupport.h"
#include "core/VBlankClock.h"

namespace d3d9test {
namespace {

class D3D9PresentTest : public D3D9Fixture {};

TEST_F(D3D9PresentTest, PresentStretchesTheSourceIntoTheDestinationRectangleAndBlacksTheRest)
{
    // On a desktop large enough for the window (a framed window is held to what the user could
    // drag it to, the desktop and a frame).
    PlatformTest::Display desktop;
    desktop.current = {2560, 1600, 32, 60};
    PlatformTest::SetDisplays({desktop});
    struct Displays {
        ~Displays() { PlatformTest::ResetDisplays(); }
    } reset;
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

// Beside a depth surface at least the buffer's size (the library keeps one bound), a frame whose
// clears and draws leave depth alone stays in the window and is presented by one swap: the depth
// clear does not bring the window's picture into the texture. A draw that tests depth takes the
// texture path and sees the cleared depth; a later draw without depth in that frame stays there.
TEST_F(D3D9WindowPresentTest, ClearsAndDrawsThatLeaveDepthAloneBesideADepthSurfaceArePresentedByOneSwap)
{
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(1024, 512, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    Keep(depth);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    const long swaps = D3D9Test::PresentsBySwap();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    Triangles({0, 0, 10, 0, 0, 10, 10, 0, 10, 10, 0, 10}, 0xFF00FF00u);  // depth 0.5, not tested
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 1);
    // Depth tested against the 0.25 the clear left: hidden; after a depth clear to 1: drawn.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    Triangles({20, 0, 30, 0, 20, 10, 30, 0, 30, 10, 20, 10}, 0xFFFF0000u);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    Triangles({40, 0, 50, 0, 40, 10, 50, 0, 50, 10, 40, 10}, 0xFF0000FFu);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    Triangles({60, 0, 70, 0, 60, 10, 70, 0, 70, 10, 60, 10}, 0xFFFFFFFFu);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 1);  // drawn through the texture
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    EXPECT_EQ(frame.At(5, 5) & 0xFFFFFFu, 0x00FF00u);  // the copy swap effect kept the first frame
    EXPECT_EQ(frame.At(25, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(frame.At(45, 5) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(frame.At(65, 5) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(frame.At(100, 100) & 0xFFFFFFu, 0u);
    // The next frame's clear covers the buffer: back in the window, one swap again.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), D3D_OK);
    Triangles({0, 20, 10, 20, 0, 30, 10, 20, 10, 30, 0, 30}, 0xFF00FF00u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 2);
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    EXPECT_EQ(frame.At(5, 25) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(frame.At(5, 5) & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame of many small draws that switch textures and stage states: on a software driver the
// draws go to it in scenes of their own every so many draws (its scene stays small), on another
// renderer in one; either way every draw reaches the window and the frame is one swap.
TEST_F(D3D9WindowPresentTest, ManySmallDrawsGoToASoftwareDriverInScenesAndAllReachTheWindow)
{
    struct RendererName {
        ~RendererName() { PlatformTest::SetRendererName(nullptr); }
    } restore;
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    const uint32_t texels[2] = {0xFF3060C0u, 0xFFC06030u};
    IDirect3DTexture9* textures[2] = {TextureOf(1, 1, {texels[0]}), TextureOf(1, 1, {texels[1]})};
    constexpr int kPerScene = platform::gl::Context::kDrawsPerDriverScene;
    constexpr int kDraws = 2 * kPerScene + 7;
    struct Case {
        const char* renderer;
        long handovers;  // scenes handed over by the frame's draws
    };
    // The fixture's device has drawn nothing before: the first frame starts a scene.
    const Case cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", 2},
                          {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", 0}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    for (const Case& c : cases) {
        PlatformTest::SetRendererName(c.renderer);
        const long swaps = D3D9Test::PresentsBySwap();
        const long handovers = D3D9Test::DriverSceneHandovers();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        std::vector<uint32_t> colors;
        for (int i = 0; i < kDraws; ++i) {
            // Every third draw takes its vertices' colour, the others one of the two textures.
            const bool textured = i % 3 != 2;
            const uint32_t color = textured ? texels[i % 3] : 0xFF000000u | static_cast<uint32_t>(i * 0x010305);
            colors.push_back(color);
            ASSERT_EQ(device->SetTexture(0, textured ? textures[i % 3] : nullptr), D3D_OK);
            ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
            ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, textured ? D3DTA_TEXTURE : D3DTA_DIFFUSE),
                      D3D_OK);
            const float x = static_cast<float>(i % 20 * 16 + 4), y = static_cast<float>(i / 20 * 16 + 4);
            const D3DCOLOR diffuse = textured ? 0xFFFFFFFFu : color;
            const Vertex quad[4] = {{x, y, 0.5f, 1, diffuse, 0, 0},
                                    {x + 8, y, 0.5f, 1, diffuse, 1, 0},
                                    {x, y + 8, 0.5f, 1, diffuse, 0, 1},
                                    {x + 8, y + 8, 0.5f, 1, diffuse, 1, 1}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        }
        EXPECT_EQ(D3D9Test::DriverSceneHandovers() - handovers, c.handovers) << c.renderer;
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(D3D9Test::PresentsBySwap(), swaps + 1) << c.renderer;
        D3D9Test::Frame frame;
        ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
        ASSERT_EQ(frame.width, 640);
        for (int i = 0; i < kDraws; ++i) {
            const int x = i % 20 * 16 + 4, y = i / 20 * 16 + 4;
            EXPECT_EQ(frame.At(x, y) & 0xFFFFFFu, colors[static_cast<size_t>(i)] & 0xFFFFFFu)
                << c.renderer << " draw " << i;
            EXPECT_EQ(frame.At(x + 7, y + 7) & 0xFFFFFFu, colors[static_cast<size_t>(i)] & 0xFFFFFFu)
                << c.renderer << " draw " << i;
            EXPECT_EQ(frame.At(x + 8, y + 8) & 0xFFFFFFu, 0u) << c.renderer << " beside draw " << i;
        }
    }
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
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
