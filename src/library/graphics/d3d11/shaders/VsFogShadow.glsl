// The fog factor and the shadow-map positions the lit 3D vertex shaders (model and standard 3D)
// write, after VsConstants.glsl and their outputs. FogFactor: FOG 0 off, 1 exponential, 2 squared
// exponential, 3 linear, from the view-space depth.
float FogFactor(float viewZ)
{
#if FOG == 1
    return clamp(1.0 / pow(Fog.w, abs(viewZ) * Fog.z), 0.0, 1.0);
#elif FOG == 2
    return clamp(1.0 / pow(Fog.w, (viewZ * Fog.z) * (viewZ * Fog.z)), 0.0, 1.0);
#elif FOG == 3
    return clamp(viewZ * Fog.y + Fog.x, 0.0, 1.0);
#else
    return 1.0;
#endif
}

#if SHADOW
// The position in each shadow map's clip space: row i of a map's rows is column i of its light
// view-projection.
void WriteShadowPositions(vec3 world)
{
    for (int m = 0; m < 3; ++m)
        v_Shadow[m] = vec4(dot(vec4(world, 1.0), ShadowRows[4 * m]), dot(vec4(world, 1.0), ShadowRows[4 * m + 1]),
                           dot(vec4(world, 1.0), ShadowRows[4 * m + 2]), dot(vec4(world, 1.0), ShadowRows[4 * m + 3]));
}
#endif
