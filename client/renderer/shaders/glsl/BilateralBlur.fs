// One direction of a depth-aware blur: six taps around the centre, each weighted by its base
// weight and by how close its depth lies to the centre's (the falloff scales the difference).
uniform sampler2D sSourceTex;
uniform highp sampler2D sDepthTex;
// (step x, step y) in texture coordinates, the depth falloff, unused.
uniform highp vec4 uBilateralBlurDirectionAndDepthFalloff;

in highp vec2 vTexCoord;

#include "UndefineInOut.inc"
void AddWeightedSample(inout vec4 sum, inout float weightSum, highp vec2 uv, highp float centreDepth,
                       float baseWeight)
{
    highp float depth = texture2DLodCompat(sDepthTex, uv, 0.0).x;
    highp float difference = abs(depth - centreDepth) * uBilateralBlurDirectionAndDepthFalloff.z;
    float weight = exp(-(difference * difference)) * baseWeight;
    sum += texture2D(sSourceTex, uv) * weight;
    weightSum += weight;
}
#include "DefineInOut.inc"

void main()
{
    highp vec2 stepUV = uBilateralBlurDirectionAndDepthFalloff.xy;
    highp float centreDepth = texture2DLodCompat(sDepthTex, vTexCoord, 0.0).x;
    vec4 sum = texture2D(sSourceTex, vTexCoord);
    float weightSum = 1.0;
    AddWeightedSample(sum, weightSum, vTexCoord - 3.0 * stepUV, centreDepth, 0.1);
    AddWeightedSample(sum, weightSum, vTexCoord - 2.0 * stepUV, centreDepth, 0.4);
    AddWeightedSample(sum, weightSum, vTexCoord - 1.0 * stepUV, centreDepth, 0.8);
    AddWeightedSample(sum, weightSum, vTexCoord + 1.0 * stepUV, centreDepth, 0.8);
    AddWeightedSample(sum, weightSum, vTexCoord + 2.0 * stepUV, centreDepth, 0.4);
    AddWeightedSample(sum, weightSum, vTexCoord + 3.0 * stepUV, centreDepth, 0.1);
    gl_FragColor = sum / weightSum;
}
