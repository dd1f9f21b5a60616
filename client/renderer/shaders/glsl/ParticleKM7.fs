#include "Shared/DepthUtils.inc"
#include "Shared/ViewportMap/ViewportMap.inc"

void main()
{
#if defined(CLIP_PLANE)
    if (dot(vWorldPosition, uClipPlane) < 0.0) {
        discard;
    }
#endif
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY, settings);
    vec4 albedo = vec4(1.0);
    vec4 second = vec4(0.0, 0.5, 1.0, 0.5);
    vec4 third = vec4(0.0);
    getTexel_inner(3.0, vTextureUV, settings.textureMeta1, settings.textureMeta2, settings.textureMeta3, uAtlasMeta,
                   0.0, uTextureAtlas, albedo, second, third);
#if defined(ETC_CHANNEL_SWIZZLE)
    second = second.wyzx;
    third = third.xwzy;
#endif
    vec4 tint = vVertexAlbedo;
#if defined(VIEWPORTMAP)
    albedo.rgb = SampleViewportMapColour(gl_FragCoord.xy, settings.viewportMapUVScaleAndAnim);
    tint.rgb = vec3(1.0);
#endif
    vec4 c = tint * albedo;
    vec3 e = mix(c.rgb, settings.emissiveColourAndEmissiveSource.rgb, settings.emissiveColourAndEmissiveSource.a);
    e += e * settings.emissiveScale;
    c.rgb = mix(c.rgb, e, second.r);
#if (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)) || defined(FOG_DISTANCE)
    c.rgb = ApplyInOutScattering(c.rgb, vOutScattering, vInScattering);
#endif
#if defined(REFRACTION) && defined(SOFT_PARTICLES)
    highp float sceneDepth = texture2DMultisample(uRefractionDepth, gl_FragCoord.xy * uViewportLookupScale.xy,
                                                  uViewportLookupScale.zw).r;
    sceneDepth = GetViewSpaceDepth(sceneDepth, uZBufferParams.xyz);
    c.a *= clamp((sceneDepth - vViewSpaceDepth) * uParticleInvSoftScale, 0.0, 1.0);
#endif
    if (c.a <= 0.001) {
        discard;
    }
    gl_FragColor = c;
}
