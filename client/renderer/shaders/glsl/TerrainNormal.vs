void main()
{
    highp vec4 world = uModelMatrix * vec4(aVertexPosition, 1.0);
    vWorldPosition = world.xyz;
    gl_Position = uViewProjMatrix * world;
    vNormal = Mat4ToMat3(uModelMatrix) * aVertexNormal_FogProportion.xyz;
#if defined(TEXTURE_ATLAS) && defined(NORMAL_MAP)
    vec4 slots = aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;
    vMaterialSettingsSlots1D = vec4(slots.x + slots.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    slots.z + slots.w * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    aMaterialSettingsSlotXY3.x +
                                        aMaterialSettingsSlotXY3.y * MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X,
                                    0.0);
    vTextureScale = aTextureScale;
    vTextureWeight = aTextureWeight;
#else
    vNormal = Mat4ToMat3(uViewMatrix) * vNormal;
#endif
    vNormal = normalize(vNormal);
}
