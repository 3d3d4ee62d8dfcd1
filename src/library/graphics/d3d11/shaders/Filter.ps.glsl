#version 330 core
// Graph filter passes, drawn with the simple transfer. KIND: 0 monotone, 1 Gaussian blur (TAPS
// weights), 2 down-scale (FACTOR), 3 brightness clip (GREATER, FILL), 4 hue/saturation/brightness
// (HLOCK), 5 invert, 6 levels, 7 two colours, 8 gradient map (REVERSE), 9 to premultiplied alpha,
// 10 from premultiplied alpha. Constants: F[0] .. as the back end writes them for each kind.
layout(std140) uniform PsConstants3
{
    vec4 F[16];
};
uniform sampler2D Texture0;
#if KIND == 6 || KIND == 8
uniform sampler2D Texture1;
#endif
in vec2 v_Uv;
in vec2 v_BlendUv;
out vec4 Target0;

// Bytes of a colour as the CPU kernels see them.
vec3 Bytes(vec3 c) { return floor(c * 255.0 + 0.5); }

void main()
{
#if KIND == 1
    // Weights F[0..3]; offset pairs F[4..11] (two per vector); the source rectangle's texel-centre
    // bounds in F[12]. Each weight after the first falls on the mean of two neighbouring texels.
    vec2 lo = F[12].xy, hi = F[12].zw;
    vec4 sum = F[0].x * texture(Texture0, clamp(v_Uv, lo, hi));
    for (int j = 1; j < TAPS; ++j) {
        float w = F[j / 4][j % 4];
        vec4 pair = F[4 + j / 2];
        vec2 offset = (j % 2) == 0 ? pair.xy : pair.zw;
        sum += w * (texture(Texture0, clamp(v_Uv + offset, lo, hi)) + texture(Texture0, clamp(v_Uv - offset, lo, hi)));
    }
    Target0 = sum;
#elif KIND == 2
    // Offset pairs from F[0] (two per vector); each sample averages a 2 x 2 block. The average is
    // truncated to the byte below, as the CPU kernel shifts its sums.
    vec2 lo = F[8].xy, hi = F[8].zw;
    vec4 sum = vec4(0.0);
    const int samples = FACTOR == 2 ? 1 : FACTOR == 4 ? 4 : 16;
    for (int i = 0; i < samples; ++i) {
        vec4 pair = F[i / 2];
        vec2 offset = (i % 2) == 0 ? pair.xy : pair.zw;
        sum += texture(Texture0, clamp(v_Uv + offset, lo, hi));
    }
    Target0 = floor(sum / float(samples) * 255.0 + 0.01) / 255.0;
#else
    vec4 t = texture(Texture0, v_Uv);
#if KIND == 0
    float y = dot(t.rgb, F[0].xyz);
    Target0 = vec4(clamp(vec3(y) + F[1].xyz, 0.0, 1.0), t.a);
#elif KIND == 3
    float y = dot(t.rgb, F[1].xyz);
#if GREATER
    bool hit = y > F[0].x;
#else
    bool hit = y < F[0].x;
#endif
#if FILL
    Target0 = hit ? F[2] : t;
#else
    if (hit) discard;
    Target0 = t;
#endif
#elif KIND == 4
    // F[0] = (hue in sixths, saturation factor, brightness, 0).
    vec3 c = t.rgb;
    float b = F[0].z;
    c = b > 0.0 ? c + (1.0 - c) * b : c * (1.0 + b);
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float l = (mx + mn) * 0.5;
    float d = mx - mn;
    float sat = d <= 0.0 ? 0.0 : d / (l <= 0.5 ? mx + mn : 2.0 - mx - mn);
#if HLOCK
    float hue = F[0].x;
    if (hue >= 6.0) hue -= 6.0;
#else
    float hue = 0.0;
    if (d > 0.0) {
        vec3 h = (vec3(mx) - c) / d;
        hue = c.r == mx ? h.b - h.g : c.g == mx ? h.r - h.b + 2.0 : h.g - h.r + 4.0;
        if (hue < 0.0) hue += 6.0;
    }
    hue += F[0].x;
    if (hue < 0.0) hue += 6.0;
    else if (hue >= 6.0) hue -= 6.0;
#endif
    float s = min(1.0, (F[0].y + 1.0) * sat);
    float f = fract(hue);
    int sixth = int(floor(hue));
    vec3 o = sixth == 0 ? vec3(1.0, f, 0.0) : sixth == 1 ? vec3(1.0 - f, 1.0, 0.0) : sixth == 2 ? vec3(0.0, 1.0, f)
           : sixth == 3 ? vec3(0.0, 1.0 - f, 1.0) : sixth == 4 ? vec3(f, 0.0, 1.0) : vec3(1.0, 0.0, 1.0 - f);
    o = o + (vec3(0.5) - o) * (1.0 - s);
    o = l <= 0.5 ? o * (2.0 * l) : o + (1.0 - o) * ((l - 0.5) * 2.0);
    Target0 = vec4(o, t.a);
#elif KIND == 5
    Target0 = vec4(1.0 - t.rgb, t.a);
#elif KIND == 6
    // F[0] = (input minimum, 1 / (input maximum - minimum) or -1 for equal bounds, output minimum,
    // output maximum); the gamma table is the second image's first row, 256 texels.
    vec3 x = F[0].y < 0.0 ? step(vec3(F[0].x), t.rgb) : (t.rgb - F[0].x) * F[0].y;
    ivec3 i = ivec3(clamp(floor(x * 256.0), 0.0, 255.0));
    vec3 v = vec3(texelFetch(Texture1, ivec2(i.r, 0), 0).r, texelFetch(Texture1, ivec2(i.g, 0), 0).r,
                  texelFetch(Texture1, ivec2(i.b, 0), 0).r);
    Target0 = vec4(v * (F[0].w - F[0].z) + F[0].z, t.a);
#elif KIND == 7
    Target0 = dot(t.rgb, F[0].xyz) < F[0].w ? F[1] : F[2];
#elif KIND == 8
    // F[1] = (gradient x, y in its texture, gradient width, 0): column (i x width) / 256 of the
    // gradient's first row for the luminance byte i.
    int i = int(floor(dot(Bytes(t.rgb), vec3(1224.0, 2404.0, 466.0)) / 4096.0));
#if REVERSE
    i = 255 - i;
#endif
    int column = (i * int(F[1].z)) / 256;
    Target0 = texelFetch(Texture1, ivec2(int(F[1].x) + column, int(F[1].y)), 0);
#elif KIND == 9
    Target0 = vec4(t.rgb * t.a, t.a);
#elif KIND == 10
    Target0 = t.a <= 0.0 ? vec4(0.0) : vec4(min(vec3(1.0), t.rgb / t.a), t.a);
#endif
#endif
}
