/*
 * Builds one block per shader feature and tracks in bit masks which are enabled, ready, bindable
 * and active. SetEnabled prepares a block the first time it is switched on and remembers success
 * in the ready mask, so later toggles only flip bits. The active mask is the enabled and bindable
 * masks combined; it is recomputed after changes to either, and BindUsed intersects it with a
 * program's mask for every draw. Change lists and the scoped override work through SetEnabled, so
 * they follow the same rules.
 */
#include "client/renderer/lighting/EffectBlockSet.h"

#include "client/renderer/lighting/DebugEffectBlocks.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "core/assert/Assert.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// The position in this table is the effect index, so the order must match EffectIndex and the rows
// of kBlockRows. Inserting a name in the middle shifts every later feature.
constexpr const char* kDefineNames[kEffectCount] = {
    "DEBUG_WIREFRAME", "DEBUG_ALBEDO", "DEBUG_NORMALS", "DEBUG_TANGENTS", "DEBUG_BITANGENTS", "DEBUG_FRESNEL",
    "DEBUG_SUNLIGHT_SHADOW_CASCADE", "GAMMA_CORRECT_INPUTS", "DEBUG_EMISSIVE_MAP", "DEBUG_EMISSIVE_SCALE",
    "DEBUG_SPECULAR_MAP", "DEBUG_POINTLIGHTS", "DEBUG_POINTLIGHTS_SPECULAR", "DEBUG_GEOMETRY_INSTANCE_COLOUR",
    "DEBUG_VERTEX_BONE_COLOUR", "DEBUG_TEXEL_DENSITY", "DEBUG_DA7_EMISSIVE", "DEBUG_DA7_ROUGHNESS",
    "DEBUG_DA7_METALNESS", "LOW_PRECISION", "IRRADIANCE_LIGHTING", "AMBIENT_LIGHTING", "DIFFUSE_LIGHTING",
    "SPECULAR_LIGHTING", "ALBEDO_LIGHTING", "POINT_LIGHTING", "TEXTURE_ALBEDO_GLOBAL", "DEFERRED_SHADOWS",
    "SUNLIGHT_DIRECT_LIGHTING", "SUNLIGHT_SHADOWS", "SUNLIGHT_SHADOWS_CASCADE_TEXTURE_SELECTION",
    "SHADOWS_QUALITY_LOW", "SHADOWS_QUALITY_MED", "SHADOWS_QUALITY_HIGH", "SHADOWS_QUALITY_ULTRA",
    "POINT_LIGHT_SHADOWS", "POINT_LIGHT_SHADOWS_PASS", "TRANSLUCENT_SHADOWS", "IRRADIANCE",
    "SOFT_DISABLE_IRRADIANCE", "SUPPRESS_LIGHT_FLICKER", "GOURAUD_SHADING", "CAUSTICS", "CAUSTICS_COMPUTE",
    "CAUSTICS_STENCIL", "CAUSTICS_OVERWATER", "LIGHT_SCATTERING", "SKYBOX_LIGHT_SCATTERING",
    "VOLUMETRIC_SCATTERING", "GLOBAL_ENVIRONMENTMAPPING", "VIEWPORTMAP", "POINT_LIGHTING_VERTEX_DATA",
    "POINT_LIGHTING_SPECULAR", "FOG_DISTANCE", "FOG_DEPTH", "DA7_MATERIAL", "DIFFUSE_MAP", "NORMAL_MAP",
    "PER_FRAGMENT_TANGENTS", "TEXTURE_ATLAS", "HDR_SCALE", "TEXTURE_ALPHA_USAGE", "ALPHA_ENABLED",
    "TEXTURE_FORCED_FLAG", "COMPRESSED_NORMALS", "ETC_CHANNEL_SWIZZLE", "GUI_MIPMAP", "ANIMATION_VERTEX",
    "ANIMATION_BILLBOARD", "ANIMATION_COLOUR_HSL", "ANIMATION_COLOUR_RGB", "VIEW_TRANSFORMS",
    "VERTEX_TRANSFORMS2D", "VERTEX_COLOUR", "TINT", "SKYBOX_TRANSITION", "SKYBOX_TEXTURE_VISIBLE",
    "PUSH_TO_FARPLANE", "CLIP_PLANE", "CLIP_PLANE_CLAMP", "MSAA", "FORCE_OPAQUE", "DEPTH_ONLY_GEOMETRY_PASS",
    "TRANSITIONS", "MODEL_LOD", "PAUSE_MODEL_LOD", "FORCE_LOW_MODEL_LOD", "WATER_PARAMETERS",
    "WATER_NORMAL_MAPS", "WATER_DIFFUSE_MAPS", "WATER_FOAM_MAP", "WATER_EXTINCTION", "SOFT_PARTICLES",
    "VIEWPORTLOOKUPSCALE", "REFLECTION", "REFRACTION", "TRANSBLURENCY", "SSAO", "HBAO", "HBAO_PLUS",
    "DEBUG_SSAO", "BLUR_VERTICAL", "STIPPLE_CLIP_PLANE_FADE", "STIPPLE_TRANSPARENCY_CUTOUT",
    "DEBUG_DEFERRED_SHADOWS", "DEBUG_TERRAIN_SPECULAR_MAX",
};

using BlockFactory = std::unique_ptr<EffectBlock> (*)(SceneRenderer*, const EffectBlockSet*);

// Pairs an effect index with the function that builds its block.
struct BlockRow {
    uint8_t index;
    BlockFactory make;
};

// Gives every block class the same plain function signature, so that the constant table can hold a
// pointer to it.
template <typename T>
std::unique_ptr<EffectBlock> Make(SceneRenderer* owner, const EffectBlockSet* set) {
    return std::make_unique<T>(owner, set);
}

// The indices whose block has a class of its own, with the class.
constexpr BlockRow kBlockRows[] = {
    {9, &Make<EmissiveScaleDebugBlock>},
    {15, &Make<TexelDensityDebugBlock>},
    {27, &Make<DeferredShadowsBlock>},
    {28, &Make<Sunlight>},
    {29, &Make<SunlightShadows>},
    {35, &Make<PointLightShadows>},
    {36, &Make<PointLightShadowPassBlock>},
    {42, &Make<Caustics>},
    {46, &Make<SimpleScattering>},
    {48, &Make<VolumetricScattering>},
    {49, &Make<EnvironmentMapBlend>},
    {50, &Make<ViewportMap>},
    {53, &Make<DistanceFog>},
    {71, &Make<ViewTransforms>},
    {72, &Make<VertexTransforms2D>},
    {78, &Make<ClipPlane>},
    {93, &Make<ViewportLookupScale>},
    {94, &Make<ReflectionBlock>},
    {95, &Make<RefractionBlock>},
    {97, &Make<SSAOBlock>},
    {103, &Make<StippleCutout>},
    {105, &Make<TerrainSpecularDebugBlock>},
};

void CheckIndex(uint32_t index) { MRV_CHECK_MSG(index < kEffectCount, "effect index out of range"); }

// Effects are enabled in this order, which is not ascending. Index 36 is included although
// EnableStartupEffects switches it off at the end.
constexpr uint8_t kStartupList[] = {7,  19, 20, 21, 22, 24, 55, 26, 60, 28, 38, 29, 33, 36, 35, 37, 48, 49, 53, 56,
                                    23, 46, 47, 25, 51, 52, 57, 59, 63, 64, 66, 67, 68, 70, 69, 71, 72, 73, 74, 75,
                                    76, 77, 78, 79, 83, 84, 87, 89, 88, 91, 93, 50, 43, 45, 101, 94, 95, 92};

}  // namespace

const char* EffectDefineName(uint32_t index) { return index < kEffectCount ? kDefineNames[index] : nullptr; }

EffectBlockSet::EffectBlockSet(SceneRenderer* owner) {
    // A single cursor walks kBlockRows alongside the indices, so the rows must be in ascending
    // order without duplicates. A row out of place would never match, and it and the rows after it
    // would get plain blocks.
    size_t row = 0;
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        if (row < std::size(kBlockRows) && kBlockRows[row].index == i) {
            m_blocks[i] = kBlockRows[row].make(owner, this);
            // Only blocks from the table become bindable; a plain EffectBlock has an empty Bind,
            // so leaving it out saves the call on each draw.
            m_bindable.Set(i);
            ++row;
        } else {
            m_blocks[i] = std::make_unique<EffectBlock>();
        }
    }
}

EffectBlockSet::~EffectBlockSet() {
    // Destroys the blocks in ascending index order while the set's other members still exist; the
    // implicit destruction of the array would run from the last to the first.
    for (auto& block : m_blocks) {
        block.reset();
    }
}

void EffectBlockSet::WriteDefines(EffectMask mask, std::ostream& stream) {
    stream << "\n/***************************************************/\n"
              "/***************** Effect Defines ******************/\n"
              "/***************************************************/\n";
    // Set and Of keep bits above 105 out of a mask, so each index visited has a name. The defines
    // carry no value: index 7 writes "#define GAMMA_CORRECT_INPUTS".
    mask.ForEach([&](uint32_t i) { stream << "#define " << kDefineNames[i] << "\n"; });
    stream << "\n/*************************************************/\n\n";
}

void EffectBlockSet::SetEnabled(uint8_t index, bool enable) {
    CheckIndex(index);
    if (!enable) {
        m_enabled.Clear(index);
    } else if (m_ready.Test(index)) {
        m_enabled.Set(index);
    } else {
        EffectBlock& block = *m_blocks[index];
        // Update runs only if the block is available. After a refusal both bits stay clear, so the
        // next attempt to enable the effect asks the block again.
        if (block.IsAvailable() && block.Update()) {
            m_enabled.Set(index);
            m_ready.Set(index);
        }
    }
    RecomputeActive();
}

void EffectBlockSet::ClearEnabled(std::initializer_list<uint8_t> indices) {
    for (uint8_t index : indices) {
        CheckIndex(index);
        m_enabled.Clear(index);
    }
    RecomputeActive();
}

bool EffectBlockSet::IsEnabled(uint8_t index) const {
    CheckIndex(index);
    return m_enabled.Test(index);
}

bool EffectBlockSet::SetQualityLevel(uint8_t index, int32_t level) {
    // True here means that nothing was refused, not that a level was applied.
    if (index >= kEffectCount || !m_ready.Test(index) || !m_bindable.Test(index)) {
        return true;
    }
    // A plain block has no quality level to set.
    auto* quality = dynamic_cast<RendererEffectBlock*>(m_blocks[index].get());
    if (quality == nullptr) {
        return true;
    }
    RendererEffectBlock& block = *quality;
    if (block.m_qualityLevel == level) {
        return true;
    }
    // Stored before the block is asked, because the base CreateDeviceResources passes this stored
    // level to SetQualityLevel again.
    block.m_qualityLevel = level;
    if (block.SetQualityLevel(level)) {
        return true;
    }
    // Ready is left set, so a later SetEnabled switches the effect on without calling Update.
    m_enabled.Clear(index);
    RecomputeActive();
    return false;
}

void EffectBlockSet::BindUsed(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program,
                              EffectMask programMask) const {
    // A deferred-shadow program reads the screen-space shadow result, not the sun's maps; of the
    // sun's shadows it still reads the block (the strength).
    const bool deferredShadows = programMask.Test(EFFECT_DEFERRED_SHADOWS);
    (programMask & m_active).ForEach([&](uint32_t i) {
        if (deferredShadows && i == EFFECT_SUNLIGHT_SHADOWS) {
            // If the block at this index is of another class, as after ReplaceBlockForTest, the
            // cast gives null and the ordinary Bind below is used.
            if (auto* sun = dynamic_cast<SunlightShadows*>(m_blocks[i].get())) {
                sun->BindResources(item, program, false);
                // Leaves only the callback for this index; the scan goes on with the next one.
                return;
            }
        }
        m_blocks[i]->Bind(item, context, program);
    });
}

void EffectBlockSet::BindUniformBlocks(ShaderProgram_OGL& program, EffectMask programMask) const {
    const RenderDevice_OGL* device = GetRenderDevice();
    // Without uniform buffers there are no binding points to connect; a block such as DistanceFog
    // then sends plain uniforms in its Bind.
    if (device == nullptr || !device->m_hasUniformBuffers) {
        return;
    }
    programMask.ForEach([&](uint32_t i) { m_blocks[i]->BindUniformBlock(program); });
}

void EffectBlockSet::CreateDeviceResources() {
    // The results are not looked at, and the enabled and ready masks stay as they are.
    m_ready.ForEach([&](uint32_t i) { m_blocks[i]->CreateDeviceResources(); });
}

void EffectBlockSet::ReleaseDeviceResources() {
    m_ready.ForEach([&](uint32_t i) { m_blocks[i]->ReleaseDeviceResources(); });
}

EffectBlock& EffectBlockSet::GetBlock(uint8_t index) const {
    CheckIndex(index);
    return *m_blocks[index];
}

void EffectBlockSet::ApplyDebugToggle(const DebugToggleEvent& event, uint8_t index) {
    CheckIndex(index);
    if (event.checkBox == nullptr) {
        return;
    }
    // Enabling can be refused by the block, and the box is not corrected here; a kind 1 event
    // writes the real state into it.
    if (event.kind == 3) {
        SetEnabled(index, *event.checkBox);
    } else if (event.kind == 1) {
        *event.checkBox = IsEnabled(index);
    }
}

void EffectBlockSet::ReplaceBlockForTest(uint8_t index, std::unique_ptr<EffectBlock> block, bool bindable) {
    CheckIndex(index);
    m_blocks[index] = std::move(block);
    if (bindable) {
        m_bindable.Set(index);
    } else {
        m_bindable.Clear(index);
    }
    // The new block has not been prepared, so it must go through IsAvailable and Update when it is
    // next enabled.
    m_ready.Clear(index);
    m_enabled.Clear(index);
    RecomputeActive();
}

EffectChangeList::EffectChangeList(std::initializer_list<std::pair<uint8_t, bool>> entries) {
    // Entries are applied in the order given, so the last one wins for a repeated index: {5, true}
    // then {5, false} leaves 5 wanted off.
    for (const auto& [index, wanted] : entries) {
        Set(index, wanted);
    }
}

void EffectChangeList::Set(uint8_t index, bool wanted) {
    CheckIndex(index);
    // Two masks tell "wanted off" from "not listed"; ForEach visits only the present indices.
    m_present.Set(index);
    if (wanted) {
        m_wanted.Set(index);
    } else {
        m_wanted.Clear(index);
    }
}

EffectBlockOverride::EffectBlockOverride(EffectBlockSet& set, const EffectChangeList& changes) : m_set(&set) {
    changes.ForEach([&](uint8_t index, bool wanted) {
        // The old state must be read before SetEnabled changes it. A change list holds an index
        // once, so no remembered state is overwritten by an already changed one.
        m_remembered.Set(index, set.IsEnabled(index));
        set.SetEnabled(index, wanted);
    });
}

EffectBlockOverride::~EffectBlockOverride() {
    // The set must outlive the override. Overlapping overrides must end in reverse order, or an
    // outer one's state would be put back too early.
    m_remembered.ForEach([&](uint8_t index, bool previous) { m_set->SetEnabled(index, previous); });
}

void EnableStartupEffects(EffectBlockSet& set, bool armGpu) {
    for (uint8_t index : kStartupList) {
        if (index == EFFECT_MODEL_LOD && armGpu) {
            continue;
        }
        set.SetEnabled(index, true);
    }
    // Having been enabled once, the block is ready if it accepted, so its pass can switch it on
    // later without another Update.
    set.SetEnabled(EFFECT_POINT_LIGHT_SHADOWS_PASS, false);
}

}  // namespace mrv
