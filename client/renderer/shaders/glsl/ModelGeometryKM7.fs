#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/EnvMapping.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#include "Shared/ViewportMap/ViewportMap.inc"
#include "Shared/VolumetricScattering/VolumetricFunctions.inc"
#include "Shared/VolumetricScattering/ApplyVolumetrics.inc"
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(LIGHT_SCATTERING)
#include "Shared/LightingUtils.inc"
#endif
#include "Shared/StippleTransparencyUtils.inc"
#if !defined(PUSH_TO_FARPLANE)
#include "Shared/StippleCutoutUtils.inc"
#endif
#include "lighting/brdf/Fresnel.inc"
#include "lighting/Lighting.inc"

void main()
{
#if defined(DEBUG_VERTEX_BONE_COLOUR) && defined(VERTEX_COLOUR)
    gl_FragColor = vVertexAlbedo;
    return;
#endif
    highp vec4 pos = vec4(vWorldPosition, 1.0);
#if defined(CLIP_PLANE) && !defined(PUSH_TO_FARPLANE)
    if (dot(pos, uClipPlane) < 0.0) {
        discard;
    }
#endif
    float batchFlags = vMaterialSettingsSlotXY_BatchFlags.z;
#if defined(TEXTURE_ATLAS)
    TextureSettings settings;
    getTextureSettings(vMaterialSettingsSlotXY_BatchFlags.xy, settings);
    float normalScale = settings.normalScale;
    float nonMetalSpecular = settings.nonMetalSpecular;
    float fresnelExponent = settings.fresnelExponent;
#else
    // An all-zero settings slot.
    float normalScale = 0.0;
    float nonMetalSpecular = 0.0;
    float fresnelExponent = 0.0;
#endif
    vec2 dUVdx = vec2(0.0);
    vec2 dUVdy = vec2(0.0);
    vec3 dPdx = vec3(0.0);
    vec3 dPdy = vec3(0.0);
    vec4 albedo = vec4(1.0);
#if defined(COMPRESSED_NORMALS)
    vec4 second = vec4(0.0, 0.5, 0.0, 0.5);
#else
    vec4 second = vec4(0.0, 0.5, 1.0, 0.5);
#endif
    vec4 third = vec4(0.0, 0.9, 0.0, 0.0);
    highp vec3 rel = vWorldPosition - uCameraPosition;
#if defined(TEXTURE_ATLAS)
    vec2 uv = vTextureUV + fract(settings.uvAnim * uTextureAnimationTime);
    CalculateDerivatives(dUVdx, dUVdy, dPdx, dPdy, uv, rel);
    SampleTexturesKM7(albedo, second, third, uv, settings, batchFlags, dUVdx, dUVdy);
#endif
#if defined(VERTEX_COLOUR)
    vec4 colour = albedo * vVertexAlbedo;
#else
    vec4 colour = albedo;
#endif
#if defined(DEBUG_GEOMETRY_INSTANCE_COLOUR)
    gl_FragColor = vec4(uDebugInstanceColour.rgb, colour.a);
    return;
#endif
#if defined(DEBUG_EMISSIVE_SCALE) && defined(TEXTURE_ATLAS)
    settings.emissiveScale = uDebugEmissiveScale;
    second.r = clamp(second.r * uDebugEmissiveMaskMultiplier, 0.0, 1.0);
#endif
#if defined(TEXTURE_ALPHA_USAGE) || defined(VERTEX_COLOUR)
    if (colour.a <= uAlphaTestThreshold) {
        discard;
    }
#endif
    // The screen coordinate: the viewport lookup scale is declared in every full stage.
    vec2 screenUV = gl_FragCoord.xy * uViewportLookupScale.xy;
#if defined(STIPPLE_TRANSPARENCY_CUTOUT) && !defined(PUSH_TO_FARPLANE)
#if defined(ALPHA_ENABLED)
    if (uAlphaTestThreshold > 0.01) {
        if (IsStippleCutoutVisible(rel, screenUV, gl_FragCoord.xy)) {
            discard;
        }
    } else {
        colour.a *= 1.0 - GetStippleCutoutAdjustedAlpha(rel, screenUV, 1.0);
    }
#else
    if (IsStippleCutoutVisible(rel, screenUV, gl_FragCoord.xy)) {
        discard;
    }
#endif
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(rel, gl_FragCoord.xy, colour.a)) {
        discard;
    }
#endif
#if defined(GOURAUD_SHADING)
    gl_FragColor = colour;
    return;
#endif
#if defined(DEBUG_TEXEL_DENSITY)
#if defined(TEXTURE_ATLAS)
    gl_FragColor = vec4(GetTexelDensityDebugColour(vTextureUV, settings.textureMeta1.z, rel), 1.0);
#else
    gl_FragColor = vec4(1.0);
#endif
    return;
#endif
    vec3 N = normalize(vNormal);
#if defined(USE_NORMAL_MAP)
    vec3 n = UnpackNormal(second.yzw, normalScale);
#if defined(PER_FRAGMENT_TANGENTS)
    N = ApplyNormalMap(n, N, dPdx, dPdy, dUVdx, dUVdy);
#else
    N = ApplyNormalMap(n, N, vTangent);
#endif
#if defined(DEBUG_TANGENTS) || defined(DEBUG_BITANGENTS)
    return;
#endif
#endif
#if defined(VIEWPORTMAP) && defined(TEXTURE_ATLAS)
    colour.rgb = SampleViewportMapColour(gl_FragCoord.xy, settings.viewportMapUVScaleAndAnim);
#elif defined(VIEWPORTMAP)
    colour.rgb = SampleViewportMapColour(gl_FragCoord.xy, vec4(0.0));
#endif
    float ao = 1.0;
#if defined(SSAO) && !defined(REFRACTION)
    ao = texture2D(uSSAOMap, screenUV).r;
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(LIGHT_SCATTERING)
    vec3 ambientDiffuse = uAmbientColour;
#else
    vec3 ambientDiffuse = vec3(0.0);
#endif
#if defined(IRRADIANCE_LIGHTING)
    ambientDiffuse *= EvaluateSHLighting2ndOrder(N, uIrradianceSHCoefs);
#endif
    vec3 ambientSpecular = vec3(0.0);
    float gloss = 1.0 - third.g;
    vec3 F0 = mix(vec3(nonMetalSpecular), colour.rgb, third.r);
    colour.rgb = mix(colour.rgb, vec3(0.0), third.r);
    float specPower = pow(uGlobalEnvironmentMappingParams.y, gloss);
    highp float dist = length(rel);
    highp vec3 dir = rel / dist;
    float viewDepth = abs(dot(rel, vec3(uViewMatrix[0][2], uViewMatrix[1][2], uViewMatrix[2][2])));
    int cascade = -1;
    float shadow = 0.0;
    LightingTerms sun;
    ClearLightingTerms(sun);
#if defined(SUNLIGHT_DIRECT_LIGHTING)
#if defined(DEFERRED_SHADOWS)
    sun = EvaluateSunlightKM7(shadow, N, -dir, screenUV, F0, specPower, third.g, fresnelExponent);
#else
    sun = EvaluateSunlightKM7(cascade, shadow, pos, N, viewDepth, -dir, F0, specPower, third.g, fresnelExponent);
#endif
#else
    sun.Diffuse = vec3(1.0);
#endif
    vec3 envFresnel = FresnelSchlickRoughness(F0, max(0.0, dot(-dir, N)), fresnelExponent, gloss);
#if defined(TEXTURE_ATLAS) && defined(GLOBAL_ENVIRONMENTMAPPING)
    SampleCubeMapSpecular(ambientSpecular, uGlobalEnvironmentMappingParams.x, uGlobalEnvironmentMap, -dir, N, envFresnel,
                          gloss);
#endif
    vec4 result = vec4(0.0, 0.0, 0.0, colour.a);
    vec3 pointDiffuse = vec3(0.0);
    vec3 pointSpecular = vec3(0.0);
#if defined(POINT_LIGHTING)
#if defined(POINT_LIGHTING_VERTEX_DATA)
    EvaluatePointLights(pointDiffuse, pointSpecular, F0, specPower, third.g, fresnelExponent, -dir, vWorldPosition, N, viewDepth, vTilePosition);
#else
    EvaluatePointLights(pointDiffuse, pointSpecular, F0, specPower, third.g, fresnelExponent, -dir, vWorldPosition, N, viewDepth);
#endif
#endif
    vec4 pointDebugColour;
    if (AddPointLighting(sun, pointDiffuse, pointSpecular, colour.a, pointDebugColour)) {
        gl_FragColor = pointDebugColour;
        return;
    }
#if defined(CAUSTICS)
    float caustic = CalculateCausticsTerm(vWorldPosition, shadow, N);
#endif
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
#if defined(AMBIENT_LIGHTING)
#if defined(SSAO) && !defined(REFRACTION)
    ambientDiffuse *= ao;
    ambientSpecular *= ao;
#endif
    diffuse += ambientDiffuse;
    specular += ambientSpecular;
#endif
    diffuse += sun.Diffuse;
#if defined(SPECULAR_LIGHTING)
    specular += sun.Specular;
#endif
#if defined(CAUSTICS) && (defined(SUNLIGHT_DIRECT_LIGHTING) || defined(LIGHT_SCATTERING))
    diffuse += uSunColour * caustic;
#endif
#if defined(ALBEDO_LIGHTING)
    diffuse *= colour.rgb;
#endif
    result.rgb = diffuse + specular;
#if defined(REFRACTION)
    if (result.a < 0.99) {
        result.rgb = CalculateRefractionColour(vWorldPosition, N, dir, gloss, uRefractionParams, N.xz, result,
                                               ambientSpecular, envFresnel);
    }
#endif
#if defined(TEXTURE_ATLAS)
    vec3 e = mix(colour.rgb, settings.emissiveColourAndEmissiveSource.rgb, settings.emissiveColourAndEmissiveSource.a);
    e += e * settings.emissiveScale;
    result.rgb = mix(result.rgb, e, second.r);
#endif
#if defined(LIGHT_SCATTERING) || defined(FOG_DISTANCE)
    result.rgb = ApplyInOutScattering(result.rgb, vOutScattering, vInScattering);
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(VOLUMETRIC_SCATTERING)
    float dither = uVolumetricDitherMat[int(mod(gl_FragCoord.x, 4.0))][int(mod(gl_FragCoord.y, 4.0))];
    result = ApplyVolumetricScattering(result, GetScatteredInRay2(8, dir, dist, dither));
#endif
#if defined(TINT) && defined(PUSH_TO_FARPLANE)
    result.rgb += uTint.rgb;
#endif
#if defined(DEBUG_ALBEDO)
    result = colour;
#endif
#if defined(DEBUG_NORMALS)
    result = vec4(N * 0.5 + 0.5, 1.0);
#endif
#if defined(DEBUG_FRESNEL)
    result = vec4(envFresnel, 1.0);
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(DEBUG_SUNLIGHT_SHADOW_CASCADE) && !defined(DEFERRED_SHADOWS)
    result.rgb *= ShadowMapCascadeColour(cascade, int(uMappingParams.w)).rgb;
#endif
#if defined(DEBUG_DA7_EMISSIVE)
    result = vec4(vec3(second.r), 1.0);
#endif
#if defined(DEBUG_DA7_METALNESS)
    result = vec4(vec3(third.r), 1.0);
#endif
#if defined(DEBUG_DA7_ROUGHNESS)
    result = vec4(vec3(third.g), 1.0);
#endif
#if defined(FORCE_OPAQUE)
    result.a = 1.0;
#endif
    gl_FragColor = result;
}
