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

// A placement: shape class, main-part flag, tile x and z, level. Ordered by shape class, the
// second-part family (23 and 24) after the main parts, level, then x and z unsigned.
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
        if (a.shapeClass != b.shapeClass) return a.shapeClass < b.shapeClass;
        if (a.mainPart != b.mainPart) return a.mainPart > b.mainPart;
        if (a.level != b.level) return a.level < b.level;
        if (a.x != b.x) return uint32_t(a.x) < uint32_t(b.x);
        return uint32_t(a.z) < uint32_t(b.z);
    }
};

class PositionKeyedMap : public TileKeyedMap<PositionKey, LocRequest> {};

struct LocFootprint;
class LocEntityManager;
class WorldScene;

// What the world tick's two scenery passes reach in the current scene.
class LocCellSource {
public:
    virtual ~LocCellSource() = default;
    // The scenery cell holding tile (x, z), or null while its square or cell is not there.
    virtual LocEntityManager* CellAt(int32_t x, int32_t z) = 0;
    // The areas whose cells were visited for the first time since the list was last emptied.
    virtual const std::vector<LocFootprint>& ChangedAreas() const = 0;
};

// The cells of a world scene: square (x >> 6, z >> 6) of its grid, the cell of 16 tiles (8 with
// a chunk template) holding tile (x & 63, z & 63); rows run along x.
class SceneLocCells final : public LocCellSource {
public:
    explicit SceneLocCells(WorldScene& scene) : m_scene(scene) {}
    LocEntityManager* CellAt(int32_t x, int32_t z) override;
    const std::vector<LocFootprint>& ChangedAreas() const override;

private:
    WorldScene& m_scene;
};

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

    // x in [min x, max x] and z in [min z, max z].
    bool ContainsTile(int32_t x, int32_t z) const { return x >= m_minX && x <= m_maxX && z >= m_minZ && z <= m_maxZ; }
    // Whether the request can be applied to its cell now: always while the cell is at band 0;
    // never for a change otherwise; over an object once it finished loading (a kind 3 at once);
    // on an empty spot only adds, not behind a queued kind 3 of the same spot and family, and no
    // wall decoration.
    bool CanApply(LocEntityManager& cell, const LocRequest& request) const;
    // The tick's queue pass: applies what its cell takes now, in arrival order, stores applied
    // placements, keeps what waits inside the region (or in modes 6 and 7) and drops the rest.
    // Without a current scene (null) nothing happens.
    void RunQueuePass(LocCellSource* cells);
    // The tick's re-apply pass: marks the stored changes inside the changed areas and applies
    // the marked ones again in key order; one whose cell still loads tries again next tick.
    void RunReapplyPass(LocCellSource* cells);
    // Whether an applied placement is stored although its key is stored already.
    void SetStoreDuplicates(bool store) { m_flag = store; }

protected:
    void ResetEntry(LocRequest& request) override { request.Reset(); }

private:
    std::vector<std::shared_ptr<LocRequest>> m_queue;
};

}  // namespace mrv
