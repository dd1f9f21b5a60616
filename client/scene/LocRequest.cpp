// The scenery request records and their pools.
#include "client/scene/LocRequest.h"

#include <atomic>
#include <utility>

namespace mrv {

namespace {

// Builds scenery change requests and their customisations from two process-wide pools, and derives
// the packed key by which placements are compared. The key rests on the shape's class, so
// different shapes that share a slot on a tile give the same key. New requests leave here marked
// pending, with animation parameter and ticks at zero.
std::atomic<int32_t> g_nextSerial{1};

}  // namespace

LocCustomisation::LocCustomisation(std::vector<int32_t> modelIds, std::vector<uint16_t> recolourIds,
                                   std::vector<uint16_t> retextureIds)
    : serial(g_nextSerial.fetch_add(1)),
      models(std::move(modelIds)),
      recolours(std::move(recolourIds)),
      retextures(std::move(retextureIds))
{
}

std::shared_ptr<LocCustomisation> LocCustomisation::Create(std::vector<int32_t> modelIds,
                                                           std::vector<uint16_t> recolourIds,
                                                           std::vector<uint16_t> retextureIds)
{
    return LocRequestPools::Instance().Customisations().Create(std::move(modelIds), std::move(recolourIds),
                                                               std::move(retextureIds));
}

int32_t LocRequest::ShapeClass(uint8_t shape)
{
    // Second parts 23 and 24 are named beside the class of their main shapes, because the range
    // tests below would put them in class 3.
    if (shape <= 3 || shape == 23) return 0;
    if (shape <= 8 || shape == 24) return 1;
    if (shape <= 21) return 2;
    return 3;
}

uint64_t LocRequest::PlacementKey(int32_t level, int32_t x, int32_t z, uint8_t shape)
{
    // Shape 10 on level 1 at 3200, 3200 gives 2 << 30 | 1 << 28 | 3200 << 14 | 3200, and bit 32 on
    // top. Only level is masked; x and z must stay within 0 to 16383 or they spill into the
    // neighbouring fields.
    uint64_t key = uint64_t(uint32_t(ShapeClass(shape))) << 30 | uint64_t(uint32_t(level) & 3) << 28 |
                   uint64_t(uint32_t(x)) << 14 | uint64_t(uint32_t(z));
    // Without this bit shapes 2 and 23, both class 0, would collide on one tile.
    if (IsMainPart(shape)) key |= uint64_t(1) << 32;
    return key;
}

LocRequestPools& LocRequestPools::Instance()
{
    static LocRequestPools pools;
    return pools;
}

std::shared_ptr<LocRequest> CreateLocRequest(LocRequestKind kind, int32_t locId, int32_t animationId,
                                             const LocPlacementTile& placement, const LocShapeBlock& shape,
                                             bool hasTransform)
{
    // Neither customisation nor classFlag is assigned below; a caller that needs them sets them on
    // the returned request.
    std::shared_ptr<LocRequest> request = LocRequestPools::Instance().Requests().Create();
    request->kind = kind;
    request->locId = locId;
    request->animationId = animationId;
    request->level = placement.level;
    request->x = placement.x;
    request->z = placement.z;
    request->shape = shape.shape;
    request->rotation = shape.rotation;
    request->transform = shape.transform;
    request->hasTransform = hasTransform;
    request->animationParam = 0;
    request->syncTick = 0;
    request->clientTick = 0;
    request->pending = true;
    return request;
}

std::shared_ptr<LocRequest> CreateLocSubRequest(LocRequestKind kind, int32_t locId, int32_t animationId,
                                                const LocPlacementTile& placement, const LocShapeBlock& shape)
{
    return CreateLocRequest(kind, locId, animationId, placement, shape, false);
}

}  // namespace mrv
