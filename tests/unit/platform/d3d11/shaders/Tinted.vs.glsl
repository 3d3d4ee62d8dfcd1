#version 330 core
// A quad in pixels: the constant block holds the target size.
layout(std140) uniform VsConstants1
{
    vec4 targetSize;
};
in vec2 in_POSITION0;
in vec4 in_COLOR0;
out vec4 color;
void main()
{
    vec2 ndc = in_POSITION0 / targetSize.xy * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.5, 1.0);
    color = in_COLOR0;
}
