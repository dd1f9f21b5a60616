void main()
{
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY, settings);
    vec4 albedo;
    vec4 second;
    vec4 unused;
#if defined(HDR_SCALE)
    getTexel_inner(2.0, vTextureUV, settings.textureMeta1, settings.textureMeta2, vec3(1.0), uAtlasMeta,
                   settings.wrapping, uTextureAtlas, albedo, second, unused);
#if defined(ETC_CHANNEL_SWIZZLE)
    second = second.wyzx;
#endif
    albedo = HDRScale(albedo, second.r);
#else
    getTexel_inner(1.0, vTextureUV, settings.textureMeta1, vec3(1.0), vec3(1.0), uAtlasMeta, settings.wrapping,
                   uTextureAtlas, albedo, second, unused);
#endif
    vec4 c = albedo * vVertexAlbedo;
    c = c * c;
    if (c.a <= uAlphaTestThreshold) {
        discard;
    }
#if (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)) || defined(FOG_DISTANCE)
    c.rgb = ApplyInOutScattering(c.rgb, vOutScattering, vInScattering);
#endif
    gl_FragColor = c;
}
