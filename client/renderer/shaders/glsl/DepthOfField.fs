// The composite: near and far blurs over the sharp scene by focus.
#include "DepthOfFieldShared.inc"

uniform sampler2D sSourceTex;
uniform sampler2D sBlurNearTex;
uniform sampler2D sBlurFarTex;
uniform sampler2D sFocusTex;
uniform highp sampler2D sSourceDepthTex;
uniform vec4 uBokehParams;

in highp vec2 vTexCoord;

void main()
{
    vec2 s = texture2DLodCompat(sFocusTex, vTexCoord, 0.0).xy;
    vec3 x = texture2DLodCompat(sSourceTex, vTexCoord, 0.0).rgb;
    vec3 d = x;
    if (s.x > 0.0) {
        vec3 u = texture2DLodCompat(sBlurNearTex, vTexCoord, 0.0).rgb;
        if (!isnan(u.r)) {
            d = mix(d, u, s.x);
        }
    }
    if (s.y > 0.0) {
        vec3 u = texture2DLodCompat(sBlurFarTex, vTexCoord, 0.0).rgb;
        highp float p = DofViewDepth(texture2DLodCompat(sSourceDepthTex, vTexCoord, 0.0).r) - uDofFocalPoint;
        float e = smoothstep(uDofParams.z, uDofParams.z + uDofParams.w, p);
        vec3 t = isnan(u.r) ? x : mix(x, u, e);
        gl_FragColor = vec4(mix(d, t, step(s.x, e)), 1.0);
    } else {
        gl_FragColor = vec4(d, 1.0);
    }
}
