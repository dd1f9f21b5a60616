// The four cascade volumes, each vertex carrying its box's index: the box's matrix and value.
#include "ShadowMapping.inc"

attribute vec3 aPos;
attribute float aCascadeIndex;

uniform highp mat4 uWorldViewProjMats[MAX_ATLAS_CASCADES];
uniform float uCascadeColours[MAX_ATLAS_CASCADES];

flat out float vColor;

void main()
{
    int i = int(aCascadeIndex);
    vColor = uCascadeColours[GetConstantCascadeIndex(i)];
    gl_Position = uWorldViewProjMats[GetConstantCascadeIndex(i)] * vec4(aPos, 1.0);
}
