#version 330 core
out vec4 Target0;
void main() { Target0 = undeclared; }
