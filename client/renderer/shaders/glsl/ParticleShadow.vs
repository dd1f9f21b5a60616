#include "ParticleCommon.inc"
#include "ShadowMapping.inc"

void main()
{
    highp vec4 view = uViewMatrix * vec4(aVertexPosition, 1.0);
    RotateParticlePos(view, aParticleSize, aMaterialSettingsSlotXY_Rotation.z);
    AssignParticleVaryings(aVertexColour, aParticleUV, aMaterialSettingsSlotXY_Rotation.xy);
    gl_Position = uProjectionMatrix * view;
    AdjustShadowClipSpaceZPos(gl_Position.z);
}
