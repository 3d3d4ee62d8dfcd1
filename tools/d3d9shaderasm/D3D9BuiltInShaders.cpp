// vqd3d9shaders: writes the Direct3D 9 back end's built-in 2D pixel shaders and its mask shader
// (ps_2_0 byte code), the graph-filter shaders and the 256 channel-mix shaders (D3D9FilterShaders.cpp)
// into a folder, with the lists vqshaderpackage packs them from (archive lists "name path", the
// channel-mix table list one path per entry):
//
//   vqd3d9shaders OUTPUT_FOLDER BASE_LIST FILTER_LIST RGBAMIX_LIST
//
// Each shader computes what the fixed-function stage program of the same colour code, blend-graph
// kind and variant computes. Registers: v0 the vertex colour D; s0 the drawn texture T, s1 the blend
// texture B; texture coordinates t0 (the drawn graph's, or with a blend graph the blend graph's)
// and t1 (with a blend graph, the drawn graph's); c0 = (0, 0.5, 1, 2); c5 the factor colour (blue,
// green, red, alpha: the cross-fade parameter in alpha, the threshold's scale in red and offset in
// alpha). The alpha test stays a device state, so the "ach" variants compute the same.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "D3D9FilterShaders.h"
#include "D3D9ShaderAssembler.h"

namespace {

// block 0 single texture, 1 cross-fade, 2 threshold, 3 mask; -1 untextured.
std::string Source(int block, int code, int igcolor, int igtalpha)
{
    std::string s = "ps_2_0\ndcl v0\n";
    const bool textured = block >= 0;
    const bool blend = block >= 1;
    if (textured) {
        s += "dcl t0.xy\ndcl_2d s0\n";
        if (blend) s += "dcl t1.xy\ndcl_2d s1\n";
        // r0 = T (t1 with a blend graph), r1 = B.
        s += blend ? "texld r0, t1, s0\ntexld r1, t0, s1\n" : "texld r0, t0, s0\n";
        if (block == 1) s += "lrp r0, c5.w, r1, r0\n";                                // B x f + T x (1 - f)
        if (block == 3) s += "mul r0.w, r0.w, r1.w\n";                                // T alpha x B alpha
        if (block == 2) s += "add_sat r2.w, r1.w, c5.w\nmul_sat r2.w, r2.w, c5.z\n";  // threshold alpha
    } else {
        s += "mov r0, c0.z\n";  // the white graph
    }
    // Alpha: the texture's (unless ignored) times the vertex alpha; the threshold's with a blend.
    if (block == 2) {
        s += igtalpha != 0 ? "mov r3.w, r2.w\n" : "mul r3.w, r2.w, r0.w\n";
        s += "mul r3.w, r3.w, v0.w\n";
    } else if (textured && igtalpha == 0) {
        s += "mul r3.w, r0.w, v0.w\n";
    } else {
        s += "mov r3.w, v0.w\n";
    }
    // Colour.
    if (igcolor != 0 || !textured) s += "mov r0.xyz, c0.z\n";
    const int base = code == 4 ? 0 : code == 5 ? 2 : code == 6 ? 3 : code;
    if (base == 0 || base == 1) s += "mul r3.xyz, r0, v0\n";
    else if (base == 2) s += "add r4.xyz, c0.z, -r0\nmul r3.xyz, r4, v0\n";
    else s += "mul r4.xyz, r0, v0\nmul r4.xyz, r4, c0.w\nmul_sat r3.xyz, r4, c0.w\n";
    if (code == 1) s += "lrp r3.xyz, r3.w, r3, c0.z\n";  // towards white as the alpha falls
    if (code >= 4) s += "mul r3.xyz, r3, v0.w\n";
    s += "mov oC0, r3\n";
    return s;
}

// The mask's draw back: the mask screen's colour (s0) with the mask image's alpha (s1, the mask
// byte), both at t0; the device's alpha test then keeps the screen's pixel where the byte allows.
const char* const kMaskBlend =
    "ps_2_0\n"
    "dcl t0.xy\n"
    "dcl_2d s0\n"
    "dcl_2d s1\n"
    "texld r0, t0, s0\n"
    "texld r1, t0, s1\n"
    "mov r0.w, r1.w\n"
    "mov oC0, r0\n";

// Assembles `text` into folder/name and lists it: "name path" in an archive list, the path alone
// in a table list.
bool Write(const std::string& folder, const std::string& name, const std::string& text, std::ofstream& list,
           bool table = false)
{
    std::string error;
    const std::vector<uint32_t> tokens = d3d9test::AssembleShader(text, &error);
    if (tokens.empty()) {
        std::cerr << "vqd3d9shaders: " << name << ": " << error << "\n" << text;
        return false;
    }
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tokens.data()), static_cast<std::streamsize>(tokens.size() * 4));
    if (!out) return false;
    if (!table) list << name << " ";
    list << path << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: vqd3d9shaders OUTPUT_FOLDER BASE_LIST FILTER_LIST RGBAMIX_LIST\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::ofstream list(argv[2]);
    char name[128];
    for (int code = 0; code < 7; ++code)
        for (int ach = 0; ach < 2; ++ach) {
            std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", code, ach);
            if (!Write(folder, name, Source(-1, code, 0, 0), list)) return 1;
        }
    for (int block = 0; block < 4; ++block)
        for (int code = 0; code < 7; ++code)
            for (int ig = 0; ig < 2; ++ig)
                for (int igt = 0; igt < 2; ++igt)
                    for (int ach = 0; ach < 2; ++ach) {
                        std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", block,
                                      code, ig, igt, ach);
                        if (!Write(folder, name, Source(block, code, ig, igt), list)) return 1;
                    }
    if (!Write(folder, "ps_mask_blend.pso", kMaskBlend, list)) return 1;
    std::ofstream filters(argv[3]), mix(argv[4]);
    try {
        for (const d3d9shaders::ShaderText& s : d3d9shaders::FilterShaders())
            if (!Write(folder, s.name, s.text, filters)) return 1;
        for (const d3d9shaders::ShaderText& s : d3d9shaders::ChannelMixTable())
            if (!Write(folder, s.name, s.text, mix, true)) return 1;
    } catch (const std::exception& e) {
        std::cerr << "vqd3d9shaders: " << e.what() << "\n";
        return 1;
    }
    return list && filters && mix ? 0 : 1;
}
