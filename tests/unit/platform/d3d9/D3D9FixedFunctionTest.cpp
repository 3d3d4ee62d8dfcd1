// The fixed-function generator: every texture operation, argument modifier, light kind, fog mode
// and texture-coordinate source gives stages that compile; the CPU-side block helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "D3D9GlslCheck.h"
#include "d3d9/D3D9FixedFunction.h"
#include "d3d9/D3D9ShaderTranslate.h"

namespace {

using namespace platform::d3d9;

// Each operation is tried in stages 1 and 2 after a fixed modulate, so when op is TOP_DISABLE
// there is still a working colour stage in front of it. Alpha takes op in all three stages.
TEST(D3D9FixedFunction, EveryTextureOperationCompiles)
{
    // One key per operation, three stages: colour and alpha with every argument kind and modifier.
    for (uint8_t op = TOP_DISABLE; op <= TOP_LERP; ++op) {
        SCOPED_TRACE(static_cast<int>(op));
        FF_PIXEL_KEY key;
        // Odd operations turn specular on and even ones leave it off, which covers both settings
        // without doubling the number of keys.
        key.SpecularEnable = op & 1;
        for (int s = 0; s < 3; ++s) {
            FF_STAGE_KEY& st = key.Stages[s];
            st.ColorOp = s == 0 ? static_cast<uint8_t>(TOP_MODULATE) : op;
            st.AlphaOp = op;
            // A modifier is a bit ORed onto the argument kind. Each modifier sits on one stage
            // only, so the other stages show the plain form of the same argument.
            st.ColorArg0 = static_cast<uint8_t>(TA_CONSTANT | (s == 1 ? TA_COMPLEMENT : 0));
            st.ColorArg1 = static_cast<uint8_t>(TA_TEXTURE | (s == 2 ? TA_ALPHAREPLICATE : 0));
            st.ColorArg2 = static_cast<uint8_t>(s == 0 ? TA_DIFFUSE : s == 1 ? TA_TEMP : TA_SPECULAR);
            st.AlphaArg1 = TA_TFACTOR | TA_COMPLEMENT;
            st.AlphaArg2 = TA_CURRENT;
            // Stage 1 reads TA_TEMP and also writes it, so the generated source must compile with
            // the temporary read before any stage has stored to it.
            st.ResultTemp = s == 1;
            st.TextureKind = s == 0 ? SAMPLER_2D : s == 1 ? SAMPLER_CUBE : SAMPLER_VOLUME;
            st.Projected = s == 0 ? 4 : 0;
        }
        // Variants are spread over the operations, not crossed with them: each operation is
        // compiled in just one variant.
        const std::string source = WithVariant(FixedFunctionPixelSource(key), op % VARIANT_COUNT);
        EXPECT_EQ(d3d9test::CheckGlsl(source, false), "") << source;
    }
}

TEST(D3D9FixedFunction, VertexKeysCompile)
{
    std::vector<FF_VERTEX_KEY> keys;
    FF_VERTEX_KEY tl;
    tl.Pretransformed = 1;
    tl.HasDiffuse = 1;
    tl.TexCoordSizes[0] = 2;
    keys.push_back(tl);
    FF_VERTEX_KEY lit;
    lit.HasNormal = 1;
    lit.HasDiffuse = 1;
    lit.HasSpecular = 1;
    lit.Lighting = 1;
    lit.NormalizeNormals = 1;
    lit.SpecularEnable = 1;
    lit.LightKinds[0] = FF_LIGHT_DIRECTIONAL;
    lit.LightKinds[1] = FF_LIGHT_SPOT;
    lit.LightKinds[2] = FF_LIGHT_POINT;
    lit.FogMode = 3;
    lit.TexCoordSizes[0] = 2;
    lit.TexCoordSizes[1] = 3;
    lit.StageCoordIndex[1] = 1;
    // Stages 0 and 1 take their coordinates from the vertex, stage 0 with a transform, while
    // stages 2 to 5 go through the four generated sources.
    lit.StageTransform[0] = 3;
    lit.StageTexGen[2] = 1;
    lit.StageTexGen[3] = 2;
    lit.StageTexGen[4] = 3;
    lit.StageTexGen[5] = 4;
    keys.push_back(lit);
    for (uint8_t fog = 1; fog <= 2; ++fog) {
        // Starting from the lit key keeps its three lights and texture setup, so fog modes 1 and 2
        // are compiled together with them; lit itself covers mode 3.
        FF_VERTEX_KEY k = lit;
        k.FogMode = fog;
        k.RangeFog = 1;
        k.LocalViewer = 0;
        k.ColorVertex = 0;
        k.HasPointSize = 1;
        keys.push_back(k);
    }
    for (const FF_VERTEX_KEY& k : keys) {
        const std::string source = WithVariant(FixedFunctionVertexSource(k), 0);
        EXPECT_EQ(d3d9test::CheckGlsl(source, true), "") << source;
    }
}

TEST(D3D9FixedFunction, BlockMatricesFollowDirect3DRowVectors)
{
    // Translations are in elements 12 to 14, the last row. The 1 in element 11 of the projection
    // copies view-space z into w.
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    FIXED_FUNCTION_BLOCK block{};
    SetBlockMatrices(block, world, view, projection);
    // (1, 1, 1) in the world: (3, 4, 5); in view space (3, 4, 15); w = z.
    const float v[4] = {1, 1, 1, 1};
    float out[4] = {};
    // Row vector times matrix: component c sums v[k] times row k, column c. For x that is 1 * 2 +
    // 1 = 3.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out[c] += v[k] * block.WorldViewProjection[k * 4 + c];
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 4);
    EXPECT_FLOAT_EQ(out[2], 15);
    EXPECT_FLOAT_EQ(out[3], 15);
    // Uniform scale 2: the normal matrix scales by 1/2.
    EXPECT_FLOAT_EQ(block.NormalMatrix[0], 0.5f);
    EXPECT_FLOAT_EQ(block.NormalMatrix[5], 0.5f);
    EXPECT_FLOAT_EQ(block.NormalMatrix[1], 0.0f);

    LIGHT_9 light{};
    light.Type = 2;
    light.Position[0] = 1;
    light.Direction[2] = 1;
    light.Theta = 1.0f;
    light.Phi = 1.0f;
    FF_LIGHT moved{};
    SetBlockLight(moved, light, view);
    // The position goes through the whole view matrix, so z becomes 0 + 10. The direction must
    // ignore the translation, so its z stays 1 and its fourth component is 0.
    EXPECT_FLOAT_EQ(moved.Position[0], 1);
    EXPECT_FLOAT_EQ(moved.Position[2], 10);
    EXPECT_FLOAT_EQ(moved.Direction[2], 1);
    EXPECT_FLOAT_EQ(moved.Direction[3], 0);
    // The cone angles are full angles in radians, and the block holds the cosines of their halves:
    // 1.0 gives cos(0.5). Theta and Phi are equal here, so both entries must match.
    EXPECT_FLOAT_EQ(moved.Spot[1], std::cos(0.5f));
    EXPECT_FLOAT_EQ(moved.Spot[1], moved.Spot[2]);

    float colour[4];
    // The packed colour has alpha in the top byte, then red, green and blue; the floats come out
    // as red, green, blue, alpha. So 0x80 ends up last, as 128 / 255.
    ColorToFloats(0x80FF4000u, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[2], 0.0f);
    EXPECT_FLOAT_EQ(colour[3], 128.0f / 255.0f);
}

}  // namespace
