// Sunlight scattered in the air: marches the ray from the camera to the visible surface through
// the sun shadow map. With OUTPUT_SCATTERING_ONLY it writes (lit, optical depth, unlit, 1) for
// the upsample; otherwise it applies the result to the scene colour at once.
#define SUNLIGHT_SHADOWS 1
#define VOLUMETRIC_SCATTERING 1

uniform highp mat4 uViewMatrix;
uniform highp mat4 uInvViewProjMatrix;
uniform highp vec3 uCameraPosition;
// (n f, n - f, f, 1 / f) of the projection's near and far view depths.
uniform highp vec4 uZBufferParams;
uniform int uSampleCount;
uniform highp vec4 uMieGSky;

#include "Shared/MultisampleTexture.inc"
#include "Shared/ViewportLookupScale/Uniforms.inc"
#include "Shared/LightScattering/VSUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#include "Shared/DepthUtils.inc"

uniform SAMPLER_2D_AUTO_MULTISAMPLE sSourceTex;
uniform highp SAMPLER_2D_AUTO_MULTISAMPLE sDepthTex;
uniform sampler2D sDitherTex;

in highp vec2 vTexCoord;

#include "UndefineInOut.inc"
// The world position under uv and its view depth over the far plane's.
highp vec4 FetchWorldPos(highp vec2 uv)
{
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    highp float z = texelFetch(sDepthTex, ivec2(uv * uViewportLookupScale.zw), gl_SampleID).x;
#else
    highp float z = texture2DLodCompat(sDepthTex, uv, 0.0).x;
#endif
    highp vec4 w = uInvViewProjMatrix * vec4(2.0 * uv - 1.0, 2.0 * z - 1.0, 1.0);
    return vec4(w.xyz / w.w, GetViewSpaceDepth(z, uZBufferParams.xyz) * uZBufferParams.w);
}
#include "DefineInOut.inc"

void main()
{
    highp vec4 world = FetchWorldPos(vTexCoord);
    highp vec3 ray = world.xyz - uCameraPosition;
    highp float len = length(ray);
    highp vec3 dir = len > 0.0 ? ray / len : vec3(0.0, 0.0, -1.0);
    highp vec2 ditherUV = (mod(floor(vTexCoord * uViewportLookupScale.zw), DITHER_SIZE) + 0.5) * INV_DITHER_SIZE;
    float dither = texture2DLodCompat(sDitherTex, ditherUV, 0.0).r;
    vec4 t = GetScatteredInRay(uSampleCount, dir, len, dither, mix(uMieG, uMieGSky, world.w));
    t.rgb *= mix(1.0, uVolumetricScatteringParameters.z, world.w);
#if defined(OUTPUT_SCATTERING_ONLY)
    gl_FragColor = t;
#else
#if defined(MSAA) && defined(MSAA_AVAILABLE)
    vec4 scene = texelFetch(sSourceTex, ivec2(vTexCoord * vec2(textureSize(sSourceTex))), gl_SampleID);
#else
    vec4 scene = texture2DMultisample(sSourceTex, vTexCoord, uViewportLookupScale.zw);
#endif
    gl_FragColor = ApplyVolumetricScattering(scene, t);
#endif
}
