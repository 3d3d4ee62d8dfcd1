// The Direct3D 9 draw-state preparation on the recording fake: the generated stage programs against
// the rules' telling rows, the blend rows sent for subtraction and untextured draws, the threshold
// blend's texture factor and stage edits, the user-shader texture record, and the base-shader
// decision on a device without pixel shader 2.0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "D3D9BackEndTestSupport.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"

using namespace ViRez;

namespace {

// A stage as the rows write it: coordinate set, colour op (arg1, arg2), alpha op (arg1, arg2).
struct Row {
    // The seven values stand in the order in which the table test puts a generated stage into a
    // vector, so a new field needs the same place in both vectors there.
    int TexCoord, ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
};
// Marks an argument the operation does not read, such as the second argument of SELECTARG1. It is
// compared like any other value, so the generated table has to hold -1 in that place too.
constexpr int X = -1;
constexpr int D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, T = D3DTA_TEXTURE, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR;
// Modifier bits that are or-ed onto a source: T | INV reads one minus the texture, and D | AREP
// reads the diffuse alpha in all the colour channels.
constexpr int INV = D3DTA_COMPLEMENT, AREP = D3DTA_ALPHAREPLICATE;
constexpr int SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE, MOD4 = D3DTOP_MODULATE4X;

struct Telling {
    // The key of a record, in the argument order of Graphics_D3D9_StageProgramIndex. The rows
    // below are written by position, so swapping two fields would silently look up another record.
    int Code, Level, VertexColor, VertexAlpha, AlphaMode;
    std::vector<Row> Stages;
};

const Row kB0{0, SEL1, T, X, SEL1, T, X};
// BLENDFACTORALPHA gives arg1 x a + arg2 x (1 - a), with a the alpha of the texture factor. Here a
// factor alpha of 255 keeps the result of stage 0, and 0 shows the texture read with coordinate
// set 1.
const Row kFade1{1, D3DTOP_BLENDFACTORALPHA, C, T, D3DTOP_BLENDFACTORALPHA, C, T};
// The threshold pair works on alpha: stage 0 adds the factor's alpha to the texture's, and stage 1
// multiplies the sum by the specular alpha. The colour is just the diffuse colour, carried along
// until a later stage replaces it.
const Row kTh0{0, SEL2, X, D, D3DTOP_ADD, T, F};
const Row kTh1{1, SEL1, C, X, MOD, S, C};
// Stage 0 samples with coordinate set 1 and stage 1 with set 0. Stage 1 keeps the colour it
// receives and multiplies the alpha by its own texture's, so that second texture acts purely as a
// mask.
const Row kMask0{1, SEL1, T, X, SEL1, T, X};
const Row kMask1{0, SEL1, C, X, MOD, C, T};

// Neighbouring rows mostly differ in one part of the key, which shows what that part does. At
// level 1, for example, turning on vertex colour and alpha appends a third stage that multiplies
// by the diffuse colour; at level 2, alpha mode 2 drops the specular stage kTh1 that mode 1 has.
const std::vector<Telling> kTellingRows = {
    {0, 0, 0, 0, 0, {{0, SEL1, T, X, SEL2, X, D}}},
    {0, 0, 0, 0, 1, {{0, SEL1, T, X, SEL1, T, X}}},
    {0, 0, 1, 1, 0, {{0, MOD, T, D, SEL2, X, D}}},
    {0, 0, 1, 1, 1, {{0, MOD, T, D, MOD, T, D}}},
    {1, 0, 1, 1, 1, {{0, MOD, T, D, MOD, T, D}, {1, D3DTOP_BLENDCURRENTALPHA, C, F, SEL1, C, X}}},
    {2, 0, 1, 1, 1, {{0, MOD, T | INV, D, MOD, T, D}}},
    {3, 0, 1, 1, 1, {{0, MOD4, T, D, MOD, T, D}}},
    {4, 0, 1, 1, 1, {{0, MOD, T, D, MOD, T, D}, {0, MOD, C, D | AREP, SEL1, C, X}}},
    {4, 0, 0, 1, 1, {{0, MOD, T, D | AREP, MOD, T, D}}},
    {5, 0, 1, 1, 1, {{0, MOD, T | INV, D, MOD, T, D}, {0, MOD, C, D | AREP, SEL1, C, X}}},
    {6, 0, 1, 1, 1, {{0, MOD4, T, D, MOD, T, D}, {0, MOD, C, D | AREP, SEL1, C, X}}},
    {0, 1, 0, 0, 1, {kB0, kFade1}},
    {0, 1, 1, 1, 1, {kB0, kFade1, {0, MOD, C, D, MOD, C, D}}},
    {0, 2, 0, 0, 1, {kTh0, kTh1, {1, SEL1, T, X, MOD, T, C}}},
    {0, 2, 0, 0, 2, {kTh0, {1, SEL1, T, X, MOD, T, C}}},
    {0, 2, 1, 1, 1, {kTh0, kTh1, {1, MOD, T, D, MOD, T, C}, {0, SEL1, C, X, MOD, D, C}}},
    {0, 3, 0, 0, 1, {kMask0, kMask1}},
    {0, 3, 1, 1, 1, {kMask0, kMask1, {0, MOD, C, D, MOD, C, D}}},
};

// Needs no device, since it reads nothing but the generated table. It compares the chosen records
// stage by stage, then checks the terminator behind the last stage, and finally sweeps the table
// for the two rules on stage counts.
TEST(D3D9StagePrograms, TheGeneratedTableHoldsTheTellingRowsAndCodeOneHasNoBlendPrograms)
{
    for (const Telling& t : kTellingRows) {
        const D3D9_STAGE_PROGRAM& p = g_D3D9StagePrograms[Graphics_D3D9_StageProgramIndex(
            t.Code, t.Level, t.VertexColor, t.VertexAlpha, t.AlphaMode)];
        SCOPED_TRACE(testing::Message() << "record " << t.Code << "," << t.Level << "," << t.VertexColor << ","
                                        << t.VertexAlpha << "," << t.AlphaMode);
        // This has to be an ASSERT: the loop below runs to the table's count but indexes the
        // expected stages, so a larger count would read past the end of the vector.
        ASSERT_EQ(p.StageCount, static_cast<int>(t.Stages.size()));
        for (int i = 0; i < p.StageCount; ++i) {
            const D3D9_STAGE_PROGRAM_STAGE& s = p.Stages[i];
            const Row& r = t.Stages[static_cast<size_t>(i)];
            // Comparing whole vectors makes a failure print all seven values of the stage at once.
            EXPECT_EQ((std::vector<int>{s.TexCoordIndex, s.ColorOp, s.ColorArg1, s.ColorArg2, s.AlphaOp, s.AlphaArg1,
                                        s.AlphaArg2}),
                      (std::vector<int>{r.TexCoord, r.ColorOp, r.ColorArg1, r.ColorArg2, r.AlphaOp, r.AlphaArg1,
                                        r.AlphaArg2}))
                << "stage " << i;
        }
        // The terminating stage.
        const D3D9_STAGE_PROGRAM_STAGE& end = p.Stages[p.StageCount];
        // Direct3D 9 stops at the first stage whose colour operation is DISABLE. Without this
        // terminator, operations left in later stages by an earlier draw would still take part.
        EXPECT_EQ(end.ColorOp, D3DTOP_DISABLE);
        EXPECT_EQ(end.AlphaOp, D3DTOP_DISABLE);
        EXPECT_EQ(end.ColorArg1, -1);
    }
    // Covers 3 levels x 2 x 2 vertex flags x 3 alpha modes, so 36 records of code 1. A stage count
    // of 0 is how the table says that no program exists for a key.
    for (int level = 1; level <= 3; ++level)
        for (int vc = 0; vc < 2; ++vc)
            for (int va = 0; va < 2; ++va)
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(g_D3D9StagePrograms[Graphics_D3D9_StageProgramIndex(1, level, vc, va, a)].StageCount, 0);
    // Every record ends within the sixteen stages.
    for (const D3D9_STAGE_PROGRAM& p : g_D3D9StagePrograms) EXPECT_LT(p.StageCount, D3D9_STAGE_COUNT);
}

// Runs the draw-state code on the recording fake. Tests either write the back end's section of the
// cache and call Apply, or fill g_DrawState and call Graphics_D3D9_PrepareDrawState; they then
// read the outcome from the cache or from the call log. The core's draw state is copied in SetUp
// and put back in TearDown.
class D3D9DrawStateTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        // Selects the stage programs as the starting point. Tests of the built-in shader path turn
        // the setting on themselves.
        g_GraphicsSettings.ProgrammableShaders = 0;
        savedDraw_ = g_DrawState;
        ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, 1), 0);
        g_D3D9StateCache.Draw.AlphaTestMode = -1;
        // The helpers below search the entire log, so calls made while setting up the device would
        // otherwise count as part of the test.
        FakeD3D9::g_Log.clear();
    }
    void TearDown() override
    {
        g_DrawState = savedDraw_;
        D3D9FakeTest::TearDown();
    }
    // The last value sent for each render state.
    static std::map<int, long long> States()
    {
        // Later calls overwrite earlier ones. A state that was not sent has no entry, so tests can
        // tell "not sent" by count(), while at() throws and fails the test.
        std::map<int, long long> states;
        for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetRenderState"))
            states[std::stoi(c.Args[0])] = std::stoll(c.Args[1]);
        return states;
    }
    static long long StageState(int stage, int type)
    {
        // Stays -999 when the stage state was not sent. No operation or argument compared in these
        // tests has that value, so a missing call cannot pass for a match.
        long long value = -999;
        for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetTextureStageState"))
            if (std::stoi(c.Args[0]) == stage && std::stoi(c.Args[1]) == type) value = std::stoll(c.Args[2]);
        return value;
    }
    // Applies a blend mode on a draw with or without a texture (a stand-in pointer the fake never reads).
    static void Apply(int mode, bool texture, int alphaBlend = 0)
    {
        // Writes the cache section directly, without the core's g_DrawState. Fields that are not
        // set here, such as BlendTexture or UseVertexColor, keep what the test put there before
        // the call.
        D3D9_DRAW_STATE_SECTION& s = g_D3D9StateCache.Draw;
        s.BlendMode = mode;
        s.AlphaBlend = alphaBlend;
        s.Texture = texture ? reinterpret_cast<IDirect3DBaseTexture9*>(&textureStandIn_) : nullptr;
        s.BlendDirty = 1;
        // The arguments are: no texture record, no handles, and the last one allows the built-in
        // shaders. A failing ASSERT leaves just this helper, so the calling test goes on with its
        // own checks.
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1), 0);
    }
    // A textured draw in blend mode 0 with a white tint, no alpha test, no depth and the texture
    // transform already applied.
    static void PlainTexturedDraw()
    {
        // In contrast to Apply this fills the core's state, which Graphics_D3D9_PrepareDrawState
        // reads; the texture alone goes straight into the cache. The test still has to call the
        // preparation itself.
        DRAW_STATE& d = g_DrawState;
        d.BlendMode = 0;
        d.TintRed = d.TintGreen = d.TintBlue = 255;
        d.AlphaTestMode = -1;
        d.IgnoreColor = 0;
        d.Depth2D[0] = 0;
        d.OwnTextureMatrix = 1;
        g_D3D9StateCache.Draw.Texture = reinterpret_cast<IDirect3DBaseTexture9*>(&textureStandIn_);
    }
    // Two separate variables, so that the main and the blend texture have different addresses and
    // a check can tell which one landed on a stage. They are compared as pointers and must not be
    // dereferenced.
    static inline int textureStandIn_ = 0;
    static inline int blendStandIn_ = 0;
    DRAW_STATE savedDraw_{};
};

// Mode 3 subtracts in two ways. With the blend operation the device computes dest - src x alpha;
// without it, src x (1 - dest) stands in. For src 0.5 at full alpha and dest 0.75, the first gives
// 0.25 and the second 0.125.
TEST_F(D3D9DrawStateTest, SubtractionRowsAndAnUntexturedModeZero)
{
    struct Case {
        int BlendOpCap;
        long long Src, Dest, Op;
    };
    for (const Case& k : {Case{0, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
                          Case{1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}}) {
        g_D3D9DeviceCaps.BlendOp = k.BlendOpCap;
        FakeD3D9::g_Log.clear();
        Apply(3, true);
        const auto states = States();
        EXPECT_EQ(states.at(D3DRS_SRCBLEND), k.Src);
        EXPECT_EQ(states.at(D3DRS_DESTBLEND), k.Dest);
        // Read from the cache instead of the log, so the check holds whether or not the operation
        // had to be sent again.
        EXPECT_EQ(g_D3D9StateCache.BlendOp, k.Op);
    }
    // Mode 0 without a texture: the factors stay as they were, blending goes off.
    FakeD3D9::g_Log.clear();
    Apply(0, false);
    const auto states = States();
    EXPECT_EQ(states.count(D3DRS_SRCBLEND), 0u);
    EXPECT_EQ(states.count(D3DRS_DESTBLEND), 0u);
    EXPECT_EQ(states.at(D3DRS_ALPHABLENDENABLE), 0);
    // Kind follows the number of textures in these tests: 0 for an untextured draw, 1 for one
    // texture, 2 when a blend texture joins in.
    EXPECT_EQ(g_D3D9DrawVertexSetup.Kind, 0);
}

TEST_F(D3D9DrawStateTest, UntexturedModeTwelveQuadruplesTheVertexColourAndIgnoreColourKeepsTheTextureAlpha)
{
    Apply(12, false);
    const D3D9_STAGE_ENTRY* stages = g_D3D9StateCache.Stages;
    // MODULATE4X multiplies the two arguments and then by four, clamping at full. Where the
    // texture argument counts as one, a vertex channel of 50 becomes 200, and 64 or more
    // saturates.
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), D3DTOP_MODULATE4X);
    EXPECT_EQ(stages[0].ColorArg1, D3DTA_DIFFUSE);
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), D3DTA_TEXTURE);
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    // Mode 1 with ignore-colour: stage 0 takes the (white) factor instead of the texture colour,
    // so the vertex colour is drawn with the texture's alpha.
    FakeD3D9::g_Log.clear();
    g_D3D9StateCache.Draw.IgnoreColor = 1;
    g_D3D9StateCache.Draw.UseVertexColor = 1;
    g_D3D9StateCache.Draw.UseVertexAlpha = 1;
    // The table row for this key multiplies texture by diffuse in colour and alpha. Ignore-colour
    // replaces just the first colour argument by the factor, and since that is 0xFFFFFFFF the
    // product is the vertex colour unchanged.
    Apply(1, true, 1);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), D3DTA_TFACTOR);
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
    EXPECT_EQ(g_D3D9StateCache.TextureFactor, static_cast<int>(0xFFFFFFFFu));
    EXPECT_EQ(g_D3D9DrawVertexSetup.Kind, 1);
}

TEST_F(D3D9DrawStateTest, ThresholdBlendFactorAndStageEdits)
{
    D3D9_DRAW_STATE_SECTION& s = g_D3D9StateCache.Draw;
    s.BlendTexture = reinterpret_cast<IDirect3DBaseTexture9*>(&blendStandIn_);
    s.BlendKind = 1;
    s.BorderRange = 200;
    struct Case {
        int P1;
        long long AlphaOp0;
    };
    // R = 200: t = 512 - P1 x 512 / 255; below 256 the offset is negative.
    for (const Case& k : {Case{64, D3DTOP_ADD}, Case{200, D3DTOP_SUBTRACT}}) {
        FakeD3D9::g_Log.clear();
        s.BorderParam = k.P1;
        Apply(0, true, 1);
        float scale = 0.0f, offset = 0.0f;
        Graphics_ThresholdFactor(k.P1, 200, &scale, &offset);
        // A colour byte cannot hold a sign, so the magnitude goes into the factor's alpha and the
        // sign becomes the choice between ADD and SUBTRACT. The product is truncated: an offset of
        // 0.5 gives 127.
        const unsigned int expectedAlpha = static_cast<unsigned int>(std::fabs(offset) * 255.0f);
        // The cast to unsigned comes before the shift, because an alpha of 128 or more sets the
        // sign bit and a signed shift would then drag ones into the result.
        EXPECT_EQ(static_cast<unsigned int>(g_D3D9StateCache.TextureFactor) >> 24, expectedAlpha) << k.P1;
        EXPECT_EQ(g_D3D9StateCache.Stages[0].AlphaOp, k.AlphaOp0) << k.P1;
        EXPECT_EQ(g_D3D9StateCache.Stages[1].AlphaOp, D3DTOP_MODULATE) << k.P1;
        EXPECT_EQ(g_D3D9StateCache.AlphaBlendEnable, 1);
        EXPECT_EQ(g_D3D9StateCache.AlphaTestEnable, 0);
        EXPECT_EQ(g_D3D9DrawVertexSetup.SkipDraw, 0);
        EXPECT_EQ(g_D3D9DrawVertexSetup.Kind, 2);
    }
    // The alpha-blend flag puts the main texture on stage 2; stage 1 has none.
    EXPECT_EQ(g_D3D9StateCache.Stages[2].Texture, reinterpret_cast<IDirect3DBaseTexture9*>(&textureStandIn_));
    // Stage 1 of this program reads the specular and the current value, no texture, so a texture
    // left bound there would serve nothing.
    EXPECT_EQ(g_D3D9StateCache.Stages[1].Texture, nullptr);
    s.BorderRange = 50;
    Apply(0, true, 1);
    // The narrower range of 50 needs a steeper alpha edge than 200 did, which the stage gets from
    // the fourfold multiply.
    EXPECT_EQ(g_D3D9StateCache.Stages[1].AlphaOp, D3DTOP_MODULATE4X);
    // Here P1 x 512 / 255 is 512, so t is 0: nothing of the picture is to be seen yet, and the
    // draw is skipped altogether.
    s.BorderParam = 255;
    Apply(0, true, 1);
    EXPECT_EQ(g_D3D9DrawVertexSetup.SkipDraw, 1);
}

TEST_F(D3D9DrawStateTest, AUserShaderRecordCoversTheSlotsUpToTheHighestTexture)
{
    for (int& t : g_DrawState.ShaderTextures) t = -1;
    g_DrawState.ShaderTextures[0] = 0x10005;
    g_DrawState.ShaderTextures[3] = 0x10009;
    g_DrawState.BlendMode = 1;
    g_DrawState.AlphaTestMode = -1;
    // Left uninitialised on purpose of the check: each field compared below has to be written by
    // the builder.
    D3D9_TEXTURE_SET set;
    Graphics_D3D9_BuildUserShaderTextureSet(&set);
    // The count is the highest used slot plus one, so 4 for slots 0 and 3. The gap is kept as
    // handle -1, which leaves slot 3 at stage 3 where the shader expects its sampler.
    EXPECT_EQ(set.TextureCount, 4);
    EXPECT_EQ(set.Stages[0].Handle, 0x10005);
    EXPECT_EQ(set.Stages[1].Handle, -1);
    EXPECT_EQ(set.Stages[2].Handle, -1);
    EXPECT_EQ(set.Stages[3].Handle, 0x10009);
    EXPECT_EQ(set.Stages[3].TexCoordIndex, 3);
    EXPECT_EQ(set.AlphaFunc, D3DCMP_GREATER);
    EXPECT_EQ(set.AlphaBlendEnable, 1);
    EXPECT_EQ(set.SrcBlend, D3DBLEND_SRCALPHA);
    EXPECT_EQ(set.DestBlend, D3DBLEND_INVSRCALPHA);
    // Applied with the handles flag: handles that name no graph give null textures, four entries.
    g_D3D9StateCache.Force = 1;
    FakeD3D9::g_Log.clear();
    // Force makes the call send all sixteen stages, not just the four of the record, which is why
    // the count of null textures below is D3D9_STAGE_COUNT.
    ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(&set, 1, 1, 1), 0);
    g_D3D9StateCache.Force = 0;
    int nullTextures = 0;
    for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetTexture")) nullTextures += c.Args[1] == "null" ? 1 : 0;
    EXPECT_EQ(nullTextures, D3D9_STAGE_COUNT);
}

TEST_F(D3D9DrawStateTest, ADeviceWithoutPixelShaderTwoDrawsWithoutShadersButKeepsTheBaseConstants)
{
    g_GraphicsSettings.ProgrammableShaders = 1;
    g_D3D9DeviceCaps.VertexShader20 = 1;
    g_D3D9DeviceCaps.PixelShader20 = 0;  // pixel shader 1.4
    // The result of 1 does not mean that shaders are in use: the call switches ProgrammableShaders
    // off, so callers have to look at the setting afterwards.
    EXPECT_EQ(Graphics_D3D9_Shader_CreateBaseShaders(), 1);
    EXPECT_EQ(g_GraphicsSettings.ProgrammableShaders, 0);
    EXPECT_TRUE(Logged(u"プログラマブルシェーダーを使用しません\n"));
    float vs[4], ps[4];
    // The first four floats are register c0 of each shader type. They are filled in even though no
    // shader was created.
    std::memcpy(vs, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_VS_FLOAT].Values, sizeof vs);
    std::memcpy(ps, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_PS_FLOAT].Values, sizeof ps);
    EXPECT_EQ((std::vector<float>(vs, vs + 4)), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ((std::vector<float>(ps, ps + 4)), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    // Without shader support no model shader is selected; with it, a request for none binds none.
    EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(-1, 0, -1, 0), 0);
    g_GraphicsSettings.ProgrammableShaders = 1;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(-1, 0, -1, 0), 1);
    EXPECT_EQ(Graphics_D3D9_Shader_SelectModelShaders(2 * 5, 0, 2 * 3, 0), 0);  // no code in the tables
    // Neither the request for none nor the failed request may leave a bind call behind. For none,
    // nothing was bound before, so there is nothing to send.
    EXPECT_EQ(FakeD3D9::Count("SetVertexShader") + FakeD3D9::Count("SetPixelShader"), 0);
}

TEST_F(D3D9DrawStateTest, PreparationSetsShadingAndTheVertexColourUse)
{
    PlainTexturedDraw();
    // Both start at 1, so the zeros found after the first preparation prove that it recomputed
    // them.
    g_D3D9StateCache.Draw.UseVertexColor = g_D3D9StateCache.Draw.UseVertexAlpha = 1;
    Graphics_D3D9_PrepareDrawState(0x8);
    EXPECT_EQ(g_D3D9StateCache.ShadeMode, D3DSHADE_GOURAUD);
    // A white tint without 0x20 in blend mode 0: the program takes the texture colour alone.
    EXPECT_EQ(g_D3D9StateCache.Draw.UseVertexColor, 0);
    EXPECT_EQ(g_D3D9StateCache.Draw.UseVertexAlpha, 0);
    EXPECT_EQ(g_D3D9StateCache.Stages[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(g_D3D9StateCache.Stages[0].ColorArg1, D3DTA_TEXTURE);
    EXPECT_EQ(g_D3D9StateCache.Draw.LastFlags, 0x8);
    // Without 0x8 the shading is flat, and 0x20 asks for the vertex colour, so the program changes
    // from taking the texture alone to texture x diffuse.
    Graphics_D3D9_PrepareDrawState(0x20);
    EXPECT_EQ(g_D3D9StateCache.ShadeMode, D3DSHADE_FLAT);
    EXPECT_EQ(g_D3D9StateCache.Draw.UseVertexColor, 1);
    EXPECT_EQ(g_D3D9StateCache.Stages[0].ColorOp, D3DTOP_MODULATE);
    // Without a device nothing is sent.
    D3D9API_ReleaseDevice();
    FakeD3D9::g_Log.clear();
    Graphics_D3D9_PrepareDrawState(0x8);
    // With the device released, both apply functions report -1, while the preparation returns
    // quietly; the empty log covers all three calls.
    EXPECT_EQ(Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetDrawTextures(nullptr, 0, 1, 1), -1);
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
}

TEST_F(D3D9DrawStateTest, ALitPreparationTakesTheVertexColourSourcesAndTheMaterialFromTheCore)
{
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    PlainTexturedDraw();
    // The fixture does not save the lights, so the flag is kept here and put back at the end.
    const int lightsChanged = g_Lights.Changed;
    g_Lights.Changed = 0;
    g_DrawState.LightingOff = 0;
    g_DrawState.VertexDiffuseOff = 1;
    g_DrawState.VertexSpecularOff = 0;
    g_DrawState.Material.Power = 3.0f;
    g_DrawState.MaterialChanged = 1;
    Graphics_D3D9_PrepareDrawState(0x200);
    // The core's flags say "off" and the cache's say "use", so the value is inverted on the way:
    // VertexDiffuseOff = 1 becomes UseVertexDiffuse = 0.
    EXPECT_EQ(c.UseVertexDiffuse, 0);
    EXPECT_EQ(c.UseVertexSpecular, 1);
    EXPECT_EQ(States()[D3DRS_DIFFUSEMATERIALSOURCE], D3DMCS_MATERIAL);
    EXPECT_EQ(c.Material.Power, 3.0f);
    // The preparation clears the flag once it has taken the material over. Code that edits the
    // material later has to set it again.
    EXPECT_EQ(g_DrawState.MaterialChanged, 0);
    g_DrawState.VertexDiffuseOff = 0;
    g_DrawState.VertexSpecularOff = 1;
    Graphics_D3D9_PrepareDrawState(0x200 | 0x8);
    EXPECT_EQ(c.UseVertexDiffuse, 1);
    EXPECT_EQ(c.UseVertexSpecular, 0);
    EXPECT_EQ(States()[D3DRS_DIFFUSEMATERIALSOURCE], D3DMCS_COLOR1);
    g_Lights.Changed = lightsChanged;
}

TEST_F(D3D9DrawStateTest, TheDepthCheckAsksForADrawValidGraphWithItsOwnDepth)
{
    EXPECT_EQ(Graphics_D3D9_DepthTarget_Check(0, nullptr), 0);
    GRAPH_HANDLE_DATA graph{};
    EXPECT_EQ(Graphics_D3D9_DepthTarget_Check(0, &graph), -1);  // no image record
    GRAPH_ORIGINAL original{};
    GRAPH_TEXTURE_PIECE piece{};
    D3D9_TEXTURE_OBJECTS objects{};
    original.Format.Hardware = 1;
    original.Format.DrawValid = 1;
    original.PieceCount = 1;
    original.Pieces = &piece;
    piece.BackEnd = &objects;
    // The check walks graph, original, first piece, back-end objects and depth surface. All of
    // them are locals here, linked by plain pointers, so they have to live until the last call.
    graph.Original = &original;
    EXPECT_EQ(Graphics_D3D9_DepthTarget_Check(0, &graph), -1);  // draw-valid without a depth surface
    objects.DepthSurface = reinterpret_cast<IDirect3DSurface9*>(&textureStandIn_);
    EXPECT_EQ(Graphics_D3D9_DepthTarget_Check(0, &graph), 0);
    // Takes away just the draw-valid mark and leaves the depth surface in place, which shows that
    // both conditions are needed.
    original.Format.DrawValid = 0;
    EXPECT_EQ(Graphics_D3D9_DepthTarget_Check(0, &graph), -1);
}

TEST_F(D3D9DrawStateTest, HostileRecordsAndHandlesAreRefusedOrClipped)
{
    // A record claiming 1000 textures with handles that name nothing: sixteen null stages at most.
    D3D9_TEXTURE_SET set{};
    // The count lies far beyond the Stages array, which has D3D9_STAGE_COUNT entries. The callee
    // has to limit it before it indexes; a negative count, tried below, is accepted as well.
    set.TextureCount = 1000;
    for (int i = 0; i < D3D9_STAGE_COUNT; ++i) set.Stages[i].Handle = 0x7FFF0000 + i;
    g_D3D9StateCache.Force = 1;
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetDrawTextures(&set, 1, 1, 1), 0);
    g_D3D9StateCache.Force = 0;
    for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetTexture")) {
        EXPECT_EQ(c.Args[1], "null");
        EXPECT_LT(std::stoi(c.Args[0]), D3D9_STAGE_COUNT);
    }
    set.TextureCount = -5;
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetDrawTextures(&set, 0, 1, 0), 0);
    // A transfer into a stale graph handle, and null images and rectangles.
    RASTER_IMAGE image{};
    uint32_t pixel = 0;
    image.Width = image.Height = 1;
    image.Pitch = 4;
    image.Pixels = &pixel;
    const RECT rect{0, 0, 1, 1};
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&rect, 0, 0, 0x10001234, &image, nullptr, 0, 0, 0, 0), -1);
    // The same stale handle gives 0 here and -1 above: without a rectangle there is nothing to
    // copy, and that counts as success before the handle matters.
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(nullptr, 0, 0, 0x10001234, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_TransferToPiece(nullptr, nullptr, &rect, &rect, &image, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_Texture_Create(nullptr, nullptr), 0);
    EXPECT_EQ(Graphics_D3D9_Texture_Release(nullptr), 0);
    EXPECT_EQ(Graphics_D3D9_Graph_ResolveMultiSample(nullptr, 9), 0);
    EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_AcquireForPiece(nullptr, 0, 0), -1);
}

// Each step of a read-back through system memory is checked: a failing one gives -1, no pixels,
// the pooled surface back and the render target released.
TEST_F(D3D9DrawStateTest, AFailedReadBackStepGivesBackThePoolEntryAndNoPixels)
{
    // GetBackBuffer hands out a reference, which the end of the test releases again before
    // clearing the global.
    ASSERT_EQ(g_D3D9Api.SwapChain0->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer), D3D_OK);
    g_D3D9DeviceCaps.BackBufferFormat = D3DFMT_X8R8G8B8;
    // A back buffer that cannot be locked forces the read-back through copies: StretchRect to a
    // render target, GetRenderTargetData into a pooled system-memory surface, then the lock of
    // that surface.
    g_D3D9DeviceCaps.BackBufferLock = 0;
    // Starts with an empty pool, so the surface taken by the read-back is entry 0, the one checked
    // below.
    g_D3D9SysMemSurfacePool = D3D9_SYSMEM_SURFACE_POOL{};
    for (const char* step : {"StretchRect", "GetRenderTargetData", "Surface::LockRect"}) {
        FakeD3D9::g_NextResults[step] = {E_FAIL};
        RASTER_IMAGE out{};
        // A pointer that is not null, so an unchanged value afterwards proves that the failed lock
        // did not write the output.
        out.Pixels = &textureStandIn_;
        const RECT rect{0, 0, 16, 8};
        EXPECT_EQ(Graphics_D3D9_DrawTarget_LockRect(&rect, &out, -1, nullptr, 0, 1, 0), -1) << step;
        EXPECT_EQ(out.Pixels, &textureStandIn_) << step;
        EXPECT_EQ(g_D3D9ReadBack.PoolIndex, -1) << step;
        EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[0].InUse, 0) << step;
        // Unlocking after a failed lock is allowed and gives 0, so callers need no separate path
        // for it.
        EXPECT_EQ(Graphics_D3D9_DrawTarget_UnlockRect(), 0);
        // Drops a planned failure that was not used up, so that it cannot strike in the next
        // round.
        FakeD3D9::g_NextResults.clear();
    }
    Graphics_D3D9_Pools_Release();
    D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
}

// The texture factor is cached only when it reaches the device: after a cross-fade drawn with the
// built-in shaders, the same cross-fade drawn by the stage program still sends its factor.
TEST_F(D3D9DrawStateTest, TheTextureFactorOfTheShaderPathIsNotTakenAsSent)
{
    g_GraphicsSettings.ProgrammableShaders = 1;
    D3D9_DRAW_STATE_SECTION& s = g_D3D9StateCache.Draw;
    s.Texture = reinterpret_cast<IDirect3DBaseTexture9*>(&textureStandIn_);
    s.BlendTexture = reinterpret_cast<IDirect3DBaseTexture9*>(&blendStandIn_);
    s.BlendKind = 0;
    s.CrossFadeParam = 128;
    s.BlendMode = 1;
    struct Case {
        int ShaderAllowed;
        bool FactorSent;
    };
    // The order matters: the shader round comes first and puts the factor into a shader constant.
    // Had it also marked the factor as sent, the second round would find no change and leave the
    // render state out.
    for (const Case& k : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(k.ShaderAllowed);
        FakeD3D9::g_Log.clear();
        s.BlendDirty = 1;
        ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, k.ShaderAllowed), 0);
        const auto states = States();
        EXPECT_EQ(states.count(D3DRS_TEXTUREFACTOR), k.FactorSent ? 1u : 0u);
        if (k.FactorSent) {
            // The cross-fade parameter 128 is 0x80 and becomes the alpha, with white in the colour
            // channels.
            EXPECT_EQ(states.at(D3DRS_TEXTUREFACTOR), 0x80FFFFFFLL);
        }
        float factor[4];
        // The offset is in bytes: a register holds four floats, so 16 x 5 reaches register c5.
        std::memcpy(factor, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_PS_FLOAT].Values + 16 * 5, sizeof factor);
        EXPECT_FLOAT_EQ(factor[3], 128.0f / 255.0f);  // the built-in shaders' factor colour
        EXPECT_EQ(g_D3D9DrawVertexSetup.Kind, 2);
    }
}

// A pixel shader bound by someone else is unbound by the preparation and the built-in one bound
// again, although nothing of the draw state changed; a lit 3D draw with specular then moves to the
// stage program.
TEST_F(D3D9DrawStateTest, PreparationRebindsTheBuiltInShaderAfterAForeignOne)
{
    g_GraphicsSettings.ProgrammableShaders = 1;
    const D3D9_SHADER_OBJECTS savedShaders = g_D3D9Shaders;
    static int builtInStandIn = 0, foreignStandIn = 0;
    auto* builtIn = reinterpret_cast<IDirect3DPixelShader9*>(&builtInStandIn);
    auto* foreign = reinterpret_cast<IDirect3DPixelShader9*>(&foreignStandIn);
    for (IDirect3DPixelShader9*& shader : g_D3D9Shaders.Texture) shader = builtIn;
    PlainTexturedDraw();
    g_DrawState.Depth3D[0] = 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;

    Graphics_D3D9_PrepareDrawState(0x8);
    EXPECT_EQ(c.PixelShader, builtIn);
    EXPECT_EQ(c.PixelShaderOwned, 1);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetPixelShader(foreign, 0), 0);
    // Uses the same flags as the first preparation, so nothing but the bound shader can give a
    // reason to bind again.
    Graphics_D3D9_PrepareDrawState(0x8);
    EXPECT_EQ(c.PixelShader, builtIn);
    EXPECT_EQ(c.PixelShaderOwned, 1);

    Graphics_D3D9_PrepareDrawState(0x8 | 0x400 | 0x800);
    EXPECT_EQ(c.SpecularEnable, 1);
    EXPECT_EQ(c.PixelShader, nullptr);
    EXPECT_EQ(c.Stages[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(c.Stages[0].ColorArg1, D3DTA_TEXTURE);
    g_D3D9Shaders = savedShaders;
}

// With the settings' blend parameter taken as the vertex alpha, a draw in blend mode 0 carries the
// parameter in its colour word and the stage program takes the vertex alpha.
TEST_F(D3D9DrawStateTest, TheBlendParameterCanBeTheVertexAlphaInBlendModeZero)
{
    PlainTexturedDraw();
    g_DrawState.BlendParam = 100;
    for (int asAlpha : {0, 1}) {
        SCOPED_TRACE(asAlpha);
        g_GraphicsSettings.BlendParamAsVertexAlpha = asAlpha;
        // The colour word is packed by this call, so it has to run again after the setting
        // changes. With the setting off, blend mode 0 ignores the parameter and the alpha byte is
        // 255.
        EXPECT_EQ(Graphics_D3D9_DrawColor_Update(0), 0);
        EXPECT_EQ(g_D3D9DrawVertexSetup.DrawColor >> 24, asAlpha != 0 ? 100u : 255u);
        Graphics_D3D9_PrepareDrawState(0x8000);
        EXPECT_EQ(g_D3D9StateCache.Draw.UseVertexAlpha, asAlpha);
    }
}

}  // namespace
