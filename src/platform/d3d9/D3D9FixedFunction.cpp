// The fixed-function GLSL generator (vertex and pixel keys) and the block's matrices and lights.
#include "d3d9/D3D9FixedFunction.h"

#include <cmath>

#include "d3d9/D3D9ShaderTranslate.h"

namespace platform::d3d9 {

namespace {

// Builds GLSL source for Direct3D 9's fixed-function vertex and pixel stages from keys, and fills
// the uniform block those shaders read. A key decides which code is emitted; matrices, lights and
// colours are read from the block at run time, so changing them needs no new shader. Both
// generators append the same block text, which must follow FIXED_FUNCTION_BLOCK and FF_LIGHT
// member for member. The vertex stage hands two colours, eight coordinates and a fog factor to the
// pixel stage, which runs the texture stages in order. The Set helpers pack values into the
// components that the vertex text picks out by name.
const char kBlockSource[] =
    "struct vq_LightData {\n"
    "    vec4 Diffuse; vec4 Specular; vec4 Ambient; vec4 Position; vec4 Direction; vec4 Range; vec4 Spot;\n"
    "};\n"
    "layout(std140) uniform D3D9FixedFunction {\n"
    "    mat4 vq_WorldViewProjection;\n"
    "    mat4 vq_WorldView;\n"
    "    mat4 vq_NormalMatrix;\n"
    "    mat4 vq_TextureMatrix[8];\n"
    "    vec4 vq_MaterialDiffuse; vec4 vq_MaterialAmbient; vec4 vq_MaterialSpecular; vec4 vq_MaterialEmissive;\n"
    "    vec4 vq_MaterialPower;\n"
    "    vec4 vq_GlobalAmbient;\n"
    "    vec4 vq_TextureFactor;\n"
    "    vec4 vq_StageConstant[8];\n"
    "    vec4 vq_BumpMatrix[8];\n"
    "    vec4 vq_BumpLuminance[8];\n"
    "    vq_LightData vq_Lights[8];\n"
    "};\n";

// GLSL matches the two stages by name and type, so a change here needs the same change in
// kVaryingsIn.
const char kVaryingsOut[] =
    "VQ_COLOR_INTERP out vec4 vq_COLOR0;\nVQ_COLOR_INTERP out vec4 vq_COLOR1;\n"
    "out vec4 vq_TEXCOORD0;\nout vec4 vq_TEXCOORD1;\nout vec4 vq_TEXCOORD2;\nout vec4 vq_TEXCOORD3;\n"
    "out vec4 vq_TEXCOORD4;\nout vec4 vq_TEXCOORD5;\nout vec4 vq_TEXCOORD6;\nout vec4 vq_TEXCOORD7;\n"
    "out float vq_FOG;\n";

const char kVaryingsIn[] =
    "VQ_COLOR_INTERP in vec4 vq_COLOR0;\nVQ_COLOR_INTERP in vec4 vq_COLOR1;\n"
    "in vec4 vq_TEXCOORD0;\nin vec4 vq_TEXCOORD1;\nin vec4 vq_TEXCOORD2;\nin vec4 vq_TEXCOORD3;\n"
    "in vec4 vq_TEXCOORD4;\nin vec4 vq_TEXCOORD5;\nin vec4 vq_TEXCOORD6;\nin vec4 vq_TEXCOORD7;\n"
    "in float vq_FOG;\n";

std::string N(int n) { return std::to_string(n); }

// Picks the GLSL expression for one material colour: source 1 is the vertex diffuse, 2 the vertex
// specular, anything else the material. The input must be present too, because vq_v5 and vq_v6 are
// declared only under the same flags. With the key's default DiffuseSource of 1 and no diffuse
// input, the result is therefore vq_MaterialDiffuse.
std::string MaterialSource(uint8_t source, const FF_VERTEX_KEY& key, const char* material)
{
    if (key.ColorVertex) {
        if (source == 1 && key.HasDiffuse) return "vq_v5";
        if (source == 2 && key.HasSpecular) return "vq_v6";
    }
    return material;
}

}  // namespace

// Emits the shader text from top to bottom, so a local must be declared before a later step uses
// it. Input numbers are fixed: 0 position, 3 normal, 4 point size, 5 diffuse, 6 specular and 7 to
// 14 the coordinate sets. Inputs the key lacks are not declared, and the text must not name them.
std::string FixedFunctionVertexSource(const FF_VERTEX_KEY& key)
{
    std::string s = "#version 330 core\n";
    s += kDrawBlockSource;
    s += kBlockSource;
    s += "in vec4 vq_v0;\n";
    if (key.HasNormal) s += "in vec4 vq_v3;\n";
    if (key.HasPointSize) s += "in vec4 vq_v4;\n";
    if (key.HasDiffuse) s += "in vec4 vq_v5;\n";
    if (key.HasSpecular) s += "in vec4 vq_v6;\n";
    for (int t = 0; t < 8; ++t)
        if (key.TexCoordSizes[t]) s += "in vec4 vq_v" + N(7 + t) + ";\n";
    s += kVaryingsOut;
    s += "void main() {\n";
    s += "    vec4 pos = vq_v0;\n";
    s += key.HasDiffuse ? "    vec4 diffuse = vq_v5;\n" : "    vec4 diffuse = vec4(1.0);\n";
    s += key.HasSpecular ? "    vec4 specular = vq_v6;\n" : "    vec4 specular = vec4(0.0);\n";
    // Without vertex fog the specular alpha serves as the fog factor, and 1.0 means no fog. It is
    // read here, before lighting rewrites `specular`.
    s += "    float fog = " + std::string(key.HasSpecular ? "specular.a" : "1.0") + ";\n";
    s += "    vec3 eye = vec3(0.0);\n    vec3 normal = vec3(0.0);\n";
    // Pretransformed positions bypass matrices, lighting and vertex fog. Position w holds 1/w, so
    // it is inverted, and x, y and z are multiplied by the result to cancel GL's later divide
    // while keeping perspective interpolation. For a 640 wide viewport at 0, x = 0 becomes 0.5 /
    // 640 * 2 - 1, the centre of the first pixel.
    if (key.Pretransformed) {
        // Render-target pixels: Direct3D 9's pixel centres are whole coordinates, GL's are at .5.
        s += "    float w = (pos.w == 0.0 || isinf(pos.w)) ? 1.0 : 1.0 / pos.w;\n"
             "    vec2 ndc = vec2((pos.x + 0.5 - vq_Viewport.x) / vq_Viewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (pos.y + 0.5 - vq_Viewport.y) / vq_Viewport.w * 2.0);\n"
             "    gl_Position = vec4(ndc * w, pos.z * w, w);\n";
    } else {
        // The shift moves the picture half a pixel right and down, matching the + 0.5 of the
        // pretransformed path. Normalised coordinates span 2 across the width, so half a pixel is
        // 1 / width; the factor w survives the later divide.
        s += "    gl_Position = vq_WorldViewProjection * pos;\n"
             "    gl_Position.xy += vec2(1.0 / vq_Viewport.z, -1.0 / vq_Viewport.w) * gl_Position.w;\n"
             "    eye = (vq_WorldView * pos).xyz;\n";
        if (key.HasNormal) {
            s += "    normal = mat3(vq_NormalMatrix) * vq_v3.xyz;\n";
            // The test keeps a zero normal at zero, since normalising it would divide by zero.
            // SetBlockMatrices yields such normals for a singular matrix.
            if (key.NormalizeNormals) s += "    if (dot(normal, normal) > 0.0) normal = normalize(normal);\n";
        }
        // Lighting replaces the vertex colours set up above; they still count where MaterialSource
        // selects them. Without lighting they pass through as they are.
        if (key.Lighting) {
            const std::string md = MaterialSource(key.DiffuseSource, key, "vq_MaterialDiffuse");
            const std::string ma = MaterialSource(key.AmbientSource, key, "vq_MaterialAmbient");
            const std::string ms = MaterialSource(key.SpecularSource, key, "vq_MaterialSpecular");
            const std::string me = MaterialSource(key.EmissiveSource, key, "vq_MaterialEmissive");
            s += "    vec4 md = " + md + ";\n    vec4 ma = " + ma + ";\n    vec4 ms = " + ms +
                 ";\n    vec4 me = " + me + ";\n";
            s += "    vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
            // In view space the camera sits at the origin and looks along +z. A local viewer gets
            // a direction per vertex, otherwise one constant direction towards the camera is used.
            s += key.LocalViewer ? "    vec3 viewer = length(eye) > 0.0 ? normalize(-eye) : vec3(0.0, 0.0, -1.0);\n"
                                 : "    vec3 viewer = vec3(0.0, 0.0, -1.0);\n";
            for (int i = 0; i < kFixedLights; ++i) {
                const uint8_t kind = key.LightKinds[i];
                if (kind == FF_LIGHT_NONE) continue;
                const std::string l = "vq_Lights[" + N(i) + "]";
                // Each light gets its own GLSL scope, so that names such as L and att can be
                // declared again for the next one.
                s += "    {\n";
                if (kind == FF_LIGHT_DIRECTIONAL) {
                    // Direction points away from the light while L points towards it, hence the
                    // minus sign. A directional light has no distance, so it is not attenuated.
                    s += "        vec3 L = -normalize(" + l + ".Direction.xyz);\n        float att = 1.0;\n";
                } else {
                    // Attenuation is 1 / (a0 + a1 * d + a2 * d * d), with the factors in Range.z,
                    // Range.w and Spot.x, and zero beyond Range.x. With factors 1, 0 and 0.25 at
                    // distance 2 it is 1 / 2 = 0.5. The lower bound of 1e-30 covers three zero
                    // factors, and a vertex exactly at the light gets a fixed L instead of a
                    // division by zero.
                    s += "        vec3 toLight = " + l +
                         ".Position.xyz - eye;\n"
                         "        float d = length(toLight);\n"
                         "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);\n"
                         "        float att = d > " +
                         l + ".Range.x ? 0.0 : 1.0 / max(" + l + ".Range.z + " + l + ".Range.w * d + " + l +
                         ".Spot.x * d * d, 1e-30);\n";
                    // rho is the cosine between the spot's axis and the ray to the vertex, so
                    // larger means nearer the axis. Between the outer cosine Spot.z and the inner
                    // Spot.y the light fades by the falloff power: with 0.5 and 0.866, rho = 0.683
                    // gives 0.5, and falloff 2 makes that 0.25. When both cosines are equal, the
                    // first two cases catch every angle and the division by zero is not reached.
                    if (kind == FF_LIGHT_SPOT) {
                        s += "        float rho = dot(normalize(" + l +
                             ".Direction.xyz), -L);\n"
                             "        float spot = rho > " +
                             l + ".Spot.y ? 1.0 : (rho <= " + l +
                             ".Spot.z ? 0.0 :\n"
                             "            pow(max((rho - " +
                             l + ".Spot.z) / (" + l + ".Spot.y - " + l + ".Spot.z), 0.0), " + l +
                             ".Range.y));\n"
                             "        att *= spot;\n";
                    }
                }
                // Ambient light is attenuated but ignores the angle, whereas the diffuse part
                // scales with it and is zero on the side facing away.
                s += "        float nl = max(dot(normal, L), 0.0);\n"
                     "        ambientSum += " +
                     l +
                     ".Ambient.rgb * att;\n"
                     "        diffuseSum += " +
                     l + ".Diffuse.rgb * nl * att;\n";
                // The highlight uses the half vector between light and viewer and is skipped where
                // the light does not reach the front. Power 0 is handled apart because GLSL leaves
                // pow(0, 0) undefined.
                if (key.SpecularEnable)
                    s += "        if (nl > 0.0) {\n"
                         "            vec3 H = normalize(L + viewer);\n"
                         "            float nh = max(dot(normal, H), 0.0);\n"
                         "            specularSum += " +
                         l +
                         ".Specular.rgb * (vq_MaterialPower.x > 0.0 ? pow(nh, vq_MaterialPower.x) : 1.0) * att;\n"
                         "        }\n";
                s += "    }\n";
            }
            // Global ambient joins the lights' ambient before the material colour scales both.
            // Alpha comes from the diffuse source alone, untouched by the lights.
            s += "    diffuse = vec4(clamp(me.rgb + ma.rgb * (vq_GlobalAmbient.rgb + ambientSum) + md.rgb * "
                 "diffuseSum, 0.0, 1.0), clamp(md.a, 0.0, 1.0));\n";
            s += "    specular = vec4(clamp(ms.rgb * specularSum, 0.0, 1.0), specular.a);\n";
        }
        // Vertex fog overrides the factor taken from specular alpha. Distance is either the true
        // length to the eye or just the view depth.
        if (key.FogMode != 0) {
            s += std::string("    float dist = ") + (key.RangeFog ? "length(eye)" : "abs(eye.z)") + ";\n";
            // Linear fog runs from 1 at the start (x) to 0 at the end (y): with 10 and 50,
            // distance 20 gives (50 - 20) / 40 = 0.75. Equal start and end would divide by zero
            // and give 1 instead. Modes other than 1 and 3 use the squared exponential.
            if (key.FogMode == 3)
                s += "    fog = vq_FogParams.y == vq_FogParams.x ? 1.0 : (vq_FogParams.y - dist) / (vq_FogParams.y - "
                     "vq_FogParams.x);\n";
            else if (key.FogMode == 1) s += "    fog = exp(-vq_FogParams.z * dist);\n";
            else s += "    fog = exp(-(vq_FogParams.z * dist) * (vq_FogParams.z * dist));\n";
        }
    }
    // Linear fog can leave the range 0 to 1 before the start or past the end, so the clamp is
    // needed here.
    s += "    vq_COLOR0 = diffuse;\n    vq_COLOR1 = specular;\n    vq_FOG = clamp(fog, 0.0, 1.0);\n";
    if (key.HasPointSize) s += "    gl_PointSize = max(vq_v4.x, 1.0);\n";
    // All eight coordinates are written, whatever the pixel key uses, because this key knows
    // nothing of the active texture stages.
    for (int st = 0; st < kFixedStages; ++st) {
        // The mask keeps the index within the eight input sets. Several stages may read the same
        // set.
        const int set = key.StageCoordIndex[st] & 7;
        const int gen = key.StageTexGen[st];
        std::string tc;
        int components = 4;
        if (gen == 1) {
            tc = "vec4(normal, 1.0)";
            components = 3;
        } else if (gen == 2) {
            tc = "vec4(eye, 1.0)";
            components = 3;
        } else if (gen == 3) {
            // The eye vector runs from the camera to the vertex, as reflect expects of an incoming
            // ray. A vertex at the camera gets +z in place of an undefined normalise.
            tc = "vec4(reflect(length(eye) > 0.0 ? normalize(eye) : vec3(0.0, 0.0, 1.0), normal), 1.0)";
            components = 3;
        } else if (gen == 4) {
            // Sphere mapping divides the reflection's xy by m and adds 0.5. The vector (0, 0, 1)
            // gives m = 4 and the map's centre (0.5, 0.5); (0, 0, -1) gives m = 0, which the lower
            // bound of the divisor absorbs. The locals carry the stage number because several
            // stages can declare them in main.
            s += "    vec3 r" + N(st) +
                 " = reflect(length(eye) > 0.0 ? normalize(eye) : vec3(0.0, 0.0, 1.0), normal);\n"
                 "    float m" +
                 N(st) + " = 2.0 * sqrt(r" + N(st) + ".x * r" + N(st) + ".x + r" + N(st) + ".y * r" + N(st) +
                 ".y + (r" + N(st) + ".z + 1.0) * (r" + N(st) + ".z + 1.0));\n";
            tc = "vec4(r" + N(st) + ".xy / max(m" + N(st) + ", 1e-30) + 0.5, 0.0, 1.0)";
            components = 2;
        } else if (key.TexCoordSizes[set]) {
            components = key.TexCoordSizes[set];
            const std::string v = "vq_v" + N(7 + set);
            // The 1.0 lets a matrix row act as translation: a two-component (u, v) becomes (u, v,
            // 1, 0), so the third Direct3D row is added to it. With 0.25 at the start of that row
            // and an otherwise identity matrix, u = 0.5 becomes 0.75.
            if (key.StageTransform[st] && components < 4) {
                // A transformed coordinate gets 1.0 right after its last component.
                if (components == 1) tc = "vec4(" + v + ".x, 1.0, 0.0, 0.0)";
                else if (components == 2) tc = "vec4(" + v + ".xy, 1.0, 0.0)";
                else tc = "vec4(" + v + ".xyz, 1.0)";
            } else {
                tc = v;
            }
        } else {
            tc = "vec4(0.0, 0.0, 0.0, 1.0)";
        }
        // The matrix belongs to the stage, not to the input set, so two stages can transform one
        // set differently.
        if (key.StageTransform[st]) tc = "(vq_TextureMatrix[" + N(st) + "] * " + tc + ")";
        s += "    vq_TEXCOORD" + N(st) + " = " + tc + ";\n";
    }
    s += "}\n";
    return s;
}

namespace {

// Turns a stage argument into a GLSL operand. Alpha replication comes before the complement:
// texture with both flags in stage 1 gives "(1.0 - tex1.aaaa)". For an alpha operation the swizzle
// is dropped, since the caller keeps just .a. Each result is a plain operand or parenthesised, so
// Operation can join operands without precedence trouble.
std::string Arg(uint8_t arg, int stage, bool alpha)
{
    std::string v;
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: v = "diffuse"; break;
    case TA_CURRENT: v = "current"; break;
    case TA_TEXTURE: v = "tex" + N(stage); break;
    case TA_TFACTOR: v = "vq_TextureFactor"; break;
    case TA_SPECULAR: v = "specular"; break;
    case TA_TEMP: v = "temp"; break;
    case TA_CONSTANT: v = "vq_StageConstant[" + N(stage) + "]"; break;
    default: v = "current"; break;
    }
    if ((arg & TA_ALPHAREPLICATE) && !alpha) v += ".aaaa";
    if (arg & TA_COMPLEMENT) v = "(1.0 - " + v + ")";
    return v;
}

// The mask drops the modifier bits, so a complemented texture argument counts as well.
bool UsesTexture(uint8_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

// The operation on vec4 arguments; the caller keeps .rgb or .a of it.
std::string Operation(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, int stage)
{
    // The name is that of the local FixedFunctionPixelSource declares for the stage, white when
    // there is no texture. Results are neither clamped nor parenthesised here; the caller does
    // both.
    const std::string t = "tex" + N(stage);
    switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return a1 + " * " + a2;
    case TOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case TOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case TOP_ADD: return a1 + " + " + a2;
    case TOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case TOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case TOP_SUBTRACT: return a1 + " - " + a2;
    // Adding smoothly subtracts the product, so two inputs within 0 to 1 stay within it: 0.5 and
    // 0.5 give 0.75.
    case TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // GLSL's mix returns its first operand at weight 0, so argument 2 comes first and a weight of
    // 1 selects argument 1. The other blends keep this order.
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", vq_TextureFactor.a)";
    // Argument 1 counts as already multiplied by its alpha, so it is added whole and just argument
    // 2 is scaled.
    case TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case TOP_PREMODULATE: return a1;
    case TOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case TOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1 + ".a";
    case TOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case TOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + a1 + ") * " + a2 + " + " + a1 + ".a";
    // Colours stand for signed vectors stored around 0.5, and 4 undoes the halving of both. (1,
    // 0.5, 0.5) with itself gives 4 * 0.25 = 1, spread over all four components.
    case TOP_DOTPRODUCT3: return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0))";
    case TOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "current";  // BUMPENVMAP stages pass the current colour on
    }
}

}  // namespace

// Emits the active texture stages as one straight run over the locals `current` and `temp`. With
// no active stage the diffuse colour reaches the tail unchanged.
std::string FixedFunctionPixelSource(const FF_PIXEL_KEY& key)
{
    std::string s = "#version 330 core\n";
    s += kDrawBlockSource;
    s += kBlockSource;
    s += kVaryingsIn;
    // The first disabled stage ends the chain, and later ones are ignored even if they are set up.
    // An operation of 0 also counts as disabled.
    int stages = 0;
    while (stages < kFixedStages && key.Stages[stages].ColorOp != TOP_DISABLE && key.Stages[stages].ColorOp != 0)
        ++stages;
    for (int i = 0; i < stages; ++i) {
        const uint8_t kind = key.Stages[i].TextureKind;
        if (kind == SAMPLER_NONE) continue;
        s += std::string("uniform ") +
             (kind == SAMPLER_CUBE     ? "samplerCube"
              : kind == SAMPLER_VOLUME ? "sampler3D"
                                       : "sampler2D") +
             " vq_s" + N(i) + ";\n";
    }
    s += "out vec4 vq_Target0;\n";
    s += kCoordinateGuardSource;
    // Offset and luminance code is emitted just when an active stage does bump mapping, which
    // keeps ordinary shaders shorter.
    bool bumps = false;
    for (int i = 0; i < stages; ++i)
        bumps |= key.Stages[i].ColorOp == TOP_BUMPENVMAP || key.Stages[i].ColorOp == TOP_BUMPENVMAPLUMINANCE;
    s += "void main() {\n"
         "    vec4 diffuse = vq_COLOR0;\n"
         "    vec4 specular = vq_COLOR1;\n"
         "    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n"
         "    vec2 bump = vec2(0.0);\n"
         "    float luminance = 1.0;\n"
         "    vec4 r;\n";
    for (int i = 0; i < stages; ++i) {
        const FF_STAGE_KEY& st = key.Stages[i];
        const bool colorBump = st.ColorOp == TOP_BUMPENVMAP || st.ColorOp == TOP_BUMPENVMAPLUMINANCE;
        // Arguments count even when the operation ignores them, so this may fetch a texture
        // needlessly but does not miss one. Some blend operations read the texture's alpha without
        // naming it as an argument, hence the extra cases.
        const bool needTexture =
            UsesTexture(st.ColorArg0) || UsesTexture(st.ColorArg1) || UsesTexture(st.ColorArg2) ||
            (st.AlphaOp != TOP_DISABLE &&
             (UsesTexture(st.AlphaArg0) || UsesTexture(st.AlphaArg1) || UsesTexture(st.AlphaArg2))) ||
            st.ColorOp == TOP_BLENDTEXTUREALPHA || st.ColorOp == TOP_BLENDTEXTUREALPHAPM ||
            st.AlphaOp == TOP_BLENDTEXTUREALPHA || st.AlphaOp == TOP_BLENDTEXTUREALPHAPM || colorBump;
        const std::string t = "tex" + N(i);
        if (needTexture && st.TextureKind != SAMPLER_NONE) {
            std::string coord = "vq_TEXCOORD" + N(i);
            const bool twoD = st.TextureKind == SAMPLER_2D;
            std::string c = coord + (twoD ? ".xy" : ".xyz");
            // Projected picks the divisor by position: 4 on a 2D stage 0 gives "(vq_TEXCOORD0.xy /
            // vq_TEXCOORD0.w)". Values outside 2 to 4 leave the coordinate undivided.
            if (st.Projected >= 2 && st.Projected <= 4)
                c = "(" + c + " / " + coord + "." + "xyzw"[st.Projected - 1] + ")";
            // The offset is added after the projective divide, so it is not scaled by the divisor.
            if (twoD && bumps) c = "(" + c + " + bump)";
            c = twoD ? "vq_tc(vec4(" + c + ", 0.0, 0.0)).xy" : "vq_tc(vec4(" + c + ", 0.0)).xyz";
            s += "    vec4 " + t + " = texture(vq_s" + N(i) + ", " + c + ");\n";
            if (bumps) s += "    " + t + ".rgb *= luminance;\n";
        } else {
            // A stage without a texture reads white, as Direct3D 9 does.
            s += "    vec4 " + t + " = vec4(1.0);\n";
        }
        // Offset and luminance last for one stage: the fetch above has used them, so they are
        // cleared before this stage may set its own. Moving this line up would lose the previous
        // stage's offset.
        if (bumps) s += "    bump = vec2(0.0);\n    luminance = 1.0;\n";
        std::string target = st.ResultTemp ? "temp" : "current";
        if (colorBump) {
            // GLSL's mat2 takes columns, so u' = m00 * u + m10 * v and v' = m01 * u + m11 * v.
            // With (0.5, 0, 0, 0.25) and texel (0.2, 0.4) the offset is (0.1, 0.1).
            s += "    bump = mat2(vq_BumpMatrix[" + N(i) + "].xy, vq_BumpMatrix[" + N(i) + "].zw) * " + t + ".rg;\n";
            if (st.ColorOp == TOP_BUMPENVMAPLUMINANCE)
                s += "    luminance = clamp(" + t + ".b * vq_BumpLuminance[" + N(i) + "].x + vq_BumpLuminance[" + N(i) +
                     "].y, 0.0, 1.0);\n";
            // A bump stage leaves `current` and `temp` alone; its effect appears in the next
            // stage's fetch.
            continue;
        }
        const std::string color = Operation(st.ColorOp, Arg(st.ColorArg0, i, false), Arg(st.ColorArg1, i, false),
                                            Arg(st.ColorArg2, i, false), i);
        s += "    r.rgb = clamp((" + color + ").rgb, 0.0, 1.0);\n";
        if (st.AlphaOp == TOP_DISABLE || st.AlphaOp == 0) {
            s += "    r.a = current.a;\n";
        } else {
            const std::string alpha = Operation(st.AlphaOp, Arg(st.AlphaArg0, i, true), Arg(st.AlphaArg1, i, true),
                                                Arg(st.AlphaArg2, i, true), i);
            s += "    r.a = clamp((" + alpha + ").a, 0.0, 1.0);\n";
        }
        // Colour and alpha are gathered in r and stored together, so that the alpha operation
        // still reads the `current` from before this stage.
        s += "    " + target + " = r;\n";
    }
    // The result is taken from `current`, so a last stage that writes to `temp` does not show.
    // Specular is added after all stages and before the tail works on `color`.
    s += "    vec4 color = current;\n";
    if (key.SpecularEnable) s += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    s += PixelTailSource("color", true);
    s += "    vq_Target0 = color;\n"
         "}\n";
    return s;
}

// Each element is row r of a times column c of b. The inputs are still being read while out is
// written, which is why they must not share storage.
void MultiplyMatrix(const float a[16], const float b[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// The world-view product comes first because both the full product and the normal matrix are built
// from it.
void SetBlockMatrices(FIXED_FUNCTION_BLOCK& block, const float world[16], const float view[16],
                      const float projection[16])
{
    MultiplyMatrix(world, view, block.WorldView);
    MultiplyMatrix(block.WorldView, projection, block.WorldViewProjection);
    // Normals go through the inverse transpose of the upper 3x3 (row-vector convention: n * (M^-1)^T).
    const float* m = block.WorldView;
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A determinant near zero makes the whole inverse zero instead of infinite, and the shader
    // copes with the zero normals that follow.
    const float inv = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // Inverse of the 3x3, then transposed.
    const float invM[9] = {(e * i - f * h) * inv, (c * h - b * i) * inv, (b * f - c * e) * inv,
                           (f * g - d * i) * inv, (a * i - c * g) * inv, (c * d - a * f) * inv,
                           (d * h - e * g) * inv, (b * g - a * h) * inv, (a * e - b * d) * inv};
    // Swapping the indices does the transpose. A world scaled by (2, 1, 1) has determinant 2 and
    // gives the diagonal (0.5, 1, 1), which keeps normals perpendicular to the stretched surface.
    // The rest of the 4x4 is filled as identity, without translation.
    float* n = block.NormalMatrix;
    std::memset(n, 0, 16 * sizeof(float));
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) n[r * 4 + col] = invM[col * 3 + r];
    n[15] = 1.0f;
}

// Row 3 of the view matrix, its translation, is added to the position but not to the direction:
// with (0, 0, 5) there and no rotation, a light at (1, 2, 3) moves to (1, 2, 8). The light's Type
// is not stored, since the shader's code for it comes from LightKinds in the vertex key.
void SetBlockLight(FF_LIGHT& out, const LIGHT_9& light, const float view[16])
{
    std::memcpy(out.Diffuse, light.Diffuse, sizeof out.Diffuse);
    std::memcpy(out.Specular, light.Specular, sizeof out.Specular);
    std::memcpy(out.Ambient, light.Ambient, sizeof out.Ambient);
    for (int c = 0; c < 3; ++c) {
        out.Position[c] = light.Position[0] * view[0 * 4 + c] + light.Position[1] * view[1 * 4 + c] +
                          light.Position[2] * view[2 * 4 + c] + view[3 * 4 + c];
        out.Direction[c] = light.Direction[0] * view[0 * 4 + c] + light.Direction[1] * view[1 * 4 + c] +
                           light.Direction[2] * view[2 * 4 + c];
    }
    out.Position[3] = 1.0f;
    out.Direction[3] = 0.0f;
    out.Range[0] = light.Range;
    out.Range[1] = light.Falloff;
    out.Range[2] = light.Attenuation0;
    out.Range[3] = light.Attenuation1;
    out.Spot[0] = light.Attenuation2;
    // Cosines of the half angles are stored so that the shader can compare them directly with a
    // dot product. A wider cone has the smaller cosine.
    out.Spot[1] = std::cos(light.Theta / 2.0f);
    out.Spot[2] = std::cos(light.Phi / 2.0f);
    out.Spot[3] = 0.0f;
}

void SetBlockMaterial(FIXED_FUNCTION_BLOCK& block, const MATERIAL_9& material)
{
    std::memcpy(block.MaterialDiffuse, material.Diffuse, 16);
    std::memcpy(block.MaterialAmbient, material.Ambient, 16);
    std::memcpy(block.MaterialSpecular, material.Specular, 16);
    std::memcpy(block.MaterialEmissive, material.Emissive, 16);
    // The power fills a whole vec4 to match the block's layout; the shader reads x.
    block.MaterialPower[0] = material.Power;
    block.MaterialPower[1] = block.MaterialPower[2] = block.MaterialPower[3] = 0.0f;
}

// The output order is r, g, b, a although alpha sits in the top byte: 0x80FF4000 gives 1.0, 0.251,
// 0.0 and 0.502.
void ColorToFloats(uint32_t color, float out[4])
{
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>(color >> 24) / 255.0f;
}

}  // namespace platform::d3d9
