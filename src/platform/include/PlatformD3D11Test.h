// The Direct3D 11 layer's test interface: call counters, switches that make the GL context
// look weaker or make the next creation fail, the threads that called, and the pictures that
// swap chains presented. The library and the game never call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformD3D11.h"

namespace D3D11Test {

// Everything below back to its start: counters 0, switches off, nothing to fail.
void Reset();

// Calls of a method since Reset, by its name ("Draw", "CreateTexture2D", "Present" ...); -1
// for a name the layer does not count.
long CallCount(const std::string& method);
// The sync interval of the last IDXGISwapChain::Present since Reset; -1 before any.
int LastSyncInterval();
// The threads (GetCurrentThreadId) that called device, context or DXGI methods since Reset.
std::vector<unsigned long> CallingThreads();

// The highest feature level the GL context is taken to meet (9_1 ... 11_0); 0: what it meets.
void SetMaxFeatureLevel(D3D_FEATURE_LEVEL level);
// Formats the context is taken to lack. B5G6R5Target: B5G6R5 stays a texture format but CheckFormatSupport
// reports it without render-target use, as a device of the 9_x feature levels does.
enum class FormatGroup { B5G6R5, BlockCompressed, D24S8, B5G6R5Target };
void SetFormatSupported(FormatGroup group, bool supported);

// The next object creation of a device (Create*), D3D11CreateDevice or CreateSwapChain fails
// with E_OUTOFMEMORY, once.
void FailNextCreation();
// The n-th object creation from now (1: the next, as FailNextCreation) fails the same way, once;
// 0 switches it off.
void FailCreation(int n);
// The next creation by the named method ("CreateInputLayout", "CreateSwapChain" ...) fails the
// same way, once; creations by other methods go on. False for a name the layer does not count.
bool FailNextCreationOf(const std::string& method);
// The next ResizeBuffers fails with DXGI_ERROR_INVALID_CALL, once.
void FailNextResize();

// The picture of a swap chain's last Present, read back from the window: 0xAARRGGBB per pixel,
// rows top to bottom. Capturing costs a read-back per present: it is off until asked for.
void CapturePresents(bool capture);
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
bool GetPresentedFrame(IDXGISwapChain* swapChain, Frame& frame);
// Live objects of each kind ("Texture2D", "Buffer", ...) across all devices.
long LiveObjects(const std::string& kind);
// Presents of either Direct3D layer made by one swap (the buffer drawn straight into its window)
// since the process started.
long PresentsBySwap();
// Copies of a swap chain buffer's picture from its window into its texture since the process
// started (a draw into the texture found the picture in the window).
long WindowToTextureCopies();

} // namespace D3D11Test
