#include "ConversionUtils.inc"
#include "Shared/TextureCompression.inc"
#if defined(CAUSTICS) && !defined(CAUSTICS_COMPUTE) && !defined(CAUSTICS_STENCIL)
// The surface itself takes no caustics term.
#undef CAUSTICS
#endif
#include "Shared/Caustics.inc"
#include "Shared/DepthUtils.inc"
#include "Shared/NoiseUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "lighting/brdf/Fresnel.inc"
#include "lighting/ShadowUtils.inc"

#if defined(CLIP_PLANE_CLAMP) && !defined(FOG_DISTANCE)
// Capping writes the fog colour with or without distance fog.
UNIFORM_BUFFER_BEGIN(DistanceFog)
   uniform mediump vec4 uFogColour;
   uniform highp vec4 uFogParams;
UNIFORM_BUFFER_END
#endif

uniform highp vec4 uWaterTickFadeFoamScaleFoamDepth;
uniform vec4 uWaterFeatureFlags;

#if defined(GLOBAL_ENVIRONMENTMAPPING)
vec3 WaterEnvironmentReflection(highp vec3 view, vec3 normal)
{
    vec3 r = reflect(view, normal);
    r.z = -r.z;
    r.y = abs(r.y);
    vec3 c = textureCubeSRGB(uGlobalEnvironmentMap, r).rgb;
#if defined(FOG_DISTANCE)
    c = mix(c, uFogColour.rgb, FogBasedOnAngle(normalize(reflect(view, normal))));
#endif
    return c;
}
#endif

void main()
{
#if defined(CLIP_PLANE_CLAMP)
    if (abs(vPosition.y + uClipPlane.w) < 200.0)
    {
        gl_FragDepth = 1.0;
        gl_FragColor = vec4(uFogColour.rgb, 1.0);
        return;
    }
    discard;
#elif defined(CAUSTICS_STENCIL)
    uint c = textureLod(uCausticsMap, gl_FragCoord.xy / uCausticsMapSize, 0.0).r;
    gl_FragColor = vec4(float(c) * uCausticsScale / CAUSTICS_FIXED_POINT_SCALE, 0.0, 0.0, 0.0);
#else
    highp float depth = vFlow_Depth.z;
    highp vec4 T = uWaterTickFadeFoamScaleFoamDepth;
    vec4 colour = vec4(0.0, 0.0, 0.0, clamp(depth * 0.004, 0.0, 1.0));
    highp vec3 e = vPosition - uCameraPosition;
    highp float dist = length(e);
    highp vec3 view = e / dist;
    vec3 normal = vec3(0.0, 1.0, 0.0);
    float noise = clamp(cnoise(vPosition.xz / 512.0) * 0.125, 0.0, 1.0);
    highp vec2 flow = vFlow_Depth.xy;
    float speed = length(flow);
    highp vec2 uvA = vVertexUV.xy;
#if defined(WATER_NORMAL_MAPS)
    highp float phase = T.x * 0.5 + noise;
    float p0 = fract(phase);
    float p1 = fract(phase + 0.5);
    uvA -= flow * 0.25 * p0;
    highp vec2 uvB = vVertexUV.zw - flow * 0.25 * p1;
    float w = 2.0 * abs(p0 - 0.5);
    highp vec2 r1 = vVertexUV.xy * 0.1 + vec2(0.02, -0.026) * T.x;
    highp vec2 r2 = vVertexUV.zw * 0.1 + vec2(-0.02, 0.016) * T.x;
    vec3 n1 = UnpackNormal(texture2D(uWaterTextureFlow1, r1).rgb);
    vec3 n2 = UnpackNormal(texture2D(uWaterTextureFlow2, r2).rgb);
    vec3 n3 = UnpackNormal(texture2D(uWaterTextureFlow1, uvA).rgb);
    vec3 n4 = UnpackNormal(texture2D(uWaterTextureFlow2, uvB).rgb);
    vec3 flowing = mix(n3, n4, w);
    vec3 still = mix(n1, n2, 0.5);
    normal = normalize(mix(still, flowing, clamp(0.5 + speed, 0.0, 1.0))).xzy;
#endif
    vec2 offset = normal.xz * min(depth, 32.0);
#if defined(CAUSTICS_COMPUTE)
    WriteCausticsRay(normal, colour.a);
    discard;
#else
    float fresnel = clamp(FresnelSchlick(normal, -view, 0.28), 0.0, 0.6);
    colour.a *= fresnel;
    float shadow = 1.0;
    int cascade = -1;
#if defined(SUNLIGHT_SHADOWS)
    highp vec4 shifted = vec4(offset, 0.0, 0.0);
    shadow = DirLightShadowAtten(cascade, vec4(vPosition, 1.0) + shifted,
                                 uSunlightViewMatrix * vec4(vPosition, 1.0) + shifted, vNormal_ViewSpaceDepth.w,
                                 uSunlightShadowMap, uSunlightShadowTranslucencyMap, 1.0);
#endif
    vec3 water = vColour.rgb;
#if defined(WATER_FOAM_MAP)
    float shore = clamp((1.0 - step(T.w, 0.0)) * min(1.0, 1.0 - min(depth / T.w, 1.0)), 0.0, 1.0);
    highp float a = T.x + vPosition.x * 0.0001 + vPosition.z * 0.0001;
    float i1 = pow(max(0.0, cos(abs(depth) * 0.005 + a + noise * 4.0)), 8.0);
    float i2 = pow(max(0.0, cos(abs(depth) * 0.005 - a + noise * 8.0)), 4.0);
    float m = min(1.0, i1 + i2 * shore) * max(0.2 - speed, 0.0);
    vec4 foam = texture2D(uWaterTextureFoam, uvA) * T.z;
    water = mix(water, foam.rgb * foam.a, m * shore);
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING)
    colour.rgb += water * (dot(normal, uInvSunDirection) * 0.5 + 0.5) * (1.0 - fresnel) * uSunColour * shadow;
#else
    colour = vec4(vColour.rgb * 2.0, 1.0);
#endif
#if defined(REFLECTION)
    highp vec2 k = (gl_FragCoord.xy + offset) * uViewportLookupScale.xy;
    vec4 r = texture2DLod(uReflectionMap, vec2(1.0 - k.x, k.y), 0.0);
    if (r.a < 1.0)
    {
        highp vec2 k0 = gl_FragCoord.xy * uViewportLookupScale.xy;
        r = texture2DLod(uReflectionMap, vec2(1.0 - k0.x, k0.y), 0.0);
#if defined(GLOBAL_ENVIRONMENTMAPPING)
        if (r.a == 0.0)
        {
            r = vec4(WaterEnvironmentReflection(view, normal), 1.0);
        }
#endif
    }
    colour.rgb += r.rgb * mix(water, vec3(1.0), fresnel) * uWaterReflectionMapContribution;
#endif
    highp float z = 0.0;
    vec3 refracted = vec3(0.0);
#if defined(REFRACTION)
    if (uWaterFeatureFlags.x >= 1.0)
    {
        vec2 o = normal.xz * min(sqrt(depth) * 2.0, 128.0);
        highp vec2 uv = (gl_FragCoord.xy + o * colour.a * 2.0) * uViewportLookupScale.xy;
        z = texture2DLod(uRefractionDepth, uv, 0.0).r;
        if (z < gl_FragCoord.z || z >= 1.0)
        {
            uv = gl_FragCoord.xy * uViewportLookupScale.xy;
        }
        refracted = textureLod(uRefractionMap, vec3(uv, 0.0), 0.0).rgb;
    }
#endif
#if defined(GLOBAL_ENVIRONMENTMAPPING)
#if defined(REFLECTION)
    if (uWaterReflectionMapContribution < 1.0)
    {
        vec3 env = WaterEnvironmentReflection(view, normal) * (1.0 - uWaterReflectionMapContribution);
        colour.rgb += env * mix(water, vec3(1.0), fresnel);
    }
#else
    colour.rgb += WaterEnvironmentReflection(view, normal) * mix(water, vec3(1.0), fresnel);
#endif
#endif
#if defined(SPECULAR_LIGHTING)
    vec3 h = normalize(uInvSunDirection - view);
    float s = clamp(dot(h, normal), 0.0, 1.0);
    colour.rgb += uSunColour * uSunColour * fresnel * clamp(uInvSunDirection.y, 0.0, 1.0) *
                  pow(s, uWaterNormalBRDFParams.z * 0.25) * (uWaterNormalBRDFParams.w * 1.8 + 0.2) *
                  clamp(uWaterNormalBRDFParams.w - 0.05, 0.0, 1.0) * 25.0 * shadow;
#endif
    float q = clamp(dist * 2e-08 * depth + colour.a, 0.0, 1.0);
    colour.rgb = mix(colour.rgb, vec3(0.0), q - colour.a);
    colour.a = q;
#if defined(SUNLIGHT_DIRECT_LIGHTING) && (defined(LIGHT_SCATTERING) || defined(FOG_DISTANCE))
    colour.rgb = ApplyInOutScattering(colour.rgb, vOutScattering, vInScattering);
    colour.a = mix(colour.a, 1.0, vColour.a);
#endif
#if defined(REFRACTION)
    if (uWaterFeatureFlags.x >= 1.0)
    {
        float j = 1.0 - colour.a;
        colour.rgb *= colour.a;
#if defined(WATER_EXTINCTION)
        if (uWaterFeatureFlags.y >= 1.0 && z < 1.0)
        {
            highp float thickness = GetViewSpaceDepth(z, uZBufferParams.xyz) -
                                    GetViewSpaceDepth(gl_FragCoord.z, uZBufferParams.xyz);
            refracted = mix(refracted, vec3(0.0),
                            clamp(thickness * uWaterExtinctionStrength / (uWaterExtinctionColour * water), 0.0, 1.0));
        }
#endif
        colour.rgb += refracted * j;
    }
#endif
#if defined(DEBUG_ALBEDO)
    colour = vec4(water, 1.0);
#endif
#if defined(DEBUG_NORMALS)
    colour = vec4(normal * 0.5 + 0.5, 1.0);
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(DEBUG_SUNLIGHT_SHADOW_CASCADE)
    colour.rgb = ShadowMapCascadeColour(cascade, int(uMappingParams.w)).rgb;
#endif
    gl_FragColor = colour;
#endif
#endif
}
