// The sunlight shadow term of every pixel with geometry, from its depth moved into light-view
// space; in debug mode the colour of the cascade that pixel falls in.
#include "Shared/DepthUtils.inc"
#include "lighting/ShadowUtils.inc"

uniform highp mat4 uSceneInvViewMatrix;
// Screen position and depth to light-view position.
uniform highp mat4 uSceneInvProjSunlightViewMatrix;
uniform vec3 uInvViewSpaceSunDirection;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uNormalTexture;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;

in highp vec2 vTextureUV;

void main()
{
    float attenuation = 1.0;
    int cascade = -1;
#if defined(SUNLIGHT_SHADOWS)
    vec3 n = texture2DMultisample(uNormalTexture, vTextureUV, uViewportLookupScale.zw).xyz;
    if (n.x + n.y + n.z == 0.0)
    {
        discard;
    }
    highp float d = texture2DMultisample(uDepthTexture, vTextureUV, uViewportLookupScale.zw).r;
    highp float viewDepth = GetViewSpaceDepth(d, uZBufferParams.xyz);
    highp vec4 lightViewPos = uSceneInvProjSunlightViewMatrix * vec4(vTextureUV * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    lightViewPos /= lightViewPos.w;
    attenuation = DirLightShadowAtten(cascade, vec4(0.0), lightViewPos, viewDepth, uSunlightShadowMap,
                                      uSunlightShadowTranslucencyMap, 1.0);
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(DEBUG_SUNLIGHT_SHADOW_CASCADE)
    gl_FragColor = vec4(ShadowMapCascadeColour(cascade, int(uMappingParams.w)).rgb, 1.0);
#else
    gl_FragColor.r = attenuation;
#endif
}
