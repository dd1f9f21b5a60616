// The sky box's fragment stage: one of the two sky cube maps, or with SKYBOX_TRANSITION their
// mix by uSkyBoxInterpolant; sky scattering, the angle fog and the sun glow when their features
// are on (scattering needs the sunlight block as well), then uExposure added.
void main()
{
    vec3 dir = normalize(vViewSpaceNormal);
#if defined(SKYBOX_TRANSITION)
    vec3 a = textureCubeSRGB(uSkyBoxMap1, dir).rgb;
    vec3 b = textureCubeSRGB(uSkyBoxMap2, dir).rgb;
    if (!uSkyBoxUseFirst) a = b;
    if (!uSkyBoxUseSecond) b = a;
    vec4 colour = vec4(mix(a, b, uSkyBoxInterpolant), 1.0);
#else
    vec4 colour = vec4(textureCubeSRGB(uSkyBoxMap2, dir).rgb, 1.0);
#endif
#if defined(LIGHT_SCATTERING) || defined(FOG_DISTANCE)
    vec3 d = vec3(dir.x, dir.y, -dir.z);
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING) && defined(SKYBOX_LIGHT_SCATTERING)
    vec3 outScattering, inScattering;
    ComputeInOutScattering(d, vViewVectorAndLength.w, uInvSunDirection, outScattering, inScattering);
    colour.rgb = ApplyInOutScattering(colour.rgb, outScattering, inScattering);
#endif
#if defined(FOG_DISTANCE)
    colour.rgb = mix(colour.rgb, uFogColour.rgb, FogBasedOnAngle(d));
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING) && defined(FOG_DISTANCE)
    colour.rgb += pow(max(dot(uInvSunDirection, d), 0.0), 128.0 * uFogParams.z) *
                  min(uFogParams.z * d.y, 1.0);
#endif
    colour.rgb += vec3(uExposure);
    gl_FragColor = colour;
}
