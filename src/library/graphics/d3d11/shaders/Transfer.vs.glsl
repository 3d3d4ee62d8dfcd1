#version 330 core
// Simple transfer: clip-space positions with two sets of texture coordinates.
in vec2 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
out vec4 v_Diffuse;
out vec2 v_Uv;
out vec2 v_BlendUv;
void main()
{
    gl_Position = vec4(in_POSITION0, 0.0, 1.0);
    v_Diffuse = vec4(1.0);
    v_Uv = in_TEXCOORD0;
    v_BlendUv = in_TEXCOORD1;
}
