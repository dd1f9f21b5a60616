// The near and far focus factors of each depth sample.
#include "DepthOfFieldShared.inc"

uniform highp sampler2D sSourceDepthTex;
uniform sampler2D sSourceTex;

in highp vec2 vTexCoord;

void main()
{
    gl_FragColor = vec4(GetFocus(texture2DLodCompat(sSourceDepthTex, vTexCoord, 0.0).r), 0.0, 1.0);
}
