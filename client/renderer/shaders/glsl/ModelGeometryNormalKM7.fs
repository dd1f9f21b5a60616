#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#include "Shared/StippleCutoutUtils.inc"
#if defined(TEXTURE_ATLAS) && (defined(ALPHA_ENABLED) || defined(USE_NORMAL_MAP))
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#endif

// View-space normals of layered materials: sampling, tests and normal mapping only with the
// atlas and alpha or a normal map.
void main()
{
    vec3 N = normalize(vNormal);
#if defined(TEXTURE_ATLAS) && (defined(ALPHA_ENABLED) || defined(USE_NORMAL_MAP))
    highp vec3 rel = vWorldPosition - uCameraPosition;
    float batchFlags = vMaterialSettingsSlotXY_BatchFlags.z;
    vec4 albedo = vec4(1.0);
    vec4 second = vec4(0.0, 0.5, 1.0, 0.5);
    vec4 third = vec4(0.0);
    vec2 dUVdx = vec2(0.0);
    vec2 dUVdy = vec2(0.0);
    vec3 dPdx = vec3(0.0);
    vec3 dPdy = vec3(0.0);
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY_BatchFlags.xy, settings);
    vec2 uv = vTextureUV + fract(settings.uvAnim * uTextureAnimationTime);
    CalculateDerivatives(dUVdx, dUVdy, dPdx, dPdy, vTextureUV, rel);
    SampleTexturesKM7(albedo, second, third, uv, settings, batchFlags, dUVdx, dUVdy);
#if defined(ALPHA_ENABLED)
    float a = albedo.a;
#if defined(VERTEX_COLOUR)
    a *= vVertexAlbedo.a;
#endif
    if (a <= uAlphaTestThreshold) {
        discard;
    }
#endif
#if defined(STIPPLE_TRANSPARENCY_CUTOUT) && defined(VIEWPORTLOOKUPSCALE)
    if (IsStippleCutoutVisible(rel, gl_FragCoord.xy * uViewportLookupScale.xy, gl_FragCoord.xy)) {
        discard;
    }
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
#if defined(ALPHA_ENABLED)
    float p = a;
#else
    float p = albedo.a;
#endif
    if (!IsStipplePixelVisible(rel, gl_FragCoord.xy, p)) {
        discard;
    }
#endif
#if defined(USE_NORMAL_MAP)
    vec3 n = UnpackNormal(second.yzw, settings.normalScale);
#if defined(PER_FRAGMENT_TANGENTS)
    N = ApplyNormalMap(n, N, dPdx, dPdy, dUVdx, dUVdy);
#else
    N = ApplyNormalMap(n, N, vTangent);
#endif
    N = normalize(Mat4ToMat3(uViewMatrix) * N);
#endif
#endif
    gl_FragColor = vec4(N * 0.5 + 0.5, 1.0);
}
