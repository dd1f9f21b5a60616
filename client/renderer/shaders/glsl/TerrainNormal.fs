#if defined(TEXTURE_ATLAS) && defined(NORMAL_MAP)
#include "Shared/TerrainTexture.inc"
#endif
#if !defined(DA7_MATERIAL)
#include "Shared/StippleTransparencyUtils.inc"
#endif

void main()
{
    vec3 N = normalize(vNormal);
    highp vec3 rel = vWorldPosition - uCameraPosition;
#if defined(TEXTURE_ATLAS) && defined(NORMAL_MAP)
    vec4 colour;
    vec2 specularTerm;
#if defined(DA7_MATERIAL)
    SampleTerrainTextures(colour, specularTerm, N, vWorldPosition, rel, vec4(0.0), vec4(0.0));
#else
    float emissive = 0.0;
    SampleTerrainTextures(colour, specularTerm, N, vWorldPosition, rel, vec4(0.0), vec4(0.0), emissive);
#endif
    N = normalize(Mat4ToMat3(uViewMatrix) * N);
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    float alpha = 1.0;
    if (!IsStipplePixelVisible(rel, gl_FragCoord.xy, alpha))
    {
        discard;
    }
#endif
    gl_FragColor = vec4(N * 0.5 + 0.5, 1.0);
}
