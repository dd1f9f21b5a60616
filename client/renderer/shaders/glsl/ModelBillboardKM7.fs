void main()
{
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY, settings);
    vec4 albedo = vec4(1.0);
    vec4 second = vec4(0.0, 0.5, 1.0, 0.5);
    vec4 third = vec4(0.0);
    getTexel_inner(3.0, vTextureUV, settings.textureMeta1, settings.textureMeta2, settings.textureMeta3, uAtlasMeta,
                   settings.wrapping, uTextureAtlas, albedo, second, third);
#if defined(ETC_CHANNEL_SWIZZLE)
    second = second.wyzx;
    third = third.xwzy;
#endif
    vec4 c = albedo * vVertexAlbedo;
    c = c * c;
    if (c.a <= uAlphaTestThreshold) {
        discard;
    }
    vec3 e = mix(c.rgb, settings.emissiveColourAndEmissiveSource.rgb, settings.emissiveColourAndEmissiveSource.a);
    e += e * settings.emissiveScale;
    c.rgb = mix(c.rgb, e, second.r);
#if (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)) || defined(FOG_DISTANCE)
    c.rgb = ApplyInOutScattering(c.rgb, vOutScattering, vInScattering);
#endif
    gl_FragColor = c;
}
