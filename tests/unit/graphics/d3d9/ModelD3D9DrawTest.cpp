// The Direct3D 9 model mesh draw on the recording fake: the begin's states, weight lists always
// drawn fixed-function from the posed copy, a list index that picks one list in both passes, the
// toon outline from the outline vertices, lighting given back after the outline, and an
// invisible mesh that draws nothing; with the tests' shader package, packed copies drawn in
// batches from the palette; in user-shader mode the user's shaders bound by handle, a bad handle
// sending the list to the fixed-function route.
#include "ModelD3D9TestShaders.h"
#include "ModelD3D9TestSupport.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

class ModelD3D9DrawTest : public ModelD3D9Test {
protected:
    // One frame, one mesh with one texture set and `kinds` lists of 4 vertices (outline indices
    // too); the Model's mesh visible and opaque.
    void Build(const std::vector<int>& kinds)
    {
        Description d;
        d.Mesh(0, 1);
        for (int kind : kinds) d.List(kind, 4, 6, kind == 0 ? 0 : 2, 1, 3);
        base_ = d.Build();
        ASSERT_GE(base_, 0);
        model_ = ModelBuilder_CreateModel(base_);
        ASSERT_GE(model_, 0);
        record_ = Model_GetModelRecord(model_, 0);
        mesh_ = &record_->Meshes[0];
        mesh_->Draw.Opacity = 1.0f;
    }
    // One mesh of a plain (non-toon) material and one list of `kind` of 4 vertices (on `bones`
    // bones) with device buffers, replicated for `copies` copies per draw under pack draw.
    void BuildShaded(int packDraw, int kind = 0, int bones = 0, int copies = 4)
    {
        Description d;
        d.Materials.push_back(MODEL_BUILD_MATERIAL{{1, 1, 1, 1}, 0, 255, -1, 0});
        d.PackDraw = packDraw;
        d.Mesh(2, 1);
        d.List(kind, 4, 6, bones, copies);
        base_ = d.Build();
        ASSERT_GE(base_, 0);
        ASSERT_EQ(Model_SetupModelBaseVertexBuffer(base_, 0, 0), 0);
        model_ = ModelBuilder_CreateModel(base_);
        ASSERT_GE(model_, 0);
        record_ = Model_GetModelRecord(model_, 0);
        mesh_ = &record_->Meshes[0];
        mesh_->Draw.Opacity = 1.0f;
    }
    static std::vector<FakeD3D9::Call> Draws() { return FakeD3D9::Calls("DrawIndexedPrimitiveUP"); }
    // Per upload of the matrix palette (c94 on), each matrix's x translation, in order.
    static std::vector<std::vector<float>> PaletteMarkers()
    {
        std::vector<std::vector<float>> batches;
        for (const FakeD3D9::Call& call : FakeD3D9::g_Log) {
            if (call.Name != "SetVertexShaderConstantF" || call.Args[0] != "94") continue;
            std::vector<float> markers;
            for (size_t m = 0; m + 48 <= call.Data.size(); m += 48) {
                float x;
                std::memcpy(&x, call.Data.data() + m + 12, 4);
                markers.push_back(x);
            }
            batches.push_back(markers);
        }
        return batches;
    }
    int base_ = -1, model_ = -1;
    MODEL_HANDLE_DATA* record_ = nullptr;
    MODEL_MESH* mesh_ = nullptr;
};

}  // namespace

TEST_F(ModelD3D9DrawTest, WeightListsAreDrawnFromThePosedCopyWithTheFixedFunctionFormat)
{
    Build({3, 0});
    g_D3D9StateCache.Lighting = 0;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_BeginRender(record_), 0);
    EXPECT_EQ(FakeD3D9::Count("BeginScene"), 1);
    EXPECT_EQ(g_D3D9StateCache.ShadeMode, static_cast<int>(D3DSHADE_GOURAUD));
    EXPECT_EQ(g_D3D9StateCache.FilterMode, 3);
    EXPECT_EQ(g_D3D9StateCache.Draw.AlphaTestMode, -1);
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
    // No model shaders: both lists fixed-function; the weight list would be in any case.
    EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitive"), 0);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& draw : draws) {
        EXPECT_EQ(draw.Args[0], std::to_string(D3DPT_TRIANGLELIST));
        EXPECT_EQ(draw.Args[2], "4");  // vertices
        EXPECT_EQ(draw.Args[3], "2");  // triangles
        EXPECT_EQ(draw.Args[5], std::to_string(D3DFMT_INDEX16));
        EXPECT_EQ(draw.Args[7], "80");  // (1 + 4) x 16
    }
    const auto fvf = FakeD3D9::Calls("SetFVF");
    ASSERT_FALSE(fvf.empty());
    // Position, normal, diffuse and specular colours (32 bytes), then three four-float texture sets
    // (the mesh's one and the two weight sets): the 80-byte vertex above.
    constexpr DWORD kExpectedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                                   D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2);
    EXPECT_EQ(fvf.back().Args[0], std::to_string(kExpectedFvf));
    EXPECT_NE(Base(base_)->TriangleLists[0].WorkCopy, nullptr);
    EXPECT_EQ(Model_EndRender(), 0);
}

TEST_F(ModelD3D9DrawTest, AListIndexPicksOneListInBothPassesAndLightingComesBack)
{
    Build({0, 0, 0});
    MODEL_MATERIAL* material = mesh_->Material;
    material->BaseMaterial->Type = 1;
    material->OutlineWidth = 0.01f;
    material->OutlineColor[0] = 1.0f;
    material->OutlineColor[1] = 0.5f;
    g_DrawState.LightingOff = 0;
    EXPECT_EQ(Model_BeginRender(record_), 0);
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RenderMesh(mesh_, 2), 0);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);  // the third list's material pass, then its outline
    EXPECT_EQ(draws[0].Args[7], "80");
    EXPECT_EQ(draws[1].Args[3], "1");   // three outline indices
    EXPECT_EQ(draws[1].Args[7], "16");  // outline vertices
    EXPECT_EQ(FakeD3D9::Calls("SetFVF").back().Args[0], std::to_string(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(Base(base_)->TriangleLists[0].WorkCopy, nullptr);
    EXPECT_EQ(Base(base_)->TriangleLists[1].WorkCopy, nullptr);
    // The outline vertices carry the outline colour, opaque.
    const uint8_t* outline = Model_D3D9_GetOutlineVertices(&Base(base_)->TriangleLists[2]);
    ASSERT_NE(outline, nullptr);
    uint32_t color;
    std::memcpy(&color, outline + 12, 4);
    EXPECT_EQ(color, 0xFFFF7F00u);
    EXPECT_EQ(g_D3D9StateCache.Lighting, 1);

    // With the outline switched off the toon material leaves lighting off.
    record_->OutlineOff = 1;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
    EXPECT_EQ(Draws().size(), 3u);
    EXPECT_EQ(g_D3D9StateCache.Lighting, 0);
}

TEST_F(ModelD3D9DrawTest, AnInvisibleMeshDrawsNothing)
{
    Build({0});
    Model_BeginRender(record_);
    mesh_->Material->Diffuse[3] = 0.0f;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    mesh_->Material->Diffuse[3] = 1.0f;
    record_->MeshPassOff = 1;  // and no outline for a plain material
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(ModelD3D9DrawTest, PackedCopiesAreDrawnInBatchesFromThePaletteThroughTheShaderRoute)
{
    FakeD3D9::g_MakeShaders = true;
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    ASSERT_NO_FATAL_FAILURE(BuildShaded(1));
    Base(base_)->PackMatricesPerCopy = 1;
    Base(base_)->PackFrameMatrixOffset = 0;
    // Ten copies, each matrix marked with its copy number in its x translation.
    std::vector<MAT34F> matrices(10);
    for (int c = 0; c < 10; ++c) matrices[c].m[0][3] = static_cast<float>(c);
    record_->PackMatrices = matrices.data();
    record_->PackCopyCount = 10;
    g_D3D9StateCache.Lighting = 0;
    EXPECT_EQ(Model_BeginRender(record_), 0);
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);

    EXPECT_TRUE(Draws().empty());
    const auto draws = FakeD3D9::Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 3u);
    const char* kVertices[3] = {"16", "16", "8"};
    const char* kTriangles[3] = {"8", "8", "4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].Args[3], kVertices[i]) << "batch " << i;
        EXPECT_EQ(draws[i].Args[5], kTriangles[i]) << "batch " << i;
    }
    // Before each draw the palette at c94 holds that batch's copies in order.
    const std::vector<std::vector<float>> batches = PaletteMarkers();
    EXPECT_EQ(batches, (std::vector<std::vector<float>>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
    record_->PackMatrices = nullptr;
    record_->PackCopyCount = 0;
    EXPECT_EQ(Model_EndRender(), 0);
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}

// A packed skinned list: each bone of each copy takes the copy's pack matrix at the place its
// skin matrix has in the Model's skin matrices (not at its place in the list's bone list).
TEST_F(ModelD3D9DrawTest, PackedSkinnedCopiesTakeEachBonesPlaceInTheModelsSkinMatrices)
{
    FakeD3D9::g_MakeShaders = true;
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    ASSERT_NO_FATAL_FAILURE(BuildShaded(1, MODEL_LIST_SKIN4, 2, 2));
    MODELBASE_HANDLE_DATA* base = Base(base_);
    base->PackMatricesPerCopy = 3;
    base->PackFrameMatrixOffset = 0;
    base->Frames[0].SkinBoneCount = 2;
    // Skin matrices 0-2 of the Model; the frame's skin matrix 0 is the Model's 2, its 1 the Model's
    // 0; the list's bones are the frame's 1 and 0: Model skin matrices 0 and 2.
    std::vector<uint8_t> skin(96 * 3, 0);
    void* pointers[2] = {skin.data() + 96 * 2, skin.data()};
    record_->SkinMatrices = skin.data();
    record_->SkinMatrixCount = 3;
    record_->Frames[0].SkinMatrixPointers = pointers;
    MODELBASE_TRIANGLE_LIST& list = base->TriangleLists[0];
    list.BoneFrames[0] = 1;
    list.BoneFrames[1] = 0;
    // Three copies, matrix k of copy c marked 10c + k in its x translation.
    std::vector<MAT34F> matrices(9);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) matrices[static_cast<size_t>(3 * c + k)].m[0][3] = static_cast<float>(10 * c + k);
    record_->PackMatrices = matrices.data();
    record_->PackCopyCount = 3;
    g_D3D9StateCache.Lighting = 0;
    EXPECT_EQ(Model_BeginRender(record_), 0);
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);

    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitive"), 2);
    const std::vector<std::vector<float>> batches = PaletteMarkers();
    EXPECT_EQ(batches, (std::vector<std::vector<float>>{{0, 2, 10, 12}, {20, 22}}));
    record_->PackMatrices = nullptr;
    record_->PackCopyCount = 0;
    record_->Frames[0].SkinMatrixPointers = nullptr;
    record_->SkinMatrices = nullptr;
    EXPECT_EQ(Model_EndRender(), 0);
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}

// The shader route's declaration names the texture sets the material wants (two for two diffuse
// layers) but never more than the list's layout holds. A set past the layout's would be read after
// its last set: from the 32 bytes the rigid layout without normal map leaves unwritten in every
// vertex, and in the four-weight layout, which ends with its last set, from the next vertex (and
// past the buffer at the last).
TEST_F(ModelD3D9DrawTest, TheDeclarationNamesNoTextureSetTheLayoutLacks)
{
    FakeD3D9::g_MakeShaders = true;
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    // The declarations, as the device's creation makes them, released however the case ends.
    struct Declarations {
        ~Declarations() { Graphics_D3D9_VertexDeclarations_Release(); }
    } declarations;
    ASSERT_EQ(Graphics_D3D9_VertexDeclarations_Create(), 0);
    g_D3D9StateCache.Lighting = 0;
    struct Case {
        int Kind, Bones, VertexSize, Declaration;  // declaration: normal map x 27 + skinning x 9 + sets
    };
    for (const Case& c : {Case{MODEL_LIST_RIGID, 0, 64 + 16, 1}, Case{MODEL_LIST_SKIN4, 2, 52 + 16, 9 + 1}}) {
        ASSERT_NO_FATAL_FAILURE(BuildShaded(0, c.Kind, c.Bones));
        ASSERT_EQ(Base(base_)->Meshes[0].TexCoordCount, 1);
        ASSERT_EQ(Base(base_)->TriangleLists[0].Block->VertexSize, c.VertexSize) << c.Kind;
        ASSERT_NE(g_D3D9ModelDeclarations[c.Declaration], nullptr);
        ASSERT_NE(g_D3D9ModelDeclarations[c.Declaration], g_D3D9ModelDeclarations[c.Declaration + 1]);
        for (int layers : {1, 2}) {
            mesh_->Material->DiffuseLayerCount = layers;
            mesh_->Material->DiffuseTexture = mesh_->Material->SecondDiffuseTexture = -1;
            EXPECT_EQ(Model_BeginRender(record_), 0);
            FakeD3D9::g_Log.clear();
            EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
            EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitive"), 1) << c.Kind << " " << layers;
            // The list's layout with its one set.
            EXPECT_EQ(g_D3D9StateCache.VertexDeclaration, g_D3D9ModelDeclarations[c.Declaration])
                << c.Kind << " " << layers;
            EXPECT_EQ(Model_EndRender(), 0);
        }
    }
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}

TEST_F(ModelD3D9DrawTest, AShaderThatIsMissingOrCannotBeMadeLeavesTheListToTheFixedFunctionRoute)
{
    FakeD3D9::g_MakeShaders = true;
    ASSERT_NO_FATAL_FAILURE(BuildShaded(0));
    g_D3D9StateCache.Lighting = 0;
    struct Case {
        const char* FailingCreation;  // null: nothing fails
        bool Package;
        bool ShaderRoute;
    };
    for (const Case& c : {Case{nullptr, false, false}, Case{"CreateVertexShader", true, false},
                          Case{"CreatePixelShader", true, false}, Case{nullptr, true, true}}) {
        ModelD3D9TestShaders shaders;
        if (c.Package) {
            ASSERT_TRUE(shaders.Install());
        }
        if (c.FailingCreation != nullptr) FakeD3D9::g_Results[c.FailingCreation] = D3DERR_INVALIDCALL;
        EXPECT_EQ(Model_BeginRender(record_), 0);
        FakeD3D9::g_Log.clear();
        EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
        const std::string name = c.FailingCreation != nullptr ? c.FailingCreation : "none";
        EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitive"), c.ShaderRoute ? 1 : 0) << name;
        EXPECT_EQ(Draws().size(), c.ShaderRoute ? 0u : 1u) << name;
        FakeD3D9::g_Results.clear();
        EXPECT_EQ(Model_EndRender(), 0);
    }
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}

TEST_F(ModelD3D9DrawTest, UserShaderModeDrawsWithTheUsersShadersAndABadHandleFallsBackToFixedFunction)
{
    FakeD3D9::g_MakeShaders = true;
    ModelD3D9TestShaders shaders;
    ASSERT_TRUE(shaders.Install());
    ASSERT_NO_FATAL_FAILURE(BuildShaded(0));
    g_D3D9StateCache.Lighting = 0;
    const bool registered = g_HandleTypeManagers[HANDLE_TYPE_SHADER].Initialised == 0;
    if (registered) {
        ASSERT_EQ(Handle_RegisterType(HANDLE_TYPE_SHADER, sizeof(SHADER_HANDLE_DATA), 64, &Graphics_OnShaderCreate,
                                      nullptr, u"Test"),
                  0);
    }
    const auto make = [](int kind, const char* text) {
        std::string error;
        const std::vector<uint32_t> tokens = d3d9test::AssembleShader(text, &error);
        EXPECT_FALSE(tokens.empty()) << error;
        const int shader = Handle_Create(HANDLE_TYPE_SHADER, 0, -1);
        const int size = static_cast<int>(tokens.size() * 4);
        EXPECT_EQ(Graphics_D3D9_Shader_Create(shader, kind, tokens.data(), size, 0, 0), 0);
        return shader;
    };
    const auto drop = [](int shader) {
        SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
        ASSERT_NE(record, nullptr);
        Graphics_D3D9_Shader_Release(record);
        VQ_FREE(record->Code);
        record->Code = nullptr;
        Handle_Delete(shader);
    };
    const int vs = make(SHADER_KIND_VERTEX, "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c2\nmov oD0, c1\n");
    const int ps = make(SHADER_KIND_PIXEL, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
    const int stale = make(SHADER_KIND_VERTEX, "vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    drop(stale);
    IUnknown* userVs = Graphics_D3D9_ShaderObjects(Graphics_GetShaderRecord(vs, 0))->Shader;
    IUnknown* userPs = Graphics_D3D9_ShaderObjects(Graphics_GetShaderRecord(ps, 0))->Shader;
    ASSERT_NE(userVs, nullptr);
    ASSERT_NE(userPs, nullptr);

    struct Case {
        const char* Name;
        int Mode, Vertex, Pixel;
        bool ShaderRoute, UserVertex, UserPixel;
    };
    for (const Case& c :
         {Case{"both", 1, vs, ps, true, true, true}, Case{"pixel only", 1, -1, ps, true, false, true},
          Case{"vertex only", 1, vs, -1, true, true, false}, Case{"mode off", 0, vs, ps, true, false, false},
          Case{"stale vertex", 1, stale, ps, false, false, false},
          Case{"pixel shader as vertex", 1, ps, -1, false, false, false},
          Case{"vertex shader as pixel", 1, vs, vs, false, false, false}}) {
        g_ModelState.UserShaderMode = c.Mode;
        g_DrawState.VertexShader = c.Vertex;
        g_DrawState.PixelShader = c.Pixel;
        EXPECT_EQ(Model_BeginRender(record_), 0);
        FakeD3D9::g_Log.clear();
        EXPECT_EQ(Model_RenderMesh(mesh_, -1), 0);
        EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitive"), c.ShaderRoute ? 1 : 0) << c.Name;
        EXPECT_EQ(Draws().size(), c.ShaderRoute ? 0u : 1u) << c.Name;
        if (c.ShaderRoute) {
            // The stage without a user shader keeps a built-in one.
            EXPECT_EQ(g_D3D9StateCache.VertexShader == userVs, c.UserVertex) << c.Name;
            EXPECT_EQ(g_D3D9StateCache.PixelShader == userPs, c.UserPixel) << c.Name;
            EXPECT_NE(g_D3D9StateCache.VertexShader, nullptr) << c.Name;
            EXPECT_NE(g_D3D9StateCache.PixelShader, nullptr) << c.Name;
        } else {
            EXPECT_EQ(g_D3D9StateCache.VertexShader, nullptr) << c.Name;
            EXPECT_EQ(g_D3D9StateCache.PixelShader, nullptr) << c.Name;
        }
        EXPECT_EQ(Model_EndRender(), 0);
    }
    g_ModelState.UserShaderMode = 0;
    g_DrawState.VertexShader = g_DrawState.PixelShader = -1;
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    drop(vs);
    drop(ps);
    if (registered) Handle_UnregisterType(HANDLE_TYPE_SHADER);
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}
