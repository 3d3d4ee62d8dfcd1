// A fixture for the Direct3D 9 layer's tests: a window, the Direct3D object and a windowed
// 640x480 device on it (copy swap effect, lockable back buffer), and helpers that fill and read
// surfaces through locks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformD3D9Test.h"
#include "TestPrecondition.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "d3d9/D3D9Internal.h"

namespace d3d9test {

// A transformed vertex with a colour, and its vertex format.
struct ColorVertex {
    // The fields lie in the order the vertex format expects, 16 bytes of position and 4 of colour,
    // so sizeof gives the 20-byte stride that draws pass along.
    float x, y, z, rhw;
    D3DCOLOR color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Takes the pointer by reference, so the caller's own variable becomes null and a second call does
// nothing. TearDown depends on that when SetUp stopped before the device or the Direct3D object
// was made.
template <class T>
void SafeRelease(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Tests derive from this and hand the objects they create to Keep. An ASSERT that leaves a test
// early then needs no clean-up of its own, because TearDown releases what was kept.
class D3D9Fixture : public ::testing::Test {
protected:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(window, message, wParam, lParam); }

    // An ASSERT that fails here ends SetUp. GoogleTest then skips the test body but still runs
    // TearDown, which therefore has to cope with a half-built fixture.
    void SetUp() override
    {
        PlatformTest::SetNonInteractive(true);
        D3D9Test::Reset();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassExW(&wc), 0);
        window = MakeWindow(640, 480);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // A local copy, because CreateDevice takes the structure by pointer and writes the sizes
        // and format it settled on back into it.
        D3DPRESENT_PARAMETERS p = Parameters(window);
        const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device);
        // D3DERR_NOTAVAILABLE counts as an absent display only when the video driver name is empty
        // too. With a driver present the same result falls through to the assertion below and
        // fails the test.
        VQ_REQUIRE_PRECONDITION(hr != D3DERR_NOTAVAILABLE || !PlatformTest::VideoDriverName().empty(),
                                "no display here");
        ASSERT_EQ(hr, D3D_OK);
        D3D9Test::CapturePresents(true);
    }

    void TearDown() override
    {
        // The order matters. Kept objects came from the device, so they go before it; the device
        // goes before the Direct3D object, and the windows it presents to outlive both. The window
        // class comes last, since Windows refuses to unregister a class that still has windows.
        for (IUnknown* object : owned) object->Release();
        owned.clear();
        SafeRelease(device);
        SafeRelease(d3d);
        for (HWND w : windows) DestroyWindow(w);
        windows.clear();
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
        D3D9Test::Reset();
    }

    HWND MakeWindow(int width, int height)
    {
        // The wanted size is that of the client area. AdjustWindowRectEx grows the rectangle by
        // the frame and caption and moves left and top below zero, so the outer size has to be
        // taken as right - left and bottom - top.
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        HWND made = CreateWindowExW(0, kClass, u"d3d9", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        // Recorded here so that TearDown destroys it; a failed creation is returned as null and
        // left for the caller to check.
        if (made != nullptr) windows.push_back(made);
        return made;
    }

    // A width and height of 0 ask the device to take the window's client size. Tests that need
    // other settings change the returned copy.
    static D3DPRESENT_PARAMETERS Parameters(HWND window, UINT width = 640, UINT height = 480)
    {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        // Presents do not wait for the display's refresh, which keeps tests with many frames
        // short.
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    // Takes over the reference the caller holds without adding one, so a kept object must not be
    // released by the test as well. Null passes through unrecorded, which lets the creation
    // helpers return their result directly.
    template <class T>
    T* Keep(T* object)
    {
        if (object != nullptr) owned.push_back(object);
        return object;
    }

    IDirect3DTexture9* Texture(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0, UINT levels = 1)
    {
        IDirect3DTexture9* texture = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller gets whatever pointer came back, normally
        // null.
        EXPECT_EQ(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr), D3D_OK);
        return Keep(texture);
    }

    // A managed A8R8G8B8 texture with the given texels, rows top first.
    IDirect3DTexture9* TextureOf(UINT width, UINT height, const std::vector<uint32_t>& texels)
    {
        // The managed pool lets the texels be written through a plain lock. The vector must hold
        // at least width * height entries.
        IDirect3DTexture9* texture = Texture(width, height, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are copied one by one because the surface's pitch may be larger than width * 4.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * width], width * 4);
        texture->UnlockRect(0);
        return texture;
    }

    IDirect3DSurface9* Level(IDirect3DTexture9* texture, UINT level = 0)
    {
        IDirect3DSurface9* surface = nullptr;
        // GetSurfaceLevel adds a reference to the surface it returns, and Keep takes that
        // reference over.
        EXPECT_EQ(texture->GetSurfaceLevel(level, &surface), D3D_OK);
        return Keep(surface);
    }

    // Not lockable unless asked for; Pixels can read such a target all the same, because it goes
    // through a system-memory copy.
    IDirect3DSurface9* Target(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8, BOOL lockable = FALSE)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, lockable, &surface, nullptr), D3D_OK);
        return Keep(surface);
    }

    IDirect3DSurface9* SystemSurface(UINT width, UINT height, D3DFORMAT format)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
        return Keep(surface);
    }

    // The rows of a lockable surface, width x bytes per pixel each, top first.
    static std::vector<uint8_t> Read(IDirect3DSurface9* surface, UINT bytesPerPixel)
    {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Sized before the lock is examined, so that after a failed lock the caller still gets a
        // full buffer of zeros and can index it.
        std::vector<uint8_t> bytes(static_cast<size_t>(desc.Width) * bytesPerPixel * desc.Height);
        if (locked.pBits == nullptr) return bytes;
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(bytes.data() + static_cast<size_t>(y) * desc.Width * bytesPerPixel, static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        static_cast<size_t>(desc.Width) * bytesPerPixel);
        surface->UnlockRect();
        return bytes;
    }

    // A render target's pixels through GetRenderTargetData: 0xAARRGGBB (X8R8G8B8 / A8R8G8B8).
    std::vector<uint32_t> Pixels(IDirect3DSurface9* target)
    {
        D3DSURFACE_DESC desc{};
        target->GetDesc(&desc);
        // GetRenderTargetData needs a system-memory surface of the target's own size and format.
        // The copy is released below instead of being kept, so repeated reads in a loop do not
        // pile up surfaces until TearDown.
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
        const std::vector<uint8_t> bytes = Read(copy, 4);
        copy->Release();
        // Four bytes in memory order blue, green, red, alpha become one little-endian 0xAARRGGBB
        // value, so only 32-bit formats can be read this way.
        std::vector<uint32_t> pixels(bytes.size() / 4);
        std::memcpy(pixels.data(), bytes.data(), bytes.size());
        return pixels;
    }

    // The first GL error the device's context has pending (GL_NO_ERROR: none).
    GLenum TakeGlError()
    {
        auto* layer = static_cast<platform::d3d9::Device*>(device);
        layer->Enter();
        return layer->Gl().TakeError();
    }

    static constexpr const char16_t* kClass = u"VqD3D9TestWindow";
    std::vector<HWND> windows;
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Holds one reference for each entry, which TearDown gives up.
    std::vector<IUnknown*> owned;
};

// One 8-bit channel of a 0xAARRGGBB colour.
inline int Channel(uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// Every channel of `actual` within 1 of `expected`.
inline void ExpectNear(uint32_t actual, uint32_t expected, const std::string& what)
{
    // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha. The tolerance of 1 leaves room for
    // rounding differences between drivers.
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(Channel(actual, shift), Channel(expected, shift), 1)
            << what << std::hex << " actual " << actual << " expected " << expected;
}

} // namespace d3d9test
