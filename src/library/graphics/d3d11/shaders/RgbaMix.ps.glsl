#version 330 core
// Channel mix: each output channel copied from a channel of the source (selectors 0-3: red, green,
// blue, alpha) or of the blend graph (4-7). BASE: the selectors come from F[0] (selector + 0.5);
// otherwise SEL_R, SEL_G, SEL_B, SEL_A are fixed.
layout(std140) uniform PsConstants3
{
    vec4 F[16];
};
uniform sampler2D Texture0;
uniform sampler2D Texture1;
in vec2 v_Uv;
in vec2 v_BlendUv;
out vec4 Target0;

float Pick(vec4 s, vec4 b, int selector) { return selector < 4 ? s[selector] : b[selector - 4]; }

void main()
{
    vec4 s = texture(Texture0, v_Uv);
    vec4 b = texture(Texture1, v_BlendUv);
#if BASE
    ivec4 sel = ivec4(F[0]);
#else
    ivec4 sel = ivec4(SEL_R, SEL_G, SEL_B, SEL_A);
#endif
    Target0 = vec4(Pick(s, b, sel.x), Pick(s, b, sel.y), Pick(s, b, sel.z), Pick(s, b, sel.w));
}
