// One Kawase pass over the scene for the near (SCENE_BLUR_NEAR) or far (SCENE_BLUR_FAR) field,
// with bokeh highlights.
#include "DepthOfFieldShared.inc"

uniform highp vec3 uSamplePixelSizeAndIteration;
uniform vec4 uBokehParams;
uniform highp vec2 uFocusSize;
uniform sampler2D sSourceTex;
uniform sampler2D sFocusTex;
uniform highp sampler2D sSourceDepthTex;

in highp vec2 vTexCoord;

void main()
{
    highp vec2 px = uSamplePixelSizeAndIteration.xy;
    float iteration = uSamplePixelSizeAndIteration.z;
    vec2 focus = texture2DLodCompat(sFocusTex, vTexCoord, 0.0).xy;
#ifdef SCENE_BLUR_NEAR
    float w = focus.x;
#else
    float w = focus.y;
#endif
    if (w == 0.0) {
#ifdef SCENE_BLUR_NEAR
        vec4 f = KawaseFilter1(sFocusTex, vTexCoord, uFocusSize, iteration);
        if (f.x + f.y + f.z + f.w > 0.0) {
            gl_FragColor = vec4(texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb, 1.0);
            return;
        }
#endif
        discard;
    }
    vec3 t[4];
    KawaseFilter3(sSourceTex, vTexCoord, px, iteration, t[0], t[1], t[2], t[3], 0.0);
    vec4 m = vec4(1.0);
#ifdef SCENE_BLUR_FAR
    highp vec4 p = GetViewSpaceDepth(KawaseFilter1(sSourceDepthTex, vTexCoord, px, iteration), uZBufferParams.xyz) -
                   uDofFocalPoint;
    m = max(step(vec4(uDofParams.x + 0.1 * uDofParams.y), -p), step(vec4(uDofParams.z + 0.1 * uDofParams.w), p));
#endif
    vec3 sum = vec3(0.0);
    vec3 highlight = vec3(0.0);
    float n = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (isnan(t[i].r)) {
            m[i] = 0.0;
        }
        vec3 c = m[i] > 0.0 ? t[i] : vec3(0.0);
        sum += c;
        highlight = max(highlight, c);
        n += m[i];
    }
    vec3 r = sum / max(1.0, n);
    vec3 peak = highlight;
    vec3 q = highlight;
#ifdef SCENE_BLUR_FAR
    if (n < 0.5) {
        peak = vec3(0.0);
        q = vec3(0.0);
        r = texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb;
    }
    q *= uBokehParams.w;
#else
    q *= uBokehParams.z;
#endif
    gl_FragColor = vec4(mix(r, q, smoothstep(uBokehParams.xxx, uBokehParams.yyy, peak)), 1.0);
}
