/*
 * Lends out query sets and tells free from held by the shared_ptr count: the pool keeps one
 * reference, so a count of 1 means that no user has the set. Acquire hands a set out, its user
 * sizes it with Resize and issues the queries, and ResolveResults asks for results while the
 * handle is held. Dropping the handle is all it takes to give a set back.
 */
#include "client/renderer/core/GpuQueryPool.h"

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

GpuQuerySet::~GpuQuerySet() { ReleaseQueries(); }

void GpuQuerySet::ReleaseQueries() {
    for (const std::shared_ptr<GpuQuery_OGL>& query : queries) {
        if (query) query->Release();
    }
    queries.clear();
}

bool GpuQuerySet::Resize(uint32_t count) {
    ReleaseQueries();
    queries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<GpuQuery_OGL> query = GpuQuery_OGL::Make();
        queries.push_back(query);
        query->KeepAliveForFrame();
        // Tested once per query, after the push, so a bad kind has to empty the list again; a
        // count of 0 succeeds with any kind.
        if (kind < 0 || kind > int32_t(kGpuQueryTimestamp)) {
            ReleaseQueries();
            return false;
        }
        query->Create(uint32_t(kind));
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    creationFrame = main != nullptr ? main->GetRecordedFrames() : 2;
    return true;
}

GpuQueryPool::GpuQueryPool() {
    Register(kDeviceGroupDefault);
    m_sets.reserve(kInitialCapacity);
}

GpuQueryPool::~GpuQueryPool() {
    Clear();
    m_sets.shrink_to_fit();
    Unregister();
}

GpuQuerySetHandle GpuQueryPool::Acquire(int32_t kind, bool flag) {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || !device->m_hasOcclusionQuery) return nullptr;
    if ((kind == kGpuQueryTimeElapsed || kind == kGpuQueryTimestamp) && !device->m_hasTimerQuery) return nullptr;
    // The loop must take the handles by reference: a copy would raise the count to 2 and no set
    // would look free.
    for (const GpuQuerySetHandle& set : m_sets) {
        if (set && set.use_count() == 1) {
            // The old queries may be of another kind, so a reused set starts empty and needs a
            // Resize before use.
            set->ReleaseQueries();
            set->kind = kind;
            set->flag = flag;
            return set;
        }
    }
    const DeferredRenderContext_OGL* main = device->GetMainContext();
    const uint64_t contexts = main != nullptr ? uint64_t(device->GetSecondContext() != nullptr ? 2 : 1) : 2;
    if (m_sets.size() == m_sets.capacity()) m_sets.reserve(m_sets.empty() ? 1 : m_sets.size() * 2);
    m_sets.push_back(std::make_shared<GpuQuerySet>(contexts, kind, flag));
    return m_sets.back();
}

void GpuQueryPool::ResolveResults() {
    for (const GpuQuerySetHandle& set : m_sets) {
        // IsHeld is also true for an empty handle, so the second test keeps the loop below from
        // reading through null.
        if (!IsHeld(set) || !set) continue;
        for (const std::shared_ptr<GpuQuery_OGL>& query : set->queries) {
            if (query) query->RequestResult();  // keeps the query alive for the recorded frame
        }
    }
}

void GpuQueryPool::Clear() { m_sets.clear(); }

bool GpuQueryPool::HasSetsInUse() const {
    for (const GpuQuerySetHandle& set : m_sets) {
        if (IsHeld(set)) return true;
    }
    return false;
}

bool GpuQueryPool::HasCountingSetsInUse() const {
    for (const GpuQuerySetHandle& set : m_sets) {
        if (!set) return true;
        if (set.use_count() != 1 && !set->queries.empty() && set->flag) return true;
    }
    return false;
}

}  // namespace mrv
