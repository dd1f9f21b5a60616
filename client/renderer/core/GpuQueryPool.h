// Reusable sets of GPU queries handed to users (model rendering, the minimap) and resolved once
// a frame while a user holds them. Forgets every set when the device is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/GpuQuery_OGL.h"

namespace mrv {

class GpuQuerySet {
public:
    GpuQuerySet(uint64_t contexts, int32_t queryKind, bool userFlag)
        : contextCount(contexts), kind(queryKind), flag(userFlag) {}
    // Releases every query of the list.
    ~GpuQuerySet();
    GpuQuerySet(const GpuQuerySet&) = delete;
    GpuQuerySet& operator=(const GpuQuerySet&) = delete;

    // Releases and drops every query.
    void ReleaseQueries();
    // Releases every query, then makes count new ones of the set's kind, each kept alive for the
    // frame with its creation recorded for the render thread, and notes the recorded frame (2
    // without a render context). False, the list left empty, for a kind above 3.
    bool Resize(uint32_t count);

    uint64_t creationFrame = 0;
    uint64_t contextCount;
    int32_t kind;  // GpuQueryKind
    bool flag;
    std::vector<std::shared_ptr<GpuQuery_OGL>> queries;  // filled and issued by the user
};

using GpuQuerySetHandle = std::shared_ptr<GpuQuerySet>;

class GpuQueryPool : public IDeviceListener {
public:
    static constexpr size_t kInitialCapacity = 10;

    GpuQueryPool();
    ~GpuQueryPool() override;

    void OnDeviceLost() override { Clear(); }
    void OnDeviceReset(int32_t phase) override {
        if (phase == 0) Clear();
    }

    // A free set reset to the kind and flag, or a new one; empty when the device has no queries
    // (or no timer queries, for kinds 2 and 3).
    GpuQuerySetHandle Acquire(int32_t kind, bool flag);
    // Fetches the result of every query of every held set (executed or recorded).
    void ResolveResults();
    // Drops the pool's references; sets still held live on with their users.
    void Clear();
    bool HasSetsInUse() const;
    // A held set with at least one query and its flag set.
    bool HasCountingSetsInUse() const;

    const std::vector<GpuQuerySetHandle>& Sets() const { return m_sets; }

private:
    static bool IsHeld(const GpuQuerySetHandle& set) { return !set || set.use_count() != 1; }

    std::vector<GpuQuerySetHandle> m_sets;
};

}  // namespace mrv
