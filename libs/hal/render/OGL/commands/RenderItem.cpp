// Render items, their pooled parts and the part helpers.
#include "hal/render/OGL/commands/RenderItem.h"

#include "hal/render/OGL/device/DeferredCommandBuffer.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

// The recorded names and generations are zeroed along with the rest. DrawRenderItem turns down a
// buffer whose recorded name is 0, so a geometry that has not been through PrepareVertexArray is
// not drawn from a previous user's names.
void InitRenderGeometry(RenderGeometry& g) {
    g.ResetForPool();
    for (auto& n : g.m_vertexBufferNames) {
        n = 0;
    }
    g.m_indexBufferName = 0;
    for (auto& generation : g.m_vertexBufferGenerations) {
        generation = 0;
    }
    g.m_indexBufferGeneration = 0;
}

void InitRenderStateSet(RenderStateSet& s) {
    // A fresh set points at the shared default blocks, which it does not own. The lists are
    // cleared because a pooled part may still hold its last user's entries.
    const DefaultRenderStates& d = GetDefaultRenderStatesOrCreate();
    s.m_blend = &d.m_opaqueBlend;
    s.m_depthStencil = &d.m_defaultDepthStencil;
    s.m_rasterizer = &d.m_defaultRasterizer;
    s.m_program = nullptr;
    s.m_storageBuffers.Clear();
    s.m_baseUniformBuffers.Clear();
    s.m_uniformBuffers.Clear();
    s.m_textures.Clear();
    s.m_secondaryTextures.Clear();
}

void InitRenderTargetSetup(RenderTargetSetup& t) {
    t.m_renderTarget = nullptr;
    t.m_viewports.Clear();
    t.m_scissorRects.Clear();
    t.m_clearColours.Clear();
    // 1.0 is the far end of GL's default depth range. With the flags at 0, neither this value nor
    // the stencil value has an effect.
    t.m_clearDepth = 1.0f;
    t.m_clearStencil = 0;
    t.m_clearFlags = 0;
}

void InitShaderBindingSet(ShaderBindingSet& s) {
    s.m_program = nullptr;
    s.m_uniformBuffers.Clear();
    s.m_textures.Clear();
    s.m_images.Clear();
}

// Whole assignment takes the recorded buffer names and generations along, which the replay side
// needs for its checks.
void CopyRenderGeometry(RenderGeometry& to, const RenderGeometry& from) { to = from; }

// Copies the lists but shares the objects they point to. A field added to the part has to be added
// here and in InitRenderStateSet, or copies will lose it.
void CopyRenderStateSet(RenderStateSet& to, const RenderStateSet& from) {
    to.m_blend = from.m_blend;
    to.m_depthStencil = from.m_depthStencil;
    to.m_rasterizer = from.m_rasterizer;
    to.m_program = from.m_program;
    to.m_storageBuffers = from.m_storageBuffers;
    to.m_baseUniformBuffers = from.m_baseUniformBuffers;
    to.m_uniformBuffers = from.m_uniformBuffers;
    to.m_textures = from.m_textures;
    to.m_secondaryTextures = from.m_secondaryTextures;
}

// Pending clears are copied too, so a copied item clears its target when submitted even if the
// source has since dropped its own.
void CopyRenderTargetSetup(RenderTargetSetup& to, const RenderTargetSetup& from) {
    to.m_renderTarget = from.m_renderTarget;
    to.m_viewports = from.m_viewports;
    to.m_scissorRects = from.m_scissorRects;
    to.m_clearColours = from.m_clearColours;
    to.m_clearDepth = from.m_clearDepth;
    to.m_clearStencil = from.m_clearStencil;
    to.m_clearFlags = from.m_clearFlags;
}

void CopyShaderBindingSet(ShaderBindingSet& to, const ShaderBindingSet& from) {
    to.m_program = from.m_program;
    to.m_uniformBuffers = from.m_uniformBuffers;
    to.m_textures = from.m_textures;
    to.m_images = from.m_images;
}

namespace {

// Each part kind's process-wide pool and its init and copy, so one template serves all four.
template <typename Part>
struct PartKind;
// Deriving from the pool lets the templates below reach Instance through PartKind. A new kind of
// part needs a specialisation with its own Init and Copy.
template <>
struct PartKind<RenderGeometry> : RenderGeometryPool {
    static constexpr auto Init = InitRenderGeometry;
    static constexpr auto Copy = CopyRenderGeometry;
};
template <>
struct PartKind<RenderStateSet> : RenderStateSetPool {
    static constexpr auto Init = InitRenderStateSet;
    static constexpr auto Copy = CopyRenderStateSet;
};
template <>
struct PartKind<RenderTargetSetup> : RenderTargetSetupPool {
    static constexpr auto Init = InitRenderTargetSetup;
    static constexpr auto Copy = CopyRenderTargetSetup;
};
template <>
struct PartKind<ShaderBindingSet> : ShaderBindingSetPool {
    static constexpr auto Init = InitShaderBindingSet;
    static constexpr auto Copy = CopyShaderBindingSet;
};

// Init runs on each allocation, so callers get a part in its starting state whatever it held
// before.
template <typename Part>
Part* AllocatePart() {
    Part* part = PartKind<Part>::Instance().Allocate();
    PartKind<Part>::Init(*part);
    return part;
}

// False for null and for a part outside the pool (a caller's own), which stays untouched.
template <typename Part>
bool FreePart(Part* part) {
    if (part && PartKind<Part>::Instance().Contains(part)) {
        PartKind<Part>::Instance().Free(part);
        return true;
    }
    return false;
}

// The slot is emptied only when the part went back to the pool. A caller's own part stays in the
// slot, and its lifetime remains the caller's concern.
template <typename Part>
void ReleasePart(Part*& slot) {
    if (FreePart(slot)) {
        slot = nullptr;
    }
}

template <typename Part>
Part* AcquirePart(Part*& slot) {
    if (!slot) {
        slot = AllocatePart<Part>();
    }
    return slot;
}

// A pooled part is copied into a part of its own; a caller's own part is shared.
template <typename Part>
void CopyPartInto(Part*& to, Part* from) {
    // Two items must not hold the same pooled part, since each would free it on release. A part
    // from outside the pool is not freed by either, so sharing the pointer is enough. Null is
    // passed on as null.
    if (from && PartKind<Part>::Instance().Contains(from)) {
        to = AllocatePart<Part>();
        PartKind<Part>::Copy(*to, *from);
    } else {
        to = from;
    }
}

// Needs no Init: Copy writes each field that Init would set. The part belongs to the given pool
// and not to the process-wide one, so FreePart refuses it.
template <typename Part>
Part* CopyPartIntoPool(ChunkedPool<Part>& pool, const Part& from) {
    Part* part = pool.Allocate();
    PartKind<Part>::Copy(*part, from);
    return part;
}

}  // namespace

// Process-wide pools (each under its own lock, so "Main", render jobs and the render thread's
// copy draws may all take parts).
RenderGeometry* AllocateRenderGeometry() { return AllocatePart<RenderGeometry>(); }
RenderStateSet* AllocateRenderStateSet() { return AllocatePart<RenderStateSet>(); }
RenderTargetSetup* AllocateRenderTargetSetup() { return AllocatePart<RenderTargetSetup>(); }
ShaderBindingSet* AllocateShaderBindingSet() { return AllocatePart<ShaderBindingSet>(); }
ShaderBindingSet* ShaderBindingSetPool::AllocateCopy(const ShaderBindingSet& source) {
    ShaderBindingSet* s = AllocateShaderBindingSet();
    CopyShaderBindingSet(*s, source);
    return s;
}

// This and the three functions below accept null and parts from outside the pool, and do nothing
// with them.
void FreeRenderGeometry(RenderGeometry* g) { FreePart(g); }
void FreeRenderStateSet(RenderStateSet* s) { FreePart(s); }
void FreeRenderTargetSetup(RenderTargetSetup* t) { FreePart(t); }
void FreeShaderBindingSet(ShaderBindingSet* s) { FreePart(s); }

void AcquireShaderBindingSet(ShaderBindingSet*& slot) { AcquirePart(slot); }

void ReleaseShaderBindingSet(ShaderBindingSet*& slot) { ReleasePart(slot); }

RenderItem& RenderItem::operator=(const RenderItem& other) {
    // Without this test, assigning an item to itself would release its pooled parts before they
    // could be copied.
    if (this != &other) {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

void RenderItem::CopyFrom(const RenderItem& o) {
    Reset();
    // Reset leaves a caller's own parts in their slots. These lines drop such pointers, so the
    // item starts empty whatever it held.
    m_geometry = nullptr;
    m_stateSet = nullptr;
    m_targetSetup = nullptr;
    CopyPartInto(m_geometry, o.m_geometry);
    CopyPartInto(m_stateSet, o.m_stateSet);
    CopyPartInto(m_targetSetup, o.m_targetSetup);
}

// Gives pooled parts back. After this a slot holds either null or a caller's own part, and the
// getters below return the latter instead of allocating.
void RenderItem::Reset() {
    ReleasePart(m_geometry);
    ReleasePart(m_stateSet);
    ReleasePart(m_targetSetup);
}

// The getters create a missing part in its starting state, so even a mere look adds one to the
// item. Read the member directly to find out whether a part is there.
RenderGeometry* RenderItem::GetGeometry() { return AcquirePart(m_geometry); }
RenderStateSet* RenderItem::GetStateSet() { return AcquirePart(m_stateSet); }
RenderTargetSetup* RenderItem::GetTargetSetup() { return AcquirePart(m_targetSetup); }

// The previous part returns to the pool if it came from there. A pooled part passed in becomes the
// item's and is freed by Reset; a part from elsewhere is only referred to. The next two setters
// follow the same rule.
void RenderItem::SetGeometry(RenderGeometry* geometry) {
    FreeRenderGeometry(m_geometry);
    m_geometry = geometry;
}
void RenderItem::SetStateSet(RenderStateSet* stateSet) {
    FreeRenderStateSet(m_stateSet);
    m_stateSet = stateSet;
}
void RenderItem::SetTargetSetup(RenderTargetSetup* setup) {
    FreeRenderTargetSetup(m_targetSetup);
    m_targetSetup = setup;
}

// Base buffers are bound before those added with AddUniformBuffer, so at the same index the latter
// win.
void AddBaseUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_baseUniformBuffers.PushBack(UniformBufferBinding{index, buffer});
}
void AddUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_uniformBuffers.PushBack(UniformBufferBinding{index, buffer});
}
// The slot is the unit before the default texture's offset: slot 3 ends up on GL unit 4. Entries
// are appended, so a later one for the same slot is bound last and wins.
void AddTexture(RenderStateSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag) {
    set.m_textures.PushBack(TextureBinding{texture, sampler, static_cast<uint32_t>(slot), samplerLocation, flag});
}
void AddTexture(ShaderBindingSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag) {
    set.m_textures.PushBack(TextureBinding{texture, sampler, static_cast<uint32_t>(slot), samplerLocation, flag});
}
void AddUniformBuffer(ShaderBindingSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_uniformBuffers.PushBack(UniformBufferBinding{index, buffer});
}
// The unit is passed to GL as it stands, without the offset that textures get.
void AddImage(ShaderBindingSet& set, uint32_t unit, const Texture_OGL* texture, uint32_t access) {
    set.m_images.PushBack(ImageBinding{texture, unit, access});
}

// Also fills in viewports when the setup has none. Viewports already present stay, even if the new
// target has another size. A null target, meaning the default framebuffer, adds none, and the draw
// then leaves GL's viewport alone.
void SetRenderTarget(RenderTargetSetup& setup, RenderTarget_OGL* target) {
    setup.m_renderTarget = target;
    if (!target) {
        return;
    }
    target->KeepAliveForFrame();
    if (!setup.m_viewports.Empty()) {
        return;
    }
    // Adds one viewport for each colour texture: two textures of 1024 by 512 give two viewports of
    // that size. A target without colour textures leaves the list empty.
    for (size_t i = 0; i < target->GetColourCount(); ++i) {
        const Texture_OGL* texture = target->GetColourTexture(i);
        Viewport v;
        v.width = texture->GetDesc().width;
        v.height = texture->GetDesc().height;
        setup.m_viewports.PushBack(v);
    }
}

// These four copy into the frame's own pools, apart from the parts that items hold, so resetting
// an item does not affect what was recorded.
RenderGeometry* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderGeometry& geometry) {
    return CopyPartIntoPool(buffer.m_geometryPool, geometry);
}
RenderStateSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderStateSet& set) {
    return CopyPartIntoPool(buffer.m_stateSetPool, set);
}
RenderTargetSetup* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderTargetSetup& setup) {
    return CopyPartIntoPool(buffer.m_targetSetupPool, setup);
}
ShaderBindingSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const ShaderBindingSet& set) {
    return CopyPartIntoPool(buffer.m_bindingSetPool, set);
}

}  // namespace mrv
