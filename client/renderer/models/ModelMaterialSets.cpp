// Handing a model's material sets out to its billboard pieces and rendered mesh parts, and the
// effect defines each pass of theirs may use.
#include <initializer_list>
#include <iterator>

#include "client/renderer/models/Model.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Defines of the main geometry pass of mesh parts, and of pass 5.
constexpr uint32_t kMainPassDefines[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                         16, 18, 17, 71, 93, 28, 73, 74, 20, 21, 22, 23, 24, 25, 51, 52,
                                         29, 30, 31, 32, 33, 34, 35, 37, 27, 59, 26, 61, 46, 47, 48, 97,
                                         53, 49, 41, 57, 64, 60, 81, 42, 45, 95, 58, 65, 102};
constexpr uint32_t kPass5Defines[] = {0,  1,  2,  3,  4,  6,  8,  10, 11, 12, 13, 14, 16, 18,
                                      17, 71, 28, 73, 74, 21, 22, 23, 24, 59, 26, 61, 58, 65};
static_assert(std::size(kMainPassDefines) == 61 && std::size(kPass5Defines) == 28);

enum Define : uint32_t {
    kPointLighting = 25,
    kTextureAlbedoGlobal = 26,
    kSunlightDirect = 28,
    kPointLightShadowsPass = 36,
    kLightScattering = 46,
    kGlobalEnvironmentMapping = 49,
    kPointLightingVertexData = 51,
    kPointLightingSpecular = 52,
    kFogDistance = 53,
    kDa7Material = 55,
    kNormalMap = 57,
    kTextureAtlas = 59,
    kHdrScale = 60,
    kTextureAlphaUsage = 61,
    kCompressedNormals = 64,
    kEtcChannelSwizzle = 65,
    kAnimationVertex = 67,
    kAnimationBillboard = 68,
    kViewTransforms = 71,
    kVertexColour = 73,
    kClipPlane = 78,
    kDepthOnlyGeometryPass = 82,
    kViewportLookupScale = 93,
    kStippleClipPlaneFade = 102,
    kStippleTransparencyCutout = 103,
};

template <size_t N>
EffectMask MaskOf(const uint32_t (&defines)[N])
{
    EffectMask m;
    for (uint32_t d : defines) m.Set(d);
    return m;
}

EffectMask MaskOf(std::initializer_list<uint32_t> defines)
{
    EffectMask m;
    for (uint32_t d : defines) m.Set(d);
    return m;
}

void SetIf(EffectMask& m, uint32_t define, bool on)
{
    if (on) m.Set(define);
}

bool DeviceQualityAbove2()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glslLevel > 2;
}

void WritePartMasks(ModelPart& part, bool quality)
{
    std::array<ShaderProgramRef, kQueueSlotCount>& refs = part.drawState.programs;
    const uint64_t f = part.drawState.drawFlags;
    const bool s = part.drawState.modelResource != nullptr;
    const bool t = part.drawState.alphaMode != &MaterialAlphaMode::kValues[0];
    const bool layered = (f & kDrawLayeredMaterial) != 0;
    const bool k = part.geometry->boneIdCount > 1;
    const bool stipple = (f & kDrawOcclusionQuery) != 0;

    EffectMask main = MaskOf(kMainPassDefines);
    SetIf(main, kDa7Material, layered);
    SetIf(main, kTextureAtlas, s);
    main.Set(kPointLighting);
    SetIf(main, kPointLightingVertexData, (f & kDrawTilePositions) != 0);
    SetIf(main, kPointLightingSpecular, layered);
    SetIf(main, kGlobalEnvironmentMapping, quality);
    SetIf(main, kAnimationVertex, k);
    SetIf(main, kStippleTransparencyCutout, stipple);
    refs[4].allow = main;
    refs[2].allow = main;
    refs[2].allow.Set(kClipPlane);

    EffectMask& depth = refs[3].allow;
    depth = MaskOf({kTextureAlbedoGlobal, kNormalMap, kCompressedNormals, kEtcChannelSwizzle, kViewTransforms,
                    kDepthOnlyGeometryPass, kViewportLookupScale, kStippleClipPlaneFade});
    SetIf(depth, kDa7Material, layered);
    SetIf(depth, kTextureAtlas, s);
    SetIf(depth, kAnimationVertex, k);
    SetIf(depth, kVertexColour, t);
    SetIf(depth, kStippleTransparencyCutout, stipple);

    EffectMask shadow = MaskOf({kPointLightShadowsPass, kTextureAlphaUsage, kViewTransforms});
    SetIf(shadow, kDa7Material, layered);
    SetIf(shadow, kTextureAtlas, s && t);
    SetIf(shadow, kAnimationVertex, k);
    SetIf(shadow, kVertexColour, t);
    refs[0].allow = shadow;
    refs[1].allow = shadow;

    EffectMask plain = MaskOf({kTextureAlbedoGlobal, kViewTransforms});
    SetIf(plain, kDa7Material, layered);
    SetIf(plain, kTextureAtlas, s);
    SetIf(plain, kAnimationVertex, k);
    SetIf(plain, kVertexColour, t);
    refs[9].allow = plain;
    refs[8].allow = plain;
    refs[8].allow.Set(kViewportLookupScale);

    EffectMask& pass5 = refs[5].allow;
    pass5 = MaskOf(kPass5Defines);
    SetIf(pass5, kDa7Material, layered);
    SetIf(pass5, kTextureAtlas, s);

    part.drawState.passMask |= 0x33Fu;
}

}  // namespace

void Model::BindMaterialSets()
{
    const size_t n = materialSets.Size();
    const size_t pieceCount = pieces.size();
    // A list shorter than the pieces and rendered parts leaves the ones past its end as they are.
    auto bind = [&](std::shared_ptr<void>& target, size_t index) {
        if (n == 1) {
            target = materialSets[0];
        } else if (index < n) {
            target = materialSets[index];
        }
    };
    for (size_t i = 0; i < pieceCount; ++i) {
        ModelPiece& piece = *pieces[i];
        bind(piece.drawState.atlasBinding, i);
        EffectMask allow = MaskOf({kSunlightDirect, kLightScattering, kFogDistance, kHdrScale, kEtcChannelSwizzle,
                                   kViewTransforms});
        SetIf(allow, kDa7Material, (piece.options & 1u) != 0);
        SetIf(allow, kAnimationVertex, piece.geometry->boneCount > 1);
        SetIf(allow, kAnimationBillboard, piece.geometry->boneCount > 1);
        piece.drawState.programs[4].allow = allow;
        piece.drawState.passMask |= 0x10u;
    }
    const bool quality = DeviceQualityAbove2();
    size_t j = 0;
    for (PartHandle<ModelPart>& handle : parts) {
        ModelPart& part = *handle;
        if (part.geometry->notRendered != 0) continue;
        bind(part.drawState.modelResource, pieceCount + j);
        WritePartMasks(part, quality);
        ++j;
    }
}

}  // namespace mrv
