/*
 * Looks up the models archive through a record's list and weighs a job's priority against the
 * worker pool's pending list.
 */
#include "client/definitionmodels/DefinitionModelSupport.h"

#include "client/assets/AssetWorkerPool.h"
#include "client/config/TypeList.h"

namespace mrv {

ModelArchive ModelArchiveOf(const DefinitionType& record)
{
    ModelArchive out;
    if (record.List() == nullptr) return out;
    out.store = &record.List()->Store();
    out.info = out.store->FindArchive(kDefinitionModelArchive);
    if (out.info != nullptr) out.cls = ArchiveSource::ClassOf(*out.info);
    return out;
}

bool IsPoolFullFor(const AssetWorkerPool& pool, int32_t priority)
{
    if (pool.PendingLimit() == AssetWorkerPool::kNoLimit || pool.PendingCount() < pool.PendingLimit()) return false;
    // With a full list ending in priority 4096, a job of 4096 is held back while one of 8192
    // passes.
    return pool.PendingCount() == 0 || pool.LastPendingPriority() >= priority;
}

}  // namespace mrv
