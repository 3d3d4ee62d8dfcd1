// A model mesh's material, blend and texture state on Direct3D 9: the fixed-function stage
// programs of plain and toon materials (with and without the TEMP register, the opacity stage,
// the DISABLE terminator, the toon ramps on the coordinate sets after the mesh's own), the blend
// header with premultiplied alpha and for the outline, the shader index terms, the texture
// factor's clamp and a record that starts cleared.
#include <array>
#include <cmath>
#include <limits>

#include "ModelD3D9TestSupport.h"

using namespace ViRez;

namespace {

constexpr int kWhite = 9001, kBlack = 9002, kRamp = 9003, kGreyRamp = 9004;
constexpr int TEX = D3DTA_TEXTURE, CUR = D3DTA_CURRENT, DIF = D3DTA_DIFFUSE, SPE = D3DTA_SPECULAR, TMP = D3DTA_TEMP,
              TFA = D3DTA_TFACTOR;
constexpr int kAny = -2;  // a field the expectation leaves open

class ModelD3D9MaterialTest : public ModelD3D9Test {
protected:
    void SetUp() override
    {
        ModelD3D9Test::SetUp();
        // Stand-in handles for the built-in textures: no graphs are made in these tests.
        g_ModelState.WhiteTexture = kWhite;
        g_ModelState.BlackTexture = kBlack;
        g_ModelState.ToonRampTexture = kRamp;
        g_ModelState.GreyRampTexture = kGreyRamp;
        Description d;
        d.Materials[0].DiffuseTexture = -1;
        d.Mesh(0, 1);
        d.List(0, 4, 3);
        base_ = d.Build();
        ASSERT_GE(base_, 0);
        model_ = ModelBuilder_CreateModel(base_);
        ASSERT_GE(model_, 0);
        record_ = Model_GetModelRecord(model_, 0);
        mesh_ = &record_->Meshes[0];
        mesh_->Draw.Opacity = 1.0f;  // as the draw's state update leaves a visible mesh
        material_ = mesh_->Material;
        baseMaterial_ = material_->BaseMaterial;
    }
    void TearDown() override
    {
        g_ModelState.WhiteTexture = g_ModelState.BlackTexture = -1;
        g_ModelState.ToonRampTexture = g_ModelState.GreyRampTexture = -1;
        ModelD3D9Test::TearDown();
    }
    // A toon material: type, ramps (built-in -1), blend types.
    void MakeToon(int type, int diffuseBlend, int specularBlend)
    {
        baseMaterial_->Type = type;
        material_->DiffuseGradTexture = -1;
        material_->SpecularGradTexture = -1;
        material_->DiffuseGradBlend = diffuseBlend;
        material_->SpecularGradBlend = specularBlend;
    }
    D3D9_TEXTURE_SET Fixed()
    {
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        int v = 0, p = 0, va = 0, pa = 0, specular = 0;
        EXPECT_TRUE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular));
        Model_D3D9_FillMeshTextures(Base(base_), &set, mesh_, 0, specular);
        return set;
    }
    struct Stage {
        int Handle, TexCoord, Temp, ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
    };
    static void ExpectStages(const D3D9_TEXTURE_SET& set, const std::vector<Stage>& stages, const char* name)
    {
        ASSERT_EQ(set.TextureCount, static_cast<int>(stages.size())) << name;
        for (size_t i = 0; i < stages.size(); ++i) {
            const D3D9_TEXTURE_SET_STAGE& s = set.Stages[i];
            const Stage& e = stages[i];
            const int got[9] = {s.Handle,    s.TexCoordIndex, s.ResultArg, s.ColorOp,  s.ColorArg1,
                                s.ColorArg2, s.AlphaOp,       s.AlphaArg1, s.AlphaArg2};
            const int want[9] = {e.Handle,    e.TexCoord, e.Temp,      e.ColorOp,  e.ColorArg1,
                                 e.ColorArg2, e.AlphaOp,  e.AlphaArg1, e.AlphaArg2};
            for (int k = 0; k < 9; ++k) {
                if (want[k] != kAny) {
                    EXPECT_EQ(got[k], want[k]) << name << " stage " << i << " field " << k;
                }
            }
        }
    }
    int base_ = -1, model_ = -1;
    MODEL_HANDLE_DATA* record_ = nullptr;
    MODEL_MESH* mesh_ = nullptr;
    MODEL_MATERIAL* material_ = nullptr;
    MODELBASE_MATERIAL* baseMaterial_ = nullptr;
};

}  // namespace

TEST_F(ModelD3D9MaterialTest, ToonType1StagesWithTheTempRegister)
{
    MakeToon(1, 0, 1);
    material_->BlendParam = 128;  // an opacity stage is needed
    g_D3D9DeviceCaps.TempRegister = 1;
    const D3D9_TEXTURE_SET set = Fixed();
    // The mesh has one texture set: the ramps read sets 1 (diffuse) and 2 (specular).
    ExpectStages(set,
                 {
                     {kWhite, 0, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF},
                     {kRamp, 1, 1, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {kRamp, 2, 0, D3DTOP_MODULATE, TEX, SPE, D3DTOP_SELECTARG1, CUR, kAny},
                     {-1, 0, 0, D3DTOP_ADD, TMP, CUR, D3DTOP_SELECTARG1, TMP, kAny},
                     {-1, 0, 0, D3DTOP_SELECTARG1, CUR, kAny, D3DTOP_MODULATE, CUR, TFA},
                     {-1, 0, 0, D3DTOP_DISABLE, kAny, kAny, D3DTOP_DISABLE, kAny, kAny},
                 },
                 "toon 1 with TEMP");
    EXPECT_EQ(static_cast<uint32_t>(set.TextureFactor), 0x80FFFFFFu);

    // An opaque white factor adds no opacity stage; without TEMP the specular ramp adds itself.
    material_->BlendParam = 255;
    g_D3D9DeviceCaps.TempRegister = 0;
    ExpectStages(Fixed(),
                 {
                     {kWhite, 0, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF},
                     {kRamp, 1, 0, D3DTOP_BLENDTEXTUREALPHA, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {kRamp, 2, 0, D3DTOP_ADD, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {-1, 0, 0, D3DTOP_DISABLE, kAny, kAny, D3DTOP_DISABLE, kAny, kAny},
                 },
                 "toon 1 without TEMP");
}

// The shader form begins the scene after the built-in diffuse ramp of a toon type 1 material,
// not after a built-in specular ramp or the white diffuse ramp of type 2 (built-ins made already).
TEST_F(ModelD3D9MaterialTest, ShaderFormBeginsTheSceneAfterABuiltInDiffuseRampOnly)
{
    struct Case {
        int Type, DiffuseRamp, SpecularRamp, Scenes;
    };
    for (const Case& c : {Case{1, -1, -1, 1}, Case{1, 0, -2, 0}, Case{2, -1, -1, 0}}) {
        MakeToon(c.Type, 0, 0);
        material_->DiffuseGradTexture = c.DiffuseRamp;
        material_->SpecularGradTexture = c.SpecularRamp;
        g_D3D9InScene = 0;
        FakeD3D9::g_Log.clear();
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        Model_D3D9_FillMeshTextures(Base(base_), &set, mesh_, 1, 0);
        EXPECT_EQ(FakeD3D9::Count("BeginScene"), c.Scenes) << c.Type << " " << c.DiffuseRamp << " " << c.SpecularRamp;
    }
    g_D3D9InScene = 0;
}

TEST_F(ModelD3D9MaterialTest, ToonType2StagesWithASphereMap)
{
    // Type 2 with a sphere map added on: sphere on the specular set, ramp, specular added.
    MakeToon(2, 2, 0);
    // No textures: the sphere index is outside the Model's, which draws white.
    material_->SphereMapTexture = 0;
    material_->SphereMapBlend = 1;
    material_->BlendMode = 11;
    material_->BlendParam = 100;
    ExpectStages(Fixed(),
                 {
                     {kWhite, 0, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF},
                     {kWhite, 2, 0, D3DTOP_ADD, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {kRamp, 1, 0, D3DTOP_MODULATE, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {-1, -1, 0, D3DTOP_ADD, SPE, CUR, D3DTOP_SELECTARG1, CUR, kAny},  // coordinate left
                     {-1, 0, 0, D3DTOP_BLENDFACTORALPHA, CUR, TFA, D3DTOP_SELECTARG1, CUR, kAny},
                     {-1, 0, 0, D3DTOP_DISABLE, kAny, kAny, D3DTOP_DISABLE, kAny, kAny},
                 },
                 "toon 2 with sphere");
}

TEST_F(ModelD3D9MaterialTest, TwoDiffuseLayersOfBlendType3Modulate2X)
{
    material_->DiffuseLayerCount = 2;
    material_->DiffuseTexture = -1;
    material_->SecondDiffuseTexture = -1;
    material_->SecondLayerBlend = 3;
    baseMaterial_->DiffuseLayerCount = 2;
    baseMaterial_->SecondDiffuseBlendType = 3;
    D3D9_TEXTURE_SET set;
    Model_D3D9_ClearTextureSet(&set);
    int v = 0, p = 0, va = 0, pa = 0, specular = 0;
    ASSERT_TRUE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular));
    EXPECT_EQ(p, 15360);
    EXPECT_EQ(pa, 16128 * 4);
    EXPECT_EQ(v, 0);
    Model_D3D9_FillMeshTextures(Base(base_), &set, mesh_, 0, specular);
    ExpectStages(set,
                 {
                     {kWhite, 0, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF},
                     {kWhite, 1, 0, D3DTOP_MODULATE2X, TEX, CUR, D3DTOP_SELECTARG1, CUR, kAny},
                     {-1, 0, 0, D3DTOP_DISABLE, kAny, kAny, D3DTOP_DISABLE, kAny, kAny},
                 },
                 "two layers");
    // Stages past the terminator stay as the cleared record left them.
    for (int s = 3; s < D3D9_STAGE_COUNT; ++s) {
        EXPECT_EQ(set.Stages[s].ColorOp, D3DTOP_DISABLE) << s;
        EXPECT_EQ(set.Stages[s].Handle, -1) << s;
    }
}

TEST_F(ModelD3D9MaterialTest, ShaderIndexTerms)
{
    struct Case {
        const char* Name;
        int Type, DiffuseBlend, SpecularBlend, Sphere, SphereBlend, Layers, SecondBlend, NormalMap, Specular,
            SpecularLayer;
        int V, VA, P, PA;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"toon 1", 1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 1920, 161280},
        {"toon 1 ramp blend 2", 1, 2, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 2080, 162624},
        {"toon 1 specular blend 1", 1, 0, 1, -1, 0, 1, 0, 0, 1, 0, 1, 0, 2001, 161953},
        {"toon 2", 2, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 2880, 169344},
        {"toon 2 sphere 2", 2, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 3200, 172032},
        {"toon 2 sphere 1", 2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3520, 174720},
        {"second layer 1", 0, 0, 0, -1, 0, 2, 1, 0, 0, 0, 0, 0, 7680, 32256},
        {"normal map", 0, 0, 0, -1, 0, 1, 0, 1, 0, 0, 160, 4, 20, 168},
        {"specular", 0, 0, 0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1},
        {"specular layer", 0, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, 0, 40, 336},
    };
    for (const Case& c : cases) {
        baseMaterial_->Type = c.Type;
        material_->DiffuseGradBlend = c.DiffuseBlend;
        material_->SpecularGradBlend = c.SpecularBlend;
        baseMaterial_->SphereMapTexture = c.Sphere;
        material_->SphereMapBlend = c.SphereBlend;
        baseMaterial_->DiffuseLayerCount = c.Layers;
        baseMaterial_->SecondDiffuseBlendType = c.SecondBlend;
        baseMaterial_->NormalLayerCount = c.NormalMap;
        for (float& s : material_->Specular) s = c.Specular != 0 ? 0.5f : 0.0f;
        material_->SpecularLayerCount = c.SpecularLayer;
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        int v = 0, p = 0, va = 0, pa = 0, specular = 0;
        ASSERT_TRUE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular)) << c.Name;
        EXPECT_EQ(specular, c.Specular) << c.Name;
        EXPECT_EQ(v, c.V) << c.Name;
        EXPECT_EQ(va, c.VA) << c.Name;
        EXPECT_EQ(p, c.P) << c.Name;
        EXPECT_EQ(pa, c.PA) << c.Name;
    }
}

TEST_F(ModelD3D9MaterialTest, BlendHeaderPremultipliedOutlineAndShadowMap)
{
    struct Case {
        int Mode, Premultiplied, ShadowMap;
        int Enable, Src, Dest, OutlineEnable, OutlineSrc, OutlineDest;
    };
    g_D3D9StateCache.SrcBlend = D3DBLEND_DESTCOLOR;
    g_D3D9StateCache.DestBlend = D3DBLEND_ZERO;
    g_D3D9StateCache.BlendOp = D3DBLENDOP_ADD;
    const Case cases[] = {
        {1, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {1, 0, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {2, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_ONE, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {4, 0, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {10, 1, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {14, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, -1, -1, -1},
        {0, 0, 0, 0, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
        {5, 0, 0, -1, -1, -1, -1, -1, -1},
        // Into a shadow map the material pass is unblended and not culled; the outline keeps its blend.
        {1, 0, 1, 0, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    };
    baseMaterial_->Type = 1;
    Base(base_)->Meshes[0].CullMode = 1;
    for (const Case& c : cases) {
        mesh_->BlendMode = c.Mode;
        record_->PremultipliedAlpha = static_cast<uint8_t>(c.Premultiplied);
        g_DrawState.ShadowMapDrawActive = c.ShadowMap;
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        int v = 0, p = 0, va = 0, pa = 0, specular = 0;
        ASSERT_TRUE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular));
        EXPECT_EQ(set.AlphaBlendEnable, c.Enable) << c.Mode;
        EXPECT_EQ(set.SrcBlend, c.Src) << c.Mode;
        EXPECT_EQ(set.DestBlend, c.Dest) << c.Mode;
        EXPECT_EQ(g_D3D9StateCache.CullMode, c.ShadowMap != 0 ? 0 : 1) << c.Mode;
        EXPECT_EQ(g_D3D9StateCache.Lighting, 0);  // toon
        D3D9_TEXTURE_SET outline;
        Model_D3D9_ClearTextureSet(&outline);
        Model_D3D9_SetupOutlineMaterial(&outline, mesh_, 0.5f);
        EXPECT_EQ(outline.AlphaBlendEnable, c.OutlineEnable) << c.Mode;
        EXPECT_EQ(outline.SrcBlend, c.OutlineSrc) << c.Mode;
        EXPECT_EQ(outline.DestBlend, c.OutlineDest) << c.Mode;
        EXPECT_EQ(g_D3D9StateCache.CullMode, 2);
    }
    g_DrawState.ShadowMapDrawActive = 0;
}

TEST_F(ModelD3D9MaterialTest, TextureFactorIsClampedAndAnInvisibleMeshSetsNothing)
{
    struct Case {
        int Param;
        float Opacity;
        uint32_t Factor;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{255, 1.0f, 0xFFFFFFFFu}, Case{128, 0.5f, 0x40FFFFFFu}, Case{300, 1.0f, 0xFFFFFFFFu},
                          Case{255, 1e30f, 0xFFFFFFFFu}, Case{-5, 1.0f, 0x00FFFFFFu}, Case{255, nan, 0x00FFFFFFu},
                          Case{255, -1.0f, 0x00FFFFFFu}})
        EXPECT_EQ(Model_D3D9_GetTextureFactor(c.Param, c.Opacity), c.Factor) << c.Param << " " << c.Opacity;

    // The outline of an opaque factor gets no opacity stage; a translucent one does.
    D3D9_TEXTURE_SET outline;
    Model_D3D9_ClearTextureSet(&outline);
    Model_D3D9_SetupOutlineMaterial(&outline, mesh_, 1.0f);
    Model_D3D9_FillOutlineTextures(Base(base_), &outline, mesh_, 0);
    EXPECT_EQ(outline.TextureCount, 2);
    mesh_->Draw.Opacity = 0.5f;
    Model_D3D9_SetupOutlineMaterial(&outline, mesh_, 1.0f);
    Model_D3D9_FillOutlineTextures(Base(base_), &outline, mesh_, 0);
    EXPECT_EQ(outline.TextureCount, 3);
    EXPECT_EQ(outline.Stages[1].AlphaOp, D3DTOP_MODULATE);
    EXPECT_EQ(outline.Stages[1].AlphaArg2, static_cast<int>(D3DTA_TFACTOR));
    EXPECT_EQ(outline.Stages[2].ColorOp, D3DTOP_DISABLE);

    material_->Diffuse[3] = 1e-8f;
    FakeD3D9::g_Log.clear();
    D3D9_TEXTURE_SET set;
    Model_D3D9_ClearTextureSet(&set);
    int v = 0, p = 0, va = 0, pa = 0, specular = 0;
    EXPECT_FALSE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular));
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    EXPECT_EQ(set.TextureFactor, -1);
    mesh_->Draw.ColorScaleSet = 1;
    material_->Diffuse[3] = 1.0f;
    mesh_->Draw.ColorScale[3] = 0.0f;  // the diffuse alpha scale
    EXPECT_FALSE(Model_D3D9_SetupMaterialState(&v, &p, &va, &pa, &set, mesh_, &specular));
}

// The texture of a material layer: the Model texture's user graph, its own graph whenever it is
// set, the base's user graph, the base's graph. The sphere map keeps to the user graphs first and
// takes the own and base graphs only while they are valid, else white (blend 2) or black.
TEST_F(ModelD3D9MaterialTest, TextureChoiceOfLayersAndOfTheSphereMap)
{
    MODELBASE_TEXTURE baseTexture{};
    MODEL_TEXTURE texture{};
    texture.BaseTexture = &baseTexture;
    MODELBASE_HANDLE_DATA* base = Base(base_);
    MODELBASE_TEXTURE* savedBaseTextures = base->Textures;
    MODEL_TEXTURE* savedTextures = record_->Textures;
    const int savedCount = base->TextureCount;
    base->Textures = &baseTexture;
    base->TextureCount = 1;
    record_->Textures = &texture;
    material_->DiffuseLayerCount = 1;
    material_->DiffuseTexture = 0;
    material_->SphereMapTexture = 0;
    struct Case {
        const char* Name;
        int UserSet, OwnSet, OwnGraph, OwnInvalid, BaseUserSet, BaseInvalid;
        int SphereBlend;
        int Diffuse, Sphere;
    };
    constexpr int kUser = 101, kOwn = 102, kBaseUser = 103, kBase = 104;
    const Case cases[] = {
        {"user graph first", 1, 1, kOwn, 0, 1, 0, 1, kUser, kUser},
        {"own graph", 0, 1, kOwn, 0, 1, 0, 1, kOwn, kOwn},
        {"own graph without a handle", 0, 1, -1, 0, 1, 0, 1, -1, -1},
        {"invalid own graph", 0, 1, kOwn, 1, 1, 0, 1, kOwn, kBaseUser},
        {"base user graph", 0, 0, -1, 0, 1, 1, 1, kBaseUser, kBaseUser},
        {"base graph", 0, 0, -1, 0, 0, 0, 1, kBase, kBase},
        {"invalid base graph, blend 1", 0, 0, -1, 0, 0, 1, 1, kBase, kBlack},
        {"invalid base graph, blend 2", 0, 0, -1, 0, 0, 1, 2, kBase, kWhite},
    };
    for (const Case& c : cases) {
        texture.UserGraphSet = c.UserSet;
        texture.UserGraph = kUser;
        texture.OwnTextureSet = c.OwnSet;
        texture.OwnGraph = c.OwnGraph;
        texture.OwnInvalid = c.OwnInvalid;
        baseTexture.UserGraphSet = c.BaseUserSet;
        baseTexture.UserGraph = kBaseUser;
        baseTexture.Graph = kBase;
        baseTexture.Invalid = c.BaseInvalid;
        // Stage 0 of the plain material; stage 1 of a type-2 toon material with its sphere map.
        baseMaterial_->Type = 0;
        EXPECT_EQ(Fixed().Stages[0].Handle, c.Diffuse) << c.Name;
        MakeToon(2, 2, 0);
        material_->SphereMapBlend = c.SphereBlend;
        EXPECT_EQ(Fixed().Stages[1].Handle, c.Sphere) << c.Name;
    }
    base->Textures = savedBaseTextures;
    base->TextureCount = savedCount;
    record_->Textures = savedTextures;
}

// The shader form's texture-coordinate rows: the frame's texture matrix whenever it or the first
// layer's scale counts (its first two columns, the scale applied), the identity otherwise.
TEST_F(ModelD3D9MaterialTest, ShaderFormTextureRowsTakeTheFramesMatrixWhenAScaleCounts)
{
    MODEL_TEXTURE texture{};
    texture.ScaleU = 2.0f;
    texture.ScaleV = 1.0f;
    MODELBASE_TEXTURE baseTexture{};
    texture.BaseTexture = &baseTexture;
    MODELBASE_HANDLE_DATA* base = Base(base_);
    MODEL_TEXTURE* savedTextures = record_->Textures;
    const int savedCount = base->TextureCount;
    base->TextureCount = 1;
    record_->Textures = &texture;
    material_->DiffuseLayerCount = 1;
    material_->DiffuseTexture = 0;
    MODEL_FRAME& frame = record_->Frames[0];
    frame.TextureMatrixSet = 0;
    Math_MatrixIdentityF(&frame.TextureMatrix);
    frame.TextureMatrix.m[3][0] = 0.25f;  // a U offset
    frame.TextureMatrix.m[3][1] = 0.5f;   // a V offset
    const auto rows = [] {
        const uint8_t* values = g_D3D9ShaderConst.Layers[D3D9_SHADERCONST_VS_FLOAT][2].Values + 88 * 16;
        std::array<float, 8> out;
        std::memcpy(out.data(), values, sizeof out);
        return out;
    };
    struct Case {
        float ScaleU;
        int FrameMatrix;
        std::array<float, 8> Rows;
    };
    for (const Case& c : {Case{2.0f, 0, {2, 0, 0, 0.25f, 0, 1, 0, 0.5f}},
                          Case{1.0f, 1, {1, 0, 0, 0.25f, 0, 1, 0, 0.5f}}, Case{1.0f, 0, {1, 0, 0, 0, 0, 1, 0, 0}}}) {
        texture.ScaleU = c.ScaleU;
        frame.TextureMatrixSet = c.FrameMatrix;
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        Model_D3D9_FillMeshTextures(base, &set, mesh_, 1, 0);
        EXPECT_EQ(rows(), c.Rows) << c.ScaleU << " " << c.FrameMatrix;
    }
    frame.TextureMatrixSet = 0;
    base->TextureCount = savedCount;
    record_->Textures = savedTextures;
}

// In user-shader mode a user texture takes its stage with the draw state's address modes and the
// filters of the draw interpolation (point; bilinear; anisotropic minification).
TEST_F(ModelD3D9MaterialTest, UserTexturesTakeTheFiltersOfTheDrawInterpolation)
{
    g_ModelState.UserShaderMode = 1;
    g_DrawState.ShaderTextures[12] = 4321;
    g_DrawState.AddressMode[12][0] = D3DTADDRESS_MIRROR;
    g_DrawState.AddressMode[12][1] = D3DTADDRESS_WRAP;
    g_DrawState.AddressMode[12][2] = D3DTADDRESS_CLAMP;
    struct Case {
        int Interpolation, Min, Mag, Mip;
    };
    for (const Case& c :
         {Case{0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE}, Case{1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
          Case{2, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
          Case{0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE}}) {
        g_DrawState.Interpolation = c.Interpolation;
        D3D9_TEXTURE_SET set;
        Model_D3D9_ClearTextureSet(&set);
        Model_D3D9_FillMeshTextures(Base(base_), &set, mesh_, 1, 0);
        EXPECT_EQ(set.Stages[12].Handle, 4321);
        EXPECT_EQ(set.TextureCount, 13);
        const D3D9_SAMPLER_ENTRY& s = g_D3D9StateCache.Samplers[12];
        EXPECT_EQ(s.MinFilter, c.Min) << c.Interpolation;
        EXPECT_EQ(s.MagFilter, c.Mag) << c.Interpolation;
        EXPECT_EQ(s.MipFilter, c.Mip) << c.Interpolation;
        EXPECT_EQ(s.AddressU, D3DTADDRESS_MIRROR);
        EXPECT_EQ(s.AddressV, D3DTADDRESS_WRAP);
    }
    g_DrawState.ShaderTextures[12] = 0;
    g_ModelState.UserShaderMode = 0;
}

// A plain material switches lighting through the graphics core (the lights are sent again), a
// toon material turns the device's lighting off; the fixed-function texture transform is the
// graphics core's, which marks the library's own transform as replaced.
TEST_F(ModelD3D9MaterialTest, LightingAndTextureTransformGoThroughTheGraphicsCore)
{
    const int savedChanged = g_Lights.Changed;
    for (int toon : {0, 1}) {
        baseMaterial_->Type = toon;
        g_Lights.Changed = 0;
        g_DrawState.OwnTextureMatrix = 1;
        Fixed();
        EXPECT_EQ(g_Lights.Changed, toon == 0 ? 1 : 0) << toon;
        EXPECT_EQ(g_D3D9StateCache.Lighting, toon == 0 ? 1 : 0) << toon;
        EXPECT_EQ(g_DrawState.OwnTextureMatrix, 0) << toon;
    }
    g_Lights.Changed = savedChanged;
}
