// Normal-oriented occlusion: up to uBaseSamples offsets from the noise table around the pixel,
// fewer with distance. 1 = unoccluded, in rgb.
#include "Shared/DepthUtils.inc"

// y strength, z bias, w radius in view units
uniform highp vec4 uParams;
uniform highp mat4 uSceneProjectionMatrix;
uniform highp mat4 uSceneInvProjMatrix;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform sampler2D uNoiseTexture;
uniform vec2 uInverseNoiseTexSize;
uniform highp float uZFar;
uniform float uMinSamples;
uniform float uBaseSamples;

in highp vec2 vTextureUV;

void main()
{
    vec3 n = texture2DMultisample(uNormalTexture, vTextureUV, uViewportLookupScale.zw).xyz;
    if (n.x + n.y + n.z == 0.0)
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    n = n * 2.0 - 1.0;
    highp vec3 P = GetViewSpacePos(vTextureUV, uDepthTexture, uSceneInvProjMatrix);
    highp float radius = uParams.w / P.z;
    float t = max(uBaseSamples * uZFar / (uZFar + uBaseSamples * P.z), uMinSamples);
    int count = int(min(uBaseSamples, t));
    float ao = 0.0;
    for (int i = 0; i < count; ++i)
    {
        float m = float(i) * uInverseNoiseTexSize.x;
        vec2 dir = normalize(texture2DLodCompat(uNoiseTexture, vec2(m, m * uInverseNoiseTexSize.y), 0.0).xy * 2.0 - 1.0);
        highp vec2 uv = vTextureUV + dir * radius;
        highp vec3 Q = GetViewSpacePos(uv, uDepthTexture, uSceneInvProjMatrix);
        highp vec3 d = Q - P;
        ao += max(0.0, dot(d, n) - uParams.z) / (dot(d, d) + 0.00001);
    }
    ao = max(0.0, 1.0 - 2.0 * uParams.y / t * ao);
    gl_FragColor = vec4(ao, ao, ao, 1.0);
}
