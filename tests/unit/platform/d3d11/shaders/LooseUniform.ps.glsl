#version 330 core
uniform vec4 loose;
out vec4 Target0;
void main() { Target0 = loose; }
