// The Direct3D 11 back end chosen at start-up in a real window: the cleared back screen reaches the
// window, a device rebuild brings it back, and ending the library leaves no device object alive; a
// set-up that fails falls back to Direct3D 9 leaving nothing of its own behind.

#include "../spine/SpineTest.h"
#include "PlatformD3D11Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqLog.h"

using namespace ViRez;

namespace {

class D3D11ScreenTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D11Test::Reset();
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D11Test::Reset();
    }

    // Clears the draw target to the colour and presents; the presented picture.
    static D3D11Test::Frame ClearAndPresent(int r, int g, int b)
    {
        g_GraphicsSettings.BackgroundRed = static_cast<uint8_t>(r);
        g_GraphicsSettings.BackgroundGreen = static_cast<uint8_t>(g);
        g_GraphicsSettings.BackgroundBlue = static_cast<uint8_t>(b);
        EXPECT_EQ(Graphics_Hardware_ClearDrawTarget(nullptr), 0);
        EXPECT_EQ(PresentScreen(), 0);
        D3D11Test::Frame frame;
        EXPECT_TRUE(D3D11Test::GetPresentedFrame(g_D3D11OutputWindows.Windows[0].SwapChain, frame));
        return frame;
    }
};

}  // namespace

TEST_F(D3D11ScreenTest, StartUpChoosesDirect3D11AndTheClearedScreenIsPresented)
{
    SetVSyncWait(0);
    D3D11Test::CapturePresents(true);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    EXPECT_EQ(Graphics_Hardware_GetShaderModelVersion() >= 200, true);
    ASSERT_NE(Graphics_Hardware_GetScreenColorFormat(), nullptr);
    // Colours are packed as R8G8B8A8 whatever the screen's bits: on this 16-bit screen no channel
    // loses its low bits between PackScreenColor and the draw that unpacks it.
    ASSERT_NE(g_GraphicsSettings.ColorBits, 32);
    EXPECT_EQ(Graphics_Hardware_GetScreenColorFormat()->ColorBits, 32);
    EXPECT_EQ(Graphics_Hardware_GetScreenColorFormat()->RedMask, 0x000000FFu);
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(UnpackScreenColor(PackScreenColor(41, 163, 221), &r, &g, &b), 0);
    EXPECT_EQ(r * 65536 + g * 256 + b, 41 * 65536 + 163 * 256 + 221);

    const long presents = D3D11Test::CallCount("Present");
    D3D11Test::Frame frame = ClearAndPresent(40, 160, 220);
    EXPECT_EQ(D3D11Test::CallCount("Present"), presents + 1);
    EXPECT_EQ(D3D11Test::LastSyncInterval(), 0);  // not waiting for the vertical blank
    ASSERT_GE(frame.width, 640);
    ASSERT_GE(frame.height, 480);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}})
        EXPECT_EQ(frame.At(x, y) & 0xFFFFFF, 0x28A0DCu) << x << "," << y;

    // A rebuild without mode change: the device comes back with its state, nothing fails.
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    EXPECT_EQ(g_D3D11StateCache.Force, 0);
    EXPECT_NE(g_D3D11StateCache.BlendObject, nullptr);
    frame = ClearAndPresent(200, 20, 10);
    ASSERT_GE(frame.width, 640);
    EXPECT_EQ(frame.At(100, 100) & 0xFFFFFF, 0xC8140Au);

    EXPECT_EQ(EndLibrary(), 0);
    for (const char* kind :
         {"Texture2D", "Buffer", "ShaderResourceView", "RenderTargetView", "DepthStencilView", "InputLayout",
          "VertexShader", "PixelShader", "BlendState", "DepthStencilState", "RasterizerState", "SamplerState"})
        EXPECT_EQ(D3D11Test::LiveObjects(kind), 0) << kind;
    const int* counts = &g_D3D11Api.ObjectCount.Buffer;
    int total = 0;
    for (int i = 0; i < D3D11API_OBJECT_COUNT_FIELDS; ++i) total += counts[i];
    EXPECT_EQ(total, 0);
}

TEST_F(D3D11ScreenTest, WithoutD3D11Direct3D9IsChosenAndWithoutBothTheSoftwarePath)
{
    struct Case {
        bool noD3D9;
        int api, hardware;
    };
    for (const Case& k : {Case{false, GRAPHICS_API_D3D9, 1}, Case{true, GRAPHICS_API_NONE, 0}}) {
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        PlatformTest::SetModuleDisabled("d3d9.dll", k.noD3D9);
        ASSERT_EQ(InitLibrary(), 0);
        EXPECT_EQ(g_GraphicsApi, k.api);
        EXPECT_EQ(g_GraphicsSettings.HardwarePath, k.hardware);
        EndLibrary();
        PlatformTest::ResetModuleSwitches();
    }
}

// A set-up that fails after the shaders were made (here at the input layouts): the library starts
// on Direct3D 9 and no shader package of Direct3D 11 stays open, so that the next start after the
// library's end opens them again (their blocks went with the allocator) and draws with them.
TEST_F(D3D11ScreenTest, ASetUpFailingAfterTheShadersLeavesNoPackageOpenForTheNextStart)
{
    SetVSyncWait(0);
    D3D11Test::CapturePresents(true);
    ASSERT_TRUE(D3D11Test::FailNextCreationOf("CreateInputLayout"));
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(D3D11Test::CallCount("CreateInputLayout"), 1);
    EXPECT_GT(D3D11Test::CallCount("CreatePixelShader"), 0) << "the shaders were made before";
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    const D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    for (const D3D11_SHADER_PACKAGE* package : {&code.BasePackage, &code.RgbaMixPackage, &code.FilterPackage}) {
        EXPECT_EQ(package->Open.load(), 0);
        EXPECT_EQ(package->Block, nullptr);
    }
    EXPECT_EQ(code.Base[D3D11_BASE_ENTRY_NOTEX].Code, nullptr);
    EXPECT_EQ(EndLibrary(), 0);

    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    EXPECT_EQ(code.BasePackage.Open.load(), 1);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(Graphics_Hardware_ClearDrawTarget(nullptr), 0);
    ASSERT_EQ(DrawRectangle(100, 100, 200, 200, PackScreenColor(0, 200, 0), 1), 0);
    ASSERT_EQ(PresentScreen(), 0);
    D3D11Test::Frame frame;
    ASSERT_TRUE(D3D11Test::GetPresentedFrame(g_D3D11OutputWindows.Windows[0].SwapChain, frame));
    ASSERT_GE(frame.width, 640);
    EXPECT_EQ(frame.At(150, 150) & 0xFFFFFF, 0x00C800u);
    EXPECT_EQ(frame.At(50, 50) & 0xFFFFFF, 0u);
}

// A full-screen start whose swap chain cannot be made: the Direct3D 11 set-up is given up without
// asking the missing swap chain to leave full screen, and the library starts on Direct3D 9.
TEST_F(D3D11ScreenTest, AFullScreenSwapChainThatCannotBeMadeIsNotAskedToLeaveFullScreen)
{
    ASSERT_TRUE(D3D11Test::FailNextCreationOf("CreateSwapChain"));
    ASSERT_EQ(InitFullScreenWithoutTheScreenMode(), 0);
    EXPECT_EQ(D3D11Test::CallCount("CreateSwapChain"), 1);
    EXPECT_EQ(D3D11Test::CallCount("SetFullscreenState"), 0);
    EXPECT_EQ(g_D3D11OutputWindows.FullScreen, 0);
    EXPECT_EQ(g_D3D11OutputWindows.Count, 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);
}

TEST_F(D3D11ScreenTest, FrontScreenTimerPresentsOnlyWhileTheFrontScreenIsTheTarget)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    Drain();
    const bool active = Window_IsActive() != 0;
    struct Case {
        int target;
        long presents;  // while the window is active
    };
    for (const Case& k : {Case{SCREEN_BACK, 0}, Case{SCREEN_FRONT, 1}}) {
        g_DrawState.DrawTarget = k.target;
        const long before = D3D11Test::CallCount("Present");
        Graphics_FrontScreenTimer_Proc(MainWindow(), WM_TIMER, 0x7fff, 0);
        EXPECT_EQ(D3D11Test::CallCount("Present") - before, k.presents) << k.target << (active ? "" : " inactive");
    }
    g_DrawState.DrawTarget = SCREEN_BACK;
    KillTimer(MainWindow(), 0x7fff);

    // Minimised: nothing is presented, and the frame still counts as shown.
    g_Window.Run.Minimised = 1;
    const long before = D3D11Test::CallCount("Present");
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D11Test::CallCount("Present"), before);
    g_Window.Run.Minimised = 0;
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D11Test::CallCount("Present"), before + 1);
    // Waiting for the vertical blank (set before start-up; switched here) presents with interval 1.
    g_GraphicsSettings.NoVSync = 0;
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D11Test::LastSyncInterval(), 1);
    g_GraphicsSettings.NoVSync = 1;
}

TEST_F(D3D11ScreenTest, AScreenModeChangeRebuildsTheDeviceAtTheNewSize)
{
    SetVSyncWait(0);
    D3D11Test::CapturePresents(true);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    EXPECT_EQ(g_GraphicsSettings.EffectiveWidth, 800);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    EXPECT_EQ(g_D3D11OutputWindows.Count, 1);
    const D3D11Test::Frame frame = ClearAndPresent(16, 200, 96);
    ASSERT_GE(frame.width, 800);
    ASSERT_GE(frame.height, 600);
    EXPECT_EQ(frame.At(790, 590) & 0xFFFFFF, 0x10C860u);
    EXPECT_NE(g_D3D11StateCache.BlendObject, nullptr);
    EXPECT_NE(g_D3D11StateCache.RasterizerObject, nullptr);
}

TEST_F(D3D11ScreenTest, ARebuildWhoseSetUpFailsStopsAndTheNextOneRestores)
{
    SetVSyncWait(0);
    D3D11Test::CapturePresents(true);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    EXPECT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), -1);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 0);
    EXPECT_EQ(g_D3D11StateCache.Force, 0);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);  // still the device path: the next rebuild retries
    EXPECT_EQ(PresentScreen(), -1);
    PlatformTest::ResetModuleSwitches();
    EXPECT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    const D3D11Test::Frame frame = ClearAndPresent(90, 60, 30);
    ASSERT_GE(frame.width, 640);
    EXPECT_EQ(frame.At(320, 240) & 0xFFFFFF, 0x5A3C1Eu);
}

TEST_F(D3D11ScreenTest, ShaderHandlesBindOnlyWhenValidLoadedAndOfTheirKind)
{
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[D3D11_BASE_ENTRY_NOTEX];
    const int pixel = CreateShaderFromCode(SHADER_KIND_PIXEL, code.Code, code.Size, 0, 0, nullptr);
    ASSERT_NE(pixel, -1);
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    c.DrawDirty = 0;
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(pixel), 0);
    EXPECT_NE(c.PixelShader, nullptr);
    EXPECT_EQ(c.PixelShaderOwned, 0);  // a foreign shader: the next draw chooses its own again
    EXPECT_EQ(c.DrawDirty, 1);
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"pixel handle as vertex shader", Graphics_D3D11_DeviceState_SetVertexShaderFromHandle(pixel)},
        {"no handle", Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(-1)},
        {"another type's handle", Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(pixel ^ (1 << 26))},
        {"other check bits", Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(pixel ^ (1 << 16))},
    };
    for (const Case& k : cases) EXPECT_EQ(k.result, -1) << k.name;
    ASSERT_EQ(Handle_Delete(pixel), 0);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(pixel), -1);  // deleted
}
