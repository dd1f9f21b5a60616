#include "Shared/DepthUtils.inc"
#include "Shared/ViewportMap/ViewportMap.inc"
#if defined(SUNLIGHT_SHADOWS) && defined(VOLUMETRIC_SCATTERING)
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#endif

void main()
{
#if defined(CLIP_PLANE)
    if (dot(vWorldPosition, uClipPlane) < 0.0) {
        discard;
    }
#endif
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY, settings);
    vec4 texel;
    vec4 second;
    vec4 unused;
#if defined(HDR_SCALE)
    getTexel_inner(2.0, vTextureUV, settings.textureMeta1, settings.textureMeta2, vec3(1.0), uAtlasMeta, 0.0,
                   uTextureAtlas, texel, second, unused);
#if defined(ETC_CHANNEL_SWIZZLE)
    second = second.wyzx;
#endif
    texel = HDRScale(texel, second.r);
#else
    getTexel_inner(1.0, vTextureUV, settings.textureMeta1, vec3(1.0), vec3(1.0), uAtlasMeta, 0.0, uTextureAtlas,
                   texel, second, unused);
#endif
    vec4 tint = vVertexAlbedo;
#if defined(VIEWPORTMAP)
    texel.rgb = SampleViewportMapColour(gl_FragCoord.xy, settings.viewportMapUVScaleAndAnim);
    tint.rgb = vec3(1.0);
#endif
    vec4 c = tint * texel;
#if (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)) || defined(FOG_DISTANCE)
    vec3 outScattering = vOutScattering;
    vec3 inScattering = vInScattering;
#if defined(SUNLIGHT_SHADOWS) && defined(VOLUMETRIC_SCATTERING)
    highp vec3 toFragment = vWorldPosition.xyz - uCameraPosition;
    highp float distance = length(toFragment);
    vec4 march = GetScatteredInRay2(8, toFragment / max(distance, 1e-6), distance, 0.0);
    vec3 transmittance;
    vec3 scattered;
    GetInAndOutScattering(march, transmittance, scattered);
    outScattering *= transmittance;
    inScattering += scattered;
#endif
    c.rgb = ApplyInOutScattering(c.rgb, outScattering, inScattering);
#endif
#if defined(REFRACTION) && defined(SOFT_PARTICLES)
    highp float sceneDepth = texture2DLodCompat(uRefractionDepth, gl_FragCoord.xy * uViewportLookupScale.xy, 0.0).r;
    sceneDepth = GetViewSpaceDepth(sceneDepth, uZBufferParams.xyz);
    c.a *= clamp((sceneDepth - vViewSpaceDepth) * uParticleInvSoftScale, 0.0, 1.0);
#endif
    if (c.a <= 0.001) {
        discard;
    }
    gl_FragColor = c;
}
