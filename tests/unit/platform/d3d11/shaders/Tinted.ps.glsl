#version 330 core
layout(std140) uniform PsConstants0
{
    vec4 tint;
};
in vec4 color;
out vec4 Target0;
void main()
{
#ifdef INVERT
    Target0 = vec4(1.0) - color * tint;
#else
    Target0 = color * tint;
#endif
}
