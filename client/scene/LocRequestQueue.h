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

    void Push(std::shared_ptr<LocRequest> request) { m_queue.push_back(std::move(request)); }
    std::vector<std::shared_ptr<LocRequest>>& Queue() { return m_queue; }

protected:
    void ResetEntry(LocRequest& request) override { request.Reset(); }

private:
    std::vector<std::shared_ptr<LocRequest>> m_queue;
};

}  // namespace mrv
