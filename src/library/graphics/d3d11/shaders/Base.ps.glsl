#version 330 core
// Standard 2D pixel shader. TEXTURED 0: untextured (the texture reads as white). BLOCK: 0 single
// texture, 1 cross-fade with a blend graph by the factor alpha, 2 threshold (factor blue = scale,
// alpha = offset), 3 mask (alpha times the blend graph's alpha). CODE: colour operation 0-6.
// IGCOLOR: the texture's colour reads as white. IGTALPHA: the texture's alpha reads as 1. ACH 0:
// alpha test GREATER, 1: the compare mode of the constants; both against reference / 255.
layout(std140) uniform PsConstants1
{
    vec4 FactorColor;
    vec4 Params;         // x model flag, y alpha-test reference / 255
    ivec4 AlphaCompare;  // x compare mode 1-8
};
#if TEXTURED
uniform sampler2D Texture0;
#if BLOCK != 0
uniform sampler2D Texture1;
#endif
#endif
in vec4 v_Diffuse;
in vec2 v_Uv;
in vec2 v_BlendUv;
out vec4 Target0;

#if ACH
#define ALPHA_MODE AlphaCompare.x
#else
#define ALPHA_MODE 5
#endif
#include "AlphaTest.glsl"
#include "ColorOp.glsl"

void main()
{
    vec4 d = v_Diffuse;
#if TEXTURED
    vec4 t = texture(Texture0, v_Uv);
#if IGTALPHA
    // The drawn texture's own alpha is ignored; the blend graph's still applies below.
    t.a = 1.0;
#endif
#if BLOCK == 1
    t = mix(t, texture(Texture1, v_BlendUv), FactorColor.a);
#elif BLOCK == 2
    t.a = clamp(clamp(texture(Texture1, v_BlendUv).a + FactorColor.a, 0.0, 1.0) * FactorColor.b, 0.0, 1.0) * t.a;
#elif BLOCK == 3
    t.a *= texture(Texture1, v_BlendUv).a;
#endif
#if IGCOLOR
    t.rgb = vec3(1.0);
#endif
#else
    vec4 t = vec4(1.0);
#endif
    float a = t.a * d.a;
    vec3 c = ColorOp(t, d, a);
    if (!AlphaPasses(a)) discard;
    Target0 = vec4(c, a);
}
