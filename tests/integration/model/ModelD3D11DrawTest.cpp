// Model meshes drawn through the Direct3D 11 back end in a real 640 x 480 window: lit and
// textured pixels (a block-compressed texture too), the shader choice over lights and alpha tests,
// material blend and factor colour, texture slots, pack drawing in batches, skinning, shapes,
// outlines, and a device rebuild with a model alive.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "ModelDescription.h"
#include "ModelLitColour.h"
#include "ModelTestTexture.h"
#include "ModelTwoBoneSkin.h"
#include "PlatformD3D11Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqModelD3D11.h"
#include "handle/VqHandle.h"
#include "model/VqModelBuilder.h"
#include "model/VqModelSkin.h"

using namespace ViRez;

namespace {

MODEL_POSITION_RIGID* RigidRecords(MODELBASE_TRIANGLE_LIST* list)
{
    return const_cast<MODEL_POSITION_RIGID*>(
        static_cast<const MODEL_POSITION_RIGID*>(Model_GetListPositionRecord(list, 0)));
}

float* MeshUv(MODELBASE_MESH* mesh, int v)
{
    return reinterpret_cast<float*>(mesh->Vertices + static_cast<size_t>(v) * mesh->VertexSize +
                                    MODEL_MESH_VERTEX_HEAD_SIZE);
}

class ModelD3D11DrawTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        StartLibrary();
    }
    void TearDown() override
    {
        g_ModelState.UserShaderMode = 0;
        SpineTest::TearDown();
        D3D11Test::Reset();
    }

    // Starts the library on Direct3D 11 in a 640 x 480 window with the test camera, the screen
    // multisampled with `samples` samples (0: none).
    void StartLibrary(int samples = 0)
    {
        ResetLibrarySettings();
        g_GraphicsSettings.MultiSampleCount = samples;
        Model_SetBackEnd(GRAPHICS_API_D3D11, nullptr);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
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

    // The image file of the texture BuildBase gives a textured base.
    const unsigned char* textureImage_ = kTexture;
    int textureSize_ = static_cast<int>(sizeof kTexture);

    // A base of one frame, one material and one list of `kind` (a quad of four vertices, or
    // `vertices` of them), with optional texture; its buffers are set up after `edit` ran.
    template <class Edit>
    int BuildBase(int kind, Edit edit, bool textured = false, int bones = 0, int pack = 0, int copies = 1,
                  int outlineIndices = 0, int shapes = 0)
    {
        ModelDescription d;
        d.AddFrame(-1, -10, 10);
        d.Frames[0].NoCulling = 1;
        if (textured) d.AddTexture(textureImage_, textureSize_);
        d.AddMaterial(0, 255, 1.0f, textured ? 0 : -1);
        d.AddMesh(0, 0);
        d.AddList(0, kind, 4, 6, bones, copies);
        d.Lists[0].OutlineIndexCount = outlineIndices;
        d.PackDraw = pack;
        d.Shapes = shapes;
        const int base = d.Build();
        EXPECT_GE(base, 0);
        if (base < 0) return -1;
        MODELBASE_HANDLE_DATA* record = Model_GetModelBaseRecord(base, 0);
        MODELBASE_TRIANGLE_LIST* l = &record->TriangleLists[0];
        static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(l->Indices, kIndices, sizeof kIndices);
        MODELBASE_MESH* m = &record->Meshes[0];
        static const float kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int v = 0; v < 4; ++v) {
            auto* vertex =
                reinterpret_cast<MODELBASE_MESH_VERTEX*>(m->Vertices + static_cast<size_t>(v) * m->VertexSize);
            std::memset(vertex->Diffuse, 0xFF, 4);
            std::memset(vertex->Specular, 0, 4);
            std::memcpy(MeshUv(m, v), kUv[v], 8);
        }
        const float normal[3] = {0, 0, -1};
        std::memcpy(record->Frames[0].Normals[0].Normal, normal, 12);
        edit(record);
        EXPECT_EQ(Model_SetupModelBaseVertexBuffer(base, 1, 0), 0);
        return base;
    }

    static void SetQuadCorners(MODELBASE_TRIANGLE_LIST* list, float z = 5.0f)
    {
        static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        MODEL_POSITION_RIGID* r = RigidRecords(list);
        for (int v = 0; v < 4; ++v) {
            r[v].Position[0] = kCorners[v][0];
            r[v].Position[1] = kCorners[v][1];
            r[v].Position[2] = z;
        }
    }

    // The quad of SetQuadCorners as a free-bone list: every vertex fully on matrix 0.
    static void SetWeightListQuad(MODELBASE_HANDLE_DATA* b)
    {
        MODELBASE_TRIANGLE_LIST* list = &b->TriangleLists[0];
        static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int v = 0; v < 4; ++v) {
            auto* r = const_cast<MODEL_POSITION_WEIGHT_LIST*>(
                static_cast<const MODEL_POSITION_WEIGHT_LIST*>(Model_GetListPositionRecord(list, v)));
            r->Position[0] = kCorners[v][0];
            r->Position[1] = kCorners[v][1];
            r->Position[2] = 5.0f;
            auto* pairs = reinterpret_cast<MODEL_MATRIX_WEIGHT*>(r + 1);
            pairs[0] = {0, 1.0f};
            pairs[1] = {-1, 0.0f};
        }
        b->Frames[0].SkinBoneCount = 1;
    }

    // A Model of the quad as a rigid shape mesh (its frame with one shape), the base drawn packed
    // `copies` copies a draw when `pack` is set; its base out.
    int ShapeQuadModel(int* base, int pack = 0, int copies = 1)
    {
        *base = BuildBase(
            0,
            [](MODELBASE_HANDLE_DATA* b) {
                SetQuadCorners(&b->TriangleLists[0]);
                b->Meshes[0].HasShapes = 1;
                b->Frames[0].ShapeCount = 1;
            },
            false, 0, pack, copies, 0, 1);
        return *base >= 0 ? ModelBuilder_CreateModel(*base) : -1;
    }

    static MAT34F MovedAlongX(float x) { return MAT34F{{{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

    static MODEL_HANDLE_DATA* ModelOf(int model) { return Model_GetModelRecord(model, 0); }

    static DrawTargetPicture DrawAndRead(int model)
    {
        ClearDrawTarget(nullptr);
        Model_DrawModelMeshes(ModelOf(model));
        Graphics_FlushPendingDraws();
        return DrawTargetPicture::ReadBackScreen();
    }

    static constexpr float kRed[4] = {1, 0, 0, 1};

    // A quad model with a red material, lighting on.
    int LitRedQuad()
    {
        EnableLighting(1);
        const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
        const int model = ModelBuilder_CreateModel(base);
        if (model >= 0) std::memcpy(ModelOf(model)->Meshes[0].Material->Diffuse, kRed, sizeof kRed);
        return model;
    }

    // A quad model with the test texture, its texture filtered by `filter`.
    int TexturedQuad(int filter)
    {
        const int base = BuildBase(
            0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); }, true);
        const int model = base >= 0 ? ModelBuilder_CreateModel(base) : -1;
        if (model >= 0) ModelOf(model)->Textures[0].Filter = filter;
        return model;
    }
    // The same with point sampling, clamped, so that the quad's edge rows do not sample the
    // wrapped-around texels.
    int ClampedTexturedQuad()
    {
        const int model = TexturedQuad(0);
        if (model >= 0) ModelOf(model)->Textures[0].AddressU = ModelOf(model)->Textures[0].AddressV = 3;
        return model;
    }

    static int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

    // The model shader tables' entries of the shaders bound now (table 1-18, index in it); table 0
    // for a shader that is none of them.
    struct BoundModelShaders {
        int VertexTable = 0, VertexIndex = -1, PixelTable = 0, PixelIndex = -1;
        bool PerPixel() const { return VertexTable == 1; }
    };
    static BoundModelShaders Bound()
    {
        BoundModelShaders b;
        const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
        for (int table = 1; table <= 18; ++table) {
            const int start = Model_D3D11_GetShaderTableStart(table);
            for (int i = 0; i < Model_D3D11_GetShaderTableStart(table + 1) - start; ++i) {
                const IUnknown* shader = g_D3D11Shaders.Model[start + i];
                if (shader == nullptr) continue;
                if (shader == static_cast<IUnknown*>(c.VertexShader)) b.VertexTable = table, b.VertexIndex = i;
                if (shader == static_cast<IUnknown*>(c.PixelShader)) b.PixelTable = table, b.PixelIndex = i;
            }
        }
        return b;
    }

    // The pixels in which two whole frames differ, the first few of them reported.
    static int DifferingPixels(const DrawTargetPicture& before, const DrawTargetPicture& after, const char* what = "")
    {
        EXPECT_EQ(after.pixels.size(), before.pixels.size()) << what;
        if (after.pixels.size() != before.pixels.size()) return -1;
        int differing = 0;
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                if (after.At(x, y) != before.At(x, y) && ++differing <= 5)
                    ADD_FAILURE() << what << " " << x << "," << y << ": " << std::hex << before.At(x, y) << " -> "
                                  << after.At(x, y);
        return differing;
    }
};

}  // namespace

TEST_F(ModelD3D11DrawTest, RedQuadUnderDirectionalLightsShowsTheLitColour)
{
    const int model = LitRedQuad();
    ASSERT_GE(model, 0);
    MODEL_MATERIAL& material = *ModelOf(model)->Meshes[0].Material;
    const float* red = kRed;
    // One more dim light each round, from straight ahead to 60 degrees off: up to three lights
    // are lit per vertex, four and more per pixel.
    for (int added = 1; added <= 4; ++added) {
        const float angle = 0.35f * static_cast<float>(added - 1);
        const int light = CreateDirectionalLight(std::sin(angle), 0.0f, std::cos(angle));
        ASSERT_GE(light, 0);
        LIGHT_RECORD* record = g_Lights.Records[light & 0xFFFF];
        for (int i = 0; i < 3; ++i) {
            record->Param.Diffuse[i] = 0.15f;
            record->Param.Ambient[i] = 0.02f;
        }
        const DrawTargetPicture picture = DrawAndRead(model);

        // Up to three lights are lit per vertex, four and more per pixel.
        int lights = 0;
        for (int n = 0; n < 6; ++n) lights += g_D3D11StateCache.LightEnabled[n] != 0 ? 1 : 0;
        EXPECT_EQ(Bound().PerPixel(), lights > 3) << lights;
        ExpectDirectionalLitColour(g_D3D11StateCache, 6, material, red, picture.At(320, 240), 2);
        // Outside the quad: the cleared screen.
        EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0u);
    }
}

// Setting up a base's buffers makes buffers only: the model shaders are unpacked by the first
// draw that binds them.
TEST_F(ModelD3D11DrawTest, TheFirstDrawUnpacksTheModelShadersNotTheBuffersSetUp)
{
    EXPECT_EQ(g_D3D11ShaderCode.ModelPackage.Open.load(), 0);
    const int model = LitRedQuad();
    ASSERT_GE(model, 0);
    ASSERT_NE(ModelOf(model)->Base->TriangleLists[0].Block, nullptr);
    EXPECT_EQ(g_D3D11ShaderCode.ModelPackage.Open.load(), 0);
    EXPECT_EQ(g_D3D11ShaderCode.Model[Model_D3D11_GetShaderTableStart(9)].Code, nullptr);
    ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(g_D3D11ShaderCode.ModelPackage.Open.load(), 1);
    EXPECT_GT(Channel(picture.At(320, 240), 16), 0);  // lit red
    EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0u);
}

TEST_F(ModelD3D11DrawTest, ARepeatedDrawUploadsOnlyTheWorldMatrixAndThePixelFlag)
{
    // Premultiplied or not, a second draw of the same model with nothing changed costs two
    // constant-buffer uploads (its world matrix, and the pixel constants its premultiplied flag is
    // written into at every draw) and one draw call; the pixels stay the same.
    for (int premultiplied : {0, 1}) {
        const int model = LitRedQuad();
        ASSERT_GE(model, 0);
        ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
        ModelOf(model)->PremultipliedAlpha = premultiplied;
        const DrawTargetPicture first = DrawAndRead(model);
        Model_DrawModelMeshes(ModelOf(model));
        const long uploads = D3D11Test::CallCount("UpdateSubresource");
        const long draws = D3D11Test::CallCount("DrawIndexed");
        Model_DrawModelMeshes(ModelOf(model));
        EXPECT_EQ(D3D11Test::CallCount("UpdateSubresource") - uploads, 2) << premultiplied;
        EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 1) << premultiplied;
        EXPECT_EQ(static_cast<const float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL1]->Image)[4],
                  static_cast<float>(premultiplied));
        EXPECT_EQ(DrawAndRead(model).At(320, 240), first.At(320, 240)) << premultiplied;
    }
}

// The library ended and started again: a light equal to one of the last start (the default
// light, and the test's own along +z) reaches the new device's constants all the same.
TEST_F(ModelD3D11DrawTest, LightsOfTheLastStartDoNotHideTheSameLightsAfterARestart)
{
    for (int start = 0; start < 2; ++start) {
        if (start == 1) {
            EndLibrary();
            StartLibrary();
        }
        const int model = LitRedQuad();
        ASSERT_GE(model, 0);
        ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
        const uint32_t pixel = DrawAndRead(model).At(320, 240);
        ExpectDirectionalLitColour(g_D3D11StateCache, 6, *ModelOf(model)->Meshes[0].Material, kRed, pixel, 2);
        EXPECT_GT(Channel(pixel, 16), Channel(pixel, 8) + 64) << start << std::hex << " " << pixel;
    }
}

// The lit quad turned about the view axis on a screen of four samples: pixels along its edges
// between the lit colour and the cleared screen; none on a screen without samples.
TEST_F(ModelD3D11DrawTest, ALitModelTurnedOnAFourSampleScreenShowsCoverageAlongItsEdges)
{
    for (int samples : {0, 4}) {
        EndLibrary();
        StartLibrary(samples);
        EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, samples);
        EnableLighting(1);
        const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) {
            SetQuadCorners(&b->TriangleLists[0]);
            MODEL_POSITION_RIGID* r = RigidRecords(&b->TriangleLists[0]);
            for (int v = 0; v < 4; ++v) {
                const float x = r[v].Position[0], y = r[v].Position[1];
                r[v].Position[0] = x * std::cos(0.3f) - y * std::sin(0.3f);
                r[v].Position[1] = x * std::sin(0.3f) + y * std::cos(0.3f);
            }
        });
        const int model = ModelBuilder_CreateModel(base);
        ASSERT_GE(model, 0);
        std::memcpy(ModelOf(model)->Meshes[0].Material->Diffuse, kRed, sizeof kRed);
        ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
        ExpectLitQuadEdges(DrawAndRead(model), samples);
    }
}

// A shadow map whose left half holds depth 0 (an occluder right at the light) and whose right
// half holds the far plane, seen by the light along the camera's own axis: the left half of a
// red quad under a light that uses the map is in shadow, per vertex and per pixel lit alike.
TEST_F(ModelD3D11DrawTest, ShadowMapHoldsBackTheLightWhereTheMapIsNearer)
{
    const int model = LitRedQuad();
    ASSERT_GE(model, 0);
    MODEL_MATERIAL& material = *ModelOf(model)->Meshes[0].Material;
    const float* red = kRed;

    const int handle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    ASSERT_NE(handle, -1);
    SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0);
    ASSERT_NE(map, nullptr);
    map->Width = map->Height = 4;
    map->DepthBias = 0.002f;
    map->DepthBias2 = 0.0007f;
    map->ViewProjection = MAT4F{};
    map->ViewProjection.m[0][0] = map->ViewProjection.m[1][1] = map->ViewProjection.m[3][3] = 1.0f;
    map->ViewProjection.m[2][2] = 0.1f;  // the quad at z = 5 has depth 0.5
    D3D11_SHADOWMAP_OBJECTS* o = Graphics_D3D11_ShadowMapObjects(map);
    o->BitDepth = 32;
    ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(map, 0), 0);
    const float depths[4][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    D3D11API_DeviceContext_UpdateSubresource(o->Texture, 0, nullptr, depths, sizeof depths[0], 0);
    g_DrawState.ShadowMapSlots[0] = handle;
    g_DrawState.ShadowMapSlotCount = 1;
    Graphics_Hardware_ShadowMap_UpdateShaderConstants();

    int first = -1;
    for (int lights = 1; lights <= 4; lights += 3) {
        // The first light made from straight ahead; every other one (the default light too, and
        // those that make the lighting per pixel from four on) gives nothing.
        int made = 0;
        for (const LIGHT_RECORD* r : g_Lights.Records) made += r != nullptr && r->Enabled != 0 ? 1 : 0;
        for (; made < lights || first < 0; ++made) {
            const int light = CreateDirectionalLight(0.0f, 0.0f, 1.0f);
            ASSERT_GE(light, 0);
            if (first < 0) first = light;
        }
        for (LIGHT_RECORD* r : g_Lights.Records) {
            if (r == nullptr) continue;
            for (int i = 0; i < 3; ++i) {
                r->Param.Diffuse[i] = r->Handle == first ? 0.6f : 0.0f;
                r->Param.Ambient[i] = 0.0f;
            }
            r->Changed = 1;
        }
        g_Lights.Changed = 1;
        Graphics_ApplyLights();
        Graphics_Hardware_ShadowMap_UpdateParamConstants();
        const DrawTargetPicture picture = DrawAndRead(model);
        int enabled = 0;
        for (int n = 0; n < 6; ++n) enabled += g_D3D11StateCache.LightEnabled[n] != 0 ? 1 : 0;
        EXPECT_EQ(Bound().PerPixel(), enabled > 3) << enabled;
        EXPECT_EQ(enabled > 3, lights > 3) << enabled;
        ExpectDirectionalLitColour(g_D3D11StateCache, 6, material, red, picture.At(400, 240), 2);
        EXPECT_LE(picture.Channel(240, 240, 16), 2) << lights;
        // A light that does not use the map lights both halves.
        float* params = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL2]->Image);
        params[2] = params[3] = params[4] = 0.0f;
        g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL2]->Dirty = 1;
        const DrawTargetPicture unshadowed = DrawAndRead(model);
        ASSERT_EQ(params[2], 0.0f);
        EXPECT_EQ(unshadowed.At(240, 240), picture.At(400, 240)) << lights;
    }
    g_DrawState.ShadowMapSlots[0] = 0;
    g_DrawState.ShadowMapSlotCount = 0;
    ASSERT_EQ(Handle_Delete(handle), 0);
}

TEST_F(ModelD3D11DrawTest, TexturedQuadShowsItsTexelsUnlit)
{
    EnableLighting(0);
    const int base = BuildBase(
        0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); }, true);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    ModelOf(model)->Textures[0].Filter = 0;
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(picture.At(240, 180) & 0xFFFFFF, 0x1E140Au);
    EXPECT_EQ(picture.At(400, 180) & 0xFFFFFF, 0x3C3228u);
    EXPECT_EQ(picture.At(240, 300) & 0xFFFFFF, 0x5A5046u);
    EXPECT_EQ(picture.At(400, 300) & 0xFFFFFF, 0x786E64u);

    // A texture whose graph is gone leaves its slot empty; the mesh is drawn all the same (black:
    // an empty slot samples zero).
    const int graph = Model_GetModelBaseRecord(base, 0)->Textures[0].Graph;
    Model_GetModelBaseRecord(base, 0)->Textures[0].Graph = -1;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    EXPECT_EQ(DrawAndRead(model).At(240, 180) & 0xFFFFFF, 0u);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 1);
    EXPECT_EQ(g_D3D11StateCache.ShaderResources[0], nullptr);
    Model_GetModelBaseRecord(base, 0)->Textures[0].Graph = graph;
}

TEST_F(ModelD3D11DrawTest, DeviceRebuildWithAModelAliveDrawsTheSamePixels)
{
    EnableLighting(0);
    const int model = ClampedTexturedQuad();
    ASSERT_GE(model, 0);
    const DrawTargetPicture before = DrawAndRead(model);
    ASSERT_EQ(before.At(240, 180) & 0xFFFFFF, 0x1E140Au);
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(ModelOf(model)->Base->VertexBuffersSetUp, 1);
    const DrawTargetPicture after = DrawAndRead(model);
    // The whole frame, pixel for pixel.
    EXPECT_EQ(DifferingPixels(before, after), 0);
}

// A block-compressed texture (a 4 x 4 DXT1 DDS whose quadrants take the block's four colours: red,
// blue, (170, 0, 85) and (85, 0, 170)) becomes a compressed texture on the device and draws its
// texels, and so it does again after a rebuild re-made it.
TEST_F(ModelD3D11DrawTest, ABlockCompressedTextureStaysCompressedOnTheDeviceThroughARebuild)
{
    std::vector<unsigned char> dds(128, 0);
    const auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) dds.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto at = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) dds[offset + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    at(0, 0x20534444u);  // "DDS "
    at(4, 124);
    at(8, 0x1007);
    at(12, 4);
    at(16, 4);
    at(76, 32);
    at(80, 0x4);
    at(84, 0x31545844u);  // "DXT1"
    at(108, 0x1000);
    put(0x001FF800u);  // red, then blue
    put(0xFAFA5050u);  // rows of indices 0 0 1 1, 0 0 1 1, 2 2 3 3, 2 2 3 3
    textureImage_ = dds.data();
    textureSize_ = static_cast<int>(dds.size());
    EnableLighting(0);
    const int model = ClampedTexturedQuad();
    ASSERT_GE(model, 0);
    const auto compressedKind = [&] {
        const GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(ModelOf(model)->Base->Textures[0].Graph, 0);
        return graph != nullptr && graph->Original != nullptr ? int{graph->Original->Format.CompressedKind} : -1;
    };
    EXPECT_EQ(compressedKind(), 1);
    const DrawTargetPicture before = DrawAndRead(model);
    EXPECT_EQ(before.At(240, 180) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(before.At(400, 180) & 0xFFFFFF, 0x0000FFu);
    // The two colours between the block's ends as the device decodes them: within one step.
    for (const auto& [x, expected] : {std::pair{240, 0xAA0055u}, std::pair{400, 0x5500AAu}})
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(Channel(before.At(x, 300), shift) - Channel(expected, shift)), 1) << x << " " << shift;
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(compressedKind(), 1);
    EXPECT_EQ(DifferingPixels(before, DrawAndRead(model)), 0);
}

TEST_F(ModelD3D11DrawTest, ShaderChoiceFollowsLightsAlphaTestAndPass)
{
    const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODEL_MESH* mesh = &ModelOf(model)->Meshes[0];
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    auto lights = [&c](std::vector<int> types) {
        for (int i = 0; i < 6; ++i) {
            c.LightEnabled[i] = i < static_cast<int>(types.size()) ? 1 : 0;
            c.Lights[i].Type = i < static_cast<int>(types.size()) ? types[static_cast<size_t>(i)] : 0;
        }
    };
    c.FogEnable = 0;
    MODELBASE_MATERIAL* baseMaterial = mesh->BaseMesh->Material;
    struct Case {
        const char* Name;
        std::vector<int> Types;
        int AlphaTest, AlphaFunc;
        int Lighting, PerPixelSetting;
        int BaseLayers, SecondBlend, MaterialLayers;  // diffuse layers of the base and the Model material
        int VertexTable, VertexIndex, PixelTable, PixelIndex;
    };
    const Case cases[] = {
        // v = (3, 3, 0) = 16, q = (2, 2, 0) = 7.
        {"two directional lights: per vertex", {3, 3}, 0, 0, 1, 0, 1, 0, 1, 9, 16, 18, 14},
        {"four lights: per pixel with L = 4", {3, 3, 2, 1}, 0, 0, 1, 0, 1, 0, 1, 1, 0, 4, 6},
        {"alpha function 5 is no alpha test", {3, 3}, 1, 5, 1, 0, 1, 0, 1, 9, 16, 18, 14},
        {"alpha function 2", {3, 3}, 1, 2, 1, 0, 1, 0, 1, 9, 16, 18, 15},
        // v = (3, 2, 0) = 13, q = (2, 1, 0) = 5.
        {"a directional and a spot light", {3, 2}, 0, 0, 1, 0, 1, 0, 1, 9, 13, 18, 10},
        {"no light: per vertex, v = q = 0", {}, 0, 0, 1, 0, 1, 0, 1, 9, 0, 18, 0},
        {"per-pixel setting: per pixel with L = 2", {3, 3}, 0, 0, 1, 1, 1, 0, 1, 1, 0, 4, 2},
        {"per-pixel setting without a light", {}, 0, 0, 1, 1, 1, 0, 1, 9, 0, 18, 0},
        // The layer blend term m comes from the base material: blend type 2 gives m = 3.
        {"second layer of the base", {}, 0, 0, 0, 0, 2, 2, 1, 8, 0, 15, 6},
        {"second layer of the Model material only", {}, 0, 0, 0, 0, 1, 2, 2, 8, 0, 15, 0},
        // Blend type -1 gives m = 0; a type past 3 is held at m = 4, inside the table.
        {"second layer of blend type -1", {}, 0, 0, 0, 0, 2, -1, 1, 8, 0, 15, 0},
        {"second layer of blend type 7", {}, 0, 0, 0, 0, 2, 7, 1, 8, 0, 15, 8},
    };
    for (const Case& k : cases) {
        lights(k.Types);
        c.Lighting = k.Lighting;
        c.PerPixelLighting = k.PerPixelSetting;
        mesh->Material->UseAlphaTest = k.AlphaTest;
        mesh->Material->AlphaFunc = k.AlphaFunc;
        baseMaterial->DiffuseLayerCount = k.BaseLayers;
        baseMaterial->SecondDiffuseBlendType = k.SecondBlend;
        mesh->Material->DiffuseLayerCount = k.MaterialLayers;
        ASSERT_EQ(Model_D3D11_ShaderSetup(mesh, 0, 0), 1) << k.Name;
        const BoundModelShaders s = Bound();
        EXPECT_EQ(s.VertexTable, k.VertexTable) << k.Name;
        EXPECT_EQ(s.VertexIndex, k.VertexIndex) << k.Name;
        EXPECT_EQ(s.PixelTable, k.PixelTable) << k.Name;
        EXPECT_EQ(s.PixelIndex, k.PixelIndex) << k.Name;
        EXPECT_EQ(c.InputLayout, Graphics_D3D11_InputLayout_Model_Get(0, 0)) << k.Name;
    }
    c.PerPixelLighting = 0;
    c.Lighting = 1;
    baseMaterial->DiffuseLayerCount = 1;
    mesh->Material->DiffuseLayerCount = 1;
    // Outline pass, skinned kinds and a free-bone list (rigid shaders and layout).
    lights({3});
    ASSERT_EQ(Model_D3D11_ShaderSetup(mesh, 2, 1), 1);
    EXPECT_EQ(Bound().VertexTable, 6);
    EXPECT_EQ(Bound().VertexIndex, 4 * 2 * 2);
    EXPECT_EQ(Bound().PixelTable, 15);
    EXPECT_EQ(c.InputLayout, Graphics_D3D11_InputLayout_Model_Get(0, 2));
    ASSERT_EQ(Model_D3D11_ShaderSetup(mesh, 3, 0), 1);
    EXPECT_EQ(c.InputLayout, Graphics_D3D11_InputLayout_Model_Get(0, 0));
    // The layout of a combination is made once.
    ID3D11InputLayout* layout = Graphics_D3D11_InputLayout_Model_Get(0, 2);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 2), 0);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Get(0, 2), layout);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
}

TEST_F(ModelD3D11DrawTest, MissingShaderIsLoggedAndTheListSkipped)
{
    const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_OpenModel(), 1);
    // The unlit pixel shader of this mesh taken out of the package.
    const int entry = Model_D3D11_GetShaderTableStart(15);
    const D3D11_SHADER_CODE_ENTRY saved = g_D3D11ShaderCode.Model[entry];
    IUnknown* savedObject = g_D3D11Shaders.Model[entry];
    g_D3D11ShaderCode.Model[entry] = {nullptr, 0};
    g_D3D11Shaders.Model[entry] = nullptr;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed"), draws);
    EXPECT_EQ(picture.At(320, 240) & 0xFFFFFF, 0u);
    g_D3D11ShaderCode.Model[entry] = saved;
    g_D3D11Shaders.Model[entry] = savedObject;
    EXPECT_NE(DrawAndRead(model).At(320, 240) & 0xFFFFFF, 0u);
}

TEST_F(ModelD3D11DrawTest, MaterialBlendFactorAndVisibility)
{
    const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    MODEL_MESH* mesh = &m->Meshes[0];
    const float* pixel1 = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL1]->Image);

    // Blend parameter -1 takes the material's 128; opacity 0.5: factor alpha 64/255. The mesh's
    // material (and the outline's) has the next ordinary draw send its own again.
    mesh->BlendParam = -1;
    mesh->Material->BlendParam = 128;
    mesh->Draw.Opacity = 0.5f;
    g_DrawState.Changed = 0;
    ASSERT_TRUE(Model_D3D11_SetupMaterialState(mesh));
    EXPECT_FLOAT_EQ(pixel1[3], 64.0f / 255.0f);
    EXPECT_EQ(g_DrawState.Changed, 1);
    g_DrawState.Changed = 0;
    Model_D3D11_SetupOutlineMaterial(mesh, 1.0f);
    EXPECT_EQ(g_DrawState.Changed, 1);
    mesh->Draw.Opacity = 1.0f;

    struct Case {
        int Material, Premultiplied, Before, Expected;
    };
    const Case cases[] = {{1, 1, 0, 17}, {1, 0, 0, 1}, {2, 1, 0, 18},  {2, 0, 0, 2},
                          {3, 0, 4, 4},  {0, 0, 4, 0}, {14, 0, 0, 14}, {-5, 0, 10, 10}};
    for (const Case& k : cases) {
        Graphics_D3D11_DeviceState_SetBlendMode(k.Before);
        mesh->Material->BlendMode = k.Material;
        m->PremultipliedAlpha = static_cast<uint8_t>(k.Premultiplied);
        ASSERT_TRUE(Model_D3D11_SetupMaterialState(mesh));
        EXPECT_EQ(g_D3D11StateCache.BlendMode, k.Expected) << k.Material << " " << k.Premultiplied;
    }
    m->PremultipliedAlpha = 0;

    // Invisible below alpha 1e-7, also through the colour scale; visible once the scale is off.
    mesh->Material->Diffuse[3] = 0.5f;
    mesh->Draw.ColorScaleSet = 1;
    for (float& s : mesh->Draw.ColorScale) s = 1.0f;
    mesh->Draw.ColorScale[3] = 0.0000001f;
    EXPECT_FALSE(Model_D3D11_SetupMaterialState(mesh));
    mesh->Draw.ColorScaleSet = 0;
    EXPECT_TRUE(Model_D3D11_SetupMaterialState(mesh));
    mesh->Material->Diffuse[3] = 0.0f;
    EXPECT_FALSE(Model_D3D11_SetupMaterialState(mesh));
}

TEST_F(ModelD3D11DrawTest, TextureSlotsElevenOrUpToTheHighestUserTexture)
{
    const int base = BuildBase(
        0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); }, true);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODEL_MESH* mesh = &ModelOf(model)->Meshes[0];
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Slot 0 the texture, slots 1-10 bound (white, empty); 11 and above untouched.
    ID3D11ShaderResourceView* marker = c.ShaderResources[11];
    ASSERT_EQ(Model_D3D11_SetupMeshTextures(mesh), 0);
    EXPECT_EQ(c.ShaderResources[0], Model_D3D11_GetModelTextureView(&ModelOf(model)->Textures[0]));
    EXPECT_EQ(c.ShaderResources[2], Model_D3D11_GetWhiteTextureView());
    for (int slot : {1, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(c.ShaderResources[slot], nullptr) << slot;
    EXPECT_EQ(c.ShaderResources[11], marker);

    // A user texture in slot 13 binds fourteen slots.
    const int graph = Model_GetModelBaseRecord(base, 0)->Textures[0].Graph;
    g_ModelState.UserShaderMode = 1;
    g_DrawState.ShaderTextures[13] = graph;
    const int start = Model_D3D11_SetupMeshTextures(mesh);
    g_DrawState.ShaderTextures[13] = 0;
    g_ModelState.UserShaderMode = 0;
    ASSERT_EQ(start, 0);
    EXPECT_EQ(c.ShaderResources[13], Model_D3D11_GetGraphTextureView(graph));
    EXPECT_EQ(c.ShaderResources[12], nullptr);
}

TEST_F(ModelD3D11DrawTest, PackDrawingDrawsThirtyCopiesAtATime)
{
    // A rigid list of a pack-drawn base: 30 copies per draw, 100 copies.
    const int base = BuildBase(
        0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); }, false, 0, 1, 30);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODELBASE_HANDLE_DATA* b = Model_GetModelBaseRecord(base, 0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    EXPECT_EQ(b->TriangleLists[0].Block->VertexSize, 84);          // the four-bone layout
    EXPECT_EQ(m->TriangleLists[0].Buffer->VertexBuffer, nullptr);  // no own buffer under pack draw
    b->PackMatricesPerCopy = 1;
    b->PackFrameMatrixOffset = 0;
    std::vector<MAT34F> matrices(100);
    for (int i = 0; i < 100; ++i) {
        matrices[static_cast<size_t>(i)].m[0][0] = matrices[static_cast<size_t>(i)].m[1][1] =
            matrices[static_cast<size_t>(i)].m[2][2] = 1.0f;
        matrices[static_cast<size_t>(i)].m[0][3] = static_cast<float>(i);  // copy i moved by i along x
    }
    m->PackMatrices = matrices.data();
    m->PackCopyCount = 100;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    ClearDrawTarget(nullptr);
    Model_DrawModelMeshes(m);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 4);
    // The local matrices hold the last batch (copies 90-99) from matrix 0, and the third batch's
    // copy 70 still at matrix 10.
    const float* locals = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_VERTEX3]->Image);
    EXPECT_EQ(locals[3], 90.0f);
    EXPECT_EQ(locals[12 * 9 + 3], 99.0f);
    EXPECT_EQ(locals[12 * 10 + 3], 70.0f);
    // Copy 0 (at x offset 0) is on the screen: the pack layout's blend fields reach matrix 0.
    const DrawTargetPicture picture = DrawTargetPicture::ReadBackScreen();
    EXPECT_NE(picture.At(320, 240) & 0xFFFFFF, 0u);
    m->PackMatrices = nullptr;
}

// A packed four-bone list: each bone of a copy takes the copy's pack matrix at the place of its
// skin matrix among the Model's skin matrices, not at its place in the list's bone list.
TEST_F(ModelD3D11DrawTest, PackedSkinnedCopiesTakeEachBonesPlaceInTheModelsSkinMatrices)
{
    const int base = BuildBase(
        1, [](MODELBASE_HANDLE_DATA* b) { b->Frames[0].SkinBoneCount = 2; }, false, 2, 1, 2);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODELBASE_HANDLE_DATA* b = Model_GetModelBaseRecord(base, 0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    b->PackMatricesPerCopy = 3;
    b->PackFrameMatrixOffset = 0;
    // The frame's skin matrix 0 is the Model's 2, its 1 the Model's 0; the list's bones are the
    // frame's 1 and 0: the Model's skin matrices 0 and 2.
    std::vector<uint8_t> skin(96 * 3, 0);
    void* pointers[2] = {skin.data() + 96 * 2, skin.data()};
    m->SkinMatrices = skin.data();
    m->SkinMatrixCount = 3;
    m->Frames[0].SkinMatrixPointers = pointers;
    b->TriangleLists[0].BoneFrames[0] = 1;
    b->TriangleLists[0].BoneFrames[1] = 0;
    // Three copies, matrix k of copy c marked 10c + k in its x translation.
    std::vector<MAT34F> matrices(9);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) matrices[static_cast<size_t>(3 * c + k)].m[0][3] = static_cast<float>(10 * c + k);
    m->PackMatrices = matrices.data();
    m->PackCopyCount = 3;
    EnableLighting(0);
    const long draws = D3D11Test::CallCount("DrawIndexed");
    Model_DrawModelMeshes(m);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 2);
    // The local matrices hold the last batch: copy 2's bones.
    const float* locals = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_VERTEX3]->Image);
    EXPECT_EQ(locals[3], 20.0f);
    EXPECT_EQ(locals[12 + 3], 22.0f);
    m->PackMatrices = nullptr;
    m->Frames[0].SkinMatrixPointers = nullptr;
    m->SkinMatrices = nullptr;
}

TEST_F(ModelD3D11DrawTest, TwoBoneMeshBentNinetyDegreesPutsTheVertexWhereTheMatrixSays)
{
    // A four-bone list: vertices 0 and 2 on bone 0 (identity), 1 and 3 on bone 1 (90 degrees
    // about z, then up by 0.5): the right edge of the quad swings to the top.
    const int base = BuildBase(
        1,
        [](MODELBASE_HANDLE_DATA* b) {
            static const float kCorners[4][2] = {{-1, 0.2f}, {0.5f, 0.2f}, {-1, -0.2f}, {0.5f, -0.2f}};
            for (int v = 0; v < 4; ++v) {
                auto* r = const_cast<MODEL_POSITION_SKIN4*>(
                    static_cast<const MODEL_POSITION_SKIN4*>(Model_GetListPositionRecord(&b->TriangleLists[0], v)));
                r->Position[0] = kCorners[v][0];
                r->Position[1] = kCorners[v][1];
                r->Position[2] = 5.0f;
                const uint8_t bone = v % 2 == 1 ? 1 : 0;
                const uint8_t indices[4] = {bone, 0, 0, 0};
                std::memcpy(r->Indices, indices, 4);
                const float weights[4] = {1, 0, 0, 0};
                std::memcpy(r->Weights, weights, 16);
            }
            b->Frames[0].SkinBoneCount = 2;
        },
        false, 2);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    MODELBASE_TRIANGLE_LIST& list = Model_GetModelBaseRecord(base, 0)->TriangleLists[0];
    list.BoneFrames[0] = 0;
    list.BoneFrames[1] = 1;
    // Bone 1: rotate 90 degrees about z around (0, 0, 5) (x -> y), applied to vertex (0.5, y, 5):
    // (0.5, 0.2) goes to (-0.2, 0.5).
    DrawTargetPicture picture;
    {
        const ModelTwoBoneSkin skin(m);
        picture = DrawAndRead(model);
    }
    // Screen: x = 320 + 160 * x, y = 240 - 120 * y. Vertex 1 (0.5, 0.2) is now at (-0.2, 0.5):
    // pixel (288, 180); vertex 3 (0.5, -0.2) at (0.2, 0.5): (352, 180). The band from the left
    // edge (-1, +-0.2) leads up there, so a pixel near (320, 190) is covered and the old right end
    // (0.45, 0) -> (392, 240) is empty.
    EXPECT_NE(picture.At(320, 186) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(392, 240) & 0xFFFFFF, 0u);
    EXPECT_NE(picture.At(170, 240) & 0xFFFFFF, 0u);  // the unbent left end
}

TEST_F(ModelD3D11DrawTest, ToonOutlineIsOnePixelWideAtDotWidthOne)
{
    // Normals along x and away from the camera: the outline shell moves the left and right edges
    // out by 1/sqrt(2) of the width (0.71 pixel) and lies behind the quad, the top and bottom stay;
    // its triangles are wound the other way (the pass culls front faces).
    static MODELBASE_NORMAL normals[2] = {};
    normals[0].Normal[0] = -1.0f;
    normals[1].Normal[0] = 1.0f;
    normals[0].Normal[2] = normals[1].Normal[2] = 1.0f;
    MODELBASE_NORMAL* ownNormals = nullptr;
    const int base = BuildBase(
        0,
        [&ownNormals](MODELBASE_HANDLE_DATA* b) {
            MODELBASE_TRIANGLE_LIST* list = &b->TriangleLists[0];
            SetQuadCorners(list);
            static const uint16_t kOutline[6] = {0, 2, 1, 2, 3, 1};
            std::memcpy(list->OutlineIndices, kOutline, sizeof kOutline);
            MODELBASE_MESH* mesh = &b->Meshes[0];
            for (int v = 0; v < 4; ++v)
                reinterpret_cast<MODELBASE_MESH_VERTEX*>(mesh->Vertices + v * mesh->VertexSize)->NormalIndex = v % 2;
            ownNormals = b->Frames[0].Normals;
            b->Frames[0].Normals = normals;
            b->Materials[0].Type = 1;
        },
        false, 0, 0, 1, 6);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    MODEL_MATERIAL* material = ModelOf(model)->Meshes[0].Material;
    material->OutlineColor[0] = 1.0f;
    material->OutlineWidth = 0.001f;  // 0.16 pixel on the screen
    material->OutlineDotWidth = 1.0f;
    const DrawTargetPicture picture = DrawAndRead(model);
    Model_GetModelBaseRecord(base, 0)->Frames[0].Normals = ownNormals;
    for (int y : {130, 240, 350}) {
        EXPECT_EQ(picture.At(159, y) & 0xFFFFFF, 0xFF0000u) << y;
        EXPECT_EQ(picture.At(158, y) & 0xFFFFFF, 0u) << y;
        EXPECT_NE(picture.At(160, y) & 0xFFFFFF, 0xFF0000u) << y;
        EXPECT_EQ(picture.At(480, y) & 0xFFFFFF, 0xFF0000u) << y;
        EXPECT_EQ(picture.At(481, y) & 0xFFFFFF, 0u) << y;
    }
    EXPECT_EQ(picture.At(320, 119) & 0xFFFFFF, 0u);  // no outline where the normals do not point

    // Outline off, or a material that is not a toon type: no outline.
    ModelOf(model)->OutlineOff = 1;
    Model_GetModelBaseRecord(base, 0)->Frames[0].Normals = normals;
    EXPECT_EQ(DrawAndRead(model).At(159, 240) & 0xFFFFFF, 0u);
    ModelOf(model)->OutlineOff = 0;
    Model_GetModelBaseRecord(base, 0)->Materials[0].Type = 0;
    EXPECT_EQ(DrawAndRead(model).At(159, 240) & 0xFFFFFF, 0u);
    Model_GetModelBaseRecord(base, 0)->Frames[0].Normals = ownNormals;
}

TEST_F(ModelD3D11DrawTest, WeightListIsSkinnedOnTheProcessorFromItsShapedPositions)
{
    // A free-bone list (kind 3): every vertex fully on matrix 0, which moves it 0.5 to the right.
    const int base = BuildBase(3, SetWeightListQuad);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    MAT34F moved = MovedAlongX(0.5f);
    void* pointers[1] = {&moved};
    m->Frames[0].SkinMatrixPointers = pointers;
    MODELBASE_TRIANGLE_LIST& list = Model_GetModelBaseRecord(base, 0)->TriangleLists[0];
    EXPECT_EQ(list.Block->VertexSize, 64);  // the rigid layout
    // A CPU copy too big for the allocator: the list is drawn from what its block holds, the
    // unposed quad (160-480).
    const int vertexCount = list.VertexCount;
    list.VertexCount = 0x7FFFFFFF;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    const DrawTargetPicture unposed = DrawAndRead(model);
    list.VertexCount = vertexCount;
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 1);
    EXPECT_EQ(list.WorkCopy, nullptr);
    EXPECT_EQ(list.WorkFlag, 0);
    EXPECT_EQ(unposed.At(500, 240) & 0xFFFFFF, 0u);
    EXPECT_NE(unposed.At(320, 240) & 0xFFFFFF, 0u);
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(list.WorkFlag, 1);
    EXPECT_NE(list.WorkCopy, nullptr);
    // Screen x = 320 + 160 x: the quad now covers 240-560.
    EXPECT_NE(picture.At(500, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(200, 240) & 0xFFFFFF, 0u);
    // Moved back: drawn again from the same copy, skinned anew.
    moved.m[0][3] = -0.5f;
    const DrawTargetPicture back = DrawAndRead(model);
    EXPECT_EQ(back.At(500, 240) & 0xFFFFFF, 0u);
    EXPECT_NE(back.At(200, 240) & 0xFFFFFF, 0u);
    m->Frames[0].SkinMatrixPointers = nullptr;
}

// A free-bone list of a pack-drawn base is drawn as one copy skinned on the processor, however
// many pack copies its room holds: 60 copies a draw (more than the 54-matrix palette holds,
// which it does not use) still give it its block.
TEST_F(ModelD3D11DrawTest, APackDrawnWeightListOfSixtyCopiesIsDrawnAsOneSkinnedCopy)
{
    const int base = BuildBase(3, SetWeightListQuad, false, 0, 1, 60);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    const MODELBASE_TRIANGLE_LIST& list = Model_GetModelBaseRecord(base, 0)->TriangleLists[0];
    ASSERT_NE(list.Block, nullptr);
    EXPECT_EQ(list.Block->VertexSize, 64);  // the rigid layout
    EXPECT_EQ(list.Block->VertexCount, 4 * 60);
    EnableLighting(0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    MAT34F moved = MovedAlongX(0.5f);
    void* pointers[1] = {&moved};
    m->Frames[0].SkinMatrixPointers = pointers;
    m->PackCopyCount = 3;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 1);
    // Screen x = 320 + 160 x: the quad moved by 0.5 covers 240-560.
    EXPECT_NE(picture.At(500, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(200, 240) & 0xFFFFFF, 0u);
    m->Frames[0].SkinMatrixPointers = nullptr;
}

// A Model of a pack-drawn base has no buffer of its own even for a shape mesh: the pack draw draws
// its copies after the first from the vertices that follow the first copy's in the base's block,
// which a one-copy buffer of the Model's would not hold.
TEST_F(ModelD3D11DrawTest, APackDrawnShapeMeshDrawsEveryCopyFromItsBlock)
{
    int base = -1;
    const int model = ShapeQuadModel(&base, 1, 2);
    ASSERT_GE(model, 0);
    MODELBASE_HANDLE_DATA* b = Model_GetModelBaseRecord(base, 0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    EXPECT_EQ(m->TriangleLists[0].Buffer->VertexBuffer, nullptr);
    EXPECT_EQ(m->ShapesChanged, 0);
    EnableLighting(0);
    b->PackMatricesPerCopy = 1;
    b->PackFrameMatrixOffset = 0;
    // Copy 0 moved 1.5 to the left (screen -80..240), copy 1 1.5 to the right (400..720).
    MAT34F matrices[2] = {MovedAlongX(-1.5f), MovedAlongX(1.5f)};
    m->PackMatrices = matrices;
    m->PackCopyCount = 2;
    const long draws = D3D11Test::CallCount("DrawIndexed");
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(D3D11Test::CallCount("DrawIndexed") - draws, 1);
    EXPECT_NE(picture.At(100, 240) & 0xFFFFFF, 0u);
    EXPECT_NE(picture.At(560, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(320, 240) & 0xFFFFFF, 0u);
    m->PackMatrices = nullptr;
}

TEST_F(ModelD3D11DrawTest, ShapeRefreshRewritesTheModelsOwnBuffer)
{
    // A rigid shape mesh: the Model draws from its own buffer, which the shape refresh rewrites.
    int base = -1;
    const int model = ShapeQuadModel(&base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    MODELBASE_HANDLE_DATA* b = Model_GetModelBaseRecord(base, 0);
    MODEL_HANDLE_DATA* m = ModelOf(model);
    ASSERT_NE(m->TriangleLists[0].Buffer->VertexBuffer, nullptr);
    EXPECT_EQ(m->ShapesChanged, 1);
    // Frame positions are the quad's corners; a shape moves vertex 1 (top right) right by 1.
    std::vector<float> positions = {-1, 1, 5, 1, 1, 5, -1, -1, 5, 1, -1, 5};
    b->Frames[0].Positions = positions.data();
    for (int v = 0; v < 4; ++v)
        reinterpret_cast<MODELBASE_MESH_VERTEX*>(b->Meshes[0].Vertices + v * b->Meshes[0].VertexSize)->PositionIndex =
            v;
    MODELBASE_SHAPE_DELTA delta{1, {2, 0, 0}, {0, 0, 0}};
    MODELBASE_SHAPE_MESH shapeMesh{&b->Meshes[0], 1, &delta};
    MODELBASE_SHAPE shape{};
    shape.MeshCount = 1;
    shape.Meshes = &shapeMesh;
    MODEL_SHAPE_STATE state{&shape, 0.5f};
    std::vector<MODEL_SHAPE_VERTEX> vertices(4);
    m->Frames[0].ShapeStates = &state;
    m->Meshes[0].ShapeVertices = vertices.data();
    m->Frames[0].ShapeChanged = 1;
    const DrawTargetPicture picture = DrawAndRead(model);
    EXPECT_EQ(m->ShapesChanged, 0);
    // The top edge now runs from (-1, 1) to (2, 1): (500, 130) is inside, the bottom right is
    // where it was.
    EXPECT_NE(picture.At(500, 125) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(500, 350) & 0xFFFFFF, 0u);
    EXPECT_NE(picture.At(470, 350) & 0xFFFFFF, 0u);
    EXPECT_EQ(Model_D3D11_RefreshShapeVertices(model), 0);
    EXPECT_EQ(Model_D3D11_RefreshShapeVertices(-1), -1);
    EXPECT_EQ(Model_D3D11_RefreshShapeVertices(base), -1);  // a ModelBase handle is not a Model
    m->Frames[0].ShapeStates = nullptr;
    m->Meshes[0].ShapeVertices = nullptr;
    b->Frames[0].Positions = nullptr;
}

TEST_F(ModelD3D11DrawTest, DoubleMatricesFoldTheViewIntoTheWorldAndPutItBack)
{
    const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    EnableLighting(0);
    // The view moves everything 0.25 to the left, the frame 0.5 to the right: 0.25 (40 pixels).
    MAT4D view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
    view.m[3][0] = -0.25;
    Graphics_SetViewMatrix(&view);
    MODEL_FRAME& frame = ModelOf(model)->Frames[0];
    frame.WorldD = MAT34D{};
    frame.WorldD.m[0][0] = frame.WorldD.m[1][1] = frame.WorldD.m[2][2] = 1.0;
    frame.WorldD.m[0][3] = 0.5;
    g_DrawState.DoubleMatrices = 1;
    const DrawTargetPicture picture = DrawAndRead(model);
    g_DrawState.DoubleMatrices = 0;
    EXPECT_NE(picture.At(515, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(525, 240) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(195, 240) & 0xFFFFFF, 0u);
    EXPECT_NE(picture.At(205, 240) & 0xFFFFFF, 0u);
    // The view rows hold the draw state's view again after the draw.
    const float* vertex1 = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_VERTEX1]->Image);
    EXPECT_FLOAT_EQ(vertex1[32], 1.0f);
    EXPECT_FLOAT_EQ(vertex1[35], -0.25f);
}

// The specular switch follows the material and reaches both stages: off (no specular colour) the
// pixel holds no specular; on, the lights' specular is added (the specular texture is white).
TEST_F(ModelD3D11DrawTest, SpecularSwitchReachesBothStagesAndFollowsTheMaterial)
{
    const int model = LitRedQuad();
    ASSERT_GE(model, 0);
    ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
    MODEL_MATERIAL& material = *ModelOf(model)->Meshes[0].Material;
    const float* vertex1 = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_VERTEX1]->Image);
    const float* pixel1 = static_cast<float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL1]->Image);
    int green[2] = {};
    for (int on : {0, 1}) {
        material.Specular[1] = on != 0 ? 0.25f : 0.0f;
        const DrawTargetPicture picture = DrawAndRead(model);
        EXPECT_EQ(vertex1[62], static_cast<float>(on));
        EXPECT_EQ(pixel1[6], static_cast<float>(on));
        green[on] = Channel(picture.At(320, 240), 8);
    }
    EXPECT_GE(green[1] - green[0], 60) << green[0] << " " << green[1];
}

// The specular switch picks no shader of its own: off or on, lit per vertex and per pixel, unlit and
// toon, the mesh is drawn with the table's entries of its choice, on a textured quad with lights
// that have specular.
TEST_F(ModelD3D11DrawTest, SpecularSwitchKeepsTheTablesShaders)
{
    EnableLighting(1);
    const int model = TexturedQuad(1);
    ASSERT_GE(model, 0);
    MODEL_MATERIAL& material = *ModelOf(model)->Meshes[0].Material;
    MODELBASE_MATERIAL& baseMaterial = ModelOf(model)->Base->Materials[0];
    const float colour[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    std::memcpy(material.Diffuse, colour, sizeof colour);
    material.Power = 8.0f;
    for (int i = 0; i < 4; ++i) {
        const int light = CreateDirectionalLight(0.2f * static_cast<float>(i), -0.1f, 1.0f);
        ASSERT_GE(light, 0);
        LIGHT_RECORD* record = g_Lights.Records[light & 0xFFFF];
        for (int c = 0; c < 3; ++c) {
            record->Param.Diffuse[c] = 0.2f;
            record->Param.Specular[c] = 0.7f;
            record->Param.Ambient[c] = 0.05f;
        }
    }
    std::vector<LIGHT_RECORD*> lights;
    for (LIGHT_RECORD* r : g_Lights.Records)
        if (r != nullptr) lights.push_back(r);
    struct Case {
        const char* Name;
        int Lighting, EnabledLights, Toon, PixelTable;
    };
    const Case cases[] = {
        {"per vertex", 1, 2, 0, 18},       {"per pixel", 1, 5, 0, 4},       {"unlit", 0, 2, 0, 15},
        {"toon, per vertex", 1, 2, 1, 16}, {"toon, per pixel", 1, 5, 1, 2},
    };
    for (const Case& k : cases) {
        EnableLighting(k.Lighting);
        for (size_t i = 0; i < lights.size(); ++i) {
            lights[i]->Enabled = static_cast<int>(i) < k.EnabledLights ? 1 : 0;
            lights[i]->Changed = 1;
        }
        g_Lights.Changed = 1;
        baseMaterial.Type = k.Toon;
        material.SpecularGradBlend = k.Toon != 0 ? 1 : 0;
        BoundModelShaders bound[2];
        for (int on : {0, 1}) {
            for (int c = 0; c < 3; ++c) material.Specular[c] = on != 0 ? 0.5f : 0.0f;
            const DrawTargetPicture picture = DrawAndRead(model);
            EXPECT_EQ(g_D3D11StateCache.SpecularEnable, on) << k.Name;
            EXPECT_NE(picture.At(320, 240) & 0xFFFFFF, 0u) << k.Name;
            bound[on] = Bound();
        }
        EXPECT_EQ(bound[0].PixelTable, k.PixelTable) << k.Name;
        EXPECT_EQ(bound[1].PixelTable, k.PixelTable) << k.Name;
        EXPECT_EQ(bound[1].PixelIndex, bound[0].PixelIndex) << k.Name;
        EXPECT_EQ(bound[1].VertexTable, bound[0].VertexTable) << k.Name;
        EXPECT_EQ(bound[1].VertexIndex, bound[0].VertexIndex) << k.Name;
    }
}
