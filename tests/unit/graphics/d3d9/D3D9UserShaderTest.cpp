// Direct3D 9 user shaders, shadow maps, lighting constants, handle buffers and the vertex grid:
// the registers written and the calls made on the recording fake; the constant table and the
// code checks against damaged blocks; a user pixel shader from the test assembler drawing, handle
// buffers filled and shadow-map objects made on the platform's own device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "D3D9PlatformTestSupport.h"
#include "D3D9ShaderAssembler.h"
#include "PlatformD3D9Test.h"
#include "ViRez.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

using Floats = std::vector<float>;

// The float registers of a file as the device holds them.
Floats Registers(int type, int first, int count)
{
    // A register is four floats, or 16 bytes, so first = 18 starts reading 288 bytes into the
    // file. The values come from the Device copy, so a test sees what was sent and not just what
    // was requested.
    Floats values(static_cast<size_t>(count) * 4);
    std::memcpy(values.data(), g_D3D9ShaderConst.Device[type].Values + 16 * first, values.size() * sizeof(float));
    return values;
}

// The first registers of every SetXShaderConstantF call.
std::vector<int> SentRegisters(const char* method)
{
    // Args[0] is the start register and Args[1] the register count, so each call is unrolled: a
    // call with 18 and 4 adds 18, 19, 20 and 21. The list keeps call order and duplicates but does
    // not show how the registers were split into calls.
    std::vector<int> registers;
    for (const FakeD3D9::Call& c : FakeD3D9::Calls(method))
        for (int i = 0; i < std::stoi(c.Args[1]); ++i) registers.push_back(std::stoi(c.Args[0]) + i);
    return registers;
}

// ps_2_0 code: version, a comment of `words`, then mov oC0, c0 and the end token.
std::vector<uint32_t> WithComment(const std::vector<uint32_t>& words)
{
    // A comment token has 0xFFFE in its low half and its length in dwords above that, not counting
    // itself. The table's tag therefore lands at index 2 of the code, and word n of the table at
    // index n + 2, which the damaged cases below rely on.
    std::vector<uint32_t> code{0xFFFF0200u, 0xFFFEu | (static_cast<uint32_t>(words.size()) << 16)};
    code.insert(code.end(), words.begin(), words.end());
    for (uint32_t t : {0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu}) code.push_back(t);
    return code;
}

// A constant table naming `count` registers c0, c1 ...: tag, header, entries, names.
std::vector<uint32_t> ConstantTable(uint32_t count)
{
    // Offsets in the table are in bytes and count from just after the tag. The header is 28 bytes,
    // so the entries start at 28, and the fifth word holds the number of entries.
    std::vector<uint32_t> words{0x42415443u, 28, 0, 0xFFFF0200u, count, 28, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        // Entries take 20 bytes each and the names follow the last one, four bytes apiece. With
        // two constants the names lie at 28 + 40 = 68 and at 72.
        const uint32_t name = 28 + 20 * count + 4 * i;
        // The second word packs two 16-bit fields: the register set, 2, in the low half and the
        // register index in the high half. The third word is a register count of 1.
        for (uint32_t w : {name, 2u | (i << 16), 1u, 0u, 0u}) words.push_back(w);
    }
    // The upper two bytes stay zero and end the string. The digit is made by adding i to '0', so
    // the names are right only for counts up to 10.
    for (uint32_t i = 0; i < count; ++i) words.push_back(0x3063u + (i << 8));  // "c0", "c1" ...
    return words;
}

// Fixture for the tests on the recording fake. It gives each test a device, one active constant
// layer and an empty call log, and puts the global draw state back afterwards so that one test's
// slots do not leak into the next.
class D3D9UserShaderTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, 1), 0);
        savedDrawState_ = g_DrawState;
        // Cleared last, so that calls logged while the device and the layers were set up do not
        // count towards a test's expectations.
        FakeD3D9::g_Log.clear();
    }
    void TearDown() override
    {
        g_DrawState = savedDrawState_;
        D3D9FakeTest::TearDown();
    }
    DRAW_STATE savedDrawState_{};
};

// Checks which constant registers receive light ambient times material ambient when a light is
// enabled. Vertex registers exist for lights 0 to 3 at 18 + 7 x light; pixel registers lie at 11 +
// 3 x light for lights 0 to 3 and at 36 + 7 x light for lights 0 to 5.
TEST_F(D3D9UserShaderTest, LightAmbientProductsGoToTheRegistersOfTheirLightOnly)
{
    MATERIAL_PARAM material{};
    for (int k = 0; k < 4; ++k) {
        material.Ambient[k] = 0.5f;
        material.Emissive[k] = 0.125f;
    }
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaterial(&material), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetAmbientColor(0xFF804000u), 0);
    // The global term is material ambient times the ambient colour plus emissive. 0xFF804000
    // splits into red 128, green 64, blue 0 and alpha 255, so blue keeps only the 0.125 of
    // emissive and alpha becomes 0.5 + 0.125 = 0.625.
    const Floats global{0.5f * 128.0f / 255.0f + 0.125f, 0.5f * 64.0f / 255.0f + 0.125f, 0.125f, 0.625f};
    EXPECT_EQ(Registers(D3D9_SHADERCONST_VS_FLOAT, 1, 1), global);
    EXPECT_EQ(Registers(D3D9_SHADERCONST_PS_FLOAT, 1, 1), global);

    struct Case {
        int Light;
        std::vector<int> Vertex, Pixel;  // the registers of its ambient product
    };
    // Light 4 is past the four-light blocks and reaches only 36 + 28 = 64. Light 6 is past every
    // block: enabling it must still succeed, yet leave each marker in place.
    for (const Case& c : {Case{4, {}, {64}}, Case{1, {25}, {14, 43}}, Case{0, {18}, {11, 36}}, Case{6, {}, {}}}) {
        LIGHT_PARAM light{};
        light.Type = 3;
        light.Direction[2] = 1.0f;
        for (int k = 0; k < 4; ++k) light.Ambient[k] = 0.25f * static_cast<float>(k + 1);
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetLight(c.Light, &light), 0);
        FakeD3D9::g_Log.clear();
        // Fill the ambient registers with a marker to see which ones the enable rewrites.
        const float marker[4] = {9.0f, 9.0f, 9.0f, 9.0f};
        for (int reg : {18, 25, 32, 39})
            Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, reg, marker, 1, 1);
        for (int reg : {11, 14, 17, 20, 36, 43, 50, 57, 64, 71})
            Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, reg, marker, 1, 1);
        // The light's parameters were set before the markers went in, so a register that no longer
        // holds 9 was rewritten by this call.
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(c.Light, 1), 0);
        // Light ambient is 0.25, 0.5, 0.75 and 1, and material ambient is 0.5. These values and
        // their products are exact in binary, which lets the test compare floats for equality.
        const Floats product{0.125f, 0.25f, 0.375f, 0.5f}, untouched{9.0f, 9.0f, 9.0f, 9.0f};
        for (int reg : {18, 25, 32, 39}) {
            const bool mine = std::find(c.Vertex.begin(), c.Vertex.end(), reg) != c.Vertex.end();
            EXPECT_EQ(Registers(D3D9_SHADERCONST_VS_FLOAT, reg, 1), mine ? product : untouched)
                << "light " << c.Light << " VS " << reg;
        }
        for (int reg : {11, 14, 17, 20, 36, 43, 50, 57, 64, 71}) {
            const bool mine = std::find(c.Pixel.begin(), c.Pixel.end(), reg) != c.Pixel.end();
            EXPECT_EQ(Registers(D3D9_SHADERCONST_PS_FLOAT, reg, 1), mine ? product : untouched)
                << "light " << c.Light << " PS " << reg;
        }
        // Switched off again so that the next case starts without this light's contribution.
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(c.Light, 0), 0);
    }
}

// Covers three empty shadow map slots. The pixel constants are five floats per slot, laid end to
// end without regard to register borders; the vertex constants are four registers per slot, from
// 44 on.
TEST_F(D3D9UserShaderTest, ShadowMapConstantsArePackedAndTheLastFloatIsZero)
{
    // The marker goes into register 21, whose last float belongs to no slot. Finding 0 there
    // afterwards proves that the update wrote it and did not stop after 15 floats.
    const float marker[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, 21, marker, 1, 1);
    g_DrawState.ShadowMapSlots[0] = g_DrawState.ShadowMapSlots[1] = g_DrawState.ShadowMapSlots[2] = 0;
    ASSERT_EQ(Graphics_D3D9_ShadowMap_UpdateParamConstants(), 0);
    // Each empty slot gives 1, 0, 1, 1, 1. Three slots make 15 floats, so the second starts at the
    // second float of register 19 and the third at the third float of register 20; the sixteenth
    // float is the zero filler.
    EXPECT_EQ(Registers(D3D9_SHADERCONST_PS_FLOAT, 18, 4), (Floats{1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0}));
    // The leading 21 is the test's own marker being sent. The update then sends registers 18 to 21
    // once each, in order.
    EXPECT_EQ(SentRegisters("SetPixelShaderConstantF"), (std::vector<int>{21, 18, 19, 20, 21}));

    ASSERT_EQ(Graphics_D3D9_ShadowMap_UpdateShaderConstants(), 0);
    // An empty slot has 0, 0, 0, -1 in each of its four registers. The loop below reads them at
    // 44, 48 and 52.
    const Floats empty{0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int s = 0; s < 3; ++s) EXPECT_EQ(Registers(D3D9_SHADERCONST_VS_FLOAT, 44 + 4 * s, 4), empty) << s;

    // Without a device both updates report success and make no call, so callers need not check for
    // a device first.
    D3D9API_ReleaseDevice();
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_ShadowMap_UpdateParamConstants(), 0);
    EXPECT_EQ(Graphics_D3D9_ShadowMap_UpdateShaderConstants(), 0);
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
}

// The cases show the rule: 300 needs both shader kinds at 3.0, while 200 needs just one of them at
// 2.0 or above. Vertex 1.1 with pixel 2.0 gives 200, and so does vertex 2.0 with no pixel shaders;
// 1.1 with 1.4 gives 0.
TEST_F(D3D9UserShaderTest, ShaderModelFollowsTheAdapterCaps)
{
    struct Case {
        DWORD Vertex, Pixel;
        int Expected;
    };
    for (const Case& c :
         {Case{D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 200}, Case{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0},
          Case{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300}, Case{D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), 200},
          Case{D3DVS_VERSION(2, 0), 0, 200}}) {
        FakeD3D9::g_Caps.VertexShaderVersion = c.Vertex;
        FakeD3D9::g_Caps.PixelShaderVersion = c.Pixel;
        EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), c.Expected) << std::hex << c.Vertex << " " << c.Pixel;
    }
    // Both caps go back to 3.0 first, so that the 0 expected next can come only from the
    // ProgrammableShaders setting.
    FakeD3D9::g_Caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    FakeD3D9::g_Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    g_GraphicsSettings.ProgrammableShaders = 0;
    EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 0);  // a device without its shader package
    D3D9API_ReleaseDevice();
    EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 300);  // before creation the caps decide
}

// Feeds the reader one good table and several damaged ones. A table that does not fit must yield a
// count of 0 and a null pointer, without a read outside the bytes given.
TEST_F(D3D9UserShaderTest, TheConstantTableIsReadOnlyWhenItFits)
{
    struct Case {
        const char* What;
        std::vector<uint32_t> Code;
        int Size;  // bytes given; -1: the whole code
        int Expected;
    };
    std::vector<uint32_t> wrongTag = WithComment(ConstantTable(2));
    // Index 2 is the tag: it follows the version and the comment token.
    wrongTag[2] = 0x42415444u;
    std::vector<uint32_t> tooMany = WithComment(ConstantTable(2));
    // Index 6 is the entry count. Three entries need 28 + 60 = 88 bytes after the tag, but the
    // comment has only 76 there.
    tooMany[6] = 3;  // three entries claimed, two written
    std::vector<uint32_t> huge = WithComment(ConstantTable(2));
    // In 32 bits 20 x 0xFFFFFFFF wraps to -20, and adding the header's 28 gives 8. A check done on
    // the wrapped sum would accept this count and then read far outside the block.
    huge[6] = 0xFFFFFFFFu;
    std::vector<uint32_t> longComment = WithComment(ConstantTable(1));
    // The comment now claims 0x7FFF dwords, while the whole code has 20 tokens. The length has to
    // be compared with the block's size before the comment's contents are used.
    longComment[1] = 0xFFFEu | (0x7FFFu << 16);
    const std::vector<uint32_t> noComment{0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
    const Case cases[] = {
        {"two constants", WithComment(ConstantTable(2)), -1, 2},
        {"no comment after the version", noComment, -1, 0},
        {"another comment", wrongTag, -1, 0},
        {"more entries than the comment holds", tooMany, -1, 0},
        {"a count that overflows", huge, -1, 0},
        {"a comment longer than the code", longComment, -1, 0},
        {"a block cut inside the table", WithComment(ConstantTable(2)), 30, 0},
        {"a block shorter than the header", WithComment(ConstantTable(2)), 6, 0},
    };
    for (const Case& c : cases) {
        const int size = c.Size >= 0 ? c.Size : static_cast<int>(c.Code.size() * 4);
        // Exactly the given bytes, so that a read past them is caught by the sanitizers.
        std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(c.Code.data()),
                                   reinterpret_cast<const uint8_t*>(c.Code.data()) + size);
        // Starts at -1, so an expected 0 also proves that the reader wrote the count instead of
        // returning early without touching it.
        int count = -1;
        const D3D9_SHADER_CONSTANT_INFO* constants = nullptr;
        Graphics_D3D9_Shader_ReadConstantTable(block.data(), size, &count, &constants);
        EXPECT_EQ(count, c.Expected) << c.What;
        EXPECT_EQ(constants != nullptr, c.Expected > 0) << c.What;
        if (c.Expected == 2) {
            // The second entry is checked because it is reached only with the right entry size of
            // 20 bytes, and because its index of 1 differs from its set of 2, which would expose
            // swapped halves of the packed word.
            EXPECT_EQ(constants[1].RegisterSet, 2);
            EXPECT_EQ(constants[1].RegisterIndex, 1);
            EXPECT_EQ(constants[1].RegisterCount, 1);
        }
    }
}

// Graphics_D3D9_Shader_CodeTokens gives the stream's length in tokens, end token included, or 0
// when the stream is not a shader or does not end within the block.
TEST_F(D3D9UserShaderTest, OnlyStreamsEndingInsideTheBlockCount)
{
    const std::vector<uint32_t> whole = WithComment(ConstantTable(1));
    const int bytes = static_cast<int>(whole.size() * 4);
    EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(whole.data(), bytes), static_cast<int>(whole.size()));
    // The stream is 20 tokens, 80 bytes. Three stray bytes after it make no whole token and do not
    // change the result.
    EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(whole.data(), bytes + 3), static_cast<int>(whole.size()));
    // 0 and 3 bytes hold no whole version token, 4 and 7 hold nothing after it, 76 lacks the end
    // token and 79 has the end token cut by one byte.
    for (int size : {0, 3, 4, 7, bytes - 4, bytes - 1}) {
        std::vector<uint8_t> cut(reinterpret_cast<const uint8_t*>(whole.data()),
                                 reinterpret_cast<const uint8_t*>(whole.data()) + size);
        EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(cut.data(), size), 0) << size;
    }
    EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(nullptr, 64), 0);
    // The end token is present here, so the refusal must come from the first word, which is not a
    // shader version.
    const uint32_t notShader[3] = {0x12345678u, 0x0000FFFFu, 0};
    EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(notShader, 12), 0);
    // An instruction whose length runs past the block.
    const uint32_t longInstruction[3] = {0xFFFF0300u, 0x0F000001u, 0x0000FFFFu};
    // The instruction claims 15 further tokens in a block of three. Stepping by that length would
    // jump over the end token at index 2 and out of the block.
    EXPECT_EQ(Graphics_D3D9_Shader_CodeTokens(longInstruction, 12), 0);
}

// A grid is drawn from 16-bit indices as triangle strips, one per pair of neighbouring rows. Small
// grids join their strips into one draw, wide ones are split into several, and sizes outside the
// limits return -1 before a draw is made.
TEST_F(D3D9UserShaderTest, TheVertexGridIsDrawnAsIndexedStripsWithinItsLimits)
{
    std::vector<VERTEX2D> vertices(400 * 4);
    struct Case {
        int Columns, Rows;
        std::vector<int> Primitives;  // per DrawIndexedPrimitiveUP
    };
    // A strip of n indices makes n - 2 triangles. 3 x 2 needs 6 indices, giving 4. 8 x 8 needs
    // seven strips of 16 plus two joining indices at each of six seams, 124 in all, giving 122.
    // 400 x 4 takes one draw per row pair, and the last has 800 indices, giving 798.
    for (const Case& c : {Case{3, 2, {4}}, Case{8, 8, {122}}, Case{400, 4, {799, 799, 798}}}) {
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(Graphics_D3D9_DrawVertexGrid2D(vertices.data(), c.Columns, c.Rows), 0);
        const auto draws = FakeD3D9::Calls("DrawIndexedPrimitiveUP");
        ASSERT_EQ(draws.size(), c.Primitives.size()) << c.Columns;
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].Args[0], std::to_string(D3DPT_TRIANGLESTRIP));
            EXPECT_EQ(draws[i].Args[1], "0");
            // The vertex count passed is that of the whole grid even when the grid is split over
            // several draws.
            EXPECT_EQ(draws[i].Args[2], std::to_string(c.Columns * c.Rows));
            EXPECT_EQ(draws[i].Args[3], std::to_string(c.Primitives[i]));
            EXPECT_EQ(draws[i].Args[5], std::to_string(D3DFMT_INDEX16));
            // The stride of 28 bytes is four position floats, a 4-byte colour and two texture
            // coordinates, which is the layout the FVF 0x144 checked below describes.
            EXPECT_EQ(draws[i].Args[7], "28");
        }
        ASSERT_FALSE(FakeD3D9::Calls("SetFVF").empty());
        EXPECT_EQ(FakeD3D9::Calls("SetFVF").back().Args[0], std::to_string(0x144));
    }
    FakeD3D9::g_Log.clear();
    // Fewer than two columns or rows form no triangle. 500 x 2 is only 1000 vertices, so it is the
    // column count that is refused; 300 x 300 is 90000 vertices, more than a 16-bit index can
    // address and more than the array holds.
    for (const Case& c : {Case{1, 8, {}}, Case{8, 1, {}}, Case{500, 2, {}}, Case{300, 300, {}}})
        EXPECT_EQ(Graphics_D3D9_DrawVertexGrid2D(vertices.data(), c.Columns, c.Rows), -1) << c.Columns;
    EXPECT_EQ(Graphics_D3D9_DrawVertexGrid2D(nullptr, 8, 8), -1);
    EXPECT_EQ(FakeD3D9::Count("DrawIndexedPrimitiveUP"), 0);
    D3D9API_ReleaseDevice();
    // With valid arguments but no device the call succeeds and draws nothing, unlike the bad sizes
    // above.
    EXPECT_EQ(Graphics_D3D9_DrawVertexGrid2D(vertices.data(), 8, 8), 0);
}

// The fog calls are checked through the state cache they should end up in, and the texture
// transform through the usage flag of its own stage.
TEST_F(D3D9UserShaderTest, ForwardersReachTheCacheAndTextureTransformsKeepTheirStage)
{
    EXPECT_EQ(Graphics_D3D9_Fog_SetColor(0x00102030u), 0);
    EXPECT_EQ(g_D3D9StateCache.FogColor, 0x00102030);
    EXPECT_EQ(Graphics_D3D9_Fog_SetMode(D3DFOG_LINEAR), 0);
    EXPECT_EQ(g_D3D9StateCache.FogMode, D3DFOG_LINEAR);
    EXPECT_EQ(Graphics_D3D9_Fog_SetRange(10.0f, 20.0f), 0);
    EXPECT_EQ(g_D3D9StateCache.FogStart, 10.0f);
    EXPECT_EQ(g_D3D9StateCache.FogEnd, 20.0f);
    EXPECT_EQ(Graphics_D3D9_Fog_SetEnable(1), 0);
    EXPECT_EQ(g_D3D9StateCache.FogEnable, 1);
    MAT4F m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 2.0f;
    // The last argument is the stage. Stage 3 must be marked and its neighbour, stage 2, left
    // alone, which would show a stage that was dropped or shifted by one.
    EXPECT_EQ(Graphics_D3D9_SetTextureTransform(1, &m, 3), 0);
    EXPECT_EQ(g_D3D9StateCache.TextureTransformUse[3], 1);
    EXPECT_EQ(g_D3D9StateCache.TextureTransformUse[2], 0);
    // Compares the forwarder with its target for a light index of -1, so the test holds whatever
    // value the target returns there.
    EXPECT_EQ(Graphics_D3D9_Light_SetEnable(-1, 1), Graphics_D3D9_DeviceState_SetLightEnable(-1, 1));
    EXPECT_EQ(Graphics_D3D9_ShaderConstantBuffer_Release(nullptr), -1);
}

// ---- On the platform's own device -------------------------------------------------------------------

class D3D9UserShaderOnPlatformTest : public D3D9PlatformDeviceTest {
protected:
    // Switches the graphics API to Direct3D 9, makes the device and registers the handle types the
    // tests need. Types registered by someone else are left as they are and remembered, so that
    // TearDown removes only what was added here.
    void SetUp() override
    {
        D3D9PlatformDeviceTest::SetUp();
        savedApi_ = g_GraphicsApi;
        g_GraphicsApi = GRAPHICS_API_D3D9;
        UsePlatformDevice();
        // A fatal failure inside a called helper returns only from that helper. Without this check
        // the set-up would carry on without a device.
        if (HasFatalFailure()) return;
        for (int type : kTypes) {
            registered_[type] = g_HandleTypeManagers[type].Initialised == 0;
            if (!registered_[type]) continue;
            const bool buffer = type == HANDLE_TYPE_VERTEX_BUFFER || type == HANDLE_TYPE_INDEX_BUFFER;
            const int size = type == HANDLE_TYPE_SHADER ? sizeof(SHADER_HANDLE_DATA)
                             : buffer                   ? sizeof(BUFFER_HANDLE_DATA)
                                                        : sizeof(SHADOWMAP_HANDLE_DATA);
            const HANDLE_INIT_CALLBACK init = type == HANDLE_TYPE_SHADER ? &Graphics_OnShaderCreate
                                              : buffer                   ? &Graphics_OnBufferCreate
                                                                         : &Graphics_OnShadowMapCreate;
            ASSERT_EQ(Handle_RegisterType(type, size, 64, init, nullptr, u"Test"), 0);
        }
    }
    void TearDown() override
    {
        // Handle types go first, then the device is asked for its live objects while it still
        // exists; the base TearDown comes last. A test that forgets a release therefore fails
        // here.
        for (int type : kTypes) {
            if (registered_[type]) Handle_UnregisterType(type);
        }
        IDirect3DDevice9* device = g_D3D9Api.Device;
        if (device != nullptr) {
            EXPECT_EQ(D3D9Test::LiveObjects(device), 0) << "device objects left alive";
        }
        g_GraphicsApi = savedApi_;
        D3D9PlatformDeviceTest::TearDown();
    }
    static constexpr int kTypes[] = {HANDLE_TYPE_SHADER, HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER,
                                     HANDLE_TYPE_SHADOW_MAP};
    int savedApi_ = 0;
    // Indexed by handle type, so each type in kTypes must be below 32.
    bool registered_[32] = {};
};

// Takes a shader through its whole life: assembled with a constant table, created, created again
// in the same handle, drawn with, refused when cut short, and released.
TEST_F(D3D9UserShaderOnPlatformTest, AnAssembledPixelShaderWithItsConstantTableDrawsTheComputedColour)
{
    std::string error;
    std::string text = "ps_2_0\ncomment";
    for (uint32_t w : ConstantTable(1)) {
        char word[16];
        // The assembler takes the table as hexadecimal words after "comment". A space, at most
        // eight digits and the terminator are ten characters, so the 16-byte buffer is enough.
        std::snprintf(word, sizeof word, " %X", w);
        text += word;
    }
    text += "\ndef c1, 0.5, 0.25, 0.125, 1\nmad r0, c0, c1.x, c1\nmov oC0, r0\n";
    const std::vector<uint32_t> tokens = d3d9test::AssembleShader(text, &error);
    ASSERT_FALSE(tokens.empty()) << error;

    const int shader = Handle_Create(HANDLE_TYPE_SHADER, 0, -1);
    ASSERT_GT(shader, 0);
    // Handed over in a block of its own, which the back end frees.
    const int size = static_cast<int>(tokens.size() * 4);
    void* code = VQ_ALLOC(static_cast<size_t>(size));
    std::memcpy(code, tokens.data(), static_cast<size_t>(size));
    // The fifth argument, 1, hands the block over, so the test must not use or free code after
    // this. The calls below pass 0 with memory owned by the vector.
    ASSERT_EQ(Graphics_D3D9_Shader_Create(shader, SHADER_KIND_PIXEL, code, size, 1, 0), 0);
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
    ASSERT_NE(record, nullptr);
    const D3D9_SHADER_HANDLE_OBJECTS* o = Graphics_D3D9_ShaderObjects(record);
    ASSERT_NE(o->Shader, nullptr);
    EXPECT_EQ(record->Kind, SHADER_KIND_PIXEL);
    ASSERT_EQ(o->ConstantCount, 1);
    EXPECT_EQ(o->Constants[0].RegisterIndex, 0);
    // The record keeps the code bytes, which is what allows a shader to be made again later.
    EXPECT_EQ(std::memcmp(record->Code, tokens.data(), tokens.size() * 4), 0);
    // Made again (as after a rebuild): the new object replaces the old one.
    const long live = D3D9Test::LiveObjects(g_D3D9Api.Device);
    ASSERT_EQ(Graphics_D3D9_Shader_Create(shader, SHADER_KIND_PIXEL, tokens.data(), size, 0, 0), 0);
    // An unchanged number of live objects shows that the first shader was released and not leaked
    // when the second took its place.
    EXPECT_EQ(D3D9Test::LiveObjects(g_D3D9Api.Device), live);
    ASSERT_EQ(o->ConstantCount, 1);

    // c0 = (0.2, 0.4, 0.8, 0.6): r0 = c0 x 0.5 + (0.5, 0.25, 0.125, 1) = (0.6, 0.45, 0.525, 1.3).
    D3D9Test::CapturePresents(true);
    IDirect3DDevice9* device = g_D3D9Api.Device;
    ASSERT_EQ(D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(D3D9API_Device_BeginScene(), D3D_OK);
    ASSERT_EQ(D3D9API_Device_SetPixelShader(static_cast<IDirect3DPixelShader9*>(o->Shader)), D3D_OK);
    const float c0[4] = {0.2f, 0.4f, 0.8f, 0.6f};
    ASSERT_EQ(D3D9API_Device_SetPixelShaderConstantF(0, c0, 1), D3D_OK);
    ASSERT_EQ(D3D9TestDrawRectangle(10, 20, 40, 50, 0xFFFFFFFFu), D3D_OK);
    D3D9API_Device_SetPixelShader(nullptr);
    ASSERT_EQ(D3D9API_Device_EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    const int expected[3] = {153, 115, 134};  // 0.6, 0.45, 0.525 of 255, rounded
    // The rectangle covers x 10 to 39 and y 20 to 49, its right and bottom edges excluded. Two
    // opposite corners and the middle are sampled here, and the loop further down checks the
    // pixels just outside each edge.
    for (auto [x, y] : {std::pair{10, 20}, std::pair{39, 49}, std::pair{25, 35}}) {
        const uint32_t p = frame.At(x, y);
        const int rgb[3] = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                            static_cast<int>(p & 255)};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], expected[k], 1) << x << "," << y << " channel " << k;
    }
    for (auto [x, y] : {std::pair{9, 20}, std::pair{40, 20}, std::pair{10, 19}, std::pair{10, 50}})
        EXPECT_EQ(frame.At(x, y) & 0xFFFFFFu, 0u) << x << "," << y;

    // A block whose stream does not end inside it reaches no device call.
    const int second = Handle_Create(HANDLE_TYPE_SHADER, 0, -1);
    const long before = D3D9Test::CallCount("CreatePixelShader");
    // Four bytes fewer cut off the end token, two bytes do not hold even the version, and -1 names
    // no handle.
    EXPECT_EQ(Graphics_D3D9_Shader_Create(second, SHADER_KIND_PIXEL, tokens.data(), size - 4, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_Shader_Create(second, SHADER_KIND_PIXEL, tokens.data(), 2, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_Shader_Create(-1, SHADER_KIND_PIXEL, tokens.data(), size, 0, 0), -1);
    EXPECT_EQ(D3D9Test::CallCount("CreatePixelShader"), before);
    EXPECT_TRUE(Logged(u"ピクセルシェーダーの作成に失敗しました\n"));

    EXPECT_EQ(Graphics_D3D9_Shader_Release(record), 0);
    EXPECT_EQ(o->Shader, nullptr);
    EXPECT_EQ(o->ConstantCount, 0);
    // Releasing the shader drops the device object and the table count but not the code block, so
    // the test frees the block and clears the pointer.
    VQ_FREE(record->Code);
    record->Code = nullptr;
    Handle_Delete(shader);
    Handle_Delete(second);
}

// Draws with the same arithmetic as the test before, but binds nothing by hand: the shader comes
// from the draw state and c0 from the constant layers, and Graphics_D3D9_PrepareUserShaderDraw has
// to bring both to the device.
TEST_F(D3D9UserShaderOnPlatformTest, TheUserPixelShaderDrawsThroughTheUserShaderPreparation)
{
    std::string error;
    const std::vector<uint32_t> tokens =
        d3d9test::AssembleShader("ps_2_0\ndef c1, 0.5, 0.25, 0.125, 1\nmad r0, c0, c1.x, c1\nmov oC0, r0\n", &error);
    ASSERT_FALSE(tokens.empty()) << error;
    const int shader = Handle_Create(HANDLE_TYPE_SHADER, 0, -1);
    const int size = static_cast<int>(tokens.size() * 4);
    ASSERT_EQ(Graphics_D3D9_Shader_Create(shader, SHADER_KIND_PIXEL, tokens.data(), size, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_ShaderObjects(Graphics_GetShaderRecord(shader, 0))->ConstantCount, 0);  // no table

    g_GraphicsSettings.ProgrammableShaders = 1;
    g_D3D9DeviceCaps.TextureStageCount = 8;
    g_D3D9DeviceCaps.TempRegister = 1;
    ASSERT_EQ(Graphics_D3D9_DeviceState_ResetBasicStates(), 0);
    const DRAW_STATE savedDraw = g_DrawState;
    g_DrawState.AlphaTestMode = -1;
    g_DrawState.BlendMode = 0;
    // The draw state holds the handle number, not the device object.
    g_DrawState.PixelShader = shader;
    // The constants of a filter pass: layer 1.
    const float c0[4] = {0.2f, 0.4f, 0.8f, 0.6f};
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 1, 0, c0, 1, 1);

    D3D9Test::CapturePresents(true);
    IDirect3DDevice9* device = g_D3D9Api.Device;
    ASSERT_EQ(D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(D3D9API_Device_BeginScene(), D3D_OK);
    // Must come before the draw. The expected colour appears only if this call has bound the
    // shader and sent layer 1's c0.
    Graphics_D3D9_PrepareUserShaderDraw(0, -1, 1, 1);
    EXPECT_EQ(g_D3D9StateCache.Fvf, static_cast<DWORD>(0x2C4));
    // The members must follow the FVF 0x2C4 in order: transformed position, diffuse, specular and
    // two sets of texture coordinates, 40 bytes in all.
    struct Vertex {
        float X, Y, Z, Rhw;
        DWORD Diffuse, Specular;
        float U0, V0, U1, V1;
    };
    // Positions are already in pixels with Rhw 1, and the corners are in strip order: top left,
    // top right, bottom left, bottom right.
    const Vertex quad[4] = {{10, 20, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0},
                            {40, 20, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 1, 0},
                            {10, 50, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1, 0, 1},
                            {40, 50, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 1, 1}};
    ASSERT_EQ(D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(D3D9API_Device_EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(device, frame));
    const int expected[3] = {153, 115, 134};
    const uint32_t p = frame.At(25, 35);
    const int rgb[3] = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], expected[k], 1) << "channel " << k;
    EXPECT_EQ(frame.At(9, 35) & 0xFFFFFFu, 0u);

    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    // Put back before the handle is deleted, or g_DrawState.PixelShader would go on naming a
    // deleted handle.
    g_DrawState = savedDraw;
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
    Graphics_D3D9_Shader_Release(record);
    VQ_FREE(record->Code);
    record->Code = nullptr;
    Handle_Delete(shader);
}

// Checks the element range, the bytes that reach the buffer and the release. The record describes
// 16 elements of 8 bytes, 128 bytes, the same as the device buffer made below.
TEST_F(D3D9UserShaderOnPlatformTest, HandleVertexBuffersTakeContentsInTheirRangeOnly)
{
    const int handle = Handle_Create(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
    auto* record = reinterpret_cast<BUFFER_HANDLE_DATA*>(Handle_GetData(handle));
    ASSERT_NE(record, nullptr);
    record->ElementSize = 8;
    record->ElementCount = 16;
    // Without a device buffer (a lost device) new contents are accepted and nothing is sent.
    const std::array<uint8_t, 32> data = [] {
        std::array<uint8_t, 32> d{};
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i + 1);
        return d;
    }();
    EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 0, data.data(), 4), 0);

    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(D3D9API_Device_CreateVertexBuffer_AnyThread(128, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, 0), 0);
    // Graphics_D3D9_BufferSlot gives access to the record's own pointer, so after this assignment
    // Graphics_D3D9_Buffer_Release is what frees the buffer.
    Graphics_D3D9_BufferSlot(record) = buffer;
    ASSERT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 2, data.data(), 4), 0);
    struct Case {
        int First, Count;
    };
    // 15 + 2 ends one past the 16 elements. In the last two cases First + Count exceeds the int
    // range, so a range check on the plain sum could see a negative number and let them through.
    for (const Case& c : {Case{-1, 2}, Case{15, 2}, Case{0, -1}, Case{0x7FFFFFFF, 2}, Case{13, 0x7FFFFFFF}})
        EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, c.First, data.data(), c.Count), -1) << c.First;
    EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 0, nullptr, 2), -1);
    // No elements are locked as any others (a lock of 0 bytes reaches to the buffer's end), with or
    // without data, and write nothing; a lock the device refuses is the failure it is for any count.
    const long locks = D3D9Test::CallCount("Lock");
    EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 5, data.data(), 0), 0);
    // First may equal the element count when there is nothing to write: the offset is then 128,
    // exactly the buffer's end.
    EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 16, nullptr, 0), 0);
    EXPECT_EQ(D3D9Test::CallCount("Lock"), locks + 2);
    EXPECT_FALSE(Logged(u"頂点バッファのロックに失敗しました\n"));
    record->ElementCount = 20;  // more elements than the device buffer holds
    // Element 17 starts at byte 136, past the 128 bytes the device has. The record's range check
    // passes, and the device's refusal of the lock gives the -1.
    EXPECT_EQ(Graphics_D3D9_VertexBuffer_SetData(record, 17, nullptr, 0), -1);
    EXPECT_EQ(D3D9Test::CallCount("Lock"), locks + 3);
    EXPECT_TRUE(Logged(u"頂点バッファのロックに失敗しました\n"));
    record->ElementCount = 16;
    void* bits = nullptr;
    ASSERT_EQ(D3D9API_Buffer_Lock(buffer, 0, 128, &bits, D3DLOCK_READONLY), D3D_OK);
    std::array<uint8_t, 64> read{};
    std::memcpy(read.data(), bits, read.size());
    D3D9API_Buffer_Unlock(buffer);
    for (int i = 0; i < 64; ++i) {
        // Four elements from element 2 are bytes 16 to 47 and hold 1 to 32, so byte 16 is 1 and
        // byte 47 is 32. Bytes outside that range were not written, have no defined contents and
        // are skipped.
        const int expected = i >= 16 && i < 48 ? i - 15 : -1;
        if (expected > 0) {
            EXPECT_EQ(read[static_cast<size_t>(i)], expected) << i;
        }
    }
    // Makes the cache name this buffer as the bound one, so that the release has to clear the
    // entry and no dangling pointer stays behind.
    g_D3D9StateCache.VertexBuffer = buffer;
    EXPECT_EQ(Graphics_D3D9_Buffer_Release(record), 0);
    EXPECT_EQ(Graphics_D3D9_BufferSlot(record), nullptr);
    EXPECT_EQ(g_D3D9StateCache.VertexBuffer, nullptr);
    // Releasing a record whose slot is already empty succeeds too.
    EXPECT_EQ(Graphics_D3D9_Buffer_Release(record), 0);
    Handle_Delete(handle);
}

// Follows a shadow map through refusal, creation, repeated creation and release, then through a
// creation that the device is made to fail.
TEST_F(D3D9UserShaderOnPlatformTest, ShadowMapsGetTheirFormatsAndReleaseEverything)
{
    const int handle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    auto* map = reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(Handle_GetData(handle));
    ASSERT_NE(map, nullptr);
    D3D9_SHADOWMAP_OBJECTS* o = Graphics_D3D9_ShadowMapObjects(map);
    EXPECT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), -1);  // no size yet
    map->Width = 64;
    map->Height = 32;
    o->BitDepth = 32;
    // Entry 20 is the colour format looked up for a bit depth of 32. Marked unknown, it leaves no
    // usable format, and the creation must fail before a texture exists.
    g_D3D9DeviceCaps.ColorFormat[20] = D3DFMT_UNKNOWN;
    EXPECT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), -1);
    EXPECT_TRUE(Logged(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"));
    EXPECT_EQ(o->Texture, nullptr);

    g_D3D9DeviceCaps.ColorFormat[20] = D3DFMT_R32F;
    g_D3D9DeviceCaps.DepthFormat[2] = D3DFMT_D24X8;
    ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), 0);
    EXPECT_EQ(o->ColorFormatIndex, 20);
    EXPECT_EQ(o->DepthFormatIndex, 2);
    ASSERT_NE(o->Surface, nullptr);
    ASSERT_NE(o->DepthSurface, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D9API_Surface_GetDesc(o->Surface, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_R32F);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    IDirect3DTexture9* texture = o->Texture;
    // Creating a map that already has its objects succeeds and keeps the same texture, so a
    // repeated call does not leak the first one.
    EXPECT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), 0);  // made already
    EXPECT_EQ(o->Texture, texture);

    EXPECT_EQ(Graphics_D3D9_ShadowMap_Release(map), 0);
    EXPECT_EQ(o->Texture, nullptr);
    EXPECT_EQ(o->Surface, nullptr);
    EXPECT_EQ(o->DepthSurface, nullptr);
    // A failed texture leaves the depth surface for the release.
    D3D9Test::Reset();
    o->BitDepth = 16;
    o->FloatFormat = 1;
    g_D3D9DeviceCaps.ColorFormat[19] = D3DFMT_R16F;
    g_D3D9DeviceCaps.DepthFormat[0] = D3DFMT_D16;
    // This creation with 16-bit formats succeeds first, which shows that the later failure comes
    // from FailNextCreation and not from the format entries.
    ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), 0);
    Graphics_D3D9_ShadowMap_Release(map);
    D3D9Test::FailNextCreation();
    EXPECT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), -1);
    EXPECT_TRUE(Logged(u"シャドウマップ用深度サーフェスの作成に失敗しました\n"));
    // Release must also cope with whatever a failed creation left behind; the live object check in
    // TearDown would report a remainder.
    Graphics_D3D9_ShadowMap_Release(map);
    Handle_Delete(handle);
}

// After a rebuild shadow maps get their objects again, and, on a device with 2.0 shaders, handle
// buffers theirs with the system copy's contents (vertex buffers of the two drawable formats only).
TEST_F(D3D9UserShaderOnPlatformTest, ARestoreMakesShadowMapsAndHandleBuffersAgain)
{
    g_D3D9DeviceCaps.ColorFormat[20] = D3DFMT_R32F;
    g_D3D9DeviceCaps.DepthFormat[2] = D3DFMT_D24X8;
    const int mapHandle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    auto* map = reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(Handle_GetData(mapHandle));
    ASSERT_NE(map, nullptr);
    map->Width = 64;
    map->Height = 32;
    D3D9_SHADOWMAP_OBJECTS* o = Graphics_D3D9_ShadowMapObjects(map);
    o->BitDepth = 32;
    std::array<uint8_t, 32> contents{};
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(3 * i + 1);
    struct Buffer {
        int Type, Format;
        bool Restored;  // with 2.0 shaders
        int Handle = 0;
        BUFFER_HANDLE_DATA* Record = nullptr;
    };
    // Vertex format 2 is the one entry that is not remade. Both index formats are, with format 1
    // as 32-bit indices and format 0 as 16-bit.
    Buffer buffers[] = {{HANDLE_TYPE_VERTEX_BUFFER, 0, true},
                        {HANDLE_TYPE_VERTEX_BUFFER, 1, true},
                        {HANDLE_TYPE_VERTEX_BUFFER, 2, false},
                        {HANDLE_TYPE_INDEX_BUFFER, 1, true},
                        {HANDLE_TYPE_INDEX_BUFFER, 0, true}};
    for (Buffer& b : buffers) {
        b.Handle = Handle_Create(b.Type, 0, -1);
        b.Record = reinterpret_cast<BUFFER_HANDLE_DATA*>(Handle_GetData(b.Handle));
        ASSERT_NE(b.Record, nullptr);
        b.Record->Format = b.Format;
        // The element size is 4 for 32-bit indices and 2 otherwise, giving 8 or 16 elements. Every
        // buffer thus covers exactly the 32 bytes of contents, and one comparison serves them all.
        b.Record->ElementSize = b.Format == 1 && b.Type == HANDLE_TYPE_INDEX_BUFFER ? 4 : 2;
        b.Record->ElementCount = static_cast<int>(contents.size()) / b.Record->ElementSize;
        // Points at the test's local array, which the record does not own, so it has to be taken
        // back before the handle is deleted.
        b.Record->SystemCopy = contents.data();
    }
    // The first pass expects buffers and shadow maps, the second only shadow maps. Everything made
    // is released at the end of a pass, so the second cannot mistake leftovers for new objects.
    for (const int shaders : {1, 0}) {
        SCOPED_TRACE(shaders != 0 ? "2.0 shaders" : "no shaders");
        g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = shaders;
        EXPECT_EQ(Graphics_D3D9_Device_RestoreHandleObjects(), 0);
        EXPECT_NE(o->Texture, nullptr);
        EXPECT_NE(o->Surface, nullptr);
        EXPECT_NE(o->DepthSurface, nullptr);
        for (Buffer& b : buffers) {
            IDirect3DResource9* made = Graphics_D3D9_BufferSlot(b.Record);
            ASSERT_EQ(made != nullptr, b.Restored && shaders != 0) << b.Type << " format " << b.Format;
            if (made == nullptr) continue;
            void* bits = nullptr;
            // An offset and size of 0 lock the whole buffer.
            ASSERT_EQ(D3D9API_Buffer_Lock(made, 0, 0, &bits, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(std::memcmp(bits, contents.data(), contents.size()), 0) << b.Type << " format " << b.Format;
            D3D9API_Buffer_Unlock(made);
            if (b.Type == HANDLE_TYPE_INDEX_BUFFER) {
                D3DINDEXBUFFER_DESC desc{};
                ASSERT_EQ(static_cast<IDirect3DIndexBuffer9*>(made)->GetDesc(&desc), D3D_OK);
                EXPECT_EQ(desc.Format, b.Format == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16);
            }
            Graphics_D3D9_Buffer_Release(b.Record);
        }
        Graphics_D3D9_ShadowMap_Release(map);
    }
    for (Buffer& b : buffers) {
        // Cleared before the delete, so that deleting the handle finds no pointer to the local
        // array.
        b.Record->SystemCopy = nullptr;
        Handle_Delete(b.Handle);
    }
    Handle_Delete(mapHandle);
}

}  // namespace
