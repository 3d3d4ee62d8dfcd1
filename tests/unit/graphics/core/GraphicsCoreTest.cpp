// The graphics core over the recording Direct3D 11 back end: start and end, the selector and its
// dispatchers, screen-mode fall-backs, draw state, lights, display modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "../../system/SystemTestSupport.h"
#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "TempFolderTest.h"
#include "font/VqFont.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "handle/VqASyncLoad.h"
#include "model/VqModel.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

// Deduces the parameter types from the function pointer and passes a value-initialised argument
// for each: 0 for a number, nullptr for a pointer. A caller can so invoke dispatchers of any
// signature without spelling out their arguments.
template <class R, class... A> R CallWithDefaults(R (*function)(A...)) { return function(A{}...); }

}  // namespace

// The API is chosen by writing g_GraphicsApi directly, without a start, so no call from a device
// start can get into the log that is checked at the end.
TEST_F(GraphicsCoreTest, WithoutApiDispatchersAnswerTheirFixedValuesAndCallNothing)
{
    g_GraphicsApi = GRAPHICS_API_NONE;
    struct Case {
        const char* name;
        int result;
        int expected;
    };
    // The dispatchers run while this array is being initialised, in row order and before the first
    // comparison. The fixed answers differ by operation (-1, -2 or 0), so a new row needs the
    // value of its own dispatcher.
    const Case cases[] = {
        {"Device_IsCreated", Graphics_Hardware_Device_IsCreated(), -1},
        {"ReleaseIdlePools", Graphics_Hardware_ReleaseIdlePools(), -1},
        {"DiscardAll", Graphics_Hardware_Device_DiscardAll(), -2},
        {"CheckLost", Graphics_Hardware_Device_CheckLost(), -2},
        {"ShadowParam", Graphics_Hardware_ShadowMap_UpdateParamConstants(), -2},
        {"ShadowShader", Graphics_Hardware_ShadowMap_UpdateShaderConstants(), -2},
        {"SetupInitialState", Graphics_Hardware_Device_SetupInitialState(), 0},
        {"Terminate", Graphics_Hardware_Device_Terminate(), 0},
        {"ApplyStartupState", Graphics_Hardware_Device_ApplyStartupState(), 0},
        {"DrawGraphAt", Graphics_Hardware_DrawGraphAt(1, 2, 1.f, 2.f, nullptr, nullptr, 1, 1), 0},
        {"VertexBatch_Flush", Graphics_Hardware_VertexBatch_Flush(1), 0},
        {"ConstantBuffer", Graphics_Hardware_ShaderConstantBuffer_Release(nullptr), 0},
        {"ShaderModel", Graphics_Hardware_GetShaderModelVersion(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(Graphics_Hardware_GetScreenColorFormat(), nullptr);
    // Covers the colour format query as well as the table: a dispatcher that returned the right
    // number but still reached the back end would leave an entry here.
    EXPECT_TRUE(FakeD3D11::g_Log.empty());
}

TEST_F(GraphicsCoreTest, OnDirect3D11EveryDispatcherForwardsItsArgumentsAndResultUnchanged)
{
    g_GraphicsApi = GRAPHICS_API_D3D11;
    // Raised before each use, so the first operation is scripted to return 41, the next 42. With a
    // different number each time, a dispatcher that forwards to another operation's target does
    // not return the expected one.
    int scripted = 40;
// The operations header is a list of macro calls. Including it with these definitions expands each
// entry into a block that scripts the target's result, calls the dispatcher with default
// arguments, and checks both the result and the name logged last. The emptiness check comes before
// back(), which is undefined on an empty vector.
#define VQ_HARDWARE_OP_AS(type, name, target, params, args, none)                  \
    {                                                                              \
        FakeD3D11::g_Results[#target] = ++scripted;                                \
        EXPECT_EQ(CallWithDefaults(&Graphics_Hardware_##name), scripted) << #name; \
        ASSERT_FALSE(FakeD3D11::g_Log.empty());                                    \
        EXPECT_EQ(FakeD3D11::g_Log.back().Name, #target);                          \
    }
// Entries of this form have a back-end function of the same name as the dispatcher, so the name
// serves as the target too. The other form names its target separately.
#define VQ_HARDWARE_OP(type, name, params, args, none) VQ_HARDWARE_OP_AS(type, name, name, params, args, none)
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP_AS
#undef VQ_HARDWARE_OP
    FakeD3D11::g_Log.clear();
    // The loop above passed only zeros, so distinct arguments are used here to show their order.
    // The expected result is the number the loop left scripted for this target. The log keeps
    // arguments as decimal text, and 0x123456 is 1193046.
    EXPECT_EQ(Graphics_Hardware_DrawFilledRectangle(1, 2, 3, 4, 0x123456u),
              FakeD3D11::g_Results["DrawFilledRectangle"]);
    EXPECT_EQ(FakeD3D11::g_Log.back().Args, (std::vector<std::string>{"1", "2", "3", "4", "1193046"}));
    // The operations with their own Direct3D 11 forms.
    Graphics_Hardware_VertexBatch_Flush(1);
    // One argument went in and two come out: the dispatcher puts -1 in front of the caller's 1.
    EXPECT_EQ(FakeD3D11::g_Log.back().Args, (std::vector<std::string>{"-1", "1"}));
    MAT4F m{};
    Graphics_Hardware_SetTextureTransform(1, &m, 3);
    EXPECT_EQ(FakeD3D11::g_Log.back().Name, "SetTextureTransform");
    // Of the three arguments passed, the recorded call has two, so this checks their number and
    // not their text.
    EXPECT_EQ(FakeD3D11::g_Log.back().Args.size(), 2u);
    Graphics_Hardware_SetWorldMatrix(&m);
    EXPECT_EQ(FakeD3D11::g_Log.back().Name, "SetWorldMatrix");
    Graphics_Hardware_IndexBuffer_SetData(nullptr, 2, nullptr, 5);
    EXPECT_EQ(FakeD3D11::g_Log.back().Name, "Buffer_SetData");
    // Taken just before five calls that must answer by themselves. Their answers also differ from
    // those without an API: releasing idle pools gives 1 instead of -1, and the lost check gives 0
    // instead of -2.
    const size_t before = FakeD3D11::g_Log.size();
    EXPECT_EQ(Graphics_Hardware_ReleaseIdlePools(), 1);
    EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
    EXPECT_EQ(Graphics_Hardware_Pools_Release(), 0);
    EXPECT_EQ(Graphics_Hardware_MovieFrame_Transfer(nullptr, nullptr), 0);
    EXPECT_EQ(Graphics_Hardware_ShadowMap_SlotChanged(2), 0);
    EXPECT_EQ(FakeD3D11::g_Log.size(), before) << "Direct3D 11 has nothing to call for these";
    FakeD3D11::g_Results["Device_ApplyStartupState"] = -7;
    // The scripted -7 comes out as -1, so this dispatcher does not hand the back end's own failure
    // code to its caller.
    EXPECT_EQ(Graphics_Hardware_Device_ApplyStartupState(), -1);
}

TEST_F(GraphicsCoreTest, StartWritesTheCapabilitiesAndEndDeletesGraphsInTwoPassesAroundTheDevice)
{
    // The capabilities have to be scripted before the start, because the start is what copies them
    // into the graphics settings checked below.
    FakeD3D11::g_Caps.Bgra = 1;
    FakeD3D11::g_Caps.RenderTargetSlots = 8;
    ASSERT_EQ(Graphics_Initialize(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);
    // The test asked for no screen mode, so the start itself has filled in 640 x 480 at 16 bits.
    EXPECT_EQ(g_GraphicsSettings.SetWidth, 640);
    EXPECT_EQ(g_GraphicsSettings.SetHeight, 480);
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 16);
    EXPECT_EQ(g_GraphicsSettings.BgraVertexColors, 1);
    EXPECT_EQ(g_GraphicsSettings.RenderTargetSlots, 8);
    // A repeated start reports success, not failure, and the device count below shows that it
    // returned without making a second device.
    EXPECT_EQ(Graphics_Initialize(), 0);
    EXPECT_EQ(FakeD3D11::Count("Device_Initialize"), 1) << "a second start changes nothing";
    EXPECT_GT(g_Lights.DefaultLight, 0);

    // Graphs made with the internal settings outlive the first pass; the user's defaults do not.
    GRAPH_CREATE_SETTINGS internal, user;
    Graphics_InitGraphCreateSettings(&internal, 32, 0, 0);
    Graphics_GetCurrentGraphCreateSettings(&user);
    const int kept = CreateBlankGraph(&internal, 16, 16, 0, 0, nullptr);
    const int plain = CreateBlankGraph(&user, 16, 16, 0, 0, nullptr);
    ASSERT_GT(kept, 0);
    ASSERT_GT(plain, 0);
    // Clears what the start and the two graph creations logged, so that the sequence compared
    // below belongs to the end alone.
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Graphics_Terminate(), 0);
    // The release before the device's end belongs to `plain`, the one after it to `kept`. The
    // filter drops the other calls the end makes, so the test pins the order of these two names
    // and nothing else.
    EXPECT_EQ(Only({"Texture_Release", "Device_Terminate"}),
              (std::vector<std::string>{"Texture_Release", "Device_Terminate", "Texture_Release"}));
    EXPECT_EQ(g_GraphicsSettings.Initialised, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_GRAPH].Initialised, 0);
    // -1 stands for no default light. A handle left here after the end would refer to a light that
    // is gone, as the live count of 0 shows.
    EXPECT_EQ(g_Lights.DefaultLight, -1);
    EXPECT_EQ(g_Lights.LiveCount, 0);
}

TEST_F(GraphicsCoreTest, RebuildRunsTheRestoreCallbacksAndForcesEveryLight)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    // A static local can be used by the lambda below without a capture. Its initialiser runs only
    // once per process, hence the separate assignment that follows: without it a repeated run of
    // the test would start from the old count.
    static int reloads = 0;
    reloads = 0;
    g_GraphicsSettings.ReloadCallback = [] { ++reloads; };
    EXPECT_EQ(Graphics_RecreateDevice(), 0);
    const FakeD3D11::Call* call = Last("Device_Rebuild");
    ASSERT_NE(call, nullptr);
    // The plain recreate call takes no arguments; this is what it hands to the back end on its
    // own: a 0 followed by four times -1.
    EXPECT_EQ(call->Args, (std::vector<std::string>{"0", "-1", "-1", "-1", "-1"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(g_Lights.ForceAll, 1);
}

namespace {

// Writes its entry into the same log as the recorded device calls, so a test can compare when the
// main thread served a loader's call with when the device was rebuilt.
int NoteOnMainThread(MAIN_THREAD_CALL*)
{
    FakeD3D11::g_Log.push_back(FakeD3D11::Call{"MainThreadCall", {}});
    return 0;
}

// A loader request that cannot finish until the main thread serves its call.
int BlockedLoad(ASYNC_REQUEST*)
{
    // The call record lives on the worker's stack, so it has to stay valid until
    // ASyncLoad_CallOnMainThread returns, which is after the main thread has run the function.
    MAIN_THREAD_CALL call{};
    call.Function = &NoteOnMainThread;
    return ASyncLoad_CallOnMainThread(&call);
}

}  // namespace

// Guards against a deadlock. The worker's request needs the main thread to serve its call, while
// the main thread is inside the rebuild waiting for that request to finish. A wait that served no
// calls would never end.
TEST_F(GraphicsCoreTest, ARebuildWaitsForQueuedLoadsWhileServingTheirMainThreadCalls)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    // The test's own thread is registered as the main thread, so it is the one that must run
    // NoteOnMainThread.
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(0);
    ASSERT_NE(request, nullptr);
    // The callback is set before the request is queued, and the workers start only after that, so
    // no worker can pick up a request without a function.
    request->Callback = &BlockedLoad;
    ASSERT_GE(ASyncLoad_AddRequest(request), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    // A worker may already be blocked in its call here, but nothing is lost by clearing: the note
    // is written on this thread, and this thread serves no call until the rebuild below waits.
    FakeD3D11::g_Log.clear();
    Graphics_RecreateDevice();
    EXPECT_EQ(Only({"MainThreadCall", "Device_Rebuild"}),
              (std::vector<std::string>{"MainThreadCall", "Device_Rebuild"}));
    EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);
    // The workers are stopped before the loader itself is ended, so no thread is still running on
    // the queue when it goes.
    ASyncLoad_StopWorkers();
    ASyncLoad_Terminate();
}

TEST_F(GraphicsCoreTest, SettingsThatNeedARestartRefuseWhileTheLibraryRuns)
{
    EXPECT_EQ(EnableHardwareRendering(0), 0);
    EXPECT_EQ(Graphics_IsHardwareAllowed(), 0);
    EXPECT_EQ(SetVSyncWait(0), 0);
    EXPECT_EQ(GetVSyncWait(), 0);
    // From here the library counts as running. The refused calls pass 1 while the stored values
    // are 0, so the getters still returning 0 shows that a refusal stores nothing.
    g_SystemState.Initialised = 1;
    EXPECT_EQ(EnableHardwareRendering(1), -1);
    EXPECT_EQ(SetVSyncWait(1), -1);
    EXPECT_EQ(Graphics_IsHardwareAllowed(), 0);
    EXPECT_EQ(GetVSyncWait(), 0);
}

TEST_F(GraphicsCoreTest, SoftwareOnlyTriesNoDeviceAndTakesTheDirectDrawObject)
{
    // Both switches are set before the start, which reads them. With SoftwareOnly the start does
    // not try the device first and fall back; it makes no attempt at all, as the count of 0 shows.
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    EXPECT_EQ(FakeD3D11::Count("Device_Initialize"), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
    EXPECT_NE(Graphics_GetDirectDrawObject(), nullptr);
    EXPECT_EQ(MemImg_IsValid(&g_GraphicsSettings.Screen), 1);
    EXPECT_EQ(g_GraphicsSettings.Screen.Storage->Format->ColorBits, 16);
    // Ended here and not left to the fixture, so that the release of the DirectDraw object and of
    // the screen image can be checked.
    Graphics_Terminate();
    EXPECT_EQ(Graphics_GetDirectDrawObject(), nullptr);
    EXPECT_EQ(MemImg_IsValid(&g_GraphicsSettings.Screen), 0);
}

TEST_F(GraphicsCoreTest, WithoutDeviceAndDirectDrawTheStartFailsAndLeavesNothing)
{
    // Takes away both ways to start: the device refuses, and the module that the software path
    // needs cannot be loaded. The fixture's teardown switches the module on again.
    FakeD3D11::g_InitializeResult = -1;
    PlatformTest::SetModuleDisabled("ddraw.dll", true);
    EXPECT_EQ(Graphics_Initialize(), -1);
    EXPECT_EQ(g_GraphicsSettings.Initialised, 0);
    EXPECT_EQ(Graphics_GetDirectDrawObject(), nullptr);
    // A failed start must also undo its handle type registrations. The type number is printed on
    // failure because the loop would otherwise not tell which one stayed.
    for (const int type : {1, 12, 15, 16, 18, 19}) EXPECT_EQ(g_HandleTypeManagers[type].Initialised, 0) << type;
}

TEST_F(GraphicsCoreTest, ScreenModeFallsBackToTheStandardModeOrKeepsThePreviousOne)
{
    // Before any screen mode is set the screens have no size of their own; the main screen's is
    // the standard one.
    int width = -1, height = -1;
    // The outputs begin at -1, so the zeros can only have been written by the call. It returns 0
    // here: a size of 0 x 0 before the first mode is an answer, not an error.
    EXPECT_EQ(GetDrawTargetSize(SCREEN_BACK, &width, &height), 0);
    EXPECT_EQ((std::array<int, 2>{width, height}), (std::array<int, 2>{0, 0}));
    GetMainScreenSize(&width, &height);
    EXPECT_EQ((std::array<int, 2>{width, height}), (std::array<int, 2>{640, 480}));

    g_SystemState.Initialised = 1;
    PlatformTest::SetModuleDisabled("ddraw.dll", true);  // no software path to fall to
    // Called before graphics start, so this only settles the mode the start will use. It also
    // becomes the previous mode that the failed change below tries to return to.
    SetScreenMode(1024, 768, 32, 0);
    ASSERT_EQ(Graphics_Initialize(), 0);
    // The device refuses 800 x 600 and, on the way back, 1024 x 768 too: 640 x 480 x 16 is taken.
    FakeD3D11::g_RefusedSizes = {{800, 600}, {1024, 768}};
    // Three attempts: 800 x 600 is refused, the previous 1024 x 768 is refused, and 640 x 480 x 16
    // succeeds. -2 tells the caller that neither the new mode nor the old one is in effect.
    EXPECT_EQ(SetScreenMode(800, 600, 32, 0), -2);
    EXPECT_EQ(g_GraphicsSettings.SetWidth, 640);
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 16);
    // Refusing only the new size ends in the unchanged previous mode.
    FakeD3D11::g_RefusedSizes = {{800, 600}};
    // The previous mode is now 640 x 480 x 16 and is accepted again, so the result is -1: the
    // change failed but the old mode stands, with graphics running.
    EXPECT_EQ(SetScreenMode(800, 600, 16, 0), -1);
    EXPECT_EQ(g_GraphicsSettings.SetWidth, 640);
    EXPECT_EQ(g_GraphicsSettings.Initialised, 1);
    // Bad input changes nothing.
    EXPECT_EQ(SetScreenMode(0, 480, 16, 60), -1);
    EXPECT_EQ(SetScreenMode(640, 480, 24, 60), -1);
    // The depth of 0 is read as 16, which makes this the mode already set, whereas the 24 above is
    // refused outright.
    EXPECT_EQ(SetScreenMode(640, 480, 0, 0), 0) << "bits 0 asks for 16";
}

// A mode change asked for while the library is neither starting nor running stores nothing and ends
// as it began: its flag cleared and the log indent it raised lowered again.
TEST_F(GraphicsCoreTest, AModeChangeOutsideTheLibrarysLifeEndsItsFlagAndIndent)
{
    Log_CloseFile();
    EnableLogFile(1);
    // Distinct starting values, so that a change which stored its 800 x 600 x 32 would show up in
    // the checks below.
    g_GraphicsSettings.SetWidth = 640;
    g_GraphicsSettings.SetHeight = 480;
    g_GraphicsSettings.ColorBits = 16;
    EXPECT_EQ(Graphics_ChangeScreenMode(800, 600, 32, 0, 0), 0);
    EXPECT_EQ(g_GraphicsSettings.InModeChange, 0);
    EXPECT_EQ(g_GraphicsSettings.SetWidth, 640);
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 16);
    Log_Printf(u"the next line\n");
    const std::u16string log = SystemTestSupport::LogText();
    // Shows that the mode change did begin and log its opening line. Without this, the indent
    // check below would also pass if nothing had happened.
    EXPECT_NE(log.find(u"画面モード変更処理を開始します"), std::u16string::npos);
    // The colon comes directly before the text only when no indent is in force; an indent left
    // raised would put characters between the two.
    EXPECT_NE(log.find(u":the next line"), std::u16string::npos) << "indented still";
    Log_CloseFile();
}

TEST_F(GraphicsCoreTest, TheZeroPlaneProjectsOneToOneOntoPixels)
{
    // One world unit is one pixel; world y grows upward, screen y downward.
    for (const auto& size : {std::pair{640, 480}, std::pair{320, 240}}) {
        g_GraphicsSettings.SetWidth = 0;
        SetScreenMode(size.first, size.second, 32, 0);
        ASSERT_EQ(Graphics_Initialize(), 0);
        // Selecting the back screen sets up the projection for a target of this size, which the
        // points below are then projected with.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // Example: world (100, 200) lands on pixel (100, 280) at 640 x 480 and on (100, 40) at 320
        // x 240. The fractional point shows that nothing is rounded to whole pixels.
        for (const auto& p : {std::pair{0.0, 0.0}, std::pair{100.0, 200.0}, std::pair{320.5, 17.25}}) {
            VEC3D out;
            Graphics_ProjectWorldToScreen(&out, p.first, p.second, 0.0);
            EXPECT_NEAR(out.x, p.first, 1e-3);
            EXPECT_NEAR(out.y, size.second - p.second, 1e-3);
        }
        // The angle is 60 degrees for both sizes, so it is the camera's distance and not the angle
        // that has to change with the screen to keep one unit equal to one pixel.
        EXPECT_FLOAT_EQ(static_cast<float>(g_DrawState.FieldOfView), static_cast<float>(std::numbers::pi / 3.0));
        Graphics_Terminate();
    }
}

// A target without width (none selected yet) keeps the aspect 1, and a point the total matrix
// takes to w = 0 is left undivided: no division by zero makes the matrices or points infinite.
TEST_F(GraphicsCoreTest, ProjectionsDivideByNoZero)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    // Both sizes are cleared by hand, since a started library has a target with a size. An aspect
    // computed from them would be 0 / 0, and the NaN would spread into the projection matrix.
    g_DrawState.TargetWidth = g_DrawState.TargetHeight = 0;
    g_DrawState.ProjectionMode = 0;
    ASSERT_EQ(Graphics_UpdateProjection(), 0);
    for (const auto& row : g_DrawState.Projection.m)
        for (const double v : row) EXPECT_TRUE(std::isfinite(v)) << v;
    // All entries outside the first three diagonal ones are 0, so x, y and z pass through
    // unchanged and w is a sum of zeros. The point (3, -2, 5) must therefore come out as it went
    // in.
    MAT4D plane{};
    plane.m[0][0] = plane.m[1][1] = plane.m[2][2] = 1.0;  // w = 0 for every point
    g_DrawState.Total = plane;
    // Marks the derived matrices as current, so that the projection uses the hand-made total
    // matrix instead of building its own.
    g_DrawState.DerivedValid = 1;
    VEC3D out{};
    Graphics_ProjectWorldToScreen(&out, 3.0, -2.0, 5.0);
    EXPECT_EQ(out.x, 3.0);
    EXPECT_EQ(out.y, -2.0);
    EXPECT_EQ(out.z, 5.0);
}

TEST_F(GraphicsCoreTest, SelectingAnUnusableTargetLeavesTargetAreaAndScreenUntouched)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    ASSERT_EQ(GetDrawTarget(), SCREEN_FRONT);
    g_SystemState.Initialised = 1;  // presents reach the device
    // A bare graph handle: it is valid as a handle, but nothing has made it drawable, so the
    // refusal must come from looking at the record and not only at the handle.
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
    // Serves as a marker. Any path that reset the area for a new target before refusing would
    // leave the left edge at 0 instead of 10.
    SetDrawClipRect(10, 10, 20, 20);
    FakeD3D11::g_Log.clear();
    for (const int target : {graph, 12345, -1, -3, -5, -6}) {
        EXPECT_EQ(SelectDrawTarget(target), -1) << target;
        EXPECT_EQ(GetDrawTarget(), SCREEN_FRONT);
        EXPECT_EQ(g_DrawState.DrawArea.left, 10);
    }
    EXPECT_EQ(FakeD3D11::Count("Present"), 0) << "nothing presented for a refused target";
    // Leaving the front screen presents once; selecting it again presents too.
    EXPECT_EQ(SelectDrawTarget(SCREEN_FRONT), 0);
    // Selecting the front screen while it is already the target still presents. The count is
    // exactly 1 because the refused selections above added none.
    EXPECT_EQ(FakeD3D11::Count("Present"), 1);
    EXPECT_EQ(g_DrawState.DrawArea.left, 10) << "an equal size keeps the area";
}

// -3 and -5 are no targets: they have no size, and with one of them as the draw target no draw
// area can be set (the last target's area would stay and cut every draw). Selecting them is
// refused and leaves the target, its area and its camera as they were.
TEST_F(GraphicsCoreTest, TheScreenCodesWithoutASizeAreNoDrawTargets)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
    // The generic handle data is viewed as a graph record and given only what the selection looks
    // at: drawable, and a size of 32 x 32. No texture or image is made for it.
    auto* record = reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetData(graph));
    record->DrawValid = 1;
    record->Width = record->Height = 32;
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(g_DrawState.DrawArea.right, 32);
    const MAT4D projection = g_DrawState.Projection;
    for (const int code : {-3, -5}) {
        // 7 is a marker: a refused size query must leave the caller's variables alone, not fill in
        // 0 or -1.
        int width = 7, height = 7;
        EXPECT_EQ(GetDrawTargetSize(code, &width, &height), -1) << code;
        EXPECT_EQ(width, 7);
        // Were it the target, the area could not follow it.
        g_DrawState.DrawTarget = code;
        EXPECT_EQ(SetDrawClipRect(0, 0, 640, 480), -1) << code;
        EXPECT_EQ(g_DrawState.DrawArea.right, 32) << code;
        // Puts the real target back before the selection is tried, because the checks after it
        // expect a refusal to leave `graph` in place.
        g_DrawState.DrawTarget = graph;

        EXPECT_EQ(SelectDrawTarget(code), -1) << code;
        EXPECT_EQ(GetDrawTarget(), graph);
        EXPECT_EQ(g_DrawState.TargetWidth, 32);
        EXPECT_EQ(g_DrawState.DrawArea.right, 32);
        // Compared bit by bit with the copy taken earlier, so even a projection recomputed with
        // tiny rounding differences would be noticed.
        EXPECT_EQ(std::memcmp(&g_DrawState.Projection, &projection, sizeof projection), 0) << code;
    }
    // Moves the target off the graph before the teardown ends graphics and deletes it.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
}

TEST_F(GraphicsCoreTest, RenderTargetSlotsBindOnlyWhatTheDeviceAccepts)
{
    // With two slots the valid numbers are 0 and 1, so slot 2 is the first one past the end and -1
    // the first one before the start.
    FakeD3D11::g_Caps.RenderTargetSlots = 2;
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
    EXPECT_EQ(BindRenderTarget(2, graph, 0), -1);
    EXPECT_EQ(BindRenderTarget(-1, graph, 0), -1);
    EXPECT_EQ(BindRenderTarget(1, graph, 3), 0);
    EXPECT_EQ(g_DrawState.RenderTargets[1], graph);
    EXPECT_EQ(g_DrawState.SurfaceIndex[1], 3);
    EXPECT_EQ(Last("RenderTarget_SetSlot")->Args, (std::vector<std::string>{"1", std::to_string(graph), "3"}));
    // The back end now refuses, and the draw state still names the old graph afterwards: the slot
    // is recorded only once the device has accepted it. This keeps the state equal to what is
    // really bound.
    FakeD3D11::g_Results["RenderTarget_SetSlot"] = -1;
    EXPECT_EQ(BindRenderTarget(1, -1, 0), -1);
    EXPECT_EQ(g_DrawState.RenderTargets[1], graph);
}

// The back ends' rule for the alpha-target flag: one draw-valid hardware graph with alpha and no
// graph in slots 1-7. A slot that a screen-mode change or BindRenderTarget(slot, -1, ...) left
// holding -1 is free, as 0 is.
TEST_F(GraphicsCoreTest, TheAlphaTargetFlagNeedsASingleAlphaGraphTarget)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
    auto* record = reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetData(graph));
    // A stand-alone graph original on the test's stack, attached to the record so that each format
    // flag can be switched freely. It has to be detached again before the handle is deleted.
    GRAPH_ORIGINAL original{};
    original.Format.Hardware = original.Format.DrawValid = original.Format.AlphaChannel = 1;
    record->Original = &original;
    record->DrawValid = record->HasAlpha = 1;
    record->Width = record->Height = 32;
    const int applied = FakeD3D11::Count("RenderTargets_Apply");
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(FakeD3D11::Count("RenderTargets_Apply"), applied + 1) << "the dispatcher reaches the back end";

    // A row names the draw target, one slot from 1 to 7 with its value (the other slots are set to
    // 0), the three format flags of the graph's original, and the flag value expected from them.
    struct Case {
        const char* name;
        int target, slot, slotValue;
        uint8_t drawValid, alpha, hardware;
        int flag;
    };
    // The first three rows meet the whole rule. Each later row breaks a single condition, so a
    // failure names the condition that is no longer checked.
    const Case cases[] = {
        {"slots free", graph, 1, 0, 1, 1, 1, 1},
        {"slot 1 released to -1", graph, 1, -1, 1, 1, 1, 1},
        {"slot 7 released to -1", graph, 7, -1, 1, 1, 1, 1},
        {"a graph in slot 1", graph, 1, graph, 1, 1, 1, 0},
        {"a graph in slot 7", graph, 7, graph, 1, 1, 1, 0},
        {"no alpha", graph, 1, -1, 1, 0, 1, 0},
        {"not draw-valid", graph, 1, -1, 0, 1, 1, 0},
        {"a software image", graph, 1, -1, 1, 1, 0, 0},
        {"the back screen", SCREEN_BACK, 1, -1, 1, 1, 1, 0},
        {"the front screen", SCREEN_FRONT, 1, 0, 1, 1, 1, 0},
        {"a stale handle", graph + 1, 1, 0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        g_DrawState.DrawTarget = c.target;
        // Slot 0 is left out on purpose, as the rule concerns the additional slots. They are
        // written directly, which avoids the back-end calls and refusals of BindRenderTarget.
        for (int slot = 1; slot < 8; ++slot) g_DrawState.RenderTargets[slot] = slot == c.slot ? c.slotValue : 0;
        original.Format.DrawValid = c.drawValid;
        original.Format.AlphaChannel = c.alpha;
        original.Format.Hardware = c.hardware;
        // Only a change marks the draw state and the back end's preparation.
        for (const int before : {0, 1}) {
            // Each row runs from both earlier flag values. For a row that expects 1, starting from
            // 0 must report a change and starting from 1 must not. Resetting Changed and drawDirty
            // every time keeps one pass from hiding the next.
            g_DrawState.AlphaTarget = before;
            g_DrawState.Changed = 0;
            int drawDirty = 0;
            Graphics_UpdateAlphaTargetFlag(&drawDirty);
            EXPECT_EQ(g_DrawState.AlphaTarget, c.flag) << c.name;
            EXPECT_EQ(drawDirty, before != c.flag ? 1 : 0) << c.name << ", flag before " << before;
            EXPECT_EQ(g_DrawState.Changed, before != c.flag ? 1 : 0) << c.name << ", flag before " << before;
        }
    }
    // The last row leaves the target on a handle without a graph, so target and slots are put into
    // an ordinary state before the teardown runs.
    for (int slot = 1; slot < 8; ++slot) g_DrawState.RenderTargets[slot] = 0;
    g_DrawState.DrawTarget = SCREEN_BACK;
    record->Original = nullptr;  // the graph's deletion must not free the record above
}

// Before graphics start and while they are down (between the end and the new start of a mode
// change, reached from a window repaint) there is nothing to show: the present says so with -1 and
// reaches no back end.
TEST_F(GraphicsCoreTest, APresentWhileGraphicsAreDownShowsNothingAndSaysSo)
{
    // The library counts as running throughout, so the -1 results below come from graphics being
    // down and not from the library being stopped.
    g_SystemState.Initialised = 1;
    EXPECT_EQ(Graphics_Present(), -1);
    ASSERT_EQ(Graphics_Initialize(), 0);
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Graphics_Present(), 0);
    EXPECT_EQ(FakeD3D11::Count("Present"), 1);
    ASSERT_EQ(Graphics_Terminate(), 0);
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Graphics_Present(), -1);
    EXPECT_EQ(FakeD3D11::Count("Present"), 0);
    // The early return must not leave the in-progress mark set, or the next real present would
    // find one apparently still running.
    EXPECT_EQ(g_GraphicsSettings.InPresent, 0);
}

TEST_F(GraphicsCoreTest, AnAlphaSoftwareGraphIsRefusedBeforeAnythingIsPresented)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int graph = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
    auto* record = reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetData(graph));
    // The record is made drawable and given a size by hand, so that the alpha channel of its image
    // is the only thing left that can cause the refusal.
    record->DrawValid = 1;
    record->Width = 64;
    record->Height = 64;
    // The eighth argument gives the image its alpha channel. The second creation below differs in
    // that argument alone, and is accepted as a target.
    ASSERT_EQ(MemImg_Create(&record->Image, 64, 64, -1, 0, 1, 0, 1, 0, nullptr), 0);
    // Remembered to show that the refusal comes before the drawing image is switched: both the
    // pointer and the target width must be the same afterwards.
    MEMIMG* screen = g_GraphicsSettings.DrawTargetImage;
    EXPECT_EQ(SelectDrawTarget(graph), -1);
    EXPECT_EQ(GetDrawTarget(), SCREEN_FRONT);
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, screen);
    EXPECT_EQ(g_DrawState.TargetWidth, 640);
    MemImg_Release(&record->Image);
    ASSERT_EQ(MemImg_Create(&record->Image, 64, 64, -1, 0, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &record->Image);
    EXPECT_EQ(g_DrawState.DrawArea.right, 64) << "a new size resets the area";
    // The target is moved away first because DrawTargetImage points into this record. Releasing
    // the image while it was still selected would leave the drawing code with a released image.
    SelectDrawTarget(SCREEN_BACK);
    MemImg_Release(&record->Image);
}

TEST_F(GraphicsCoreTest, LockingChecksTheRectangleAgainstTheTarget)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    SelectDrawTarget(SCREEN_BACK);
    RASTER_IMAGE image{};
    // The right edge is exclusive: 600 to 640 is 40 pixels wide and ends exactly at the target's
    // edge. At 16 bits a pixel takes 2 bytes, so the locked pixels begin 600 * 2 = 1200 bytes into
    // the first row.
    const RECT edge{600, 0, 640, 480};
    ASSERT_EQ(Graphics_LockDrawTargetRect(&edge, &image, -1, -1, 0, 0), 0);
    EXPECT_EQ(image.Width, 40);
    EXPECT_EQ(image.Format.ColorBits, 16);
    EXPECT_EQ(static_cast<uint8_t*>(image.Pixels), g_GraphicsSettings.Screen.Pixels + 600 * 2);
    Graphics_UnlockDrawTarget();
    // In order: no width, a left edge before the target, a right edge one pixel too far (641 where
    // 640 was accepted), and a bottom above the top.
    for (const RECT& bad : {RECT{5, 0, 5, 10}, RECT{-1, 0, 5, 5}, RECT{0, 0, 641, 5}, RECT{0, 10, 5, 9}})
        EXPECT_EQ(Graphics_LockDrawTargetRect(&bad, &image, -1, -1, 0, 0), -1);
}

// A device graph's pixels are read piece by piece in the piece's texture coordinates: a sub-graph
// cut at an offset is locked in its own part of the shared texture, though that lies beyond its
// own size. What lies outside both its size and its part stays refused.
TEST_F(GraphicsCoreTest, ASubGraphIsLockedInItsOwnPartOfItsTexturePiece)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    int sheet = -1;
    // The sub-graph is 16 x 16 and begins at (8, 8) of the 32 x 32 sheet, so its part of the
    // shared texture runs from 8 to 24 in both directions.
    const int part = SubGraphOfBlank(32, 32, 8, 8, 16, 16, &sheet);
    ASSERT_GT(part, 0);
    RASTER_IMAGE image{};
    const RECT own{8, 8, 24, 24};
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Graphics_LockDrawTargetRect(&own, &image, part, 0, 1, 0), 0);
    // The rectangle reaches the back end unshifted, in the coordinates of the shared texture; the
    // sub-graph's offset is not added a second time.
    EXPECT_EQ(Last("DrawTarget_LockRect")->Args[0], "8,8,24,24");
    EXPECT_EQ(image.Width, 16);
    Graphics_UnlockDrawTarget();
    const RECT inside{0, 0, 16, 16};
    EXPECT_EQ(Graphics_LockDrawTargetRect(&inside, &image, part, 0, 1, 0), 0) << "within its own size";
    Graphics_UnlockDrawTarget();
    FakeD3D11::g_Log.clear();
    // Each rectangle fails both ranges, 0 to 16 and 8 to 24. The first leaves the part at 28, the
    // second is one row too tall, the third begins one column too early and is too wide for the
    // own size, and the last has no width.
    for (const RECT& bad : {RECT{20, 20, 28, 28}, RECT{8, 8, 24, 25}, RECT{7, 8, 24, 24}, RECT{24, 8, 24, 24}})
        EXPECT_EQ(Graphics_LockDrawTargetRect(&bad, &image, part, 0, 1, 0), -1)
            << bad.left << "," << bad.top << "-" << bad.right << "," << bad.bottom;
    EXPECT_EQ(Graphics_LockDrawTargetRect(&own, &image, part, 0, 1, 1), -1) << "a piece the graph does not have";
    // The rectangle and the piece number are checked before the back end is asked, so none of the
    // refused calls has reached it.
    EXPECT_EQ(FakeD3D11::Count("DrawTarget_LockRect"), 0);
}

// The software screens are made at any size their image can hold, one wider or taller than any
// device's largest texture too. A screen whose image no software image can address is refused
// before the start has gone too far to fail, so that the start fails (a mode change then falls
// back to the mode before) instead of the program ending.
TEST_F(GraphicsCoreTest, SoftwareScreensAreMadeAtAnySizeTheirImageHolds)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    for (const auto& size : {std::pair{20000, 100}, std::pair{100, 20000}}) {
        Graphics_SetScreenSize(size.first, size.second);
        ASSERT_EQ(Graphics_Initialize(), 0) << size.first << " x " << size.second;
        EXPECT_EQ(g_GraphicsSettings.Screen.Width, size.first);
        EXPECT_EQ(g_GraphicsSettings.Screen.Height, size.second);
        EXPECT_EQ(MemImg_IsValid(&g_GraphicsSettings.AuxScreen), 1);
        // Ended inside the loop, because a start while graphics are running changes nothing and
        // the second size would never be tried.
        Graphics_Terminate();
    }
    struct Case {
        int Width, Height, Bits;
    };
    // These sizes sit where int arithmetic breaks. 65536 * 65536 is 2^32, which wraps to 0 in 32
    // bits and could pass for small. 46341 squared is 2147488281, just above the largest int.
    // 23171 squared fits, but times 4 bytes it is 2147580964, which does not.
    const int most = std::numeric_limits<int>::max();
    for (const Case& c : {Case{65536, 65536, 16}, Case{most, 480, 32}, Case{640, most, 16}, Case{46341, 46341, 16},
                          Case{23171, 23171, 32}, Case{most, most, 32}}) {
        Graphics_SetScreenSize(c.Width, c.Height);
        g_GraphicsSettings.ColorBits = c.Bits;
        EXPECT_EQ(Graphics_Initialize(), -1) << c.Width << " x " << c.Height << " x " << c.Bits;
        EXPECT_EQ(g_GraphicsSettings.Initialised, 0);
        EXPECT_EQ(MemImg_IsValid(&g_GraphicsSettings.Screen), 0);
    }
}

TEST_F(GraphicsCoreTest, TintChangesRecomputeTheVertexColourButFlagOnlyWhiteness)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    g_DrawState.Changed = 0;
    // White to red changes whether the tint is white, which is what sets Changed. The vertex
    // colour is 0xFF0000FF: full alpha on top and red in the lowest byte.
    SetDrawTint(255, 0, 0);
    EXPECT_EQ(g_DrawState.Changed, 1);
    EXPECT_EQ(Last("DrawColor_Update")->Args.back(), std::to_string(0xFF0000FFu)) << "R and B exchanged";
    g_DrawState.Changed = 0;
    // Red to green stays non-white, so Changed stays 0, yet the vertex colour must still be
    // recomputed or drawing would go on in red. The 300 is cut to 255.
    SetDrawTint(0, 300, 0);
    EXPECT_EQ(g_DrawState.Changed, 0);
    EXPECT_EQ(g_DrawState.TintGreen, 255);
    EXPECT_EQ(Last("DrawColor_Update")->Args.back(), std::to_string(0xFF00FF00u));
    // With this switch on, red moves from the lowest byte to the third: 0x80FF0000. The 0x80 on
    // top is the blend parameter 128, which has become the colour's alpha.
    g_GraphicsSettings.BgraVertexColors = 1;
    SetBlendMode(1, 128);
    SetDrawTint(255, 0, 0);
    EXPECT_EQ(Last("DrawColor_Update")->Args.back(), std::to_string(0x80FF0000u));
}

TEST_F(GraphicsCoreTest, BlendModesClampTheParameterAndRefuseUnknownModes)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    EXPECT_EQ(SetBlendMode(1, 300), 0);
    EXPECT_EQ(g_DrawState.BlendParam, 255);
    EXPECT_EQ(SetBlendMode(1, -5), 0);
    EXPECT_EQ(g_DrawState.BlendParam, 0);
    // 23 is the first number after entry 22 of the table. A refused mode must not store its
    // parameter either: the 0 from the last accepted call stays, not the 10 passed here.
    for (const int mode : {-1, 23, 1000}) {
        EXPECT_EQ(SetBlendMode(mode, 10), -1);
        EXPECT_EQ(g_DrawState.BlendMode, 1);
        EXPECT_EQ(g_DrawState.BlendParam, 0);
    }
    const BLEND_MODE& sub = g_BlendModeTable[16];
    EXPECT_EQ(sub.BlendOp, 3);
    EXPECT_EQ(g_BlendModeTable[14].SourceFactor, 2);
    EXPECT_EQ(g_BlendModeTable[22].ColorOp, 6);
}

TEST_F(GraphicsCoreTest, ClipRectanglesAreOrderedClampedAndMayBeEmpty)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    SelectDrawTarget(SCREEN_BACK);
    // The corners come in reversed and are swapped, giving 50 to 100 in both directions. Without
    // the ordering this would count as an empty area.
    SetDrawClipRect(100, 100, 50, 50);
    EXPECT_EQ(g_DrawState.DrawArea.left, 50);
    EXPECT_EQ(g_DrawState.DrawArea.bottom, 100);
    EXPECT_EQ(g_DrawState.EmptyArea, 0);
    SetDrawClipRect(-10, 0, 9999, 480);
    EXPECT_EQ(g_DrawState.DrawArea.left, 0);
    EXPECT_EQ(g_DrawState.DrawArea.right, 640);
    // No width is accepted and marked as empty, not turned into the whole target, so a caller can
    // clip everything away.
    SetDrawClipRect(0, 0, 0, 480);
    EXPECT_EQ(g_DrawState.EmptyArea, 1);
}

// The camera is not touched between the checks, so a changed answer shows that setting the draw
// area alone rebuilds the culling frustum, when the area shrinks and when it grows back.
TEST_F(GraphicsCoreTest, TheFrustumFollowsTheDrawArea)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    SelectDrawTarget(SCREEN_BACK);
    // A box around pixel (600, 240) on the z = 0 plane (world y grows upward).
    float box[8][3];
    // The three low bits of i choose low or high x, y and z, so 0 to 7 yields each corner once.
    // Corner 5 (binary 101), for example, is (610, 230, 10).
    for (int i = 0; i < 8; ++i) {
        box[i][0] = (i & 1) ? 610.f : 590.f;
        box[i][1] = (i & 2) ? 250.f : 230.f;
        box[i][2] = (i & 4) ? 10.f : -10.f;
    }
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(box), 0);
    SetDrawClipRect(0, 0, 320, 480);
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(box), 1) << "left of the area now";
    SetDrawClipRect(0, 0, 640, 480);
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(box), 0);
}

TEST_F(GraphicsCoreTest, CameraUpVectorIsMadePerpendicularAndTheFrustumCullsBoxes)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    SelectDrawTarget(SCREEN_BACK);
    // The camera looks along +z. Taking the part along that direction out of the up vector (0, 1,
    // 1) leaves (0, 1, 0), which is what the two checks below expect.
    const VEC3D eye{0, 0, -100}, target{0, 0, 0}, up{0, 1, 1};
    SetCameraLookAt(&eye, &target, &up);
    EXPECT_NEAR(g_Camera.Up.z, 0.0, 1e-12);
    EXPECT_NEAR(g_Camera.Up.y, 1.0, 1e-12);
    // The float form converts and gives the same camera.
    const DRAW_STATE doubles = g_DrawState;
    const VEC3F eyeF{0, 0, -100}, targetF{0, 0, 0}, upF{0, 1, 1};
    SetCameraLookAtF(&eyeF, &targetF, &upF);
    EXPECT_EQ(g_Camera.Position.z, -100.0);
    EXPECT_NEAR(g_Camera.Up.y, 1.0, 1e-12);
    EXPECT_EQ(0, std::memcmp(&g_Camera.View, &doubles.View, sizeof(MAT4D)));
    // Numbers its corners by the bits of i: the caller chooses the x range, while y and z run from
    // -10 to 10.
    auto box = [](float x0, float x1) {
        std::array<std::array<float, 3>, 8> c{};
        for (int i = 0; i < 8; ++i) c[i] = {(i & 1) ? x1 : x0, (i & 2) ? 10.f : -10.f, (i & 4) ? 10.f : -10.f};
        return c;
    };
    // `across` has four corners far outside and four in view. It must be kept, so one corner
    // outside is not enough to cull; `outside` has all eight beyond the same side.
    const auto inside = box(-5, 5), across = box(-1e6f, -5), outside = box(-1e6f, -1e5f);
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(reinterpret_cast<const float(*)[3]>(inside.data())), 0);
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(reinterpret_cast<const float(*)[3]>(across.data())), 0);
    EXPECT_EQ(Graphics_IsBoxOutsideFrustum(reinterpret_cast<const float(*)[3]>(outside.data())), 1);
}

TEST_F(GraphicsCoreTest, LightsTakeDeviceSlotsByTypeAndFreedSlotsSwitchOff)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    // Every light here is created as a directional one, and two are then given another type by
    // writing the record. The low 16 bits of a handle are the index of its record.
    const int point = CreateDirectionalLight(0, 0, 1);
    LIGHT_RECORD* record = g_Lights.Records[point & 0xFFFF];
    record->Param.Type = 1;
    const int spot = CreateDirectionalLight(0, 1, 0);
    g_Lights.Records[spot & 0xFFFF]->Param.Type = 2;
    const int directional = CreateDirectionalLight(3, 0, 4);
    // (3, 0, 4) has length 5, so the stored direction is normalised to (0.6, 0, 0.8).
    EXPECT_FLOAT_EQ(g_Lights.Records[directional & 0xFFFF]->Param.Direction[0], 0.6f);
    FakeD3D11::g_Log.clear();
    Graphics_ApplyLights();
    // Default light and the new directional one first, then the spot, then the point light.
    EXPECT_EQ(g_Lights.DeviceSlotsUsed, 4);
    EXPECT_EQ(g_Lights.DeviceSlotMap[0], g_Lights.DefaultLight & 0xFFFF);
    EXPECT_EQ(g_Lights.DeviceSlotMap[1], directional & 0xFFFF);
    EXPECT_EQ(g_Lights.DeviceSlotMap[2], spot & 0xFFFF);
    EXPECT_EQ(g_Lights.DeviceSlotMap[3], point & 0xFFFF);
    // With nothing changed since the last call, only the lighting switch is sent again and no
    // light is transferred a second time.
    FakeD3D11::g_Log.clear();
    Graphics_ApplyLights();
    EXPECT_EQ(FakeD3D11::Names(), (std::vector<std::string>{"DeviceState_SetLighting"})) << "nothing changed";
    // The second deletion uses a handle whose light is gone and must be refused; it must not hit
    // whatever takes the record later.
    EXPECT_EQ(DeleteLight(spot), 0);
    EXPECT_EQ(DeleteLight(spot), -1);
    FakeD3D11::g_Log.clear();
    Graphics_ApplyLights();
    // Without the spot only three lights remain, filling slots 0 to 2. Slot 3 held the point light
    // before and has to be switched off, or the device would go on using its old contents.
    const FakeD3D11::Call* off = Last("Light_SetEnable");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->Args, (std::vector<std::string>{"3", "0"}));
    Graphics_DeleteAllLights();
    EXPECT_EQ(g_Lights.LiveCount, 1) << "the default light stays";
    // No direction: refused. Components whose squares no float holds still give their direction.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::array<float, 3>& v : {std::array<float, 3>{0, 0, 0}, {nan, 0, 1}, {inf, 0, 1}, {0, -inf, inf}})
        EXPECT_EQ(CreateDirectionalLight(v[0], v[1], v[2]), -1) << v[0] << " " << v[1] << " " << v[2];
    // In float, 3e30 squared would be 9e60 and overflow to infinity. The length is 5e30, so a
    // calculation that avoids the overflow gives 0.6 and -0.8.
    const int far = CreateDirectionalLight(3e30f, 0, -4e30f);
    ASSERT_GT(far, 0);
    const float* direction = g_Lights.Records[far & 0xFFFF]->Param.Direction;
    EXPECT_FLOAT_EQ(direction[0], 0.6f);
    EXPECT_FLOAT_EQ(direction[2], -0.8f);
}

// Graphics are not started here, so there is no default light: the whole table is free to fill,
// and the live count can go back to 0 at the end.
TEST_F(GraphicsCoreTest, LightCheckValuesWrapAndAFullTableRefuses)
{
    int check = -1;
    // 1100 rounds are more than the 1023 check values from 0 to 1022, so the wrap is certain to be
    // met at least once.
    for (int i = 0; i < 1100; ++i) {
        const int light = CreateDirectionalLight(1, 0, 0);
        ASSERT_GE(light, 0);
        // The check value sits in 10 bits above the 16-bit record index. It rises by one with each
        // light, so a handle kept from a deleted light does not match the next one.
        const int next = (light >> 16) & 0x3FF;
        if (check >= 0) {
            EXPECT_EQ(next, check == 1022 ? 0 : check + 1);
        }
        check = next;
        DeleteLight(light);
    }
    for (int i = 0; i < LIGHT_MAX; ++i) ASSERT_GE(CreateDirectionalLight(1, 0, 0), 0);
    // One more than LIGHT_MAX is refused with -1, and none of the existing lights is given up for
    // it.
    EXPECT_EQ(CreateDirectionalLight(1, 0, 0), -1);
    for (LIGHT_RECORD* r : g_Lights.Records)
        if (r != nullptr) DeleteLight(r->Handle);
    EXPECT_EQ(g_Lights.LiveCount, 0);
}

// ---- Display modes ---------------------------------------------------------------------------

namespace {

// Builds one fake monitor. The depth applies to the desktop mode and the offered modes alike, and
// the refresh rate is 60 for all of them.
PlatformTest::Display Monitor(int width, int height, std::vector<std::pair<int, int>> sizes, int bits = 32)
{
    PlatformTest::Display d;
    d.current = {width, height, bits, 60};
    for (const auto& s : sizes) d.modes.push_back({s.first, s.second, bits, 60});
    return d;
}

}  // namespace

TEST_F(GraphicsCoreTest, TheChooserPrefersTheSmallestWholeMultipleThenTheDesktop)
{
    struct Case {
        std::vector<std::pair<int, int>> modes;
        DISPLAY_MODE wanted;
        int effective;
    };
    // The wanted screen is 640 x 480. The first monitor offers it exactly. The second has twice
    // its size, 1280 x 960. In the third, 800 x 600 is 1.25 times the size and no whole multiple,
    // so the desktop mode is taken although it is larger.
    const Case cases[] = {
        {{{640, 480}, {1280, 960}, {1920, 1080}}, {640, 480, 32, 60}, 0},
        {{{1280, 960}, {1920, 1080}}, {1280, 960, 32, 60}, 2},
        {{{1920, 1080}, {800, 600}}, {1920, 1080, 32, 60}, 1},
    };
    for (const Case& c : cases) {
        PlatformTest::SetDisplays({Monitor(1920, 1080, c.modes)});
        // Drops what is remembered about the monitors, so that each case is chosen from the
        // displays set just above and not from those of the case before.
        Graphics_FreeDisplayInfo();
        g_GraphicsSettings.SetWidth = 640;
        g_GraphicsSettings.SetHeight = 480;
        g_GraphicsSettings.ColorBits = 32;
        Graphics_ChooseFullScreenDisplayMode();
        const DISPLAY_MODE& m = g_GraphicsSettings.FullScreenMode;
        EXPECT_EQ(m.Width, c.wanted.Width);
        EXPECT_EQ(m.Height, c.wanted.Height);
        EXPECT_EQ(g_GraphicsSettings.EffectiveFullScreenMode, c.effective);
    }
    // The desktop case: fitted to 1440 x 1080 at left 240.
    g_GraphicsSettings.EffectiveWidth = 640;
    g_GraphicsSettings.EffectiveHeight = 480;
    // Uses the 1920 x 1080 mode the last case left behind. The scale is the smaller of 1920 / 640
    // = 3 and 1080 / 480 = 2.25, so the width is 1440 and the bar on each side is (1920 - 1440) /
    // 2 = 240.
    ASSERT_EQ(Graphics_UpdateFullScreenFitRect(), 0);
    EXPECT_EQ(g_GraphicsSettings.FitRect.left, 240);
    EXPECT_EQ(g_GraphicsSettings.FitRect.right, 1680);
    EXPECT_EQ(g_GraphicsSettings.FitRect.bottom, 1080);
    int x = 0, y = 0;
    // The centre of the fitted picture must map to the centre of the screen: (960 - 240) * 640 /
    // 1440 = 320 and 540 * 480 / 1080 = 240.
    ASSERT_EQ(Graphics_ClientToScreenPos(240 + 1440 / 2, 540, &x, &y), 0);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
}

TEST_F(GraphicsCoreTest, FitRectangleAndModeQueries)
{
    PlatformTest::SetDisplays({Monitor(1280, 1024, {{1280, 1024}, {800, 600}})});
    g_GraphicsSettings.EffectiveFullScreenMode = 2;
    g_GraphicsSettings.FullScreenMode = DISPLAY_MODE{1280, 1024, 32, 60};
    // The fixture's 640 x 480 fits twice into 1280 but 2.13 times into 1024, so the scale is 2.
    // The picture is 1280 x 960, with bars of (1024 - 960) / 2 = 32 above and below.
    ASSERT_EQ(Graphics_UpdateFullScreenFitRect(), 0);
    const RECT& r = g_GraphicsSettings.FitRect;
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 32, 1280, 992}));
    const int count = GetDisplayModeCount(0);
    ASSERT_GE(count, 2);
    DISPLAY_MODE mode;
    // An index equal to the count is one past the last mode. The output is filled with -1 instead
    // of being left as it was; the same goes for the monitor number 1 below, as only monitor 0
    // exists.
    GetDisplayModeInfo(&mode, count, 0);
    EXPECT_EQ(mode.Width, -1);
    GetDisplayModeInfo(&mode, 0, 1);
    EXPECT_EQ(mode.ColorBits, -1);
    EXPECT_EQ(GetDisplayModeCount(-1), -1);
    EXPECT_EQ(GetDisplayModeCount(1), -1);
}

// Without a display mode ({-1, -1, -1, -1}, a monitor that offered none) or with an empty screen
// there is no fit rectangle, and client positions are not mapped through one (no division by its
// empty width or height); the outputs stay as they were.
TEST_F(GraphicsCoreTest, WithoutAFitRectangleClientPositionsAreNotMapped)
{
    // One row lacks a display mode, the others have a screen with no width or no height. Each
    // would otherwise put a zero or negative size into the scale.
    const struct {
        DISPLAY_MODE mode;
        int screenWidth, screenHeight;
    } cases[] = {{{-1, -1, -1, -1}, 640, 480}, {{1280, 1024, 32, 60}, 0, 480}, {{1280, 1024, 32, 60}, 640, 0}};
    for (const auto& c : cases) {
        g_GraphicsSettings.EffectiveFullScreenMode = 2;
        g_GraphicsSettings.FullScreenMode = c.mode;
        g_GraphicsSettings.EffectiveWidth = c.screenWidth;
        g_GraphicsSettings.EffectiveHeight = c.screenHeight;
        EXPECT_EQ(Graphics_UpdateFullScreenFitRect(), -1) << c.mode.Width << " " << c.screenWidth;
        // Markers again: besides the -1, the position must stay 7, so a caller that ignores the
        // result does not receive an infinite or meaningless one.
        int x = 7, y = 7;
        EXPECT_EQ(Graphics_ClientToScreenPos(100, 100, &x, &y), -1);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 7);
    }
}

TEST_F(GraphicsCoreTest, ARefusedRefreshRateIsDroppedForTheSecondAttempt)
{
    PlatformTest::SetDisplays({Monitor(1280, 1024, {{640, 480}})});
    g_GraphicsSettings.SetWidth = 640;
    g_GraphicsSettings.SetHeight = 480;
    g_GraphicsSettings.ColorBits = 32;
    // The monitor offers 640 x 480 at 60 only, so the first attempt with 75 fails. The second
    // leaves the rate out and succeeds, and the stored 0 records that no particular rate is in
    // force.
    g_GraphicsSettings.RefreshRate = 75;
    EXPECT_EQ(Graphics_ApplyFullScreenDisplayMode(), 0);
    EXPECT_EQ(g_GraphicsSettings.RefreshRate, 0);
    EXPECT_EQ(g_GraphicsSettings.DisplayChanged, 1);
    EXPECT_EQ(g_GraphicsSettings.BlackClearCount, 10);
    // A null mode returns the display to its default settings, undoing the change made by this
    // test.
    ChangeDisplaySettingsA(nullptr, 0);
}

// ---- What the core keeps for other modules ------------------------------------------------------

TEST_F(GraphicsCoreTest, EndDeletesModelsAndModelBasesButLeavesTheirTypes)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    ASSERT_EQ(Model_Initialize(), 0);
    // Bare handles without model data are enough here: the test is about who deletes them and who
    // ends their types.
    const int base = Handle_Create(HANDLE_TYPE_MODEL_BASE, 0, -1);
    const int model = Handle_Create(HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_GT(base, 0);
    ASSERT_GT(model, 0);

    EXPECT_EQ(Graphics_Terminate(), 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].LiveCount, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].LiveCount, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised, 1) << "the types stay until models end";
    EXPECT_EQ(Model_Terminate(), 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised, 0);

    // Without a device the model types are not registered.
    g_GraphicsSettings.SoftwareOnly = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    // Reports success although it registers nothing, so a caller need not ask first whether there
    // is a device. The end below succeeds in the same way.
    EXPECT_EQ(Model_Initialize(), 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised, 0);
    EXPECT_EQ(Model_Terminate(), 0);
}

TEST_F(GraphicsCoreTest, StartPutsTheGraphAndImageDefaultsBack)
{
    // Each value is set to something other than its default before the start, so the checks can
    // only pass if the start writes the defaults back.
    g_GraphCreateDefaults.Settings.ColorBits = 32;
    g_GraphCreateDefaults.Settings.AlphaTest = 0;
    BaseImage_ColorKeyOnLoad = 0;
    ASSERT_EQ(Graphics_Initialize(), 0);
    EXPECT_EQ(g_GraphCreateDefaults.Settings.ColorBits, 0);
    EXPECT_EQ(g_GraphCreateDefaults.Settings.AlphaTest, 1);
    EXPECT_EQ(BaseImage_ColorKeyOnLoad, 1);
}

TEST_F(GraphicsCoreTest, TheSoftwareBlendGraphIsTheSharedImageUntilItsHandleGoes)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    int sheet = -1;
    const int part = SubGraphOfBlank(32, 32, 8, 8, 16, 16, &sheet);
    ASSERT_GT(part, 0);
    // Sheet and part share one original. Its image is the full 32 x 32 one, and that is what the
    // selection must point to, not a 16 x 16 cut.
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(part, 1);

    EXPECT_EQ(SelectBlendGraph(part, 300, -5), 0);
    EXPECT_EQ(g_GraphicsSettings.BlendGraphImage, &record->Original->Image) << "the whole shared image";
    EXPECT_EQ(g_DrawState.BlendBorderParam, 255);
    EXPECT_EQ(g_DrawState.BlendBorderRange, 0);
    EXPECT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    EXPECT_EQ(g_GraphicsSettings.BlendGraphImage, nullptr);
    EXPECT_EQ(g_DrawState.BlendGraph, -1);

    EXPECT_EQ(SelectBlendGraph(part, 10, 10), 0);
    // Flipping bit 16 keeps the index but changes the handle's check value, as with a handle whose
    // graph was deleted. The earlier selection must survive the refusal.
    EXPECT_EQ(SelectBlendGraph(part ^ (1 << 16), 10, 10), -1) << "a stale handle changes nothing";
    EXPECT_EQ(g_GraphicsSettings.BlendGraphImage, &record->Original->Image);
    // The sheet still exists at this point, yet the pointer is cleared: the blend graph is tied to
    // the selected handle, not to the life of the shared image.
    EXPECT_EQ(Handle_Delete(part), 0);
    EXPECT_EQ(g_GraphicsSettings.BlendGraphImage, nullptr) << "nothing left pointing at a gone graph";
    EXPECT_EQ(Handle_Delete(sheet), 0);
}

TEST_F(GraphicsCoreTest, TheOnScreenLogIsDrawnWithNeutralSettingsThatArePutBack)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    g_SystemState.Initialised = 1;
    // The log needs a main window (only its existence is asked) and a device.
    EXPECT_EQ(Log_EnableScreenLog(1), -1);
    // Any non-null value will do as the window handle here. It is set back to null at the end of
    // the test, so the teardown does not work with an invented window.
    g_Window.Run.MainWindow = reinterpret_cast<HWND>(&g_Window);
    FakeD3D11::g_Results["D3D11API_Device_IsCreated"] = 0;
    EXPECT_EQ(Log_EnableScreenLog(1), -1);
    FakeD3D11::g_Results["D3D11API_Device_IsCreated"] = 1;
    ASSERT_EQ(Log_EnableScreenLog(1), 0);
    EXPECT_EQ(Log_IsScreenLogEnabled(), 1);
    // Valid lines run from 0 to 79. Text that is too long is shortened and still accepted, whereas
    // a line number outside the range is refused.
    EXPECT_EQ(Log_SetScreenLogLine(0, u"ログ"), 0);
    EXPECT_EQ(Log_SetScreenLogLine(79, std::u16string(300, u'x').c_str()), 0) << "cut to the line";
    EXPECT_EQ(Log_SetScreenLogLine(80, u"x"), -1);
    EXPECT_EQ(Log_SetScreenLogLine(-1, u"x"), -1);

    // The area, blend mode and tint are all set away from neutral, so both the log's own settings
    // and their restoration can be seen.
    SetDrawClipRect(10, 20, 30, 40);
    SetBlendMode(1, 128);
    SetDrawTint(10, 20, 30);
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Graphics_Present(), 0);
    // The first application opens the whole screen for the log, the second puts the caller's area
    // back, and only then is the picture shown. As an assertion it also makes sure the log has the
    // entry that is indexed next.
    ASSERT_EQ(Only({"DrawArea_Apply", "Present"}),
              (std::vector<std::string>{"DrawArea_Apply", "DrawArea_Apply", "Present"}));
    EXPECT_EQ(FakeD3D11::g_Log[0].Name, "DrawArea_Apply");
    EXPECT_EQ(FakeD3D11::g_Log[0].Args, (std::vector<std::string>{"0", "0", "640", "480"}));
    const RECT area = g_DrawState.DrawArea;
    EXPECT_EQ((std::array<int, 4>{area.left, area.top, area.right, area.bottom}), (std::array<int, 4>{10, 20, 30, 40}));
    EXPECT_EQ(g_DrawState.BlendMode, 1);
    EXPECT_EQ(g_DrawState.BlendParam, 128);
    EXPECT_EQ((std::array<int, 3>{g_DrawState.TintRed, g_DrawState.TintGreen, g_DrawState.TintBlue}),
              (std::array<int, 3>{10, 20, 30}));
    EXPECT_EQ(g_GraphicsSettings.InPresent, 0);

    EXPECT_EQ(Log_ScreenLogTerminate(), 0);
    EXPECT_EQ(Log_IsScreenLogEnabled(), 0);
    FakeD3D11::g_Log.clear();
    // With the log off, a present no longer touches the draw area, so the two applications above
    // came from drawing the log.
    EXPECT_EQ(Graphics_Present(), 0);
    EXPECT_EQ(Only({"DrawArea_Apply", "Present"}), (std::vector<std::string>{"Present"}));
    g_Window.Run.MainWindow = nullptr;
}

TEST_F(GraphicsCoreTest, ChangingTheTargetKeepsTheMaskSwitchAndGrowsTheMaskScreen)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS drawable;
    Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
    const int small = CreateBlankGraph(&drawable, 64, 32, 0, 0, nullptr);
    const int big = CreateBlankGraph(&drawable, 800, 600, 0, 0, nullptr);
    ASSERT_GT(small, 0);
    ASSERT_GT(big, 0);
    const GRAPH_HANDLE_DATA* smallRecord = Graphics_GetGraphRecord(small, 1);

    // No operation of the library sets the created flag; a mask screen that has it works.
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    g_MaskScreen.Created = 1;
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &g_MaskScreen.DrawScreen);
    // The mask is on during the change. 64 x 32 fits into the 640 x 480 mask screen, so its size
    // stays and drawing still goes to the mask's own image instead of the new target.
    ASSERT_EQ(SelectDrawTarget(small), 0);
    EXPECT_EQ(g_MaskScreen.UseRequested, 1) << "the switch is put back";
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &g_MaskScreen.DrawScreen);
    EXPECT_EQ((std::array<int, 2>{g_MaskScreen.Width, g_MaskScreen.Height}), (std::array<int, 2>{640, 480}));
    // Only when the mask is switched off does the drawing image become that of the graph selected
    // earlier, so the selection was remembered behind the mask.
    ASSERT_EQ(Mask_EnableScreen(0), 0);
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &smallRecord->Image);
    // 800 x 600 does not fit into 640 x 480, so the mask screen is made again at the new size,
    // even though the mask is switched off.
    ASSERT_EQ(SelectDrawTarget(big), 0);
    EXPECT_EQ(g_MaskScreen.UseRequested, 0);
    EXPECT_EQ((std::array<int, 2>{g_MaskScreen.Width, g_MaskScreen.Height}), (std::array<int, 2>{800, 600}));
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &Graphics_GetGraphRecord(big, 1)->Image);

    // A shadow map left being drawn is ended by the next target change.
    g_DrawState.ShadowMapDrawActive = 1;
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(g_DrawState.ShadowMapDrawActive, 0);
    EXPECT_EQ(g_GraphicsSettings.DrawTargetImage, &g_GraphicsSettings.Screen);
}

TEST_F(GraphicsCoreTest, APendingMaskedPassIsClosedByTheDrawAreaAndThePresent)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    g_SystemState.Initialised = 1;
    // No operation of the library sets the created flag; a mask screen that has it works.
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    g_MaskScreen.Created = 1;
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    ASSERT_EQ(g_MaskScreen.Active, 1);
    // Round 0 closes the pass by setting a draw area, round 1 by presenting. The clip rectangle
    // from round 0 stays, so the second pass is opened over that smaller area.
    for (const int present : {0, 1}) {
        // A pass opened over the whole area and left open (as a held-back model draw leaves it).
        ASSERT_EQ(Mask_BeginMaskedDraw(g_DrawState.DrawArea), 0);
        g_MaskScreen.Pending = 1;
        FakeD3D11::g_Log.clear();
        if (present != 0) {
            EXPECT_EQ(Graphics_Present(), 0);
        } else {
            EXPECT_EQ(SetDrawClipRect(1, 2, 30, 40), 0);
        }
        EXPECT_EQ(g_MaskScreen.Pending, 0) << present;
        EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 1) << present;
        // The order matters because the pass was opened for the old area: it has to be finished
        // before that area changes or the picture is shown.
        EXPECT_EQ(FakeD3D11::g_Log.front().Name, "Mask_EndDraw") << "before anything else";
    }
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(Graphics_Present(), 0);
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 0) << "nothing pending";
}

TEST_F(GraphicsCoreTest, FontsStartWithGraphicsAndEndWithThemEvenWhenGraphicsNeverCameUp)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    // Font_Startup serves as a probe: it returns -1 when the fonts are already running and 0 when
    // it had to start them.
    EXPECT_EQ(Font_Startup(), -1) << "started by the graphics start";
    EXPECT_EQ(Graphics_Terminate(), 0);
    // Besides probing, this leaves the fonts running while graphics are down, which is the state
    // the last part of the test needs.
    EXPECT_EQ(Font_Startup(), 0) << "ended by the graphics end";
    EXPECT_EQ(g_GraphicsSettings.Initialised, 0);
    // Graphics have nothing to end now, but the call must still end the fonts and not return
    // early. The failing shutdown below shows that it did.
    EXPECT_EQ(Graphics_Terminate(), 0);
    EXPECT_EQ(Font_Shutdown(), -1) << "ended although graphics were down";
}
