#version 330 core
// Simple transfer: the source texel as it is.
uniform sampler2D Texture0;
in vec2 v_Uv;
out vec4 Target0;
void main() { Target0 = texture(Texture0, v_Uv); }
