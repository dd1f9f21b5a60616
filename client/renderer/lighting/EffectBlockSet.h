// The renderer's effect block set: which of the 106 shader features are switched on, the block
// of every feature, the feature defines of shader sources, the uniform-block bindings of linked
// programs and the per-draw binding of the blocks that have state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

// The renderer's texture units handed out by id, the same unit for the same id.
class TextureSlotAllocator {
public:
    virtual ~TextureSlotAllocator() = default;
    // -1 when none is left.
    virtual int32_t AcquireTextureSlot(uint32_t id) = 0;
};

class EffectBlockSet {
public:
    explicit EffectBlockSet(SceneRenderer* owner);
    ~EffectBlockSet();
    EffectBlockSet(const EffectBlockSet&) = delete;
    EffectBlockSet& operator=(const EffectBlockSet&) = delete;

    // The define block of a shader source: a framed banner, one "#define" per index of the
    // mask in ascending order, and a closing frame.
    static void WriteDefines(EffectMask mask, std::ostream& stream);

    // Enabling asks a block that is not ready yet IsAvailable and Update; a ready block is
    // switched on without a call. Disabling never calls the block.
    void SetEnabled(uint8_t index, bool enable);
    bool IsEnabled(uint8_t index) const;
    // Switches the listed features off in one step (they stay ready), then recomputes once.
    void ClearEnabled(std::initializer_list<uint8_t> indices);
    // Only for a ready block with a quality level that differs: stores the level and asks the
    // block; a refusal switches the feature off (it stays ready).
    bool SetQualityLevel(uint8_t index, int32_t level);
    // Binds every active block of the program's mask into the draw; a DEFERRED_SHADOWS program
    // gets the sun-shadow block without its maps.
    void BindUsed(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program,
                  EffectMask programMask) const;
    // Once per linked program, for every index of its mask, enabled or not.
    void BindUniformBlocks(ShaderProgram_OGL& program, EffectMask programMask) const;
    // For every ready block, enabled or not.
    void CreateDeviceResources();
    void ReleaseDeviceResources();
    EffectBlock& GetBlock(uint8_t index) const;

    // A developer check box toggling one index: kind 3 applies the box's value, kind 1 shows
    // the enabled state in it; other kinds are ignored.
    struct DebugToggleEvent {
        int32_t kind = 0;
        bool* checkBox = nullptr;
    };
    void ApplyDebugToggle(const DebugToggleEvent& event, uint8_t index);

    EffectMask EnabledMask() const { return m_enabled; }
    EffectMask BindableMask() const { return m_bindable; }
    EffectMask ActiveMask() const { return m_active; }
    EffectMask ReadyMask() const { return m_ready; }
    // Transitions play while TRANSITIONS is enabled; otherwise blocks show their targets.
    bool TransitionsEnabled() const { return m_enabled.Test(EFFECT_TRANSITIONS); }

    // Where blocks acquire texture units; the renderer connects its table (none: no unit).
    void SetTextureSlots(TextureSlotAllocator* slots) { m_textureSlots = slots; }
    TextureSlotAllocator* TextureSlots() const { return m_textureSlots; }

    // For tests: puts a block of the caller's at an index (bindable when asked).
    void ReplaceBlockForTest(uint8_t index, std::unique_ptr<EffectBlock> block, bool bindable);

private:
    void RecomputeActive() { m_active = m_enabled & m_bindable; }

    EffectMask m_enabled;
    EffectMask m_bindable;
    EffectMask m_active;
    EffectMask m_ready;
    std::unique_ptr<EffectBlock> m_blocks[kEffectCount];
    TextureSlotAllocator* m_textureSlots = nullptr;
};

// Wanted states of a list of indices, kept in ascending index order without touching the heap.
class EffectChangeList {
public:
    EffectChangeList() = default;
    EffectChangeList(std::initializer_list<std::pair<uint8_t, bool>> entries);
    // Sets (or replaces) the wanted state of an index below kEffectCount.
    void Set(uint8_t index, bool wanted);
    // Calls f(index, wanted) in ascending index order.
    template <typename F>
    void ForEach(F&& f) const {
        m_present.ForEach([&](uint32_t i) { f(static_cast<uint8_t>(i), m_wanted.Test(i)); });
    }
    bool Contains(uint8_t index) const { return m_present.Test(index); }

private:
    EffectMask m_present;
    EffectMask m_wanted;
};

// Applies a change list for one special render and restores the states from before it when it
// goes out of scope. Nests in scope order.
class EffectBlockOverride {
public:
    EffectBlockOverride(EffectBlockSet& set, const EffectChangeList& changes);
    ~EffectBlockOverride();
    EffectBlockOverride(const EffectBlockOverride&) = delete;
    EffectBlockOverride& operator=(const EffectBlockOverride&) = delete;

private:
    EffectBlockSet* m_set;
    EffectChangeList m_remembered;
};

// The renderer's start-up list: the standard features on (MODEL_LOD only off ARM GPUs), then
// POINT_LIGHT_SHADOWS_PASS off again (its pass switches it on while it renders).
void EnableStartupEffects(EffectBlockSet& set, bool armGpu);

}  // namespace mrv
