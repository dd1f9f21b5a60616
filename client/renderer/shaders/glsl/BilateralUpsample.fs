// Brings the half-resolution volumetric light back to full resolution and applies it: the
// bilinear sample where the four half-resolution depths agree with the pixel's, otherwise the
// texel of the nearest depth, corrected by the ratio of view depths when even that is far off.
#define VOLUMETRIC_SCATTERING 1
#include "Shared/MultisampleTexture.inc"
#include "Shared/ViewportLookupScale/Uniforms.inc"
#include "Shared/DepthUtils.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"

uniform SAMPLER_2D_AUTO_MULTISAMPLE sSourceTex;
uniform highp SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
uniform sampler2D sHalfResSourceTex;
uniform highp sampler2D sHalfResDepthTex;
uniform highp vec4 uZBufferParams;

in highp vec2 vTexCoord;

#include "UndefineInOut.inc"
vec4 GetNearestDepthSample(highp vec2 uv)
{
    const highp float threshold = 0.002;
    highp vec4 scale = uViewportLookupScale;
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    highp float v = texelFetch(sDepthTex, ivec2(uv * vec2(textureSize(sDepthTex))), gl_SampleID).x;
#else
    highp float v = texture2DLodCompat(sDepthTex, uv, 0.0).x;
#endif
    highp vec2 f = floor((uv - 0.25 * scale.xy) * scale.zw - 0.001);
    highp vec2 x = (f + 0.5) * scale.xy;
    highp vec4 u = textureGatherCompat(sHalfResDepthTex, x, scale.xy);
    highp vec4 e = abs(u - vec4(v));
    if (max(max(e.x, e.y), max(e.z, e.w)) <= threshold)
    {
        return texture2DLodCompat(sHalfResSourceTex, uv, 0.0);
    }
    highp float m = min(min(e.x, e.y), min(e.z, e.w));
    int index = 3;
    highp float nearest = u.w;
    if (e.x == m)
    {
        index = 0;
        nearest = u.x;
    }
    else if (e.y == m)
    {
        index = 1;
        nearest = u.y;
    }
    else if (e.z == m)
    {
        index = 2;
        nearest = u.z;
    }
    highp vec2 s = x + vec2(float(index - (index / 2) * 2), float(index / 2)) * scale.xy;
    vec4 a = texture2DLodCompat(sHalfResSourceTex, s, 0.0);
    if (m > threshold)
    {
        highp float g = GetViewSpaceDepth(v, uZBufferParams.xyz) / GetViewSpaceDepth(nearest, uZBufferParams.xyz);
        vec4 c = abs(a * g - a);
        c.xz *= exp(-c.y);
        return a + c;
    }
    return a;
}

vec4 Dither(vec4 c)
{
    highp float n = fract(52.9829 * fract(dot(gl_FragCoord.xy, vec2(0.0671106, 0.00583715))));
    return vec4(c.rgb * (1.0 + n * 0.0625), c.a);
}
#include "DefineInOut.inc"

void main()
{
    vec4 v = Dither(GetNearestDepthSample(vTexCoord));
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    vec4 s = texelFetch(sSourceTex, ivec2(vTexCoord * vec2(textureSize(sSourceTex))), gl_SampleID);
#else
    vec4 s = texture2DMultisample(sSourceTex, vTexCoord, uViewportLookupScale.zw);
#endif
    gl_FragColor = ApplyVolumetricScattering(s, v);
}
