#version 330 core
// Graph blend passes: the source (Texture0) combined with the blend graph (Texture1) by TYPE
// (0-17); F[0] = the ratio in every component. The arithmetic is the CPU kernels' integer
// arithmetic on bytes, so both paths give the same pixels. TYPE 1, the channel mix: each output
// channel copied from a channel of the source (selectors 0-3: red, green, blue, alpha) or of the
// blend graph (4-7); with BASE the selectors come from F[0] (selector + 0.5), otherwise SEL_R,
// SEL_G, SEL_B, SEL_A are fixed.
layout(std140) uniform PsConstants3
{
    vec4 F[16];
};
uniform sampler2D Texture0;
uniform sampler2D Texture1;
in vec2 v_Uv;
in vec2 v_BlendUv;
out vec4 Target0;

ivec4 Bytes(vec4 c) { return ivec4(floor(c * 255.0 + 0.5)); }

int Blended(int s, int b)
{
#if TYPE == 0
    return b;
#elif TYPE == 2
    return (s * b) >> 8;
#elif TYPE == 3
    return max(s - b, 0);
#elif TYPE == 4
    return min(s + b, 255);
#elif TYPE == 5
    return 255 - (((255 - b) * (255 - s)) >> 8);
#elif TYPE == 6 || TYPE == 12
#if TYPE == 6
    int pick = s;
#else
    int pick = b;
#endif
    if (pick < 128) return (s * b * 2) >> 8;
    return min(((((256 - s) * b + (s << 8)) * 2) >> 8) - 255, 255);
#elif TYPE == 7
    return b < 255 ? min(255, (s << 8) / (255 - b)) : 255;
#elif TYPE == 8
    return max(((s - 255) * 256) / (b + 1) + 255, 0);
#elif TYPE == 9
    return min(s, b);
#elif TYPE == 10
    return max(s, b);
#elif TYPE == 11
    float bf = float(b) / 255.0;
    float e = b < 128 ? 2.0 * (1.0 - bf) : 0.5 / bf;
    return clamp(int(pow(float(s) / 255.0, e) * 255.0), 0, 255);
#elif TYPE == 13
    return min(((((128 - s) * b) + (s << 7)) * 2) >> 8, 255);
#else
    return s;
#endif
}

float Pick(vec4 s, vec4 b, int selector) { return selector < 4 ? s[selector] : b[selector - 4]; }

int MultiplyAlphaOnly(int sA, int bA, int a) { return ((sA << 16) + (((sA * bA) >> 8) - sA) * (a * 255)) >> 16; }

void main()
{
#if TYPE == 1
    vec4 sc = texture(Texture0, v_Uv);
    vec4 bc = texture(Texture1, v_BlendUv);
#if BASE
    ivec4 sel = ivec4(F[0]);
#else
    ivec4 sel = ivec4(SEL_R, SEL_G, SEL_B, SEL_A);
#endif
    Target0 = vec4(Pick(sc, bc, sel.x), Pick(sc, bc, sel.y), Pick(sc, bc, sel.z), Pick(sc, bc, sel.w));
    return;
#endif
    ivec4 s = Bytes(texture(Texture0, v_Uv));
    ivec4 b = Bytes(texture(Texture1, v_BlendUv));
    int a = int(F[0].x * 256.0);
    ivec4 o;
#if TYPE == 14
    int ba = (b.a * a) >> 8;
    uint n = uint(s.a * (256 - ba) + ba * 256);
    if (n == 0u) {
        Target0 = vec4(0.0);
        return;
    }
    uvec3 c = (uvec3(s.rgb) * uint(s.a) * uint(256 - ba) + uvec3(b.rgb) * uint(ba) * 256u) / n;
    o = ivec4(ivec3(c), int(n >> 8));
#elif TYPE == 15
    int ba = (b.a * a) >> 8;
    int outA = (s.a * (256 - ba) + ba * 256) >> 8;
    if (outA == 0) {
        Target0 = vec4(0.0);
        return;
    }
    o = ivec4(min(ivec3(255), (b.rgb * ba + s.rgb * s.a) / outA), outA);
#elif TYPE == 16
    o = ivec4(s.rgb, MultiplyAlphaOnly(s.a, b.a, a));
#elif TYPE == 17
    int newA = MultiplyAlphaOnly(s.a, b.a, a);
    o = s.a == 0 ? ivec4(0, 0, 0, newA) : ivec4((newA * min(ivec3(255), (s.rgb << 8) / s.a)) >> 8, newA);
#else
    int k = a * b.a;
    ivec3 x = ivec3(Blended(s.r, b.r), Blended(s.g, b.g), Blended(s.b, b.b));
    o = ivec4(((s.rgb << 16) + (x - s.rgb) * k) >> 16, s.a);
#endif
    Target0 = vec4(o & 255) / 255.0;
}
