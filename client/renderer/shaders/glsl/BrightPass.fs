// The parts of the scene brighter than the threshold, clamped to the maximum exposure.
uniform float uMaxAutoExposure;
uniform float uBrightnessThreshold;
uniform sampler2D sSceneHDRTex;
uniform sampler2D sAvgLumTex;
#ifdef BRIGHT_PASS_TONEMAP_ENABLED
uniform float uExposureKey;
uniform float uMinAutoExposure;
uniform float uMinBlackLum;
uniform float uMaxWhiteLum;
#endif

in highp vec2 vTexCoord;

void main()
{
    vec3 e = texture2DLodCompat(sSceneHDRTex, vTexCoord, 0.0).rgb;
    float l = CalculateLuminance(e);
    if (l > uBrightnessThreshold) {
#ifdef BRIGHT_PASS_TONEMAP_ENABLED
        highp float a = UnpackLuminanceFloat(texture2DLodCompat(sAvgLumTex, vec2(0.5, 0.5), 0.0));
        gl_FragColor = vec4(ToneMap(e, a, uMinBlackLum, uMaxWhiteLum, uExposureKey, uMinAutoExposure, uMaxAutoExposure), 1.0);
#else
        gl_FragColor = vec4(clamp(e, vec3(0.0), vec3(uMaxAutoExposure)), 1.0);
#endif
    } else {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    }
}
