// The standard pixel shaders' colour operation CODE (the pixel-shader type of the blend mode,
// 0-6) on the texture colour t and the diffuse colour d, a being t.a x d.a.
vec3 ColorOp(vec4 t, vec4 d, float a)
{
#if CODE == 0
    return t.rgb * d.rgb;
#elif CODE == 1
    return mix(vec3(1.0), t.rgb * d.rgb, a);
#elif CODE == 2
    return (1.0 - t.rgb) * d.rgb;
#elif CODE == 3
    return 4.0 * t.rgb * d.rgb;
#elif CODE == 4
    return t.rgb * d.rgb * d.a;
#elif CODE == 5
    return (1.0 - t.rgb) * d.rgb * d.a;
#else
    return 4.0 * t.rgb * d.rgb * d.a;
#endif
}
