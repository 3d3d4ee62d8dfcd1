// The constant blocks 0 and 1 of the vertex shaders of the lit draws (model and standard 3D).
layout(std140) uniform VsConstants0
{
    vec4 Lights[42];  // six lights of seven rows: type (+ the enabled flag the standard 3D draws
                      // write), position + range^2, direction + falloff, diffuse + cos(phi/2),
                      // specular + 1/(cos(theta/2)-cos(phi/2)), ambient, attenuation 0-2
    vec4 MaterialDiffuse;
    vec4 MaterialSpecular;
    vec4 AmbientEmissive;
    vec4 MaterialPower;
    vec4 Fog;  // end/(end-start), -1/(end-start), density, e
    vec4 FogColor;
};
layout(std140) uniform VsConstants1
{
    mat4 DrawArea;
    mat4 Projection;
    vec4 View[3];
    vec4 World[3];
    vec4 Outline;
    vec4 VertexFlags;  // x vertex diffuse, y vertex specular, z specular on
};
