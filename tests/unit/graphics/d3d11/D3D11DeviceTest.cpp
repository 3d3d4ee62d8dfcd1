// Device facts: format choice over what the device offers, the limits of each feature level, and
// the log lines of the decisions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3D11LibraryTestSupport.h"
#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

// Checks what the layer decides from the abilities of the device: pixel formats, limits per
// feature level, the adapter list, and then the whole device with its window, presents, sub back
// buffer and multisampling. Most tests first weaken or cap the test device, then start the layer
// and read the decisions from global tables such as g_D3D11DeviceCaps and g_GraphicsSettings.
// Since those globals outlive a test, the fixtures put back what they change before the base
// fixture's own clean-up. The limits depend on the level of the running device, so the layer has
// to be started before they are set.
class D3D11FormatTest : public D3D11LayerTest {
protected:
    void TearDown() override
    {
        // Done here and not in the test body, so that a test that stops at a failed ASSERT does
        // not leave its lowered minimum to the next one.
        g_D3D11MinimumFeatureLevel = 0;
        D3D11LayerTest::TearDown();
    }
};

// Each case takes something away from the device, starts the layer anew and looks at the format
// tables. Entry numbers of ColorFormat are the layer's own format indices.
TEST_F(D3D11FormatTest, FormatChoiceFollowsWhatTheDeviceOffers)
{
    struct Case {
        const char* name;
        // Runs after the reset and before the layer starts, so the format questions already meet
        // the weakened device.
        std::function<void()> weaken;
        int screenBits;
        std::function<void(const D3D11_DEVICE_CAPS&)> check;
    } cases[] = {
        {"everything", [] {}, 32,
         [](const D3D11_DEVICE_CAPS& c) {
             EXPECT_EQ(c.ColorFormat[6], DXGI_FORMAT_BC1_UNORM);
             EXPECT_EQ(c.ColorFormat[7], DXGI_FORMAT_R8G8B8A8_UNORM);  // DXT2 never compressed
             EXPECT_EQ(c.ColorFormat[8], DXGI_FORMAT_BC2_UNORM);
             EXPECT_EQ(c.ColorFormat[10], DXGI_FORMAT_BC3_UNORM);
             EXPECT_EQ(c.DepthViewFormat[1], DXGI_FORMAT_D24_UNORM_S8_UINT);
             // The texture is typeless while the view above names the depth format: Direct3D 11
             // lets one such texture be bound for depth and also be read by a shader through a
             // different view format.
             EXPECT_EQ(c.DepthTextureFormat[1], DXGI_FORMAT_R24G8_TYPELESS);
             EXPECT_EQ(c.ColorFormat[11], DXGI_FORMAT_B5G6R5_UNORM);
             // Entry 25 follows the screen's depth: at 32 bits it equals entry 12, at 16 bits
             // entry 11, as the 16-bit case below checks.
             EXPECT_EQ(c.ColorFormat[25], c.ColorFormat[12]);
             EXPECT_EQ(c.ColorFormat[26], DXGI_FORMAT_R8_UNORM);
         }},
        {"no block compression", [] { D3D11Test::SetFormatSupported(D3D11Test::FormatGroup::BlockCompressed, false); },
         32,
         [](const D3D11_DEVICE_CAPS& c) {
             // Entries 6 to 10 are the compressed formats; without block compression each of them
             // falls back to plain 32-bit colour.
             for (int i = 6; i <= 10; ++i) EXPECT_EQ(c.ColorFormat[i], DXGI_FORMAT_R8G8B8A8_UNORM) << i;
         }},
        {"no D24S8", [] { D3D11Test::SetFormatSupported(D3D11Test::FormatGroup::D24S8, false); }, 32,
         [](const D3D11_DEVICE_CAPS& c) {
             EXPECT_EQ(c.DepthViewFormat[1], DXGI_FORMAT_D16_UNORM);
             // With D16 the texture and the view share one format, unlike the typeless pair of the
             // 24-bit case.
             EXPECT_EQ(c.DepthTextureFormat[1], DXGI_FORMAT_D16_UNORM);
         }},
        {"no 565", [] { D3D11Test::SetFormatSupported(D3D11Test::FormatGroup::B5G6R5, false); }, 32,
         [](const D3D11_DEVICE_CAPS& c) { EXPECT_EQ(c.ColorFormat[11], DXGI_FORMAT_B8G8R8X8_UNORM); }},
        {"16-bit screen", [] {}, 16,
         [](const D3D11_DEVICE_CAPS& c) {
             // The screen's entry is a copy of entry 11, so whatever replaces 565 there replaces
             // it for the screen as well; the last case shows this with B8G8R8X8.
             EXPECT_EQ(c.ColorFormat[25], c.ColorFormat[11]);
             EXPECT_EQ(c.ColorFormat[25], DXGI_FORMAT_B5G6R5_UNORM);
         }},
        // A format the device offers as a texture only is no draw target, though the check answers
        // S_OK with its texture bit: the next candidate serves, for the 16-bit screen's target too.
        {"565 without render targets",
         [] { D3D11Test::SetFormatSupported(D3D11Test::FormatGroup::B5G6R5Target, false); }, 16,
         [](const D3D11_DEVICE_CAPS& c) {
             EXPECT_EQ(c.ColorFormat[11], DXGI_FORMAT_B8G8R8X8_UNORM);
             EXPECT_EQ(c.ColorFormat[25], DXGI_FORMAT_B8G8R8X8_UNORM);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives back what the case before took away. Without it the "16-bit screen" case, which
        // weakens nothing, would still lack the 565 format removed just before it.
        D3D11Test::Reset();
        c.weaken();
        ASSERT_EQ(StartLayer(), 0);
        ASSERT_EQ(Graphics_D3D11_Device_ChooseFormats(c.screenBits), 0);
        c.check(g_D3D11DeviceCaps);
        // The next case needs a fresh start, as its device offers different formats.
        EndLayer();
    }
    // Read once after the loop, so it holds the lines of every case. That is why DXT1 can be found
    // both as BC1 (the first case) and as unusable (the case without block compression).
    const std::u16string log = Log();
    EXPECT_NE(log.find(u"ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です"), std::u16string::npos);
    EXPECT_NE(log.find(u"ＤＸＴ１テクスチャフォーマットは使えません"), std::u16string::npos);
    EXPECT_NE(log.find(u"ＤＸＴ２テクスチャフォーマットは使えません"), std::u16string::npos);
    EXPECT_NE(log.find(u"24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です"), std::u16string::npos);
    EXPECT_NE(log.find(u"描画用 16bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です"), std::u16string::npos);
    EXPECT_NE(log.find(u"使用する機能レベル:D3D_FEATURE_LEVEL_11_0"), std::u16string::npos);
}

// Gives each test an empty adapter table and puts the real one back afterwards.
class D3D11AdapterTest : public D3D11LayerTest {
protected:
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        saved_ = std::make_unique<D3D11_ADAPTER_TABLE>(g_D3D11Adapters);
        // Valid is 0 in the fresh table, so the first enumeration has to do its work and cannot
        // lean on a list from an earlier test.
        g_D3D11Adapters = D3D11_ADAPTER_TABLE{};
    }
    void TearDown() override
    {
        g_D3D11Adapters = *saved_;
        D3D11LayerTest::TearDown();
    }
    std::unique_ptr<D3D11_ADAPTER_TABLE> saved_;
};

TEST_F(D3D11AdapterTest, WithoutAFactoryTheListMakesOneForItselfAndGivesItBack)
{
    // A reference to the global and not a copy, so the checks see what each call writes.
    const D3D11_ADAPTER_TABLE& table = g_D3D11Adapters;
    ASSERT_EQ(D3D11API_DXGIFactory_IsCreated(), 0);
    ASSERT_EQ(g_D3D11Api.DxgiModule, nullptr);
    EXPECT_EQ(Graphics_D3D11_EnumAdapters(), 0);
    EXPECT_EQ(table.Valid, 1);
    EXPECT_GE(table.Count, 1);
    EXPECT_EQ(D3D11API_DXGIFactory_IsCreated(), 0) << "the factory it made is given back";
    EXPECT_EQ(g_D3D11Api.DxgiModule, nullptr) << "and the library it loaded";

    // A factory the caller made (and its library) stays.
    g_D3D11Adapters.Valid = 0;
    ASSERT_EQ(D3D11API_LoadDXGIDLL(), 0);
    ASSERT_EQ(D3D11API_CreateDXGIFactory(), 0);
    // Valid was cleared above, and the growing call count proves that the adapters were really
    // asked for again and the old list was not just handed back.
    const long enumerations = D3D11Test::CallCount("EnumAdapters");
    EXPECT_EQ(Graphics_D3D11_EnumAdapters(), 0);
    EXPECT_GT(D3D11Test::CallCount("EnumAdapters"), enumerations);
    EXPECT_EQ(D3D11API_DXGIFactory_IsCreated(), 1);
    EXPECT_NE(g_D3D11Api.DxgiModule, nullptr);
    // Drops the factory and library made by hand. The last part needs dxgi.dll out of memory,
    // because it is about the library failing to load.
    EndLayer();

    // Without dxgi.dll nothing is listed.
    g_D3D11Adapters.Valid = 0;
    PlatformTest::SetModuleDisabled("dxgi.dll", true);
    EXPECT_EQ(Graphics_D3D11_EnumAdapters(), -1);
    EXPECT_EQ(table.Valid, 0);
}

// The expected limits differ per level: 9_3 gives textures of 4096, four render targets and no
// BGRA vertex colours; 11_0 gives 16384, eight and BGRA. ExactPixelCenter is 1 in both.
TEST_F(D3D11FormatTest, LimitsOfTheFeatureLevel)
{
    struct Case {
        D3D_FEATURE_LEVEL level;
        int texture, targets, bgra;
    } cases[] = {{D3D_FEATURE_LEVEL_9_3, 4096, 4, 0}, {D3D_FEATURE_LEVEL_11_0, 16384, 8, 1}};
    for (const Case& c : cases) {
        D3D11Test::Reset();
        D3D11Test::SetMaxFeatureLevel(c.level);
        // By default the layer asks for level 11_0 or higher, so a device capped at 9_3 would be
        // refused without this lower minimum.
        g_D3D11MinimumFeatureLevel = D3D_FEATURE_LEVEL_9_1;
        ASSERT_EQ(StartLayer(), 0);
        ASSERT_EQ(g_D3D11DeviceCaps.FeatureLevel, c.level);
        ASSERT_EQ(Graphics_D3D11_Device_SetLimits(g_D3D11DeviceCaps.FeatureLevel), 0);
        EXPECT_EQ(g_GraphicsSettings.MaxTextureWidth, c.texture);
        EXPECT_EQ(g_GraphicsSettings.MaxTextureSize, c.texture);
        EXPECT_EQ(g_GraphicsSettings.RenderTargetSlots, c.targets);
        EXPECT_EQ(g_GraphicsSettings.BgraVertexColors, c.bgra);
        EXPECT_EQ(g_GraphicsSettings.ExactPixelCenter, 1);
        EndLayer();
    }
    // An unknown level keeps the limits.
    ASSERT_EQ(Graphics_D3D11_Device_SetLimits(0x1234), 0);
    // 16384 is what the last case, level 11_0, left behind. The call reports success and changes
    // nothing, so this check depends on the order of the cases.
    EXPECT_EQ(g_GraphicsSettings.MaxTextureWidth, 16384);
    D3D11Test::SetMaxFeatureLevel(static_cast<D3D_FEATURE_LEVEL>(0));
}

}  // namespace

namespace {

// Set-up and destruction of the whole device over a window standing in for the main window.
class D3D11DeviceSetupTest : public D3D11LayerTest {
protected:
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        window_ = std::make_unique<TestWindow>(320, 240);
        // Saved before the next line replaces the main window, since TearDown restores the whole
        // structure from it.
        savedWindow_ = g_Window;
        g_Window.Run.MainWindow = window_->Handle();
        g_Window.Settings.WindowMode = 1;
        g_Window.Settings.UserWindowMode = 0;
        savedSettings_ = g_GraphicsSettings;
        // The same size as the window's client area, so the screen maps one to one until a test
        // resizes the window.
        g_GraphicsSettings.EffectiveWidth = 320;
        g_GraphicsSettings.EffectiveHeight = 240;
        g_GraphicsSettings.ColorBits = 32;
    }
    void TearDown() override
    {
        // Comes first, while the swap chain's window and the settings it was built with still
        // exist. It also runs after tests that have already destroyed the device or whose set-up
        // failed, so Destroy has to cope with having nothing to do.
        Graphics_D3D11_Device_Destroy();
        g_Window = savedWindow_;
        g_GraphicsSettings = savedSettings_;
        // The window goes only after the device is gone and g_Window no longer points to it.
        window_.reset();
        D3D11LayerTest::TearDown();
    }
    // The window's client area resized as a user would.
    void Resize(int width, int height)
    {
        // SetWindowPos takes the outer size, so the frame is added first. Left and top turn
        // negative in the process: with a frame of 8 pixels at each side, a width of 800 becomes
        // -8 to 808, hence the subtraction that gives 816.
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(window_->Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        // Lets the window handle the messages of the resize before the test goes on to present.
        Pump();
    }
    // RGBA words of a texture, through a staging copy.
    static std::vector<uint32_t> ReadBack(ID3D11Texture2D* texture)
    {
        // The copy takes over the texture's own description, because CopyResource wants matching
        // size and format. Only the usage changes: a staging texture may have no bind flags and
        // needs CPU read access to be mapped. Expects a format of 4 bytes per pixel and a single
        // sample.
        D3D11_TEXTURE2D_DESC desc{};
        D3D11API_Texture2D_GetDesc(texture, &desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        // An empty result tells the caller of the failure; the tests check the size before they
        // index.
        if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return {};
        D3D11API_DeviceContext_CopyResource(staging, texture);
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // If the mapping fails, the result keeps its full size and stays all zero, so the colour
        // checks fail and not the size check.
        if (D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            // Copied row by row, since RowPitch can be larger than the 4 bytes times width that a
            // row really holds.
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[static_cast<size_t>(y) * desc.Width],
                            static_cast<uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch,
                            desc.Width * 4);
            g_D3D11Api.Context->Unmap(staging, 0);
        }
        D3D11API_Texture2D_Release(staging);
        return pixels;
    }
    // Empties the thread's message queue and returns at once when nothing is left; it does not
    // wait for messages to come.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    std::unique_ptr<TestWindow> window_;
    WINDOW_STATE savedWindow_{};
    GRAPHICS_SETTINGS savedSettings_{};
};

// Compares every counter from before the set-up with the same one after the destruction, so an
// object of any counted kind that stays behind is found.
TEST_F(D3D11DeviceSetupTest, SetupAndDestroyLeaveNoObjectCounted)
{
    const D3D11API_OBJECT_COUNT before = g_D3D11Api.ObjectCount;
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);
    EXPECT_EQ(g_D3D11OutputWindows.Count, 1);
    EXPECT_EQ(g_D3D11OutputWindows.Windows[0].BackBufferDesc.Width, 320u);
    EXPECT_EQ(g_D3D11DeviceCaps.ColorFormat[25], g_D3D11DeviceCaps.ColorFormat[12]);
    // The set-up makes pixel shaders of its own, so the equality at the end is not simply a
    // comparison of untouched counters.
    EXPECT_GT(g_D3D11Api.ObjectCount.PixelShader, before.PixelShader);
    EXPECT_NE(Log().find(u"Graphics Device:"), std::u16string::npos);
    EXPECT_EQ(Graphics_D3D11_Device_Destroy(), 0);
    D3D11API_FreeDLL();
    D3D11API_FreeDXGIDLL();
    // Walks the counters as an array of int. This relies on Buffer being the first field and on
    // D3D11API_OBJECT_COUNT_FIELDS ints following one another without a gap; the index in the
    // message tells which one is off.
    const int* a = &before.Buffer;
    const int* b = &g_D3D11Api.ObjectCount.Buffer;
    for (int i = 0; i < D3D11API_OBJECT_COUNT_FIELDS; ++i) EXPECT_EQ(b[i], a[i]) << "counter " << i;
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D"), 0);
    EXPECT_EQ(g_D3D11Api.Device, nullptr);
}

// The same missing library as in the call layer's test, now through the whole set-up: the error
// comes up as -1 and HardwarePath is 0, where a good set-up leaves 1.
TEST_F(D3D11DeviceSetupTest, WithoutDxgiSetupFailsAndUnloadsD3D11)
{
    PlatformTest::SetModuleDisabled("dxgi.dll", true);
    EXPECT_EQ(Graphics_D3D11_Device_Setup(), -1);
    EXPECT_EQ(g_D3D11Api.D3D11Module, nullptr);
    EXPECT_EQ(g_D3D11Api.Device, nullptr);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 0);
}

TEST_F(D3D11DeviceSetupTest, PresentStretchesTheSubBackBufferAfterAResize)
{
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    // Switched on before the first present, because GetPresentedFrame below reads a captured
    // frame.
    D3D11Test::CapturePresents(true);
    SetVSyncWait(0);
    EXPECT_EQ(Graphics_D3D11_Present(), 0);
    EXPECT_EQ(g_D3D11SubBackBuffer.Texture, nullptr);  // one to one: straight to the back buffer

    Resize(800, 600);
    // Window size over screen size, 800 / 320 = 600 / 240 = 2.5. The test resizes the window
    // itself, so it also has to set the scale.
    g_Window.Settings.ScaleX = 800.0 / 320.0;
    g_Window.Settings.ScaleY = 600.0 / 240.0;
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
    const FLOAT red[4] = {1, 0, 0, 1};
    // Drawn into the sub back buffer only. Red in the back buffer can therefore come from nothing
    // but the stretch done by the present.
    D3D11API_DeviceContext_ClearRenderTargetView(g_D3D11SubBackBuffer.RenderTargetView, red);
    EXPECT_EQ(Graphics_D3D11_Present(), 0);
    EXPECT_EQ(g_D3D11OutputWindows.Windows[0].BackBufferDesc.Width, 800u);
    // The stretched picture in the back buffer, and in the window where its surface follows the
    // resize (SDL's offscreen driver keeps the window surface's first size).
    const std::vector<uint32_t> back = ReadBack(g_D3D11OutputWindows.Windows[0].BackBuffer);
    ASSERT_EQ(back.size(), 800u * 600u);
    // The first pixel, the last and the centre (row 300, column 400). Red sits in the low byte of
    // a word read back, so opaque red is 0xFF0000FF.
    for (size_t i : {size_t{0}, size_t{800 * 600 - 1}, size_t{300 * 800 + 400}}) EXPECT_EQ(back[i], 0xFF0000FFu) << i;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::string(driver) != "offscreen") {
        D3D11Test::Frame frame;
        ASSERT_TRUE(D3D11Test::GetPresentedFrame(g_D3D11OutputWindows.Windows[0].SwapChain, frame));
        ASSERT_EQ(frame.width, 800);
        // The captured frame has red in bits 16 to 23, the other way round from the words read
        // back above; the mask leaves out the top byte.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{400, 300}})
            EXPECT_EQ(frame.At(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
    }

    // A failed resize: the frame goes out in the old buffers, which stay usable; the next frame
    // resizes them.
    Resize(640, 480);
    D3D11Test::FailNextResize();
    EXPECT_EQ(Graphics_D3D11_Present(), 0);
    // DXGI resizes the buffers only after references to them are dropped, so after a failed
    // attempt the view must be there again for the frame to be drawn.
    EXPECT_NE(g_D3D11OutputWindows.Windows[0].RenderTargetView, nullptr);
    // Still the old 800 after the failure; the next present sees that the window differs and
    // brings the width to 640.
    EXPECT_EQ(g_D3D11OutputWindows.Windows[0].BackBufferDesc.Width, 800u);
    EXPECT_EQ(Graphics_D3D11_Present(), 0);
    EXPECT_EQ(g_D3D11OutputWindows.Windows[0].BackBufferDesc.Width, 640u);
    SetVSyncWait(1);
}

// The sub back buffer takes render target 0 over from the window's back buffer (or from nothing),
// never from a graph that is the draw target.
TEST_F(D3D11DeviceSetupTest, TheSubBackBufferTakesTheScreensPlaceOnly)
{
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    const D3D11_TEXTURE2D_DESC desc = RenderTargetTextureDesc(8, 8);
    ID3D11Texture2D* graph = nullptr;
    ID3D11RenderTargetView* graphView = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &graph), S_OK);
    ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(graph, nullptr, &graphView), S_OK);
    // References to the live state, so each pass of the loop reads the targets as the last call
    // left them.
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    const D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    struct Case {
        ID3D11Texture2D* texture;
        ID3D11RenderTargetView* view;
        bool takesOver;
    };
    for (const Case k :
         {Case{graph, graphView, false}, Case{w.BackBuffer, w.RenderTargetView, true}, Case{nullptr, nullptr, true}}) {
        // Every case starts without a sub back buffer, so Create has to make one and decide anew
        // about target 0.
        Graphics_D3D11_SubBackBuffer_Release();
        ASSERT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(k.texture, k.view, 0), 0);
        ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
        // Taking over means that slot 0 now holds the new sub back buffer; otherwise the graph
        // must still be there, with its view.
        EXPECT_EQ(c.TargetTextures[0], k.takesOver ? g_D3D11SubBackBuffer.Texture : graph) << k.takesOver;
        EXPECT_EQ(c.TargetViews[0], k.takesOver ? g_D3D11SubBackBuffer.RenderTargetView : graphView) << k.takesOver;
    }
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 0);
    D3D11API_RenderTargetView_Release(graphView);
    D3D11API_Texture2D_Release(graph);
}

TEST_F(D3D11DeviceSetupTest, APresentAreaFillsTheWindowPointSampledUnderPointScaling)
{
    ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
    SetVSyncWait(0);
    // Screen and window are the same size here, so any enlargement seen below comes from the
    // present area.
    g_Window.Settings.ScaleX = g_Window.Settings.ScaleY = 1.0;
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
    // The screen: red left of x = 160, blue from there.
    std::vector<uint32_t> screen(320 * 240);
    // i % 320 is the column of pixel i. With red in the low byte, 0xFF0000FF is red and 0xFFFF0000
    // blue.
    for (int i = 0; i < 320 * 240; ++i) screen[i] = i % 320 < 160 ? 0xFF0000FFu : 0xFFFF0000u;
    D3D11API_DeviceContext_UpdateSubresource(g_D3D11SubBackBuffer.Texture, 0, nullptr, screen.data(), 320 * 4, 0);
    // 20 columns, 4 red and 16 blue, 16 window pixels each; the area reaches past the screen's bottom.
    g_GraphicsSettings.PresentAreaSet = 1;
    // The area's 300 rows are more than the screen's 240. The rows that do not exist have to be
    // cut off, or window row 239 would fall near row 298 and show none of the picture.
    g_GraphicsSettings.PresentArea = RECT{156, 0, 176, 300};
    g_GraphicsSettings.PointScaling = 1;
    ASSERT_EQ(Graphics_D3D11_Present(), 0);
    std::vector<uint32_t> back = ReadBack(g_D3D11OutputWindows.Windows[0].BackBuffer);
    ASSERT_EQ(back.size(), 320u * 240u);
    // The red columns 156 to 159 cover window columns 0 to 63 (4 times 16), so 63 is the last red
    // and 64 the first blue. Point sampling keeps that edge sharp in the top, middle and bottom
    // row.
    for (int y : {0, 120, 239}) {
        EXPECT_EQ(back[y * 320 + 0], 0xFF0000FFu) << y;
        EXPECT_EQ(back[y * 320 + 63], 0xFF0000FFu) << y;
        EXPECT_EQ(back[y * 320 + 64], 0xFFFF0000u) << y;
        EXPECT_EQ(back[y * 320 + 319], 0xFFFF0000u) << y;
    }
    // Linear sampling mixes the two colours next to the edge.
    g_GraphicsSettings.PointScaling = 0;
    ASSERT_EQ(Graphics_D3D11_Present(), 0);
    back = ReadBack(g_D3D11OutputWindows.Windows[0].BackBuffer);
    // Window column 64 has its centre at 64.5 / 16, about 4.03 columns into the area, or 160.03 on
    // the screen. That lies between the centres of the last red column (159.5) and the first blue
    // one (160.5), so linear sampling takes about half of each.
    const uint32_t mixed = back[120 * 320 + 64];
    EXPECT_GT(mixed & 0xFF, 0x10u);
    EXPECT_GT((mixed >> 16) & 0xFF, 0x10u);
    // An area outside the screen shows nothing: -1.
    g_GraphicsSettings.PresentArea = RECT{400, 0, 500, 240};
    // The area begins at 400, right of the screen's 320 columns, so nothing is left after cutting.
    // The next one lies inside the screen but is 0 wide, which counts as empty too.
    EXPECT_EQ(Graphics_D3D11_Present(), -1);
    g_GraphicsSettings.PresentArea = RECT{10, 10, 10, 20};
    EXPECT_EQ(Graphics_D3D11_Present(), -1);
    SetVSyncWait(1);
}

TEST_F(D3D11DeviceSetupTest, TheScreensBuffersTakeTheMultisampleCountTheDeviceSupports)
{
    struct Case {
        int count, quality;
        bool searched;
        int taken;  // the count written back (0: one sample)
    };
    // The platform device offers four samples with one quality level: a wish of 4 is taken with
    // quality 0 and written back; one sample or none is no multisampling (0).
    for (const Case k : {Case{4, 2, true, 4}, Case{1, 0, false, 0}, Case{0, 0, false, 0}}) {
        g_GraphicsSettings.MultiSampleCount = k.count;
        g_GraphicsSettings.MultiSampleQuality = k.quality;
        // The number of quality questions before the set-up; only a wish for more than one sample
        // may raise it.
        const long checks = D3D11Test::CallCount("CheckMultisampleQualityLevels");
        ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0) << k.count;
        EXPECT_EQ(D3D11Test::CallCount("CheckMultisampleQualityLevels") > checks, k.searched) << k.count;
        EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, k.taken) << k.count;
        EXPECT_EQ(g_GraphicsSettings.MultiSampleQuality, 0) << k.count;
        // DXGI writes "no multisampling" as a count of 1, while the settings hold 0 for it, hence
        // the conversion.
        EXPECT_EQ(g_D3D11OutputWindows.Windows[0].Desc.SampleDesc.Count, k.taken > 1 ? UINT(k.taken) : 1u) << k.count;
        g_GraphicsSettings.MultiSampleCount = 4;  // the sub back buffer searches without writing back
        ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
        D3D11_TEXTURE2D_DESC desc{};
        D3D11API_Texture2D_GetDesc(g_D3D11SubBackBuffer.Texture, &desc);
        // Four samples even in the cases whose swap chain has one: the sub back buffer goes by the
        // setting at the time it is created, not by the window's buffers.
        EXPECT_EQ(desc.SampleDesc.Count, 4u);
        EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, 4);
        // The count is settled during set-up, so each case needs a device of its own.
        Graphics_D3D11_Device_Destroy();
    }
}

}  // namespace
