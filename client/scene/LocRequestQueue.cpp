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

}  // namespace mrv
