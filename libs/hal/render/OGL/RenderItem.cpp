// Render items, their pooled parts and the part helpers.
#include "hal/render/OGL/RenderItem.h"

#include "hal/render/OGL/DeferredCommandBuffer.h"
#include "hal/render/OGL/RenderDevice_OGL.h"
#include "hal/render/OGL/RenderStates.h"
#include "hal/render/OGL/RenderTarget_OGL.h"

namespace mrv {

// Manages the parts a render item is made of: geometry, state set and target setup, plus separate
// shader binding sets. Parts come from process-wide pools and are initialised on allocation, while
// an item may also hold a pointer to a part from elsewhere. Pool membership decides ownership
// throughout: pooled parts are freed and deep-copied, others are merely referenced. For recording,
// CopyIntoFrame duplicates a part into the command buffer's own pools, so the source can change
// afterwards without altering the copy.
void InitRenderGeometry(RenderGeometry& g) {
    g.ResetForPool();
    for (auto& n : g.m_vertexBufferNames) {
        n = 0;
    }
    g.m_indexBufferName = 0;
}

// Points at the shared default states rather than copying them, so those must outlive the set. A
// member added to RenderStateSet needs a line here and in CopyRenderStateSet, or it keeps a stale
// value from earlier use.
void InitRenderStateSet(RenderStateSet& s) {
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

// The viewport list is left empty on purpose: SetRenderTarget derives viewports only when it finds
// none.
void InitRenderTargetSetup(RenderTargetSetup& t) {
    t.m_renderTarget = nullptr;
    t.m_viewports.Clear();
    t.m_scissorRects.Clear();
    t.m_clearColours.Clear();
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

void CopyRenderGeometry(RenderGeometry& to, const RenderGeometry& from) { to = from; }

// Copies the bindings but not what they point at, so both sets refer to the same program, buffers
// and textures.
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

// Process-wide pools (each under its own lock, so "Main", render jobs and the render thread's
// copy draws may all take parts).
RenderGeometry* AllocateRenderGeometry() {
    RenderGeometry* g = RenderGeometryPool::Instance().Allocate();
    InitRenderGeometry(*g);
    return g;
}
RenderStateSet* AllocateRenderStateSet() {
    RenderStateSet* s = RenderStateSetPool::Instance().Allocate();
    InitRenderStateSet(*s);
    return s;
}
RenderTargetSetup* AllocateRenderTargetSetup() {
    RenderTargetSetup* t = RenderTargetSetupPool::Instance().Allocate();
    InitRenderTargetSetup(*t);
    return t;
}
ShaderBindingSet* AllocateShaderBindingSet() {
    ShaderBindingSet* s = ShaderBindingSetPool::Instance().Allocate();
    InitShaderBindingSet(*s);
    return s;
}
// The copy overwrites each field that initialisation has set, so nothing of the defaults remains.
ShaderBindingSet* AllocateShaderBindingSetCopy(const ShaderBindingSet& source) {
    ShaderBindingSet* s = AllocateShaderBindingSet();
    CopyShaderBindingSet(*s, source);
    return s;
}

void FreeRenderGeometry(RenderGeometry* g) {
    // Null is ignored, and a part from outside this pool, such as a frame copy or one owned by the
    // caller, is left untouched. The other Free functions follow the same rule.
    if (g && RenderGeometryPool::Instance().Contains(g)) {
        RenderGeometryPool::Instance().Free(g);
    }
}
void FreeRenderStateSet(RenderStateSet* s) {
    if (s && RenderStateSetPool::Instance().Contains(s)) {
        RenderStateSetPool::Instance().Free(s);
    }
}
void FreeRenderTargetSetup(RenderTargetSetup* t) {
    if (t && RenderTargetSetupPool::Instance().Contains(t)) {
        RenderTargetSetupPool::Instance().Free(t);
    }
}
void FreeShaderBindingSet(ShaderBindingSet* s) {
    if (s && ShaderBindingSetPool::Instance().Contains(s)) {
        ShaderBindingSetPool::Instance().Free(s);
    }
}

// Fills an empty slot only; a set already there keeps its bindings, so a caller wanting a blank
// one releases it first.
void AcquireShaderBindingSet(ShaderBindingSet*& slot) {
    if (!slot) {
        slot = AllocateShaderBindingSet();
    }
}

// The slot is cleared only when its set was really freed. A set from outside the pool stays in the
// slot, which is then still not null.
void ReleaseShaderBindingSet(ShaderBindingSet*& slot) {
    if (slot && ShaderBindingSetPool::Instance().Contains(slot)) {
        ShaderBindingSetPool::Instance().Free(slot);
        slot = nullptr;
    }
}

RenderItem& RenderItem::operator=(const RenderItem& other) {
    // On self-assignment, Reset would free the very parts about to be copied.
    if (this != &other) {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

// Gives this item its own copy of each pooled part and shares the pointer of any other. With a
// pooled geometry and an external state set, for example, the copy gets a new geometry but the
// same state set. The source must be a different item, since Reset runs before it is read.
void RenderItem::CopyFrom(const RenderItem& o) {
    Reset();
    // Reset leaves external pointers in place, so they are dropped here before the new parts are
    // chosen.
    m_geometry = nullptr;
    m_stateSet = nullptr;
    m_targetSetup = nullptr;
    if (o.m_geometry && RenderGeometryPool::Instance().Contains(o.m_geometry)) {
        m_geometry = AllocateRenderGeometry();
        CopyRenderGeometry(*m_geometry, *o.m_geometry);
    } else {
        m_geometry = o.m_geometry;
    }
    if (o.m_stateSet && RenderStateSetPool::Instance().Contains(o.m_stateSet)) {
        m_stateSet = AllocateRenderStateSet();
        CopyRenderStateSet(*m_stateSet, *o.m_stateSet);
    } else {
        m_stateSet = o.m_stateSet;
    }
    if (o.m_targetSetup && RenderTargetSetupPool::Instance().Contains(o.m_targetSetup)) {
        m_targetSetup = AllocateRenderTargetSetup();
        CopyRenderTargetSetup(*m_targetSetup, *o.m_targetSetup);
    } else {
        m_targetSetup = o.m_targetSetup;
    }
}

// Returns pooled parts and clears their pointers, which also makes a second call harmless.
// External parts stay attached.
void RenderItem::Reset() {
    if (m_geometry && RenderGeometryPool::Instance().Contains(m_geometry)) {
        RenderGeometryPool::Instance().Free(m_geometry);
        m_geometry = nullptr;
    }
    if (m_stateSet && RenderStateSetPool::Instance().Contains(m_stateSet)) {
        RenderStateSetPool::Instance().Free(m_stateSet);
        m_stateSet = nullptr;
    }
    if (m_targetSetup && RenderTargetSetupPool::Instance().Contains(m_targetSetup)) {
        RenderTargetSetupPool::Instance().Free(m_targetSetup);
        m_targetSetup = nullptr;
    }
}

// Creates the part on first use, so this does not return null and an item pays only for parts it
// needs. The new part belongs to the pool and is freed by Reset or by the matching setter.
RenderGeometry* RenderItem::GetGeometry() {
    if (!m_geometry) {
        m_geometry = AllocateRenderGeometry();
    }
    return m_geometry;
}
RenderStateSet* RenderItem::GetStateSet() {
    if (!m_stateSet) {
        m_stateSet = AllocateRenderStateSet();
    }
    return m_stateSet;
}
RenderTargetSetup* RenderItem::GetTargetSetup() {
    if (!m_targetSetup) {
        m_targetSetup = AllocateRenderTargetSetup();
    }
    return m_targetSetup;
}

// Frees the previous part if it was pooled, then stores the pointer without copying. A pooled
// argument becomes this item's to free, so it must not be handed to a second item, nor be the part
// already held. Null simply detaches the part. The two setters below work alike.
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

// Appends without looking for an existing entry, so adding the same index twice leaves two
// bindings in order of insertion. The other Add helpers do the same.
void AddBaseUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_baseUniformBuffers.PushBack(BufferBinding{index, buffer});
}
void AddUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_uniformBuffers.PushBack(BufferBinding{index, buffer});
}
void AddTexture(RenderStateSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag) {
    // The binding's field order differs from the parameter order: the sampler comes second and the
    // slot third. The slot becomes unsigned here, so it must not be negative.
    set.m_textures.PushBack(TextureBinding{texture, sampler, static_cast<uint32_t>(slot), samplerLocation, flag});
}
void AddTexture(ShaderBindingSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag) {
    set.m_textures.PushBack(TextureBinding{texture, sampler, static_cast<uint32_t>(slot), samplerLocation, flag});
}
void AddUniformBuffer(ShaderBindingSet& set, uint32_t index, const Buffer_OGL* buffer) {
    set.m_uniformBuffers.PushBack(BufferBinding{index, buffer});
}
void AddImage(ShaderBindingSet& set, uint32_t unit, const Texture_OGL* texture, uint32_t access) {
    set.m_images.PushBack(ImageBinding{texture, unit, access});
}

void SetRenderTarget(RenderTargetSetup& setup, RenderTarget_OGL* target) {
    setup.m_renderTarget = target;
    // Without a target there are no textures to size viewports from; the existing ones stay as
    // they are.
    if (!target) {
        return;
    }
    // Called ahead of the viewport check so that it also happens when the caller has set
    // viewports.
    target->KeepAliveForFrame();
    if (!setup.m_viewports.Empty()) {
        return;
    }
    // One full-size viewport per colour texture: two textures of 1920 by 1080 give two viewports
    // of that size. A target without colour textures adds none.
    for (const auto& texture : target->m_colourTextures) {
        Viewport v;
        v.width = texture->GetDesc().width;
        v.height = texture->GetDesc().height;
        setup.m_viewports.PushBack(v);
    }
}

// Skips initialisation because the copy assigns the whole object. The result belongs to the
// command buffer's pool, so it must not be kept beyond that pool's use of it.
RenderGeometry* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderGeometry& geometry) {
    RenderGeometry* g = buffer.m_geometryPool.Allocate();
    CopyRenderGeometry(*g, geometry);
    return g;
}
RenderStateSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderStateSet& set) {
    // Skipping initialisation relies on the copy function covering each field; one it missed would
    // keep whatever the pool entry held.
    RenderStateSet* s = buffer.m_stateSetPool.Allocate();
    CopyRenderStateSet(*s, set);
    return s;
}
RenderTargetSetup* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderTargetSetup& setup) {
    RenderTargetSetup* t = buffer.m_targetSetupPool.Allocate();
    CopyRenderTargetSetup(*t, setup);
    return t;
}
ShaderBindingSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const ShaderBindingSet& set) {
    ShaderBindingSet* s = buffer.m_bindingSetPool.Allocate();
    CopyShaderBindingSet(*s, set);
    return s;
}

}  // namespace mrv
