// The constant blocks the lit 3D pixel shaders (model and standard 3D) read, and the draw's
// texture; with shadow maps in use (SHADOW, PASS 0 and 1) the maps, their parameters and the test
// of a point against one of them.
// Member names differ from the vertex stage's: members of unnamed blocks share one name space.
layout(std140) uniform PsConstants0
{
    vec4 PsLights[42];
    vec4 PsMaterialDiffuse;
    vec4 PsMaterialSpecular;
    vec4 PsAmbientEmissive;
    vec4 PsMaterialPower;
    vec4 PsFog;
    vec4 PsFogColor;
};
layout(std140) uniform PsConstants1
{
    vec4 FactorColor;
    vec4 Params;         // x premultiplied alpha (the model flag), y alpha-test reference / 255, z specular
                         // on, w the draw is textured (standard 3D)
    ivec4 AlphaCompare;  // x compare mode 1-8
};
uniform sampler2D Texture0;
#if SHADOW && PASS <= 1
layout(std140) uniform PsConstants2
{
    vec4 ShadowParams[6];  // per map two rows: bias 1, bias 2, the light factors of slots 0-2
};
uniform sampler2D Texture8;
uniform sampler2D Texture9;
uniform sampler2D Texture10;

// How much of light map m lets through at the point of shadow-map position `clip`: 1 outside the
// map or for an empty slot.
float ShadowLit(vec4 clip, sampler2D map, int m)
{
    if (clip.w <= 0.0) return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * vec2(0.5, -0.5) + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float beyond = ndc.z - ShadowParams[2 * m].x - textureLod(map, uv, 0.0).r;
    return clamp(1.0 - beyond / max(ShadowParams[2 * m].y, 1e-6), 0.0, 1.0);
}
#endif
