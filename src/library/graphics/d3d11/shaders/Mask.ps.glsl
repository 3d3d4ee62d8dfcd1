#version 330 core
// Mask: the mask screen (texture 0) keeps its colour; the alpha says where it replaces the target:
// 1 where the mask image's byte (texture 1) is 0, else 0; INVERSE the other way round.
uniform sampler2D Texture0;
uniform sampler2D Texture1;
in vec2 v_Uv;
in vec2 v_BlendUv;
out vec4 Target0;
void main()
{
    bool open = floor(texture(Texture1, v_BlendUv).r * 255.0 + 0.5) == 0.0;
#if INVERSE
    open = !open;
#endif
    Target0 = vec4(texture(Texture0, v_Uv).rgb, open ? 1.0 : 0.0);
}
