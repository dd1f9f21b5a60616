// Spreads the focus factors: 0.4 times the sum of four Kawase taps.
#include "DepthOfFieldShared.inc"

uniform highp vec3 uSamplePixelSizeAndIteration;
uniform sampler2D sSourceTex;

in highp vec2 vTexCoord;

void main()
{
    vec4 t, n;
    KawaseFilter2(sSourceTex, vTexCoord, uSamplePixelSizeAndIteration.xy, uSamplePixelSizeAndIteration.z, t, n, 0.0);
    gl_FragColor = vec4((t.xy + t.zw + n.xy + n.zw) * 0.4, 0.0, 1.0);
}
