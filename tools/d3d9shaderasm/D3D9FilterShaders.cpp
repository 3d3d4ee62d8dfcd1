// The Direct3D 9 graph-filter pixel shaders. Each pass draws one quad with the source in sampler s0
// at texture coordinate 0 and, where the filter has one, the second image (blend graph, gradient
// graph, gamma lookup graph) in sampler s1 (blends read it at texture coordinate 1). The colour
// kernels follow the CPU kernels' integer steps on bytes with exact float arithmetic (whole numbers
// below 2^24, floor as x - frc(x), divisions corrected by their remainder), so both paths give the
// same bytes. Registers from c0, as the filter passes set them:
//
//   Mono                 c0 = (0.299, 0.587, 0.114, 0), c1 = colour offsets (r, g, b, 0)
//   Gauss_NNPixel_PS     c0 = source texture size, c1-c4 = the 16 weights, c5-c20 = the 16 offsets
//                        (x, y) in texture units, c21 = the picture's texel-centre bounds
//                        (u1, v1, u2, v2) in texture units (all 0: no bounds)
//   DownScaleXn          c0 .. = one offset (x, y) per register: 1, 4 or 16
//   BrightClip*          c0 = threshold x4, c1 = the weights, c2 = the fill colour (r, g, b, a)
//   Hsb_*                c0 = (hue in sixths, saturation, brightness, 0), c1 = 0.5 x4, c2 = 1 x4
//   Level                c0 = (min, 1 / (max - min), out min, out max), c1 = the same bounds in
//                        whole bytes (min, max - min, out min, out max - out min); s1 = the gamma
//                        graph, c2 = (1 / its texture width, 1 / its texture height, 0, 0)
//   TwoColor             c0 = (weights, threshold / 255), c1 = first colour, c2 = second colour
//   GradientMap(Rev)     c0 = the weights; s1 = the gradient graph, c1 = (its x, y in its texture,
//                        its width, 0), c2 = (1 / texture width, 1 / texture height, 0, 0)
//   BasBF_*              c0 = ratio x4, c1 = 1 x4
//   RGBAMix_Base         c0 = the four selectors + 0.5 (0-3 source channel, 4-7 blend channel)
//
// Shaders that fit the ps_2_0 limits (64 arithmetic and 32 texture instructions, r0-r11, c0-c31,
// two constant registers per instruction, replicate or identity swizzles) are ps_2_0; the others
// (the 32-pixel Gaussian blur and the two hue/saturation turns) are ps_3_0, whose inputs are the
// texture coordinates by usage. VQ_D3D9SHADERS_VERBOSE in the environment prints why a shader is
// not ps_2_0.
#include "D3D9FilterShaders.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>

namespace d3d9shaders {

namespace {

// Constants every filter shader may use.
const char* const kCommonDefs =
    "def c31, 255, 0.5, 0.003921568627, 0.00390625\n"      // 255, 1/2, 1/255, 1/256
    "def c30, 1224, 2404, 466, 0\n"                         // luminance weights in 1/4096 steps
    "def c29, 0.000244140625, 1044480, 256, 65536\n"        // 1/4096, 255 x 4096, 256, 65536
    "def c28, 1, 0, -1, 128\n"                              //
    "def c27, 0.0000152587890625, 0.01, 2, 4096\n";         // 1/65536, 0.01, 2, 4096

struct Body {
    int version = 0;       // 0: ps_2_0 where the code fits its limits, else ps_3_0; 3: ps_3_0
    bool second = false;   // samples s1
    bool coord1 = false;   // reads texture coordinate 1
    std::string defs;      // shader-own defs (c22-c26)
    std::string code;      // $T0 / $T1 for the texture coordinates
};

// dst = floor(src) on the mask's components; tmp is clobbered there.
std::string Floor(const std::string& dst, const std::string& src, const std::string& tmp, const std::string& mask = "")
{
    return "frc " + tmp + mask + ", " + src + "\nadd " + dst + mask + ", " + src + ", -" + tmp + "\n";
}

// dst = the bytes of the colour src (floor(src x 255 + 0.5)).
std::string Bytes(const std::string& dst, const std::string& src, const std::string& tmp, const std::string& mask = "")
{
    return "mad " + dst + mask + ", " + src + ", c31.x, c31.y\n" + Floor(dst, dst, tmp, mask);
}

// dst = trunc(src), towards zero.
std::string Trunc(const std::string& dst, const std::string& src, const std::string& t, const std::string& u,
                  const std::string& mask)
{
    return "abs " + t + mask + ", " + src + "\n" + Floor(t, t, u, mask) + "cmp " + dst + mask + ", " + src + ", " + t +
           ", -" + t + "\n";
}

// q = floor(a / b) for whole a >= 0 and b > 0 below 2^24: the float quotient, then one step either
// way by the remainder. b is a replicate-swizzled scalar, or with `perComponent` a register whose
// components divide the mask's components. t and u are clobbered.
std::string Divide(const std::string& q, const std::string& a, const std::string& b, const std::string& t,
                   const std::string& u, const std::string& mask, bool perComponent = false)
{
    std::string s;
    if (perComponent) {
        for (char c : mask.substr(1)) s += "rcp " + u + "." + c + ", " + b + "." + c + "\n";
        s += "mul " + q + mask + ", " + a + ", " + u + "\n";
    } else {
        s += "rcp " + u + ".x, " + b + "\nmul " + q + mask + ", " + a + ", " + u + ".x\n";
    }
    s += Floor(q, q, u, mask);
    s += "mad " + t + mask + ", -" + q + ", " + b + ", " + a + "\n";  // remainder
    s += "add " + u + mask + ", " + t + ", -" + b + "\n";
    s += "cmp " + u + mask + ", " + u + ", c28.x, c28.y\n";
    s += "add " + q + mask + ", " + q + ", " + u + "\n";
    s += "cmp " + u + mask + ", " + t + ", c28.y, c28.z\n";
    s += "add " + q + mask + ", " + q + ", " + u + "\n";
    return s;
}

// dst = a colour constant as the kernels pack it: clamp(trunc(c x 255), 0, 255) / 255.
std::string Packed(const std::string& dst, const std::string& c, const std::string& tmp)
{
    return "mul " + dst + ", " + c + ", c31.x\nmax " + dst + ", " + dst + ", c28.y\nmin " + dst + ", " + dst +
           ", c31.x\n" + Floor(dst, dst, tmp) + "mul " + dst + ", " + dst + ", c31.z\n";
}

// r1.x = the luminance of r0 in 1/4096 byte steps (r1.yz, r2 clobbered).
std::string Luminance()
{
    return Bytes("r1", "r0", "r2", ".xyz") + "dp3 r1.x, r1, c30\n";
}

Body Mono()
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Luminance() + "mul r3.xyz, c1, c29.y\n" + Trunc("r3", "r3", "r4", "r5", ".xyz") +
             "add r3.xyz, r3, r1.x\nmul r3.xyz, r3, c29.x\n" + Floor("r3", "r3", "r5", ".xyz") +
             "mul_sat r0.xyz, r3, c31.z\nmov oC0, r0\n";
    return b;
}

Body Invert()
{
    Body b;
    b.code = "texld r0, $T0, s0\nadd r0.xyz, c28.x, -r0\nmov oC0, r0\n";
    return b;
}

Body BrightClip(bool greater, bool fill)
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Luminance() + "mul r3.x, c0.x, c29.y\n" + Trunc("r3", "r3", "r4", "r5", ".x");
    // Negative where the pixel is hit.
    b.code += greater ? "add r4, r3.x, -r1.x\n" : "add r4, r1.x, -r3.x\n";
    if (fill)
        b.code += Packed("r5", "c2", "r6") + "cmp r0, r4.x, r0, r5\n";
    else
        b.code += "texkill r4\n";
    b.code += "mov oC0, r0\n";
    return b;
}

Body TwoColor()
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Luminance() + "mad r3.x, c0.w, c31.x, c31.y\n" + Floor("r3", "r3", "r4", ".x") +
             "mul r3.x, r3.x, c27.w\nadd r3.x, r1.x, -r3.x\n" + Packed("r4", "c1", "r6") + Packed("r5", "c2", "r6") +
             "cmp r0, r3.x, r5, r4\nmov oC0, r0\n";
    return b;
}

Body Premultiplied()
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Bytes("r1", "r0", "r2") + "mul r1.xyz, r1, r1.w\nmul r1.xyz, r1, c31.w\n" +
             Floor("r1", "r1", "r2", ".xyz") + "mul r0.xyz, r1, c31.z\nmov oC0, r0\n";
    return b;
}

Body Interpolated()
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Bytes("r1", "r0", "r2") + "mul r3.xyz, r1, c31.x\n" +
             Divide("r4", "r3", "r1.w", "r5", "r6", ".xyz") +
             "min r4.xyz, r4, c31.x\nmul r0.xyz, r4, c31.z\ncmp r0, -r1.w, c28.y, r0\nmov oC0, r0\n";
    return b;
}

Body GradientMap(bool reverse)
{
    Body b;
    b.second = true;
    b.code = "texld r0, $T0, s0\n" + Luminance() + "mul r1.x, r1.x, c29.x\n" + Floor("r1", "r1", "r2", ".x");
    if (reverse) b.code += "add r1.x, c31.x, -r1.x\n";
    b.code += "mul r1.x, r1.x, c1.z\nmul r1.x, r1.x, c31.w\n" + Floor("r1", "r1", "r2", ".x") +
              "add r1.x, r1.x, c1.x\nadd r1.x, r1.x, c31.y\nadd r1.y, c1.y, c31.y\nmul r1.xy, r1, c2\nmov r1.zw, c28.y\n"
              "texld r0, r1, s1\nmov oC0, r0\n";
    return b;
}

Body Level()
{
    Body b;
    b.second = true;
    b.code = "texld r0, $T0, s0\n" + Bytes("r1", "r0", "r2", ".xyz") +
             "add r2.xyz, r1, -c1.x\n"     // c - min
             "mul r3.xyz, r2, c29.z\n"     // (c - min) x 256
             "abs r4.xyz, r3\n"
             "abs r5.x, c1.y\n" +
             Divide("r6", "r4", "r5.x", "r7", "r8", ".xyz") +
             // Truncated towards zero: a negative quotient takes the first entry.
             "mul r4.xyz, r3, c1.y\ncmp r6.xyz, r4, r6, c28.y\nmin r6.xyz, r6, c31.x\n"
             // Equal bounds: a step at the minimum.
             "cmp r4.xyz, r2, c31.x, c28.y\nmul r5.y, c1.y, c1.y\ncmp r6.xyz, -r5.y, r4, r6\n"
             "add r6.xyz, r6, c31.y\nmul r6.xyz, r6, c2.x\nmov r9, c28.y\nmul r9.y, c31.y, c2.y\n"
             "mov r9.x, r6.x\ntexld r10, r9, s1\nmov r9.x, r6.y\ntexld r11, r9, s1\nmov r9.x, r6.z\ntexld r9, r9, s1\n"
             "mov r1.x, r10.x\nmov r1.y, r11.x\nmov r1.z, r9.x\n" +
             Bytes("r1", "r1", "r2", ".xyz") +
             "mul r2.xyz, r1, c1.w\nmad r2.xyz, c1.z, c29.z, r2\nmul r2.xyz, r2, c31.w\n" +
             Floor("r2", "r2", "r3", ".xyz") + "mul_sat r0.xyz, r2, c31.z\nmov oC0, r0\n";
    return b;
}

Body Gauss(int taps)
{
    Body b;
    b.defs = "def c26, 0, 0, 1, 1\n";
    // r8 = the bounds, or the whole texture when none are given; r7 = their upper corner in x, y.
    b.code = "dp4 r9.x, c21, c21\ncmp r8, -r9.x, c26, c21\nmov r7.x, r8.z\nmov r7.y, r8.w\n"
             "max r0, $T0, r8\nmin r0.xy, r0, r7\ntexld r0, r0, s0\nmul r2, r0, c1.x\n";
    static const char kLane[] = "xyzw";
    for (int j = 1; j < taps; ++j) {
        const std::string offset = "c" + std::to_string(5 + j);
        const std::string weight = "c" + std::to_string(1 + j / 4) + "." + kLane[j % 4];
        b.code += "add r3, $T0, " + offset + "\nmax r3, r3, r8\nmin r3.xy, r3, r7\n";
        b.code += "add r4, $T0, -" + offset + "\nmax r4, r4, r8\nmin r4.xy, r4, r7\n";
        b.code += "texld r3, r3, s0\ntexld r4, r4, s0\nadd r3, r3, r4\nmad r2, r3, " + weight + ", r2\n";
    }
    b.code += "mov oC0, r2\n";
    return b;
}

Body DownScale(int factor)
{
    const int samples = factor == 2 ? 1 : factor == 4 ? 4 : 16;
    Body b;
    char def[64];
    std::snprintf(def, sizeof def, "def c26, %.9g, 0, 0, 0\n", 255.0 / samples);
    b.defs = def;
    for (int i = 0; i < samples; ++i) {
        b.code += "add r1, $T0, c" + std::to_string(i) + "\ntexld r1, r1, s0\n";
        b.code += i == 0 ? "mov r2, r1\n" : "add r2, r2, r1\n";
    }
    // The mean truncated to the byte below, as the kernel shifts its sums.
    b.code += "mul r2, r2, c26.x\nadd r2, r2, c27.y\n" + Floor("r2", "r2", "r3") + "mul r2, r2, c31.z\nmov oC0, r2\n";
    return b;
}

// The blended byte x (r3.xyz) of source bytes s (r0) and blend bytes b (r1) for types 0, 2-13; r4-r7
// clobbered.
std::string BlendedBytes(int type)
{
    switch (type) {
    case 0: return "mov r3.xyz, r1\n";
    case 2: return "mul r3.xyz, r0, r1\nmul r3.xyz, r3, c31.w\n" + Floor("r3", "r3", "r4", ".xyz");
    case 3: return "add r3.xyz, r0, -r1\nmax r3.xyz, r3, c28.y\n";
    case 4: return "add r3.xyz, r0, r1\nmin r3.xyz, r3, c31.x\n";
    case 5:
        return "add r3.xyz, c31.x, -r0\nadd r4.xyz, c31.x, -r1\nmul r3.xyz, r3, r4\nmul r3.xyz, r3, c31.w\n" +
               Floor("r3", "r3", "r4", ".xyz") + "add r3.xyz, c31.x, -r3\n";
    case 6:
    case 12:
        return "mul r3.xyz, r0, r1\nadd r3.xyz, r3, r3\nmul r3.xyz, r3, c31.w\n" + Floor("r3", "r3", "r4", ".xyz") +
               "add r4.xyz, c29.z, -r0\nmul r4.xyz, r4, r1\nmad r4.xyz, r0, c29.z, r4\nadd r4.xyz, r4, r4\n"
               "mul r4.xyz, r4, c31.w\n" +
               Floor("r4", "r4", "r5", ".xyz") + "add r4.xyz, r4, -c31.x\nmin r4.xyz, r4, c31.x\n" +
               (type == 6 ? "add r5.xyz, r0, -c28.w\n" : "add r5.xyz, r1, -c28.w\n") + "cmp r3.xyz, r5, r4, r3\n";
    case 7:  // dodge: b < 255 ? min(255, s x 256 / (255 - b)) : 255
        return "mul r3.xyz, r0, c29.z\nadd r4.xyz, c31.x, -r1\n" + Divide("r5", "r3", "r4", "r6", "r7", ".xyz", true) +
               "min r5.xyz, r5, c31.x\ncmp r3.xyz, -r4, c31.x, r5\n";
    case 8:  // burn: max(255 - (255 - s) x 256 / (b + 1), 0), the quotient truncated
        return "add r3.xyz, c31.x, -r0\nmul r3.xyz, r3, c29.z\nadd r4.xyz, r1, c28.x\n" +
               Divide("r5", "r3", "r4", "r6", "r7", ".xyz", true) + "add r3.xyz, c31.x, -r5\nmax r3.xyz, r3, c28.y\n";
    case 9: return "min r3.xyz, r0, r1\n";
    case 10: return "max r3.xyz, r0, r1\n";
    case 11:  // soft light: trunc(pow(s / 255, b < 128 ? 2 (1 - b / 255) : 0.5 / (b / 255)) x 255)
        return "mul r4.xyz, r1, c31.z\nadd r5.xyz, c28.x, -r4\nadd r5.xyz, r5, r5\n"
               "rcp r6.x, r4.x\nrcp r6.y, r4.y\nrcp r6.z, r4.z\nmul r6.xyz, r6, c31.y\n"
               "add r7.xyz, r1, -c28.w\ncmp r5.xyz, r7, r6, r5\nmul r4.xyz, r0, c31.z\n"
               "pow r3.x, r4.x, r5.x\npow r3.y, r4.y, r5.y\npow r3.z, r4.z, r5.z\nmul r3.xyz, r3, c31.x\n" +
               Floor("r3", "r3", "r4", ".xyz") + "max r3.xyz, r3, c28.y\nmin r3.xyz, r3, c31.x\n";
    case 13:
        return "add r3.xyz, c28.w, -r0\nmul r3.xyz, r3, r1\nmad r3.xyz, r0, c28.w, r3\nadd r3.xyz, r3, r3\n"
               "mul r3.xyz, r3, c31.w\n" +
               Floor("r3", "r3", "r4", ".xyz") + "min r3.xyz, r3, c31.x\n";
    default: return "mov r3.xyz, r0\n";
    }
}

// r3.x = the alpha-only multiply of source alpha r0.w by blend alpha r1.w at ratio r2.x; r4 clobbered.
std::string MultiplyAlphaOnly()
{
    return "mul r3.x, r0.w, r1.w\nmul r3.x, r3.x, c31.w\n" + Floor("r3", "r3", "r4", ".x") +
           "add r3.x, r3.x, -r0.w\nmul r4.x, r2.x, c31.x\nmul r3.x, r3.x, r4.x\nmad r3.x, r0.w, c29.w, r3.x\n"
           "mul r3.x, r3.x, c27.x\n" +
           Floor("r3", "r3", "r4", ".x");
}

Body Blend(int type)
{
    Body b;
    b.second = b.coord1 = true;
    // r0 = source bytes, r1 = blend bytes, r2.x = the ratio in 1/256 steps.
    b.code = "texld r0, $T0, s0\ntexld r1, $T1, s1\n" + Bytes("r0", "r0", "r2") + Bytes("r1", "r1", "r2") +
             "mul r2.x, c0.x, c29.z\n" + Floor("r2", "r2", "r3", ".x");
    // The blend graph's alpha over the source at the ratio.
    const std::string blendAlpha = "mul r3.x, r1.w, r2.x\nmul r3.x, r3.x, c31.w\n" + Floor("r3", "r3", "r4", ".x");
    if (type == 14) {
        b.code += blendAlpha +
                  "add r3.y, c29.z, -r3.x\n"                        // 256 - ba
                  "mul r3.z, r0.w, r3.y\nmad r3.z, r3.x, c29.z, r3.z\n"  // n = sa (256 - ba) + ba 256
                  "mul r4.x, r0.w, r3.y\nmul r5.xyz, r0, r4.x\nmul r4.y, r3.x, c29.z\nmad r5.xyz, r1, r4.y, r5\n" +
                  Divide("r6", "r5", "r3.z", "r7", "r8", ".xyz") + "mul r6.w, r3.z, c31.w\n" +
                  Floor("r6", "r6", "r7", ".w") + "cmp r6, -r3.z, c28.y, r6\n";
    } else if (type == 15) {
        b.code += blendAlpha +
                  "add r3.y, c29.z, -r3.x\nmul r3.z, r0.w, r3.y\nmad r3.z, r3.x, c29.z, r3.z\n"
                  "mul r6.w, r3.z, c31.w\n" +
                  Floor("r6", "r6", "r7", ".w") + "mul r5.xyz, r1, r3.x\nmad r5.xyz, r0, r0.w, r5\n" +
                  Divide("r6", "r5", "r6.w", "r7", "r8", ".xyz") +
                  "min r6.xyz, r6, c31.x\ncmp r6, -r6.w, c28.y, r6\n";
    } else if (type == 16) {
        b.code += MultiplyAlphaOnly() + "mov r6.xyz, r0\nmov r6.w, r3.x\n";
    } else if (type == 17) {
        b.code += MultiplyAlphaOnly() + "mul r5.xyz, r0, c29.z\n" + Divide("r6", "r5", "r0.w", "r7", "r8", ".xyz") +
                  "min r6.xyz, r6, c31.x\nmul r6.xyz, r6, r3.x\nmul r6.xyz, r6, c31.w\n" +
                  Floor("r6", "r6", "r7", ".xyz") + "cmp r6.xyz, -r0.w, c28.y, r6\nmov r6.w, r3.x\n";
    } else {
        // s + (x - s) x ratio x blend alpha, in 1/65536 steps.
        b.code += BlendedBytes(type) +
                  "mul r4.x, r2.x, r1.w\nadd r5.xyz, r3, -r0\nmul r5.xyz, r5, r4.x\nmad r5.xyz, r0, c29.w, r5\n"
                  "mul r5.xyz, r5, c27.x\n" +
                  Floor("r6", "r5", "r7", ".xyz") + "mov r6.w, r0.w\n";
    }
    b.code += "mul r6, r6, c31.z\nmov oC0, r6\n";
    return b;
}

const char kChannel[] = "xyzw";

// Output channel k (0-3) of the selector in c0.<k>: one-hot masks over the source's and the blend
// graph's channels.
Body ChannelMixBase()
{
    Body b;
    b.second = b.coord1 = true;
    b.defs = "def c26, 0, 1, 2, 3\ndef c25, 4, 5, 6, 7\n";
    b.code = "texld r0, $T0, s0\ntexld r1, $T1, s1\n";
    for (int k = 0; k < 4; ++k) {
        const std::string sel = std::string("c0.") + kChannel[k];
        const std::string out = std::string("r6.") + kChannel[k];
        for (int image = 0; image < 2; ++image) {
            b.code += "add r2, " + sel + ", -" + (image == 0 ? "c26" : "c25") +
                      "\ncmp r3, r2, c28.x, c28.y\nadd r2, r2, -c28.x\ncmp r3, r2, c28.y, r3\n";
            b.code += image == 0 ? "dp4 r4.x, r0, r3\n" : "dp4 r5.x, r1, r3\n";
        }
        b.code += "add " + out + ", r4.x, r5.x\n";
    }
    b.code += "mov oC0, r6\n";
    return b;
}

// Colour from source channel `colour` (0-3, or -1 for the source's own red, green, blue) and alpha
// from blend channel `alpha`.
Body ChannelMixSourceBlend(int colour, int alpha)
{
    Body b;
    b.second = b.coord1 = true;
    b.code = "texld r0, $T0, s0\ntexld r1, $T1, s1\n";
    b.code += colour < 0 ? "mov r2.xyz, r0\n" : std::string("mov r2.xyz, r0.") + kChannel[colour] + "\n";
    b.code += std::string("mov r2.w, r1.") + kChannel[alpha] + "\nmov oC0, r2\n";
    return b;
}

// The channels go through their bytes: a shader that only copies sampled channels is taken by the
// Mesa software rasterizer's fast path for plain copies, which draws some such swizzles with red
// and blue exchanged.
Body ChannelMixTableEntry(int r, int g, int bl, int a)
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + Bytes("r0", "r0", "r2");
    const int sel[4] = {r, g, bl, a};
    for (int k = 0; k < 4; ++k)
        b.code += std::string("mov r1.") + kChannel[k] + ", r0." + kChannel[sel[k]] + "\n";
    b.code += "mul r1, r1, c31.z\nmov oC0, r1\n";
    return b;
}

// Hue, saturation, brightness: the kernel's integer steps (8.8 fixed point, hue 0-1535). An 8-bit
// work texture cannot carry the hue, saturation and lightness of those steps without loss, so the
// first of the two passes applies the brightness step (the first step of the conversion) and the
// second converts to hue, saturation and lightness, turns the hue and scales the saturation, and
// converts back; the hue-lock shader does all of it in one pass.
//
// r0 = the source colour; r1.xyz = the bytes after the brightness step (r2, r3 clobbered).
std::string BrightnessStep()
{
    return Bytes("r1", "r0", "r2", ".xyz") + "mul r2.z, c0.z, c29.z\n" + Trunc("r2", "r2", "r3", "r4", ".z") +
           // bt > 0: c + ((255 - c) bt >> 8); else c (bt + 256) >> 8
           "add r3.xyz, c31.x, -r1\nmul r3.xyz, r3, r2.z\nmul r3.xyz, r3, c31.w\n" + Floor("r3", "r3", "r4", ".xyz") +
           "add r3.xyz, r1, r3\n"
           "add r4.x, r2.z, c29.z\nmul r4.xyz, r1, r4.x\nmul r4.xyz, r4, c31.w\n" +
           Floor("r4", "r4", "r5", ".xyz") + "cmp r1.xyz, -r2.z, r4, r3\n";
}

// From the bytes r1.xyz to the output colour in r0.xyz with hue lock or with the hue turned.
std::string HueSatToRgb(bool hueLock)
{
    std::string s;
    // r5 = (max, min, l, sat-scaled s); hue in 1/256 sixths r2.x, saturation r2.y.
    s += "mul r2.xy, c0, c29.z\n" + Trunc("r2", "r2", "r3", "r4", ".xy");
    s += "max r5.x, r1.x, r1.y\nmax r5.x, r5.x, r1.z\nmin r5.y, r1.x, r1.y\nmin r5.y, r5.y, r1.z\n";
    s += "add r5.z, r5.x, r5.y\nmul r5.z, r5.z, c31.y\n" + Floor("r5", "r5", "r3", ".z");
    // s = (max - min) << 8 / (l <= 128 ? max + min : 512 - max - min); 0 when max = min.
    s += "add r6.x, r5.x, -r5.y\nmul r6.y, r6.x, c29.z\nadd r6.z, r5.x, r5.y\nadd r6.w, c29.z, c29.z\n"
         "add r6.w, r6.w, -r6.z\nadd r3.x, c28.w, -r5.z\ncmp r6.z, r3.x, r6.z, r6.w\n"
         "cmp r6.z, -r6.x, c28.x, r6.z\n";
    s += Divide("r7", "r6.y", "r6.z", "r8", "r9", ".x");
    // newS = min(256, ((sat + 256) s) >> 8)
    s += "add r3.x, r2.y, c29.z\nmul r7.x, r7.x, r3.x\nmul r7.x, r7.x, c31.w\n" + Floor("r7", "r7", "r8", ".x") +
         "min r7.x, r7.x, c29.z\n";
    if (hueLock) {
        s += "add r3.x, r2.x, -c22.x\ncmp r7.y, r3.x, r3.x, r2.x\n";  // hue - 1536 from 1536 on
    } else {
        // e = ((max - c) << 8) / d for each channel; h by the channel holding the maximum.
        s += "add r8.xyz, r5.x, -r1\nmul r8.xyz, r8, c29.z\ncmp r6.w, -r6.x, c28.x, r6.x\n" +
             Divide("r9", "r8", "r6.w", "r10", "r11", ".xyz") +
             "add r10.x, r9.z, -r9.y\n"                         // red max: e.b - e.g
             "add r10.y, r9.x, -r9.z\nadd r10.y, r10.y, c22.y\n"  // green max: e.r - e.b + 512
             "add r10.z, r9.y, -r9.x\nadd r10.z, r10.z, c22.z\n"  // blue max: e.g - e.r + 1024
             "add r11.xyz, r1, -r5.x\n"
             "cmp r10.y, r11.y, r10.y, r10.z\ncmp r10.x, r11.x, r10.x, r10.y\n"
             "add r11.x, r10.x, c22.x\ncmp r10.x, r10.x, r10.x, r11.x\n"
             "cmp r10.x, -r6.x, c28.y, r10.x\n"                 // max = min: 0
             "add r10.x, r10.x, r2.x\n"
             "add r11.x, r10.x, c22.x\ncmp r10.x, r10.x, r10.x, r11.x\n"
             "add r11.x, r10.x, -c22.x\ncmp r7.y, r11.x, r11.x, r10.x\n";
    }
    // f = h & 255, sixth = h >> 8; o by sixth (r8 = (f, 255 - f)).
    s += "mul r3.x, r7.y, c31.w\n" + Floor("r3", "r3", "r4", ".x") + "mad r8.x, -r3.x, c29.z, r7.y\n" +
         "add r8.y, c31.x, -r8.x\n";
    // sixth 0 (255, f, 0), 1 (255 - f, 255, 0), 2 (0, 255, f), 3 (0, 255 - f, 255), 4 (f, 0, 255),
    // 5 (255, 0, 255 - f): chosen from the highest sixth down.
    s += "mov r9.x, c31.x\nmov r9.y, c28.y\nmov r9.z, r8.y\n";                         // 5
    const char* rows[5] = {
        "mov r10.x, c31.x\nmov r10.y, r8.x\nmov r10.z, c28.y\n",   // 0
        "mov r10.x, r8.y\nmov r10.y, c31.x\nmov r10.z, c28.y\n",   // 1
        "mov r10.x, c28.y\nmov r10.y, c31.x\nmov r10.z, r8.x\n",   // 2
        "mov r10.x, c28.y\nmov r10.y, r8.y\nmov r10.z, c31.x\n",   // 3
        "mov r10.x, r8.x\nmov r10.y, c28.y\nmov r10.z, c31.x\n"};  // 4
    for (int sixth = 4; sixth >= 0; --sixth) {
        // The sixth is at most this one: sixth - (this one + 0.5) < 0.
        const std::string bound = sixth < 4 ? std::string("c23.") + kChannel[sixth] : std::string("c24.x");
        s += rows[sixth];
        s += "add r11.x, r3.x, -" + bound + "\ncmp r9.xyz, r11.x, r9, r10\n";
    }
    // o += ((128 - o) (256 - newS)) >> 8
    s += "add r10.xyz, c28.w, -r9\nadd r11.x, c29.z, -r7.x\nmul r10.xyz, r10, r11.x\nmul r10.xyz, r10, c31.w\n" +
         Floor("r10", "r10", "r11", ".xyz") + "add r9.xyz, r9, r10\n";
    // l <= 128: (o 2 l) >> 8; else o + (((255 - o) (l - 128)) 2) >> 8
    s += "mul r10.xyz, r9, r5.z\nadd r10.xyz, r10, r10\nmul r10.xyz, r10, c31.w\n" + Floor("r10", "r10", "r11", ".xyz");
    s += "add r11.xyz, c31.x, -r9\nadd r6.x, r5.z, -c28.w\nmul r11.xyz, r11, r6.x\nadd r11.xyz, r11, r11\n"
         "mul r11.xyz, r11, c31.w\n" +
         Floor("r11", "r11", "r8", ".xyz") + "add r11.xyz, r9, r11\n";
    s += "add r6.x, c28.w, -r5.z\ncmp r9.xyz, r6.x, r10, r11\n";
    // & 255
    s += "mul r10.xyz, r9, c31.w\n" + Floor("r10", "r10", "r11", ".xyz") + "mad r9.xyz, -r10, c29.z, r9\n";
    s += "mul r0.xyz, r9, c31.z\n";
    return s;
}

const char* const kHsbDefs = "def c22, 1536, 512, 1024, 0\ndef c23, 0.5, 1.5, 2.5, 3.5\ndef c24, 4.5, 0, 0, 0\n";

Body HsbBrightness()
{
    Body b;
    b.code = "texld r0, $T0, s0\n" + BrightnessStep() + "mul r0.xyz, r1, c31.z\nmov oC0, r0\n";
    return b;
}

Body HsbTurn(bool hueLock)
{
    Body b;
    b.defs = kHsbDefs;
    b.code = "texld r0, $T0, s0\n";
    b.code += hueLock ? BrightnessStep() : Bytes("r1", "r0", "r2", ".xyz");
    b.code += HueSatToRgb(hueLock) + "mov oC0, r0\n";
    return b;
}

// ps_2_0 limits of a body: 64 arithmetic and 32 texture instructions, r0-r11, c0-c31, at most two
// constant registers read by one instruction, and source swizzles that are identity or replicate.
void CheckPs20(const std::string& name, const std::string& code)
{
    std::istringstream lines(code);
    std::string line;
    int arithmetic = 0, texture = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op == "texld" || op == "texkill") ++texture;
        else ++arithmetic;
        std::string rest;
        std::getline(words, rest);
        std::istringstream operands(rest);
        std::string operand;
        bool first = true;
        std::set<int> constants;
        while (std::getline(operands, operand, ',')) {
            const size_t start = operand.find_first_not_of(" -");
            operand = operand.substr(start);
            const char kind = operand[0];
            const int number = std::isdigit(static_cast<unsigned char>(operand[1])) ? std::atoi(operand.c_str() + 1) : 0;
            if ((kind == 'r' && number > 11) || (kind == 'c' && number > 31))
                throw std::runtime_error(name + ": register out of the ps_2_0 range: " + line);
            if (!first && kind == 'c') constants.insert(number);
            const size_t dot = operand.find('.');
            if (!first && dot != std::string::npos) {
                const std::string swizzle = operand.substr(dot + 1);
                if (swizzle.size() != 1 && swizzle != "xyzw")
                    throw std::runtime_error(name + ": swizzle not allowed in ps_2_0: " + line);
            }
            first = false;
        }
        if (constants.size() > 2)
            throw std::runtime_error(name + ": more than two constant registers read: " + line);
    }
    if (arithmetic > 64 || texture > 32)
        throw std::runtime_error(name + ": over the ps_2_0 instruction limits (" + std::to_string(arithmetic) +
                                 " arithmetic, " + std::to_string(texture) + " texture)");
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

ShaderText Finish(const std::string& name, const Body& b)
{
    std::string code = b.code;
    std::string text;
    bool ps20 = b.version == 0;
    if (ps20) {
        code = Replace(Replace(code, "$T0", "t0"), "$T1", "t1");
        try {
            CheckPs20(name, code);
        } catch (const std::runtime_error& e) {
            if (std::getenv("VQ_D3D9SHADERS_VERBOSE") != nullptr) std::fprintf(stderr, "%s\n", e.what());
            ps20 = false;
        }
    }
    if (ps20) {
        text = "ps_2_0\ndcl t0\n";
        if (b.coord1) text += "dcl t1\n";
    } else {
        code = Replace(Replace(b.code, "$T0", "v0"), "$T1", "v1");
        text = "ps_3_0\ndcl_texcoord0 v0\n";
        if (b.coord1) text += "dcl_texcoord1 v1\n";
    }
    text += "dcl_2d s0\n";
    if (b.second) text += "dcl_2d s1\n";
    text += kCommonDefs + b.defs + code;
    return {name, text};
}

}  // namespace

std::vector<ShaderText> FilterShaders()
{
    std::vector<ShaderText> out;
    out.push_back(Finish("Mono.pso", Mono()));
    out.push_back(Finish("Gauss_08Pixel_PS.pso", Gauss(4)));
    out.push_back(Finish("Gauss_16Pixel_PS.pso", Gauss(8)));
    out.push_back(Finish("Gauss_32Pixel_PS.pso", Gauss(16)));
    for (int factor : {2, 4, 8}) out.push_back(Finish("DownScaleX" + std::to_string(factor) + ".pso", DownScale(factor)));
    out.push_back(Finish("BrightClipLess.pso", BrightClip(false, false)));
    out.push_back(Finish("BrightClipFillLess.pso", BrightClip(false, true)));
    out.push_back(Finish("BrightClipGreater.pso", BrightClip(true, false)));
    out.push_back(Finish("BrightClipFillGreater.pso", BrightClip(true, true)));
    out.push_back(Finish("Hsb_RGB_TO_HSB.pso", HsbBrightness()));
    out.push_back(Finish("Hsb_HSB_TO_RGB.pso", HsbTurn(false)));
    out.push_back(Finish("Hsb_HSB_HLOCK.pso", HsbTurn(true)));
    out.push_back(Finish("Invert.pso", Invert()));
    out.push_back(Finish("Level.pso", Level()));
    out.push_back(Finish("TwoColor.pso", TwoColor()));
    out.push_back(Finish("GradientMap.pso", GradientMap(false)));
    out.push_back(Finish("GradientMapRev.pso", GradientMap(true)));
    out.push_back(Finish("PremultipliedAlpha.pso", Premultiplied()));
    out.push_back(Finish("InterpolatedAlpha.pso", Interpolated()));
    static const char* const kBlends[] = {"Normal",    "",          "Multiple",   "Difference",    "Add",
                                          "Screen",    "Overlay",   "Dodge",      "Burn",          "Darken",
                                          "Lighten",   "SoftLight", "HardLight",  "Exclusion",     "Normal_AlphaCh",
                                          "Add_AlphaCh", "Multiple_AOnly", "PMA_Multiple_AOnly"};
    for (int type = 0; type < 18; ++type)
        if (type != 1) out.push_back(Finish(std::string("BasBF_") + kBlends[type] + ".pso", Blend(type)));
    out.push_back(Finish("RGBAMix_Base.pso", ChannelMixBase()));
    static const char kLetters[] = "RGBA";
    for (int alpha = 0; alpha < 4; ++alpha) {
        for (int colour = 0; colour < 3; ++colour) {
            const std::string c(1, kLetters[colour]);
            out.push_back(Finish("RGBAMix_S" + c + "S" + c + "S" + c + "B" + kLetters[alpha] + ".pso",
                                 ChannelMixSourceBlend(colour, alpha)));
        }
        out.push_back(
            Finish(std::string("RGBAMix_SRSGSBB") + kLetters[alpha] + ".pso", ChannelMixSourceBlend(-1, alpha)));
    }
    return out;
}

std::vector<ShaderText> ChannelMixTable()
{
    std::vector<ShaderText> out;
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b)
                for (int a = 0; a < 4; ++a) {
                    char name[64];
                    std::snprintf(name, sizeof name, "RGBAMix_Table_%d%d%d%d.pso", r, g, b, a);
                    out.push_back(Finish(name, ChannelMixTableEntry(r, g, b, a)));
                }
    return out;
}

}  // namespace d3d9shaders
