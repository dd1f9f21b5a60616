#if defined(TEXTURE_ATLAS) && defined(NORMAL_MAP)
#include "Shared/TerrainTextureKM7.inc"
#endif

void main()
{
    vec3 N = normalize(vNormal);
    highp vec3 rel = vWorldPosition - uCameraPosition;
#if defined(TEXTURE_ATLAS) && defined(NORMAL_MAP)
    vec4 colour;
    vec2 spec;
    SampleTerrainTextures(colour, spec, N, vWorldPosition, rel, vec4(0.0), vec4(0.0));
    N = normalize(Mat4ToMat3(uViewMatrix) * N);
#endif
    gl_FragColor = vec4(N * 0.5 + 0.5, 1.0);
}
