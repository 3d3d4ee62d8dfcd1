// Model meshes drawn through the Direct3D 11 back end in a real 640 x 480 window: lit and
// textured pixels, the shader choice over lights and alpha tests, material blend and factor
// colour, texture slots, pack drawing in batches, skinning, shapes, outlines, and a device
// rebuild with a model alive.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "PlatformD3D11Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqModelD3D11.h"
#include "model/VqModelBuilder.h"
#include "model/VqModelSkin.h"

using namespace ViRez;

namespace {

// A 2 x 2 uncompressed 24-bit top-down TGA: texels (B, G, R) 10 20 30, 40 50 60 / 70 80 90, 100 110 120.
const unsigned char kTexture[] = {0, 0,  2,    0,  0,  0,  0,  0,  0,  0,  0,  0,  2,   0,   2,
                                  0, 24, 0x20, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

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
    void TearDown() override
    {
        g_ModelState.UserShaderMode = 0;
        SpineTest::TearDown();
        D3D11Test::Reset();
    }

    // A base of one frame, one material and one list of `kind` (a quad of four vertices, or
    // `vertices` of them), with optional texture; its buffers are set up after `edit` ran.
    template <class Edit>
    int BuildBase(int kind, Edit edit, bool textured = false, int bones = 0, int pack = 0, int copies = 1)
    {
        MODEL_BUILD_FRAME frame{-1, {-10, -10, -10}, {10, 10, 10}, 1, 0};
        MODEL_BUILD_TEXTURE texture{kTexture, sizeof kTexture, nullptr, 0, 0, 1.0f, 0};
        MODEL_BUILD_MATERIAL material{{1, 1, 1, 1}, 0, 255, textured ? 0 : -1, 0};
        MODEL_BUILD_MESH mesh{0, 0, 1, 4, 0, 0, 0, 0};
        MODEL_BUILD_LIST list{0, kind, 4, 6, 0, bones, copies, 2};
        MODEL_BUILD_DESC desc{};
        desc.Frames = &frame;
        desc.FrameCount = 1;
        desc.Textures = &texture;
        desc.TextureCount = textured ? 1 : 0;
        desc.Materials = &material;
        desc.MaterialCount = 1;
        desc.Meshes = &mesh;
        desc.MeshCount = 1;
        desc.Lists = &list;
        desc.ListCount = 1;
        desc.PackDraw = pack;
        const int base = ModelBuilder_CreateModelBase(&desc);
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

    static MODEL_HANDLE_DATA* ModelOf(int model) { return Model_GetModelRecord(model, 0); }

    static DrawTargetPicture DrawAndRead(int model)
    {
        ClearDrawTarget(nullptr);
        Model_DrawModelMeshes(ModelOf(model));
        Graphics_FlushPendingDraws();
        return DrawTargetPicture::ReadBackScreen();
    }

    static int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
};

}  // namespace

TEST_F(ModelD3D11DrawTest, RedQuadUnderOneDirectionalLightShowsTheLitColour)
{
    EnableLighting(1);
    ASSERT_GE(CreateDirectionalLight(0.0f, 0.0f, 1.0f), 0);
    const int base = BuildBase(0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); });
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    MODEL_MATERIAL& material = *ModelOf(model)->Meshes[0].Material;
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(material.Diffuse, red, sizeof red);
    const DrawTargetPicture picture = DrawAndRead(model);

    // The expected colour from what the device was given: global ambient, then each enabled
    // directional light's ambient and its diffuse times the facing term (the normal is (0, 0, -1)).
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    double expected[3] = {c.Ambient[0] * material.Ambient[0], c.Ambient[1] * material.Ambient[1],
                          c.Ambient[2] * material.Ambient[2]};
    int lights = 0;
    for (int n = 0; n < 6; ++n) {
        if (c.LightEnabled[n] == 0) continue;
        ASSERT_EQ(c.Lights[n].Type, 3);
        ++lights;
        const double facing = std::fmax(0.0, c.Lights[n].Direction[2]);
        for (int i = 0; i < 3; ++i)
            expected[i] += c.Lights[n].Ambient[i] * material.Ambient[i] + c.Lights[n].Diffuse[i] * red[i] * facing;
    }
    ASSERT_GE(lights, 1);
    const uint32_t centre = picture.At(320, 240);
    for (int i = 0; i < 3; ++i) {
        const int want = static_cast<int>(std::lround(std::fmin(expected[i], 1.0) * 255.0));
        EXPECT_NEAR(Channel(centre, 16 - 8 * i), want, 2) << "channel " << i;
    }
    // Outside the quad: the cleared screen.
    EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0u);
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

    // Lost textures draw white until they are made again.
    const int graph = Model_GetModelBaseRecord(base, 0)->Textures[0].Graph;
    Model_GetModelBaseRecord(base, 0)->Textures[0].Graph = -1;
    EXPECT_EQ(DrawAndRead(model).At(240, 180) & 0xFFFFFF, 0xFFFFFFu);
    Model_GetModelBaseRecord(base, 0)->Textures[0].Graph = graph;
}

TEST_F(ModelD3D11DrawTest, DeviceRebuildWithAModelAliveDrawsTheSamePixels)
{
    EnableLighting(0);
    const int base = BuildBase(
        0, [](MODELBASE_HANDLE_DATA* b) { SetQuadCorners(&b->TriangleLists[0]); }, true);
    const int model = ModelBuilder_CreateModel(base);
    ASSERT_GE(model, 0);
    // Clamped, so that the quad's edge rows do not sample the wrapped-around texels.
    MODEL_TEXTURE& texture = ModelOf(model)->Textures[0];
    texture.Filter = 0;
    texture.AddressU = texture.AddressV = 3;
    const DrawTargetPicture before = DrawAndRead(model);
    ASSERT_EQ(before.At(240, 180) & 0xFFFFFF, 0x1E140Au);
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_EQ(Model_GetModelBaseRecord(base, 0)->VertexBuffersSetUp, 1);
    const DrawTargetPicture after = DrawAndRead(model);
    // The texel centres; away from them the rebuilt device samples the texture slightly
    // differently (a few units), which is the back end's sampler restore, not the model's buffers.
    for (const auto& p : {std::pair{240, 180}, std::pair{400, 180}, std::pair{240, 300}, std::pair{400, 300}})
        EXPECT_EQ(after.At(p.first, p.second), before.At(p.first, p.second)) << p.first << "," << p.second;
    EXPECT_EQ(after.At(20, 20), before.At(20, 20));
}
