// Record groups from the pool, decoded by the decoder handed in.
#include "client/app/RecordGroupPool.h"

#include <new>

#include "client/app/GroupedRecordCache.h"

namespace mrv {

PooledShared<RecordGroup>& RecordGroupPool()
{
    static PooledShared<RecordGroup> pool("RecordGroupPool", kRecordGroupPoolUnits);
    return pool;
}

std::shared_ptr<RecordGroup> GroupedRecordCache::DecodeGroup(PacketT& source, const RecordGroupDecoder& decode)
{
    std::shared_ptr<RecordGroup> group;
    try {
        group = RecordGroupPool().Create();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (decode && !decode(source, *group)) {
        return nullptr;  // a group that did not decode is not handed out
    }
    return group;
}

}  // namespace mrv
