// The built-in shaders: the packages and their entries, the light-combination tables, creation of
// the standard set through the device with its failure lines, and the pixels every standard
// pixel shader draws against the formulas of its variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "D3D11LibraryTestSupport.h"
#include "file/VqArchive_Reader.h"
#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqModelD3D11.h"

using namespace ViRez;

namespace {

// Builds on the layer fixture to check the shader packages first as tables in memory, then as
// device objects, then by the pixels they draw. Opening a package fills the shared
// g_D3D11ShaderCode tables, creation turns the base entries into the objects in g_D3D11Shaders,
// and the pixel fixture further down binds those objects and compares read-back colours with a
// formula written in C++. The tables need no device, so a test that wants one calls StartLayer
// itself. All of this is global state, and the teardown undoes it in reverse: shader objects,
// packages, then the device.
class D3D11ShaderTest : public D3D11LayerTest {
protected:
    void TearDown() override
    {
        // Releasing without a device returns -1, and tests that look at the packages alone have
        // none, hence the condition. The release has to come before the base teardown, which ends
        // the device the shaders were created on.
        if (D3D11API_Device_IsCreated()) Graphics_D3D11_Shader_ReleaseBaseShaders();
        Graphics_D3D11_ShaderPackage_Close();
        Graphics_D3D11_ShaderPackage_CloseNormal3DAndModel();
        D3D11LayerTest::TearDown();
    }
};

TEST_F(D3D11ShaderTest, PackagesOpenWithEveryBaseFilterChannelMixThreeDAndModelEntry)
{
    // Both the first opening and a repeated one return 1, so a caller need not know whether the
    // package is open already.
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);
    EXPECT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);  // already open
    for (int i = 0; i < D3D11_BASE_SHADER_ENTRIES; ++i) {
        EXPECT_NE(g_D3D11ShaderCode.Base[i].Code, nullptr) << i;
        // A container starts with 36 fixed bytes (ModelEntrySource below skips the same 36), so an
        // entry of that size or less would hold a header and no shader.
        EXPECT_GT(g_D3D11ShaderCode.Base[i].Size, 36) << i;
        // The expectations above do not stop the test, so the pointer is tested again before
        // memcmp reads through it.
        if (g_D3D11ShaderCode.Base[i].Code != nullptr) {
            EXPECT_EQ(std::memcmp(g_D3D11ShaderCode.Base[i].Code, "VQSC", 4), 0);
        }
    }
    for (const D3D11_SHADER_CODE_ENTRY& entry : g_D3D11ShaderCode.RgbaMix) {
        ASSERT_NE(entry.Code, nullptr);
        EXPECT_EQ(std::memcmp(entry.Code, "VQSC", 4), 0);
    }
    // The filter package: every member by name (code page 1252 names).
    for (const char* name : {"Mono.pso",
                             "Gauss_08Pixel_PS.pso",
                             "Gauss_16Pixel_PS.pso",
                             "Gauss_32Pixel_PS.pso",
                             "DownScaleX2.pso",
                             "DownScaleX4.pso",
                             "DownScaleX8.pso",
                             "BrightClipLess.pso",
                             "BrightClipFillLess.pso",
                             "BrightClipGreater.pso",
                             "BrightClipFillGreater.pso",
                             "Hsb_HSB_BASE.pso",
                             "Hsb_HSB_HLOCK.pso",
                             "Invert.pso",
                             "Level.pso",
                             "TwoColor.pso",
                             "GradientMap.pso",
                             "GradientMapRev.pso",
                             "PremultipliedAlpha.pso",
                             "InterpolatedAlpha.pso",
                             "BasBF_Normal.pso",
                             "BasBF_Multiple.pso",
                             "BasBF_Difference.pso",
                             "BasBF_Add.pso",
                             "BasBF_Screen.pso",
                             "BasBF_Overlay.pso",
                             "BasBF_Dodge.pso",
                             "BasBF_Burn.pso",
                             "BasBF_Darken.pso",
                             "BasBF_Lighten.pso",
                             "BasBF_SoftLight.pso",
                             "BasBF_HardLight.pso",
                             "BasBF_Exclusion.pso",
                             "BasBF_Normal_AlphaCh.pso",
                             "BasBF_Add_AlphaCh.pso",
                             "BasBF_Multiple_AOnly.pso",
                             "BasBF_PMA_Multiple_AOnly.pso",
                             "RGBAMix_Base.pso",
                             "RGBAMix_SRSRSRBA.pso",
                             "RGBAMix_SGSGSGBR.pso",
                             "RGBAMix_SBSBSBBB.pso",
                             "RGBAMix_SRSGSBBG.pso",
                             "RGBAMix_SRSGSBBA.pso"}) {
        // These entries have no table of pointers to check, so each name is looked up in the
        // archive itself; 0 means the member was found and its offset and size were filled in.
        int offset = 0, size = 0;
        EXPECT_EQ(Archive_FindMember(&g_D3D11ShaderCode.FilterArchive, 1252, name, &offset, &size), 0) << name;
        EXPECT_GT(size, 36) << name;
    }
    EXPECT_EQ(Graphics_D3D11_ShaderPackage_OpenNormal3D(), 1);
    EXPECT_EQ(Graphics_D3D11_ShaderPackage_OpenModel(), 1);
    EXPECT_EQ(Graphics_D3D11_ShaderPackage_OpenModel(), 1);  // already open: the lock is left again
    // The standard 3D package: every entry but the single that nothing uses (the second single).
    const int unusedSingle = D3D11_NORMAL3D_GROUP_SIZES[0] + D3D11_NORMAL3D_GROUP_SIZES[1] + 1;
    for (int i = 0; i < D3D11_NORMAL3D_SHADER_ENTRIES; ++i) {
        const D3D11_SHADER_CODE_ENTRY& entry = g_D3D11ShaderCode.Normal3D[i];
        // The gap is checked to be null rather than skipped: if the entries were shifted by one, a
        // shader would turn up here.
        if (i == unusedSingle) {
            EXPECT_EQ(entry.Code, nullptr);
            continue;
        }
        ASSERT_NE(entry.Code, nullptr) << i;
        EXPECT_EQ(std::memcmp(entry.Code, "VQSC", 4), 0) << i;
    }
    // The model package: every entry the tables index, none of the unused ones (shadow-map toon
    // tables 10 and 11, unlit toon-2 table 14).
    auto unused = [](int table, int index) {
        // For table 11 bit 1 of the index decides: 2, 3, 6 and 7 are unused, while 9 (binary 1001)
        // is used and is linked by the pair test at the end.
        return (table == 10 && index >= 4) || (table == 11 && (index & 2) != 0) || (table == 14 && index >= 2);
    };
    for (int table = 1; table <= 18; ++table) {
        // The tables lie end to end in one array, so the length of a table is the start of the
        // next one minus its own. For table 18 this asks for the start of a table 19, which is the
        // end of the array.
        const int start = Model_D3D11_GetShaderTableStart(table), end = Model_D3D11_GetShaderTableStart(table + 1);
        for (int i = 0; i < end - start; ++i) {
            const D3D11_SHADER_CODE_ENTRY& entry = g_D3D11ShaderCode.Model[start + i];
            if (unused(table, i)) {
                EXPECT_EQ(entry.Code, nullptr) << table << " " << i;
                continue;
            }
            ASSERT_NE(entry.Code, nullptr) << table << " " << i;
            EXPECT_EQ(std::memcmp(entry.Code, "VQSC", 4), 0);
        }
    }
    // The end of the last table must equal the array's size; otherwise the loop above would have
    // left entries unchecked or run past them.
    EXPECT_EQ(Model_D3D11_GetShaderTableStart(19), D3D11_MODEL_SHADER_ENTRIES);
}

// Compares two openings of the same package. The packed bytes are changed in place by the first
// one, so a second decoding would spoil them; the decompressed shader must come out identical both
// times.
TEST_F(D3D11ShaderTest, ReopeningDecompressesAgainButUndoesTheTextPackingOnce)
{
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);
    EXPECT_EQ(g_D3D11ShaderCode.BasePackage.TextUnpacked, 1);
    // A copy is needed, because closing clears the entry's pointer and the bytes are compared
    // after the reopening.
    const std::vector<uint8_t> first(static_cast<const uint8_t*>(g_D3D11ShaderCode.Base[248].Code),
                                     static_cast<const uint8_t*>(g_D3D11ShaderCode.Base[248].Code) +
                                         g_D3D11ShaderCode.Base[248].Size);
    // Taken after the first opening, so these are the bytes with the text packing already undone.
    // The length is given because binary data may contain zeros.
    const std::string packed(g_D3D11ShaderCode.BasePackage.Packed, 64);
    EXPECT_EQ(Graphics_D3D11_ShaderPackage_Close(), 1);
    EXPECT_EQ(g_D3D11ShaderCode.Base[248].Code, nullptr);
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);
    EXPECT_EQ(std::string(g_D3D11ShaderCode.BasePackage.Packed, 64), packed);  // not decoded a second time
    ASSERT_EQ(g_D3D11ShaderCode.Base[248].Size, static_cast<int>(first.size()));
    EXPECT_EQ(std::memcmp(g_D3D11ShaderCode.Base[248].Code, first.data(), first.size()), 0);
}

// The tables map a combination of light kinds to a shader number. Only combinations sorted from
// the highest kind down are numbered, in rising order, which gives 84 for six lights of four kinds
// (0 to 83), 20 for three lights (0 to 19) and 10 for three lights of three kinds (0 to 9).
TEST_F(D3D11ShaderTest, LightTables)
{
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);
    auto six = [](int t0, int t1, int t2, int t3, int t4, int t5) {
        // The kinds are read as digits in base 4, the first light being the highest digit: 3, 1,
        // 0, 0, 0, 0 is position 3 x 1024 + 1 x 256 = 3328.
        return g_D3D11ShaderCode.SixLightTable[((((t0 * 4 + t1) * 4 + t2) * 4 + t3) * 4 + t4) * 4 + t5];
    };
    auto three = [](int t0, int t1, int t2) { return g_D3D11ShaderCode.ThreeLightTable[(t0 * 4 + t1) * 4 + t2]; };
    // The same scheme with three kinds, so in base 3: 2, 1, 0 is position 2 x 9 + 1 x 3 = 21.
    auto reduced = [](int r0, int r1, int r2) { return g_D3D11ShaderCode.ReducedLightTable[(r0 * 3 + r1) * 3 + r2]; };
    EXPECT_EQ(three(3, 3, 3), 19);  // three directional lights
    EXPECT_EQ(reduced(2, 2, 2), 9);
    EXPECT_EQ(three(3, 1, 0), 11);  // one directional, one point
    EXPECT_EQ(reduced(2, 1, 0), 5);
    // The combinations whose highest kind is 2 or less take the numbers 0 to 27, a single light of
    // kind 3 takes 28, and adding a light of kind 1 gives 29.
    EXPECT_EQ(six(3, 1, 0, 0, 0, 0), 29);
    EXPECT_EQ(six(3, 3, 3, 3, 3, 3), 83);
    EXPECT_EQ(six(0, 0, 0, 0, 0, 0), 0);
    // The number 0 also stands for no lights at all, so an unsorted combination cannot be told
    // from an empty one; lights have to be sorted before the lookup.
    EXPECT_EQ(six(0, 1, 0, 0, 0, 0), 0);  // not non-increasing: left 0
    // The first call fails on the flag 0 and the second on the kind 5; the third has neither and
    // gives 1.
    EXPECT_EQ(Graphics_D3D11_Shader_TestFlagExceptKind5(0, 1), 0);
    EXPECT_EQ(Graphics_D3D11_Shader_TestFlagExceptKind5(3, 5), 0);
    EXPECT_EQ(Graphics_D3D11_Shader_TestFlagExceptKind5(3, 4), 1);
}

// Watches the call layer's object counters, so a shader that is created and not released shows up
// as a difference.
TEST_F(D3D11ShaderTest, StandardSetIsCreatedAndReleasedWithBalancedCounts)
{
    EXPECT_EQ(Graphics_D3D11_Shader_ReleaseBaseShaders(), -1);  // no device
    ASSERT_EQ(StartLayer(), 0);
    // A copy of the counters, so that the checks below measure differences and do not depend on
    // what starting the layer has created.
    const D3D11API_OBJECT_COUNT before = g_D3D11Api.ObjectCount;
    ASSERT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), 0);
    EXPECT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
    EXPECT_EQ(g_D3D11Api.ObjectCount.VertexShader, before.VertexShader + 8);
    // 14 untextured shaders are 7 colour codes x 2 alpha-test kinds, 224 textured ones are 4 blend
    // blocks x 7 codes x 8 flag combinations, and the last 3 are the mask, the inverse mask and
    // the transfer shader.
    EXPECT_EQ(g_D3D11Api.ObjectCount.PixelShader, before.PixelShader + 14 + 224 + 3);
    EXPECT_NE(Log().find(u"シェーダーコード関係の初期化.... 成功"), std::u16string::npos);
    // A second creation releases the first set.
    ASSERT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), 0);
    // 241 = 14 + 224 + 3 again. Had the first set been kept, the difference would be 482.
    EXPECT_EQ(g_D3D11Api.ObjectCount.PixelShader, before.PixelShader + 241);
    EXPECT_EQ(Graphics_D3D11_Shader_ReleaseBaseShaders(), 0);
    EXPECT_EQ(g_D3D11Api.ObjectCount.VertexShader, before.VertexShader);
    EXPECT_EQ(g_D3D11Api.ObjectCount.PixelShader, before.PixelShader);
    // The pointers must be cleared along with the counters, or later code could bind a released
    // shader.
    EXPECT_EQ(g_D3D11Shaders.Texture[0], nullptr);
}

// Blanks one entry at a time and checks that creation stops there with the log line of that
// shader's family. The number in the line counts from the start of the family, not of the table:
// entry D3D11_BASE_ENTRY_TEX + 100 is reported as No.100.
TEST_F(D3D11ShaderTest, ARemovedEntryFailsWithItsFamilyAndNumber)
{
    ASSERT_EQ(StartLayer(), 0);
    // Creation would open the package by itself, but the table must be filled beforehand so that
    // there is an entry to blank.
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_Open(), 1);
    struct Case {
        int entry;
        const char16_t* line;
    } cases[] = {
        {3, u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.3 の作成に失敗しました"},
        {D3D11_BASE_ENTRY_NOTEX + 5,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.5 の作成に失敗しました"},
        {D3D11_BASE_ENTRY_TEX + 100,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.100 の作成に失敗しました"},
        {D3D11_BASE_ENTRY_MASK_INVERSE,
         u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"},
        {D3D11_BASE_ENTRY_TRANSFER_PS, u"単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"},
    };
    for (const Case& c : cases) {
        const D3D11_SHADER_CODE_ENTRY saved = g_D3D11ShaderCode.Base[c.entry];
        g_D3D11ShaderCode.Base[c.entry] = {nullptr, 0};
        // An expectation that does not end the test, so the entry is put back below and the
        // remaining cases still run.
        EXPECT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), -1) << c.entry;
        EXPECT_EQ(g_GraphicsSettings.ProgrammableShaders, 0);
        // The step's announcement and its failure make one line.
        EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(Log(), u"シェーダーコード関係の初期化.... " + std::u16string(c.line)))
            << c.entry;
        g_D3D11ShaderCode.Base[c.entry] = saved;
    }
    // With the entries restored creation works again, so a failed attempt leaves nothing behind
    // that blocks the next.
    ASSERT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), 0);
}

// ---- Pixels ---------------------------------------------------------------------------------

struct Color {
    // Channels run from 0 to 1, as a shader sees them.
    float r, g, b, a;
};
// Divides by 255 as the UNORM formats do, so a byte of 128 becomes 0.50196 and not 0.5.
Color FromBytes(int r, int g, int b, int a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

// This and the blend texel below repeat the bytes that SetUp of the pixel fixture uploads; change
// them together or the formulas describe other textures.
const Color kTexel = FromBytes(200, 100, 50, 180);
const Color kBlendTexel = FromBytes(40, 80, 120, 128);
// The vertex colour as it is written into the vertices, in R, G, B, A order. The colour below is
// the same value for the formula and must stay equal to it.
const uint8_t kDiffuse[4] = {255, 128, 64, 200};
const Color kDiffuseColor = FromBytes(255, 128, 64, 200);

// What a standard pixel shader of the variant gives.
Color Expected(bool textured, int block, int code, int igcolor, int igtalpha, const Color& factor)
{
    // Without a texture the texel counts as white, so the products below reduce to the vertex
    // colour.
    Color t = textured ? kTexel : Color{1, 1, 1, 1};
    const Color& b = kBlendTexel;
    if (textured && igtalpha) t.a = 1;  // the drawn texture's alpha; the blend graph's still applies
    if (textured && block == 1) {
        // Mixes all four channels towards the blend texel. With a factor alpha of 128 / 255, red
        // goes from 200 to 200 - 160 x 0.502 = 119.7.
        const float f = factor.a;
        t = {t.r + (b.r - t.r) * f, t.g + (b.g - t.g) * f, t.b + (b.b - t.b) * f, t.a + (b.a - t.a) * f};
    } else if (textured && block == 2) {
        // Here the factor's alpha is an offset and its blue a scale, both applied to the blend
        // alpha. With offset 0 and scale 1 the texture alpha becomes 128 x 180 / 255 = 90.4; the
        // colour is untouched.
        t.a = std::clamp(std::clamp(b.a + factor.a, 0.0f, 1.0f) * factor.b, 0.0f, 1.0f) * t.a;
    } else if (textured && block == 3) {
        t.a *= b.a;
    }
    // Comes after the blending, so the blend texel's colour is discarded too, while the alpha
    // computed above stays.
    if (textured && igcolor) t.r = t.g = t.b = 1;
    const Color& d = kDiffuseColor;
    const float a = t.a * d.a;
    float m[3] = {t.r * d.r, t.g * d.g, t.b * d.b};
    // The texel is inverted before the vertex colour is applied. With ignore-colour the texel is
    // white, so the inverse codes give black.
    const float inv[3] = {(1 - t.r) * d.r, (1 - t.g) * d.g, (1 - t.b) * d.b};
    Color c{};
    float* out[3] = {&c.r, &c.g, &c.b};
    for (int k = 0; k < 3; ++k) {
        // Code 1 fades towards white as the alpha falls. Codes 4 to 6 multiply by the vertex alpha
        // alone, not by the combined alpha. The clamp comes last: green under code 3 is 4 x 100 x
        // 128 / 255 = 200.8, and code 6 scales that to 157.5, while red under code 3 saturates at
        // 255.
        switch (code) {
        case 0: *out[k] = m[k]; break;
        case 1: *out[k] = m[k] * a + (1 - a); break;
        case 2: *out[k] = inv[k]; break;
        case 3: *out[k] = 4 * m[k]; break;
        case 4: *out[k] = m[k] * d.a; break;
        case 5: *out[k] = inv[k] * d.a; break;
        default: *out[k] = 4 * m[k] * d.a; break;
        }
        *out[k] = std::clamp(*out[k], 0.0f, 1.0f);
    }
    c.a = a;
    return c;
}

// Puts red in the highest byte and alpha in the lowest, the order ReadPixel uses, and rounds to
// the nearest step: the texel 200, 100, 50, 180 becomes 0xC86432B4.
uint32_t Pack(const Color& c)
{
    auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// Allows each channel to be off by one step, since the GPU and lround may round a value near a
// half differently. The bytes are compared one by one because a step in red is a huge difference
// in the whole number.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

// Pads to eight digits, so each pair of digits in a failure message is one channel.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Draws a full 8 x 8 target through the standard shaders, straight through the call layer.
class D3D11ShaderPixelTest : public D3D11ShaderTest {
protected:
    static constexpr int kSize = 8;
    // Draw clears with the same four bytes written as floats. The alpha test recognises a
    // discarded pixel by this exact value, so the two have to agree.
    static constexpr uint32_t kClear = 0x10203040;  // RGBA of the cleared target

    // An assertion that fails here skips the test body but not TearDown, which is why TearDown
    // checks the pointers it releases.
    void SetUp() override
    {
        D3D11ShaderTest::SetUp();
        ASSERT_EQ(StartLayer(), 0);
        ASSERT_EQ(Graphics_D3D11_Shader_CreateBaseShaders(), 0);
        target_ = Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, nullptr);
        ASSERT_EQ(D3D11API_Device_CreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
        // With a single texel, and with texture coordinates of 0.5 at all corners, the sampled
        // value does not depend on filtering.
        const uint8_t texel[4] = {200, 100, 50, 180}, blend[4] = {40, 80, 120, 128};
        texture_ = Texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, texel);
        blend_ = Texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, blend);
        ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(texture_, nullptr, &textureView_), S_OK);
        ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(blend_, nullptr, &blendView_), S_OK);
        // The sizes match what is uploaded, since an update without a box reads the whole buffer:
        // 64 floats make 256 bytes, and SetPixelConstants fills 48.
        vsConstants_ = ConstantBuffer(256);
        psConstants_ = ConstantBuffer(48);
        // Turns pixel positions into clip space: x becomes x / 4 - 1 and y becomes 1 - y / 4, so
        // (0, 0) lands at (-1, 1) and (8, 8) at (1, -1).
        float drawArea[64] = {2.0f / kSize, 0, 0, -1, 0, -2.0f / kSize, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        D3D11API_DeviceContext_UpdateSubresource(vsConstants_, 0, nullptr, drawArea, 0, 0);
        D3D11API_DeviceContext_VSSetConstantBuffers(1, 1, &vsConstants_);
        D3D11API_DeviceContext_PSSetConstantBuffers(1, 1, &psConstants_);
        D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
        D3D11API_DeviceContext_RSSetViewports(1, &viewport);
        D3D11API_DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    }

    void TearDown() override
    {
        // The context holds references to what is bound, so it is cleared first; otherwise the
        // releases below would not free those objects. The context is null if the layer did not
        // start.
        if (g_D3D11Api.Context != nullptr) g_D3D11Api.Context->ClearState();
        for (ID3D11InputLayout*& layout : layouts_)
            if (layout != nullptr) D3D11API_InputLayout_Release(layout);
        for (ID3D11ShaderResourceView* view : {textureView_, blendView_, maskView_})
            if (view != nullptr) D3D11API_ShaderResourceView_Release(view);
        if (targetView_ != nullptr) D3D11API_RenderTargetView_Release(targetView_);
        // The list includes the target, the texture and the blend texture, so their own pointers
        // are not released separately.
        for (ID3D11Texture2D* texture : textures_) D3D11API_Texture2D_Release(texture);
        for (ID3D11Buffer* buffer : buffers_) D3D11API_Buffer_Release(buffer);
        D3D11ShaderTest::TearDown();
    }

    // Creates a texture that TearDown releases, so callers must not. Null data leaves the contents
    // undefined, which suits the target because Draw clears it. A failure is recorded and null is
    // returned.
    ID3D11Texture2D* Texture(int width, int height, DXGI_FORMAT format, UINT bind, const void* data)
    {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = bind;
        // The row pitch assumes one byte per pixel for R8 and four for any other format.
        D3D11_SUBRESOURCE_DATA init{data, static_cast<UINT>(width * (format == DXGI_FORMAT_R8_UNORM ? 1 : 4)), 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, data != nullptr ? &init : nullptr, &texture), S_OK);
        if (texture != nullptr) textures_.push_back(texture);
        return texture;
    }

    // Owned by the fixture like the textures. The zeroed description means default usage, which is
    // what lets UpdateSubresource fill the buffer later.
    ID3D11Buffer* ConstantBuffer(UINT size)
    {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = size;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateBuffer(&desc, nullptr, &buffer), S_OK);
        if (buffer != nullptr) buffers_.push_back(buffer);
        return buffer;
    }

    // factor, model flag, alpha reference / 255, compare mode.
    void SetPixelConstants(const Color& factor, int reference, int mode)
    {
        // The six floats take bytes 0 to 23, bytes 24 to 31 stay zero, and the mode follows as an
        // integer at 32.
        uint8_t bytes[48] = {};
        const float values[6] = {factor.r, factor.g, factor.b, factor.a, 0.0f, reference / 255.0f};
        std::memcpy(bytes, values, sizeof values);
        std::memcpy(bytes + 32, &mode, sizeof mode);
        D3D11API_DeviceContext_UpdateSubresource(psConstants_, 0, nullptr, bytes, 0, 0);
    }

    // Input layout of a 2D vertex kind (0-2) or of the simple transfer (3), from its vertex shader.
    ID3D11InputLayout* Layout(int kind)
    {
        // Layouts are made on first use and kept until TearDown, as the formula test draws
        // hundreds of times with the same few.
        if (layouts_[kind] != nullptr) return layouts_[kind];
        // The offsets must agree with the vertices Draw builds: 20, 28, 40 and 24 bytes for the
        // kinds 0 to 3. Shorter rows leave zeroed elements at the end, which the counts below keep
        // out of the call.
        const D3D11_INPUT_ELEMENT_DESC all[4][5] = {
            {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}},
            {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
            {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0}},
            {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
             {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}}};
        const UINT counts[4] = {2, 3, 5, 3};
        const int entry = kind < 3 ? kind : D3D11_BASE_ENTRY_TRANSFER_VS;
        const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[entry];
        // Direct3D checks the elements against the input signature of a vertex shader, so the code
        // of the very shader Draw binds is passed; the base package has to be open.
        EXPECT_EQ(D3D11API_Device_CreateInputLayout(all[kind], counts[kind], code.Code, static_cast<SIZE_T>(code.Size),
                                                    &layouts_[kind]),
                  S_OK);
        return layouts_[kind];
    }

    // Clears the target, draws the quad of the vertex kind with the shaders and reads pixel (3, 3).
    uint32_t Draw(int kind, ID3D11PixelShader* pixelShader, ID3D11ShaderResourceView* first,
                  ID3D11ShaderResourceView* second)
    {
        const float clear[4] = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f};
        D3D11API_DeviceContext_ClearRenderTargetView(targetView_, clear);
        D3D11API_DeviceContext_OMSetRenderTargets(1, &targetView_, nullptr);
        std::vector<uint8_t> vertices;
        UINT stride = 0;
        // Top left, top right, bottom left, bottom right: the order a triangle strip needs to
        // cover the target.
        const float corners[4][2] = {{0, 0}, {kSize, 0}, {0, kSize}, {kSize, kSize}};
        for (const auto& corner : corners) {
            std::vector<float> floats;
            if (kind == 3) {
                // The transfer shader's positions are given directly in clip space, without the
                // matrix: the corner (8, 0) becomes (1, 1).
                floats = {corner[0] / kSize * 2 - 1, 1 - corner[1] / kSize * 2, 0.5f, 0.5f, 0.5f, 0.5f};
                stride = 24;
            } else {
                // Position, one filler, then two pairs of texture coordinates from index 5 on. The
                // filler is never copied; the colours go in as bytes.
                floats = {corner[0], corner[1], 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f};
                stride = kind == 0 ? 20 : kind == 1 ? 28 : 40;
            }
            std::vector<uint8_t> vertex(stride);
            // Kind 3 is all floats and is copied whole. For the others just the 16 bytes of
            // position are taken, as the colour starts at byte 16.
            std::memcpy(vertex.data(), floats.data(), std::min<size_t>(stride, kind == 3 ? 24 : 16));
            if (kind != 3) {
                std::memcpy(vertex.data() + 16, kDiffuse, 4);
                if (kind == 1) std::memcpy(vertex.data() + 20, &floats[5], 8);
                if (kind == 2)
                    std::memset(vertex.data() + 20, 0xFF, 4), std::memcpy(vertex.data() + 24, &floats[5], 16);
            }
            vertices.insert(vertices.end(), vertex.begin(), vertex.end());
        }
        ID3D11Buffer* buffer = VertexBuffer(vertices);
        const UINT offset = 0;
        D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        D3D11API_DeviceContext_IASetInputLayout(Layout(kind));
        D3D11API_DeviceContext_VSSetShader(kind == 3 ? g_D3D11Shaders.TransferVertex : g_D3D11Shaders.Vertex[kind],
                                           nullptr, 0);
        D3D11API_DeviceContext_PSSetShader(pixelShader, nullptr, 0);
        // Both slots are set on each draw, so a null here also removes a texture left from the
        // draw before.
        ID3D11ShaderResourceView* views[2] = {first, second};
        D3D11API_DeviceContext_PSSetShaderResources(0, 2, views);
        D3D11API_DeviceContext_Draw(4, 0);
        // The context keeps its own reference to the bound buffer, so this gives up the test's
        // reference alone.
        D3D11API_Buffer_Release(buffer);
        return ReadPixel();
    }

    // A vertex buffer holding `bytes` (released by the caller).
    ID3D11Buffer* VertexBuffer(const std::vector<uint8_t>& bytes)
    {
        // Unlike the constant buffers this one is not put on the fixture's list; Draw releases it,
        // and listing it as well would release it twice.
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(bytes.size());
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA init{bytes.data(), 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateBuffer(&desc, &init, &buffer), S_OK);
        return buffer;
    }

    // The whole of an 8-bit texture, rows packed.
    std::vector<uint8_t> ReadAll(ID3D11Texture2D* texture)
    {
        D3D11_TEXTURE2D_DESC desc{};
        D3D11API_Texture2D_GetDesc(texture, &desc);
        // The CPU cannot map the target itself, so it is copied into a staging texture of the same
        // size and format. Staging textures must have no bind flags.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        std::vector<uint8_t> pixels;
        if (staging == nullptr) return pixels;
        D3D11API_DeviceContext_CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            for (UINT y = 0; y < desc.Height; ++y) {
                // The driver may pad rows, so each is found through RowPitch and copied without
                // its padding. Four bytes per pixel are assumed, which fits the RGBA target.
                const auto* row = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch;
                pixels.insert(pixels.end(), row, row + desc.Width * 4);
            }
            g_D3D11Api.Context->Unmap(staging, 0);
        }
        D3D11API_Texture2D_Release(staging);
        return pixels;
    }

    uint32_t ReadPixel()
    {
        const std::vector<uint8_t> pixels = ReadAll(target_);
        if (pixels.size() < kSize * kSize * 4) return 0;
        // Byte (3 x 8 + 3) x 4 = 108. The pixel lies inside the first triangle of the strip, away
        // from the edges and the shared diagonal.
        const uint8_t* p = &pixels[(3 * kSize + 3) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    // The pointers down to the blend texture refer to entries of textures_, and the constant
    // buffers to entries of buffers_; the views and layouts are owned here directly.
    ID3D11Texture2D* target_ = nullptr;
    ID3D11RenderTargetView* targetView_ = nullptr;
    ID3D11Texture2D* texture_ = nullptr;
    ID3D11Texture2D* blend_ = nullptr;
    ID3D11ShaderResourceView* textureView_ = nullptr;
    ID3D11ShaderResourceView* blendView_ = nullptr;
    ID3D11ShaderResourceView* maskView_ = nullptr;
    ID3D11Buffer* vsConstants_ = nullptr;
    ID3D11Buffer* psConstants_ = nullptr;
    ID3D11InputLayout* layouts_[4] = {};
    std::vector<ID3D11Texture2D*> textures_;
    std::vector<ID3D11Buffer*> buffers_;
};

// Every untextured and textured variant, alpha test passing (ALWAYS for ach 1, GREATER than -1
// for ach 0): the colour codes, ignore-colour, ignore-texture-alpha and the three blend blocks.
TEST_F(D3D11ShaderPixelTest, EveryStandardPixelShaderDrawsItsFormula)
{
    // One factor per block: block 1 mixes by 128 / 255, block 2 uses blue 1 as scale and alpha 0
    // as offset, and the formulas of blocks 0 and 3 do not read it.
    const Color factors[4] = {{1, 1, 1, 1}, FromBytes(255, 255, 255, 128), {0, 0, 1.0f, 0.0f}, {1, 1, 1, 1}};
    int checked = 0;
    for (int code = 0; code < 7; ++code) {
        for (int ach = 0; ach < 2; ++ach) {
            // A reference of -1 / 255 lies below any alpha, so the fixed GREATER test passes, and
            // mode 8 is ALWAYS for the other kind. No pixel is discarded and the colour can be
            // compared.
            SetPixelConstants(factors[0], -1, 8);
            const uint32_t got = Draw(0, g_D3D11Shaders.NoTexture[code * 2 + ach], nullptr, nullptr);
            const uint32_t want = Pack(Expected(false, 0, code, 0, 0, factors[0]));
            EXPECT_TRUE(Near(got, want)) << "untextured code " << code << " ach " << ach << ": " << Hex(got) << " want "
                                         << Hex(want);
            ++checked;
        }
    }
    for (int block = 0; block < 4; ++block) {
        for (int code = 0; code < 7; ++code) {
            for (int index = 0; index < 8; ++index) {
                // The index holds three flags as bits: 5 (binary 101) means ignore-colour on,
                // ignore-texture-alpha off and ach 1.
                const int igcolor = index >> 2 & 1, igtalpha = index >> 1 & 1, ach = index & 1;
                SetPixelConstants(factors[block], -1, 8);
                // Each block holds 7 x 8 = 56 shaders: block 2, code 3, index 5 is 112 + 24 + 5 =
                // 141, and the last is 168 + 48 + 7 = 223.
                ID3D11PixelShader* shader = g_D3D11Shaders.Texture[block * 56 + code * 8 + index];
                // The blend blocks need the second texture coordinate, so they are drawn with
                // vertex kind 2.
                const uint32_t got = Draw(block == 0 ? 1 : 2, shader, textureView_, block == 0 ? nullptr : blendView_);
                const uint32_t want = Pack(Expected(true, block, code, igcolor, igtalpha, factors[block]));
                EXPECT_TRUE(Near(got, want))
                    << "block " << block << " code " << code << " igcolor " << igcolor << " igtalpha " << igtalpha
                    << " ach " << ach << ": " << Hex(got) << " want " << Hex(want);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 14 + 224);
}

// The alpha test against reference / 255: GREATER for ach 0 whatever the mode, the constants' mode
// for ach 1; a failing pixel leaves the target as it was.
TEST_F(D3D11ShaderPixelTest, AlphaTestDiscardsAgainstTheReference)
{
    // Texture block 0, code 0: alpha = 180 x 200 / 255 = 141.
    struct Case {
        // The modes are Direct3D's comparison numbers: 1 NEVER, 2 LESS, 3 EQUAL, 6 NOT_EQUAL, 7
        // GREATER_EQUAL, 8 ALWAYS. The exact alpha is 141.18, yet 141 must count as equal and not
        // as less, so the expectations rely on the alpha being rounded to a whole step before the
        // comparison.
        int ach, reference, mode;
        bool drawn;
    } cases[] = {
        {0, 140, 3, true},  {0, 141, 7, false}, {1, 141, 7, true},  {1, 142, 7, false}, {1, 141, 3, true},
        {1, 141, 6, false}, {1, 142, 2, true},  {1, 141, 2, false}, {1, 0, 1, false},   {1, 255, 8, true},
    };
    for (const Case& c : cases) {
        SetPixelConstants({1, 1, 1, 1}, c.reference, c.mode);
        const uint32_t got = Draw(1, g_D3D11Shaders.Texture[c.ach], textureView_, nullptr);
        // A drawn pixel has red 200 and the cleared one 16, so any difference from the clear
        // colour means the pixel was written.
        EXPECT_EQ(got != kClear, c.drawn)
            << "ach " << c.ach << " reference " << c.reference << " mode " << c.mode << ": " << Hex(got);
    }
    // Hard threshold (scale 1, offset 0): alpha = 128 x 180 x 200 / 255^2 = 71 with the vertex
    // alpha, GREATEREQUAL the border.
    for (int border : {71, 72}) {
        // The exact alpha is 70.87, which reaches the border 71 only when rounded to the nearest
        // step. The shader is block 2, code 0 with ach 1, so that mode 7 takes effect.
        SetPixelConstants({0, 0, 1, 0}, border, 7);
        const uint32_t got = Draw(2, g_D3D11Shaders.Texture[2 * 56 + 1], textureView_, blendView_);
        EXPECT_EQ(got != kClear, border == 71) << Hex(got);
    }
}

TEST_F(D3D11ShaderPixelTest, MaskAndTransferShaders)
{
    // 5 is nonzero but small, so a shader that compared the mask with a middle value would treat
    // it like 0 and fail.
    for (uint8_t maskByte : {uint8_t{0}, uint8_t{5}}) {
        ID3D11Texture2D* mask = Texture(1, 1, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, &maskByte);
        if (maskView_ != nullptr) D3D11API_ShaderResourceView_Release(maskView_);
        // Cleared at once, so that TearDown does not release the old view again if the creation
        // below fails.
        maskView_ = nullptr;
        ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(mask, nullptr, &maskView_), S_OK);
        const uint32_t normal = Draw(3, g_D3D11Shaders.Mask, textureView_, maskView_);
        const uint32_t inverse = Draw(3, g_D3D11Shaders.MaskInverse, textureView_, maskView_);
        // The texel's colour passes unchanged and its alpha of 180 is replaced by 255 or 0,
        // depending on the mask. Nothing is multiplied, so the values must match exactly.
        EXPECT_EQ(normal, maskByte == 0 ? 0xC86432FFu : 0xC8643200u);
        EXPECT_EQ(inverse, maskByte == 0 ? 0xC8643200u : 0xC86432FFu);
    }
    // The plain transfer keeps the alpha: 0xB4 is 180.
    EXPECT_EQ(Draw(3, g_D3D11Shaders.TransferPixel, textureView_, nullptr), 0xC86432B4u);
}

}  // namespace

namespace {

// The GLSL text of a model package entry (the container's source runs to its end).
std::string ModelEntrySource(int table, int index)
{
    const D3D11_SHADER_CODE_ENTRY& entry = g_D3D11ShaderCode.Model[Model_D3D11_GetShaderTableStart(table) + index];
    // An unused entry gives an empty string, which the caller reports with its table and index.
    if (entry.Code == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(entry.Code);
    // The source follows the 36 fixed bytes and a number of 20-byte records given by byte 7; with
    // three records it starts at 96.
    const size_t start = 36 + 20 * static_cast<size_t>(bytes[7]);
    return std::string(reinterpret_cast<const char*>(bytes) + start, static_cast<size_t>(entry.Size) - start);
}

}  // namespace

// Vertex and pixel shaders of the model package are compiled one by one at build time; a pair
// must also link (outputs against inputs, one name space for the constant blocks' members). A
// sample: one pair per pixel table, the first, a mixed and the last vertex light combination, the
// smallest and largest light count (each link is one glslang run).
TEST(D3D11ModelShaderTest, SampledPairsOfThePackageLink)
{
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_OpenModel(), 1);
    struct Pair {
        // Each index counts within its table; ModelEntrySource adds the table's start.
        int VertexTable, VertexIndex, PixelTable, PixelIndex;
    };
    std::vector<Pair> pairs = {{5, 3, 12, 1},   {6, 7, 15, 0},  {7, 5, 10, 3},     {7, 0, 11, 9},
                               {7, 1, 12, 0},   {8, 23, 13, 3}, {8, 2, 14, 1},     {8, 9, 15, 9},
                               {1, 47, 2, 191}, {1, 0, 3, 71},  {9, 959, 16, 319}, {9, 0, 17, 119}};
    // Gives the vertex entries 100, 113 and 119 with the pixel entries 0, 6 and 18.
    for (int v : {0, 13, 19}) pairs.push_back({9, v + 20 * 5, 18, v % 10 * 2});
    // The pixel entries are 2 x 0 + 36 = 36 for one light and 2 x 5 + 36 = 46 for six.
    for (int L : {1, 6}) pairs.push_back({1, 13, 4, 2 * (L - 1) + 6 * 2 * 3});
    // A folder of this run's own: the same test runs in other test processes at the same time.
    std::string folder = (std::filesystem::temp_directory_path() / "vq_model_pairs.XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so the folder holds the real
    // name afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    for (const Pair& p : pairs) {
        const std::string vertex = ModelEntrySource(p.VertexTable, p.VertexIndex);
        const std::string pixel = ModelEntrySource(p.PixelTable, p.PixelIndex);
        ASSERT_FALSE(vertex.empty()) << p.VertexTable << " " << p.VertexIndex;
        ASSERT_FALSE(pixel.empty()) << p.PixelTable << " " << p.PixelIndex;
        // The linker tool tells the shader stage from the extension. The names are reused for each
        // pair, and opening with "wb" empties the files first.
        const std::string vertexPath = folder + "/vq_model_pair.vert", pixelPath = folder + "/vq_model_pair.frag";
        std::FILE* v = std::fopen(vertexPath.c_str(), "wb");
        std::FILE* f = std::fopen(pixelPath.c_str(), "wb");
        ASSERT_TRUE(v != nullptr && f != nullptr);
        std::fwrite(vertex.data(), 1, vertex.size(), v);
        std::fwrite(pixel.data(), 1, pixel.size(), f);
        // Both files must be closed before the tool runs, or part of the text could still sit in
        // the buffers.
        std::fclose(v);
        std::fclose(f);
        // The tool has to be on the search path, as a missing one also gives a nonzero status. Its
        // output is dropped, so a failure shows the tables and entries but not the link error.
        const std::string command = "glslangValidator -l " + vertexPath + " " + pixelPath + " > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << "tables " << p.VertexTable << "/" << p.PixelTable << " entries " << p.VertexIndex << "/" << p.PixelIndex;
    }
    std::filesystem::remove_all(folder);
}
