// The scenery requests: the queue the world tick drains, and the applied requests per
// placement, dropped when their tile leaves the loaded area.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/LocRequest.h"
#include "client/scene/TileAreaMap.h"

namespace mrv {

// A placement: shape class, main-part flag, tile x and z, level. Ordered by level, x, z, then
// shape class and flag.
struct PositionKey {
    static PositionKey Of(const LocRequest& request)
    {
        return PositionKey{LocRequest::ShapeClass(request.shape), uint8_t(LocRequest::IsMainPart(request.shape)),
                           request.x, request.z, request.level};
    }
    // The packed form of LocRequest::PlacementKey.
    uint64_t Packed() const
    {
        uint64_t key = uint64_t(uint32_t(shapeClass)) << 30 | uint64_t(uint32_t(level) & 3) << 28 |
                       uint64_t(uint32_t(x)) << 14 | uint64_t(uint32_t(z));
        return mainPart != 0 ? key | uint64_t(1) << 32 : key;
    }

    int32_t shapeClass = 0;
    uint8_t mainPart = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t level = 0;

    friend bool operator==(const PositionKey&, const PositionKey&) = default;
    friend bool operator<(const PositionKey& a, const PositionKey& b)
    {
        if (a.level != b.level) return a.level < b.level;
        if (a.x != b.x) return a.x < b.x;
        if (a.z != b.z) return a.z < b.z;
        if (a.shapeClass != b.shapeClass) return a.shapeClass < b.shapeClass;
        return a.mainPart < b.mainPart;
    }
};

class PositionKeyedMap : public TileKeyedMap<PositionKey, LocRequest> {};

class LocRequestQueue final : public TileAreaMap<PositionKeyedMap> {
public:
    static constexpr size_t kQueueReserve = 256;

    explicit LocRequestQueue(const WorldViewModule* worldView);
    // Releases the queued requests, then the placement map.
    ~LocRequestQueue() override;

    // Appends the request; an AddCustom first drops the queued Add requests at its placement.
    void Push(std::shared_ptr<LocRequest> request);
    std::vector<std::shared_ptr<LocRequest>>& Queue() { return m_queue; }

    // Takes every queued request at the placement key out of the queue, keeping the others' order.
    void DropQueuedAt(uint64_t placementKey);
    // Invalidates the remembered changes at the placement key and erases them from the map.
    void ForgetAt(uint64_t placementKey);
    // The zone clear: remembered changes on level with x in [x0, x0 + 8) and z in [z0, z0 + 8)
    // (unsigned) are invalidated and erased, queued requests there leave the queue.
    void ClearZone(int32_t level, int32_t x0, int32_t z0);

protected:
    void ResetEntry(LocRequest& request) override { request.Reset(); }

private:
    std::vector<std::shared_ptr<LocRequest>> m_queue;
};

}  // namespace mrv
