#include "Shared/ModelGeometryVertexUtils.inc"

void main()
{
    float label;
    AssignPositionNormalVaryings(label);
#if !defined(USE_NORMAL_MAP)
    vNormal = normalize(Mat4ToMat3(uViewMatrix) * vNormal);
#endif
#if defined(VERTEX_COLOUR) && defined(ALPHA_ENABLED)
    vVertexAlbedo = aVertexColour;
#endif
    vMaterialSettingsSlotXY_BatchFlags.z = aVertexNormal_BatchFlags.w + 0.25 / 128.0;
#if defined(TEXTURE_ATLAS) && (defined(ALPHA_ENABLED) || defined(NORMAL_MAP))
    AssignTextureAtlasVaryings(vTextureUV, vMaterialSettingsSlotXY_BatchFlags.xy, aTextureUV,
                               aMaterialSettingsSlotXY_TilePositionXZ.xy);
#else
    vMaterialSettingsSlotXY_BatchFlags.xy = vec2(0.0);
#endif
}
