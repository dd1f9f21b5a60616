#include "ParticleCommon.inc"

void main()
{
    vWorldPosition = vec4(aVertexPosition, 1.0);
    highp vec4 view = uViewMatrix * vWorldPosition;
#if defined(LIGHT_SCATTERING) || defined(FOG_DISTANCE)
    highp vec3 toVertex = vWorldPosition.xyz - uCameraPosition;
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
    RotateParticlePos(view, aParticleSize, aMaterialSettingsSlotXY_Rotation.z);
    AssignParticleVaryings(aVertexColour, aParticleUV, aMaterialSettingsSlotXY_Rotation.xy);
#if defined(SOFT_PARTICLES)
    vViewSpaceDepth = view.z;
#endif
    gl_Position = uProjectionMatrix * view;
}
