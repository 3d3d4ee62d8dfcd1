#version 330 core
// Standard 3D pixel shader of the lit 3D vertex kind, one source for every variant. PASS: 0 lit
// (the vertex shader's colours), 1 unlit, 2 into a shadow map (depth in red, its square in
// green). CODE: the colour operation 0-6 of the 2D pixel shaders, on the texture of slot 0 (white
// while the draw has none: Params.w 0) and the diffuse colour; the specular colour is
// added after it and fog mixed in last. ACH 0: alpha test GREATER, 1: the compare mode of the
// constants; both against reference / 255. SHADOW (PASS 0): shadow maps in use (slots 8-10): a
// light of slots 0-2 that uses a map lights only where the point is no farther from the light
// than the map's depth plus its first bias, and not at all from the second bias on beyond that.
#include "PsConstants.glsl"
in vec4 v_Diffuse;
in vec4 v_Specular;
in vec2 v_Uv;
in float v_Fog;
in float v_Depth;
#if SHADOW
in vec4 v_Shadow[3];
in vec3 v_LightParts[3];
in vec3 v_LightSpecular[3];
#endif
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
    vec4 t = Params.w != 0.0 ? texture(Texture0, v_Uv) : vec4(1.0);
#if PASS == 2
    if (!AlphaPasses(t.a * v_Diffuse.a)) discard;
    Target0 = vec4(v_Depth, v_Depth * v_Depth, 0.0, 1.0);
#else
    vec4 d = v_Diffuse;
    vec3 specular = v_Specular.rgb;
#if SHADOW
    float lit[3] = float[3](ShadowLit(v_Shadow[0], Texture8, 0), ShadowLit(v_Shadow[1], Texture9, 1),
                            ShadowLit(v_Shadow[2], Texture10, 2));
    for (int n = 0; n < 3; ++n) {
        float shade = 1.0;
        for (int m = 0; m < 3; ++m) {
            int i = 2 + n;
            shade *= mix(1.0, lit[m], ShadowParams[2 * m + i / 4][i % 4]);
        }
        d.rgb += v_LightParts[n] * shade;
        specular += v_LightSpecular[n] * shade;
    }
    d.rgb = clamp(d.rgb, 0.0, 1.0);
    specular = clamp(specular, 0.0, 1.0);
#endif
    float a = t.a * d.a;
    vec3 c = ColorOp(t, d, a);
    c = clamp(c + specular, 0.0, 1.0);
    c = mix(PsFogColor.rgb, c, v_Fog);
    if (!AlphaPasses(a)) discard;
    Target0 = vec4(c, a);
#endif
}
