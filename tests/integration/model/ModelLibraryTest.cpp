// The model module with the library up in a real window: the handle types on Direct3D 11 only,
// the built-in textures made on first use and remade after a device rebuild, model textures
// refilled, the vertex buffers released and set up again around the rebuild, the held-back draw
// drawn by every Direct3D 11 step that changes the next draw, and the end.
#include <functional>
#include <vector>

#include "../spine/SpineTest.h"
#include "CountingModelBackEnd.h"
#include "ModelDescription.h"
#include "ModelTestTexture.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Mask.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "model/VqModelBuilder.h"

using namespace ViRez;

namespace {

class ModelLibraryTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        CountingModelBackEnd::Reset();
        Model_SetBackEnd(GRAPHICS_API_D3D11, &CountingModelBackEnd::g_Ops);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        EXPECT_EQ(CountingModelBackEnd::LiveDeviceBuffers(), 0);
        Model_SetBackEnd(GRAPHICS_API_D3D11, nullptr);
    }
};

}  // namespace

TEST_F(ModelLibraryTest, BuiltInTexturesAreMadeOnceAndRemadeAfterARebuild)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    ASSERT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised, 1);
    ASSERT_EQ(g_ModelState.Initialised, 1);

    MODEL_BUILD_FRAME frame{-1, {-1, -1, -1}, {1, 1, 1}, 0, 0};
    MODEL_BUILD_TEXTURE texture{kTexture, sizeof kTexture, nullptr, 0, 0, 1.0f, 0};
    MODEL_BUILD_MATERIAL material{{1, 1, 1, 1}, 1, 255, 0, 0};
    MODEL_BUILD_MESH mesh{0, 0, 1, 4, 0, 0, 0, 0};
    MODEL_BUILD_LIST list{0, 0, 4, 6, 0, 0, 1, 0};
    MODEL_BUILD_DESC desc{};
    desc.Frames = &frame;
    desc.FrameCount = 1;
    desc.Textures = &texture;
    desc.TextureCount = 1;
    desc.Materials = &material;
    desc.MaterialCount = 1;
    desc.Meshes = &mesh;
    desc.MeshCount = 1;
    desc.Lists = &list;
    desc.ListCount = 1;
    const int base = ModelBuilder_CreateModelBase(&desc);
    ASSERT_GE(base, 0);
    const int textureGraph = Model_GetModelBaseRecord(base, 0)->Textures[0].Graph;
    ASSERT_GE(textureGraph, 0);
    int width = 0, height = 0;
    EXPECT_EQ(GetGraphSurfaceSize(textureGraph, &width, &height), 0);
    EXPECT_EQ(width, 2);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    ASSERT_EQ(Model_SetupModelBaseVertexBuffer(base, 1, 0), 0);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.BlockCreates, 1);

    Model_CreateDefaultTextures();
    const int white = g_ModelState.WhiteTexture;
    ASSERT_GE(white, 0);
    ASSERT_GE(g_ModelState.BlackTexture, 0);
    EXPECT_EQ(Graphics_GetGraphRecord(white, 0)->ReleaseOnDeviceLost, 1);
    const int toon = Model_GetDefaultToonTexture(-1);
    ASSERT_GE(toon, 0);
    EXPECT_EQ(Model_GetDefaultToonTexture(-1), toon);  // made once
    EXPECT_EQ(GetGraphSurfaceSize(toon, &width, &height), 0);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 8);
    const int grey = Model_GetDefaultToonTexture(-2);
    ASSERT_GE(grey, 0);
    EXPECT_EQ(Model_ReloadGreyRampTexture(grey), grey);
    EXPECT_EQ(Model_GetDefaultToonTexture(0), -1);

    // The rebuild deletes the built-in graphs (their fields become -1), refills the model
    // texture in its handle and sets the base's buffers up again.
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(g_ModelState.WhiteTexture, -1);
    EXPECT_EQ(g_ModelState.BlackTexture, -1);
    EXPECT_EQ(g_ModelState.ToonRampTexture, -1);
    EXPECT_EQ(g_ModelState.GreyRampTexture, -1);
    EXPECT_EQ(Graphics_IsValidGraph(textureGraph), 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.BlockReleases, 1);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.BlockCreates, 2);
    EXPECT_EQ(Model_GetModelBaseRecord(base, 0)->VertexBuffersSetUp, 1);
    const int toonAgain = Model_GetDefaultToonTexture(-1);
    EXPECT_GE(toonAgain, 0);
    EXPECT_EQ(Model_GetDefaultToonTexture(-1), toonAgain);
    EXPECT_EQ(Model_RestoreAllTextures(), 0);

    // The end takes the Model, then the base with its texture graph.
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised, 0);
    EXPECT_EQ(g_ModelState.Initialised, 0);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Terminates, 1);
}

// Every step of the Direct3D 11 device that changes what the next draw meets (a changing state
// setter, the mask target's choice, the present, the sub back buffer's creation, the simple
// transfer) draws the held-back model draw first, once.
TEST_F(ModelLibraryTest, EveryDirect3D11StepThatChangesTheNextDrawDrawsTheHeldBackModelFirst)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    ModelDescription d;
    d.AddFrame(-1);
    d.AddMesh(0, 0);
    const int model = ModelBuilder_CreateModel(d.Build());
    MODEL_HANDLE_DATA* record = Model_GetModelRecord(model, 0);
    ASSERT_NE(record, nullptr);
    const D3D11_OUTPUT_WINDOW& window = g_D3D11OutputWindows.Windows[0];
    const D3D11_SUB_BACK_BUFFER& sub = g_D3D11SubBackBuffer;
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a changing state setter",
         [] { Graphics_D3D11_DeviceState_SetZEnable(g_D3D11StateCache.DepthStencil.DepthEnable != 0 ? 0 : 1); }},
        {"the mask target's choice", [] { Graphics_D3D11_Mask_SelectTarget(); }},
        // Before the sub back buffer exists, so that no transfer of the present draws it.
        {"the present", [] { Graphics_D3D11_Present(); }},
        {"the sub back buffer's creation", [] { Graphics_D3D11_SubBackBuffer_Create(); }},
        {"the simple transfer",
         [&] {
             Graphics_D3D11_SimpleTransfer_Draw(window.BackBuffer, window.ShaderResourceView, nullptr, sub.Texture,
                                                sub.RenderTargetView, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
         }},
    };
    for (const Case& c : cases) {
        const int begun = CountingModelBackEnd::g_Counts.Begin;
        g_ModelState.PendingModel = record;
        c.run();
        EXPECT_EQ(g_ModelState.PendingModel, nullptr) << c.name;
        EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, begun + 1) << c.name;
    }
    ASSERT_NE(sub.Texture, nullptr);
    // A setter given the value in force changes nothing: the draw stays held back.
    g_ModelState.PendingModel = record;
    const int begun = CountingModelBackEnd::g_Counts.Begin;
    Graphics_D3D11_DeviceState_SetZEnable(g_D3D11StateCache.DepthStencil.DepthEnable);
    EXPECT_EQ(g_ModelState.PendingModel, record);
    EXPECT_EQ(CountingModelBackEnd::g_Counts.Begin, begun);
    g_ModelState.PendingModel = nullptr;
}

TEST_F(ModelLibraryTest, TheSoftwarePathHasNoModelTypes)
{
    EnableHardwareRendering(0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_MODEL].Initialised, 0);
    EXPECT_EQ(Model_SetupAllVertexBuffers(0), -1);
    EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
    EXPECT_EQ(Model_RestoreAllTextures(), -1);
    EXPECT_EQ(EndLibrary(), 0);
}
