#include "ConversionUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"

void main()
{
    highp vec4 world = uModelMatrix * vec4(aVertexPosition, 1.0);
    gl_Position = uViewProjMatrix * world;
    vWorldPos_ViewSpaceDepth.xyz = world.xyz;
    // The view depth, with or without sun shadows (the point lights read it too).
    vWorldPos_ViewSpaceDepth.w = abs(dot(world.xyz - uCameraPosition,
                                         vec3(uViewMatrix[0][2], uViewMatrix[1][2], uViewMatrix[2][2])));

    vVertexAlbedo = aVertexColour;
#if defined(GAMMA_CORRECT_INPUTS) && !defined(TEXTURE_ATLAS)
    vVertexAlbedo.rgb = SRGBToLinear(vVertexAlbedo.rgb);
#endif
    vVertexAlbedo.a += uFade;

#if defined(SUNLIGHT_DIRECT_LIGHTING) || defined(NORMAL_MAP) || defined(DEBUG_NORMALS)
    vWorldNormal = normalize(Mat4ToMat3(uModelMatrix) * aVertexNormal_FogProportion.xyz);
    vec3 normal = vWorldNormal;
#else
    // No normal varying: flat ground.
    vec3 normal = vec3(0.0, 1.0, 0.0);
#endif
#if defined(IRRADIANCE_LIGHTING) && !defined(NORMAL_MAP)
    vAmbientColour = uAmbientColour * EvaluateSHLighting2ndOrder(normal, uIrradianceSHCoefs);
#endif

#if defined(TEXTURE_ATLAS)
    vec4 slots = aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;
    vMaterialSettingsSlots1D = vec4(slots.x + slots.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    slots.z + slots.w * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    aMaterialSettingsSlotXY3.x +
                                        aMaterialSettingsSlotXY3.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    0.0);
    vTextureScale = aTextureScale;
    vTextureWeight = aTextureWeight;
#endif
    vMaterialProperties = aMaterialProperties + 0.25;

#if defined(FOG_DISTANCE) || (defined(SUNLIGHT_DIRECT_LIGHTING) && defined(LIGHT_SCATTERING))
    highp vec3 toVertex = world.xyz - uCameraPosition;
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
