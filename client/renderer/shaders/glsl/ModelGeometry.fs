#include "ConversionUtils.inc"
#include "Shared/Caustics.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/ModelGeometryFragmentUtils.inc"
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
#if defined(VERTEX_COLOUR) && defined(ALPHA_ENABLED)
    if (vVertexAlbedo.a == 0.0) {
        discard;
    }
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
    float specularPower = settings.specular;
    float normalScale = settings.normalScale;
#else
    // An all-zero settings slot: specular power 0, no animation, no refraction.
    float specularPower = 0.0;
    float normalScale = 0.0;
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
    highp vec3 rel = vWorldPosition - uCameraPosition;
#if defined(TEXTURE_ATLAS)
    vec2 uv = vTextureUV + fract(settings.uvAnim * uTextureAnimationTime);
    CalculateDerivatives(dUVdx, dUVdy, dPdx, dPdy, uv, rel);
    SampleTextures(albedo, second, uv, settings, batchFlags, dUVdx, dUVdy);
#endif
    float specMul = 1.0;
    float emissive = 0.0;
    float envMask = 0.0;
#if defined(TEXTURE_ALPHA_USAGE)
    float flag8 = step(0.5, fract(batchFlags * 8.0));
    // Flags 64, 32 and 16 by their multipliers: bits 0, 1 and 2 of the batch-flag byte.
    vec3 s = vec3(step(0.5, fract(batchFlags * 64.0)), step(0.5, fract(batchFlags * 32.0)),
                  step(0.5, fract(batchFlags * 16.0)));
#if !defined(TEXTURE_ALBEDO_GLOBAL)
    s.xz *= flag8;
#endif
    specMul += s.x * albedo.a * 4.0;
    emissive = s.y;
    envMask = s.z * albedo.a;
    albedo.a = min(albedo.a + s.x + s.z, 1.0);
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
#if defined(TEXTURE_ALPHA_USAGE) && defined(ALPHA_ENABLED)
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
#if defined(DEBUG_TEXEL_DENSITY)
#if defined(TEXTURE_ATLAS)
    gl_FragColor = vec4(GetTexelDensityDebugColour(vTextureUV, settings.textureMeta1.z, rel), 1.0);
#else
    gl_FragColor = vec4(1.0);
#endif
    return;
#endif
    float ao = 1.0;
#if defined(SSAO) && !defined(REFRACTION)
    ao = texture2D(uSSAOMap, screenUV).r;
#endif
#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(LIGHT_SCATTERING)
    vec3 ambient = uAmbientColour;
#else
    vec3 ambient = vec3(0.0);
#endif
#if defined(IRRADIANCE_LIGHTING)
    ambient *= EvaluateSHLighting2ndOrder(N, uIrradianceSHCoefs);
#endif
#if defined(SSAO)
    ambient *= ao;
#endif
    highp float dist = length(rel);
    highp vec3 dir = rel / dist;
    float viewDepth = abs(dot(rel, vec3(uViewMatrix[0][2], uViewMatrix[1][2], uViewMatrix[2][2])));
    int cascade = -1;
    float shadow = 0.0;
    LightingTerms sun;
    ClearLightingTerms(sun);
#if defined(SUNLIGHT_DIRECT_LIGHTING)
#if defined(DEFERRED_SHADOWS)
    sun = EvaluateSunlightKM5(shadow, N, -dir, screenUV, specularPower, emissive);
#else
    sun = EvaluateSunlightKM5(cascade, shadow, pos, N, viewDepth, -dir, specularPower, emissive);
#endif
#else
    sun.Diffuse = vec3(1.0);
#endif
#if defined(REFRACTION) || defined(DEBUG_FRESNEL)
    float fresnel = FresnelSchlick(0.1, max(0.0, dot(-dir, N)), 5.0);
#endif
#if defined(TEXTURE_ATLAS) && defined(TEXTURE_ALPHA_USAGE) && defined(GLOBAL_ENVIRONMENTMAPPING)
    if (envMask > 0.0) {
        vec3 r = reflect(-dir, N);
        r.xy = -r.xy;
        vec3 envColour = textureCubeSRGB(uGlobalEnvironmentMap, r).rgb * ao;
        colour.rgb = mix(colour.rgb, envColour, envMask);
    }
#endif
    vec4 result = vec4(0.0, 0.0, 0.0, colour.a);
    vec3 pointDiffuse = vec3(0.0);
    vec3 pointSpecular = vec3(0.0);
#if defined(POINT_LIGHTING)
#if defined(POINT_LIGHTING_VERTEX_DATA)
    EvaluatePointLights(pointDiffuse, pointSpecular, vec3(0.65, 0.65, 0.65), specularPower, 1.0, 5.0, -dir,
                        vWorldPosition, N, viewDepth, vTilePosition);
#else
    EvaluatePointLights(pointDiffuse, pointSpecular, vec3(0.65, 0.65, 0.65), specularPower, 1.0, 5.0, -dir,
                        vWorldPosition, N, viewDepth);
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
#if defined(AMBIENT_LIGHTING)
    result.rgb += ambient;
#endif
    result.rgb += sun.Diffuse;
#if defined(SPECULAR_LIGHTING)
    result.rgb += sun.Specular * specMul;
#endif
#if defined(CAUSTICS) && (defined(SUNLIGHT_DIRECT_LIGHTING) || defined(LIGHT_SCATTERING))
    result.rgb += uSunColour * caustic;
#endif
#if defined(ALBEDO_LIGHTING)
    result.rgb *= colour.rgb;
#endif
#if defined(TEXTURE_ALPHA_USAGE)
#if defined(DEBUG_EMISSIVE_MAP)
    result.rgb = vec3(emissive);
#else
    if (emissive > 0.0) {
        result.a *= result.a;
        result.rgb = mix(result.rgb, colour.rgb, emissive);
    }
#endif
#elif defined(DEBUG_EMISSIVE_MAP)
    result.rgb = vec3(0.0);
#endif
#if defined(REFRACTION) && defined(TEXTURE_ATLAS)
    if (settings.refraction.x > 0.0 || settings.refraction.z > 0.0) {
        result.rgb = CalculateRefractionColour(vWorldPosition, N, -dir, specularPower, settings.refraction, N.xz, result);
    }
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
    result = vec4(fresnel, fresnel, fresnel, 1.0);
#endif
#if defined(DEBUG_SPECULAR_MAP)
    result.rgb = vec3(max(0.0, (specMul - 0.5) / 4.0));
#endif
#if defined(SUNLIGHT_SHADOWS) && defined(DEBUG_SUNLIGHT_SHADOW_CASCADE) && !defined(DEFERRED_SHADOWS)
    result.rgb = ShadowMapCascadeColour(cascade, int(uMappingParams.w)).rgb;
#endif
#if defined(DEBUG_DA7_EMISSIVE) || defined(DEBUG_DA7_METALNESS) || defined(DEBUG_DA7_ROUGHNESS)
    result = vec4(1.0, 0.0, 1.0, 1.0);
#endif
#if defined(FORCE_OPAQUE)
    result.a = 1.0;
#endif
    gl_FragColor = result;
}
