#version 330 core
uniform sampler2D Texture3;
uniform sampler2D picture;
out vec4 Target0;
void main() { Target0 = texture(picture, vec2(0.0)); }
