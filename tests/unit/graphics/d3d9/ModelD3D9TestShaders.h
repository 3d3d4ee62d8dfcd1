// A small package of Direct3D 9 model shaders written for the tests (vs_2_0 / ps_2_0, assembled by
// the shader assembler), put into the back end's model code tables so that the shader and pack
// routes run. The vertex shaders pose rigid lists by c94-c96 and four-bone (and packed) lists from
// the palette at c94 (three registers per matrix; the blend indices hold the register offsets),
// apply the view (c6-c9) and projection (c2-c5), and light as the fixed-function pipeline lights
// with directional lights: scene ambient (c1) + per light n of the light mask the ambient product
// (c18 + 7n) and light diffuse (c16 + 7n) x material diffuse (c11) x max(0, N.-L) (L at c15 + 7n).
// The light-combination tables are filled so that the mask of lights 0-2 switched on is the
// vertex number's light digit; mask 0 passes the vertex colour. The pixel shader passes the
// interpolated colour (times stage 0's texture when asked). The skinned-by-eight layout and the toon groups stay empty (those lists
// take the fixed-function route).
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "D3D9ShaderAssembler.h"
#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/d3d9/VqD3D9Shader.h"

namespace ViRez {

class ModelD3D9TestShaders {
public:
    // Fills the tables of the ordinary kind-0 groups; false when a shader fails to assemble. With
    // `textured` the pixel shader multiplies the colour by stage 0's texture at set 0.
    bool Install(bool textured = false)
    {
        for (int mask = 0; mask < 8; ++mask)
            for (int skin = 0; skin < 2; ++skin)
                if (!Assemble(VertexText(mask, skin != 0), &vertex_[mask][skin])) return false;
        if (!Assemble(textured ? "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n"
                               : "ps_2_0\ndcl v0\nmov oC0, v0\n",
                      &pixel_))
            return false;
        // The light-combination digit of the vertex number is the mask of lights 0-2 switched on.
        D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
        for (int t = 0; t < 64; ++t)
            code.ThreeLightTable[t] = static_cast<int16_t>((t >> 4 != 0) | (t >> 2 & 3 ? 2 : 0) | (t & 3 ? 4 : 0));
        for (int t = 0; t < 27; ++t) code.ReducedLightTable[t] = static_cast<int16_t>(t != 0);
        Fill(
            D3D9_MODEL_VS_KIND0_LIT, [](int i) { return (i / 2) % 20; }, [](int i) { return (i / 320) % 3; });
        Fill(
            D3D9_MODEL_VS_KIND0_UNLIT, [](int) { return 0; }, [](int i) { return i / 4; });
        for (int group : {D3D9_MODEL_PS_KIND0_LIT_FIRST, D3D9_MODEL_PS_KIND0_LIT_SECOND,
                          D3D9_MODEL_PS_KIND0_UNLIT_FIRST, D3D9_MODEL_PS_KIND0_UNLIT_SECOND}) {
            tables_[group].assign(static_cast<size_t>(g_D3D9ModelShaderGroupSizes[group]),
                                  reinterpret_cast<const DWORD*>(pixel_.data()));
            Graphics_D3D9_Shader_SetModelCodeForTest(group, tables_[group].data());
        }
        Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
        return true;
    }
    // Empties every table again (the shaders made from them stay with the device until released).
    ~ModelD3D9TestShaders()
    {
        for (int group = 0; group < D3D9_MODEL_SHADER_GROUPS; ++group)
            if (!tables_[group].empty()) Graphics_D3D9_Shader_SetModelCodeForTest(group, nullptr);
        D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
        std::fill(std::begin(code.ThreeLightTable), std::end(code.ThreeLightTable), int16_t{0});
        std::fill(std::begin(code.ReducedLightTable), std::end(code.ReducedLightTable), int16_t{0});
        Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    }

private:
    // Lights in `mask` (bit n: light n) are lit as directional lights; mask 0 passes the colour.
    static std::string VertexText(int mask, bool skinned)
    {
        std::string s = "vs_2_0\ndcl_position v0\ndcl_normal v1\ndcl_color v2\ndcl_texcoord v5\nmov oT0, v5\n";
        s += "def c200, 0, 0, 0, 1\n";
        if (!skinned) {
            s += "dp4 r0.x, v0, c94\ndp4 r0.y, v0, c95\ndp4 r0.z, v0, c96\n";
            s += "dp3 r2.x, v1, c94\ndp3 r2.y, v1, c95\ndp3 r2.z, v1, c96\n";
        } else {
            s += "dcl_blendweight v3\ndcl_blendindices v4\n";
            s += "mov r0.xyz, c200.x\nmov r2.xyz, c200.x\n";
            static const char* kComponent[4] = {"x", "y", "z", "w"};
            for (int k = 0; k < 4; ++k) {
                const std::string c = kComponent[k];
                s += "mova a0.x, v4." + c + "\n";
                s += "dp4 r1.x, v0, c[a0.x + 94]\ndp4 r1.y, v0, c[a0.x + 95]\ndp4 r1.z, v0, c[a0.x + 96]\n";
                s += "mad r0.xyz, r1, v3." + c + ", r0\n";
                s += "dp3 r1.x, v1, c[a0.x + 94]\ndp3 r1.y, v1, c[a0.x + 95]\ndp3 r1.z, v1, c[a0.x + 96]\n";
                s += "mad r2.xyz, r1, v3." + c + ", r2\n";
            }
        }
        s += "mov r0.w, c200.w\n";
        s += "dp4 r1.x, r0, c6\ndp4 r1.y, r0, c7\ndp4 r1.z, r0, c8\ndp4 r1.w, r0, c9\n";
        s += "dp4 oPos.x, r1, c2\ndp4 oPos.y, r1, c3\ndp4 oPos.z, r1, c4\ndp4 oPos.w, r1, c5\n";
        if (mask == 0) return s + "mov oD0, v2\n";
        s += "dp3 r3.x, r2, c6\ndp3 r3.y, r2, c7\ndp3 r3.z, r2, c8\n";
        s += "dp3 r4.x, r3, r3\nrsq r4.x, r4.x\nmul r3.xyz, r3, r4.x\n";
        s += "mov r6, c1\n";
        for (int n = 0; n < 3; ++n) {
            if ((mask >> n & 1) == 0) continue;
            const auto c = [n](int r) { return "c" + std::to_string(r + 7 * n); };
            s += "dp3 r4.x, r3, -" + c(15) + "\nmax r4.x, r4.x, c200.x\n";
            s += "mul r7, " + c(16) + ", c11\nmad r6, r7, r4.x, r6\nadd r6, r6, " + c(18) + "\n";
        }
        s += "mov r6.w, c11.w\nmov oD0, r6\n";
        return s;
    }
    static bool Assemble(const std::string& text, std::vector<uint32_t>* out)
    {
        *out = d3d9test::AssembleShader(text);
        return !out->empty();
    }
    // A vertex group's table: entry i takes the shader of light mask maskOf(i) and layout
    // skinOf(i) (none for masks above 7 and the skinned-by-eight layout).
    template <class MaskOf, class SkinOf> void Fill(int group, MaskOf maskOf, SkinOf skinOf)
    {
        std::vector<const DWORD*>& table = tables_[group];
        table.assign(static_cast<size_t>(g_D3D9ModelShaderGroupSizes[group]), nullptr);
        for (size_t i = 0; i < table.size(); ++i) {
            const int mask = maskOf(static_cast<int>(i)), skin = skinOf(static_cast<int>(i));
            if (mask < 8 && skin < 2) table[i] = reinterpret_cast<const DWORD*>(vertex_[mask][skin].data());
        }
        Graphics_D3D9_Shader_SetModelCodeForTest(group, table.data());
    }

    std::vector<uint32_t> vertex_[8][2], pixel_;
    std::vector<const DWORD*> tables_[D3D9_MODEL_SHADER_GROUPS];
};

}  // namespace ViRez
