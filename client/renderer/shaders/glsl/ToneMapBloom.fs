// The composite: scene plus bloom, tone mapped against the average luminance, clamped, to
// display gamma, then colour corrected. The scene's alpha is kept.
#include "ColourCorrection.inc"

uniform float uMinBlackLum;
uniform float uMaxWhiteLum;
uniform float uExposureKey;
uniform float uMinAutoExposure;
uniform float uMaxAutoExposure;
uniform float uBloomScale;
#ifdef BLUE_SHIFT_ENABLED
uniform float uBlueShiftCoef;
#endif
uniform sampler2D sSceneHDRTex;
uniform sampler2D sAvgLumTex;
uniform sampler2D sBloomTex;

in highp vec2 vTexCoord;

void main()
{
    vec4 u = texture2DLodCompat(sSceneHDRTex, vTexCoord, 0.0);
    vec3 f = u.rgb;
#ifdef BLOOM_ENABLED
    f += texture2DLodCompat(sBloomTex, vTexCoord, 0.0).rgb * uBloomScale;
#endif
#ifdef TONE_MAPPING_ENABLED
    highp float a = UnpackLuminanceExpFloat(texture2DLodCompat(sAvgLumTex, vec2(0.0, 0.0), 0.0));
#ifdef BLUE_SHIFT_ENABLED
    f = BlueShift(f, a, uExposureKey, uBlueShiftCoef);
#endif
    f = ToneMap(f, a, uMinBlackLum, uMaxWhiteLum, uExposureKey, uMinAutoExposure, uMaxAutoExposure);
#endif
    f = clamp(f, vec3(0.0), vec3(1.0));
#ifdef OUTPUT_SRGB
    f = LinearToSRGBThornvale(f);
#endif
#ifdef COLOUR_CORRECTION_ENABLED
    f = ColourCorrect(f);
#endif
    gl_FragColor = vec4(f, u.a);
}
