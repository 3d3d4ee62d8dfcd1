// DXGI: the factory's adapter and outputs, swap chains presenting into a window (a buffer of the
// window's size drawn straight into it and presented by one swap), buffer references and
// resizing, pacing, full screen; the two DLLs through the module registry.
#include <chrono>

#include "D3D11TestSupport.h"
#include "PlatformWin32.h"

namespace d3d11test {
namespace {

class D3D11SwapChainTest : public D3D11Fixture {
protected:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(window, message, wParam, lParam); }

    void SetUp() override
    {
        D3D11Fixture::SetUp();
        if (device == nullptr) return;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassExW(&wc), 0);
        RECT r{0, 0, 320, 240};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        window = CreateWindowExW(0, kClass, u"d3d11", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        ASSERT_EQ(factory->CreateSwapChain(device, &desc, &swapChain), S_OK);
        D3D11Test::CapturePresents(true);
    }

    void TearDown() override
    {
        if (context != nullptr) context->ClearState();
        SafeRelease(swapChain);
        SafeRelease(factory);
        if (window != nullptr) DestroyWindow(window);
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
        PlatformTest::ResetDisplays();
        D3D11Fixture::TearDown();
    }

    // A view of the buffer cleared to opaque black, bound with a viewport over the window and
    // the colour pipeline.
    ID3D11RenderTargetView* DrawIntoBuffer(ID3D11Texture2D* buffer)
    {
        ID3D11RenderTargetView* rtv = Target(buffer);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(rtv, black);
        context->OMSetRenderTargets(1, &rtv, nullptr);
        Viewport(320, 240);
        UseColorPipeline();
        return rtv;
    }

    // A depth-stencil view of the buffer's size, kept for the test (null when refused).
    ID3D11DepthStencilView* DepthView()
    {
        ID3D11DepthStencilView* dsv = nullptr;
        ID3D11Texture2D* depth = Texture(320, 240, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
        EXPECT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
        return dsv != nullptr ? Keep(dsv) : nullptr;
    }

    // A depth-stencil state that neither tests nor writes depth or stencil, kept for the test.
    ID3D11DepthStencilState* NoDepthState()
    {
        D3D11_DEPTH_STENCIL_DESC off{};  // DepthEnable and StencilEnable FALSE
        off.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
        off.DepthFunc = D3D11_COMPARISON_LESS;
        off.FrontFace = off.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
        ID3D11DepthStencilState* state = nullptr;
        EXPECT_EQ(device->CreateDepthStencilState(&off, &state), S_OK);
        return state != nullptr ? Keep(state) : nullptr;
    }

    ID3D11Texture2D* Buffer()
    {
        ID3D11Texture2D* buffer = nullptr;
        EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
        return buffer;
    }

    static constexpr const char16_t* kClass = u"VqD3D11TestWindow";
    HWND window = nullptr;
    IDXGIFactory* factory = nullptr;
    IDXGISwapChain* swapChain = nullptr;
};

TEST_F(D3D11SwapChainTest, BackBufferClearedToRedReadsBackOpaqueRedFromTheWindow)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_EQ(swapChain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 320u);  // 0 took the client size
    EXPECT_EQ(desc.BufferDesc.Height, 240u);
    ID3D11Texture2D* buffer = Buffer();
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &rtv), S_OK);
    const float red[4] = {1, 0, 0, 0};
    context->ClearRenderTargetView(rtv, red);
    rtv->Release();
    buffer->Release();
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    for (int y : {0, 120, 239})
        for (int x : {0, 160, 319}) EXPECT_EQ(frame.At(x, y), 0xFFFF0000u) << x << "," << y;
    EXPECT_FALSE(D3D11Test::GetPresentedFrame(reinterpret_cast<IDXGISwapChain*>(factory), frame));
}

TEST_F(D3D11SwapChainTest, PresentShowsRowZeroOnTop)
{
    ID3D11Texture2D* buffer = Buffer();
    DrawIntoBuffer(buffer);
    buffer->Release();
    DrawVertices(Quad(0, 0, 320, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(5, 2), 0xFF00FF00u);
    EXPECT_EQ(frame.At(5, 237), 0xFF000000u);
}

TEST_F(D3D11SwapChainTest, TheBufferIsDrawnInTheWindowCopiedSampledAndPresentedByOneSwap)
{
    const long swaps = D3D11Test::PresentsBySwap();
    ID3D11Texture2D* buffer = Keep(Buffer());
    ID3D11RenderTargetView* rtv = DrawIntoBuffer(buffer);
    DrawVertices(Quad(0, 0, 320, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    DrawVertices(Quad(100, 100, 120, 140, 320, 240, 1, 0, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Copied out of the window (CopyResource into a staging texture, mapped).
    const std::vector<uint8_t> bytes = ReadBack(buffer);
    EXPECT_EQ(Texel(bytes, 320, 5, 2), 0x00FF00FFu);
    EXPECT_EQ(Texel(bytes, 320, 5, 10), 0x000000FFu);
    EXPECT_EQ(Texel(bytes, 320, 100, 100), 0xFF0000FFu);
    EXPECT_EQ(Texel(bytes, 320, 119, 139), 0xFF0000FFu);
    EXPECT_EQ(Texel(bytes, 320, 120, 139), 0x000000FFu);
    // A shader-resource view of the buffer sampled one to one into another target.
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(buffer, nullptr, &view), S_OK);
    Keep(view);
    ID3D11Texture2D* copy = Texture(320, 240, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* copyTarget = Target(copy);
    context->OMSetRenderTargets(1, &copyTarget, nullptr);
    UseTexturePipeline();
    context->PSSetShaderResources(0, 1, &view);
    DrawVertices<TexturedVertex>({{-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 1, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(ReadBack(copy), bytes);
    // Written as a texture, then drawn into again: both in the presented picture.
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const D3D11_BOX box{50, 50, 0, 52, 52, 1};
    context->UpdateSubresource(buffer, 0, &box, white, 8, 0);
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    UseColorPipeline();
    DrawVertices(Quad(200, 200, 210, 210, 320, 240, 0, 0, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(D3D11Test::PresentsBySwap(), swaps + 1);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(5, 2), 0xFF00FF00u);
    EXPECT_EQ(frame.At(110, 120), 0xFFFF0000u);
    EXPECT_EQ(frame.At(51, 51), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(205, 205), 0xFF0000FFu);
    EXPECT_EQ(frame.At(300, 200), 0xFF000000u);
    // The next frame starts from the presented picture.
    DrawVertices(Quad(300, 0, 310, 10, 320, 240, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(D3D11Test::PresentsBySwap(), swaps + 2);
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(305, 5), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(5, 2), 0xFF00FF00u);
    EXPECT_EQ(frame.At(205, 205), 0xFF0000FFu);
}

// A depth clear beside the buffer leaves the picture in the window (the frame is still one swap)
// and the depth test of the next draw sees the cleared value.
TEST_F(D3D11SwapChainTest, ADepthClearBesideTheBufferKeepsThePictureInTheWindow)
{
    const long swaps = D3D11Test::PresentsBySwap();
    ID3D11Texture2D* buffer = Keep(Buffer());
    ID3D11RenderTargetView* rtv = DrawIntoBuffer(buffer);
    ID3D11DepthStencilView* dsv = DepthView();
    ASSERT_NE(dsv, nullptr);
    context->OMSetRenderTargets(1, &rtv, dsv);
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 0);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(D3D11Test::PresentsBySwap(), swaps + 1);
    DrawVertices(Quad(0, 0, 10, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // depth 0.5: hidden
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
    DrawVertices(Quad(20, 0, 30, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(5, 5), 0xFF000000u);
    EXPECT_EQ(frame.At(25, 5), 0xFF00FF00u);
}

// Beside a bound depth buffer, the draws that neither test nor write depth go into the window (a
// 2D frame is still one swap); a draw that tests depth then finds the picture and the depth.
TEST_F(D3D11SwapChainTest, DrawsThatLeaveDepthAloneBesideADepthBufferArePresentedByOneSwap)
{
    const long swaps = D3D11Test::PresentsBySwap();
    ID3D11Texture2D* buffer = Keep(Buffer());
    ID3D11RenderTargetView* rtv = DrawIntoBuffer(buffer);
    ID3D11DepthStencilView* dsv = DepthView();
    ASSERT_NE(dsv, nullptr);
    ID3D11DepthStencilState* noDepth = NoDepthState();
    ASSERT_NE(noDepth, nullptr);
    context->OMSetRenderTargets(1, &rtv, dsv);
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 0.25f, 0);
    context->OMSetDepthStencilState(noDepth, 0);
    DrawVertices(Quad(0, 0, 10, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // depth 0.5, not tested
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(D3D11Test::PresentsBySwap(), swaps + 1);
    // The default state tests depth (and the depth buffer kept 0.25 beside the window's picture).
    context->OMSetDepthStencilState(nullptr, 0);
    DrawVertices(Quad(20, 0, 30, 10, 320, 240, 1, 0, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // hidden
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
    DrawVertices(Quad(40, 0, 50, 10, 320, 240, 0, 0, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->OMSetDepthStencilState(noDepth, 0);
    DrawVertices(Quad(60, 0, 70, 10, 320, 240, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(5, 5), 0xFF00FF00u);
    EXPECT_EQ(frame.At(25, 5), 0xFF000000u);
    EXPECT_EQ(frame.At(45, 5), 0xFF0000FFu);
    EXPECT_EQ(frame.At(65, 5), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(100, 100), 0xFF000000u);
}

// A clear of the buffer is made where the picture is next wanted: a frame begun by a clear that
// draws with depth (into the texture) copies no earlier picture over from the window, a clear read
// back is the clear, and a draw into the texture after one into the window still finds that one.
TEST_F(D3D11SwapChainTest, AClearIsMadeWhereThePictureIsNextWanted)
{
    ID3D11Texture2D* buffer = Keep(Buffer());
    ID3D11RenderTargetView* rtv = DrawIntoBuffer(buffer);
    ID3D11DepthStencilView* dsv = DepthView();
    ASSERT_NE(dsv, nullptr);
    // A 2D frame: in the window.
    DrawVertices(Quad(0, 0, 10, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    // A 3D frame begun by a clear: depth-tested draws go into the texture, with nothing copied.
    const long copies = D3D11Test::WindowToTextureCopies();
    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(rtv, red);
    context->OMSetRenderTargets(1, &rtv, dsv);
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
    DrawVertices(Quad(20, 0, 30, 10, 320, 240, 0, 0, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // depth 0.5
    EXPECT_EQ(D3D11Test::WindowToTextureCopies(), copies);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(5, 5), 0xFFFF0000u);  // the last frame's quad cleared away
    EXPECT_EQ(frame.At(25, 5), 0xFF0000FFu);
    EXPECT_EQ(frame.At(100, 100), 0xFFFF0000u);
    // A clear read back before any draw.
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(rtv, white);
    EXPECT_EQ(Texel(ReadBack(buffer), 320, 160, 120), 0xFFFFFFFFu);
    // A clear, a 2D draw into the window, then a depth-tested draw: the window's picture is
    // copied into the texture once, and both draws and the clear are presented.
    context->ClearRenderTargetView(rtv, red);
    ID3D11DepthStencilState* noDepth = NoDepthState();
    ASSERT_NE(noDepth, nullptr);
    context->OMSetDepthStencilState(noDepth, 0);
    DrawVertices(Quad(40, 0, 50, 10, 320, 240, 0, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->OMSetDepthStencilState(nullptr, 0);
    const long before = D3D11Test::WindowToTextureCopies();
    DrawVertices(Quad(60, 0, 70, 10, 320, 240, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(D3D11Test::WindowToTextureCopies(), before + 1);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(45, 5), 0xFF00FF00u);
    EXPECT_EQ(frame.At(65, 5), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(25, 5), 0xFFFF0000u);
    EXPECT_EQ(frame.At(100, 100), 0xFFFF0000u);
}

TEST_F(D3D11SwapChainTest, ResizeIsRefusedWhileABufferReferenceLivesThen800x600Renders)
{
    ID3D11Texture2D* held = Buffer();
    EXPECT_EQ(swapChain->ResizeBuffers(2, 800, 600, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    // The old buffer still works.
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(held, nullptr, &rtv), S_OK);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(rtv, blue);
    EXPECT_EQ(Texel(ReadBack(held), 320, 10, 10), 0x0000FFFFu);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    rtv->Release();
    held->Release();
    // A binding of a view of the buffer is a reference too.
    EXPECT_EQ(swapChain->ResizeBuffers(2, 800, 600, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    D3D11Test::FailNextResize();
    EXPECT_EQ(swapChain->ResizeBuffers(2, 800, 600, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(swapChain->ResizeBuffers(2, 800, 600, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    ID3D11Texture2D* buffer = Buffer();
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    rtv = Target(buffer);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv, black);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    Viewport(800, 600);
    UseColorPipeline();
    DrawVertices(Quad(400, 300, 800, 600, 800, 600, 1, 1, 0, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const std::vector<uint8_t> bytes = ReadBack(buffer);
    EXPECT_EQ(Texel(bytes, 800, 799, 599), 0xFFFF00FFu);
    EXPECT_EQ(Texel(bytes, 800, 399, 299), 0x000000FFu);
    buffer->Release();
    const long swaps = D3D11Test::PresentsBySwap();
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(D3D11Test::PresentsBySwap(), swaps);  // drawn in: the sizes differ
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
    EXPECT_EQ(frame.At(300, 220), 0xFFFFFF00u);  // stretched into the 320x240 window
    EXPECT_EQ(frame.At(20, 20), 0xFF000000u);
    // 0 x 0: the client size again.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    for (IUnknown* object : owned) object->Release();
    owned.clear();
    ASSERT_EQ(swapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    buffer = Buffer();
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    buffer->Release();
}

TEST_F(D3D11SwapChainTest, PacedPresentsTakeTheirIntervalsOfRefreshPeriodsEach)
{
    PlatformTest::SetDisplays({{0, 0, {1280, 1024, 32, 100}, {}}});
    D3D11Test::CapturePresents(false);
    // On the steered clock, which moves only as this thread waits: the first paced present waits
    // for the next blank, each one after it for its intervals after the one before; an unpaced one
    // waits for none.
    struct Case {
        UINT interval;
        int presents;
        long long periods;  // 10 ms each at 100 Hz, from a blank
    } const cases[] = {{1, 30, 30}, {2, 10, 19}, {4, 5, 17}, {0, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        PlatformTest::SetSteeredClock(true, PlatformTest::SteeredClockSettings{1000, 0, 0, 0, 0});
        const long long start = PlatformTest::SteeredClockMicroseconds();
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);  // a schedule of its own for each case
        for (int i = 0; i < c.presents; ++i) ASSERT_EQ(swapChain->Present(c.interval, 0), S_OK);
        EXPECT_EQ(PlatformTest::SteeredClockMicroseconds() - start, c.periods * 10000);
        PlatformTest::SetSteeredClock(false);
    }
    EXPECT_EQ(D3D11Test::CallCount("Present"), 30 + 10 + 5 + 30 + 4);
    EXPECT_EQ(swapChain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
}

TEST_F(D3D11SwapChainTest, OneAdapterAndAnOutputPerMonitor)
{
    PlatformTest::SetDisplays({{0, 0, {1280, 1024, 32, 60}, {}}, {1280, 0, {800, 600, 32, 75}, {}}});
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(1, &output), S_OK);
    DXGI_OUTPUT_DESC desc{};
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.DesktopCoordinates.left, 1280);
    EXPECT_EQ(desc.DesktopCoordinates.right, 2080);
    EXPECT_TRUE(desc.AttachedToDesktop);
    EXPECT_EQ(output->WaitForVBlank(), S_OK);
    output->Release();
    IDXGIOutput* none = nullptr;
    EXPECT_EQ(adapter->EnumOutputs(2, &none), DXGI_ERROR_NOT_FOUND);
    adapter->Release();
    ASSERT_EQ(swapChain->GetContainingOutput(&output), S_OK);
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.DesktopCoordinates.left, 0);
    output->Release();
    EXPECT_EQ(factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER), S_OK);
}

TEST_F(D3D11SwapChainTest, AWindowDestroyedFirstLeavesTheDeviceWorking)
{
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    ASSERT_TRUE(DestroyWindow(window));
    window = nullptr;
    EXPECT_EQ(swapChain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
    SafeRelease(swapChain);
    ID3D11Texture2D* target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    const float green[4] = {0, 1, 0, 1};
    context->ClearRenderTargetView(Target(target), green);
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 0), 0x00FF00FFu);
}

TEST_F(D3D11SwapChainTest, FullScreenIsDesktopFullScreen)
{
    ASSERT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    BOOL full = FALSE;
    ASSERT_EQ(swapChain->GetFullscreenState(&full, nullptr), S_OK);
    EXPECT_TRUE(full);
    ASSERT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_EQ(swapChain->GetFullscreenState(&full, nullptr), S_OK);
    EXPECT_FALSE(full);
}

TEST_F(D3D11SwapChainTest, EveryCallCameFromTheTestThreadAndTheDllsExportTheirEntryPoints)
{
    swapChain->Present(0, 0);
    const std::vector<unsigned long> threads = D3D11Test::CallingThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], GetCurrentThreadId());
    HMODULE d3d11 = LoadLibraryW(u"d3d11.dll");
    HMODULE dxgi = LoadLibraryW(u"dxgi.dll");
    ASSERT_NE(d3d11, nullptr);
    ASSERT_NE(dxgi, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(d3d11, "D3D11CreateDevice")), reinterpret_cast<void*>(&D3D11CreateDevice));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory")), reinterpret_cast<void*>(&CreateDXGIFactory));
    FreeLibrary(d3d11);
    FreeLibrary(dxgi);
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    EXPECT_EQ(LoadLibraryW(u"d3d11.dll"), nullptr);
    PlatformTest::SetModuleDisabled("d3d11.dll", false);
}

TEST_F(D3D11SwapChainTest, AFourSampleBufferIsDrawnMultisampledAndPresentedResolved)
{
    SafeRelease(swapChain);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    // A count GL does not offer, and a quality beyond the one level of a count, are refused.
    for (DXGI_SAMPLE_DESC bad : {DXGI_SAMPLE_DESC{3, 0}, DXGI_SAMPLE_DESC{4, 1}, DXGI_SAMPLE_DESC{0, 0}}) {
        desc.SampleDesc = bad;
        EXPECT_EQ(factory->CreateSwapChain(device, &desc, &swapChain), E_INVALIDARG);
        EXPECT_EQ(swapChain, nullptr);
    }
    // One sample: hard edges. Four: the window shows coverage between the two colours.
    for (UINT count : {1u, 4u}) {
        desc.SampleDesc = {count, 0};
        ASSERT_EQ(factory->CreateSwapChain(device, &desc, &swapChain), S_OK);
        ID3D11Texture2D* buffer = nullptr;
        ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
        D3D11_TEXTURE2D_DESC made{};
        buffer->GetDesc(&made);
        EXPECT_EQ(made.SampleDesc.Count, count);
        ID3D11RenderTargetView* rtv = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &rtv), S_OK);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(rtv, black);
        context->OMSetRenderTargets(1, &rtv, nullptr);
        Viewport(320, 240);
        UseColorPipeline();
        DrawVertices(SlantedTriangle(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        D3D11Test::Frame frame;
        ASSERT_TRUE(D3D11Test::GetPresentedFrame(swapChain, frame));
        ASSERT_EQ(frame.width, 320);
        int between = 0;
        for (uint32_t pixel : frame.pixels) {
            const uint32_t red = (pixel >> 16) & 0xFF;
            between += red != 0 && red != 255 ? 1 : 0;
        }
        if (count == 1) EXPECT_EQ(between, 0);
        else EXPECT_GE(between, 200);
        EXPECT_EQ(frame.At(149, 130), 0xFFFFFFFFu);
        context->ClearState();
        rtv->Release();
        buffer->Release();
        SafeRelease(swapChain);
    }
}

} // namespace
} // namespace d3d11test
