// A render item: the description of one draw (geometry, states and bindings, target set-up),
// each part taken lazily from its process-wide pool or pointing at an object the caller owns,
// and the helpers that fill the parts.
#pragma once

#include <cstdint>

#include "hal/render/OGL/caches/RenderItemParts.h"

namespace mrv {

class DeferredCommandBuffer;

struct RenderItem {
    RenderGeometry* m_geometry = nullptr;
    RenderStateSet* m_stateSet = nullptr;
    RenderTargetSetup* m_targetSetup = nullptr;
    // The caller's own words; the HAL neither reads nor copies them.
    uint64_t m_user0 = 0;
    uint64_t m_user1 = 0;
    uint32_t m_user2 = 0;

    RenderItem() = default;
    // Pooled parts are copied into new pooled parts; external parts are shared.
    RenderItem(const RenderItem& other) { CopyFrom(other); }
    RenderItem& operator=(const RenderItem& other);
    ~RenderItem() { Reset(); }

    void CopyFrom(const RenderItem& other);
    // Returns pooled parts to their pools; external parts stay.
    void Reset();

    RenderGeometry* GetGeometry();
    RenderStateSet* GetStateSet();
    RenderTargetSetup* GetTargetSetup();
    void SetGeometry(RenderGeometry* geometry);
    void SetStateSet(RenderStateSet* stateSet);
    void SetTargetSetup(RenderTargetSetup* setup);
};

// Default states of freshly taken parts.
void InitRenderGeometry(RenderGeometry& geometry);
void InitRenderStateSet(RenderStateSet& set);
void InitRenderTargetSetup(RenderTargetSetup& setup);
void InitShaderBindingSet(ShaderBindingSet& set);
// Copies of parts (a geometry copy takes its own reference on the vertex array).
void CopyRenderGeometry(RenderGeometry& to, const RenderGeometry& from);
void CopyRenderStateSet(RenderStateSet& to, const RenderStateSet& from);
void CopyRenderTargetSetup(RenderTargetSetup& to, const RenderTargetSetup& from);
void CopyShaderBindingSet(ShaderBindingSet& to, const ShaderBindingSet& from);

// Pool operations of the four part kinds. Free does nothing for a part outside the pool.
RenderGeometry* AllocateRenderGeometry();
RenderStateSet* AllocateRenderStateSet();
RenderTargetSetup* AllocateRenderTargetSetup();
ShaderBindingSet* AllocateShaderBindingSet();
void FreeRenderGeometry(RenderGeometry* geometry);
void FreeRenderStateSet(RenderStateSet* set);
void FreeRenderTargetSetup(RenderTargetSetup* setup);
void FreeShaderBindingSet(ShaderBindingSet* set);
void AcquireShaderBindingSet(ShaderBindingSet*& slot);
void ReleaseShaderBindingSet(ShaderBindingSet*& slot);

// Filling parts.
void AddBaseUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer);
void AddUniformBuffer(RenderStateSet& set, uint32_t index, const Buffer_OGL* buffer);
void AddTexture(RenderStateSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag = 0);
void AddTexture(ShaderBindingSet& set, int32_t slot, const Texture_OGL* texture, int32_t samplerLocation,
                const SamplerState* sampler, uint8_t flag = 0);
void AddUniformBuffer(ShaderBindingSet& set, uint32_t index, const Buffer_OGL* buffer);
void AddImage(ShaderBindingSet& set, uint32_t unit, const Texture_OGL* texture, uint32_t access);
// Stores the target, keeps it alive for the frame and, when the set-up has no viewport yet,
// adds one full-size viewport per colour attachment.
void SetRenderTarget(RenderTargetSetup& setup, RenderTarget_OGL* target);

// Copies into a frame's own pools (recording thread).
RenderGeometry* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderGeometry& geometry);
RenderStateSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderStateSet& set);
RenderTargetSetup* CopyIntoFrame(DeferredCommandBuffer& buffer, const RenderTargetSetup& setup);
ShaderBindingSet* CopyIntoFrame(DeferredCommandBuffer& buffer, const ShaderBindingSet& set);

}  // namespace mrv
