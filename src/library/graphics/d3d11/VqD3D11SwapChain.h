// Direct3D 11 output windows: one swap chain per window presented to (at most 256), with the
// back buffer, its views, and the output that holds the window.
#pragma once

#include "PlatformD3D11.h"

namespace ViRez {

constexpr int D3D11_OUTPUT_WINDOW_MAX = 256;

struct D3D11_OUTPUT_WINDOW {
    int Used;
    IDXGISwapChain* SwapChain;
    DXGI_SWAP_CHAIN_DESC Desc;  // as the swap chain reports it; OutputWindow is the record's key
    IDXGIOutput* Output;
    ID3D11Texture2D* BackBuffer;
    D3D11_TEXTURE2D_DESC BackBufferDesc;
    ID3D11ShaderResourceView* ShaderResourceView;
    ID3D11RenderTargetView* RenderTargetView;
};

struct D3D11_OUTPUT_WINDOWS {
    D3D11_OUTPUT_WINDOW Windows[D3D11_OUTPUT_WINDOW_MAX];
    int Count;
    int Current;     // the one presented to; 0 is the main output window
    int FullScreen;  // record 0's swap chain was made full screen
};

extern D3D11_OUTPUT_WINDOWS g_D3D11OutputWindows;

// The record of the window's swap chain: an existing one unchanged, else a new swap chain in the
// last free record seen (the window's client size, or with useScreenSize the screen size; full
// screen in full-screen mode). -1 when all 256 records are used or a step fails (logged; the
// record's objects released).
int Graphics_D3D11_OutputWindow_CreateSwapChain(HWND window, int useScreenSize);
// The samples of the screen's buffers: the multisample count and quality settings lowered until
// the device takes them (count 1 below feature level 10_0 or for a count of 1 or less).
DXGI_SAMPLE_DESC Graphics_D3D11_ScreenSampleDesc();
// Buffer 0 and its shader-resource and render-target views; 0 or -1 (logged).
int Graphics_D3D11_OutputWindow_SetupBufferViews(int index);
// Resizes the swap chain's buffers. A size of 0 in either direction (a minimised window) changes
// nothing and returns 0. Render-target slots of the cache that hold the back buffer let it go
// first and are given the new one afterwards. On failure the old buffer's views are made again
// (and bound again) and -1 returned, so neither the record nor the cache holds released objects.
int Graphics_D3D11_OutputWindow_ResizeBuffers(int index, int width, int height);
// Releases the record of the window (non-null) or of the index; 0, or -1 when there is none.
int Graphics_D3D11_OutputWindow_Release(HWND window, int index);

}  // namespace ViRez
