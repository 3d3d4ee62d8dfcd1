// The Direct3D 9 layer's hot paths against the peers doing the same job in the same run: an empty
// 640x480 frame (Clear + Present, no waiting) against SDL2's GL renderer (SDL_RenderClear +
// SDL_RenderPresent), and a 640x480 A8R8G8B8 UpdateTexture against a bare glTexSubImage2D. Each
// iteration ends when the GPU has finished it. Needs a display (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "PlatformWin32.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

HWND MakeWindow()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"VqD3D9Bench";
    RegisterClassExW(&wc);
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExW(0, u"VqD3D9Bench", u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A windowed 640x480 device presenting without waiting.
struct Device9 {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Device9()
    {
        window = MakeWindow();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (window == nullptr || d3d == nullptr) return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }
    ~Device9()
    {
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
    }
};

void D3D9EmptyFrame(benchmark::State& state)
{
    Device9 d;
    if (d.device == nullptr) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    for (auto _ : state) {
        d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        if (d.device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) state.SkipWithError("present failed");
        glFinish();
    }
}

void SdlGlRendererEmptyFrame(benchmark::State& state)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window* window = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("no SDL GL renderer");
        return;
    }
    SDL_SetRenderDrawColor(renderer, 0x33, 0x66, 0x99, 0xFF);
    for (auto _ : state) {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        glFinish();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

void D3D9UpdateTexture(benchmark::State& state)
{
    Device9 d;
    IDirect3DTexture9* system = nullptr;
    IDirect3DTexture9* target = nullptr;
    if (d.device == nullptr || d.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr) != D3D_OK ||
        d.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr) != D3D_OK) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    D3DLOCKED_RECT locked{};
    system->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < kHeight; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, y & 0xFF, kWidth * 4);
    system->UnlockRect(0);
    for (auto _ : state) {
        d.device->UpdateTexture(system, target);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    system->Release();
    target->Release();
}

void GlTexSubImage(benchmark::State& state)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) std::memset(pixels.data() + static_cast<size_t>(y) * kWidth * 4, y & 0xFF, kWidth * 4);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    glDeleteTextures(1, &texture);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}

} // namespace

BENCHMARK(D3D9EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SdlGlRendererEmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(D3D9UpdateTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlTexSubImage)->Unit(benchmark::kMicrosecond);
