// The pool of offscreen render targets.
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

#include <algorithm>

namespace mrv {

namespace {
// Added to whatever flags a request brings. With RT_FLAG_NOT_KEPT_ALIVE set, KeepAliveForFrame
// returns before it takes a reference, so recording with a pooled target adds no keep-alive use
// that would make IsFree fail, which wants a use count of 1.
constexpr uint32_t kPoolTargetFlags = RT_FLAG_NOT_KEPT_ALIVE | RT_FLAG_MANAGED;

// A null description becomes a default one, so two requests without depth compare equal in
// SameTextureDescForPool.
TextureDesc PoolCopy(const TextureDesc* desc) {
    TextureDesc copy = desc ? *desc : TextureDesc();
    copy.managerCopy = true;
    return copy;
}
}  // namespace

bool SameTextureDescForPool(const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.format == b.format &&
           a.samples == b.samples && a.levels == b.levels && a.maxLevels == b.maxLevels &&
           a.generateMipmaps == b.generateMipmaps && a.baseLevel == b.baseLevel && a.cpuMappable == b.cpuMappable &&
           a.depthTarget == b.depthTarget;
}

RenderTargetManager::RenderTargetManager(const char* name, uint32_t capacity, int32_t ageThreshold)
    : m_capacity(capacity), m_ageThreshold(ageThreshold), m_name(name ? name : "") {
    IDeviceListener::Register(kDeviceGroupPools);
    IFrameListener::Register();
    m_entries.reserve(capacity);
}

RenderTargetManager::~RenderTargetManager() {
    Trim(true);
    ReleaseAll();
}

// The flag has to go first: with it still set, KeepAliveForFrame would return without taking a
// reference.
void RenderTargetManager::LetGo(Entry& entry) {
    if (RenderTarget_OGL* target = entry.target.get()) {
        target->m_flags &= ~RT_FLAG_NOT_KEPT_ALIVE;
        target->KeepAliveForFrame();
    }
}

RenderTargetHandle RenderTargetManager::Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                                                int32_t colourCount, const TextureDesc* depth, uint32_t flags) {
    Entry key;
    key.textureTarget = textureTarget;
    key.colour = PoolCopy(colourCount > 0 ? colours : nullptr);
    key.colourCount = colourCount;
    key.depth = PoolCopy(depth);
    key.flags = flags | kPoolTargetFlags;

    // Matching uses the flags after kPoolTargetFlags was added. An entry in use is passed over
    // even if identical, so several entries may share one description.
    for (Entry& entry : m_entries) {
        if (entry.textureTarget == key.textureTarget && entry.colourCount == key.colourCount &&
            entry.flags == key.flags && SameTextureDescForPool(entry.colour, key.colour) &&
            SameTextureDescForPool(entry.depth, key.depth) && IsFree(entry)) {
            entry.target->m_name = name ? name : "";
            return entry.target;
        }
    }

    // The capacity is a soft limit: one free entry makes room, and if all are handed out the pool
    // grows past it. The gap is filled with the last entry, so the order of entries is not kept.
    if (m_entries.size() >= m_capacity) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return IsFree(e); });
        if (it != m_entries.end()) {
            LetGo(*it);
            if (&*it != &m_entries.back()) {
                *it = std::move(m_entries.back());
            }
            m_entries.pop_back();
        }
    }

    RenderTargetHandle target = MakeSharedRenderTarget();
    const bool built = target->Create(name ? name : "", textureTarget, colourCount > 0 ? &key.colour : nullptr,
                                      colourCount > 0 ? static_cast<uint32_t>(colourCount) : 0u,
                                      depth ? &key.depth : nullptr, key.flags)
                           .value;
    if (!built) {
        target->m_flags &= ~RT_FLAG_NOT_KEPT_ALIVE;
        target->KeepAliveForFrame();
        return RenderTargetHandle();
    }
    if (m_entries.size() == m_entries.capacity()) {
        m_entries.reserve(m_entries.empty() ? 1 : m_entries.size() * 2);
    }
    // The pool and the caller now each hold a use, so the count is at least 2 and the entry is not
    // free until the caller's goes.
    key.target = target;
    key.age = 0;
    m_entries.push_back(std::move(key));
    return target;
}

void RenderTargetManager::Release(RenderTargetHandle& handle) {
    if (!handle) {
        return;
    }
    for (Entry& entry : m_entries) {
        if (entry.target == handle) {
            handle.reset();
            entry.age = 0;
            return;
        }
    }
    // Reached for a target the pool has no entry for, for example one handed out before ReleaseAll
    // cleared the list.
    handle->ReleaseGLObjects();
    handle.reset();
}

void RenderTargetManager::Trim(bool all) {
    if (!all && m_ageThreshold < 0) {
        return;
    }
    // Decided before letting go: a keep-alive reference makes the target look handed out.
    std::vector<Entry> kept;
    // The swap below hands this vector's storage to the pool, so it takes the old capacity along.
    kept.reserve(m_entries.capacity());
    for (Entry& entry : m_entries) {
        if (IsFree(entry) && (all || entry.age >= m_ageThreshold)) {
            LetGo(entry);
        } else {
            kept.push_back(std::move(entry));
        }
    }
    m_entries.swap(kept);
}

void RenderTargetManager::ReleaseAll() {
    for (Entry& entry : m_entries) {
        if (IsFree(entry)) {
            LetGo(entry);
        }
    }
    m_entries.clear();
}

// Trimming comes before ageing. With a threshold of 2, a target given back in frame N has age 1
// after that frame and 2 after N+1, and is dropped at the end of N+2.
void RenderTargetManager::OnEndFrame() {
    Trim(false);
    for (Entry& entry : m_entries) {
        if (IsFree(entry)) {
            ++entry.age;
        }
    }
}

void RenderTargetManager::OnDeviceLost() {
    Trim(true);
    ReleaseAll();
}

void RenderTargetManager::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        OnDeviceLost();
    }
}

}  // namespace mrv
