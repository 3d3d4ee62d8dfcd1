#version 330 core
// Standard vertex shader of the 2D vertex kinds (KIND 0 untextured, 1 textured, 2 textured with a
// blend graph): positions in screen pixels go through the draw-area matrix; rhw is not used.
layout(std140) uniform VsConstants1
{
    mat4 DrawArea;  // rows of the row-vector matrix, as written by the render-state cache
    mat4 Projection;
    vec4 View[3];
    vec4 World[3];
    vec4 Outline;
    vec4 VertexFlags;
};
in vec4 in_POSITION0;
in vec4 in_COLOR0;
#if KIND == 1
in vec2 in_TEXCOORD0;
#elif KIND == 2
in vec2 in_TEXCOORD0;  // the blend graph's coordinates
in vec2 in_TEXCOORD1;  // the drawn graph's coordinates
#endif
out vec4 v_Diffuse;
out vec2 v_Uv;
out vec2 v_BlendUv;
void main()
{
    gl_Position = vec4(in_POSITION0.xyz, 1.0) * DrawArea;
    v_Diffuse = in_COLOR0;
#if KIND == 1
    v_Uv = in_TEXCOORD0;
    v_BlendUv = vec2(0.0);
#elif KIND == 2
    v_Uv = in_TEXCOORD1;
    v_BlendUv = in_TEXCOORD0;
#else
    v_Uv = vec2(0.0);
    v_BlendUv = vec2(0.0);
#endif
}
