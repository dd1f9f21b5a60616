/*
 * Turns a water definition into the values and textures a water draw uploads, and keeps the two
 * vertex layouts of the ground tiles. Parameters are resolved first, then textures are fetched
 * from the resolved records, then the program keys are set; a later bind only reads the stored
 * results. The ground layouts are process-wide statics, so building or releasing them through one
 * resource object affects every user of them. Units are acquired before the layouts are built.
 */
#include "client/renderer/core/MaterialRenderState.h"

#include <atomic>
#include <utility>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {
namespace {

// Effect bits of the water keys beyond the pass-4 set.
constexpr uint32_t kClipPlane = 78, kClipPlaneClamp = 79, kCaustics = 42, kCausticsCompute = 43, kCausticsStencil = 44,
                   kViewTransforms = 71, kWaterParameters = 87;

// An id of -1 keeps the record already held, so a repeated initialisation does not drop a material
// the new definition leaves unnamed. On the first run the held record is null and stays null.
const MaterialRecord* ResolveMaterial(const MaterialTable& table, int32_t id, const MaterialRecord* held) {
    return id == -1 ? held : &table.Get(id);
}

// 1 / (size x tiling); a product of 0 gives 0, not infinity.
float FlowScale(const MaterialRecord* size, const MaterialRecord* flow, float tiling) {
    // The size record wins over the flow record; the latter only supplies textureSize when no size
    // record exists.
    const MaterialRecord* source = size != nullptr ? size : flow;
    if (source == nullptr) return 0.0f;
    // A textureSize of 512 with a tiling of 2 gives 1 / 1024.
    const float product = float(source->textureSize) * tiling;
    return product == 0.0f ? 0.0f : 1.0f / product;
}


void Register(VertexLayout& layout) {
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Add(&layout);
}

// The registry lets go of the layout before its state is cleared, and NoteDestroyed runs while the
// layout still holds what Reset forgets.
void Unregister(VertexLayout& layout) {
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Remove(&layout);
    if (layout.m_tracked) layout.NoteDestroyed();
    layout.Reset();
}

// Only a missing texture or a negative unit stops the binding. The item is handed a raw pointer,
// so the material's shared pointer has to keep the texture alive.
void BindTexture(RenderItem& item, ShaderProgram_OGL& program, const std::shared_ptr<Texture_OGL>& texture,
                 int32_t unit, const char* sampler) {
    if (!texture || unit < 0) return;
    AddTexture(*item.GetStateSet(), unit, texture.get(), program.GetUniformLocation(UniformName(sampler)), nullptr);
}

// Programs are built with differing effect sets, so a uniform that this one lacks is skipped
// instead of being set at location -1.
void SetVec4(ShaderProgram_OGL& program, const char* name, float x, float y, float z, float w) {
    const int32_t location = program.GetUniformLocation(UniformName(name));
    if (location >= 0) SetUniform4f(&program, location, x, y, z, w);
}

}  // namespace

WaterPlacement MakeWaterPlacement(const WaterMaterialParams& definition) {
    WaterPlacement placement;
    placement.material = definition;
    return placement;
}

int32_t RenderFeatureLevel() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_glMajorVersion >= 3 ? 3 : 2;
}

void WaterMaterial::Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program,
                         const EffectMask& viewEffects, int32_t flow1Unit, int32_t flow2Unit, int32_t foamUnit,
                         int32_t maskUnit) const {
    (void)context;
    SetVec4(program, "uWaterFeatureFlags", WaterFeatureFlags[0], WaterFeatureFlags[1], WaterFeatureFlags[2],
            WaterFeatureFlags[3]);
    const float shownFade = viewEffects.Test(EFFECT_TRANSITIONS) ? fade : 0.0f;
    SetVec4(program, "uWaterTickFadeFoamScaleFoamDepth", time, shownFade, foamBrightness, foamDepth);
    SetVec4(program, "uWaterFlowMeta", flowMeta[0], flowMeta[1], flowMeta[2], flowMeta[3]);
    const int32_t colour = program.GetUniformLocation(UniformName("uWaterExtinctionColour"));
    if (colour >= 0) SetUniformVec3(&program, colour, WaterExtinctionColour);
    const int32_t strength = program.GetUniformLocation(UniformName("uWaterExtinctionStrength"));
    if (strength >= 0) SetUniform1f(&program, strength, WaterExtinctionStrength);
    // The order here is the shader's: phase first, then specularParam, power and strength, which
    // differs from the order the fields are declared in.
    SetVec4(program, "uWaterNormalBRDFParams", flowPhase, specularParam, specularPower, specularStrength);
    BindTexture(item, program, flowTexture1, flow1Unit, "uWaterTextureFlow1");
    BindTexture(item, program, flowTexture2, flow2Unit, "uWaterTextureFlow2");
    BindTexture(item, program, foamTexture, foamUnit, "uWaterTextureFoam");
    BindTexture(item, program, maskTexture, maskUnit, "uWaterTextureMask");
}

void WaterMaterial::ReleaseTextures() {
    flowTexture1.reset();
    flowTexture2.reset();
    foamTexture.reset();
    maskTexture.reset();
}

// Needs the records and the flow period in place before the phase is computed, as GetFlowPhase
// reads both. Resets time and fade, so calling it again restarts the surface's state.
void MaterialRenderState::InitialiseParams(const WaterPlacement& placement, const MaterialTable& table) {
    const WaterMaterialParams& p = placement.material;
    sizeMaterial1 = ResolveMaterial(table, p.sizeMaterial1, sizeMaterial1);
    flowMaterial1 = ResolveMaterial(table, p.flowMaterial1, flowMaterial1);
    sizeMaterial2 = ResolveMaterial(table, p.sizeMaterial2, sizeMaterial2);
    flowMaterial2 = ResolveMaterial(table, p.flowMaterial2, flowMaterial2);
    foamMaterial = ResolveMaterial(table, p.foamMaterial, foamMaterial);
    maskMaterial = ResolveMaterial(table, p.maskMaterial, maskMaterial);
    flowPeriod = p.flowPeriod;
    // With neither a first size nor a first flow record, flowMeta keeps its earlier values, which
    // are zeros on a fresh object.
    if (sizeMaterial1 != nullptr || flowMaterial1 != nullptr) {
        // Without a second size or flow material the second scale is 0.
        params.flowMeta[0] = FlowScale(sizeMaterial1, flowMaterial1, p.flowTiling1);
        params.flowMeta[1] = FlowScale(sizeMaterial2, flowMaterial2, p.flowTiling2);
        params.flowMeta[2] = -1.0f;
        params.flowMeta[3] = -1.0f;
    }
    // A foam scale of 0 would divide by zero, so the brightness keeps its previous value, 0 by
    // default. A scale of 4 gives 0.25.
    if (p.foamScale != 0.0f) params.foamBrightness = 1.0f / p.foamScale;
    params.time = 0.0f;
    params.foamDepth = float(p.foamDepth);
    params.specularParam = p.specularParam;
    params.flowPhase = GetFlowPhase(0.0f);
    params.specularPower = float(p.specularPower);
    params.specularStrength = p.specularStrength;
    params.fade = -1.0f;
}

// Fills in the effects each program may use. These are upper bounds: MeshRenderable::Submit masks
// them with the effects enabled for the frame before it resolves a program.
void MaterialRenderState::SetRequestedKeys() {
    programs[4].allow = kPass4Key;
    // The minimap program starts from an empty mask, not from the pass 4 set, and so draws with
    // just these two effects at most.
    EffectMask minimap;
    minimap.Set(kViewTransforms);
    minimap.Set(kWaterParameters);
    programs[5].allow = minimap;
    EffectMask clip = kPass4Key;
    clip.Set(kClipPlane);
    clip.Set(kClipPlaneClamp);
    programs[6].allow = clip;
    EffectMask caustics = kPass4Key;
    caustics.Set(kCaustics);
    caustics.Set(kCausticsCompute);
    caustics.Set(kCausticsStencil);
    programs[7].allow = caustics;
    // Added with OR, so pass bits set earlier survive. Submit compares this mask with the view's
    // before it queues anything.
    passMask |= kWaterPasses;
}

float MaterialRenderState::GetFlowPhase(float t) const {
    const int32_t e = flowPeriod;
    // The test for a zero period also guards the divisions below.
    if (e == 0 || (sizeMaterial2 == nullptr && flowMaterial2 == nullptr)) return 0.0f;
    const float period = float(e);
    // With a period of 4, t = 0.04 gives c = 2 and a phase of 0.5 on the way up; t = 0.12 gives c
    // = 6 and (8 - 6) / 4 = 0.5 on the way down.
    const float c = std::fmod(t * 50.0f, 2.0f * period);
    return c > period ? (2.0f * period - c) / period : c / period;
}

uint32_t MaterialRenderState::TextureFormatFlags() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool s3tc = device != nullptr && device->m_hasS3TC;
    const bool etc2 = device != nullptr && device->m_hasETC2;
    // S3TC is preferred when the device has both formats. Without a device neither flag is set and
    // the result is 32.
    if ((s3tc || etc2) && TextureQualityLevel() != 2) return s3tc ? 2u : 4u;
    return 32u;
}

void MaterialRenderState::ApplySampler(Texture_OGL& texture) {
    if (const DefaultRenderStates* states = GetDefaultRenderStates()) {
        // The tenth preset: anisotropic trilinear with wrapping.
        texture.SetSamplerState(states->m_anisoTrilinearWrapSampler, false);
    }
}

GroundTileRenderResources::~GroundTileRenderResources() { ReleaseDeviceResources(); }

// Both units stay -1 until this has run.
void GroundTileRenderResources::Initialise(SceneRenderer& renderer) {
    atlasUnit = renderer.TextureUnits().Acquire(kBindingAtlas);
    atlasSettingsUnit = renderer.TextureUnits().Acquire(kBindingAtlasSettings);
    CreateLayouts();
}

// The function-local static is built on first use and is the same object for all callers, so
// references to it stay valid until process exit.
VertexLayout& GroundTileRenderResources::GroundTileVertexLayout() {
    static VertexLayout layout;
    return layout;
}

VertexLayout& GroundTileRenderResources::GroundTilePositionLayout() {
    static VertexLayout layout;
    return layout;
}

void GroundTileRenderResources::CreateLayouts() {
    namespace p = shader_params;
    // The order matters: the position layout below takes the first two entries as its whole
    // vertex. Three shorts and the 16-bit dummy make its 8 bytes; the seven 4-byte attributes
    // after them bring the full vertex to 36.
    const VertexAttribute full[] = {
        VertexAttributeOf(p::aVertexPosition_S3),
        VertexAttributeOf(p::aDummy0_US1),
        VertexAttributeOf(p::aMaterialSettingsSlotXY_MaterialSettingsSlotXY2_UB4),
        VertexAttributeOf(p::aMaterialSettingsSlotXY3_US2),
        VertexAttributeOf(p::aVertexNormal_FogProportion_B4),
        VertexAttributeOf(p::aTextureScale_UB4),
        VertexAttributeOf(p::aVertexColour_UB4),
        VertexAttributeOf(p::aTextureWeight_UB4),
        VertexAttributeOf(p::aMaterialProperties_UB4),
    };
    VertexLayout& vertex = GroundTileVertexLayout();
    if (vertex.CopyFrom(full, 9)) Register(vertex);
    VertexLayout& position = GroundTilePositionLayout();
    if (position.CopyFrom(full, 2)) Register(position);
}

// Also runs from the destructor, so an explicit call is followed by a second one on layouts
// already reset.
void GroundTileRenderResources::ReleaseDeviceResources() {
    Unregister(GroundTileVertexLayout());
    Unregister(GroundTilePositionLayout());
}

}  // namespace mrv
