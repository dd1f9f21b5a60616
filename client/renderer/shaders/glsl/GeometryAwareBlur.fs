// One direction of the separable depth-aware blur of the occlusion image: seven taps weighted by
// distance and by the difference of their linear depth from the centre's.
#include "Shared/DepthUtils.inc"

#define KERNEL_RADIUS 3
#if defined(BLUR_VERTICAL)
#define DIRECTION_SWIZZLE yx
#else
#define DIRECTION_SWIZZLE xy
#endif

uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform sampler2D uSSAOTexture;
// xyz the z-buffer parameters of linear depth, w depth sharpness
uniform highp vec4 uGeometryAwareBlurParams;

in highp vec2 vTextureUV;

highp float BlurTapDepth(ivec2 offset)
{
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    ivec2 size = ivec2(uViewportLookupScale.zw);
    ivec2 texel = clamp(ivec2(vTextureUV * uViewportLookupScale.zw) + offset, ivec2(0), size - 1);
    return texelFetch(uDepthTexture, texel, 0).r;
#else
    return texture2DLodCompat(uDepthTexture, vTextureUV + vec2(offset) * uViewportLookupScale.xy, 0.0).r;
#endif
}

// The occlusion at a constant texel offset along the blur direction.
#if defined(TEXTURE_OFFSET_AVAILABLE)
#define BLUR_TAP_OCCLUSION(o) textureLodOffset(uSSAOTexture, vTextureUV, 0.0, ivec2(o, 0).DIRECTION_SWIZZLE).r
#else
#define BLUR_TAP_OCCLUSION(o) texture2DLodCompat(uSSAOTexture, vTextureUV + vec2(ivec2(o, 0).DIRECTION_SWIZZLE) * uViewportLookupScale.xy, 0.0).r
#endif

// Adds the tap o texels along the direction, occlusion a, weighted by distance and depth.
void AddTap(float a, int o, highp float centre, inout float result, inout float weightSum)
{
    highp float z = BlurTapDepth(ivec2(o, 0).DIRECTION_SWIZZLE);
    highp float e = (GetViewSpaceDepth(z, uGeometryAwareBlurParams.xyz) - centre) * uGeometryAwareBlurParams.w;
    float w = exp2(-float(o * o) / (2.0 * 1.5 * 1.5) - e * e);
    weightSum += w;
    result += a * w;
}

void main()
{
    vec4 colour = texture2DLodCompat(uSSAOTexture, vTextureUV, 0.0);
    float result = colour.r;
    highp float depth = texture2DMultisample(uDepthTexture, vTextureUV, uViewportLookupScale.zw).r;
    if (depth == 1.0)
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    highp float centre = GetViewSpaceDepth(depth, uGeometryAwareBlurParams.xyz);
    float weightSum = 1.0;
    AddTap(BLUR_TAP_OCCLUSION(-3), -3, centre, result, weightSum);
    AddTap(BLUR_TAP_OCCLUSION(-2), -2, centre, result, weightSum);
    AddTap(BLUR_TAP_OCCLUSION(-1), -1, centre, result, weightSum);
    AddTap(BLUR_TAP_OCCLUSION(1), 1, centre, result, weightSum);
    AddTap(BLUR_TAP_OCCLUSION(2), 2, centre, result, weightSum);
    AddTap(BLUR_TAP_OCCLUSION(3), 3, centre, result, weightSum);
    colour.r = result / weightSum;
    gl_FragColor = colour;
}
