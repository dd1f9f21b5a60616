// One Kawase pass: the mean of four diagonal bilinear taps.
#include "KawaseFilter.inc"

uniform float uSourceTexSlice;
uniform KAWASE_SAMPLER_TYPE sSourceTex;
// (1 / source width, 1 / source height, iteration)
uniform highp vec3 uSamplePixelSizeAndIteration;

in highp vec2 vTexCoord;

void main()
{
    vec3 t0, t1, t2, t3;
    KawaseFilter3(sSourceTex, vTexCoord, uSamplePixelSizeAndIteration.xy, uSamplePixelSizeAndIteration.z, t0, t1, t2,
                  t3, uSourceTexSlice);
    gl_FragColor = vec4((t0 + t1 + t2 + t3) * 0.25, 1.0);
}
