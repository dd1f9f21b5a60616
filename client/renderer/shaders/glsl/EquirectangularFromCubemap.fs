// A latitude-longitude panorama of a cube map: v = 0 looks down, u runs around from -z.
uniform samplerCube sCubeMap;

in highp vec2 vTexCoord;

void main()
{
    const float s = 3.14158;
    vec2 uv = vTexCoord;
    float p = sin(uv.y * s);
    vec3 direction = vec3(sin(2.0 * s * uv.x) * p, -cos(s * uv.y), -cos(2.0 * s * uv.x) * p);
    gl_FragColor = vec4(textureCube(sCubeMap, direction).rgb, 1.0);
}
