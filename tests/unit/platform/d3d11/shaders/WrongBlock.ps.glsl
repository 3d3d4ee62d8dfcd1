#version 330 core
layout(std140) uniform Constants { vec4 c; };
out vec4 Target0;
void main() { Target0 = c; }
