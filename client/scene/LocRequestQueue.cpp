// The scenery request queue.
#include "client/scene/LocRequestQueue.h"

namespace mrv {

LocRequestQueue::LocRequestQueue(const WorldViewModule* worldView) : TileAreaMap(worldView)
{
    m_queue.reserve(kQueueReserve);
}

LocRequestQueue::~LocRequestQueue()
{
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_map.DestroyNodes();
}

void LocRequestQueue::Push(std::shared_ptr<LocRequest> request)
{
    if (request->kind == LocRequestKind::AddCustom) {
        const uint64_t key = request->PlacementKey();
        std::erase_if(m_queue, [key](const std::shared_ptr<LocRequest>& queued) {
            return queued->kind == LocRequestKind::Add && queued->PlacementKey() == key;
        });
    }
    m_queue.push_back(std::move(request));
}

void LocRequestQueue::DropQueuedAt(uint64_t placementKey)
{
    std::erase_if(m_queue, [placementKey](const std::shared_ptr<LocRequest>& queued) {
        return queued->PlacementKey() == placementKey;
    });
}

void LocRequestQueue::ForgetAt(uint64_t placementKey)
{
    std::vector<PositionKey> keys;
    for (auto& [key, request] : m_map) {
        if (key.Packed() != placementKey) continue;
        request->Reset();
        keys.push_back(key);
    }
    for (const PositionKey& key : keys) m_map.Erase(key);
}

namespace {

bool InZone(int32_t level, int32_t x, int32_t z, int32_t zoneLevel, int32_t x0, int32_t z0)
{
    return level == zoneLevel && uint32_t(x) >= uint32_t(x0) && uint32_t(x) < uint32_t(x0) + 8 &&
           uint32_t(z) >= uint32_t(z0) && uint32_t(z) < uint32_t(z0) + 8;
}

}  // namespace

void LocRequestQueue::ClearZone(int32_t level, int32_t x0, int32_t z0)
{
    std::vector<PositionKey> keys;
    for (auto& [key, request] : m_map) {
        if (!InZone(key.level, key.x, key.z, level, x0, z0)) continue;
        request->Reset();
        keys.push_back(key);
    }
    for (const PositionKey& key : keys) m_map.Erase(key);
    std::erase_if(m_queue, [&](const std::shared_ptr<LocRequest>& queued) {
        return InZone(queued->level, queued->x, queued->z, level, x0, z0);
    });
}

}  // namespace mrv
