#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/TerrainTexture.inc"
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(IRRADIANCE_LIGHTING)
#include "Shared/LightingUtils.inc"
#endif
#include "Shared/StippleTransparencyUtils.inc"
#include "lighting/Lighting.inc"
#include "lighting/ShadowUtils.inc"

void main()
{
    highp vec3 pos = vWorldPos_ViewSpaceDepth.xyz;
#if defined(CLIP_PLANE)
    if (dot(vec4(pos, 1.0), uClipPlane) < 0.0)
    {
        discard;
    }
#if defined(CLIP_PLANE_CLAMP)
    gl_FragDepth = 0.0;
    return;
#endif
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_NORMALS)
    vec3 N = normalize(vWorldNormal);
#else
    vec3 N = vec3(0.0, 1.0, 0.0);
#endif
    highp vec3 rel = pos - uCameraPosition;
    float emissive = fract(vMaterialProperties.w * 0.5) >= 0.5 ? 1.0 : 0.0;
    vec4 colour = vec4(0.0, 0.0, 0.0, 1.0);
    vec2 specularTerm = vec2(0.0);
#if defined(TEXTURE_ATLAS)
#if defined(DA7_MATERIAL)
    SampleTerrainTextures(colour, specularTerm, N, pos, rel, vVertexAlbedo, vMaterialProperties);
#if defined(DEBUG_DA7_EMISSIVE) || defined(DEBUG_DA7_METALNESS) || defined(DEBUG_DA7_ROUGHNESS)
    return;
#endif
#else
    SampleTerrainTextures(colour, specularTerm, N, pos, rel, vVertexAlbedo, vMaterialProperties, emissive);
#endif
#elif defined(VERTEX_COLOUR)
    colour = vVertexAlbedo;
#if defined(DEBUG_TEXEL_DENSITY)
    gl_FragColor = vec4(1.0);
#endif
#endif
#if defined(DEBUG_TERRAIN_SPECULAR_MAX)
    if (uDebugTerrainSpecular.x >= 0.0)
    {
        specularTerm.y = max(specularTerm.y, uDebugTerrainSpecular.x);
    }
    if (uDebugTerrainSpecular.y >= 0.0)
    {
        specularTerm.y = uDebugTerrainSpecular.y;
    }
#endif
#if defined(DEBUG_TEXEL_DENSITY) || defined(DEBUG_TANGENTS) || defined(DEBUG_BITANGENTS)
    return;
#endif
#if defined(STIPPLE_TRANSPARENCY_ENABLED)
    if (!IsStipplePixelVisible(rel, gl_FragCoord.xy, colour.a))
    {
        discard;
    }
#endif
    float specMul = 1.0;
#if defined(TEXTURE_ATLAS)
    specMul += specularTerm.x * 4.0;
#endif
    // The screen coordinate: the viewport lookup scale is declared in every full stage.
    vec2 screenUV = gl_FragCoord.xy * uViewportLookupScale.xy;
    float ao = 1.0;
#if defined(SSAO)
    ao = texture2D(uSSAOMap, screenUV).r;
#endif
#if defined(IRRADIANCE_LIGHTING) && defined(NORMAL_MAP)
    vec3 ambient = uAmbientColour * EvaluateSHLighting2ndOrder(N, uIrradianceSHCoefs);
#elif defined(IRRADIANCE_LIGHTING)
    vec3 ambient = vAmbientColour;
#elif defined(SUNLIGHT_DIRECT_LIGHTING)
    vec3 ambient = uAmbientColour;
#else
    // Without the sun block there is no ambient colour.
    vec3 ambient = vec3(0.0);
#endif
#if defined(SSAO)
    ambient *= ao;
#endif
    highp float dist = length(rel);
    highp vec3 dir = rel / dist;
    float viewDepth = vWorldPos_ViewSpaceDepth.w;
    int cascade = -1;
    float shadow = 0.0;
    LightingTerms sun;
    ClearLightingTerms(sun);
#if defined(SUNLIGHT_DIRECT_LIGHTING)
#if defined(DEFERRED_SHADOWS)
    sun = EvaluateSunlightKM5(shadow, N, -dir, screenUV, specularTerm.y, emissive);
#else
    sun = EvaluateSunlightKM5(cascade, shadow, vec4(pos, 1.0), N, viewDepth, -dir, specularTerm.y, emissive);
#endif
#else
    sun.Diffuse = vec3(1.0);
#endif
    vec4 result = vec4(0.0, 0.0, 0.0, colour.a);
    vec3 pointDiffuse = vec3(0.0);
    vec3 pointSpecular = vec3(0.0);
#if defined(POINT_LIGHTING)
    EvaluatePointLights(pointDiffuse, pointSpecular, vec3(0.65, 0.65, 0.65), specularTerm.y, 1.0, 5.0, -dir, pos, N,
                        vWorldPos_ViewSpaceDepth.w);
#endif
    vec4 pointDebugColour;
    if (AddPointLighting(sun, pointDiffuse, pointSpecular, colour.a, pointDebugColour)) {
        gl_FragColor = pointDebugColour;
        return;
    }
#if defined(CAUSTICS)
    float caustic = CalculateCausticsTerm(pos, shadow, N);
#endif
#if defined(AMBIENT_LIGHTING)
    result.rgb += ambient;
#endif
    result.rgb += sun.Diffuse;
#if defined(SPECULAR_LIGHTING)
    result.rgb += sun.Specular * specMul;
#endif
#if defined(CAUSTICS) && (defined(SUNLIGHT_DIRECT_LIGHTING) || defined(IRRADIANCE_LIGHTING))
    result.rgb += uSunColour * caustic;
#endif
#if defined(ALBEDO_LIGHTING)
    result.rgb *= colour.rgb;
#endif
#if defined(DEBUG_EMISSIVE_MAP)
#if defined(TEXTURE_ATLAS) && defined(SUNLIGHT_SHADOWS)
    result.rgb = vec3(emissive);
#else
    result.rgb = vec3(0.0);
#endif
#elif defined(TEXTURE_ATLAS)
    result.rgb = mix(result.rgb, colour.rgb, emissive);
#endif
#if defined(FOG_DISTANCE) || (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING))
    // Unlit tiles are not fogged.
    result.rgb = mix(ApplyInOutScattering(result.rgb, vOutScattering, vInScattering), result.rgb, emissive);
#endif
#if defined(DEBUG_ALBEDO)
    result = colour;
#endif
#if defined(DEBUG_NORMALS)
    result = vec4(N * 0.5 + 0.5, 1.0);
#endif
#if defined(DEBUG_SPECULAR_MAP)
#if defined(TEXTURE_ATLAS)
    result.rgb = vec3(max(0.0, (specMul - 0.5) / 4.0));
#else
    result.rgb = vec3(0.0);
#endif
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(DEBUG_SUNLIGHT_SHADOW_CASCADE) && !defined(DEFERRED_SHADOWS)
    result.rgb *= ShadowMapCascadeColour(cascade, int(uMappingParams.w)).rgb;
#endif
#if defined(DEBUG_DA7_EMISSIVE) || defined(DEBUG_DA7_METALNESS) || defined(DEBUG_DA7_ROUGHNESS)
    result = vec4(1.0, 0.0, 1.0, 1.0);
#endif
    gl_FragColor = result;
}
