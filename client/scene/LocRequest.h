// A scenery change request: what the server asked to add, change or remove on one tile,
// queued until the world tick applies it and remembered per placement. Requests and their
// customisations come from two fixed pools (the heap once a pool is full).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/SharedObjectPool.h"

namespace mrv {

class LocEntityManager;

// Placement transform: rotation quaternion, offset in world units, scale.
struct LocTransform {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};

    friend bool operator==(const LocTransform&, const LocTransform&) = default;
};

// Replacement models, recolour and retexture destinations a request brings with it.
struct LocCustomisation {
    // Copies the three lists and takes the next serial number of the process (the first is 1).
    LocCustomisation(std::vector<int32_t> modelIds, std::vector<uint16_t> recolours, std::vector<uint16_t> retextures);
    LocCustomisation() : LocCustomisation({}, {}, {}) {}

    int32_t serial = 0;
    std::vector<int32_t> models;
    std::vector<uint16_t> recolours;
    std::vector<uint16_t> retextures;

    // Made from the customisation pool.
    static std::shared_ptr<LocCustomisation> Create(std::vector<int32_t> modelIds, std::vector<uint16_t> recolours,
                                                    std::vector<uint16_t> retextures);
};

enum class LocRequestKind : int32_t { Change = 1, Add = 2, Remove = 3, AddCustom = 4 };

struct LocRequest {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    LocTransform transform;
    bool hasTransform = false;
    // A change request's flag: 1 unless the shape's class is 0.
    uint8_t classFlag = 0;
    int32_t locId = -1;
    std::shared_ptr<LocCustomisation> customisation;
    int32_t animationId = -1;
    int32_t animationParam = 0;
    LocRequestKind kind = LocRequestKind::Add;
    int32_t syncTick = 0;
    int32_t clientTick = 0;
    bool pending = false;

    // The invalidated state: level -1, tile 0 0, rotation 0, flag clear, loc and animation -1,
    // customisation released.
    void Reset()
    {
        level = -1;
        x = 0;
        z = 0;
        rotation = 0;
        pending = false;
        locId = -1;
        animationId = -1;
        customisation.reset();
    }

    // The slot a shape shares on its tile: 0-3 and 23 give 0, 4-8 and 24 give 1, 9-21 give 2,
    // 22 and 25-31 give 3.
    static int32_t ShapeClass(uint8_t shape);
    // Shapes 23 and 24 are the second parts of shapes 2 and 8.
    static bool IsMainPart(uint8_t shape) { return shape != 23 && shape != 24; }
    // class << 30 | (level & 3) << 28 | x << 14 | z, bit 32 set for a main part.
    static uint64_t PlacementKey(int32_t level, int32_t x, int32_t z, uint8_t shape);
    uint64_t PlacementKey() const { return PlacementKey(level, x, z, shape); }

    // On the request's scenery cell: kinds 2 to 4 remove what stands at the placement (loc -1)
    // or add the loc, kind 1 changes the object there; other kinds do nothing.
    void Apply(LocEntityManager& cell) const;
};

struct LocPlacementTile {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
};

struct LocShapeBlock {
    uint8_t shape = 0;
    uint8_t rotation = 0;
    LocTransform transform;
};

// A pending request from the request pool: animation parameter and ticks 0.
std::shared_ptr<LocRequest> CreateLocRequest(LocRequestKind kind, int32_t locId, int32_t animationId,
                                             const LocPlacementTile& placement, const LocShapeBlock& shape,
                                             bool hasTransform);
// The same without a transform to use (second parts).
std::shared_ptr<LocRequest> CreateLocSubRequest(LocRequestKind kind, int32_t locId, int32_t animationId,
                                                const LocPlacementTile& placement, const LocShapeBlock& shape);

// The two pools: 128 requests, 32 customisations; units are made on first use.
class LocRequestPools {
public:
    static constexpr int32_t kRequestCapacity = 128;
    static constexpr int32_t kCustomisationCapacity = 32;
    static constexpr bool kPlain = SharedObjectPool<LocRequest>::kPlain;

    static LocRequestPools& Instance();

    SharedObjectPool<LocRequest>& Requests() { return m_requests; }
    SharedObjectPool<LocCustomisation>& Customisations() { return m_customisations; }

private:
    LocRequestPools() : m_requests("LocRequestPool", kRequestCapacity), m_customisations("LocCustomisationPool", kCustomisationCapacity) {}

    SharedObjectPool<LocRequest> m_requests;
    SharedObjectPool<LocCustomisation> m_customisations;
};

}  // namespace mrv
