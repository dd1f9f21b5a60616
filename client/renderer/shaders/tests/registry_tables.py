#!/usr/bin/env python3
"""Writes registry_tables.inc: the registered programs' stage forms and effect masks, and the
shader parameter descriptors with python's FNV-1 of each name, from the tables below (copied
from the registry's description, not from the C++ code)."""
import re
import sys

PROGRAMS = """
| 0 | lit model geometry | `ModelGeometryVertexSource` (full) | `ModelGeometryFragmentSource` (full) |
| 1 | model highlight | `ModelHighlightVertexSource` (full) | `ModelHighlightFragmentSource` (full) |
| 2 | model normals for the normal and depth pre-pass | `ModelNormalVertexSource` (full) | `ModelNormalFragmentSource` (full) |
| 3 | model sun shadow map | `ModelSunShadowVertexSource` (defines) | `ModelSunShadowFragmentSource` (full) |
| 4 | model point-light shadow map | `ModelPointShadowVertexSource` (defines) | `ModelPointShadowFragmentSource` (full) |
| 5 | model billboards | `ModelBillboardVertexSource` (full) | `ModelBillboardFragmentSource` (full) |
| 6 | lit terrain | `TerrainVertexSource` (full) | `TerrainFragmentSource` (full) |
| 7 | terrain normals | `TerrainNormalVertexSource` (full) | `TerrainNormalFragmentSource` (full) |
| 8 | coloured geometry | `ColouredGeometryVertexSource` (plain) | `ColouredGeometryFragmentSource` (plain) |
| 9 | depth packed into colour (position only) | `PackedDepthVertexSource` (full) | `PackedDepthFragmentSource` (full) |
| 10 | water | `WaterVertexSource` (full) | `WaterFragmentSource` (full) |
| 11 | lit soft particles | `ParticleVertexSource` (full) | `ParticleFragmentSource` (full) |
| 12 | particle shadow | `ParticleShadowVertexSource` (full) | `ParticleShadowFragmentSource` (full) |
| 13 | 2-D textured sprites | `GuiVertexSource` (full) | `GuiFragmentSource` (full) |
| 14 | 2-D coloured | `GuiColourVertexSource` (plain) | `GuiColourFragmentSource` (plain) |
| 15 | sky box | `SkyBoxVertexSource` (plain) | `SkyBoxFragmentSource` (full) |
| 16 | 2-D textured quad | `TexturedQuadVertexSource` (plain) | `TexturedQuadFragmentSource` (plain) |
| 17 | SSAO geometry-aware blur | `SsaoQuadVertexSource` (plain) | `GeometryAwareBlurFragmentSource` (full) |
| 18 | HBAO | `SsaoQuadVertexSource` (plain) | `HbaoFragmentSource` (full) |
| 19 | SSAO | `SsaoQuadVertexSource` (plain) | `SsaoFragmentSource` (full) |
| 20 | environment irradiance | `IrradianceVertexSource` (full) | `IrradianceFragmentSource` (full) |
| 21 | cube-map cross-fade | `CubeMapBlendVertexSource` (plain) | `CubeMapBlendFragmentSource` (plain) |
| 22 | shadow cascade selection | `CascadeSelectionVertexSource` (plain) | `CascadeSelectionFragmentSource` (plain) |
| 23 | deferred sunlight shadows | `DeferredShadowsVertexSource` (plain) | `DeferredShadowsFragmentSource` (full) |
| 24 | depth downsample | `DepthDownsampleVertexSource` (plain) | `DepthDownsampleFragmentSource` (full) |
"""

MASKS = """
| 0 | 28 `SUNLIGHT_DIRECT_LIGHTING`, 71 `VIEW_TRANSFORMS`, 73 `VERTEX_COLOUR` | 7, 14, 25, 26, 41, 46, 51, 53, 57, 59, 67, 69, 70, 74, 77, 78 | 28, 71 | 0-18, 20-27, 29-35, 37, 41, 42, 45-53, 55, 57-62, 64, 65, 73, 74, 77, 78, 81, 93, 95, 97, 102, 103 |
| 1 | 71 | 59, 62, 67, 73, 77 | 71 | 26, 55, 58, 59, 62, 73, 93 |
| 2 | 71 | 57, 59, 62, 67, 73, 77 | 71 | 26, 55, 57-59, 62, 64, 65, 73, 82, 93, 102, 103 |
| 3 | - | 59, 62, 67, 71, 73 | - | 55, 59, 61, 62, 73 |
| 4 | - | 36, 59, 62, 67, 71, 73 | - | 36, 55, 59, 61, 62, 73 |
| 5 | 71 | 19, 28, 46, 53, 67-70, 77 | - | 28, 46, 53, 55, 60, 65 |
| 6 | 71, 73 | 2-4, 7, 20, 28, 29, 46, 53, 57, 59 | 28, 73 | 0-8, 10-12, 15-18, 20-25, 27, 29-35, 37, 42, 46, 48, 50, 52, 53, 55, 57-60, 63-65, 78, 79, 93, 97, 102, 105 |
| 7 | 71 | 57, 59, 64 | 71 | 55, 57-59, 64, 65, 82, 102 |
| 8 | 71, 73 | - | 73 | - |
| 9 | 71 | - | - | - |
| 10 | 71, 87 `WATER_PARAMETERS` | 7, 28, 29, 43, 44, 46, 53, 78, 79, 88, 90 | 71 | 0-2, 6, 23, 28, 29, 31-34, 37, 42-44, 46, 49, 53, 64, 65, 79, 80, 88-91, 93-95 |
| 11 | 71 | 7, 28, 46, 53, 92 | - | 7, 28, 29, 31-34, 46, 48, 50, 53, 55, 60, 65, 71, 78, 92, 93, 95 |
| 12 | 71 | - | - | 55 |
| 13 | 72 `VERTEX_TRANSFORMS2D` | 56, 73 | - | 56, 66, 73 |
| 14 | 72 | 73 | - | 73 |
| 15 | - | - | - | 28, 46, 47, 53, 75 |
| 16 | - | - | - | - |
| 17 | - | - | - | 80, 93, 101 |
| 18 | - | - | - | 80, 93 |
| 19 | - | - | - | 80, 93 |
| 20 | 71 | 67 | - | 38 |
| 21 | - | - | - | - |
| 22 | - | - | - | - |
| 23 | - | - | 28 | 6, 29, 31-34, 37, 71, 80, 93 |
| 24 | - | - | - | 80, 93 |
"""

# Uniforms by type code, in declaration order.
UNIFORMS = """
- 29 (4x4 matrix), 16 names: `uModelMatrix`, `uWorldMatrix`, `uViewMatrix`, `uInvViewMatrix`,
  `uProjectionMatrix`, `uInvProjectionMatrix`, `uViewProjMatrix`, `uInvViewProjMatrix`, `uSceneProjectionMatrix`,
  `uSceneInvViewMatrix`, `uSceneInvProjMatrix`, `uSceneInvViewProjMatrix`, `uSunlightViewMatrix`,
  `uSunlightViewProjTexMatrix`, `uCausticsViewProjMatrix`, `uVolumetricDitherMat`.
- 28 (3x3 matrix), 2 names: `uWaterRotMatrix`, `uWaterUVRotationMatrix`.
- 3 (four floats), 53 names: `uAtlasMeta`, `uBoneTransforms`, `uLabelDeltas`, `uBillboardLabelTransforms`,
  `uCascadeFrustumViewDepths`, `uMappingParams`, `uSunlightFadeAttenParams`, `uSunlightProjTexMatScale`,
  `uSunlightProjTexMatOffset`, `uCascadeWorldBoundingSpheres`, `uCascadeMinAtlasExtents`,
  `uCascadeMaxAtlasExtents`, `uCascadeSplitSelectionFlags`, `uPointLightPositions`, `uPointLightColours`,
  `uFogColour`, `uFogParams`, `uGlobalEnvironmentMappingParams`, `uHorizonColourFalloff`, `uMieGCoefficients`,
  `uScatteringParameters`, `uScatteringBoundary`, `uIrradianceSHCoefs`, `uRefractionParams`,
  `uRefractionViewportLookupScale`, `uCausticsFade`, `uViewportLookupScale`, `uClipPlane`,
  `uPointLightIndicesClampLimits`, `uPointLightData`, `uParams`, `uTint`, `uWaterFeatureFlags`,
  `uWaterTickFadeFoamScaleFoamDepth`, `uWaterFlow_FlowSpeedInv_YTranslate`, `uWaterColour`,
  `uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize`, `uWaterFlowMeta`, `uWaterDepthFoamRGBA`,
  `uWaterNormalBRDFParams`, `uMieG`, `uMieGSky`, `uVolumetricScatteringParameters`, `uGroundFogHeight_Falloff`,
  `u3DNoiseFrequency_Strength`, `u3DNoiseWind_Power`, `uZBufferParams` (second descriptor),
  `uBilateralBlurDirectionAndDepthFalloff`, `uDebugInstanceColour`, `uDebugTexelDensity`, `uDebugTerrainSpecular`,
  `uStippleCutoutPosDepthVisibility`, `uStippleCutoutStartRangeAndMinAlpha`.
- 2 (three floats), 17 names: `uZBufferParams` (first descriptor), `uInvSunDirection`, `uSunColour`,
  `uAntiSunColour`, `uAmbientColour`, `uBetaDashR`, `uBetaDashM`, `uExtinctionC`, `uOutscatteringAmount`,
  `uInscatteringAmount`, `uScatteringTintColour`, `uCameraPosition`,
  `uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset`, `uWaterSpecularColour`, `uWaterExtinctionColour`,
  `uVolumetricLitFogColour`, `uVolumetricUnlitFogColour`.
- 1 (two floats), 12 names: `uCausticsMapSize`, `uCausticsComputeResolution`, `uCausticsOverWaterFade`,
  `uViewportMapTextureSize`, `uTexelSize`, `uCoordOffset`, `uCoordScale`, `uGeometryAwareBlurParams`,
  `uInverseNoiseTexSize`, `uTextureStep`, `uStippleTransparencyClipNearParams`,
  `uStippleTransparencyClipFarParams`.
- 0 (one float), 34 names: `uSpecularFactor`, `uTextureAnimationTime`, `uAlphaTestThreshold`,
  `uLowShadowQualityDepth`, `uShadowQuality`, `uCascadeViewportScale`, `uPointLightCount`, `uCausticsPlaneHeight`,
  `uCausticsScale`, `uCausticsRefractionScale`, `uReproject`, `uPointLightIndicesLevel`, `uSkyBoxInterpolant`,
  `uExposure`, `uZFar`, `uMinSamples`, `uBaseSamples`, `uTick`, `uHighlightScale`, `uFade`, `uGridSize`,
  `uVertexScale`, `uWaterFoamScale`, `uWaterDepthFoam`, `uWaterReflectionStrength`, `uWaterNormalMapStrengthRef`,
  `uWaterNormalMapStrengthEnv`, `uWaterMaskStrength`, `uWaterReflectionMapContribution`,
  `uWaterExtinctionStrength`, `uTime`, `uParticleInvSoftScale`, `uDebugEmissiveScale`,
  `uDebugEmissiveMaskMultiplier`.
- 9 (samplers and the integer switches `uSkyBoxUseFirst`, `uSkyBoxUseSecond`, `uSampleCount`), 36 names:
  `uDiffuseMap`, `uGlobalEnvironmentMap`, `uTextureAtlas`, `uTextureAtlasSettings`, `uSunlightShadowMap`,
  `uSunlightShadowTranslucencyMap`, `uSunlightShadowCascadeSelection`, `uShadowBuffer`, `uPointLightShadowMap`,
  `uReflectionMap`, `uRefractionMap`, `uRefractionDepth`, `uCausticsMap`, `uPointLightIndicesMap`, `uSkyBoxMap1`,
  `uSkyBoxMap2`, `uSkyBoxUseFirst`, `uSkyBoxUseSecond`, `uViewportMap`, `uSSAOMap`, `uColorTexture`,
  `uNormalTexture`, `uDepthTexture`, `uNoiseTexture`, `uSSAOTexture`, `sTexture`, `uWaterTextureFlow1`,
  `uWaterTextureFlow2`, `uWaterTextureFoam`, `uWaterTextureMask`, `sDepthTex`, `sDitherTex`, `sNoiseTex`,
  `uSampleCount`, `sHalfResSourceTex`, `sHalfResDepthTex`.

"""

ATTRIBUTES = """
| `aVertexPosition2D` | 14 | 0 | 0 |
| `aVertexPosition` | 15 | 0 | 0 |
| `aVertexPosition` | 7 | 0 | 0 |
| `aVertexPosition` | 16 | 0 | 0 |
| `aVertexPositionDepthOffset` | 16 | 0 | 0 |
| `aVertexPosition2D` | 1 | 0 | 0 |
| `aVertexPosition` | 2 | 0 | 0 |
| `aVertexPosition` | 3 | 0 | 0 |
| `aVertexPositionDepthOffset` | 3 | 0 | 0 |
| `aVertexPosition_BoneLabel` | 16 | 0 | 0 |
| `aVertexPosition_Size` | 3 | 0 | 0 |
| `aVertexNormal` | 2 | 0 | 3 |
| `aVertexNormal` | 15 | 1 | 3 |
| `aVertexNormal` | 7 | 1 | 3 |
| `aVertexNormal_FogProportion` | 3 | 0 | 3 |
| `aVertexNormal_FogProportion` | 8 | 1 | 3 |
| `aVertexNormal_BatchFlags` | 8 | 1 | 3 |
| `aVertexTangent` | 8 | 1 | 6 |
| `aSpecularFactor` | 17 | 0 | 14 |
| `aSpecular_NormalScale` | 18 | 0 | 14 |
| `aMaterialSettingsSlotXY3` | 18 | 0 | 14 |
| `aMaterialSettingsSlotXY_UV` | 12 | 0 | 14 |
| `aMaterialSettingsSlotXY_Rotation` | 12 | 0 | 14 |
| `aMaterialSettingsSlotXY_TilePositionXZ` | 12 | 0 | 14 |
| `aMaterialSettingsSlotXY_MaterialSettingsSlotXY2` | 12 | 0 | 14 |
| `aVertexColour` | 12 | 1 | 10 |
| `aVertexColourUnwhitenedRGB_TilePositionLevel` | 12 | 1 | 10 |
| `aTextureUV` | 1 | 0 | 5 |
| `aTextureUV` | 26 | 0 | 5 |
| `aTextureUVAtlasMin` | 14 | 1 | 5 |
| `aTextureUVAtlasExtents` | 14 | 1 | 5 |
| `aTextureSlot` | 20 | 0 | 14 |
| `aTextureScale` | 12 | 0 | 14 |
| `aTextureWeight` | 12 | 0 | 14 |
| `aTextureUse` | 0 | 0 | 14 |
| `aSamplerWrap_TilePosition` | 12 | 0 | 14 |
| `aSamplerWrap_Bone_Label` | 12 | 0 | 14 |
| `aTilePosition` | 11 | 0 | 14 |
| `aBone_Label_BatchFlags` | 11 | 0 | 14 |
| `aBone_Label_BillboardLabel` | 11 | 0 | 14 |
| `aRotation_UV` | 11 | 0 | 14 |
| `aMaterialProperties` | 12 | 0 | 14 |
| `aBillboardSize` | 1 | 0 | 14 |
| `aParticleSize` | 1 | 0 | 14 |
| `aParticleUV` | 14 | 0 | 14 |
| `aScatteringViewDirection` | 2 | 0 | 14 |
| `aWaterPosition_Depth` | 16 | 0 | 0 |
| `aWaterFlow` | 14 | 0 | 14 |
| `aDummy0`, `aDummy1`, `aDummy2`, `aDummy3` | 17 | 0 | 15 |
| `aDummy0`, `aDummy1`, `aDummy2`, `aDummy3` (second set) | 9 | 0 | 15 |
"""

FORMS = {"plain": 0, "defines": 1, "full": 2}


def fnv1(text):
    h = 0x811C9DC5
    for b in text.encode():
        h = ((h * 0x01000193) & 0xFFFFFFFF) ^ b
    return h


def mask(cell):
    words = [0, 0]
    cell = re.sub(r"`\w+`", "", cell).strip()
    if cell == "-":
        return words
    for part in cell.split(","):
        part = part.strip()
        first, _, last = part.partition("-")
        for i in range(int(first), int(last or first) + 1):
            words[i // 64] |= 1 << (i % 64)
    return words


def rows(table):
    return [[c.strip() for c in line.strip().strip("|").split("|")] for line in table.strip().splitlines()]


def main(out_path):
    forms = {}
    for no, _role, vertex, fragment in rows(PROGRAMS):
        classes = [re.match(r"`(\w+)` \((\w+)\)", cell).groups() for cell in (vertex, fragment)]
        forms[int(no)] = classes
    lines = ["// Generated by registry_tables.py; the test's expected values.", "#ifdef MRV_REGISTRY_PROGRAM"]
    for no, vb, vo, fb, fo in rows(MASKS):
        (vc, vf), (fc, ff) = forms[int(no)]
        m = [mask(c) for c in (vb, vo, fb, fo)]
        words = ", ".join(f"0x{w:x}ull" for pair in m for w in pair)
        lines.append(f'MRV_REGISTRY_PROGRAM({no}, "{vc}", {FORMS[vf]}, "{fc}", {FORMS[ff]}, {words})')
    lines += ["#endif", "#ifdef MRV_REGISTRY_PARAMETER"]
    count = 0
    for type_code, names in re.findall(r"^- (\d+) \([^:]*?\), \d+ names:\s(.*?)(?=^- |\Z)", UNIFORMS, re.S | re.M):
        for name in re.findall(r"`(\w+)`", names):
            lines.append(f'MRV_REGISTRY_PARAMETER("{name}", 0x{fnv1(name):08x}u, {type_code}, 0, 14)')
            count += 1
    for name_cell, type_code, norm, sem in rows(ATTRIBUTES):
        for name in re.findall(r"`(\w+)`", name_cell):
            lines.append(f'MRV_REGISTRY_PARAMETER("{name}", 0x{fnv1(name):08x}u, {type_code}, {norm}, {sem})')
            count += 1
    lines.append("#endif")
    assert len(forms) == 25 and count == 226, (len(forms), count)
    with open(out_path, "w") as o:
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "registry_tables.inc")
