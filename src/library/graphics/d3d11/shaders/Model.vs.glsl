#version 330 core
// Model vertex shader, one source for every variant. PASS: 0 lit with per-pixel lighting (the
// pixel shader lights), 1 lit with per-vertex lighting, 2 unlit, 3 outline, 4 into a shadow map,
// 5 outline into a shadow map. SKIN: 0 rigid (world matrix), 1 four and 2 eight blend weights
// (bone rows in VsConstants3, register = blend index). NMAP: the vertex carries tangent and
// binormal. FOG: 0 off, 1 exponential, 2 squared exponential, 3 linear. LT0-LT2 (PASS 1): the
// types of light slots 0-2 (0 off, 1 point, 2 spot, 3 directional). SHADOW (PASS 0 and 1):
// shadow maps in use: the position in each shadow map's clip space for the pixel shader, and
// with per-vertex lighting each light's share apart, for the pixel shader to shade.
#include "VsConstants.glsl"
layout(std140) uniform VsConstants2
{
    vec4 ShadowRows[12];
    vec4 TextureTransform[2];
};
#if SKIN != 0
layout(std140) uniform VsConstants3 { vec4 Bones[162]; };
#endif
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec4 in_COLOR1;
in vec4 in_TEXCOORD0;
in vec4 in_TEXCOORD1;
#if NMAP
in vec3 in_TANGENT0;
in vec3 in_BINORMAL0;
#endif
#if SKIN != 0
in uvec4 in_BLENDINDICES0;
in vec4 in_BLENDWEIGHT0;
#endif
#if SKIN == 2
in uvec4 in_BLENDINDICES1;
in vec4 in_BLENDWEIGHT1;
#endif
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec2 v_Uv0;
out vec2 v_Uv1;
out float v_Fog;
out float v_Depth;
out vec3 v_ViewPos;
out vec3 v_ViewNormal;
out vec3 v_ViewTangent;
out vec3 v_ViewBinormal;
out float v_LightLevel;
#if SHADOW
out vec4 v_Shadow[3];
#if PASS == 1
out vec4 v_LightParts[3];  // diffuse, facing level
out vec3 v_LightSpecular[3];
#endif
#endif
#include "VsFogShadow.glsl"

vec3 Apply3(vec4 p, vec4 m[3]) { return vec3(dot(p, m[0]), dot(p, m[1]), dot(p, m[2])); }
#if SKIN != 0
vec3 BoneApply(uint index, vec4 p)
{
    return vec3(dot(p, Bones[index]), dot(p, Bones[index + 1u]), dot(p, Bones[index + 2u]));
}
#endif

// World space (the bones' matrices hold the world placement of the skinned vertex).
vec3 ToWorld(vec4 p)
{
#if SKIN == 0
    return Apply3(p, World);
#else
    vec3 r =
        in_BLENDWEIGHT0.x * BoneApply(in_BLENDINDICES0.x, p) + in_BLENDWEIGHT0.y * BoneApply(in_BLENDINDICES0.y, p) +
        in_BLENDWEIGHT0.z * BoneApply(in_BLENDINDICES0.z, p) + in_BLENDWEIGHT0.w * BoneApply(in_BLENDINDICES0.w, p);
#if SKIN == 2
    r += in_BLENDWEIGHT1.x * BoneApply(in_BLENDINDICES1.x, p) + in_BLENDWEIGHT1.y * BoneApply(in_BLENDINDICES1.y, p) +
         in_BLENDWEIGHT1.z * BoneApply(in_BLENDINDICES1.z, p) + in_BLENDWEIGHT1.w * BoneApply(in_BLENDINDICES1.w, p);
#endif
    return r;
#endif
}

vec3 ToView(vec3 world, float w) { return Apply3(vec4(world, w), View); }

#if PASS == 1
#define LIGHT_ROWS Lights
#define MATERIAL_POWER MaterialPower.x
#define SPECULAR_ON (VertexFlags.z != 0.0)
#include "ModelLight.glsl"
#endif

void main()
{
    vec4 local = vec4(in_POSITION0, 1.0);
#if PASS == 3 || PASS == 5
    local.xyz += normalize(in_NORMAL0) * Outline.x;
#endif
    vec3 world = ToWorld(local);
    vec3 view = ToView(world, 1.0);
    gl_Position = vec4(view, 1.0) * Projection;
    vec3 normal = normalize(ToView(ToWorld(vec4(in_NORMAL0, 0.0)), 0.0));
    v_ViewPos = view;
    v_ViewNormal = normal;
#if NMAP
    v_ViewTangent = normalize(ToView(ToWorld(vec4(in_TANGENT0, 0.0)), 0.0));
    v_ViewBinormal = normalize(ToView(ToWorld(vec4(in_BINORMAL0, 0.0)), 0.0));
#else
    v_ViewTangent = vec3(1.0, 0.0, 0.0);
    v_ViewBinormal = vec3(0.0, 1.0, 0.0);
#endif
    v_Uv0 = vec2(dot(in_TEXCOORD0, TextureTransform[0]), dot(in_TEXCOORD0, TextureTransform[1]));
    v_Uv1 = in_TEXCOORD1.xy;
    v_Depth = gl_Position.z / max(gl_Position.w, 1e-20);
    vec4 diffuseColor = VertexFlags.x != 0.0 ? in_COLOR0 : MaterialDiffuse;
    vec4 specularColor = VertexFlags.y != 0.0 ? in_COLOR1 : MaterialSpecular;
    v_LightLevel = 1.0;
#if PASS == 1
    vec3 ambient = AmbientEmissive.rgb;
    vec3 parts[3] = vec3[3](vec3(0.0), vec3(0.0), vec3(0.0));
    vec3 partSpecular[3] = vec3[3](vec3(0.0), vec3(0.0), vec3(0.0));
    float partLevel[3] = float[3](0.0, 0.0, 0.0);
#if LT0 != 0
    AddLight(0, LT0, view, normal, diffuseColor, ambient, parts[0], partSpecular[0], partLevel[0]);
#endif
#if LT1 != 0
    AddLight(1, LT1, view, normal, diffuseColor, ambient, parts[1], partSpecular[1], partLevel[1]);
#endif
#if LT2 != 0
    AddLight(2, LT2, view, normal, diffuseColor, ambient, parts[2], partSpecular[2], partLevel[2]);
#endif
    vec3 specularScale = VertexFlags.z != 0.0 ? specularColor.rgb : vec3(0.0);
#if SHADOW
    v_Diffuse = vec4(ambient, diffuseColor.a);
    v_Specular = vec4(0.0);
    v_LightLevel = 0.0;
    for (int j = 0; j < 3; ++j) {
        v_LightParts[j] = vec4(parts[j], partLevel[j]);
        v_LightSpecular[j] = partSpecular[j] * specularScale;
    }
#else
    v_Diffuse = vec4(clamp(ambient + parts[0] + parts[1] + parts[2], 0.0, 1.0), diffuseColor.a);
    v_Specular = vec4(clamp((partSpecular[0] + partSpecular[1] + partSpecular[2]) * specularScale, 0.0, 1.0), 0.0);
    v_LightLevel = clamp(partLevel[0] + partLevel[1] + partLevel[2], 0.0, 1.0);
#endif
#elif PASS == 0
    v_Diffuse = diffuseColor;
    v_Specular = VertexFlags.z != 0.0 ? specularColor : vec4(0.0);  // specular off: none
#elif PASS == 3 || PASS == 5
    v_Diffuse = MaterialDiffuse;  // the outline colour
    v_Specular = vec4(0.0);
#else
    v_Diffuse = diffuseColor;
    v_Specular = vec4(0.0);
#endif
#if SHADOW
    WriteShadowPositions(world);
#endif
    v_Fog = FogFactor(view.z);
}
