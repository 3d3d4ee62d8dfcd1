#version 330 core
// Standard vertex shader of the 3D vertex kinds (KIND 3-6) without lighting: world, view and
// projection, the vertex colour and the first texture coordinates.
layout(std140) uniform VsConstants1
{
    mat4 DrawArea;
    mat4 Projection;  // rows of the row-vector matrix
    vec4 View[3];     // the first three columns
    vec4 World[3];
    vec4 Outline;
    vec4 VertexFlags;
};
in vec3 in_POSITION0;
#if KIND == 6
in vec4 in_POSITION1;
in vec3 in_NORMAL0;
in vec3 in_TANGENT0;
in vec3 in_BINORMAL0;
#elif KIND == 5
in vec3 in_NORMAL0;
#endif
in vec4 in_COLOR0;
#if KIND != 3
in vec2 in_TEXCOORD0;
#endif
out vec4 v_Diffuse;
out vec2 v_Uv;
out vec2 v_BlendUv;
vec4 ThreeColumns(vec4 p, vec4 m[3]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), 1.0); }
void main()
{
    vec4 p = ThreeColumns(ThreeColumns(vec4(in_POSITION0, 1.0), World), View);
    gl_Position = p * Projection;
    v_Diffuse = in_COLOR0;
#if KIND != 3
    v_Uv = in_TEXCOORD0;
#else
    v_Uv = vec2(0.0);
#endif
    v_BlendUv = vec2(0.0);
}
