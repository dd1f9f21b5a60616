// What is drawn through render queues: the renderable base with its frame stamps and flags,
// the draw item a submission files into a queue, the per-pass program references of a draw
// state, and the renderer-wide table of fixed binding slots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/renderer/core/ShaderProgramRef.h"
#include "core/math/Bounds.h"

namespace mrv {

class DrawItem;
class EffectBlockSet;
class SceneRenderer;
struct RenderItem;
struct RenderPassSlot;
struct RenderViewDesc;

inline constexpr int kQueueSlotCount = 10;
inline constexpr int kStampCount = 10;

enum RenderableFlags : int32_t {
    kRenderableAlwaysDraw = 0x04,
    kRenderableDrawn = 0x08,
};

class Renderable {
public:
    explicit Renderable(int32_t initialFlags) : flags(initialFlags) {}
    virtual ~Renderable() = default;
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;

    // Files one entry into the queue of every pass of the view the renderable takes part in.
    virtual void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                        EffectBlockSet& effects) = 0;
    virtual void ReservedHook3() {}
    virtual void ReservedHook4() {}
    // A pass has finished with the entry it drew.
    virtual void OnDrawn(int32_t passIndex, DrawItem* item) {
        (void)passIndex;
        (void)item;
    }

    std::array<uint32_t, kStampCount> stamps{};
    int32_t flags;
};

// Everything one queue entry needs to draw later. Shared resources are the renderer-wide
// objects of the item's class.
class SharedRenderResources {
public:
    virtual ~SharedRenderResources() = default;
};

class DrawItem {
public:
    virtual ~DrawItem() = default;
    // Gives the item back to its pool or the heap.
    virtual void Release() = 0;
    virtual void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
                      EffectBlockSet& effects) = 0;
    virtual SharedRenderResources* GetSharedResources(SceneRenderer& renderer) = 0;

    // World-space bounds the visibility test receives.
    OrientedBox bounds;
    // Distance along the view; program groups are ordered by its average.
    float viewDepth = 0.0f;
    // The renderable's flags at submission; kRenderableAlwaysDraw skips the visibility test.
    int32_t flags = 0;
};

// The program references of a draw state, one per pass index 0 to 9, and the passes it joins.
class RenderBindings {
public:
    RenderBindings() = default;
    RenderBindings(const RenderBindings&) = default;
    RenderBindings& operator=(const RenderBindings&) = default;
    virtual ~RenderBindings() = default;
    // Zeroes every key and drops every program, ready to be filled again.
    virtual void Reset();
    virtual void ReservedHook() {}

    std::array<ShaderProgramRef, kQueueSlotCount> programs;
    // Bit n: the draw state takes part in pass index n.
    uint32_t passMask = 0;
};

// Fixed binding slots (texture units or uniform-buffer binding points) handed out by id; a
// slot, once given, stays with its id.
class UniformBufferBindings {
public:
    // Slot 0 is handed out first.
    void Init(uint32_t size);
    // The id's slot, a new one for a new id, or -1 when none is free (no entry is made).
    int32_t Acquire(uint32_t id);
    size_t Size() const { return m_pairs.size(); }

private:
    struct Pair {
        uint32_t id;
        uint32_t slot;
    };
    std::vector<Pair> m_pairs;  // sorted by id
    std::vector<uint32_t> m_free;
};

// Binding ids of this subsystem.
enum BindingId : uint32_t {
    kBindingCausticsMap = 9,
    kBindingWaterFlow1 = 10,
    kBindingWaterFlow2 = 11,
    kBindingWaterFoam = 12,
    kBindingWaterMask = 13,
    kBindingAtlas = 14,
    kBindingAtlasSettings = 15,
};

}  // namespace mrv
