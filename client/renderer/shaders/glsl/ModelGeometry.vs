#include "Shared/ModelGeometryVertexUtils.inc"

void main()
{
    float label;
    AssignPositionNormalVaryings(label);
    float batchFlags = aVertexNormal_BatchFlags.w + 0.25 / 128.0;

    vec4 albedo;
#if defined(TEXTURE_ATLAS) && defined(TEXTURE_ALBEDO_GLOBAL)
    albedo = aVertexColour;
#elif defined(TEXTURE_ATLAS)
    // Batch flag 8 (as the fragment stage reads it): a textured face takes the whitened colour.
    bool textured = fract(batchFlags * 8.0) > 0.5;
    albedo = vec4(textured ? aVertexColour.rgb : aVertexColourUnwhitenedRGB_TilePositionLevel.rgb, aVertexColour.a);
#else
    albedo = vec4(aVertexColourUnwhitenedRGB_TilePositionLevel.rgb, aVertexColour.a);
#endif
    albedo.a += uFade;
#if defined(TINT) && !defined(PUSH_TO_FARPLANE)
    albedo.rgb += uTint.a * (uTint.rgb - albedo.rgb);
#endif
#if defined(ANIMATION_VERTEX)
    vec4 delta = uLabelDeltas[int(label)];
    albedo.a = clamp(albedo.a + delta.a, 0.0, 1.0);
#if defined(ANIMATION_COLOUR_RGB)
    albedo.rgb += delta.rgb;
#elif defined(ANIMATION_COLOUR_HSL)
    vec4 hsl = convertRGBtoHSL(albedo);
    hsl.x = fract(hsl.x + delta.x);
    hsl.yz = clamp(hsl.yz + delta.yz, 0.0, 1.0);
    albedo = convertHSLtoRGB(hsl);
#endif
#endif
#if defined(GAMMA_CORRECT_INPUTS)
    albedo.rgb = SRGBToLinear(albedo.rgb);
#endif
#if defined(GOURAUD_SHADING)
    albedo.rgb *= uAmbientColour + uSunColour * dot(vNormal, uInvSunDirection);
#endif
#if defined(POINT_LIGHTING) && defined(POINT_LIGHTING_VERTEX_DATA)
    vTilePosition = vec3(floor(aVertexColourUnwhitenedRGB_TilePositionLevel.a * 255.0 + 0.1),
                         aMaterialSettingsSlotXY_TilePositionXZ.zw);
#endif
    vMaterialSettingsSlotXY_BatchFlags.z = batchFlags;
#if defined(TEXTURE_ATLAS)
    AssignTextureAtlasVaryings(vTextureUV, vMaterialSettingsSlotXY_BatchFlags.xy, aTextureUV,
                               aMaterialSettingsSlotXY_TilePositionXZ.xy);
#else
    vMaterialSettingsSlotXY_BatchFlags.xy = vec2(0.0);
#endif
#if defined(DEBUG_VERTEX_BONE_COLOUR)
#if defined(ANIMATION_VERTEX)
    float w = aVertexPosition_BoneLabel.w;
    albedo = vec4(mod(w / 5.0, 1.0), mod(w / 14.0, 1.0), mod(w / 63.0, 1.0), 1.0);
#else
    albedo = vec4(0.0);
#endif
#endif
#if defined(VERTEX_COLOUR)
    vVertexAlbedo = albedo;
#endif
#if defined(LIGHT_SCATTERING) || defined(FOG_DISTANCE)
    highp vec3 toVertex = (uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0)).xyz - uCameraPosition;
    highp float distance = length(toVertex);
    vec3 outScattering = vec3(1.0);
    vec3 inScattering = vec3(0.0);
#if defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)
    ComputeInOutScattering(normalize(toVertex), distance, uInvSunDirection, outScattering, inScattering);
#endif
#if defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(distance);
    inScattering = mix(inScattering, uFogColour.rgb, fog);
    outScattering *= 1.0 - fog;
#endif
    vOutScattering = outScattering;
    vInScattering = inScattering;
#endif
}
