// Horizon-based occlusion: four rotated directions of four texel-snapped steps each, weighted by
// the angle above the surface and a distance falloff. 1 = unoccluded, in rgb.
#include "Shared/DepthUtils.inc"

#define NUM_STEPS 4
#define NUM_DIRECTIONS 4
#define GENERATE_NORMALS 0

// x radius in view units, y falloff factor, z angle bias, w contrast exponent
uniform highp vec4 uParams;
uniform highp mat4 uSceneProjectionMatrix;
uniform highp mat4 uSceneInvProjMatrix;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform sampler2D uNoiseTexture;

in highp vec2 vTextureUV;

void main()
{
    highp vec3 P = GetViewSpacePos(vTextureUV, uDepthTexture, uSceneInvProjMatrix);
    vec3 n = texture2DMultisample(uNormalTexture, vTextureUV, uViewportLookupScale.zw).xyz;
    if (n.x + n.y + n.z == 0.0)
    {
        gl_FragColor = vec4(1.0);
        return;
    }
    n = n * 2.0 - 1.0;
    vec3 rand = texture2DLodCompat(uNoiseTexture, gl_FragCoord.xy / 4.0, 0.0).xyz;
    highp float radius = uViewportLookupScale.w * uParams.x / P.z;
    highp float stepSize = radius / float(NUM_STEPS + 1);
    float ao = 0.0;
    for (int d = 0; d < NUM_DIRECTIONS; ++d)
    {
        float angle = 2.0 * 3.14159 / float(NUM_DIRECTIONS) * float(d);
        float c = cos(angle);
        float s = sin(angle);
        vec2 dir = vec2(c * rand.x - s * rand.y, s * rand.x + c * rand.y);
        highp float ray = rand.z * stepSize + 1.0;
        for (int i = 0; i < NUM_STEPS; ++i)
        {
            highp vec2 uv = floor(ray * dir + 0.5) * uViewportLookupScale.xy + vTextureUV;
            highp vec3 S = GetViewSpacePos(uv, uDepthTexture, uSceneInvProjMatrix);
            ray += stepSize;
            highp vec3 V = S - P;
            highp float vv = dot(V, V);
            ao += clamp(dot(n, V) * inversesqrt(vv) - uParams.z, 0.0, 1.0) * clamp(vv * uParams.y + 1.0, 0.0, 1.0);
        }
    }
    ao = ao / ((1.0 - uParams.z) * float(NUM_DIRECTIONS * NUM_STEPS));
    ao = clamp(1.0 - 2.0 * ao, 0.0, 1.0);
    gl_FragColor = vec4(vec3(pow(ao, uParams.w)), 1.0);
}
