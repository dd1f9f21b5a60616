/*
 * Keeps a stack of post-processing records and copies the top one into the live chain. Reset has
 * to come first: it stores the chain and pushes a default record built from what the device and
 * chain can do. Push, Pop and Reapply all end in Apply, which does the writing and does nothing
 * while no chain is set. The renderer is set separately and is needed only to fetch lookup
 * textures.
 */
#include "client/renderer/EnvironmentSettingsStack.h"

#include <utility>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/post/PostProcessChain.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// The order must match kDefaultChainValues and PostChainSettings::values, which are paired with
// these pointers by index: slot 0 is minimum black luminance, 0.01 by default, and slot 5 the
// adaptation speed, 0.5.
std::array<ScalarTransition*, 6> ChainValues(PostProcessChain& chain) {
    return {&chain.m_minBlackLuminance, &chain.m_maxWhiteLuminance, &chain.m_exposureKey,
            &chain.m_minAutoExposure,   &chain.m_maxAutoExposure,   &chain.m_exposureSpeed};
}

// The device capabilities any eye-adaptation variant can run on.
bool DeviceCanAdaptExposure() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && (device->m_hasComputeShaders || device->m_hasFloatTextures || device->m_hasPackedFloat);
}

}  // namespace

EnvironmentSettings EnvironmentSettingsStack::DefaultRecord(const PostProcessChain* chain) {
    EnvironmentSettings record;
    for (size_t i = 0; i < 6; ++i) record.chain.values[i].targetValue = {kDefaultChainValues[i]};
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool adaptation = chain != nullptr && chain->GetEyeAdaptation() != nullptr;
    record.bloom.volumeLookupTables = device != nullptr && device->m_hasTexture3D ? 1 : 0;
    // This byte needs both the chain's eye adaptation and a capable device, the next one only the
    // chain's. A chain with adaptation on a device without the capabilities gets 0 here and 1
    // there.
    record.bloom.bloom = adaptation && DeviceCanAdaptExposure() ? 1 : 0;
    record.bloom.toneMapping = adaptation ? 1 : 0;
    record.bloom.toneMappingOperator = 3;
    return record;
}

void EnvironmentSettingsStack::Reset(PostProcessChain* chain) {
    if (chain == nullptr) return;
    m_chain = chain;
    m_records.Clear();
    Push(DefaultRecord(chain));
}

void EnvironmentSettingsStack::Push(const EnvironmentSettings& record) {
    if (m_records.Size() == m_records.Capacity()) {
        GrowPush(record);
    } else {
        m_records.PushBack(record);
    }
    // Applies the stored copy, not the argument: if that referred to one of our records, growing
    // may have moved it.
    Apply(Top());
}

void EnvironmentSettingsStack::GrowPush(const EnvironmentSettings& record) {
    // Copied before the move: the record may be one of ours.
    EnvironmentSettings copy = record;
    // Doubles a full list, so two records make room for four. The empty case needs its own value,
    // as doubling zero gives no room.
    m_records.Reserve(m_records.Empty() ? 1 : 2 * m_records.Size());
    m_records.PushBack(std::move(copy));
}

void EnvironmentSettingsStack::Pop() {
    if (m_records.Size() <= 1) return;
    m_records.PopBack();
    Apply(Top());
}

void EnvironmentSettingsStack::Reapply() {
    if (m_records.Empty()) return;
    Top().bloom.EvaluateAt(uint64_t(FrameClock::NowMs()));
    Apply(Top());
}

void EnvironmentSettingsStack::Apply(const EnvironmentSettings& record) {
    if (m_chain == nullptr) return;
    PostProcessChain& chain = *m_chain;
    const std::array<ScalarTransition*, 6> values = ChainValues(chain);
    // Copies the whole transition, not just its target, so any progress the chain's own transition
    // had made is replaced by the record's.
    for (size_t i = 0; i < 6; ++i) *values[i] = record.chain.values[i];
    chain.m_adaptationFlag = record.chain.adaptationFlag;

    // Each effect is held through its handle while it is written.
    if (const PostEffectHandle bloom = chain.FindEffect(kPostEffectBloom)) {
        if (auto* target = dynamic_cast<BloomSettingsTarget*>(bloom.get())) {
            // The two bytes are cleared in a copy, so the stored record keeps its values when the
            // chain has no eye adaptation.
            PostEffectParams copy = record.bloom;
            if (chain.GetEyeAdaptation() == nullptr) {
                copy.bloom = 0;
                copy.toneMapping = 0;
            }
            target->GetProgram(copy);
            for (size_t i = 0; i < 3; ++i) {
                const int32_t id = target->LookupId(i);
                // A negative id means no texture and empties the slot. With a valid id but no
                // renderer, the slot keeps what it held.
                if (id < 0) {
                    target->lookupTextures[i].reset();
                } else if (m_renderer != nullptr) {
                    target->lookupTextures[i] = m_renderer->Textures().GetHALTexture(
                        &TextureKind::Plain, uint32_t(id), uint32_t(kLookupTableSize), false, target->textureFlag != 0);
                }
            }
        }
    }
    if (const PostEffectHandle fxaa = chain.FindEffect(kPostEffectFxaa)) {
        // The enabled flag belongs to the effect and is written even if the cast below fails; only
        // the detailed settings need the target type.
        fxaa->m_enabled = record.fxaa.enabled;
        if (auto* target = dynamic_cast<FxaaSettingsTarget*>(fxaa.get())) target->BuildShaders(record.fxaa.setting);
    }
    if (const PostEffectHandle outline = chain.FindEffect(kPostEffectOutline)) {
        outline->m_enabled = record.outline.enabled;
        if (auto* target = dynamic_cast<OutlineSettingsTarget*>(outline.get())) {
            target->outlineValues = record.outline.values;
        }
    }
    if (const PostEffectHandle equirectangular = chain.FindEffect(kPostEffectEquirectangular)) {
        equirectangular->m_enabled = record.equirectangular.enabled;
    }
    if (const PostEffectHandle depthOfField = chain.FindEffect(kPostEffectDepthOfField)) {
        depthOfField->m_enabled = record.depthOfField.enabled;
        if (auto* target = dynamic_cast<DepthOfFieldSettingsTarget*>(depthOfField.get())) {
            target->depthOfField = record.depthOfField.parameters;
        }
    }
}

}  // namespace mrv
