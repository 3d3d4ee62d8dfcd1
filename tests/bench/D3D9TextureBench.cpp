// Graph transfer into a device texture: a 1024 x 1024 A8R8G8B8 image into an unlockable (DEFAULT)
// texture on the Direct3D 9 back end (converted into a pooled system-memory texture, then
// UpdateTexture), against the Direct3D 11 back end's transfer of the same image into its texture.
// Needs a display (xvfb-run) or SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FrameTiming.h"
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "system/VqWindow.h"

namespace {

using namespace ViRez;

// Times how long each back end takes to move one 1024x1024 image into a texture, calling the back
// ends' own functions directly instead of starting the whole library. Source makes the same pixels
// for both. Each benchmark brings up its device step by step, fills in by hand the graph records
// the transfer takes, and passes FrameTiming::Run a callback that is true when the transfer
// returns 0. A device that does not start skips the benchmark, while a texture that cannot be made
// aborts the process. Teardown runs in the reverse order of setup.
constexpr int kSide = 1024;

// Image.Pixels points into the Pixels vector, so the vector must not be resized after
// construction, and a copied Source would still point at the original's memory.
struct Source {
    std::vector<uint32_t> Pixels;
    RASTER_IMAGE Image{};
    Source()
    {
        Pixels.resize(static_cast<size_t>(kSide) * kSide);
        // A fixed seed gives the same noise on every run. The shift leaves at most 24 bits, so
        // alpha stays 0xFF: a seed of 0xABCDEF12 gives the pixel 0xFFABCDEF.
        uint32_t seed = 12345;
        for (uint32_t& p : Pixels) {
            seed = seed * 1103515245u + 12345u;
            p = 0xFF000000u | (seed >> 8);
        }
        BaseImage_BuildPixelFormat(&Image.Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
        Image.Width = Image.Height = kSide;
        Image.Pitch = kSide * 4;
        Image.Pixels = Pixels.data();
        Image.MipCount = 1;
    }
};

// 640x480 is the outer size here, so the client area is smaller; that does not matter because
// nothing is presented.
HWND MakeWindow()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"VqD3D9TextureBench";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

void Direct3D9Transfer(benchmark::State& state)
{
    // Google Benchmark may call the function several times while it settles the iteration count;
    // static builds the image once.
    static Source source;
    g_Window.Run.MainWindow = MakeWindow();
    g_Window.Settings.WindowMode = 1;
    Graphics_SetScreenSize(640, 480);
    g_GraphicsSettings.ColorBits = 32;
    // Each step needs the one before it, and || stops at the first that returns non-zero.
    if (D3D9API_LoadDLL() != 0 || D3D9API_CreateDirect3D() != 0 || D3D9API_CreateDevice() != 0) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    g_D3D9DeviceCaps.ColorFormat[STANDARD_FORMAT_ARGB8] = D3DFMT_A8R8G8B8;
    // The three records are linked by plain pointers, original to piece to objects, and live on
    // the stack, so they must stay in scope until Graphics_D3D9_Texture_Release.
    GRAPH_ORIGINAL original{};
    GRAPH_TEXTURE_PIECE piece{};
    D3D9_TEXTURE_OBJECTS objects{};
    original.Format.Hardware = 1;
    original.FormatCode = STANDARD_FORMAT_ARGB8;
    original.MipLevels = 1;
    original.PieceCount = 1;
    original.Pieces = &piece;
    piece.BackEnd = &objects;
    // Used size equals texture size, so the piece holds the whole image without padding.
    piece.TextureWidth = piece.TextureHeight = piece.UsedWidth = piece.UsedHeight = kSide;
    if (Graphics_D3D9_Texture_Create(&original, nullptr) != 0) std::abort();
    const RECT whole{0, 0, kSide, kSide};
    FrameTiming::Run(state, "", [&] {
        return Graphics_D3D9_TransferToPiece(&original, &piece, &whole, &whole, &source.Image, nullptr, 0, 0, 0) == 0;
    });
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
    // Texture and pools are released while the device still exists; the window goes last.
    Graphics_D3D9_Texture_Release(&original);
    Graphics_D3D9_Pools_Release();
    D3D9API_ReleaseDevice();
    D3D9API_ReleaseDirect3D();
    DestroyWindow(g_Window.Run.MainWindow);
}

void Direct3D11Transfer(benchmark::State& state)
{
    static Source source;
    if (D3D11API_LoadDLL() != 0 || D3D11API_LoadDXGIDLL() != 0 || D3D11API_CreateDXGIFactory() != 0 ||
        D3D11API_CreateDevice() != 0) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = kSide;
    desc.MipLevels = desc.ArraySize = 1;
    // Red is the first byte in this format but the third in the source image, so the transfer
    // cannot be a plain copy of rows.
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &texture) != S_OK) std::abort();
    const PIXEL_FORMAT* format = Graphics_D3D11_Texture_GetColorFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
    // No piece is attached, because the texture and its size are passed to the transfer directly.
    GRAPH_ORIGINAL original{};
    original.Format.Hardware = 1;
    original.MipLevels = 1;
    original.PieceCount = 1;
    const RECT whole{0, 0, kSide, kSide};
    FrameTiming::Run(state, "", [&] {
        return Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&original, &whole, &whole, texture, kSide, kSide,
                                                                    kSide, kSide, &source.Image, nullptr, format, 0, 0,
                                                                    0) == 0;
    });
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
    D3D11API_Texture2D_Release(texture);
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    D3D11API_ReleaseDevice();
    D3D11API_ReleaseDXGIFactory();
}

// Wall-clock time is used because CPU time would miss waiting and work done outside the calling
// thread.
BENCHMARK(Direct3D9Transfer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Direct3D11Transfer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Defines main, so it has to stand outside the namespace.
BENCHMARK_MAIN();
