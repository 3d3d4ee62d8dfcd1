// Model meshes drawn through the Direct3D 9 back end in a real 640 x 480 window. With no model
// shader package the fixed-function route lights a red quad as the device's lighting rules say and
// a two-bone mesh is bent by the CPU skinning; with the tests' small shader package in place the
// shader route draws both the same from the device buffers. A mask in use lets the model through
// where it shows drawing only.
#include <cmath>
#include <cstring>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "MaskScreenSupport.h"
#include "ModelD3D9TestShaders.h"
#include "ModelLitColour.h"
#include "ModelTwoBoneSkin.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelBuilder.h"

using namespace ViRez;

namespace {

class ModelD3D9DrawTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D9Test::Reset();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        Start(0);
    }
    // Starts the library on Direct3D 9 with the test camera, the screen multisampled with
    // `samples` samples (0: none).
    void Start(int samples)
    {
        g_GraphicsSettings.MultiSampleCount = samples;
        Model_SetBackEnd(GRAPHICS_API_D3D9, nullptr);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // Camera at the origin looking along +z; x and y halved: the quad -1..1 at z = 5 covers
        // the middle of the screen (160..480, 120..360).
        MAT4D view{}, projection{};
        for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
        projection.m[0][0] = 0.5;
        projection.m[1][1] = 0.5;
        projection.m[2][2] = 0.1;
        projection.m[3][3] = 1.0;
        Graphics_SetViewMatrix(&view);
        SetCameraScreenCenter(320.0, 240.0);
        Graphics_SetProjectionMatrixUser(&projection);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }
    // A base of one frame, one untextured material and one list of `kind` (a quad of four
    // vertices, indices 0 1 2 / 2 1 3, white vertex colours, normal (0, 0, -1)); place(list,
    // vertex, x, y) writes each vertex's record; the buffers are set up.
    template <class Place> static int BuildQuadBase(int kind, int bones, Place place)
    {
        MODEL_BUILD_FRAME frame{-1, {-10, -10, -10}, {10, 10, 10}, 1, 0};
        MODEL_BUILD_MATERIAL material{{1, 1, 1, 1}, 0, 255, -1, 0};
        MODEL_BUILD_MESH mesh{0, 0, 1, 4, 0, 0, 0, 0};
        MODEL_BUILD_LIST list{0, kind, 4, 6, 0, bones, 1, 2};
        MODEL_BUILD_DESC desc{};
        desc.Frames = &frame;
        desc.FrameCount = 1;
        desc.Materials = &material;
        desc.MaterialCount = 1;
        desc.Meshes = &mesh;
        desc.MeshCount = 1;
        desc.Lists = &list;
        desc.ListCount = 1;
        const int base = ModelBuilder_CreateModelBase(&desc);
        if (base < 0) return -1;
        MODELBASE_HANDLE_DATA* record = Model_GetModelBaseRecord(base, 0);
        MODELBASE_TRIANGLE_LIST* l = &record->TriangleLists[0];
        static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(l->Indices, kIndices, sizeof kIndices);
        MODELBASE_MESH* m = &record->Meshes[0];
        static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int v = 0; v < 4; ++v) {
            place(l, v, kCorners[v][0], kCorners[v][1]);
            auto* vertex =
                reinterpret_cast<MODELBASE_MESH_VERTEX*>(m->Vertices + static_cast<size_t>(v) * m->VertexSize);
            std::memset(vertex->Diffuse, 0xFF, 4);
            std::memset(vertex->Specular, 0, 4);
        }
        const float normal[3] = {0, 0, -1};
        std::memcpy(record->Frames[0].Normals[0].Normal, normal, 12);
        record->Frames[0].SkinBoneCount = bones;
        EXPECT_EQ(Model_SetupModelBaseVertexBuffer(base, 1, 0), 0);
        return base;
    }
    static DrawTargetPicture DrawAndRead(int model)
    {
        ClearDrawTarget(nullptr);
        Model_DrawModelMeshes(Model_GetModelRecord(model, 0));
        Graphics_FlushPendingDraws();
        return DrawTargetPicture::ReadBackScreen();
    }
    // A red quad at z = 5 facing a directional light along +z; `model` and its material out.
    void BuildRedQuad(int* modelOut, MODEL_MATERIAL** materialOut)
    {
        EnableLighting(1);
        ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
        const int base = BuildQuadBase(0, 0, [](MODELBASE_TRIANGLE_LIST* list, int v, float x, float y) {
            auto* r = const_cast<MODEL_POSITION_RIGID*>(
                static_cast<const MODEL_POSITION_RIGID*>(Model_GetListPositionRecord(list, v)));
            r->Position[0] = x;
            r->Position[1] = y;
            r->Position[2] = 5.0f;
            r->Normal[2] = -1.0f;
        });
        ASSERT_GE(base, 0);
        const int model = ModelBuilder_CreateModel(base);
        ASSERT_GE(model, 0);
        MODEL_MATERIAL& material = *Model_GetModelRecord(model, 0)->Meshes[0].Material;
        const float red[4] = {1, 0, 0, 1};
        std::memcpy(material.Diffuse, red, sizeof red);
        *modelOut = model;
        *materialOut = &material;
    }
    // A band on two bones whose second bone turns 90 degrees about z, drawn unlit: the picture.
    void DrawBentBand(DrawTargetPicture* out)
    {
        // Vertices 0 and 2 on bone 0 (identity), 1 and 3 on bone 1 (90 degrees about z): the right
        // end of the band swings to the top.
        const int base = BuildQuadBase(1, 2, [](MODELBASE_TRIANGLE_LIST* list, int v, float, float) {
            static const float kCorners[4][2] = {{-1, 0.2f}, {0.5f, 0.2f}, {-1, -0.2f}, {0.5f, -0.2f}};
            auto* r = const_cast<MODEL_POSITION_SKIN4*>(
                static_cast<const MODEL_POSITION_SKIN4*>(Model_GetListPositionRecord(list, v)));
            r->Position[0] = kCorners[v][0];
            r->Position[1] = kCorners[v][1];
            r->Position[2] = 5.0f;
            r->Normal[2] = -1.0f;
            const uint8_t indices[4] = {static_cast<uint8_t>(v % 2), 0, 0, 0};
            std::memcpy(r->Indices, indices, 4);
            const float weights[4] = {1, 0, 0, 0};
            std::memcpy(r->Weights, weights, 16);
        });
        ASSERT_GE(base, 0);
        MODELBASE_TRIANGLE_LIST& list = Model_GetModelBaseRecord(base, 0)->TriangleLists[0];
        list.BoneFrames[0] = 0;
        list.BoneFrames[1] = 1;
        const int model = ModelBuilder_CreateModel(base);
        ASSERT_GE(model, 0);
        EnableLighting(0);
        const ModelTwoBoneSkin skin(Model_GetModelRecord(model, 0));
        *out = DrawAndRead(model);
    }
    // The shader objects made in a model group so far.
    static int ModelShadersMade(int group)
    {
        int made = 0;
        if (g_D3D9Shaders.Model[group] != nullptr)
            for (int i = 0; i < g_D3D9ModelShaderGroupSizes[group]; ++i)
                made += g_D3D9Shaders.Model[group][i] != nullptr;
        return made;
    }
    static void ExpectBentBand(const DrawTargetPicture& picture)
    {
        // Screen: x = 320 + 160 * x, y = 240 - 120 * y. Vertex 1 (0.5, 0.2) goes to (-0.2, 0.5) and
        // vertex 3 to (0.2, 0.5): the band leads up to (320, ~186); the old right end is empty.
        EXPECT_NE(picture.At(320, 186) & 0xFFFFFF, 0u);
        EXPECT_EQ(picture.At(392, 240) & 0xFFFFFF, 0u);
        EXPECT_NE(picture.At(170, 240) & 0xFFFFFF, 0u);
    }
    static void ExpectSamePixels(const DrawTargetPicture& a, const DrawTargetPicture& b)
    {
        for (int y = 10; y < 480; y += 20)
            for (int x = 10; x < 640; x += 20)
                for (int shift = 0; shift < 24; shift += 8)
                    ASSERT_NEAR(static_cast<int>(a.At(x, y) >> shift & 0xFF),
                                static_cast<int>(b.At(x, y) >> shift & 0xFF), 3)
                        << "at " << x << ", " << y;
    }
};

}  // namespace

TEST_F(ModelD3D9DrawTest, RedQuadUnderOneDirectionalLightShowsTheLitColour)
{
    int model = -1;
    MODEL_MATERIAL* material = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildRedQuad(&model, &material));
    const DrawTargetPicture picture = DrawAndRead(model);
    ExpectDirectionalLitColour(g_D3D9StateCache, 8, *material, material->Diffuse, picture.At(320, 240), 3);
    EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0u);
}

// The lit quad turned about the view axis on a screen of four samples: pixels along its edges
// between the lit colour and the cleared screen; none on a screen without samples.
TEST_F(ModelD3D9DrawTest, ALitModelTurnedOnAFourSampleScreenShowsCoverageAlongItsEdges)
{
    for (int samples : {0, 4}) {
        EndLibrary();
        Start(samples);
        EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, samples);
        EnableLighting(1);
        ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
        const int base = BuildQuadBase(0, 0, [](MODELBASE_TRIANGLE_LIST* list, int v, float x, float y) {
            auto* r = const_cast<MODEL_POSITION_RIGID*>(
                static_cast<const MODEL_POSITION_RIGID*>(Model_GetListPositionRecord(list, v)));
            r->Position[0] = x * std::cos(0.3f) - y * std::sin(0.3f);
            r->Position[1] = x * std::sin(0.3f) + y * std::cos(0.3f);
            r->Position[2] = 5.0f;
            r->Normal[2] = -1.0f;
        });
        const int model = ModelBuilder_CreateModel(base);
        ASSERT_GE(model, 0);
        const float red[4] = {1, 0, 0, 1};
        std::memcpy(Model_GetModelRecord(model, 0)->Meshes[0].Material->Diffuse, red, sizeof red);
        ExpectLitQuadEdges(DrawAndRead(model), samples);
    }
}

TEST_F(ModelD3D9DrawTest, TwoBoneMeshBentNinetyDegreesIsPosedOnTheCpu)
{
    DrawTargetPicture picture;
    ASSERT_NO_FATAL_FAILURE(DrawBentBand(&picture));
    ExpectBentBand(picture);
}

TEST_F(ModelD3D9DrawTest, ShaderRouteLightsTheRedQuadAsTheFixedFunctionRouteDoes)
{
    int model = -1;
    MODEL_MATERIAL* material = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildRedQuad(&model, &material));
    const DrawTargetPicture fixed = DrawAndRead(model);
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    const DrawTargetPicture shaded = DrawAndRead(model);
    EXPECT_EQ(ModelShadersMade(D3D9_MODEL_VS_KIND0_LIT), 1);
    ExpectDirectionalLitColour(g_D3D9StateCache, 8, *material, material->Diffuse, shaded.At(320, 240), 3);
    ExpectSamePixels(fixed, shaded);
}

TEST_F(ModelD3D9DrawTest, ShaderRouteBendsTheTwoBoneMeshFromThePaletteAsTheCpuDoes)
{
    DrawTargetPicture fixed, shaded;
    ASSERT_NO_FATAL_FAILURE(DrawBentBand(&fixed));
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    ASSERT_NO_FATAL_FAILURE(DrawBentBand(&shaded));
    EXPECT_EQ(ModelShadersMade(D3D9_MODEL_VS_KIND0_UNLIT), 1);
    ExpectBentBand(shaded);
    ExpectSamePixels(fixed, shaded);
}

// With a mask in use a model's draw goes through one masked pass over the whole draw area, begun
// once and ended where pending passes end (here when the mask is switched off): only the pixels
// the mask lets through (its left half) take the red quad.
TEST_F(ModelD3D9DrawTest, AMaskedModelChangesOnlyThePixelsTheMaskLetsThrough)
{
    int model = -1;
    MODEL_MATERIAL* material = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildRedQuad(&model, &material));
    ASSERT_TRUE(MakeSplitMaskScreen(640, 480, 320, 0, 1));
    g_MaskScreen.Reverse = 0;
    ClearDrawTarget(nullptr);
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    for (int draw = 0; draw < 2; ++draw) {
        Model_DrawModelMeshes(Model_GetModelRecord(model, 0));
        EXPECT_EQ(g_MaskScreen.Pending, 1) << draw;
        EXPECT_EQ(g_MaskScreen.Nesting, 1) << draw;  // one pass for both draws
    }
    ASSERT_EQ(Mask_EnableScreen(0), 0);
    EXPECT_EQ(g_MaskScreen.Pending, 0);
    EXPECT_EQ(g_MaskScreen.Nesting, 0);
    Graphics_FlushPendingDraws();
    const DrawTargetPicture picture = DrawTargetPicture::ReadBackScreen();
    ExpectDirectionalLitColour(g_D3D9StateCache, 8, *material, material->Diffuse, picture.At(240, 240), 3);
    EXPECT_EQ(picture.At(400, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0u);
}

// Making the built-in textures (white and black, the toon ramp, the grey ramp) during a mesh draw
// leaves the device's scene open: the draws after a ramp made in the texture set-up go on in it.
TEST_F(ModelD3D9DrawTest, MakingTheBuiltInTexturesLeavesTheSceneOpen)
{
    ASSERT_LT(g_ModelState.ToonRampTexture, 0);
    ASSERT_LT(g_ModelState.GreyRampTexture, 0);
    ASSERT_EQ(Graphics_D3D9_Device_BeginScene(), 0);
    ASSERT_EQ(g_D3D9InScene, 1);
    Model_CreateDefaultTextures();
    EXPECT_GE(g_ModelState.WhiteTexture, 0);
    EXPECT_EQ(g_D3D9InScene, 1);
    for (int code : {-1, -2}) {
        EXPECT_GE(Model_GetDefaultToonTexture(code), 0) << code;
        EXPECT_EQ(g_D3D9InScene, 1) << code;
    }
}
