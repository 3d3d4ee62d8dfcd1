#version 330 core
// Model pixel shader, one source for every variant. PASS: 0 lit with per-pixel lighting over
// LIGHTS lights (types read from the light rows), 1 lit per vertex (the vertex shader's colours),
// 2 unlit, 3 outline (the vertex shader's colour times the white texture), 4 into a shadow map
// (depth in red). TOON: 0 none, 1 diffuse ramp (slot 3; G1: the ramp multiplies instead of
// replacing the light) and specular ramp (slot 4; G2: the specular ramp is added), 2 ramps and a
// sphere map (slot 5; SPHERE 1 adds, 2 multiplies). LAYER: 0 one diffuse layer, 1-4 the second
// layer (slot 7, second texture set) mixed by its alpha, added, multiplied, screened. NMAP: slot 1
// is a normal map (per-pixel lighting). ATEST: the alpha test of PsConstants1. SHADOW: shadow
// maps in use (slots 8-10, compared with the vertex shader's shadow-map coordinates).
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
    vec4 Params;         // x premultiplied alpha, y alpha-test reference / 255
    ivec4 AlphaCompare;  // x compare mode 1-8
};
uniform sampler2D Texture0;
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
out vec4 Target0;

bool AlphaPasses(float alpha)
{
    float a = floor(alpha * 255.0 + 0.5);
    float r = floor(Params.y * 255.0 + 0.5);
    int mode = AlphaCompare.x;
    if (mode == 1) return false;
    if (mode == 2) return a < r;
    if (mode == 3) return a == r;
    if (mode == 4) return a <= r;
    if (mode == 5) return a > r;
    if (mode == 6) return a != r;
    if (mode == 7) return a >= r;
    return true;
}

#if PASS == 0
// Light n at a view-space point: diffuse and specular sums and the light level for the ramps.
void AddLight(int n, vec3 p, vec3 normal, vec4 diffuseColor, inout vec3 diffuse, inout vec3 specular,
              inout float level)
{
    int type = floatBitsToInt(PsLights[7 * n].x);
    vec4 position = PsLights[7 * n + 1];
    vec4 direction = PsLights[7 * n + 2];
    vec3 toLight;
    float attenuation = 1.0;
    if (type == 3) {
        toLight = -normalize(direction.xyz);
    } else {
        vec3 d = position.xyz - p;
        float distance2 = dot(d, d);
        if (distance2 > position.w) return;
        float distance = sqrt(distance2);
        toLight = d / max(distance, 1e-20);
        vec4 a = PsLights[7 * n + 6];
        attenuation = 1.0 / max(a.x + a.y * distance + a.z * distance2, 1e-20);
        if (type == 2) {
            float rho = dot(-toLight, normalize(direction.xyz));
            float cosPhi = PsLights[7 * n + 3].w;
            if (rho <= cosPhi) attenuation = 0.0;
            else attenuation *= clamp(pow(clamp((rho - cosPhi) * PsLights[7 * n + 4].w, 0.0, 1.0), max(direction.w, 1e-6)), 0.0, 1.0);
        }
    }
    float nl = max(dot(normal, toLight), 0.0);
    level += nl * attenuation;
    diffuse += PsLights[7 * n + 5].rgb * attenuation + PsLights[7 * n + 3].rgb * diffuseColor.rgb * nl * attenuation;
    if (nl > 0.0) {
        vec3 h = normalize(toLight - normalize(p));
        specular += PsLights[7 * n + 4].rgb * pow(max(dot(normal, h), 0.0), PsMaterialPower.x) * attenuation;
    }
}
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
#if PASS == 0
    vec3 normal = normalize(v_ViewNormal);
#if NMAP
    vec3 bump = texture(Texture1, v_Uv0).xyz * 2.0 - 1.0;
    normal = normalize(bump.x * normalize(v_ViewTangent) + bump.y * normalize(v_ViewBinormal) + bump.z * normal);
#endif
    vec3 diffuse = PsAmbientEmissive.rgb;
    specular = vec3(0.0);
    level = 0.0;
    for (int n = 0; n < LIGHTS; ++n) AddLight(n, v_ViewPos, normal, v_Diffuse, diffuse, specular, level);
    color = vec4(clamp(diffuse, 0.0, 1.0), v_Diffuse.a);
    specular = clamp(specular * v_Specular.rgb, 0.0, 1.0);
    level = clamp(level, 0.0, 1.0);
#else
    color = v_Diffuse;
    specular = v_Specular.rgb;
#endif
#if PASS <= 2
    specular *= texture(Texture2, v_Uv0).rgb;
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
