#version 330 core
// Model pixel shader, one source for every variant. PASS: 0 lit with per-pixel lighting over
// LIGHTS lights (types read from the light rows), 1 lit per vertex (the vertex shader's colours),
// 2 unlit, 3 outline (the vertex shader's colour times the white texture), 4 into a shadow map
// (depth in red). TOON: 0 none, 1 diffuse ramp (slot 3; G1: the ramp multiplies instead of
// replacing the light) and specular ramp (slot 4; G2: the specular ramp is added), 2 ramps and a
// sphere map (slot 5; SPHERE 1 adds, 2 multiplies). LAYER: 0 one diffuse layer, 1-4 the second
// layer (slot 7, second texture set) mixed by its alpha, added, multiplied, screened. NMAP: slot 1
// is a normal map (per-pixel lighting). ATEST: the alpha test of PsConstants1. SHADOW: shadow
// maps in use (slots 8-10, compared with the vertex shader's shadow-map coordinates): a light of
// slots 0-2 that uses a map lights only where the point is no farther from the light than the
// map's depth plus its first bias, and not at all from the second bias on beyond that. Specular
// (PASS 0-2) follows the switch of PsConstants1 (Params.z).
#include "PsConstants.glsl"
#if NMAP && PASS == 0
uniform sampler2D Texture1;
#endif
#if PASS <= 2
uniform sampler2D Texture2;
#endif
#if TOON != 0 && PASS <= 2
uniform sampler2D Texture3;
uniform sampler2D Texture4;
#endif
#if TOON == 2 && SPHERE != 0 && PASS <= 2
uniform sampler2D Texture5;
#endif
#if LAYER != 0 && PASS <= 2
uniform sampler2D Texture7;
#endif
in vec4 v_Diffuse;
in vec4 v_Specular;
in vec2 v_Uv0;
in vec2 v_Uv1;
in float v_Fog;
in float v_Depth;
in vec3 v_ViewPos;
in vec3 v_ViewNormal;
in vec3 v_ViewTangent;
in vec3 v_ViewBinormal;
in float v_LightLevel;
#if SHADOW && PASS <= 1
in vec4 v_Shadow[3];  // the vertex stage's order
#if PASS == 1
in vec4 v_LightParts[3];
in vec3 v_LightSpecular[3];
#endif
#endif
out vec4 Target0;

#define ALPHA_MODE AlphaCompare.x
#include "AlphaTest.glsl"

#if PASS == 0
#define LIGHT_ROWS PsLights
#define MATERIAL_POWER PsMaterialPower.x
#define SPECULAR_ON (Params.z != 0.0)
#include "ModelLight.glsl"
#endif

#if SHADOW && PASS <= 1
float g_ShadowLit[3];

// The share of light slot n that reaches the pixel: each map it uses (factor 1) may hold it back.
float LightShade(int n)
{
    if (n > 2) return 1.0;
    float shade = 1.0;
    for (int m = 0; m < 3; ++m) {
        int i = 2 + n;
        shade *= mix(1.0, g_ShadowLit[m], ShadowParams[2 * m + i / 4][i % 4]);
    }
    return shade;
}
#else
float LightShade(int n) { return 1.0; }
#endif

void main()
{
#if PASS == 4
    Target0 = vec4(v_Depth, v_Depth * v_Depth, 0.0, 1.0);
    vec4 shadowTexel = texture(Texture0, v_Uv0);
#if ATEST
    if (!AlphaPasses(shadowTexel.a * v_Diffuse.a * FactorColor.a)) discard;
#endif
#else
    vec4 texel = texture(Texture0, v_Uv0);
    vec4 color;
    vec3 specular;
    float level = v_LightLevel;
#if SHADOW && PASS <= 1
    g_ShadowLit[0] = ShadowLit(v_Shadow[0], Texture8, 0);
    g_ShadowLit[1] = ShadowLit(v_Shadow[1], Texture9, 1);
    g_ShadowLit[2] = ShadowLit(v_Shadow[2], Texture10, 2);
#endif
#if PASS == 0
    vec3 normal = normalize(v_ViewNormal);
#if NMAP
    vec3 bump = texture(Texture1, v_Uv0).xyz * 2.0 - 1.0;
    normal = normalize(bump.x * normalize(v_ViewTangent) + bump.y * normalize(v_ViewBinormal) + bump.z * normal);
#endif
    vec3 ambient = PsAmbientEmissive.rgb, diffuse = vec3(0.0);
    specular = vec3(0.0);
    level = 0.0;
    for (int n = 0; n < LIGHTS; ++n) {
        vec3 d = vec3(0.0), sp = vec3(0.0);
        float l = 0.0;
        AddLight(n, floatBitsToInt(PsLights[7 * n].x), v_ViewPos, normal, v_Diffuse, ambient, d, sp, l);
        float shade = LightShade(n);
        diffuse += d * shade;
        specular += sp * shade;
        level += l * shade;
    }
    color = vec4(clamp(ambient + diffuse, 0.0, 1.0), v_Diffuse.a);
    specular = clamp(specular * v_Specular.rgb, 0.0, 1.0);
    level = clamp(level, 0.0, 1.0);
#elif PASS == 1 && SHADOW
    vec3 diffuse = v_Diffuse.rgb;
    specular = vec3(0.0);
    level = 0.0;
    for (int n = 0; n < 3; ++n) {
        float shade = LightShade(n);
        diffuse += v_LightParts[n].rgb * shade;
        level += v_LightParts[n].a * shade;
        specular += v_LightSpecular[n] * shade;
    }
    color = vec4(clamp(diffuse, 0.0, 1.0), v_Diffuse.a);
    specular = clamp(specular, 0.0, 1.0);
    level = clamp(level, 0.0, 1.0);
#else
    color = v_Diffuse;
    specular = v_Specular.rgb;
#endif
#if PASS <= 2
    // Specular off leaves no specular to scale (the switch is uniform: no texture read then).
    if (Params.z != 0.0) specular *= texture(Texture2, v_Uv0).rgb;
    else specular = vec3(0.0);
#endif
#if TOON != 0 && PASS <= 2
    vec4 ramp = texture(Texture3, vec2(0.5, 1.0 - level));
#if TOON == 1 && G1
    color.rgb *= ramp.rgb;
#else
    color.rgb = clamp(PsAmbientEmissive.rgb + PsMaterialDiffuse.rgb * ramp.rgb, 0.0, 1.0);
#endif
    vec4 specularRamp = texture(Texture4, vec2(0.5, 1.0 - clamp(dot(specular, vec3(0.333)), 0.0, 1.0)));
#if TOON == 1 && G2
    specular += specularRamp.rgb;
#else
    specular *= specularRamp.rgb;
#endif
#endif
    color *= texel;
#if LAYER != 0 && PASS <= 2
    vec4 layer = texture(Texture7, v_Uv1);
#if LAYER == 1
    color.rgb = mix(color.rgb, layer.rgb, layer.a);
#elif LAYER == 2
    color.rgb += layer.rgb * layer.a;
#elif LAYER == 3
    color.rgb *= mix(vec3(1.0), layer.rgb, layer.a);
#else
    color.rgb = 1.0 - (1.0 - color.rgb) * (1.0 - layer.rgb * layer.a);
#endif
#endif
#if TOON == 2 && SPHERE != 0 && PASS <= 2
    vec3 sphere = texture(Texture5, normalize(v_ViewNormal).xy * vec2(0.5, -0.5) + 0.5).rgb;
#if SPHERE == 2
    color.rgb += sphere;
#else
    color.rgb *= sphere;
#endif
#endif
    color.rgb = clamp(color.rgb + specular, 0.0, 1.0);
    color.rgb = mix(PsFogColor.rgb, color.rgb, v_Fog);
    color.a *= FactorColor.a;
#if ATEST
    if (!AlphaPasses(color.a)) discard;
#endif
    if (Params.x != 0.0) color.rgb *= color.a;
    Target0 = color;
#endif
}
