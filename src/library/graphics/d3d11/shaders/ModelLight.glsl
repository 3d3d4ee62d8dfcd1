// One light of the model shaders at a view-space point p with the unit normal: its ambient added
// to ambient, its diffuse (times diffuseColor) to diffuse, its specular (before the material's
// specular colour) to specular, its facing term to level; a shadow scales all but the ambient.
// LIGHT_ROWS names the six lights' rows (seven each: type, position + range^2, direction +
// falloff, diffuse + cos(phi/2), specular + 1/(cos(theta/2)-cos(phi/2)), ambient, attenuation
// 0-2), MATERIAL_POWER the specular power, SPECULAR_ON the specular switch (off: no specular
// terms; the switch is uniform); type: 1 point, 2 spot, 3 directional.
void AddLight(int n, int type, vec3 p, vec3 normal, vec4 diffuseColor, inout vec3 ambient, inout vec3 diffuse,
              inout vec3 specular, inout float level)
{
    vec4 position = LIGHT_ROWS[7 * n + 1];
    vec4 direction = LIGHT_ROWS[7 * n + 2];
    vec3 toLight;
    float attenuation = 1.0;
    if (type == 3) {
        toLight = -normalize(direction.xyz);
    } else {
        vec3 d = position.xyz - p;
        float distance2 = dot(d, d);
        if (distance2 > position.w) return;
        float distance = sqrt(distance2);
        toLight = d / max(distance, 1e-20);
        vec4 a = LIGHT_ROWS[7 * n + 6];
        attenuation = 1.0 / max(a.x + a.y * distance + a.z * distance2, 1e-20);
        if (type == 2) {
            float rho = dot(-toLight, normalize(direction.xyz));
            float cosPhi = LIGHT_ROWS[7 * n + 3].w;
            if (rho <= cosPhi) attenuation = 0.0;
            else
                attenuation *= clamp(
                    pow(clamp((rho - cosPhi) * LIGHT_ROWS[7 * n + 4].w, 0.0, 1.0), max(direction.w, 1e-6)), 0.0, 1.0);
        }
    }
    float nl = max(dot(normal, toLight), 0.0);
    level += nl * attenuation;
    ambient += LIGHT_ROWS[7 * n + 5].rgb * attenuation;
    diffuse += LIGHT_ROWS[7 * n + 3].rgb * diffuseColor.rgb * nl * attenuation;
    if (SPECULAR_ON && nl > 0.0) {
        vec3 h = normalize(toLight - normalize(p));
        specular += LIGHT_ROWS[7 * n + 4].rgb * pow(max(dot(normal, h), 0.0), MATERIAL_POWER) * attenuation;
    }
}
