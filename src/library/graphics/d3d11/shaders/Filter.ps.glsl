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
// A constant colour as the kernels pack it: each component x 255 truncated, clamped.
vec4 Packed(vec4 c) { return clamp(trunc(c * 255.0), 0.0, 255.0) / 255.0; }

void main()
{
#if KIND == 1
    // Weights F[0..3]; offset pairs F[4..11] (two per vector); the picture's texel-centre bounds
    // in F[12]. Each weight after the first falls on the mean of two neighbouring texels.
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
    vec4 sum = vec4(0.0);
    const int samples = FACTOR == 2 ? 1 : FACTOR == 4 ? 4 : 16;
    for (int i = 0; i < samples; ++i) {
        vec4 pair = F[i / 2];
        vec2 offset = (i % 2) == 0 ? pair.xy : pair.zw;
        sum += texture(Texture0, v_Uv + offset);
    }
    Target0 = floor(sum / float(samples) * 255.0 + 0.01) / 255.0;
#else
    vec4 t = texture(Texture0, v_Uv);
#if KIND == 0
    // The kernel's rule: luminance in 1/4096 byte steps plus the colour offsets truncated to them
    // (F[0] holds the weights the steps come from).
    int y = int(dot(Bytes(t.rgb), vec3(1224.0, 2404.0, 466.0)));
    ivec3 offsets = ivec3(F[1].xyz * 255.0 * 4096.0);
    Target0 = vec4(vec3(clamp((ivec3(y) + offsets) >> 12, 0, 255)) / 255.0, t.a);
#elif KIND == 3
    // The kernel's rule: luminance in 1/4096 byte steps against the threshold truncated to them
    // (F[1] holds the weights the steps come from).
    float y = dot(Bytes(t.rgb), vec3(1224.0, 2404.0, 466.0));
    float limit = trunc(F[0].x * 255.0 * 4096.0);
#if GREATER
    bool hit = y > limit;
#else
    bool hit = y < limit;
#endif
#if FILL
    Target0 = hit ? Packed(F[2]) : t;
#else
    if (hit) discard;
    Target0 = t;
#endif
#elif KIND == 4
    // F[0] = (hue in sixths, saturation factor, brightness, 0); from there on the CPU kernel's
    // integer steps (8.8 fixed point, hue 0-1535), so both paths give the same bytes.
    int hue = int(F[0].x * 256.0);
    int sat = int(F[0].y * 256.0);
    int bt = int(F[0].z * 256.0);
    ivec3 c = ivec3(Bytes(t.rgb));
    c = bt > 0 ? c + (((255 - c) * bt) >> 8) : (c * (bt + 256)) >> 8;
    int mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    int l = (mx + mn) >> 1;
    int s = mx == mn ? 0 : ((mx - mn) << 8) / (l <= 128 ? mx + mn : 512 - mx - mn);
    int h = 0;
#if HLOCK
    h = hue >= 1536 ? hue - 1536 : hue;
#else
    if (mx != mn) {
        int d = mx - mn;
        ivec3 e = ((ivec3(mx) - c) << 8) / d;
        h = c.r == mx ? e.b - e.g : c.g == mx ? e.r - e.b + 512 : e.g - e.r + 1024;
        if (h < 0) h += 1536;
    }
    h += hue;
    if (h < 0) h += 1536;
    else if (h >= 1536) h -= 1536;
#endif
    int newS = min(256, ((sat + 256) * s) >> 8);
    int f = h & 255;
    int sixth = h >> 8;
    ivec3 o = sixth == 0 ? ivec3(255, f, 0) : sixth == 1 ? ivec3(255 - f, 255, 0) : sixth == 2 ? ivec3(0, 255, f)
            : sixth == 3 ? ivec3(0, 255 - f, 255) : sixth == 4 ? ivec3(f, 0, 255) : ivec3(255, 0, 255 - f);
    o = o + (((128 - o) * (256 - newS)) >> 8);
    o = l <= 128 ? (o * 2 * l) >> 8 : o + ((((255 - o) * (l - 128)) * 2) >> 8);
    o &= 255;
    Target0 = vec4(vec3(o) / 255.0, t.a);
#elif KIND == 5
    Target0 = vec4(1.0 - t.rgb, t.a);
#elif KIND == 6
    // F[0] = (input minimum, 1 / (input maximum - minimum) or -1 for equal bounds, output minimum,
    // output maximum); F[1] = the same bounds in whole bytes (minimum, range, output minimum, output
    // range), with which the kernel's integer steps are followed. The gamma table is the second
    // image's first row, 256 texels.
    ivec4 k = ivec4(F[1]);
    ivec3 c = ivec3(Bytes(t.rgb));
    ivec3 i;
    for (int n = 0; n < 3; ++n) {
        if (k.y == 0) i[n] = c[n] < k.x ? 0 : 255;
        else i[n] = c[n] < k.x ? 0 : clamp(((c[n] - k.x) * 256) / k.y, 0, 255);
    }
    ivec3 v = ivec3(floor(vec3(texelFetch(Texture1, ivec2(i.r, 0), 0).r, texelFetch(Texture1, ivec2(i.g, 0), 0).r,
                               texelFetch(Texture1, ivec2(i.b, 0), 0).r) * 255.0 + 0.5));
    Target0 = vec4(vec3((v * k.w + (k.z << 8)) >> 8) / 255.0, t.a);
#elif KIND == 7
    // F[0].w = threshold / 255 of a whole-byte threshold; compared as the kernel compares.
    float y = dot(Bytes(t.rgb), vec3(1224.0, 2404.0, 466.0));
    Target0 = Packed(y < floor(F[0].w * 255.0 + 0.5) * 4096.0 ? F[1] : F[2]);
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
    // Bytes as the kernel computes them: c x a / 256, and back c x 255 / a.
    int a = int(floor(t.a * 255.0 + 0.5));
    Target0 = vec4(vec3((ivec3(Bytes(t.rgb)) * a) >> 8) / 255.0, t.a);
#elif KIND == 10
    int a = int(floor(t.a * 255.0 + 0.5));
    Target0 = a == 0 ? vec4(0.0) : vec4(vec3(min(ivec3(255), (ivec3(Bytes(t.rgb)) * 255) / a)) / 255.0, t.a);
#endif
#endif
}
