#version 330 core
// Standard 3D vertex shader of the lit 3D vertex kind (position, normal, diffuse and specular
// colours, two texture sets), one source for every variant. PASS: 0 lit per vertex, as the
// fixed-function pipeline lights, over the first LIGHTS light slots (a slot lights while its
// enabled flag, the y of its type row, is set), 1 unlit (the vertex colours), 2 into a shadow map
// (depth for the pixel shader). LT0-LT2 (three lights): the types of light slots 0-2 (0 off, 1
// point, 2 spot, 3 directional), so that only their terms are computed; without them the slots'
// types are read from the light rows. FOG: 0 off, 1 exponential, 2 squared exponential, 3 linear.
// SHADOW (PASS 0): shadow maps in use: the position in each map's clip space, and lights 0-2 kept
// apart for the pixel shader to shade.
#include "VsConstants.glsl"
#if SHADOW
layout(std140) uniform VsConstants2
{
    vec4 ShadowRows[12];
    vec4 TextureTransform[2];
};
#endif
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec4 in_COLOR1;
in vec2 in_TEXCOORD0;
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec2 v_Uv;
out float v_Fog;
out float v_Depth;
#if SHADOW
out vec4 v_Shadow[3];
out vec3 v_LightParts[3];
out vec3 v_LightSpecular[3];
#endif
#include "VsFogShadow.glsl"

vec3 Apply3(vec4 p, vec4 m[3]) { return vec3(dot(p, m[0]), dot(p, m[1]), dot(p, m[2])); }

#if PASS == 0
#define LIGHT_ROWS Lights
#define MATERIAL_POWER MaterialPower.x
#define SPECULAR_ON (VertexFlags.z != 0.0)
#include "ModelLight.glsl"

vec3 g_Diffuse = vec3(0.0), g_Specular = vec3(0.0);

// Light slot n of the given type: its share kept apart (slots 0-2 under shadow maps) or summed.
void Light(int n, int type, vec3 view, vec3 normal, vec4 diffuseColor, vec4 specularColor, inout vec3 ambient,
           inout float level)
{
    vec3 d = vec3(0.0), s = vec3(0.0);
    AddLight(n, type, view, normal, diffuseColor, ambient, d, s, level);
#if SHADOW
    if (n < 3) {
        v_LightParts[n] = d;
        v_LightSpecular[n] = SPECULAR_ON ? s * specularColor.rgb : vec3(0.0);
        return;
    }
#endif
    g_Diffuse += d;
    g_Specular += s;
}
#endif

void main()
{
    vec3 world = Apply3(vec4(in_POSITION0, 1.0), World);
    vec3 view = Apply3(vec4(world, 1.0), View);
    gl_Position = vec4(view, 1.0) * Projection;
    v_Uv = in_TEXCOORD0;
    v_Depth = gl_Position.z / max(gl_Position.w, 1e-20);
#if PASS == 0
    vec3 normal = normalize(Apply3(vec4(Apply3(vec4(in_NORMAL0, 0.0), World), 0.0), View));
    vec4 diffuseColor = VertexFlags.x != 0.0 ? in_COLOR0 : MaterialDiffuse;
    vec4 specularColor = VertexFlags.y != 0.0 ? in_COLOR1 : MaterialSpecular;
    vec3 ambient = AmbientEmissive.rgb;
    float level = 0.0;
#if SHADOW
    for (int j = 0; j < 3; ++j) {
        v_LightParts[j] = vec3(0.0);
        v_LightSpecular[j] = vec3(0.0);
    }
#endif
#ifdef LT0
#if LT0 != 0
    Light(0, LT0, view, normal, diffuseColor, specularColor, ambient, level);
#endif
#if LT1 != 0
    Light(1, LT1, view, normal, diffuseColor, specularColor, ambient, level);
#endif
#if LT2 != 0
    Light(2, LT2, view, normal, diffuseColor, specularColor, ambient, level);
#endif
#else
    for (int n = 0; n < LIGHTS; ++n)
        if (Lights[7 * n].y != 0.0)
            Light(n, floatBitsToInt(Lights[7 * n].x), view, normal, diffuseColor, specularColor, ambient, level);
#endif
    vec3 diffuse = g_Diffuse, specular = g_Specular;
    vec3 specularScale = SPECULAR_ON ? specularColor.rgb : vec3(0.0);
#if SHADOW
    // The pixel shader adds the shaded shares of lights 0-2, then clamps.
    v_Diffuse = vec4(ambient + diffuse, diffuseColor.a);
    v_Specular = vec4(specular * specularScale, 0.0);
#else
    v_Diffuse = vec4(clamp(ambient + diffuse, 0.0, 1.0), diffuseColor.a);
    v_Specular = vec4(clamp(specular * specularScale, 0.0, 1.0), 0.0);
#endif
#if SHADOW
    WriteShadowPositions(world);
#endif
#else
    v_Diffuse = in_COLOR0;
    v_Specular = VertexFlags.z != 0.0 ? vec4(in_COLOR1.rgb, 0.0) : vec4(0.0);
#endif
    v_Fog = FogFactor(view.z);
}
