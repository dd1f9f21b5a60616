// A pool of offscreen render targets that passes take by description and give back, so that
// framebuffers and their textures are not made every frame. A device listener of the pools'
// group (emptied on loss, refilled by later requests) and a frame listener (ages free targets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

// Every field of two descriptions but the manager's own copy mark.
bool SameTextureDescForPool(const TextureDesc& a, const TextureDesc& b);

class RenderTargetManager : public IDeviceListener, public IFrameListener {
public:
    struct Entry {
        RenderTargetHandle target;  // the pool's own use
        int32_t age = 0;            // end-of-frame steps spent free since the last give-back
        uint32_t textureTarget = 0;
        TextureDesc colour;
        int32_t colourCount = 0;
        TextureDesc depth;
        uint32_t flags = 0;
    };

    // A negative age threshold never ages a free target out.
    RenderTargetManager(const char* name, uint32_t capacity, int32_t ageThreshold);
    ~RenderTargetManager() override;

    // A target of exactly this description that nobody else holds, renamed, or a new one.
    // Blocks while the render thread builds a new target; empty when it could not be built.
    // Virtual so that tests can stand a failing or logging pool in.
    virtual RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                               int32_t colourCount, const TextureDesc* depth, uint32_t flags);
    // Gives a handle back (empty afterwards). A target the pool does not hold is freed.
    virtual void Release(RenderTargetHandle& handle);
    // Drops free entries: all, or those whose age reached the threshold.
    void Trim(bool all);
    void ReleaseAll();

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;
    void OnEndFrame() override;

    const std::string& GetName() const { return m_name; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    size_t GetEntryCount() const { return m_entries.size(); }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    static bool IsFree(const Entry& entry) { return entry.target.use_count() == 1; }
    // The pool is about to drop its use: the target may die only after this frame's replay.
    static void LetGo(Entry& entry);

    std::vector<Entry> m_entries;
    uint32_t m_capacity;
    int32_t m_ageThreshold;
    std::string m_name;
};

}  // namespace mrv
