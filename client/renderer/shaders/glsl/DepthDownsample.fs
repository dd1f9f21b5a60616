// One level of a depth chain: the minimum or maximum (DEPTH_DOWNSAMPLE_OP) of the 2 x 2 input
// texels under each output texel, written as the fragment's depth.
#ifndef DEPTH_DOWNSAMPLE_OP
#define DEPTH_DOWNSAMPLE_OP min
#endif

#include "Shared/MultisampleTexture.inc"
// (1 / input width, 1 / input height, input width, input height)
#if defined(VIEWPORTLOOKUPSCALE)
#include "Shared/ViewportLookupScale/Uniforms.inc"
#else
uniform highp vec4 uViewportLookupScale;
#endif
uniform highp SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;

in highp vec2 vTexCoord;

void main()
{
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    ivec2 texel = ivec2(vTexCoord * uViewportLookupScale.zw);
    highp vec4 depths = vec4(texelFetch(sDepthTex, texel + ivec2(-1, -1), 0).x,
                             texelFetch(sDepthTex, texel + ivec2(-1, 1), 0).x,
                             texelFetch(sDepthTex, texel + ivec2(1, -1), 0).x,
                             texelFetch(sDepthTex, texel, 0).x);
#else
    highp vec4 depths = textureGatherCompat(sDepthTex, vTexCoord, uViewportLookupScale.xy);
#endif
    gl_FragDepth = DEPTH_DOWNSAMPLE_OP(DEPTH_DOWNSAMPLE_OP(depths.x, depths.y), DEPTH_DOWNSAMPLE_OP(depths.z, depths.w));
}
