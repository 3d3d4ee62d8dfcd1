// Direct3D 9 device creation on the recording fake: present parameters, behaviour flags, the
// extended and plain paths with their retries, the fall-backs of the back end's creation, caps
// and the format table.
#include <gtest/gtest.h>

#include "D3D9BackEndTestSupport.h"

using namespace ViRez;

namespace {

// Drives Direct3D 9 device creation against a fake that hands back prepared answers and records
// the calls it gets. A test sets the fake's answers and g_GraphicsSettings, picks the plain or
// extended path through UseDirect3D, then calls either D3D9API_CreateDevice or the wider
// Graphics_D3D9_Device_CreateDevice, which adds the retries, the format table and the caps.
// Results are read from the recorded present parameters, the call log, the text log and the global
// device state. That state is global and outlives a creation, so a test that creates again first
// releases the back buffer, the device and, where the path or the answers change, the Direct3D
// object.
class D3D9BackEndDeviceTest : public D3D9FakeTest {};

TEST_F(D3D9BackEndDeviceTest, WindowModeTakesTheDesktopFormatCopiesAndLocks)
{
    UseDirect3D(false);
    // Three different bytes, so that a swapped channel would show: red in the high byte, green in
    // the middle, blue in the low one gives 0x123456, the clear colour checked below.
    g_GraphicsSettings.BackgroundRed = 0x12;
    g_GraphicsSettings.BackgroundGreen = 0x34;
    g_GraphicsSettings.BackgroundBlue = 0x56;
    ASSERT_EQ(D3D9API_CreateDevice(), 0);
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 32);  // 16 was asked; the desktop is X8R8G8B8
    const D3DPRESENT_PARAMETERS& pp = FakeD3D9::g_LastPresent;
    EXPECT_EQ(pp.BackBufferWidth, 640u);
    EXPECT_EQ(pp.BackBufferHeight, 480u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    // A copying swap chain with a lockable back buffer goes with the case of no multisampling;
    // Direct3D 9 demands the discard effect once samples are asked for.
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(pp.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(pp.Windowed, TRUE);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_FALSE(FakeD3D9::g_LastHadDisplayMode);
    // Shader model 3.0: mixed vertex processing asked and logged as the first attempt.
    EXPECT_EQ(FakeD3D9::g_LastBehaviour, D3DCREATE_MIXED_VERTEXPROCESSING);
    EXPECT_EQ(g_D3D9DeviceCaps.VertexProcessing, 1);
    EXPECT_TRUE(Logged(u"IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します\n"));
    // Z on, then four clears of the background colour around three presents, then swap chain 0.
    const std::vector<std::string> names = FakeD3D9::Names();
    // Only the last nine calls are compared, one state, four clears, three presents and the swap
    // chain, so the calls made earlier in creation may change without breaking this check.
    std::vector<std::string> tail(names.end() - 9, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetRenderState", "Clear", "Present", "Clear", "Present", "Clear",
                                              "Present", "Clear", "GetSwapChain"}));
    // The fake keeps arguments as decimal text, and index 3 of Clear is the colour. The loop would
    // also pass with no clears recorded; the sequence check above is what proves there are four.
    for (const FakeD3D9::Call& clear : FakeD3D9::Calls("Clear")) EXPECT_EQ(clear.Args[3], std::to_string(0x123456));
    EXPECT_NE(g_D3D9Api.SwapChain0, nullptr);
}

// The swap effect and the flags follow the sample count that was asked for, not the one that was
// granted: 4 samples come down to none, yet the present parameters keep the multisampling form.
TEST_F(D3D9BackEndDeviceTest, MultisamplingDiscardsWithoutALockableBackBufferEvenWhenLoweredToNone)
{
    UseDirect3D(false);
    g_GraphicsSettings.MultiSampleCount = 4;
    g_GraphicsSettings.MultiSampleQuality = 3;
    FakeD3D9::g_MaxMultiSample = 0;
    ASSERT_EQ(D3D9API_CreateDevice(), 0);
    EXPECT_EQ(FakeD3D9::g_LastPresent.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(FakeD3D9::g_LastPresent.Flags, 0u);
    EXPECT_EQ(FakeD3D9::g_LastPresent.MultiSampleType, D3DMULTISAMPLE_NONE);
    // The lowered values are written back to the settings, so later code sees what the device
    // really has.
    EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, 0);
    EXPECT_EQ(g_GraphicsSettings.MultiSampleQuality, 0);
}

TEST_F(D3D9BackEndDeviceTest, FullScreenDepthsAndTheDisplayMode)
{
    MONITOR_INFO monitor{};
    // Width, height, colour bits and refresh rate. The monitor itself stands at 60 Hz, so the 75
    // Hz expected below can only come from the second entry, which matches 800 x 600 at 16 bits.
    DISPLAY_MODE modes[2] = {{640, 480, 24, 60}, {800, 600, 16, 75}};
    monitor.Width = 640;
    monitor.Height = 480;
    monitor.ColorBits = 24;
    monitor.RefreshRate = 60;
    monitor.ModeCount = 2;
    monitor.Modes = modes;
    g_GraphicsSettings.Monitors = &monitor;
    g_GraphicsSettings.MonitorCount = 1;
    g_GraphicsSettings.RequestedFullScreenMode = 0;
    g_Window.Settings.WindowMode = 0;
    UseDirect3D(true);

    // 24 bits: refused before any device call.
    g_GraphicsSettings.ColorBits = 24;
    EXPECT_EQ(D3D9API_CreateDevice(), -1);
    EXPECT_TRUE(Logged(u"非対応のバックバッファービット深度が指定されました\n"));
    // The sum covers both paths, so a zero shows that neither the extended nor the plain creation
    // was tried.
    EXPECT_EQ(FakeD3D9::Count("CreateDeviceEx") + FakeD3D9::Count("CreateDevice"), 0);

    // 16 bits at 800 x 600: R5G6B5 when the adapter lists such modes, else X1R5G5B5; the extended
    // path passes the display mode.
    Graphics_SetScreenSize(800, 600);
    g_GraphicsSettings.ColorBits = 16;
    // The count is the number of R5G6B5 modes the fake adapter reports: 1 selects R5G6B5, 0 the
    // X1R5G5B5 fall-back.
    for (const UINT count : {1u, 0u}) {
        FakeD3D9::g_R5G6B5ModeCount = count;
        ASSERT_EQ(D3D9API_CreateDevice(), 0);
        EXPECT_EQ(FakeD3D9::g_LastPresent.BackBufferFormat, count != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5);
        EXPECT_EQ(FakeD3D9::g_LastPresent.Windowed, FALSE);
        EXPECT_EQ(FakeD3D9::g_LastPresent.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(FakeD3D9::g_LastPresent.FullScreen_RefreshRateInHz, 75u);
        ASSERT_TRUE(FakeD3D9::g_LastHadDisplayMode);
        // D3DDISPLAYMODEEX has six four-byte members, so its Size must be 24; the runtime uses
        // this field to recognise the structure.
        EXPECT_EQ(FakeD3D9::g_LastDisplayMode.Size, 24u);
        EXPECT_EQ(FakeD3D9::g_LastDisplayMode.Width, 800u);
        EXPECT_EQ(FakeD3D9::g_LastDisplayMode.ScanLineOrdering, D3DSCANLINEORDERING_PROGRESSIVE);
        EXPECT_EQ(g_D3D9DeviceCaps.DeviceIsEx, 1);
        // Frame latency belongs to the extended device interface. The count is one per round
        // because the call log is emptied at the end of the loop body.
        EXPECT_EQ(FakeD3D9::Count("SetMaximumFrameLatency"), 1);
        D3D9API_ReleaseDevice();
        FakeD3D9::g_Log.clear();
    }
    EXPECT_TRUE(Logged(u"画面解像度を 800 x 600  リフレッシュレートを 75Hz に変更します"));
    // The monitor and its modes are locals of this test, so the global pointer must be dropped
    // before they go out of scope.
    g_GraphicsSettings.Monitors = nullptr;
    g_GraphicsSettings.MonitorCount = 0;
}

TEST_F(D3D9BackEndDeviceTest, TheSoftwareRetryAndTheExtendedFailure)
{
    // Plain: the first attempt refused, the software one taken.
    UseDirect3D(false);
    // g_NextResults is used up one entry per call, so only the first attempt fails here; an entry
    // in g_Results stays in force for every later call until it is removed.
    FakeD3D9::g_NextResults["CreateDevice"] = {D3DERR_NOTAVAILABLE};
    ASSERT_EQ(D3D9API_CreateDevice(), 0);
    EXPECT_EQ(FakeD3D9::g_LastBehaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(g_D3D9DeviceCaps.VertexProcessing, 0);
    EXPECT_TRUE(Logged(u"ソフトウエア頂点演算を使用します\n"));
    D3D9API_ReleaseDevice();
    // Plain: both refused.
    FakeD3D9::g_Results["CreateDevice"] = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(D3D9API_CreateDevice(), -1);
    EXPECT_TRUE(Logged(u"Direct3DDevice9 の作成に失敗しました\n"));
    EXPECT_EQ(g_D3D9Api.Device, nullptr);
    // The Direct3D object goes as well as the device, because the next part changes from the plain
    // to the extended path.
    D3D9API_ReleaseDirect3D();

    // Extended: both refused gives -2 and marks the extended path failed.
    UseDirect3D(true);
    FakeD3D9::g_Results["CreateDeviceEx"] = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(D3D9API_CreateDevice(), -2);
    EXPECT_EQ(FakeD3D9::Count("CreateDeviceEx"), 2);
    EXPECT_EQ(g_D3D9Api.ExtendedCreationFailed, 1);
    EXPECT_TRUE(Logged(u"Direct3DDevice9Ex の作成に失敗しました\n"));
    // The back end's creation passes -2 up at once, before any size fall-back.
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_Device_CreateDevice(), -2);
    // Two calls are one round of hardware and software. A further round at another depth or size
    // would have made at least four, and the width would no longer be 640.
    EXPECT_EQ(FakeD3D9::Count("CreateDeviceEx"), 2);
    EXPECT_EQ(g_GraphicsSettings.EffectiveWidth, 640);

    // A shader-model 1 adapter: software flags on the first attempt, still logged as hardware.
    D3D9API_ReleaseDirect3D();
    UseDirect3D(false);
    FakeD3D9::g_Caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    // Removes the standing refusals for both CreateDevice and CreateDeviceEx, so the first attempt
    // can succeed.
    FakeD3D9::g_Results.clear();
    // The earlier attempts in this test have already logged the hardware line, and the search
    // would find that old text. The file is closed first because Windows does not normally delete
    // a file that is still open.
    Log_CloseFile();
    std::filesystem::remove("Log.txt");
    ASSERT_EQ(D3D9API_CreateDevice(), 0);
    EXPECT_EQ(FakeD3D9::g_LastBehaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_TRUE(Logged(u"ハードウエア頂点演算を使用します\n"));
}

TEST_F(D3D9BackEndDeviceTest, RefusedDevicesAreRetriedAt32BitsThen800x600Then1024x768)
{
    UseDirect3D(false);
    g_Window.Settings.WindowMode = 1;
    // Each creation makes two attempts (hardware, software).
    const long no = D3DERR_NOTAVAILABLE;
    // Six refusals use up three rounds of two: the first try, the one at 32 bits and the one at
    // 800 x 600. The seventh call is the hardware attempt at 1024 x 768 and succeeds.
    FakeD3D9::g_NextResults["CreateDevice"] = {no, no, no, no, no, no};
    ASSERT_EQ(Graphics_D3D9_Device_CreateDevice(), 0);
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 32);
    EXPECT_EQ(g_GraphicsSettings.EffectiveWidth, 1024);  // the changed size stays
    EXPECT_EQ(g_GraphicsSettings.EffectiveHeight, 768);
    EXPECT_EQ(FakeD3D9::Count("CreateDevice"), 7);  // six refusals, then the hardware attempt
    // The wider creation leaves a reference to the back buffer in this global. It is dropped
    // before the device and set to null so that no stale pointer reaches the next creation.
    if (g_D3D9BackBuffer != nullptr) D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
    D3D9API_ReleaseDevice();

    // The successful fall-back left 1024 x 768 in the settings, so the starting size is put back
    // before the whole chain is run again.
    Graphics_SetScreenSize(640, 480);
    FakeD3D9::g_Results["CreateDevice"] = no;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_Device_CreateDevice(), -1);
    // Four rounds of two attempts, after which there is no further size to try and -1 is returned.
    EXPECT_EQ(FakeD3D9::Count("CreateDevice"), 8);
}

// The back end's whole creation on two answer sets of CheckDeviceFormat.
TEST_F(D3D9BackEndDeviceTest, FormatTableForTwoAnswerSets)
{
    using K = FakeD3D9::FormatKey;
    // Usage 0 asks about plain textures; the other two ask about draw targets and depth buffers.
    // The same format can be offered for one use and refused for another.
    const DWORD T = 0, R = D3DUSAGE_RENDERTARGET, Z = D3DUSAGE_DEPTHSTENCIL;
    struct Case {
        // An empty set stands for an adapter that offers everything, not one that offers nothing;
        // the loop below turns it into g_AllFormats.
        std::set<K> offered;
        int colorBits;
        // The position is the index into ColorFormat, so the order of these rows is part of the
        // check. In the small device, index 0 passes over R5G6B5 to X1R5G5B5, and index 1, lacking
        // X8R8G8B8 as a texture, ends at the same 16-bit format. Index 14 has no usable candidate
        // and stays unknown without making creation fail.
        D3DFORMAT expected[27];
        D3DFORMAT depth[3];
    };
    const D3DFORMAT U = D3DFMT_UNKNOWN;
    const Case cases[] = {
        // Everything: the first candidate of each index.
        {{}, 32, {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8,
                  D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8,
                  D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_L8,
                  D3DFMT_L16, D3DFMT_R16F, D3DFMT_R32F, D3DFMT_A8L8, D3DFMT_G16R16, D3DFMT_G16R16F, D3DFMT_G32R32F,
                  D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
         {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}},
        // A small device: the fall-backs.
        {{{T, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5},
          {T, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8},
          {T, D3DRTYPE_TEXTURE, D3DFMT_DXT1},
          {R, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8},
          {R, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8},
          {R, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F},
          {Z, D3DRTYPE_SURFACE, D3DFMT_D32}},
         16,
         {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
          D3DFMT_DXT1, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, U, D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8, U,
          D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8, U, D3DFMT_A16B16G16R16F,
          D3DFMT_A16B16G16R16F, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
         {D3DFMT_D16, D3DFMT_D32, D3DFMT_D32}},
    };
    for (const Case& c : cases) {
        // The reset has to come before the answers are set, or it would wipe them; it also clears
        // what the previous case left.
        FakeD3D9::Reset();
        FakeD3D9::g_AllFormats = c.offered.empty();
        FakeD3D9::g_Formats = c.offered;
        // The colour depth is steered through the desktop format, since a window takes its depth
        // from there and not from the settings.
        FakeD3D9::g_DesktopFormat = c.colorBits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        UseDirect3D(false);
        ASSERT_EQ(Graphics_D3D9_Device_CreateDevice(), 0);
        for (int i = 0; i < 27; ++i) EXPECT_EQ(g_D3D9DeviceCaps.ColorFormat[i], c.expected[i]) << "index " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_D3D9DeviceCaps.DepthFormat[i], c.depth[i]) << "depth " << i;
        D3D9API_Object_Release(g_D3D9BackBuffer);
        g_D3D9BackBuffer = nullptr;
        D3D9API_ReleaseDevice();
        D3D9API_ReleaseDirect3D();
    }
    // The text log holds the lines of both cases. The missing 16-bit integer target and the
    // unusable DXT2 come from the small device; the R5G5B5 draw target comes from the full one, as
    // the small device falls back to X8R8G8B8 there.
    EXPECT_TRUE(Logged(u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"));
    // X1R5G5B5 by its own name as a texture format, as "D3DFMT_R5G5B5" as a draw target; the
    // compressed lines name the format without a blank before it.
    EXPECT_TRUE(Logged(u"16bit カラーフォーマットは D3DFMT_X1R5G5B5 です"));
    EXPECT_TRUE(Logged(u"32bit カラーフォーマットは D3DFMT_X1R5G5B5 です"));
    EXPECT_TRUE(Logged(u"描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です"));
    EXPECT_TRUE(Logged(u"ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です"));
    EXPECT_TRUE(Logged(u"ＤＸＴ２テクスチャフォーマットは使えません"));
}

TEST_F(D3D9BackEndDeviceTest, AMissingAlphaTextureFormatEndsCreation)
{
    FakeD3D9::g_AllFormats = false;
    // One opaque 16-bit texture format is enough for the first index, so the search gets as far as
    // the 16-bit format with alpha and fails there, not earlier.
    FakeD3D9::g_Formats = {{0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5}};
    UseDirect3D(false);
    EXPECT_EQ(Graphics_D3D9_Device_CreateDevice(), -1);
    EXPECT_TRUE(Logged(u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"));
    D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
}

TEST_F(D3D9BackEndDeviceTest, CapsIntoTheSettingsAndTheShaderFlags)
{
    struct Case {
        // The adapter's answers come first, the expected flags and width after them. Shader 3.0
        // counts only as a pair: vertex 3.0 with pixel 2.0 clears both 3.0 flags but keeps both
        // 2.0 flags. A reported width of 0 becomes 256.
        DWORD vs, ps, maxWidth;
        int vs20, ps20, vs30, ps30, width;
    };
    const Case cases[] = {
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 4096, 1, 1, 1, 1, 4096},
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 0, 1, 1, 0, 0, 256},  // both 3.0 or neither
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 2048, 0, 0, 0, 0, 2048},
    };
    for (const Case& c : cases) {
        FakeD3D9::Reset();
        FakeD3D9::g_Caps.VertexShaderVersion = c.vs;
        FakeD3D9::g_Caps.PixelShaderVersion = c.ps;
        FakeD3D9::g_Caps.MaxTextureWidth = c.maxWidth;
        // More targets than the settings have room for, so the expected 8 below shows the limit at
        // work.
        FakeD3D9::g_Caps.NumSimultaneousRTs = 12;
        UseDirect3D(false);
        ASSERT_EQ(Graphics_D3D9_Device_CreateDevice(), 0);
        const D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
        EXPECT_EQ(caps.VertexShader20, c.vs20);
        EXPECT_EQ(caps.PixelShader20, c.ps20);
        EXPECT_EQ(caps.VertexShader30, c.vs30);
        EXPECT_EQ(caps.PixelShader30, c.ps30);
        EXPECT_EQ(g_GraphicsSettings.MaxTextureWidth, c.width);
        EXPECT_EQ(g_GraphicsSettings.MaxTextureSize, c.width < 4096 ? c.width : 4096);
        EXPECT_EQ(g_GraphicsSettings.RenderTargetSlots, 8);
        EXPECT_EQ(g_GraphicsSettings.BgraVertexColors, 1);
        EXPECT_EQ(g_GraphicsSettings.ExactPixelCenter, 0);
        EXPECT_EQ(g_GraphicsSettings.SubtractSupported, 1);
        EXPECT_EQ(caps.TextureStageCount, 8);
        EXPECT_EQ(g_D3D9StateCache.UseVertexDiffuse, 255);
        D3D9API_Object_Release(g_D3D9BackBuffer);
        g_D3D9BackBuffer = nullptr;
        D3D9API_ReleaseDevice();
        D3D9API_ReleaseDirect3D();
    }
    EXPECT_TRUE(Logged(u"Driver:fake.dll  Description:Recording device"));
    EXPECT_TRUE(Logged(u"画面のフォーマットは D3DFMT_X8R8G8B8 です"));
    // The code is the low word of the version in hexadecimal: D3DPS_VERSION(1, 4) is 0xFFFF0104,
    // which prints as 104. It comes from the last case.
    EXPECT_TRUE(Logged(u"ピクセルシェーダーバージョンコード：104"));
}

// Device creation times reading the back buffer: three passes of a lock against a copy through a
// render target, both times logged (as the log has always named them) and the lock used when it
// was faster; a back buffer that cannot be locked is never read so.
TEST_F(D3D9BackEndDeviceTest, CreationTimesTheBackBufferReadInThreePasses)
{
    UseDirect3D(false);
    ASSERT_EQ(Graphics_D3D9_Device_CreateDevice(), 0);
    // A pass of the copy route is one StretchRect from the back buffer to a render target and one
    // GetRenderTargetData into system memory, so three passes give three of each.
    EXPECT_EQ(FakeD3D9::Count("GetRenderTargetData"), 3);
    EXPECT_EQ(FakeD3D9::Count("StretchRect"), 3);
    EXPECT_TRUE(Logged(u"バックバッファロック転送の時間:"));
    EXPECT_TRUE(Logged(u"nsec  一時的な描画可能バッファを使用した転送の時間:"));
    // Which route wins depends on real timing and can differ between runs, so the test accepts
    // either and only asks that the log agree with the flag.
    EXPECT_TRUE(Logged(g_D3D9DeviceCaps.BackBufferLock == 1 ? u"バックバッファロックを使用します\n"
                                                             : u"バックバッファロックを使用しません\n"));
    D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
    D3D9API_ReleaseDevice();

    FakeD3D9::g_Log.clear();
    FakeD3D9::g_Results["Surface::LockRect"] = E_FAIL;
    // Set beforehand so that the 0 expected below proves creation itself clears the flag when the
    // lock fails.
    g_D3D9DeviceCaps.BackBufferLock = 1;
    ASSERT_EQ(Graphics_D3D9_Device_CreateDevice(), 0);
    EXPECT_EQ(g_D3D9DeviceCaps.BackBufferLock, 0);
    // With no lock to compare against, the copy is not timed either.
    EXPECT_EQ(FakeD3D9::Count("GetRenderTargetData"), 0);
    EXPECT_TRUE(Logged(u"バックバッファはロックできません\n"));
    D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
}

TEST_F(D3D9BackEndDeviceTest, ColorFormatRecords)
{
    struct Case {
        // Packed formats fill the bit depth and the masks and leave the channel members at zero;
        // the others do the reverse. In A2B10G10R10 red is the low ten bits, 0x3FF, and alpha the
        // top two, 0xC0000000, while G32R32F is two float channels of 32 bits.
        int format, bits;
        uint32_t red, alpha;
        int channels, channelBits, isFloat;
    };
    const Case cases[] = {
        {D3DFMT_R5G6B5, 16, 0xF800, 0, 0, 0, 0},         {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF000000, 0, 0, 0},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xC0000000, 0, 0, 0}, {D3DFMT_A8L8, 0, 0, 0, 2, 8, 0},
        {D3DFMT_G32R32F, 0, 0, 0, 2, 32, 1},
    };
    for (const Case& c : cases) {
        const PIXEL_FORMAT* f = Graphics_D3D9_Texture_GetColorFormat(c.format);
        // An assertion and not an expectation, because the pointer is read just below.
        ASSERT_NE(f, nullptr) << c.format;
        EXPECT_EQ(f, Graphics_D3D9_Texture_GetColorFormat(c.format));  // built once
        EXPECT_EQ(f->ColorBits, c.bits) << c.format;
        EXPECT_EQ(f->RedMask, c.red) << c.format;
        EXPECT_EQ(f->AlphaMask, c.alpha) << c.format;
        EXPECT_EQ(f->ChannelCount, c.channels) << c.format;
        EXPECT_EQ(f->ChannelBits, c.channelBits) << c.format;
        EXPECT_EQ(f->IsFloat, c.isFloat) << c.format;
    }
    // A block-compressed format has neither masks nor separate channels to describe, so it gives
    // null, as does a code that is no format at all. Callers must check for it.
    EXPECT_EQ(Graphics_D3D9_Texture_GetColorFormat(D3DFMT_DXT1), nullptr);
    EXPECT_EQ(Graphics_D3D9_Texture_GetColorFormat(-5), nullptr);
}

}  // namespace
