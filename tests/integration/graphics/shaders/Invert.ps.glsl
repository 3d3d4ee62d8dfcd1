#version 330 core
// A user pixel shader for the tests: the source texel's colour inverted, with full alpha.
uniform sampler2D Texture0;
in vec2 v_Uv;
out vec4 Target0;
void main() { Target0 = vec4(vec3(1.0) - texture(Texture0, v_Uv).rgb, 1.0); }
