// The renderer's stack of post-processing looks: the top record's chain settings and five effect
// settings are written into the post-processing chain at every push and pop. A render that
// needs another look pushes a changed copy of the top and pops it afterwards; the defaults stay
// at the bottom.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/lighting/Transitions.h"
#include "client/renderer/post/PostEffectParams.h"
#include "client/renderer/post/PostEffectSettings.h"
#include "core/container/InlineList.h"

namespace mrv {

class PostProcessChain;
class SceneRenderer;

// The chain's own settings: its six exposure transitions (minimum black and maximum white
// luminance, exposure key, minimum and maximum auto exposure, adaptation speed) and the
// adaptation flag.
struct PostChainSettings {
    std::array<ScalarTransition, 6> values{};
    uint8_t adaptationFlag = 1;
};

// Copying a record takes a reference on each of the bloom settings' three lookup textures.
struct EnvironmentSettings {
    uint8_t flag = 1;
    PostChainSettings chain;
    // The bloom and tone-mapping bytes of the bloom settings are the eye-adaptation-available
    // and eye-adaptation-present bytes.
    PostEffectParams bloom;
    FxaaSettings fxaa;
    OutlineSettings outline;
    // The kind 4 effect.
    EquirectangularSettings equirectangular;
    DepthOfFieldSettings depthOfField;
};

class EnvironmentSettingsStack {
public:
    // The chain exposure values of the default record, in slot order.
    static constexpr float kDefaultChainValues[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    static constexpr int32_t kLookupTableSize = 32;

    EnvironmentSettingsStack() = default;
    EnvironmentSettingsStack(const EnvironmentSettingsStack&) = delete;
    EnvironmentSettingsStack& operator=(const EnvironmentSettingsStack&) = delete;

    // Null: nothing. Otherwise keeps the chain, drops every record and pushes the defaults (the
    // device's and the chain's capabilities read now).
    void Reset(PostProcessChain* chain);
    // Copies the record on top and applies it.
    void Push(const EnvironmentSettings& record);
    // Drops the top and applies the new one; the last record is never dropped.
    void Pop();
    // The top record's timed bloom values at the frame time, then applied.
    void Reapply();
    // Writes the record into the chain and its effects of kinds 1, 2, 3, 4 and 6.
    void Apply(const EnvironmentSettings& record);
    // The defaults against the chain (no chain: no eye adaptation).
    static EnvironmentSettings DefaultRecord(const PostProcessChain* chain);

    void SetRenderer(SceneRenderer* renderer) { m_renderer = renderer; }
    PostProcessChain* Chain() const { return m_chain; }
    size_t Count() const { return m_records.Size(); }
    // The top record; undefined while empty (before Reset).
    EnvironmentSettings& Top() { return m_records[m_records.Size() - 1]; }
    const InlineList<EnvironmentSettings, 2>& Records() const { return m_records; }

private:
    // The growth path of Push.
    void GrowPush(const EnvironmentSettings& record);

    PostProcessChain* m_chain = nullptr;
    SceneRenderer* m_renderer = nullptr;
    InlineList<EnvironmentSettings, 2> m_records;
};

}  // namespace mrv
